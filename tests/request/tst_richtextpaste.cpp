/*
 * Tests how classifyPasteText sorts pasted text into plain, Markdown or HTML, and the pasteboard
 * items that pasteItemForTextAsync and pasteItemForText build from that kind. Data rows set the
 * classification rules and the plain text expected for lists. Further tests check which
 * representations each kind gets and in what order, how fast pathological input is handled, that
 * the event loop stays responsive while parsing, cancellation, concurrent pastes, and the fallback
 * when RTF cannot be made. The helpers typesOf and stringOf flatten an item into values that
 * QCOMPARE can check.
 */
#include "request/RichTextPaste.h"
#include "platform/Errors.h"
#include "platform/PasteboardTypes.h"
#include "support/CancelLater.h"
#include "support/LoopMonitor.h"
#include "support/MemoryPasteboard.h"
#include "support/SyncWait.h"

#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

using Kind = PasteTextKind::Kind;

namespace {

// Keeps the item's representation order, so comparing with a QStringList checks order as well as
// membership.
QStringList typesOf(const PasteboardItem &item)
{
    QStringList types;
    for (const PasteboardRepresentation &representation : item.representations)
        types.append(representation.type);
    return types;
}

// A missing type gives an empty string through value_or, so the comparison fails cleanly instead
// of dereferencing an empty optional.
QString stringOf(const PasteboardItem &item, QLatin1StringView type)
{
    return QString::fromUtf8(item.data(type).value_or(QByteArray()));
}

} // namespace

class TestRichTextPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classifiesTheText_data();
    void classifiesTheText();
    void markdownKeepsItsParsedDocument();
    void plainTextIsPastedAsItself();
    void markdownIsPastedAsHtmlRtfAndText();
    void htmlIsPastedAsHtmlRtfAndText();
    void pastedTextShowsListMarkers_data();
    void pastedTextShowsListMarkers();
    void htmlThatCannotBeConvertedKeepsHtmlAndPlainText();
    void hostileAnswersArePastedQuickly_data();
    void hostileAnswersArePastedQuickly();
    void slowAnswersAreParsedOffTheEventLoop_data();
    void slowAnswersAreParsedOffTheEventLoop();
    void cancellingEndsThePasteAtOnce();
    void pastesParsedAtOnceAgree();
};

// The rows expect HTML for a doctype followed by content, or for a closed element pair, a void
// element or a self-closing one. A lone doctype, loose angle brackets or an unclosed element stay
// plain. Inline Markdown such as bold or a link counts only when a second paragraph follows. Block
// constructs such as lists, headings, quotes, breaks and tables count on their own. Fenced code,
// strikethrough, and links with an empty label, an empty target or a space before the target do
// not count.
void TestRichTextPaste::classifiesTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("document type declaration") << QStringLiteral("<!DOCTYPE html>\nnothing else") << Kind::html;
    QTest::newRow("lower-case declaration with a paired element")
        << QStringLiteral("<!doctype html><p>Hello</p>") << Kind::html;
    QTest::newRow("lower-case declaration alone") << QStringLiteral("<!doctype html>") << Kind::plain;
    QTest::newRow("paired element anywhere") << QStringLiteral("Here: <span class=\"x\">hi</span> there") << Kind::html;
    QTest::newRow("line-break element") << QStringLiteral("one<br>two") << Kind::html;
    QTest::newRow("self-closing image") << QStringLiteral("see <img src=\"a.png\"/>") << Kind::html;
    QTest::newRow("comparison is not a tag") << QStringLiteral("if a < b and c > d then e") << Kind::plain;
    QTest::newRow("unclosed element is not HTML") << QStringLiteral("a <b>bold start") << Kind::plain;
    QTest::newRow("one paragraph with bold") << QStringLiteral("This is **bold** text.") << Kind::plain;
    QTest::newRow("two paragraphs, one with bold")
        << QStringLiteral("This is **bold** text.\n\nSecond paragraph.") << Kind::markdown;
    QTest::newRow("two paragraphs with a link")
        << QStringLiteral("See [the docs](https://example.com).\n\nThen go on.") << Kind::markdown;
    QTest::newRow("one paragraph with a link") << QStringLiteral("See [the docs](https://example.com).") << Kind::plain;
    QTest::newRow("link label holding an opening bracket")
        << QStringLiteral("See [a [b](https://example.com).\n\nMore.") << Kind::markdown;
    QTest::newRow("link after an unclosed bracket") << QStringLiteral("x [y\n\n[z](https://example.com)") << Kind::markdown;
    QTest::newRow("link with an empty label") << QStringLiteral("See [](https://example.com).\n\nMore.") << Kind::plain;
    QTest::newRow("link with an empty target") << QStringLiteral("See [a]().\n\nMore.") << Kind::plain;
    QTest::newRow("space between label and target") << QStringLiteral("See [a] (b).\n\nMore.") << Kind::plain;
    QTest::newRow("two plain paragraphs") << QStringLiteral("One plain.\n\nTwo plain.") << Kind::plain;
    QTest::newRow("strikethrough is not emphasis") << QStringLiteral("~~gone~~ now\n\nand more") << Kind::plain;
    QTest::newRow("list") << QStringLiteral("- one\n- two") << Kind::markdown;
    QTest::newRow("ordered list") << QStringLiteral("1. first\n2. second") << Kind::markdown;
    QTest::newRow("task list") << QStringLiteral("- [ ] to do\n- [x] done") << Kind::markdown;
    QTest::newRow("heading") << QStringLiteral("# Title") << Kind::markdown;
    QTest::newRow("quote") << QStringLiteral("> quoted words") << Kind::markdown;
    QTest::newRow("thematic break") << QStringLiteral("above\n\n---\n\nbelow") << Kind::markdown;
    QTest::newRow("table") << QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |") << Kind::markdown;
    QTest::newRow("fenced code alone") << QStringLiteral("```\nx = **y** * z\n```") << Kind::plain;
    QTest::newRow("code and a paragraph with emphasis")
        << QStringLiteral("```\ncode\n```\n\nThis is *it*.") << Kind::plain;
    // Empty and whitespace-only text stay plain, and the last row expects surrounding whitespace
    // not to hide a heading.
    QTest::newRow("empty") << QString() << Kind::plain;
    QTest::newRow("white space only") << QStringLiteral(" \n\t \n") << Kind::plain;
    QTest::newRow("surrounding white space is ignored") << QStringLiteral("\n\n  # Title\n") << Kind::markdown;
}

void TestRichTextPaste::classifiesTheText()
{
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    const PasteTextKind result = classifyPasteText(text);
    QCOMPARE(result.kind, kind);
    // A parsed document must be present for Markdown and only for Markdown, so plain and HTML
    // results carry none.
    QCOMPARE(result.document != nullptr, kind == Kind::markdown);
}

void TestRichTextPaste::markdownKeepsItsParsedDocument()
{
    // The document kept from classification renders a table directly after the heading and turns
    // ~~2~~ into <del>, so it is reused as parsed.
    const PasteTextKind result = classifyPasteText(QStringLiteral("# Title\n\n| a | b |\n| --- | --- |\n| 1 | ~~2~~ |"));
    QVERIFY(result.document);
    const QString html = result.document->html();
    QVERIFY2(html.startsWith(QStringLiteral("<h1>Title</h1>\n<table>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<del>2</del>")), qPrintable(html));
}

void TestRichTextPaste::plainTextIsPastedAsItself()
{
    // Leading spaces, the bold markers and the trailing newline must come back unchanged, with
    // plain text as the only type, after a round trip through MemoryPasteboard.
    const QString text = QStringLiteral("  Just **one** paragraph.\n");
    MemoryPasteboard pasteboard;
    pasteboard.writeItems({syncWait(pasteItemForTextAsync(text, CancelToken()))});
    const auto item = pasteboard.firstItem();
    QVERIFY(item.has_value());
    QCOMPARE(typesOf(*item), QStringList{QString(uti::plainText)});
    QCOMPARE(stringOf(*item, uti::plainText), text);
}

void TestRichTextPaste::markdownIsPastedAsHtmlRtfAndText()
{
    const QString text = QStringLiteral("# Plan\n\n- **first** step\n- second step\n");
    MemoryPasteboard pasteboard;
    pasteboard.writeItems({syncWait(pasteItemForTextAsync(text, CancelToken()))});
    const auto item = pasteboard.firstItem();
    QVERIFY(item.has_value());
    // Rich kinds write three representations in this order: HTML, then RTF, then plain text.
    QCOMPARE(typesOf(*item), (QStringList{QString(uti::html), QString(uti::rtf), QString(uti::plainText)}));
    QCOMPARE(stringOf(*item, uti::html),
             QStringLiteral("<h1>Plan</h1>\n<ul>\n<li><strong>first</strong> step</li>\n<li>second step</li>\n</ul>\n"));
    const QByteArray rtf = item->data(uti::rtf).value_or(QByteArray());
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.contains("{\\b first}"));
    // The plain text is the displayed text: bullets become "•" and the final line break shows as a
    // space.
    QCOMPARE(stringOf(*item, uti::plainText), QStringLiteral("Plan\n• first step\n• second step "));
}

void TestRichTextPaste::htmlIsPastedAsHtmlRtfAndText()
{
    const QString text = QStringLiteral("\n<p>Hello <b>there</b></p>\n");
    const PasteboardItem item = syncWait(pasteItemForTextAsync(text, CancelToken()));
    QCOMPARE(typesOf(item), (QStringList{QString(uti::html), QString(uti::rtf), QString(uti::plainText)}));
    // HTML input is kept verbatim, including its surrounding newlines, rather than being
    // regenerated from a parse.
    QCOMPARE(stringOf(item, uti::html), text);
    QVERIFY(item.data(uti::rtf)->contains("{\\b there}"));
    // The text as displayed: the line break after the paragraph shows as a space.
    QCOMPARE(stringOf(item, uti::plainText), QStringLiteral("Hello there "));
}

// Terminals and plain editors take the plain text: it shows each item's marker as the rich
// document does, nested items and the further lines of an item under the item's text.
void TestRichTextPaste::pastedTextShowsListMarkers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    // Continuation lines and nested items are indented by the width of their parent's marker:
    // three spaces under "1. ", two under "• ".
    QTest::newRow("ordered") << QStringLiteral("1. **first** step\n2. second step")
                             << QStringLiteral("1. first step\n2. second step ");
    // "7)" uses a different delimiter, so it starts a new list numbered from 7, yet its marker is
    // still shown as "7. ".
    QTest::newRow("ordered from 3, then from 7") << QStringLiteral("3. a\n4. b\n7) c")
                                                 << QStringLiteral("3. a\n4. b\n7. c ");
    QTest::newRow("bulleted") << QStringLiteral("- item one\n- item two") << QStringLiteral("• item one\n• item two ");
    QTest::newRow("ordered in bulleted") << QStringLiteral("- a\n    1. x\n    2. y\n- b")
                                         << QStringLiteral("• a \n  1. x\n  2. y\n• b ");
    QTest::newRow("bulleted in ordered") << QStringLiteral("1. a\n   - x\n   - y\n2. b")
                                         << QStringLiteral("1. a \n   • x\n   • y\n2. b ");
    // A nested list may start at 0, and that start is kept.
    QTest::newRow("ordered from 0 in ordered from 5") << QStringLiteral("5. a\n\n   0. x\n   1. y\n6. b")
                                                      << QStringLiteral("5. a\n   0. x\n   1. y\n6. b ");
    QTest::newRow("three levels") << QStringLiteral("- a\n  - b\n    - c\n- d")
                                  << QStringLiteral("• a \n  • b \n    • c\n• d ");
    // Nine "1." lines are renumbered 1 to 9; the tenth marker "10. " is four characters wide, so
    // the nested item is indented four spaces.
    QTest::newRow("ten items and a nested list")
        << QStringLiteral("1. a\n").repeated(9) + QStringLiteral("10. ten\n    - under ten")
        << QStringLiteral("1. a\n2. a\n3. a\n4. a\n5. a\n6. a\n7. a\n8. a\n9. a\n10. ten \n    • under ten ");
    QTest::newRow("lists between paragraphs and code")
        << QStringLiteral("Intro:\n\n1. one\n2. two\n\nBetween.\n\n```\ncode  line\n```\n\n- last")
        << QStringLiteral("Intro:\n1. one\n2. two\nBetween.\ncode  line\n\n• last ");
    QTest::newRow("items of several paragraphs")
        << QStringLiteral("1. one\n\n   more of one\n\n2. two\n\n   more of two")
        << QStringLiteral("1. one\n   more of one\n2. two\n   more of two ");
    QTest::newRow("code and a line break in items")
        << QStringLiteral("1. item\n\n   ```\n   code a\n   code b\n   ```\n2. next  \n   broken line")
        << QStringLiteral("1. item\n   code a\n   code b\n\n2. next\n   broken line ");
    // The document shows no checkbox.
    QTest::newRow("task list") << QStringLiteral("- [ ] todo\n- [x] done") << QStringLiteral("• todo\n• done ");
    // Each table cell takes its own line and the text ends with a newline instead of a space.
    QTest::newRow("table and Unicode after a list")
        << QStringLiteral("- café ✓\n\n| a | b |\n| --- | --- |\n| 1 | 2 |")
        << QStringLiteral("• café ✓\na\nb\n1\n2\n");
    // Type and style attributes pick the marker: letters, upper- or lower-case Roman numerals
    // (start="8" gives viii), ◦ for circle, ▪ for square, and no marker for none.
    QTest::newRow("HTML list styles")
        << QStringLiteral("<ol type=\"a\"><li>x</li><li>y</li></ol><ol type=\"I\"><li>1</li><li>2</li><li>3</li><li>4</li></ol>"
                          "<ul style=\"list-style-type: circle\"><li>c</li></ul><ul style=\"list-style-type: square\"><li>s</li></ul>"
                          "<ul style=\"list-style-type: none\"><li>n</li></ul><ol type=\"i\" start=\"8\"><li>8</li><li>9</li></ol>")
        << QStringLiteral("a. x\nb. y\nI. 1\nII. 2\nIII. 3\nIV. 4\n◦ c\n▪ s\nn\nviii. 8\nix. 9");
}

void TestRichTextPaste::pastedTextShowsListMarkers()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    // Uses the synchronous form; every row is a list, so three types are expected.
    const PasteboardItem item = pasteItemForText(text);
    QCOMPARE(typesOf(item), (QStringList{QString(uti::html), QString(uti::rtf), QString(uti::plainText)}));
    QCOMPARE(stringOf(item, uti::plainText), plain);
}

void TestRichTextPaste::hostileAnswersArePastedQuickly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("displayedStart");
    QTest::newRow("nested quotes") << QString(40000, u'>') + QStringLiteral(" deep") << Kind::markdown << QStringLiteral("deep");
    // 64000 unclosed tags stay plain. Adding one void element below makes the text HTML, and the
    // displayed text then starts at "x" because the unknown tags show nothing.
    QTest::newRow("unclosed tags") << QStringLiteral("<a>").repeated(64000) << Kind::plain << QStringLiteral("<a><a>");
    QTest::newRow("unclosed tags before a void element")
        << QStringLiteral("<a>").repeated(64000) + QStringLiteral("<br>x") << Kind::html << QStringLiteral("x");
    // Separator rows without a header that matches them make these lines no table, so the text
    // stays plain.
    QTest::newRow("broken table rows") << QStringLiteral("a|b\n-|-\n").repeated(32000) << Kind::plain << QStringLiteral("a|b\n-|-\na|b");
    QTest::newRow("unclosed brackets") << QString(199000, u'[') + QStringLiteral("] (x)\n\nnext") << Kind::plain
                                       << QStringLiteral("[[[");
    QTest::newRow("unclosed bracketed words") << QStringLiteral("[a").repeated(99000) + QStringLiteral("]\n\n(next)")
                                              << Kind::plain << QStringLiteral("[a[a");
    QTest::newRow("link after unclosed brackets")
        << QStringLiteral("[a").repeated(99000) + QStringLiteral("](x)\n\nnext") << Kind::markdown << QStringLiteral("[a[a");
    QTest::newRow("long table") << QStringLiteral("| a | b |\n| - | - |\n") + QStringLiteral("| x | y |\n").repeated(3000) << Kind::plain
                                << QStringLiteral("| a | b |");
}

// Each of these took tens of seconds to classify or to convert.
void TestRichTextPaste::hostileAnswersArePastedQuickly()
{
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(QString, displayedStart);
    // Classification and conversion are both timed, because each can be slow on input like this.
    QCOMPARE(classifyPasteText(text).kind, kind);
    const PasteboardItem item = pasteItemForText(text);
    // Plain gives one representation and the rich kinds give three.
    QCOMPARE(typesOf(item).size(), kind == Kind::plain ? 1 : 3);
    // The displayed text is trimmed because conversion can add whitespace at either end.
    QVERIFY(stringOf(item, uti::plainText).trimmed().startsWith(displayedStart));
}

// Answers whose parsing takes long while the importer has little left to do.
void TestRichTextPaste::slowAnswersAreParsedOffTheEventLoop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("displayed");
    QTest::newRow("Markdown quotes nested deeply") << QString(60000, u'>') + QStringLiteral(" deep") << QStringLiteral("deep");
    QTest::newRow("HTML nested deeply") << QStringLiteral("<div><b>").repeated(40000) + QStringLiteral("<p>deep</p>")
                                        << QStringLiteral("deep");
}

void TestRichTextPaste::slowAnswersAreParsedOffTheEventLoop()
{
    QFETCH(QString, text);
    QFETCH(QString, displayed);
    // Measures the longest gap between event loop turns on this thread's CPU clock, so time spent
    // in other threads does not count.
    LoopMonitor gaps(LoopMonitor::Clock::threadCpu);
    // The deadline is generous because parsing is slow; only the loop gaps, not the total time,
    // are bounded.
    const PasteboardItem item = syncWait(pasteItemForTextAsync(text, CancelToken()), testDeadlineMs(120000));
    QCOMPARE(typesOf(item), (QStringList{QString(uti::html), QString(uti::rtf), QString(uti::plainText)}));
    QCOMPARE(stringOf(item, uti::plainText).trimmed(), displayed);
    // The 100 ms bound on loop gaps is checked only where loopStallBoundsApply() allows it.
    if (loopStallBoundsApply())
        QVERIFY2(gaps.longestGapMs() < 100, QByteArray::number(gaps.longestGapMs()));
}

void TestRichTextPaste::cancellingEndsThePasteAtOnce()
{
    CancelToken cancel;
    // Cancels the token 20 ms in, while the deeply nested quotes are still being parsed.
    const CancelLater later(cancel, 20);
    const QString text = QString(60000, u'>') + QStringLiteral(" deep");
    // A cancelled paste must fail with CancelledError rather than yield an item.
    QVERIFY(failureOf<CancelledError>(pasteItemForTextAsync(text, cancel)).has_value());
    QVERIFY(later.hasCancelled());
    // The failure must arrive within 100 ms of the cancel, measured on OwnClock.
    QVERIFY2(later.msSinceCancel() < 100, QByteArray::number(later.msSinceCancel()));
    // A paste that the cancelled one left behind still parses and converts its own text.
    QCOMPARE(stringOf(syncWait(pasteItemForTextAsync(QStringLiteral("- a\n- b"), CancelToken())), uti::plainText).trimmed(),
             QStringLiteral("• a\n• b"));
}

// The Markdown parser keeps process-wide tables that each parse changes while it runs.
void TestRichTextPaste::pastesParsedAtOnceAgree()
{
    // 400 copies of a table with strikethrough. If the parses interfered with each other, the
    // counts of <table> and <del> would drift away from 400.
    const QString text = QStringLiteral("| a | ~~b~~ |\n| - | - |\n| 1 | 2 |\n\n").repeated(400);
    std::vector<QCoro::Task<PasteboardItem>> pastes;
    for (int i = 0; i < 8; ++i)
        pastes.push_back(pasteItemForTextAsync(text, CancelToken()));
    for (QCoro::Task<PasteboardItem> &paste : pastes) {
        // syncWait takes the task by move, so each vector slot is consumed once.
        const QString html = stringOf(syncWait(std::move(paste), testDeadlineMs(60000)), uti::html);
        QCOMPARE(html.count(QStringLiteral("<table>")), 400);
        QCOMPARE(html.count(QStringLiteral("<del>b</del>")), 400);
    }
}

void TestRichTextPaste::htmlThatCannotBeConvertedKeepsHtmlAndPlainText()
{
    // A lone high surrogate with no low surrogate after it; this is the input that cannot be
    // converted.
    const QString html = QStringLiteral("<p>broken ") + QChar(0xD800) + QStringLiteral("</p>");
    const PasteboardItem item = syncWait(pasteItemForTextAsync(html, CancelToken()));
    // RTF is left out and HTML is still offered. The plain text is the input's own UTF-8, not a
    // displayed rendering.
    QCOMPARE(typesOf(item), (QStringList{QString(uti::html), QString(uti::plainText)}));
    QCOMPARE(item.data(uti::plainText).value_or(QByteArray()), html.toUtf8());
}

QTEST_MAIN(TestRichTextPaste)
#include "tst_richtextpaste.moc"
