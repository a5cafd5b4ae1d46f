/*
 * Turns the parts of chat messages into the forms used by providers that take instructions as one
 * text and images only inline. System and developer messages are flattened to labelled text, with
 * images replaced by notes. User and assistant turns become a list of texts and inline images,
 * where the rules decide which media types pass and what replaces a refused image URL. An image
 * URL becomes inline data only through parseBase64DataURL, so nothing is fetched.
 */
#include "chat/PartConversion.h"

#include "platform/Text.h"

namespace tallowick {

namespace {

// Lower-cases and trims, and reads "image/jpg" as "image/jpeg": " IMAGE/JPG " gives "image/jpeg".
QString normalizedImageType(const QString &mime)
{
    const QString type = text::trimmed(mime.toLower());
    return type == QLatin1String("image/jpg") ? QStringLiteral("image/jpeg") : type;
}

InlinePart imageDataPart(const ChatPart::ImageData &image, const InlineImageRules &rules)
{
    const QString type = normalizedImageType(image.mime);
    if (rules.accepts(type))
        return InlineImage{type, QString::fromLatin1(image.data.toBase64())};
    // The note quotes the MIME type as given, not the normalized one.
    return QStringLiteral("[Image omitted: unsupported MIME type ") + image.mime + QLatin1Char(']');
}

InlinePart imageURLPart(const ChatPart::ImageURL &image, const InlineImageRules &rules)
{
    // Only a base64 data URL of an accepted type is inlined; its payload is passed on without
    // decoding or checking.
    if (const auto parsed = parseBase64DataURL(image.url)) {
        const QString type = normalizedImageType(parsed->mime);
        if (rules.accepts(type))
            return InlineImage{type, parsed->payload};
    }
    // A URL that is not a data URL and a data URL of a refused type both end here with the same
    // note.
    return rules.urlOmittedNote;
}

} // namespace

QString flattenInstructionParts(const QList<ChatPart> &parts)
{
    QStringList pieces;
    for (const ChatPart &part : parts) {
        if (const auto *t = std::get_if<ChatPart::Text>(&part.value))
            pieces.append(t->text);
        else if (const auto *u = std::get_if<ChatPart::ImageURL>(&part.value))
            pieces.append(QStringLiteral("[Image URL omitted in system/developer context: ") + u->url + QLatin1Char(']'));
        else
            pieces.append(QStringLiteral("[Image omitted in system/developer context: ")
                          + std::get<ChatPart::ImageData>(part.value).mime + QLatin1Char(']'));
    }
    // The trim applies to the joined whole, so blank pieces in the middle remain as empty lines.
    return text::trimmed(pieces.join(QLatin1Char('\n')));
}

QStringList instructionTexts(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const ChatMessage &message : messages) {
        const bool system = message.role == ChatMessage::Role::system;
        if (!system && message.role != ChatMessage::Role::developer)
            continue;
        const QString flattened = flattenInstructionParts(message.parts);
        // A message whose parts flatten to nothing, such as only whitespace, adds no entry.
        if (!flattened.isEmpty())
            texts.append((system ? QStringLiteral("System:\n") : QStringLiteral("Developer:\n")) + flattened);
    }
    return texts;
}

std::optional<Base64DataURL> parseBase64DataURL(const QString &url)
{
    // The scheme is compared without regard to case, so "DATA:" is accepted too.
    if (url.left(5).toLower() != QLatin1String("data:"))
        return std::nullopt;
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString payload = url.mid(comma + 1);
    if (payload.isEmpty())
        return std::nullopt;
    // The text between "data:" and the first comma: the first piece is the MIME type, the rest are
    // parameters. "data:image/png;base64,AAAA" gives ["image/png", "base64"] and the payload
    // "AAAA".
    const QStringList pieces = url.mid(5, comma - 5).split(QLatin1Char(';'));
    bool base64 = false;
    // Starts at 1, so a MIME type that is itself "base64" does not count as the marker.
    for (qsizetype i = 1; i < pieces.size(); ++i)
        base64 = base64 || pieces[i].toLower() == QLatin1String("base64");
    if (!base64)
        return std::nullopt;
    const QString mime = text::trimmed(pieces.first());
    return Base64DataURL{mime.isEmpty() ? QStringLiteral("application/octet-stream") : mime, payload};
}

QList<InlinePart> inlineParts(const QList<ChatPart> &parts, const InlineImageRules &rules)
{
    QList<InlinePart> result;
    for (const ChatPart &part : parts) {
        if (const auto *t = std::get_if<ChatPart::Text>(&part.value))
            result.append(t->text);
        else if (const auto *u = std::get_if<ChatPart::ImageURL>(&part.value))
            result.append(imageURLPart(*u, rules));
        else
            result.append(imageDataPart(std::get<ChatPart::ImageData>(part.value), rules));
    }
    // A message with no parts yields one empty text, so the result is never empty.
    if (result.isEmpty())
        result.append(QString());
    return result;
}

} // namespace tallowick
