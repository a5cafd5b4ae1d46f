/*
 * Converts HTML through the paste importer into RTF and checks that RTF three ways: the plain text
 * read back from it keeps words, line breaks, list markers and table cells; each character format
 * appears as its expected control-word group; and links become HYPERLINK fields. Every case goes
 * through rtfOf, which chains RichText::importableHtml and RichText::importedRtfAndText. The last
 * test shows that importableHtml gives no value for text it cannot encode.
 */
#include "platform/RichText.h"

#include <QTest>

#include <algorithm>

using namespace tallowick;

namespace {

// The RTF that the paste of an answer offers for html.
QByteArray rtfOf(const QString &html)
{
    // importableHtml returns an optional, and value() throws std::bad_optional_access when it is
    // empty, so this helper only suits HTML that can be encoded; the empty case is checked
    // directly in textThatCannotBeEncodedGivesNothing.
    return RichText::importedRtfAndText(RichText::importableHtml(html).value()).rtf;
}

} // namespace

// QtTest runs each private slot as a test function, and a slot whose name ends in _data fills the
// rows that its partner reads with QFETCH.
class TestHtmlToRtf : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheTextAndItsLayout_data();
    void keepsTheTextAndItsLayout();
    void marksCharacterFormats_data();
    void marksCharacterFormats();
    void linksBecomeFields();
    void textThatCannotBeEncodedGivesNothing();
};

void TestHtmlToRtf::keepsTheTextAndItsLayout_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs and line breaks") << QStringLiteral("<p>one</p><p>two<br>three</p>")
                                                << QStringLiteral("one\ntwo\nthree");
    QTest::newRow("RTF syntax characters") << QStringLiteral("<p>a {b} c\\d</p>") << QStringLiteral("a {b} c\\d");
    QTest::newRow("characters outside ASCII") << QStringLiteral("<p>Grüße € 🇩🇪</p>") << QStringLiteral("Grüße € 🇩🇪");
    QTest::newRow("tabs and no-break spaces") << QStringLiteral("<pre>a\tb</pre><p>c&nbsp;d</p>")
                                              << QStringLiteral("a\tb\nc\u00A0d");
    // Bullets and numbers come back as text followed by a tab, so each item reads as marker, tab,
    // item.
    QTest::newRow("bulleted and numbered lists")
        << QStringLiteral("<ul><li>one</li><li>two</li></ul><ol><li>first</li><li>second</li></ol>")
        << QStringLiteral("•\tone\n•\ttwo\n1.\tfirst\n2.\tsecond");
    // The start attribute sets the first number, so the items read 3 and then 4.
    QTest::newRow("numbered list from 3") << QStringLiteral("<ol start=\"3\"><li>c</li><li>d</li></ol>")
                                          << QStringLiteral("3.\tc\n4.\td");
    // Header and data cells alike become tab-separated cells, and each table row ends in a line
    // break just as a paragraph does.
    QTest::newRow("tables as tab-separated rows")
        << QStringLiteral("<table><tr><th>a</th><th>b</th></tr><tr><td>c</td><td>d</td></tr></table><p>after</p>")
        << QStringLiteral("a\tb\nc\td\nafter");
    QTest::newRow("heading") << QStringLiteral("<h1>Title</h1><p>body</p>") << QStringLiteral("Title\nbody");
}

void TestHtmlToRtf::keepsTheTextAndItsLayout()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    const QByteArray rtf = rtfOf(html);
    // Every RTF document opens with the rtf1 group.
    QVERIFY(rtf.startsWith("{\\rtf1"));
    // The RTF must be seven-bit, so ü, € and the flag emoji have to be written as escapes; the
    // round trip through rtfToPlainText below proves the escapes were right.
    QVERIFY(std::all_of(rtf.cbegin(), rtf.cend(), [](char c) { return uchar(c) < 0x80; }));
    QCOMPARE(RichText::rtfToPlainText(rtf), text);
}

void TestHtmlToRtf::marksCharacterFormats_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QByteArray>("run");
    QTest::newRow("bold") << QStringLiteral("<p>a <b>bold</b></p>") << QByteArray("{\\b bold}");
    QTest::newRow("italic") << QStringLiteral("<p>a <i>it</i></p>") << QByteArray("{\\i it}");
    QTest::newRow("underline") << QStringLiteral("<p>a <u>under</u></p>") << QByteArray("{\\ul under}");
    QTest::newRow("strike") << QStringLiteral("<p>a <s>gone</s></p>") << QByteArray("{\\strike gone}");
    QTest::newRow("bold italic") << QStringLiteral("<p><b><i>both</i></b></p>") << QByteArray("{\\b\\i both}");
    QTest::newRow("code") << QStringLiteral("<p>run <code>ls</code></p>") << QByteArray("{\\f1 ls}");
    // In RTF, fs counts half-points, so fs32 is a 16-point size; the heading run is bold, sized,
    // and opens a nested group right after.
    QTest::newRow("heading") << QStringLiteral("<h2>Title</h2>") << QByteArray("{\\b\\fs32 {");
}

void TestHtmlToRtf::marksCharacterFormats()
{
    QFETCH(QString, html);
    QFETCH(QByteArray, run);
    const QByteArray rtf = rtfOf(html);
    // On failure the whole RTF is printed, showing which run was produced instead.
    QVERIFY2(rtf.contains(run), rtf.constData());
}

void TestHtmlToRtf::linksBecomeFields()
{
    // The href holds quote entities and the link text holds braces, both of which would break RTF
    // syntax if copied raw.
    const QByteArray rtf = rtfOf(
        QStringLiteral("<p>see <a href=\"https://example.com/?q=&quot;x&quot;\">the {site}</a></p>"));
    // The HTML parser turns the entities into quotes, and the field instruction carries them
    // percent-encoded as %22 so they cannot end the quoted URL early.
    const QByteArray field = "{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/?q=%22x%22\"}}{\\fldrslt{";
    QVERIFY2(rtf.contains(field), rtf.constData());
    // The braces of the link text are escaped with backslashes, and the closing brace after them
    // ends the field result group.
    QVERIFY2(rtf.contains("the \\{site\\}}"), rtf.constData());
    QCOMPARE(RichText::rtfToPlainText(rtf), QStringLiteral("see the {site}"));
}

void TestHtmlToRtf::textThatCannotBeEncodedGivesNothing()
{
    // 0xD800 is a lone high surrogate with no partner and has no valid encoding, so importableHtml
    // returns an empty optional instead of producing RTF.
    QVERIFY(!RichText::importableHtml(QStringLiteral("<p>a") + QChar(0xD800) + QStringLiteral("</p>")).has_value());
}

// The rich-text importer needs the fonts of a GUI application.
QTEST_MAIN(TestHtmlToRtf)
#include "tst_htmltortf.moc"
