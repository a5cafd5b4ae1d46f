/*
 * Tests the pure rules behind the prompt panel: the tool tip and the cut that keep a prompt within
 * a byte budget, how much of an insertion must be dropped to stay within it, where the panel goes
 * relative to the pointer and the screen, and which key presses nudge it. Taken together, the
 * budget rows show a cap of 4000 UTF-8 bytes and tokens estimated as bytes divided by four,
 * rounded up. A cut never splits a character, and never separates a letter from its combining
 * marks. Every test is table driven; letters and the three hint texts come from the shared test
 * texts.
 */
#include "panel/PanelPlacement.h"
#include "panel/PromptBudget.h"

#include "PromptTestTexts.h"

#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace tallowick;
using namespace tallowick::test;

class TestPromptRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toolTipByEstimatedTokens_data();
    void toolTipByEstimatedTokens();
    void aTextSetAsAWholeIsCutFromItsEnd_data();
    void aTextSetAsAWholeIsCutFromItsEnd();
    void onlyTheEndOfAnInsertionIsDropped_data();
    void onlyTheEndOfAnInsertionIsDropped();
    void aPasteKeepsWhatInsertingItWholeWouldKeep_data();
    void aPasteKeepsWhatInsertingItWholeWouldKeep();
    void placementKeepsThePanelOnScreen_data();
    void placementKeepsThePanelOnScreen();
    void nudge_data();
    void nudge();
};

void TestPromptRules::toolTipByEstimatedTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::newRow("empty") << QString() << plainHint;
    // 2796 bytes divided by four is exactly 699 tokens; one more byte rounds up to 700, where the
    // warning starts. 3997 bytes likewise reaches 1000, where the capped hint starts.
    QTest::newRow("699 tokens") << letters(2796) << plainHint;
    QTest::newRow("700 tokens") << letters(2797) << warningHint;
    QTest::newRow("999 tokens") << letters(3996) << warningHint;
    QTest::newRow("1000 tokens") << letters(3997) << cappedHint;
    QTest::newRow("far over") << letters(9000) << cappedHint;
    // Two UTF-8 bytes each: 1400 of them are 2800 bytes, 700 tokens.
    QTest::newRow("accented letters count their bytes") << letters(1400, u'é') << warningHint;
}

void TestPromptRules::toolTipByEstimatedTokens()
{
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QCOMPARE(promptBudgetToolTip(text), hint);
}

void TestPromptRules::aTextSetAsAWholeIsCutFromItsEnd_data()
{
    const QString flag = QStringLiteral("🇩🇪"); // one character, 8 UTF-8 bytes
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    // The plain letters are one byte each, so the kept count equals the 4000-byte cap.
    QTest::newRow("5000 letters") << letters(5000) << letters(4000);
    QTest::newRow("fits with its spaces") << QStringLiteral("  ab  ") << QStringLiteral("  ab  ");
    // 3998 bytes plus the 8-byte flag is 4006, past the cap, so the whole flag goes and everything
    // after it goes too.
    QTest::newRow("a flag across the cut is not split") << letters(3998) + flag + QStringLiteral("z") << letters(3998);
    // 3997 bytes plus one é is 3999; a second é would reach 4001, so exactly one é stays.
    QTest::newRow("accented letters cut at a boundary") << letters(3997) + letters(5, u'é') << letters(3997) + QStringLiteral("é");
    // The two spaces and 3990 letters take 3992 bytes, so the cut falls after 8 of the 20 spaces.
    // Trimming then removes those 8 and the two leading spaces, which a text that fits keeps, as
    // the row above shows.
    QTest::newRow("white space at the cut is trimmed")
        << QStringLiteral("  ") + letters(3990) + letters(20, u' ') + letters(10, u'b') << letters(3990);
}

void TestPromptRules::aTextSetAsAWholeIsCutFromItsEnd()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(cutToPromptBudget(text), kept);
}

void TestPromptRules::onlyTheEndOfAnInsertionIsDropped_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<qsizetype>("dropped");
    // dropped counts UTF-16 code units taken off the end of the inserted text, never from the text
    // that was there before.
    QTest::newRow("fits") << letters(100) << qsizetype(50) << QStringLiteral("xyz") << qsizetype(0);
    // 3990 + 10 is exactly 4000 bytes, which still fits.
    QTest::newRow("exactly at the cap") << letters(3990) << qsizetype(0) << letters(10, u'x') << qsizetype(0);
    QTest::newRow("one typed at the cap") << letters(4000) << qsizetype(4000) << QStringLiteral("x") << qsizetype(1);
    // Even when typed in the middle, the dropped unit is the inserted x, not the last letter of
    // the old text.
    QTest::newRow("typed in the middle at the cap") << letters(4000) << qsizetype(10) << QStringLiteral("x") << qsizetype(1);
    // 3990 + 16 = 4006 bytes, so the last 6 of the 16 inserted units are dropped.
    QTest::newRow("paste in the middle") << letters(3990) << qsizetype(1000) << QStringLiteral("0123456789ABCDEF")
                                         << qsizetype(6);
    // 16 bytes of which 10 fit: five whole letters stay.
    QTest::newRow("two-byte letters") << letters(3990) << qsizetype(0) << letters(8, u'é') << qsizetype(3);
    // e with a combining acute is one character of 3 bytes and 2 code units.
    QTest::newRow("combining marks stay with their letter")
        << letters(3995) << qsizetype(3995) << QStringLiteral("e\u0301e\u0301") << qsizetype(2);
    // The flag is four code units and 8 bytes; 3996 + 8 passes 4000, so all four units go.
    QTest::newRow("a flag that does not fit goes whole") << letters(3996) << qsizetype(3996) << QStringLiteral("🇩🇪")
                                                         << qsizetype(4);
    // The old text alone already passes the cap, so the whole insertion is dropped and nothing
    // more.
    QTest::newRow("the rest alone is over") << letters(4010) << qsizetype(5) << QStringLiteral("xy") << qsizetype(2);
}

void TestPromptRules::onlyTheEndOfAnInsertionIsDropped()
{
    QFETCH(QString, before);
    QFETCH(qsizetype, position);
    QFETCH(QString, inserted);
    QFETCH(qsizetype, dropped);
    const QString text = before.left(position) + inserted + before.mid(position);
    QCOMPARE(excessOfInsertion(text, position, inserted.size()), dropped);
}

void TestPromptRules::aPasteKeepsWhatInsertingItWholeWouldKeep_data()
{
    QTest::addColumn<qsizetype>("before");
    QTest::addColumn<QString>("inserted");
    // 3000 repeats of "ab" and CR LF make 12000 code units; a document stores each CR LF as one
    // break, so the raw and stored lengths differ.
    const QString crlf = QStringLiteral("ab\r\n").repeated(3000);
    QTest::newRow("fits") << qsizetype(100) << QStringLiteral("xyz");
    QTest::newRow("letters past the cap") << qsizetype(3990) << letters(20, u'x');
    QTest::newRow("CR LF counts as one break") << qsizetype(10) << crlf;
    QTest::newRow("CR LF at the cut") << qsizetype(3996) << QStringLiteral("a\r\nbcdef");
    QTest::newRow("lone CRs") << qsizetype(0) << QStringLiteral("a\rb").repeated(3000);
    QTest::newRow("no-break spaces count as spaces") << qsizetype(0) << QStringLiteral(u"a\u00A0").repeated(3000);
    QTest::newRow("line separators count as breaks") << qsizetype(0) << QStringLiteral(u"a\u2028").repeated(3000);
    // 3994 + "abc" leaves 3 bytes, too few for the 8-byte flag, so the flag and z both go.
    QTest::newRow("flag across the cut") << qsizetype(3994) << QStringLiteral("abc🇩🇪z");
    // 3996 + "abc" is 3999 bytes; e with its mark needs 3 more, so the e goes with the mark rather
    // than staying bare.
    QTest::newRow("combining mark after the cut") << qsizetype(3996) << QStringLiteral(u"abce\u0301f");
    QTest::newRow("a megabyte") << qsizetype(0) << crlf.repeated(90);
}

// Today's rule inserts the whole text and drops what the budget cuts; the pre-cut must keep the same.
void TestPromptRules::aPasteKeepsWhatInsertingItWholeWouldKeep()
{
    QFETCH(qsizetype, before);
    QFETCH(QString, inserted);
    const QString text = letters(before);
    // The insertion point sits in the middle of the old text, so both the text before it and the
    // text after it take part.
    const qsizetype position = before / 2;

    // The reference: insert the raw text whole, let the document normalise it, then remove from
    // the stored insertion the tail that excessOfInsertion reports as over the budget.
    QTextDocument whole;
    whole.setPlainText(text);
    QTextCursor atWhole(&whole);
    atWhole.setPosition(int(position));
    atWhole.insertText(inserted);
    const QString wholeText = whole.toPlainText();
    // added is the inserted length as stored, which is shorter than the raw inserted text when CR
    // LF pairs collapse into one break.
    const qsizetype added = wholeText.size() - text.size();
    const qsizetype excess = excessOfInsertion(wholeText, position, added);
    // Keeps the old text before the insertion, the part of the insertion that fits, and the old
    // text after it.
    const QString expected = wholeText.left(position + added - excess) + wholeText.mid(position + added);

    QTextDocument cut;
    cut.setPlainText(text);
    QTextCursor atCut(&cut);
    atCut.setPosition(int(position));
    // insertableLength measures the raw pasted text, so it must count it as the document will
    // store it; inserting only that prefix has to give the same document as the reference.
    atCut.insertText(inserted.left(insertableLength(text, position, position, inserted)));
    QCOMPARE(cut.toPlainText(), expected);
}

void TestPromptRules::placementKeepsThePanelOnScreen_data()
{
    // The panel's top-left goes to the pointer; the frame's edges keep it inside.
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QPoint>("topLeft");
    // The available area spans x 0 to 1439 and y 25 to 899, so a 420×200 panel can start at most
    // at x 1020 and y 700.
    const QRect frame(0, 25, 1440, 875);
    QTest::newRow("inside") << QPoint(300, 200) << frame << QSize(420, 200) << QPoint(300, 200);
    QTest::newRow("right edge") << QPoint(1400, 200) << frame << QSize(420, 200) << QPoint(1020, 200);
    QTest::newRow("bottom edge") << QPoint(300, 880) << frame << QSize(420, 200) << QPoint(300, 700);
    QTest::newRow("bottom right corner") << QPoint(1439, 899) << frame << QSize(420, 200) << QPoint(1020, 700);
    // A pointer above and to the left of the frame is raised to the frame's left edge and top.
    QTest::newRow("left of the frame") << QPoint(-40, 10) << frame << QSize(420, 200) << QPoint(0, 25);
    QTest::newRow("second screen") << QPoint(2000, 100) << QRect(1440, 0, 1920, 1080) << QSize(420, 200)
                                   << QPoint(2000, 100);
    // Rows that do not fit show the order of the clamps: x is pulled back to the right edge after
    // being raised to the left one, giving 1440 − 1600 = −160, while y is raised to the top after
    // being lowered to fit the bottom.
    QTest::newRow("wider than the frame ends at its right edge")
        << QPoint(700, 200) << frame << QSize(1600, 200) << QPoint(-160, 200);
    QTest::newRow("taller than the frame starts at its top")
        << QPoint(700, 200) << frame << QSize(420, 1000) << QPoint(700, 25);
    // An empty QRect ends at −1 on both axes, so x becomes 0 − 420. y is first lowered to −200 and
    // then raised back to the top, 0.
    QTest::newRow("no screen") << QPoint(700, 200) << QRect() << QSize(420, 200) << QPoint(-420, 0);
}

void TestPromptRules::placementKeepsThePanelOnScreen()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, frame);
    QFETCH(QSize, panel);
    QFETCH(QPoint, topLeft);
    QCOMPARE(panelTopLeft(pointer, frame, panel), topLeft);
}

void TestPromptRules::nudge_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<std::optional<QPoint>>("offset");
    // Shift and Super together with an arrow nudge by 30 pixels. Extra Alt or the keypad flag is
    // ignored, but missing either of the two, or Ctrl in place of Super, gives no nudge.
    const Qt::KeyboardModifiers nudgeKeys = Qt::ShiftModifier | Qt::MetaModifier;
    QTest::newRow("up") << int(Qt::Key_Up) << nudgeKeys << std::optional(QPoint(0, -30));
    QTest::newRow("down") << int(Qt::Key_Down) << nudgeKeys << std::optional(QPoint(0, 30));
    QTest::newRow("left") << int(Qt::Key_Left) << nudgeKeys << std::optional(QPoint(-30, 0));
    QTest::newRow("right") << int(Qt::Key_Right) << nudgeKeys << std::optional(QPoint(30, 0));
    QTest::newRow("with alt too") << int(Qt::Key_Up) << (nudgeKeys | Qt::AltModifier) << std::optional(QPoint(0, -30));
    QTest::newRow("from the keypad") << int(Qt::Key_Left) << (nudgeKeys | Qt::KeypadModifier)
                                     << std::optional(QPoint(-30, 0));
    QTest::newRow("super alone") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                 << std::optional<QPoint>();
    QTest::newRow("shift alone") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << std::optional<QPoint>();
    QTest::newRow("shift ctrl") << int(Qt::Key_Up) << (Qt::ShiftModifier | Qt::ControlModifier)
                                << std::optional<QPoint>();
    QTest::newRow("not an arrow") << int(Qt::Key_A) << nudgeKeys << std::optional<QPoint>();
}

void TestPromptRules::nudge()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(std::optional<QPoint>, offset);
    // An empty optional means no nudge.
    QCOMPARE(nudgeOffset(key, modifiers), offset);
}

QTEST_GUILESS_MAIN(TestPromptRules)
#include "tst_promptrules.moc"
