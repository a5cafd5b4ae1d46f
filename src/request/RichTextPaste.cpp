#include "request/RichTextPaste.h"

#include "platform/OffThread.h"
#include "platform/PasteboardTypes.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "platform/html/MarkupScan.h"

#include <QRegularExpression>

#include <algorithm>

namespace tallowick {

namespace {

// The Markdown parser's table extension is quadratic in the lines of some broken tables; answers
// longer than this are pasted as the plain text they are.
constexpr qsizetype kMaxMarkdownCharacters = 200000;
constexpr qsizetype kMaxMarkdownLines = 2000;

enum class MarkdownKind { structured, plainOnly, inlineFormatted };

// Whether text holds "[label](target)" with a label free of ']' and a target free of ')', both
// non-empty. One pass: a pattern search from every '[' would rescan the rest of an answer made of
// brackets that never close.
bool containsInlineLink(const QString &text)
{
    const qsizetype lastClose = text.lastIndexOf(u')');
    qsizetype firstOpen = -1; // the first '[' since the last ']'
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'[') {
            if (firstOpen < 0)
                firstOpen = i;
        } else if (c == u']') {
            if (firstOpen >= 0 && firstOpen < i - 1 && i + 2 < text.size() && text.at(i + 1) == u'('
                && text.at(i + 2) != u')' && lastClose > i + 2)
                return true;
            firstOpen = -1;
        }
    }
    return false;
}

MarkdownKind markdownKind(const MarkdownDocument &document)
{
    using Block = MarkdownDocument::BlockKind;
    const QList<Block> blocks = document.topLevelBlocks();
    if (std::any_of(blocks.cbegin(), blocks.cend(), [](Block block) { return block == Block::other; }))
        return MarkdownKind::structured;
    static const QRegularExpression emphasis =
        text::unicodePattern(QStringLiteral(R"((?<!\w)(\*{1,3}[^*\n]+?\*{1,3}|_{1,3}[^_\n]+?_{1,3})(?!\w))"));
    const QString rendered = document.commonMark();
    if (emphasis.match(rendered).hasMatch() || containsInlineLink(rendered))
        return MarkdownKind::inlineFormatted;
    return MarkdownKind::plainOnly;
}

PasteboardRepresentation plainFlavor(const QString &text)
{
    return {uti::plainText, text.toUtf8()};
}

// All the parsing a paste needs before the rich-text importer runs.
struct PreparedPaste {
    std::optional<QString> html; // none for prose
    std::optional<RichText::ImportableHtml> importable; // none when the html cannot be imported
};

PreparedPaste preparedPaste(const QString &text, const CancelFlag &cancel)
{
    const PasteTextKind kind = classifyPasteText(text);
    cancel.check();
    switch (kind.kind) {
    case PasteTextKind::Kind::html:
        return {text, RichText::importableHtml(text)};
    case PasteTextKind::Kind::markdown: {
        QString html = kind.document->html();
        cancel.check();
        auto importable = RichText::importableHtml(html);
        return {std::move(html), std::move(importable)};
    }
    case PasteTextKind::Kind::plain:
        break;
    }
    return {};
}

void writeImportedItem(PasteboardItem &item, const QString &html, const std::optional<RichText::ImportableHtml> &importable,
                       const QString &plain)
{
    item.representations.append({uti::html, html.toUtf8()});
    const auto converted = importable ? std::optional(RichText::importedRtfAndText(*importable)) : std::nullopt;
    if (!converted || converted->rtf.isEmpty()) {
        item.representations.append(plainFlavor(plain));
        return;
    }
    item.representations.append({uti::rtf, converted->rtf});
    item.representations.append(plainFlavor(converted->text));
}

PasteboardItem preparedItem(const QString &text, const PreparedPaste &prepared)
{
    PasteboardItem item;
    if (prepared.html)
        writeImportedItem(item, *prepared.html, prepared.importable, text);
    else
        item.representations.append(plainFlavor(text));
    return item;
}

} // namespace

// A paired element, or a void element that needs no end tag. Scanned in linear time: a search
// for the end tag of each unclosed start tag would be quadratic in the answer.
bool looksLikeHTML(const QString &text)
{
    static const QStringList voidElements = {QStringLiteral("br"),    QStringLiteral("hr"),   QStringLiteral("img"),
                                             QStringLiteral("meta"),  QStringLiteral("link"), QStringLiteral("input"),
                                             QStringLiteral("source"), QStringLiteral("col"), QStringLiteral("base"),
                                             QStringLiteral("area")};
    return text.startsWith(QLatin1StringView("<!DOCTYPE")) || html::containsPairedElement(text)
        || html::containsStartTag(text, voidElements);
}

PasteTextKind classifyPasteText(const QString &text)
{
    using Kind = PasteTextKind::Kind;
    const QString t = text::trimmed(text);
    if (looksLikeHTML(t))
        return {Kind::html, nullptr};
    if (t.size() > kMaxMarkdownCharacters || t.count(u'\n') >= kMaxMarkdownLines)
        return {Kind::plain, nullptr};
    auto document = std::make_shared<const MarkdownDocument>(t);
    switch (markdownKind(*document)) {
    case MarkdownKind::structured:
        return {Kind::markdown, std::move(document)};
    case MarkdownKind::inlineFormatted:
        if (document->topLevelBlocks().count(MarkdownDocument::BlockKind::paragraph) >= 2)
            return {Kind::markdown, std::move(document)};
        break;
    case MarkdownKind::plainOnly:
        break;
    }
    return {Kind::plain, nullptr};
}

PasteboardItem pasteItemForText(const QString &text)
{
    return preparedItem(text, preparedPaste(text, CancelFlag()));
}

QCoro::Task<PasteboardItem> pasteItemForTextAsync(QString text, CancelToken cancel)
{
    auto work = [text](const CancelFlag &flag) { return preparedPaste(text, flag); };
    const PreparedPaste prepared = co_await runOffThread(std::move(work), cancel);
    co_return preparedItem(text, prepared);
}

} // namespace tallowick
