/*
 * Reduces a downloaded HTML page to its readable lines. The body is decoded (strict UTF-8, else a
 * repaired first megabyte), furniture elements and comments are removed, and the rest is laid out
 * as text by the rich-text importer, or has its tags stripped when the importer refuses it. Lines
 * are then tidied, crumbs and direct repeats are dropped, and the result is cut to a character
 * limit. readablePageText runs the chain on a worker thread with cancellation checks between the
 * heavy steps, and fetchPageText puts an HTTP GET in front of it and turns failures into no
 * result.
 */
#include "capture/WebPageDownload.h"

#include "capture/TextUtilities.h"
#include "platform/Errors.h"
#include "platform/HttpSession.h"
#include "platform/MemoryRelease.h"
#include "platform/OffThread.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "platform/html/MarkupScan.h"

#include <QRegularExpression>
#include <QStringList>

namespace tallowick {

namespace {

constexpr qsizetype kRepairedPrefixBytes = 1000000;
constexpr int kMinWords = 4;

QString decodeBody(const QByteArray &body)
{
    if (auto text = text::decodeUtf8Strict(body))
        return *text;
    // Only the first 1,000,000 bytes are repaired when the body is not valid UTF-8; the rest of
    // such a page is dropped.
    return decodeUTF8Repairing(body.left(kRepairedPrefixBytes));
}

QString withoutPageFurniture(const QString &html)
{
    static const QStringList furniture = {QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("head"),
                                          QStringLiteral("nav"),    QStringLiteral("footer"),   QStringLiteral("aside"),
                                          QStringLiteral("form"),   QStringLiteral("noscript"), QStringLiteral("template"),
                                          QStringLiteral("svg")};
    // Comments are replaced after the elements, on what remains of the page.
    return html::withCommentsReplaced(html::withElementsReplaced(html, furniture));
}

QString withTidyLines(QString text)
{
    static const QRegularExpression blanksBeforeBreak(QStringLiteral("[ \\t]+\\n"));
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    // (*ANY): "." and "$" know every line terminator, not only the line feed.
    static const QRegularExpression dataAttributeLines =
        text::unicodePattern(QStringLiteral(R"((*ANY)(?m)^\s*data-[\w-]+=.*$)"));
    // Trailing blanks go first, so lines that held only spaces become empty and join the run that
    // the next replacement collapses to one blank line.
    text.replace(blanksBeforeBreak, QStringLiteral("\n"));
    text.replace(blankRuns, QStringLiteral("\n\n"));
    // Lines holding only a data-* attribute assignment are blanked; readableLines later drops the
    // empty lines this leaves.
    text.replace(dataAttributeLines, QString());
    return text;
}

qsizetype wordCount(const QString &text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool white = c.isSpace();
        // Counts runs of non-space characters, so "a  b\tc" has 3 words.
        if (!white && !inWord)
            ++words;
        inWord = !white;
    }
    return words;
}

bool isHorizontalSpace(QChar c)
{
    // A tab or any Unicode space separator, never a line break, so trimming stays within one line.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// Navigation crumbs ("Home", "About us") are short and have no sentence punctuation; pages
// repeat lines when a block is laid out twice.
QString readableLines(const QString &text)
{
    QStringList kept;
    std::optional<QString> previous;
    for (const QString &line : text.split(u'\n')) {
        const QString t = text::trimmed(line);
        if (t.isEmpty())
            continue;
        // A line survives with at least 4 words or with a "." or ":"; "Contact us" is dropped,
        // "Call: 555" is kept.
        if (wordCount(t) < kMinWords && !t.contains(u'.') && !t.contains(u':'))
            continue;
        // The repeat check ignores leading and trailing horizontal space, yet the kept line keeps
        // its own indentation.
        const QString key = trimmedHorizontally(line);
        // Compares only with the last kept line; a dropped short line in between does not break a
        // run of repeats.
        if (previous && key == *previous)
            continue;
        kept.append(line);
        previous = key;
    }
    return kept.join(u'\n');
}

// A lone surrogate becomes U+FFFD.
QString withRepairedSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid high–low pair is stepped over as a whole, so only unpaired halves are replaced.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// A page made ready for the rich-text importer, or its text at once when the importer cannot
// take it.
struct PageForImport {
    std::optional<RichText::ImportableHtml> importable;
    QString fallbackText;
};

PageForImport pageForImport(const QString &html)
{
    if (auto importable = RichText::importableHtml(html))
        return {std::move(importable), {}};
    // The fallback text is built from the page after lone surrogates are repaired, with comments
    // replaced before tags.
    return {std::nullopt, html::withTagsReplaced(html::withCommentsReplaced(withRepairedSurrogates(html)))};
}

QString importedPageText(const PageForImport &page)
{
    return page.importable ? RichText::importedText(page.importable->html) : page.fallbackText;
}

std::optional<QString> readableText(const QString &page, qint64 maxCharacters)
{
    // The character cut comes last, after filtering and trimming, so maxCharacters counts only
    // readable text.
    const QString text = text::prefixCharacters(text::trimmed(readableLines(withTidyLines(page))), maxCharacters);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString htmlToPlainText(const QString &html)
{
    return importedPageText(pageForImport(html));
}

QCoro::Task<std::optional<QString>> readablePageText(QByteArray body, qint64 maxCharacters, CancelToken cancel)
{
    // Every step grows with the page, the import most of all: seconds for a page of a few
    // megabytes, so none of them runs on this thread.
    auto reduce = [body = std::move(body), maxCharacters](const CancelFlag &flag) {
        std::optional<QString> readable = [&] {
            const QString html = withoutPageFurniture(decodeBody(body));
            // A cancellation between steps stops the work before the import, the slowest step.
            flag.check();
            const QString text = importedPageText(pageForImport(html));
            flag.check();
            return readableText(text, maxCharacters);
        }();
        // Parsing and importing a large page go through many times its size.
        releaseFreedMemory();
        return readable;
    };
    // Cancellation rethrows here as CancelledError, which the header promises to callers.
    std::optional<QString> readable = co_await runOffThread(std::move(reduce), cancel);
    co_return readable;
}

QCoro::Task<std::optional<QString>> fetchPageText(HttpSession *session, QUrl url, qint64 maxCharacters,
                                                  CancelToken cancel)
{
    // Non-http(s) and malformed URLs return before any network traffic.
    if (!url.isValid() || !isWebURL(url))
        co_return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.8"}};
    // The session aborts bodies past this size, so decoding never sees more than maxPageBodyBytes.
    request.maxBodyBytes = maxPageBodyBytes;
    try {
        const HttpResponse response = co_await session->send(request, cancel);
        // Any status outside success gives no text, whatever the page body says.
        if (!response.isSuccess())
            co_return std::nullopt;
        std::optional<QString> text = co_await readablePageText(response.body, maxCharacters, cancel);
        co_return text;
    } catch (const UserFacingError &) {
        co_return std::nullopt;
    } catch (const CancelledError &) {
        // The caller goes on without page text and checks its own cancellation afterwards.
        co_return std::nullopt;
    }
}

} // namespace tallowick
