#pragma once

#include "capture/ClipFiles.h"
#include "capture/ClipItem.h"
#include "platform/DataFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace tallowick::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A flavour kept in a file of the clips folder, as the watcher writes large ones.
inline ClipFlavor fileFlavor(const QString &uti, const QByteArray &bytes, const QString &name)
{
    makePrivateFolder(clipsFolder());
    const QString path = clipsFolder() + QLatin1Char('/') + name;
    if (const FileResult written = writeFileAtomically(path, bytes); !written)
        qFatal("%s", qPrintable(written.reason()));
    return {uti, QUrl::fromLocalFile(path), bytes.size()};
}

inline QString flavorPath(const ClipFlavor &flavor)
{
    return std::get<QUrl>(flavor.bytes).toLocalFile();
}

inline ClipItem makeClip(ClipItem::ContentType type, const QList<ClipFlavor> &flavors = {})
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = type;
    clip.flavors = flavors;
    return clip;
}

// HTML of about that many bytes, made of deeply nested blocks: what the rich-text importer
// takes longest over.
inline QByteArray nestedHtml(qsizetype bytes)
{
    const QByteArray block = QByteArray("<div><ul><li>").repeated(40) + "deep text"
        + QByteArray("</li></ul></div>").repeated(40);
    return "<html><body>" + block.repeated(std::max<qsizetype>(1, bytes / block.size())) + "</body></html>";
}

// A page of about that many bytes of ordinary paragraphs, as long articles are.
inline QByteArray pageOfParagraphs(qsizetype bytes)
{
    const QByteArray paragraph = "<p>An ordinary paragraph of a long article, with words enough to count as readable "
                                 "text; it says nothing new, but says it at some length, as pages do.</p>\n";
    return "<html><head><title>Long</title></head><body>" + paragraph.repeated(std::max<qsizetype>(1, bytes / paragraph.size()))
        + "</body></html>";
}

// The type identifiers of the clip's flavours, in order.
inline QStringList flavorTypes(const ClipItem &clip)
{
    QStringList types;
    for (const ClipFlavor &flavor : clip.flavors)
        types.append(flavor.uti);
    return types;
}

// The image in the given format ("PNG", "TIFF", ...).
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pngBytes(const QImage &image)
{
    return encoded(image, "PNG");
}

} // namespace tallowick::test
