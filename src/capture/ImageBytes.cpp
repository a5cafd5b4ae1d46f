/*
 * Opens, reads and compares image bytes kept either in memory or in a clips-folder flavour file.
 * Equality tries the cheap checks first (size, same file URL, both in memory) and reads bytes only
 * when one side is a file and those checks settle nothing.
 */
#include "capture/ImageBytes.h"

#include "capture/ClipFiles.h"

#include <QBuffer>
#include <QFile>

namespace tallowick {

ImageBytes ImageBytes::inFlavorFile(QUrl url, qint64 size)
{
    ImageBytes image;
    image.m_file = std::move(url);
    image.m_size = size;
    return image;
}

std::unique_ptr<QIODevice> ImageBytes::open() const
{
    if (!m_file) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(m_bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    // When no path is found for the URL, no device is returned.
    const std::optional<QString> path = resolvedClipFile(*m_file);
    if (!path)
        return nullptr;
    auto file = std::make_unique<QFile>(*path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

std::optional<QByteArray> ImageBytes::read() const
{
    if (!m_file)
        return m_bytes;
    const std::unique_ptr<QIODevice> device = open();
    if (!device)
        return std::nullopt;
    return device->readAll();
}

bool ImageBytes::sharesStorageWith(const ImageBytes &other) const
{
    if (m_size != other.m_size || m_file.has_value() != other.m_file.has_value())
        return false;
    // In memory, this compares data pointers: copies of one QByteArray share a buffer, but equal
    // bytes in separate buffers answer false.
    return m_file ? *m_file == *other.m_file : m_bytes.constData() == other.m_bytes.constData();
}

bool operator==(const ImageBytes &a, const ImageBytes &b)
{
    if (a.m_size != b.m_size)
        return false;
    if (a.m_file && b.m_file && *a.m_file == *b.m_file)
        return true;
    if (!a.m_file && !b.m_file)
        return a.m_bytes == b.m_bytes;
    const std::optional<QByteArray> bytesOfA = a.read();
    const std::optional<QByteArray> bytesOfB = b.read();
    // If either file cannot be read, the two are unequal.
    return bytesOfA && bytesOfB && *bytesOfA == *bytesOfB;
}

} // namespace tallowick
