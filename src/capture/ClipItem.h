#pragma once

#include "capture/ImageBytes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace tallowick {

// One pasteboard representation of a clip, byte for byte.
struct ClipFlavor {
    // The bytes themselves ("inline"), or the file URL of a file in the clips folder that holds
    // them ("file").
    using Storage = std::variant<QByteArray, QUrl>;

    QString uti;
    Storage bytes;
    qint64 approxSize = 0; // the exact byte count of the representation

    friend bool operator==(const ClipFlavor &a, const ClipFlavor &b);
};

// One entry of the clipboard history.
struct ClipItem {
    enum class ContentType { text, image, file, url, other };

    // The text of a clip for a request: the plain text and, at most one of them, its source.
    struct TextRepresentations {
        std::optional<QString> text;
        std::optional<QString> html;
        std::optional<QString> rtf;
    };

    QUuid id;
    std::optional<QString> content;
    std::optional<ImageBytes> imageData;
    std::optional<QString> filePath;
    ContentType type = ContentType::other;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC, with fraction
    double lastUsedAt = 0;
    std::optional<QString> sourceApp;
    QList<ClipFlavor> flavors;
    // The file of the clips folder that holds content when that is a long text no flavour file
    // holds, such as the text of a large HTML clip: "items.json" ("contentFile") then leaves the
    // text out, so that it is written once, not again with every save. Not part of equality.
    std::optional<QUrl> contentFile;

    // Known where the clip was made or loaded, so that the main thread never reads or normalises
    // a large clip again; neither is part of the file form or of equality.
    // Equal for the clips the history folds into one (clipFoldKey); unset until computed.
    std::optional<QByteArray> foldKey;
    // Whether content is exactly the text of the clip's plain-text flavour file.
    bool contentInFlavorFile = false;

    // No image bytes, no flavours, and a path and content that are absent or only white space.
    bool isEmpty() const;

    // The best text flavour (HTML, then RTF, then plain text) decoded, else the content.
    TextRepresentations textRepresentations() const;
    // The HTML flavour decoded, which textRepresentations prefers; nothing when there is none or
    // it is not UTF-8. Lets a caller parse it on a worker thread.
    std::optional<QString> htmlFlavorText() const;
    // PNG bytes: a PNG flavour as it is, else a TIFF or JPEG flavour or the image bytes converted.
    std::optional<QByteArray> imagePNGData() const;

    // All fields in order; texts compare under canonical equivalence, dates exactly.
    friend bool operator==(const ClipItem &a, const ClipItem &b);
};

QString contentTypeName(ClipItem::ContentType type);

// The "items.json" form; image bytes kept in a flavour file are left out. Decoding is strict and throws DecodingError; decodeClipItems fails the
// whole array for one bad clip.
QJsonObject toJson(const ClipFlavor &flavor);
QJsonObject toJson(const ClipItem &item);
ClipFlavor clipFlavorFromJson(const QJsonValue &value);
ClipItem clipItemFromJson(const QJsonValue &value);
QByteArray encodeClipItems(const QList<ClipItem> &items);
QList<ClipItem> decodeClipItems(const QByteArray &bytes);

} // namespace tallowick
