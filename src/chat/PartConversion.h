#pragma once

#include "chat/ChatModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tallowick {

// How the providers that fold instructions into one text and send images only inline (Claude,
// Gemini) see the parts of a conversation.

// The parts of a system or developer message as one text: images become notes, the pieces are
// joined with line breaks and the whole is trimmed.
QString flattenInstructionParts(const QList<ChatPart> &parts);

// "System:\n" or "Developer:\n" followed by the flattened parts, for every system and developer
// message in order; one whose flattened text is empty is dropped.
QStringList instructionTexts(const QList<ChatMessage> &messages);

struct Base64DataURL {
    // As written (not lower-cased), "application/octet-stream" when empty.
    QString mime;
    // Everything after the first comma, unchanged and not checked.
    QString payload;
};

// A "data:" URL (scheme in any case) with a ";base64" marker and a non-empty payload.
std::optional<Base64DataURL> parseBase64DataURL(const QString &url);

struct InlineImage {
    QString mediaType;
    QString base64;
};

// One part of a user or assistant turn: a text, or an image to send inline.
using InlinePart = std::variant<QString, InlineImage>;

struct InlineImageRules {
    // Whether a media type (lower-cased, trimmed, "image/jpg" read as "image/jpeg") may be sent.
    bool (*accepts)(const QString &mediaType);
    // Stands in for an image URL that is not an accepted base64 data URL.
    QString urlOmittedNote;
};

// The parts of a user or assistant turn, in order; never empty (no parts give one empty text).
// Images that the rules refuse become short notes; nothing is downloaded.
QList<InlinePart> inlineParts(const QList<ChatPart> &parts, const InlineImageRules &rules);

} // namespace tallowick
