#include "capture/ClipFoldKey.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>
#include <memory>

namespace tallowick {

namespace {

using Type = ClipItem::ContentType;

// Collision-resistant, so that equal digests stand for equal contents.
constexpr QCryptographicHash::Algorithm kDigest = QCryptographicHash::Blake2b_256;

// A path as file clips are compared: "~" expanded, made absolute, "." and ".." and doubled
// separators resolved.
QString comparisonPath(const QString &path)
{
    QString expanded = path;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
}

// Where the text may be cut into pieces that normalise independently: before a character below
// U+0300, which has no combining class and never composes with what precedes it.
qsizetype pieceEnd(const QString &text, qsizetype from)
{
    constexpr qsizetype kPiece = 1 << 16;
    qsizetype end = std::min(text.size(), from + kPiece);
    while (end < text.size() && text.at(end).unicode() >= 0x300)
        ++end;
    return end;
}

// The digest of the text in normalisation form C. Normalised piece by piece: the library
// removes each composed character from the whole string, which takes quadratic time over a
// long decomposed text.
QByteArray textKey(char kind, const QString &text)
{
    QCryptographicHash digest(kDigest);
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = pieceEnd(text, from);
        const QString piece = text.sliced(from, end - from).normalized(QString::NormalizationForm_C);
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(piece.utf16()), piece.size() * 2));
        from = end;
    }
    return kind + digest.result();
}

// Read in pieces: bytes kept in a file are never held whole for this.
QByteArray imageKey(const ImageBytes &image)
{
    const std::unique_ptr<QIODevice> device = image.open();
    QCryptographicHash digest(kDigest);
    if (!device || !digest.addData(device.get()))
        return {};
    return 'i' + digest.result();
}

} // namespace

QByteArray clipFoldKey(const ClipItem &clip)
{
    switch (clip.type) {
    case Type::text:
        return clip.content ? textKey('t', *clip.content) : QByteArray();
    case Type::url:
        return clip.content ? textKey('u', *clip.content) : QByteArray();
    case Type::image:
        return clip.imageData ? imageKey(*clip.imageData) : QByteArray();
    case Type::file:
        return textKey('f', comparisonPath(clip.filePath.value_or(QString())));
    case Type::other:
        break;
    }
    return {};
}

} // namespace tallowick
