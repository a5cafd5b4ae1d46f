/*
 * Chooses the pasteboard flavors for an answer text. Text that looks like HTML becomes HTML plus
 * RTF plus its displayed text. Markdown with structural blocks, or inline formatting across two or
 * more paragraphs, is rendered to HTML and written the same way. Everything else becomes plain
 * text only. Separately, runAfterPasteboardChange polls a pasteboard's change count on timers
 * until it rises or a deadline passes, then runs the completion from the event loop.
 */
#include "app/RichTextPaste.h"

#include "platform/PasteboardTypes.h"
#include "platform/RichText.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace tallowick {

namespace {

constexpr int kPollIntervalMs = 8;

enum class MarkdownKind { structured, plainOnly, inlineFormatted };

QRegularExpression unicodePattern(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Any top-level block of kind other marks the document as structured. Otherwise its CommonMark
// text is searched for a link or for emphasis.
MarkdownKind markdownKind(const MarkdownDocument &document)
{
    using Block = MarkdownDocument::BlockKind;
    const QList<Block> blocks = document.topLevelBlocks();
    if (std::any_of(blocks.cbegin(), blocks.cend(), [](Block block) { return block == Block::other; }))
        return MarkdownKind::structured;
    // A link needs non-empty text and target, as in [docs](x).
    static const QRegularExpression link(QStringLiteral(R"(\[[^\]]+\]\([^)]+\))"));
    static const QRegularExpression emphasis =
        unicodePattern(QStringLiteral(R"((?<!\w)(\*{1,3}[^*\n]+?\*{1,3}|_{1,3}[^_\n]+?_{1,3})(?!\w))"));
    const QString rendered = document.commonMark();
    if (emphasis.match(rendered).hasMatch() || link.match(rendered).hasMatch())
        return MarkdownKind::inlineFormatted;
    return MarkdownKind::plainOnly;
}

void schedulePoll(int delayMs, const Pasteboard &pasteboard, qint64 changeCount, QObject *context,
                  std::function<void()> completion, QDeadlineTimer deadline)
{
    // The lambda holds the pasteboard by reference, so it must outlive the polling; destroying
    // context cancels the pending timer.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, context,
                       [&pasteboard, changeCount, context, completion = std::move(completion), deadline] {
                           pollPasteboardChange(pasteboard, changeCount, context, completion, deadline);
                       });
}

PasteboardRepresentation plainFlavor(const QString &text)
{
    return {uti::plainText, text.toUtf8()};
}

} // namespace

bool looksLikeHTML(const QString &text)
{
    // The backreference requires a closing tag with the same name, so <p>hi</p> matches but a lone
    // <a> does not.
    static const QRegularExpression paired =
        unicodePattern(QStringLiteral(R"(<([a-zA-Z][\w:-]*)(\s[^>]*)?>[\s\S]*?</\1>)"));
    static const QRegularExpression voidElement =
        unicodePattern(QStringLiteral(R"(<(br|hr|img|meta|link|input|source|col|base|area)(\s[^>]*)?/?>)"));
    return text.startsWith(QLatin1StringView("<!DOCTYPE")) || paired.match(text).hasMatch()
        || voidElement.match(text).hasMatch();
}

PasteTextKind classifyPasteText(const QString &text)
{
    using Kind = PasteTextKind::Kind;
    const QString t = text::trimmed(text);
    if (looksLikeHTML(t))
        return {Kind::html, nullptr};
    // Shared so the Markdown case can render HTML later without parsing the text again.
    auto document = std::make_shared<const MarkdownDocument>(t);
    switch (markdownKind(*document)) {
    case MarkdownKind::structured:
        return {Kind::markdown, std::move(document)};
    case MarkdownKind::inlineFormatted:
        // Inline formatting alone counts as Markdown only across two or more paragraphs; a single
        // line such as "use **this**" stays plain.
        if (document->topLevelBlocks().count(MarkdownDocument::BlockKind::paragraph) >= 2)
            return {Kind::markdown, std::move(document)};
        break;
    case MarkdownKind::plainOnly:
        break;
    }
    return {Kind::plain, nullptr};
}

void writeRichPasteboardItem(PasteboardItem &item, const QString &html, const QString &plain)
{
    const QByteArray utf8 = html.toUtf8();
    item.representations.append({uti::html, utf8});
    const QByteArray rtf = RichText::htmlToRtf(html);
    // An empty RTF result skips the displayed-text lookup. If either step fails, the item keeps
    // its HTML and falls back to the caller's plain text without any RTF.
    const auto displayed = rtf.isEmpty() ? std::nullopt : RichText::htmlDocumentText(utf8);
    if (!displayed) {
        item.representations.append(plainFlavor(plain));
        return;
    }
    item.representations.append({uti::rtf, rtf});
    // The plain flavor carries the text the HTML displays, not the HTML or Markdown source.
    item.representations.append(plainFlavor(*displayed));
}

PasteboardItem pasteItemForText(const QString &text)
{
    PasteboardItem item;
    const PasteTextKind kind = classifyPasteText(text);
    switch (kind.kind) {
    case PasteTextKind::Kind::html:
        // Raw HTML serves both as the HTML flavor and as the fallback plain text.
        writeRichPasteboardItem(item, text, text);
        break;
    case PasteTextKind::Kind::markdown:
        writeRichPasteboardItem(item, kind.document->html(), text);
        break;
    case PasteTextKind::Kind::plain:
        item.representations.append(plainFlavor(text));
        break;
    }
    return item;
}

void runAfterPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, int ms, QObject *context,
                              std::function<void()> completion)
{
    // The first check runs on the next event loop turn. The deadline is fixed here, so ms bounds
    // all the polls together.
    schedulePoll(0, pasteboard, changeCount, context, std::move(completion), QDeadlineTimer(ms, Qt::PreciseTimer));
}

void pollPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, QObject *context,
                          std::function<void()> completion, QDeadlineTimer deadline)
{
    // The completion runs whether the count rose or time ran out, posted with a 0 ms timer so it
    // never runs inside this poll.
    if (pasteboard.changeCount() > changeCount || deadline.hasExpired()) {
        QTimer::singleShot(0, context, std::move(completion));
        return;
    }
    schedulePoll(kPollIntervalMs, pasteboard, changeCount, context, std::move(completion), deadline);
}

} // namespace tallowick
