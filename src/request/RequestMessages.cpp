/*
 * Turns one submission into chat messages for the model: the fixed system instruction, the earlier
 * turns, and a user message that holds the prompt and each clipboard item under a numbered header.
 * Text items go through contextText, which prefers compact HTML within a token budget over plain
 * text. Links try the page cache and then a download. Images and files are read on a worker
 * thread. Small texts are handled on the calling thread, because there a hop to a worker would
 * cost more than the work.
 */
#include "request/RequestMessages.h"

#include "capture/HTMLDistiller.h"
#include "capture/TextUtilities.h"
#include "capture/WebPageDownload.h"
#include "platform/OffThread.h"
#include "platform/RichText.h"
#include "platform/RichTextBounds.h"
#include "platform/Text.h"
#include "platform/TypeRegistry.h"
#include "platform/UserFiles.h"
#include "platform/Urls.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace tallowick {

namespace {

using Kind = ClipItem::ContentType;

// The character limit handed to renderMiniHTML. The token limits below are checked against
// estimatedTokenCount of the result.
constexpr int kMiniHtmlMaxChars = 5400;
// Tables may use more tokens than other HTML before plain text is chosen instead, and plain text
// taken from HTML gets the largest budget.
constexpr qint64 kHtmlTokens = 1500;
constexpr qint64 kHtmlTableTokens = 1800;
constexpr qint64 kPlainFromHtmlTokens = 2000;
// A cap in characters on plain text, file contents, cached page snippets and downloads.
constexpr qint64 kMaxTextCharacters = 100000;
constexpr qint64 kMaxLabelCharacters = 64;
// Up to this many characters a context's text is read in microseconds: a hop to a worker thread
// and back would cost more than the work (each wakes an idle thread).
constexpr qsizetype kInlineContextCharacters = 16 * 1024;

// The suffix passed to every cut to a token budget.
const QString kCutSuffix = QStringLiteral("\n…");

// A link counts as an image by these five extensions alone. This differs on purpose from the
// clip capture, which asks the type registry whether a copied file is an image.
const QStringList kImageFileExtensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("gif"), QStringLiteral("webp")};

QString contextHeader(qsizetype index)
{
    // Contexts are indexed from 0 but numbered from 1, so index 0 gives "Context #1".
    return QStringLiteral("\n\n---\nContext #%1:\n").arg(index + 1);
}

// Line breaks of any platform become line feeds, blank runs shrink to one empty line, and the
// ends are trimmed.
QString normalised(QString text)
{
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    // CRLF must be replaced before lone CRs. In the other order, "a\r\nb" would become "a\n\nb", a
    // blank line that was never there.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // This runs after both replacements, so blank lines made of CRs shrink too: "a\r\r\rb" becomes
    // "a\n\n\nb" and then "a\n\nb".
    text.replace(blankRuns, QStringLiteral("\n\n"));
    return text::trimmed(text);
}

std::optional<QString> nonEmptyNormalised(const std::optional<QString> &text)
{
    // An absent text gives nothing without being normalised.
    return text ? text::trimmedNonEmpty(normalised(*text)) : std::nullopt;
}

std::optional<LabeledText> htmlContextText(const QString &html, const std::optional<QString> &plain,
                                           const CancelFlag &cancel)
{
    const QString mini = HTMLDistiller::renderMiniHTML(HTMLDistiller::clean(html, cancel), kMiniHtmlMaxChars, false, cancel);
    const qint64 tokens = estimatedTokenCount(mini, true);
    const bool hasTable = mini.contains(QLatin1StringView("<table"), Qt::CaseInsensitive);
    const QString htmlLabel = hasTable ? QStringLiteral("(html table-preserving)") : QStringLiteral("(html)");
    // The branches are tried in this order. Mini HTML within 1500 tokens is sent with the "(html)"
    // label, even when it holds a table. A table within 1800 tokens keeps the table label.
    // Otherwise any plain text is sent, cut to 2000 tokens. For example, a table of 1700 tokens
    // takes the second branch, while one of 1900 tokens goes to the plain text when that text is
    // present.
    if (!mini.isEmpty() && tokens <= kHtmlTokens)
        return LabeledText{QStringLiteral("(html)"), mini};
    if (!mini.isEmpty() && hasTable && tokens <= kHtmlTableTokens)
        return LabeledText{htmlLabel, mini};
    if (plain) {
        return LabeledText{QStringLiteral("(plain from html)"),
                           trimmedToTokenBudget(*plain, kPlainFromHtmlTokens, false, kCutSuffix)};
    }
    // With no plain text, over-budget HTML is still sent, cut to 1800 tokens for a table and to
    // 1500 otherwise. Nothing is returned only when the mini HTML is empty and there is no plain
    // text.
    if (!mini.isEmpty())
        return LabeledText{htmlLabel, trimmedToTokenBudget(mini, hasTable ? kHtmlTableTokens : kHtmlTokens, true, kCutSuffix)};
    return std::nullopt;
}

ChatPart pngPart(QByteArray png)
{
    return ChatPart::imageData(std::move(png), QStringLiteral("image/png"));
}

// Judged by the name's extension: an image when it names a data type that is an image.
bool isImageFile(const QString &path)
{
    // The suffix is lowercased, so "PNG" matches the list.
    const QString extension = QFileInfo(path).suffix().toLower();
    const auto type = TypeRegistry::typeForFileExtension(extension);
    // An extension the registry does not know, or whose type is not data, rules the file out, even
    // one of the five listed extensions. A listed extension whose type is data counts without the
    // image check.
    if (!type || !TypeRegistry::conformsToData(*type))
        return false;
    return kImageFileExtensions.contains(extension) || TypeRegistry::conformsToImage(*type);
}

QList<ChatPart> fileParts(const QString &header, const QString &path)
{
    // When the read fails, bytes is nothing and only the file name is sent.
    const auto bytes = readRegularFile(path, maxContextFileBytes);
    if (bytes && isImageFile(path)) {
        // An image that QImage cannot decode, or that pngData cannot convert, falls through to the
        // UTF-8 attempt below.
        if (auto png = pngData(QImage::fromData(*bytes)))
            return {ChatPart::text(header + QStringLiteral("(image file)")), pngPart(std::move(*png))};
    }
    // Bytes that are not strict UTF-8 are not sent as text. Only the file name goes out.
    if (const auto contents = bytes ? text::decodeUtf8Strict(*bytes) : std::nullopt) {
        return {ChatPart::text(header + QStringLiteral("File contents:\n")
                               + truncatedWithEllipsis(*contents, kMaxTextCharacters))};
    }
    return {ChatPart::text(header + QStringLiteral("File: ") + QFileInfo(path).fileName())};
}

// Image and file items; text items are built by textParts, links by linkParts.
QList<ChatPart> localParts(const QString &header, const ClipItem &clip)
{
    if (clip.type == Kind::image) {
        if (auto png = clip.imagePNGData())
            return {ChatPart::text(header + QStringLiteral("(image)")), pngPart(std::move(*png))};
        // An image clip without PNG data still gets a part under its header, marked unreadable.
        return {ChatPart::text(header + QStringLiteral("(image) <unreadable>"))};
    }
    if (!clip.filePath)
        return {ChatPart::text(header + QStringLiteral("(file) <missing path>"))};
    return fileParts(header, *clip.filePath);
}

// The clip's representations as ClipItem::textRepresentations gives them. Reading the flavours,
// decoding them and importing HTML or RTF grow with the clip, the import most of all (seconds for
// megabytes): for a large clip all of it runs on a worker thread.
QCoro::Task<ClipItem::TextRepresentations> textRepresentations(ClipItem clip, CancelToken cancel)
{
    // The approximate byte sizes of the flavours are compared with a character limit. Flavours
    // totalling up to 16 KiB are read on the calling thread.
    qint64 flavorBytes = 0;
    for (const ClipFlavor &flavor : clip.flavors)
        flavorBytes += flavor.approxSize;
    if (flavorBytes <= kInlineContextCharacters)
        co_return clip.textRepresentations();
    // The clip is moved into the work, so it lives as long as the worker needs it.
    auto read = [clip = std::move(clip)](const CancelFlag &) { return clip.textRepresentations(); };
    ClipItem::TextRepresentations representations = co_await runOffThread(std::move(read), cancel);
    co_return representations;
}

// The distiller and the text scans of a large text run on a worker thread.
QCoro::Task<QList<ChatPart>> textParts(QString header, ClipItem clip, CancelToken cancel)
{
    ClipItem::TextRepresentations representations = co_await textRepresentations(std::move(clip), cancel);
    // The decision rests on the combined length of text and HTML. For example, 10,000 characters
    // of text plus 8,000 of HTML make 18,000, which is over 16,384, so the work goes to a worker
    // thread.
    const qsizetype size =
        representations.text.value_or(QString()).size() + representations.html.value_or(QString()).size();
    std::optional<LabeledText> text;
    if (size <= kInlineContextCharacters) {
        // Inline work checks cancel only once, before it starts. contextText itself gets a default
        // CancelFlag here, not cancel.
        cancel.check();
        text = contextText(representations.text, representations.html, CancelFlag());
    } else {
        // Text and HTML are moved out of representations, which is not read again.
        auto work = [text = std::move(representations.text),
                     html = std::move(representations.html)](const CancelFlag &flag) {
            return contextText(text, html, flag);
        };
        text = co_await runOffThread(std::move(work), cancel);
    }
    if (text)
        co_return QList<ChatPart>{ChatPart::text(header + text->label + u'\n' + text->body)};
    co_return QList<ChatPart>{ChatPart::text(header + QStringLiteral("<empty>"))};
}

QString cachedPageText(const QString &address, const PageCache::Page &page)
{
    // An empty title adds nothing. Otherwise the title goes in quotes on its own line.
    const QString title = page.title.isEmpty() ? QString() : QStringLiteral("“%1”\n").arg(page.title);
    return QStringLiteral("Web page (cached): ") + address + u'\n' + title + QStringLiteral("\nSnippet:\n")
        + text::prefixCharacters(page.content, kMaxTextCharacters);
}

QCoro::Task<QList<ChatPart>> linkParts(QString header, ClipItem clip, PageSources sources, CancelToken cancel)
{
    // A clip without content, or whose content parseUrl rejects, is sent as its display label.
    const auto url = clip.content ? parseUrl(*clip.content) : std::nullopt;
    if (!url)
        co_return QList<ChatPart>{ChatPart::text(header + clipLabel(&clip))};
    // The address as the clip stores it: the cache knows pages by their exact URL.
    const QString address = *clip.content;
    // Only the extension of the URL's path is looked at, so a query string does not count. The
    // model is given the address as an image URL, and no image bytes are fetched.
    if (kImageFileExtensions.contains(QFileInfo(url->path()).suffix().toLower()))
        co_return QList<ChatPart>{ChatPart::text(header + QStringLiteral("(image url)")), ChatPart::imageURL(address)};
    // A cached page may hold megabytes, and the cache may wait seconds for its writer.
    auto lookUp = [cachedPage = sources.cachedPage, header, address](const CancelFlag &) -> std::optional<QString> {
        const auto page = cachedPage(address);
        return page ? std::optional(header + cachedPageText(address, *page)) : std::nullopt;
    };
    // A cache hit is sent without a download. A miss falls through to the download.
    if (const auto cached = co_await runOffThread(std::move(lookUp), cancel))
        co_return QList<ChatPart>{ChatPart::text(*cached)};
    const std::optional<QString> downloaded = co_await sources.download(*url, kMaxTextCharacters);
    if (downloaded) {
        co_return QList<ChatPart>{
            ChatPart::text(header + QStringLiteral("Web page: ") + address + QStringLiteral("\n\nSnippet:\n") + *downloaded)};
    }
    // When the download gives nothing, only the address is sent.
    co_return QList<ChatPart>{ChatPart::text(header + QStringLiteral("Link: ") + address)};
}

} // namespace

PageSources pageSources(std::shared_ptr<const PageCache> cache, HttpSession *session, CancelToken cancel)
{
    // The lambda holds the cache by shared pointer, so the cache stays alive for as long as a
    // worker's lookup runs.
    return {[cache = std::move(cache)](const QString &url) { return cache->lookup(url); },
            [session, cancel](QUrl url, qint64 maxCharacters) {
                return fetchPageText(session, std::move(url), maxCharacters, cancel);
            }};
}

QList<ChatPart> systemPrompt()
{
    return {ChatPart::text(QStringLiteral(
        "You are a Linux clipboard and writing assistant.\n"
        "\n"
        "You receive:\n"
        "• Zero or more clipboard items (text, code, data, or HTML), included as Context.\n"
        "• A user prompt describing what to do.\n"
        "\n"
        "Your job:\n"
        "Return a single, clean output the user can paste directly — no options, no commentary.\n"
        "\n"
        "Guidelines:\n"
        "1. Use clipboard items only if relevant.\n"
        "2. Match the style/tone of clipboard context unless told otherwise.\n"
        "3. For tables: prefer (TSV), fallback to (HTML), then (plain).\n"
        "4. If asked to rephrase or translate, return the result only — no notes.\n"
        "5. If code is requested, return the code block only, do not return markdown fences or prefixes unless asked.\n"
        "6. Avoid repeating instructions."))};
}

QCoro::Task<QList<ChatMessage>> buildRequestMessages(QString prompt, QList<ClipItem> contexts, QList<ChatTurn> turns,
                                                     PageSources sources, CancelToken cancel)
{
    // The system instruction comes first, then the turns in their order. Any turn not from the
    // user becomes an assistant message.
    QList<ChatMessage> messages{ChatMessage(ChatMessage::Role::system, systemPrompt())};
    for (const ChatTurn &turn : turns) {
        const auto role = turn.who == ChatTurn::Who::user ? ChatMessage::Role::user : ChatMessage::Role::assistant;
        messages.append(ChatMessage(role, turn.text));
    }
    // Without contexts the prompt is a plain message. With contexts it becomes the first part of
    // one multi-part message, under "User prompt:".
    if (contexts.isEmpty()) {
        messages.append(ChatMessage(ChatMessage::Role::user, prompt));
        co_return messages;
    }
    QList<ChatPart> parts{ChatPart::text(QStringLiteral("User prompt:\n") + prompt)};
    // Each context is awaited before the next, so the parts keep the order of the contexts.
    for (qsizetype i = 0; i < contexts.size(); ++i) {
        const QString header = contextHeader(i);
        switch (contexts[i].type) {
        case Kind::url: {
            const QList<ChatPart> link = co_await linkParts(header, contexts[i], sources, cancel);
            parts.append(link);
            break;
        }
        case Kind::text:
        case Kind::other: {
            const QList<ChatPart> text = co_await textParts(header, contexts[i], cancel);
            parts.append(text);
            break;
        }
        case Kind::image:
        case Kind::file: {
            // Reads an image or a file, and may convert an image: no work for the main thread.
            auto read = [header, clip = contexts[i]](const CancelFlag &) { return localParts(header, clip); };
            const QList<ChatPart> local = co_await runOffThread(std::move(read), cancel);
            parts.append(local);
            break;
        }
        }
    }
    messages.append(ChatMessage(ChatMessage::Role::user, parts));
    co_return messages;
}

std::optional<LabeledText> contextText(const std::optional<QString> &text, const std::optional<QString> &html,
                                       const CancelFlag &cancel)
{
    const auto plain = nonEmptyNormalised(text);
    // HTML, when present, decides the path even if it distils to nothing. In that case the plain
    // text becomes the fallback inside htmlContextText.
    if (html)
        return htmlContextText(*html, plain, cancel);
    if (plain)
        return LabeledText{QStringLiteral("(plain)"), truncatedWithEllipsis(*plain, kMaxTextCharacters)};
    return std::nullopt;
}

QString clipLabel(const ClipItem *clip)
{
    if (!clip)
        return QStringLiteral("<empty>");
    switch (clip->type) {
    case Kind::text:
    case Kind::url:
        // Text and link clips show their content cut to 64 characters. A clip without content
        // shows an empty string.
        return truncatedWithEllipsis(clip->content.value_or(QString()), kMaxLabelCharacters);
    case Kind::image:
        // The size suffix appears only when image data is present.
        return QStringLiteral("\U0001F5BC\uFE0F Image") + (clip->imageData ? kilobyteSuffix(clip->imageData->size()) : QString());
    case Kind::file:
        return QStringLiteral("\U0001F4C4 ")
            + (clip->filePath ? QFileInfo(*clip->filePath).fileName() : QStringLiteral("File"));
    case Kind::other:
        break;
    }
    // Kind::other ends here, as does any value outside the enum.
    return QStringLiteral("Item");
}

} // namespace tallowick
