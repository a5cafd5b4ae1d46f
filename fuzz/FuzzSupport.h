#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tallowick::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input taken as UTF-16 code units, so that lone surrogates reach the code as well.
inline QString utf16(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * sizeof(char16_t));
    return text;
}

// A property the code promises; breaking it is a fault like a crash.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace tallowick::fuzz
