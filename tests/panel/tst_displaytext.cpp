/*
 * Checks the text the panel and tray menu derive from clips and chat turns. This covers white
 * space made visible, tooltips that show the text literally and last path components. It also
 * covers the titles, tooltips and previews of quick-paste rows, context previews, history rows,
 * chips, context rows and menu entries, mostly with one data row per kind of clip or edge case.
 * The last test builds reference helpers that work on the whole text by grapheme boundaries, and
 * checks that each length-bounded title equals the reference for sequences placed just around its
 * cut.
 */
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include "panel/DisplayText.h"
#include "platform/Dates.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTextDocument>

using namespace tallowick;
using namespace tallowick::test;
using Type = ClipItem::ContentType;

// Registered so clips, turns and optional strings can serve as data columns.
Q_DECLARE_METATYPE(tallowick::ClipItem)
Q_DECLARE_METATYPE(tallowick::ChatTurn)
Q_DECLARE_METATYPE(std::optional<QString>)

// What the panel and the tray menu show of outside text: titles, previews and tooltips.
class TestDisplayText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visibleWhiteSpace_data();
    void visibleWhiteSpace();
    void toolTipsShowTheTextLiterally_data();
    void toolTipsShowTheTextLiterally();
    void lastPathComponent_data();
    void lastPathComponent();
    void quickPasteRowTitle_data();
    void quickPasteRowTitle();
    void quickPasteRowToolTip_data();
    void quickPasteRowToolTip();
    void contextPreview_data();
    void contextPreview();
    void historyRowTitle_data();
    void historyRowTitle();
    void chipTitle_data();
    void chipTitle();
    void contextRowTitle();
    void clipMenuTitles_data();
    void clipMenuTitles();
    void clipMenuToolTips_data();
    void clipMenuToolTips();
    void boundedTitlesShowWhatTheWholeTextWould_data();
    void boundedTitlesShowWhatTheWholeTextWould();
};

namespace {

// Today's titles, computed over the whole text: the references the bounded titles must match.
QList<qsizetype> wholeBoundaries(const QString &text)
{
    // Collects grapheme boundaries from 0 to text.size(), both ends included; toNextBoundary
    // returns -1 past the last one, which ends the loop. An e with a combining acute followed by x
    // gives {0, 2, 3}, so the character count is the list size minus one.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

QString wholeVisible(QString text)
{
    return text.replace(u'\r', QStringLiteral(u"\u21A9\uFE0E"))
        .replace(u'\n', QStringLiteral(u"\u23CE"))
        .replace(u'\t', QStringLiteral(u"\u21E5"))
        .replace(u' ', QStringLiteral(u"\u00B7"));
}

QString wholeTruncated(const QString &text, qsizetype limit)
{
    const QList<qsizetype> boundaries = wholeBoundaries(text);
    // Texts of up to limit characters come back whole, and longer ones keep limit - 1 characters
    // plus an ellipsis: 70 x's with a limit of 60 give 59 x's and one ellipsis. Limit must be at
    // least 1.
    if (boundaries.size() - 1 <= limit)
        return text;
    return text.left(boundaries[limit - 1]) + QChar(0x2026);
}

// A row's cut: at most length units, the last of them "…" when the text was longer.
QString wholeRowCut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    const QList<qsizetype> boundaries = wholeBoundaries(text);
    // Length counts UTF-16 units, and the cut falls on the last boundary at or before length - 1,
    // so no grapheme is split. For example, four a's and a four-unit flag with length 6 have
    // boundaries 0 to 4 and 8; the last one at or before 5 is 4, which gives four a's and an
    // ellipsis.
    const auto fits = std::upper_bound(boundaries.begin(), boundaries.end(), length - 1) - 1;
    return text.left(*fits) + QChar(0x2026);
}

QString wholePrefix(const QString &text, qsizetype characters)
{
    // Keeps the first characters graphemes with no ellipsis, or the whole text when it has fewer.
    const QList<qsizetype> boundaries = wholeBoundaries(text);
    return text.left(boundaries[std::min(characters, boundaries.size() - 1)]);
}

// What a row of the quick-paste list and the chat history shows of a one-line text.
QString elidedInRow(const QString &text)
{
    // Elides on the right at 340 pixels with a 12-pixel font; comparing two such renderings checks
    // that a cut title looks the same in a row as the whole text would.
    QFont font;
    font.setPixelSize(12);
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, 340);
}

// Stored as an int in the data column and cast back in the test.
enum class Title { chip, menuTitle, menuToolTip, quickPasteToolTip, quickPasteRow, historyRow };

} // namespace

// Only space, tab, line feed and carriage return get markers; a no-break space and a line
// separator stay as they are.
void TestDisplayText::visibleWhiteSpace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("each kind") << QStringLiteral("a b\tc\nd\re")
                               << QString::fromUtf8("a\u00B7b\u21E5c\u23CEd\u21A9\uFE0Ee");
    QTest::newRow("windows line end") << QStringLiteral("x\r\ny") << QString::fromUtf8("x\u21A9\uFE0E\u23CEy");
    QTest::newRow("other white space stays")
        << QString::fromUtf8("a\u00A0b\u2028c") << QString::fromUtf8("a\u00A0b\u2028c");
    QTest::newRow("nothing to replace") << QStringLiteral("plain") << QStringLiteral("plain");
}

void TestDisplayText::visibleWhiteSpace()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(tallowick::visibleWhiteSpace(text), title);
}

void TestDisplayText::toolTipsShowTheTextLiterally_data()
{
    // After decoding, tags and entities must come out as typed, CRLF as a single line break, and
    // runs of spaces unchanged.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup") << QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\">")
                            << QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\">");
    QTest::newRow("entities stay entities") << QStringLiteral("a &lt; b & c") << QStringLiteral("a &lt; b & c");
    QTest::newRow("comparison only") << QStringLiteral("if a < b") << QStringLiteral("if a < b");
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree") << QStringLiteral("one\ntwo\nthree");
    QTest::newRow("runs of spaces") << QStringLiteral("a   b") << QStringLiteral("a   b");
}

void TestDisplayText::toolTipsShowTheTextLiterally()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QString tip = plainToolTip(text);
    // A tooltip is rich text exactly when Qt guesses so; this one must always be decoded.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    QString plain = document.toPlainText();
    // Line separators from the document are mapped to line feeds, so breaks compare as plain line
    // feeds.
    plain.replace(QChar::LineSeparator, u'\n');
    QCOMPARE(plain, shown);
    // An empty text gives an empty tooltip.
    QVERIFY(plainToolTip(QString()).isEmpty());
}

void TestDisplayText::lastPathComponent_data()
{
    // A trailing slash is ignored, and the root path stays a single slash.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "/home/u/report.pdf" << "report.pdf";
    QTest::newRow("folder with slash") << "/home/u/Pictures/" << "Pictures";
    QTest::newRow("bare name") << "notes.txt" << "notes.txt";
    QTest::newRow("root") << "/" << "/";
}

void TestDisplayText::lastPathComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(tallowick::lastPathComponent(path), expected);
}

void TestDisplayText::quickPasteRowTitle_data()
{
    // Images show their byte count divided by 1024 and rounded down: 1500 gives 1 KB, 600 gives 0
    // and 12800 gives 12, while an image without data shows only "Image". Files show the last path
    // component with any markup kept, other clips ignore their content, and a 300-character text
    // is not cut.
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text with space and line feed") << textClip("a b\n") << "a\u00B7b\u23CE";
    QTest::newRow("long text is not cut") << textClip(QString(300, u'x')) << QString(300, u'x');
    QTest::newRow("url") << textClip("https://a.example/x y", Type::url) << "https://a.example/x\u00B7y";
    QTest::newRow("text without content") << clipOf(Type::text) << "";
    QTest::newRow("image of 1500 bytes") << imageClip(QByteArray(1500, 'x')) << "Image (1 KB)";
    QTest::newRow("image of 600 bytes") << imageClip(QByteArray(600, 'x')) << "Image (0 KB)";
    QTest::newRow("image of 12800 bytes") << imageClip(QByteArray(12800, 'x')) << "Image (12 KB)";
    QTest::newRow("image without data") << imageClip(std::nullopt) << "Image";
    QTest::newRow("file") << fileClip("/home/u/report <b>.pdf") << "report <b>.pdf";
    QTest::newRow("file without path") << fileClip(std::nullopt) << "File";
    QTest::newRow("other") << textClip("ignored", Type::other) << "Item";
}

void TestDisplayText::quickPasteRowTitle()
{
    QFETCH(ClipItem, clip);
    QFETCH(QString, expected);
    QCOMPARE(tallowick::quickPasteRowTitle(clip), expected);
}

void TestDisplayText::quickPasteRowToolTip_data()
{
    // Text tooltips are the raw text, cut to 500 characters with no ellipsis. A flag takes four
    // UTF-16 units but counts as one, so 501 flags keep 500. Images give their pixel size once
    // decoded, while missing content, an undecodable image and other clips give no tooltip.
    const QString flag = QStringLiteral("🇩🇪");
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("raw text") << textClip("a b\n") << std::optional<QString>("a b\n");
    QTest::newRow("first 500 characters") << textClip(QString(600, u'x')) << std::optional(QString(500, u'x'));
    QTest::newRow("flags count as one character") << textClip(flag.repeated(501)) << std::optional(flag.repeated(500));
    QTest::newRow("text without content") << clipOf(Type::text) << std::optional<QString>();
    QTest::newRow("url") << textClip("https://a.example", Type::url) << std::optional<QString>("https://a.example");
    QTest::newRow("image dimensions") << imageClip(pngBytes(30, 20)) << std::optional<QString>("Image 30\u00D720 px");
    QTest::newRow("undecodable image") << imageClip(QByteArray("not an image")) << std::optional<QString>();
    QTest::newRow("image without data") << imageClip(std::nullopt) << std::optional<QString>();
    QTest::newRow("file path") << fileClip("/home/u/a b.txt") << std::optional<QString>("/home/u/a b.txt");
    QTest::newRow("file without path") << fileClip(std::nullopt) << std::optional<QString>();
    QTest::newRow("other") << textClip("x", Type::other) << std::optional<QString>();
}

void TestDisplayText::quickPasteRowToolTip()
{
    QFETCH(ClipItem, clip);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(tallowick::quickPasteRowToolTip(clip), expected);
}

void TestDisplayText::contextPreview_data()
{
    // Text previews keep the whole text with its real line breaks. 2047 bytes round down to 1 KB,
    // an image without data reads 0 KB, and other clips show the row title they are given.
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("text");
    const QString longText = QString(70, u'y') + "\nend";
    QTest::newRow("text whole, real breaks") << textClip(longText) << "Text:" << longText;
    QTest::newRow("url") << textClip("https://a.example/ b", Type::url) << "URL:" << "https://a.example/ b";
    QTest::newRow("text without content") << clipOf(Type::text) << "Text:" << "";
    QTest::newRow("image") << imageClip(QByteArray(2047, 'x')) << "Image:" << "(1 KB image)";
    QTest::newRow("image without data") << imageClip(std::nullopt) << "Image:" << "(0 KB image)";
    QTest::newRow("file") << fileClip("/tmp/x/notes.txt") << "File:" << "notes.txt";
    QTest::newRow("file without path") << fileClip(std::nullopt) << "File:" << "File";
    QTest::newRow("other takes the row title") << clipOf(Type::other) << "Item:" << "4. Item";
}

void TestDisplayText::contextPreview()
{
    QFETCH(ClipItem, clip);
    QFETCH(QString, header);
    QFETCH(QString, text);
    QCOMPARE(contextPreviewHeader(clip.type), header);
    QCOMPARE(contextPreviewText(clip, QStringLiteral("4. Item")), text);
}

void TestDisplayText::historyRowTitle_data()
{
    QTest::addColumn<ChatTurn>("turn");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("header");
    // CRLF shows both markers, return first.
    QTest::newRow("user with CR LF") << turnOf(ChatTurn::Who::user, "a b\r\nc") << "You: a\u00B7b\u21A9\uFE0E\u23CEc" << "You:";
    QTest::newRow("assistant with tab") << turnOf(ChatTurn::Who::assistant, "\tx") << "Assistant: \u21E5x"
                                        << "Assistant:";
}

void TestDisplayText::historyRowTitle()
{
    QFETCH(ChatTurn, turn);
    QFETCH(QString, title);
    QFETCH(QString, header);
    QCOMPARE(tallowick::historyRowTitle(turn), title);
    QCOMPARE(historyPreviewHeader(turn.who), header);
}

void TestDisplayText::chipTitle_data()
{
    // Chip titles hold at most 60 characters: 70 become 59 plus an ellipsis, and 60 stay whole.
    // Text without content gives an empty title, and an image without bytes reads 0 KB, unlike the
    // quick-paste row.
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QString>("title");

    const QString seventy = QString(70, u'x');
    const QString sixty = QString(60, u'y');
    QTest::newRow("white space made visible") << textClip(QStringLiteral("a b\nc")) << QStringLiteral("a·b⏎c");
    QTest::newRow("return and tab") << textClip(QStringLiteral("\r\t")) << QStringLiteral("\u21A9\uFE0E\u21E5");
    QTest::newRow("70 characters") << textClip(seventy) << QString(59, u'x') + QChar(0x2026);
    QTest::newRow("60 characters") << textClip(sixty) << sixty;
    QTest::newRow("url") << textClip(QStringLiteral("https://example.org/a b"), Type::url)
                         << QStringLiteral("https://example.org/a·b");
    QTest::newRow("text without content") << clipOf(Type::text) << QString();
    QTest::newRow("image of 2047 bytes") << imageClip(QByteArray(2047, 'i')) << QStringLiteral("Image (1 KB)");
    QTest::newRow("image without bytes") << imageClip(std::nullopt) << QStringLiteral("Image (0 KB)");
    QTest::newRow("file") << fileClip(QStringLiteral("/home/u/report.pdf")) << QStringLiteral("report.pdf");
    QTest::newRow("file without path") << fileClip(std::nullopt) << QStringLiteral("File");
    QTest::newRow("other") << textClip(QStringLiteral("ignored"), Type::other) << QStringLiteral("Item");
}

void TestDisplayText::chipTitle()
{
    QFETCH(ClipItem, clip);
    QFETCH(QString, title);
    QCOMPARE(tallowick::chipTitle(clip), title);
}

void TestDisplayText::contextRowTitle()
{
    // The row index is zero-based, so 3 reads "4.", and 12 × 1024 bytes give exactly 12 KB.
    QCOMPARE(tallowick::contextRowTitle(imageClip(QByteArray(2047, 'i')), 3), QStringLiteral("4. Image (1 KB)"));
    QCOMPARE(tallowick::contextRowTitle(imageClip(QByteArray(12 * 1024, 'i')), 2),
             QStringLiteral("3. Image (12 KB)"));
}

void TestDisplayText::clipMenuTitles_data()
{
    // Positions are zero-based. Titles hold 48 characters: 48 stay whole, and 49 become 47 plus an
    // ellipsis. 1000 bytes round down to 0 KB, and without data the title is just "Image".
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("title");

    const QString x48(48, u'x');
    QTest::newRow("white space made visible") << textClip("a b\tc\r\nd") << 0
                                              << QStringLiteral(u"1. a\u00B7b\u21E5c\u21A9\uFE0E\u23CEd");
    QTest::newRow("48 characters whole") << textClip(x48) << 2 << "3. " + x48;
    QTest::newRow("49 characters cut") << textClip(x48 + "y") << 0
                                       << "1. " + x48.left(47) + QStringLiteral(u"\u2026");
    QTest::newRow("link") << textClip("https://example.org/a b", Type::url) << 1
                          << QStringLiteral(u"2. https://example.org/a\u00B7b");
    QTest::newRow("text without content") << clipOf(Type::text) << 0 << "1. ";
    QTest::newRow("image of 2048 bytes") << imageClip(QByteArray(2048, 'i')) << 0 << "1. Image (2 KB)";
    QTest::newRow("image of 1000 bytes") << imageClip(QByteArray(1000, 'i')) << 0 << "1. Image (0 KB)";
    QTest::newRow("image without data") << imageClip(std::nullopt) << 4 << "5. Image";
    QTest::newRow("file") << fileClip("/home/user/Report 2.pdf") << 0 << "1. Report 2.pdf";
    QTest::newRow("file without path") << fileClip(std::nullopt) << 0 << "1. File";
    QTest::newRow("other, content ignored") << textClip("text", Type::other) << 9 << "10. Item";
}

void TestDisplayText::clipMenuTitles()
{
    QFETCH(ClipItem, clip);
    QFETCH(int, position);
    QFETCH(QString, title);

    QCOMPARE(clipMenuTitle(clip, position), title);
}

void TestDisplayText::clipMenuToolTips_data()
{
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QString>("toolTip");

    const double created = secondsSinceReferenceDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC));
    // Sets used to 40 days and 7 hours after created.
    const double used = created + 86400 * 40 + 3600 * 7;
    const auto dated = [&](ClipItem clip) {
        clip.createdAt = created;
        clip.lastUsedAt = used;
        return clip;
    };
    // Dates go through the current locale's short format in local time, the same path the expected
    // text takes, so the rows do not depend on the machine's settings.
    const auto date = [](double seconds) {
        return QLocale().toString(dateFromReferenceSeconds(seconds).toLocalTime(), QLocale::ShortFormat);
    };
    // The parts are joined with a bullet: "from" and the source app when there is one, then both
    // dates, then up to 200 characters of raw text. Links and other clips add no text.
    const QString dates = "created " + date(created) + QStringLiteral(u" \u2022 used ") + date(used);
    const QString bullet = QStringLiteral(u" \u2022 ");

    ClipItem fromEditor = dated(textClip("first line\nsecond  line"));
    fromEditor.sourceApp = QStringLiteral("Editor");
    QTest::newRow("source, dates and text") << fromEditor
                                            << "from Editor" + bullet + dates + bullet + "first line\nsecond  line";
    QTest::newRow("no source starts with created") << dated(clipOf(Type::other)) << dates;
    // 201 characters keep 199 plus an ellipsis, and 200 stay whole.
    QTest::newRow("text cut to 200") << dated(textClip(QString(201, u'y')))
                                     << dates + bullet + QString(199, u'y') + QStringLiteral(u"\u2026");
    QTest::newRow("text of 200 whole") << dated(textClip(QString(200, u'y')))
                                       << dates + bullet + QString(200, u'y');
    QTest::newRow("link shows no text") << dated(textClip("https://example.org", Type::url)) << dates;
}

void TestDisplayText::clipMenuToolTips()
{
    QFETCH(ClipItem, clip);
    QFETCH(QString, toolTip);

    QCOMPARE(clipMenuToolTip(clip), toolTip);
}

void TestDisplayText::boundedTitlesShowWhatTheWholeTextWould_data()
{
    QTest::addColumn<int>("title");
    QTest::addColumn<QString>("text");

    // Sequences that a cut must not split, or whose count changes once white space is visible.
    const QList<std::pair<const char *, QString>> sequences = {
        {"surrogate pair", QStringLiteral(u"\U0001F600")},
        {"skin tone after its base", QStringLiteral(u"\U0001F44D\U0001F3FD")},
        {"letter and skin tone", QStringLiteral(u"d\U0001F3FB")},
        {"flag", QStringLiteral(u"\U0001F1E9\U0001F1EA")},
        {"combining mark", QStringLiteral(u"e\u0301")},
        {"long cluster", QStringLiteral(u"e") + QString(300, QChar(0x0301))},
        {"CRLF", QStringLiteral("\r\n")},
        {"tab", QStringLiteral("\t")},
        {"tab and combining mark", QStringLiteral(u"\t\u0301")},
        {"space and combining mark", QStringLiteral(u" \u0301")},
        {"nothing", QString()},
    };
    // Each title's cut: in characters, or for rows in UTF-16 units of the shown text.
    const QList<std::tuple<Title, const char *, qsizetype>> titles = {
        {Title::chip, "chip", 60},
        {Title::menuTitle, "menu title", 48},
        {Title::menuToolTip, "menu tooltip", 200},
        {Title::quickPasteToolTip, "quick-paste tooltip", 500},
        {Title::quickPasteRow, "quick-paste row", maxRowLength},
        {Title::historyRow, "history row", maxRowLength},
    };
    // Every combination becomes a row: 6 titles, 11 sequences, offsets -3 to 1 and two endings
    // give 660 rows.
    for (const auto &[title, titleName, cut] : titles) {
        for (const auto &[sequenceName, sequence] : sequences) {
            for (qsizetype offset = -3; offset <= 1; ++offset) {
                // cut + offset a's place the sequence anywhere from three units before the cut to
                // one past it.
                const QString before(cut + offset, u'a');
                for (const bool ends : {true, false}) {
                    // A text that does not end with the sequence runs on with letters, spaces and
                    // tabs repeated 30 times, so there is more white space to make visible after
                    // it.
                    const QString text = before + sequence + (ends ? QString() : QStringLiteral("b c\td").repeated(30));
                    // %+lld prints the offset with its sign, as in cut-3.
                    QTest::addRow("%s, %s at cut%+lld%s", titleName, sequenceName, qlonglong(offset),
                                  ends ? ", text ends there" : "")
                        << int(title) << text;
                }
            }
        }
    }
}

void TestDisplayText::boundedTitlesShowWhatTheWholeTextWould()
{
    QFETCH(int, title);
    QFETCH(QString, text);
    const ClipItem clip = textClip(text);
    switch (Title(title)) {
    case Title::chip:
        // White space is made visible before the cut is counted.
        QCOMPARE(tallowick::chipTitle(clip), wholeTruncated(wholeVisible(text), 60));
        break;
    case Title::menuTitle:
        QCOMPARE(clipMenuTitle(clip, 0), "1. " + wholeTruncated(wholeVisible(text), 48));
        break;
    case Title::menuToolTip:
        // The menu tooltip ends with the raw text cut at 200, after a bullet.
        QVERIFY(clipMenuToolTip(clip).endsWith(QStringLiteral(u" \u2022 ") + wholeTruncated(text, 200)));
        break;
    case Title::quickPasteToolTip:
        // The quick-paste tooltip is a plain prefix of 500 characters.
        QCOMPARE(tallowick::quickPasteRowToolTip(clip), std::optional(wholePrefix(text, 500)));
        break;
    case Title::quickPasteRow:
        // Three checks: the cut in UTF-16 units matches the reference, the elided row looks as the
        // whole text would, and text::unlimited gives the whole visible text.
        QCOMPARE(tallowick::quickPasteRowTitle(clip), wholeRowCut(wholeVisible(text), maxRowLength));
        QCOMPARE(elidedInRow(numberedTitle(0, tallowick::quickPasteRowTitle(clip))), elidedInRow("1. " + wholeVisible(text)));
        QCOMPARE(tallowick::quickPasteRowTitle(clip, text::unlimited), wholeVisible(text));
        break;
    case Title::historyRow:
        // The history row is cut like the quick-paste row after its "You: " prefix, and must elide
        // the same way as the whole text.
        QCOMPARE(tallowick::historyRowTitle(turnOf(ChatTurn::Who::user, text)),
                 "You: " + wholeRowCut(wholeVisible(text), maxRowLength));
        QCOMPARE(elidedInRow(tallowick::historyRowTitle(turnOf(ChatTurn::Who::user, text))),
                 elidedInRow("You: " + wholeVisible(text)));
        break;
    }
}

TALLOWICK_WIDGET_TEST_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
