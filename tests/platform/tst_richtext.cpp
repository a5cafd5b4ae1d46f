/*
 * Checks the plain text that RichText draws out of HTML and RTF bytes, and that it refuses input
 * that is not what it claims to be. HTML must be UTF-8, loses its head, styles and scripts, and
 * loads nothing it links to. RTF must open with its header group. The data rows of rtfGivesItsText
 * each trace one rule through the reader, from control-word delimiters to code pages and Unicode
 * fallbacks. The last two tests feed inputs of extreme depth, width or count and expect every
 * letter back.
 */
#include "platform/RichText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tallowick;

class TestRichText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void htmlGivesItsText();
    void htmlThatIsNotUtf8IsRefused();
    void htmlLoadsNothingItNames();
    void rtfGivesItsText_data();
    void rtfGivesItsText();
    void notRtfIsRefused_data();
    void notRtfIsRefused();
    void deepNestingIsRead();
    void hostileHtmlIsImportedWithinBounds_data();
    void hostileHtmlIsImportedWithinBounds();
};

void TestRichText::htmlGivesItsText()
{
    // The title, style sheet and script vanish and the entities decode. The tab folds into a
    // space, and the two paragraphs are joined by a single "\n".
    const auto text = RichText::htmlDocumentText(
        "<html><head><title>T</title><style>p{color:red}</style></head>"
        "<body><p>Gr\xc3\xbc\xc3\x9f" "e <b>bold</b>&amp;&lt;x&gt;</p><p>second\tline</p><script>var s;</script></body></html>");
    QVERIFY(text.has_value());
    QCOMPARE(*text, QStringLiteral("Grüße bold&<x>\nsecond line"));
}

void TestRichText::htmlThatIsNotUtf8IsRefused()
{
    // A lone high byte followed by '<' is not valid UTF-8, so the whole document is refused rather
    // than read in some other encoding.
    QVERIFY(!RichText::htmlDocumentText("<p>caf\xe9</p>").has_value());
    // Empty input is not refused: it yields an engaged, empty string.
    QCOMPARE(RichText::htmlDocumentText(QByteArray()), QString());
}

void TestRichText::htmlLoadsNothingItNames()
{
    // A style sheet on disk that would keep the spaces if it were read.
    QTemporaryDir folder;
    QFile css(folder.filePath(QStringLiteral("keep.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p { white-space: pre; }");
    css.close();
    const QByteArray href = QUrl::fromLocalFile(css.fileName()).toEncoded();
    // Both a file URL and a bare path are tried. If either were loaded, the pre rule would keep
    // the four spaces and the text would read "a    b".
    for (const QByteArray &target : {href, css.fileName().toUtf8()}) {
        const auto text = RichText::htmlDocumentText(
            "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + target + "\"></head><body><p>a    b</p></body></html>");
        QCOMPARE(text, QStringLiteral("a b"));
    }
}

void TestRichText::rtfGivesItsText_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    // A full header with font, colour and paragraph tables, none of which may produce text,
    // precedes the words of the first row.
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                            "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n"
                            "\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 ";

    // A backslash before a raw newline breaks the line like \par, and the raw newline after \par
    // adds nothing, so the row gives three lines.
    QTest::newRow("paragraphs") << head + "Hello\\\nWorld\\par\nagain}" << "Hello\nWorld\nagain";
    QTest::newRow("tab and line") << QByteArray("{\\rtf1 a\\tab b\\line c}") << "a\tb\nc";
    // The space ending \b0 is eaten as its delimiter and the second space is text, so exactly one
    // space stays.
    QTest::newRow("delimiting space is consumed") << QByteArray("{\\rtf1 \\b bold\\b0  plain}") << "bold plain";
    QTest::newRow("raw line breaks are not text") << QByteArray("{\\rtf1 a\r\nb\nc}") << "abc";
    QTest::newRow("escaped braces and backslash") << QByteArray("{\\rtf1 \\{x\\}\\\\y}") << "{x}\\y";
    // Stylesheet, info, starred and picture groups are dropped whole; of a field, only its result
    // group is shown.
    QTest::newRow("skipped destinations")
        << QByteArray("{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}{\\author Me}}"
                      "{\\*\\unknowndest hidden}{\\pict\\pngblip 89504e47}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}")
        << "shown";
    // A hex escape takes no delimiting space, so the space after the first escape stays in the
    // text.
    QTest::newRow("hex in the default code page") << QByteArray("{\\rtf1 caf\\'e9 \\'80}") << "café €";
    QTest::newRow("hex in code page 1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'e9\\'f2}") << "йт";
    // In a double-byte code page, two hex escapes combine into one character.
    QTest::newRow("double-byte code page") << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'93\\'fa}") << "あ日";
    // The default fallback count is one, so "?" is skipped and "5" stays.
    QTest::newRow("unicode with one fallback") << QByteArray("{\\rtf1 \\u8364?5}") << "€5";
    QTest::newRow("unicode with hex fallback") << QByteArray("{\\rtf1\\uc2 \\u26085\\'93\\'fa!}") << "日!";
    QTest::newRow("no fallback") << QByteArray("{\\rtf1\\uc0 \\u233 x}") << "éx";
    QTest::newRow("fallback length ends with its group") << QByteArray("{\\rtf1 {\\uc2\\u8364 ab}\\u8364 ?c}") << "€€c";
    QTest::newRow("negative surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << "😀";
    QTest::newRow("symbols") << QByteArray("{\\rtf1 a\\~b\\emdash c\\ldblquote d\\rdblquote}") << "a\u00a0b—c“d”";
    // \bin4 takes the four bytes after its delimiting space as data, so the brace, brace,
    // backslash and quote are not read as structure; then "b" is text and the brace closes the
    // document.
    QTest::newRow("binary data is skipped") << QByteArray("{\\rtf1 a\\bin4 }{\\'b}") << "ab";
    QTest::newRow("text after the document is ignored") << QByteArray("{\\rtf1 a}b") << "a";
    // An unclosed group still gives its text, while text after the outer group's close is dropped.
    QTest::newRow("missing closing brace") << QByteArray("{\\rtf1 a{\\i b") << "ab";
    QTest::newRow("empty document") << QByteArray(" \n{\\rtf1}") << "";
}

void TestRichText::rtfGivesItsText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(RichText::rtfToPlainText(rtf), expected);
}

void TestRichText::notRtfIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Text before the opening brace refuses the input, even though a header follows later.
    QTest::newRow("plain text") << QByteArray("hello {\\rtf1 x}");
    QTest::newRow("HTML") << QByteArray("<html>{\\rtf1}</html>");
    // The header must be the control word rtf itself.
    QTest::newRow("other control word") << QByteArray("{\\rtx1 x}");
    QTest::newRow("missing brace") << QByteArray("\\rtf1 x");
}

void TestRichText::notRtfIsRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!RichText::rtfToPlainText(bytes).has_value());
}

void TestRichText::deepNestingIsRead()
{
    // Two million nested groups, far deeper than a reader with one call per group would likely
    // survive; the text before, inside and after must still come through in order.
    const int depth = 2'000'000;
    const QByteArray rtf = "{\\rtf1 a" + QByteArray(depth, '{') + "x" + QByteArray(depth, '}') + "b}";
    QCOMPARE(RichText::rtfToPlainText(rtf), QStringLiteral("axb"));
}

void TestRichText::hostileHtmlIsImportedWithinBounds_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("letters");
    QTest::newRow("wide spans in stray rows") << QStringLiteral("<tr><td colspan=20000>x</td></tr>").repeated(20000) << 20000;
    QTest::newRow("wide and tall spans in a table")
        << QStringLiteral("<table>") + QStringLiteral("<tr><td colspan=20000 rowspan=100000>x</td><td>x</td></tr>").repeated(5000) << 10000;
    QTest::newRow("many cells") << QStringLiteral("<table>") + QStringLiteral("<tr>") + QStringLiteral("<td>x").repeated(1000) + QStringLiteral("<tr><td>x").repeated(2000) << 3000;
    QTest::newRow("unclosed links") << QStringLiteral("<a href=\"#\">x").repeated(50000) << 50000;
    QTest::newRow("unclosed navigation") << QStringLiteral("<nav>x").repeated(50000) << 50000;
    QTest::newRow("nested lists") << QStringLiteral("<ul><li>x").repeated(20000) << 20000;
    QTest::newRow("nested quotes") << QStringLiteral("<blockquote>x").repeated(40000) << 40000;
}

// Each of these took minutes or gigabytes in the importer; every letter of the page still shows.
void TestRichText::hostileHtmlIsImportedWithinBounds()
{
    QFETCH(QString, html);
    QFETCH(int, letters);
    const std::optional<QString> text = RichText::htmlDocumentText(html.toUtf8());
    QVERIFY(text.has_value());
    // Each cell, link, list item or quote holds one x, so the count shows that no content was
    // dropped to bound the work.
    QCOMPARE(text->count(u'x'), letters);
    // The same HTML must also pass through the HTML-to-RTF import and yield an RTF document;
    // value() throws if importableHtml refuses it.
    QVERIFY(RichText::importedRtfAndText(RichText::importableHtml(html).value()).rtf.startsWith("{\\rtf1"));
}

QTEST_GUILESS_MAIN(TestRichText)
#include "tst_richtext.moc"
