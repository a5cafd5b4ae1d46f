/*
 * Tests three panel widgets by driving them in real windows with QTest's simulated mouse, keyboard
 * and scroll input. A NonDraggingButton on a panel that counts its own presses must emit clicked
 * without the press reaching the panel. A NonFirstResponderTextView must allow mouse selection
 * while focus stays on a line edit. A PreviewContainerView must fill its document piece by piece
 * as its scroll bar is pushed down, and must size itself so exactly a requested number of lines
 * fit under its header. Each test waits, within the shared test deadline, for its window to be
 * exposed or active before sending input.
 */
#include "panel/NonDraggingButton.h"
#include "panel/NonFirstResponderTextView.h"
#include "panel/PreviewContainerView.h"
#include "support/TestDeadline.h"

#include "PanelTestMain.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace tallowick;

namespace {

// Stands in for the panel, which starts moving on a press that reaches its background.
class DraggablePanel : public QWidget {
public:
    // Rises only for presses this widget receives itself; a press that a child accepts does not
    // propagate here.
    int backgroundPresses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++backgroundPresses;
        // Accepting ends propagation, so the press goes no further up to any parent widget.
        event->accept();
    }
};

} // namespace

class TestSupportViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPressOnTheButtonNeverDragsThePanel_data();
    void aPressOnTheButtonNeverDragsThePanel();
    void theTextViewNeverTakesTheKeyboard();
    void aLongPreviewGrowsAsItIsScrolled_data();
    void aLongPreviewGrowsAsItIsScrolled();
    void aPreviewShowsTheLinesItsHeightIsFor_data();
    void aPreviewShowsTheLinesItsHeightIsFor();
};

void TestSupportViews::aPressOnTheButtonNeverDragsThePanel_data()
{
    // Two rows build the button through its two constructors: one with a title, one with a null
    // icon and empty text.
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("titled") << false;
    QTest::newRow("image") << true;
}

void TestSupportViews::aPressOnTheButtonNeverDragsThePanel()
{
    QFETCH(bool, withIcon);
    DraggablePanel panel;
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *button = withIcon ? new NonDraggingButton(QIcon(), QString(), &panel)
                            : new NonDraggingButton(QStringLiteral("Chat History"), &panel);
    layout->addWidget(button);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, test::testDeadlineMs()));
    // The spy is attached before the click, so exactly one clicked signal is expected.
    QSignalSpy clicked(button, &QPushButton::clicked);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    // Zero shows that the button consumed its press rather than passing it on to the panel.
    QCOMPARE(panel.backgroundPresses, 0);
    // The background itself still takes presses.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    // (5, 5) lies inside the 20-pixel contents margin, outside the button, so that click lands on
    // the panel and the count becomes one.
    QCOMPARE(panel.backgroundPresses, 1);
}

void TestSupportViews::theTextViewNeverTakesTheKeyboard()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QLineEdit(&window);
    auto *text = new NonFirstResponderTextView(&window);
    layout->addWidget(list);
    layout->addWidget(text);
    // Set as plain text, so the comparison further down checks the exact characters, tags
    // included.
    text->setPlainText(QStringLiteral("<b>first line</b>\nsecond line"));
    window.show();
    // Waits for an active window rather than an exposed one, because keyboard focus only settles
    // in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window, test::testDeadlineMs()));
    list->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), list);

    // A click and then a double-click inside the first word: focus must stay on the line edit, yet
    // the double-click still selects text.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(text->textCursor().hasSelection());
    // Tab moves past it, and typing never edits it.
    QTest::keyClick(list, Qt::Key_Tab);
    // Tab from the line edit must skip the text view, so it is not in the tab chain.
    QVERIFY(QApplication::focusWidget() != text);
    // Keys sent straight to the view must leave its text exactly as set.
    QTest::keyClicks(text, QStringLiteral("typed"));
    QCOMPARE(text->toPlainText(), QStringLiteral("<b>first line</b>\nsecond line"));
}

void TestSupportViews::aLongPreviewGrowsAsItIsScrolled_data()
{
    QTest::addColumn<QString>("text");
    const QString lines = QStringLiteral("line of a long preview\n").repeated(2000);
    // The first piece ends near 4096 units: neither a surrogate pair nor CR LF may be split there.
    QTest::newRow("surrogate pair at a piece's end")
        << QString(4095, u'x') + QStringLiteral(u"\U0001F600") + lines + QStringLiteral("end");
    QTest::newRow("CR LF at a piece's end") << QString(4095, u'x') + QStringLiteral("\r\n") + lines;
    // 10000 repeats of "word " make 50000 characters with no line break, so the whole text is a
    // single block.
    QTest::newRow("one long line") << QStringLiteral("word ").repeated(10000);
}

void TestSupportViews::aLongPreviewGrowsAsItIsScrolled()
{
    QFETCH(QString, text);
    PreviewContainerView preview(PromptPanelSizeStore::Metrics::normal);
    preview.resize(300, 200);
    // The cast reaches QWidget::show, which the preview's own show(title, text) would otherwise
    // hide.
    static_cast<QWidget &>(preview).show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview, test::testDeadlineMs()));
    preview.show(QStringLiteral("Text:"), text);
    QTextDocument whole;
    whole.setPlainText(text);
    // A document holding the whole text supplies the target counts; straight after show, the view
    // must hold less than half of its characters, so only a first piece was loaded.
    QVERIFY(preview.textView()->document()->characterCount() < whole.characterCount() / 2);

    QScrollBar *bar = preview.textView()->verticalScrollBar();
    // Each pass delivers pending events and drags the bar to its bottom so that more text is
    // appended. The loop ends once the character counts match, or after 100 passes, so a view that
    // never grows fails the comparisons below instead of hanging.
    for (int scrolls = 0; scrolls < 100 && preview.textView()->document()->characterCount() < whole.characterCount();
         ++scrolls) {
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
    }
    QCOMPARE(preview.textView()->document()->blockCount(), whole.blockCount());
    // Equal block counts and text show that pieces join with nothing lost or doubled at their
    // seams.
    QCOMPARE(preview.textView()->toPlainText(), whole.toPlainText());
}

void TestSupportViews::aPreviewShowsTheLinesItsHeightIsFor_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("lines");
    // Six rows: normal and large metrics, each with 1, 3 and 8 lines.
    for (const bool large : {false, true}) {
        for (const int lines : {1, 3, 8})
            QTest::addRow("%s, %d lines", large ? "large" : "normal", lines) << large << lines;
    }
}

// The least height of a preview beside a list is given in lines: so many must show whole under
// the header, with its buttons, and no more.
void TestSupportViews::aPreviewShowsTheLinesItsHeightIsFor()
{
    QFETCH(bool, large);
    QFETCH(int, lines);
    PreviewContainerView preview(large ? PromptPanelSizeStore::Metrics::large : PromptPanelSizeStore::Metrics::normal);
    // The button is added before sizing, so heightForLines sees the header row with a button in
    // it.
    preview.headerRow()->addWidget(new QPushButton(QStringLiteral("Copy")));
    preview.resize(400, preview.heightForLines(lines));
    static_cast<QWidget &>(preview).show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview, test::testDeadlineMs()));
    // The window must keep that height once shown, so the layout's minimum never exceeds it.
    QCOMPARE(preview.height(), preview.heightForLines(lines));
    // One line more than should fit, so one line must be cut off.
    preview.show(QStringLiteral("Assistant:"), QStringLiteral("line\n").repeated(lines + 1));
    QTextCursor cursor(preview.textView()->document()->findBlockByNumber(lines - 1));
    // Block lines - 1 is the last that should show whole, e.g. block 2 for 3 lines. Its bottom
    // must lie inside the viewport, and QTRY waits for layout to settle.
    QTRY_VERIFY(preview.textView()->cursorRect(cursor).bottom() < preview.textView()->viewport()->height());
    cursor = QTextCursor(preview.textView()->document()->findBlockByNumber(lines));
    // The first extra block must reach the viewport's bottom edge or lie below it, so no more
    // lines than requested show whole.
    QVERIFY(preview.textView()->cursorRect(cursor).bottom() >= preview.textView()->viewport()->height());
}

TALLOWICK_WIDGET_TEST_MAIN(TestSupportViews)
#include "tst_supportviews.moc"
