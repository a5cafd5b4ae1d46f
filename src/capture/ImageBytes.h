#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QUrl>

#include <memory>
#include <optional>

namespace tallowick {

// A clip's image bytes: held in memory, or left in the flavour file of the clips folder that
// holds them and read only when needed, so that screenshots in the history cost no memory.
class ImageBytes {
public:
    ImageBytes() = default;
    ImageBytes(QByteArray bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.size()) {} // NOLINT: bytes are image bytes
    // The bytes of the flavour file at url, of that many bytes.
    static ImageBytes inFlavorFile(QUrl url, qint64 size);

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The flavour file that holds the bytes; nothing when they are held in memory.
    const std::optional<QUrl> &flavorFile() const { return m_file; }

    // The bytes to read from: a buffer, or the flavour file once it is found inside the clips
    // folder. Nothing when that file is missing or cannot be opened.
    std::unique_ptr<QIODevice> open() const;
    // The bytes, read whole.
    std::optional<QByteArray> read() const;

    // Whether both are the same buffer or name the same file: the same bytes, known without
    // reading anything.
    bool sharesStorageWith(const ImageBytes &other) const;

    // The same bytes. Two references to one file are equal without reading it.
    friend bool operator==(const ImageBytes &a, const ImageBytes &b);

private:
    QByteArray m_bytes;
    std::optional<QUrl> m_file;
    qint64 m_size = 0;
};

} // namespace tallowick
