/*
 * Checks the Alert dialog as a user meets it: outside text shown literally and cut before layout,
 * and buttons in their given order. Return, Escape and the window's close map to button indices,
 * and open and exec report the pressed index. Further tests cover long text scrolling, the
 * accessory widget's place, the stay-on-top flag and the icon chosen by style. Each test builds
 * its own Alert on the stack, shows it when it needs layout or key focus, and reads widgets back
 * through findChildren. The helpers find buttons by title and compare icons as ARGB32 images.
 */
#include "panel/Alert.h"
#include "platform/Text.h"
#include "support/TestDeadline.h"

#include "PanelTestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>
#include <QWindow>

using namespace tallowick;

namespace {

// An error body with markup, a local file image source, a link and an entity. If a label rendered
// it as rich text, the tags would vanish and the entity would turn into its character, so a shown
// text equal to this string proves plain display.
const QString kErrorPage = QStringLiteral(
    "OpenAI HTTP 502: <!DOCTYPE html><html><head><title>Bad gateway</title></head>\n"
    "<body><h1>502</h1><img src=file:///etc/hostname><img src=\"file:///tmp/x.png\">\n"
    "<a href=\"https://example.invalid/help\">help</a> &amp; more</body></html>");

QList<QPushButton *> buttonsOf(const Alert &alert)
{
    return alert.findChildren<QPushButton *>();
}

// Returns the first button whose text equals title exactly, or null when none matches.
QPushButton *button(const Alert &alert, const QString &title)
{
    for (QPushButton *b : buttonsOf(alert)) {
        if (b->text() == title)
            return b;
    }
    return nullptr;
}

QImage picture(const QIcon &icon)
{
    // Both icons are rendered at 48×48 and converted to one format, so QCOMPARE on the images
    // compares pixels rather than storage formats.
    return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The picture beside the texts.
QImage alertIcon(const Alert &alert)
{
    // Takes the first label holding a pixmap; the alert's icon is expected to be the only such
    // label.
    for (const QLabel *label : alert.findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    return {};
}

// The text a label shows, as the user would select and copy it.
QString shownText(QLabel *label)
{
    // Selecting the whole label and reading selectedText yields what a copy would give.
    // selectedText writes line breaks as paragraph separators, so they are turned back into
    // newlines to compare with the source string.
    label->setSelection(0, int(label->text().size()));
    return label->selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

} // namespace

class TestAlert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outsideTextIsShownLiterally();
    void buttonsKeepTheirOrderAndReportWhichWasPressed_data();
    void buttonsKeepTheirOrderAndReportWhichWasPressed();
    void closeEndsEveryAlert_data();
    void closeEndsEveryAlert();
    void openDoesNotBlockAndReportsTheButton();
    void execAnswersThePressedButton();
    void aLongTextScrolls();
    void outsideTextIsCutBeforeLayout();
    void anAccessorySitsBetweenTextAndButtons();
    void staysAboveFloatingWindows();
    void iconByStyle_data();
    void iconByStyle();
};

void TestAlert::outsideTextIsShownLiterally()
{
    const QString title = QStringLiteral("Request <b>failed</b>");
    Alert alert(Alert::Style::warning, title, kErrorPage, {QStringLiteral("OK")});
    alert.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert, test::testDeadlineMs()));
    QLabel *titleLabel = nullptr;
    QLabel *textLabel = nullptr;
    // The title and body strings differ, so each label matches at most one branch.
    for (QLabel *label : alert.findChildren<QLabel *>()) {
        if (label->text() == title)
            titleLabel = label;
        else if (label->text() == kErrorPage)
            textLabel = label;
    }
    QVERIFY(titleLabel && textLabel);
    // Rich text would show "Request failed" and the page's words without its tags.
    QCOMPARE(shownText(titleLabel), title);
    QCOMPARE(shownText(textLabel), kErrorPage);
    // Links are neither opened nor reachable by mouse, while the text stays selectable so it can
    // be copied.
    QVERIFY(!textLabel->openExternalLinks());
    QVERIFY(textLabel->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!(textLabel->textInteractionFlags() & Qt::LinksAccessibleByMouse));
}

void TestAlert::buttonsKeepTheirOrderAndReportWhichWasPressed_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("pressed");
    // pressed is an index into buttons, and -1 means nothing was pressed and the alert stays open.
    // Escape presses a button titled Cancel, or the only button when there is one; without either
    // it does nothing.
    const QStringList clear = {QStringLiteral("Clear"), QStringLiteral("Cancel")};
    QTest::newRow("first button") << clear << "Clear" << 0;
    QTest::newRow("second button") << clear << "Cancel" << 1;
    QTest::newRow("return presses the first") << clear << "Return" << 0;
    QTest::newRow("escape presses cancel") << QStringList{"Save", "Cancel"} << "Escape" << 1;
    QTest::newRow("escape presses the only button") << QStringList{"OK"} << "Escape" << 0;
    QTest::newRow("escape without cancel does nothing") << QStringList{"Open Settings", "Later"} << "Escape" << -1;
    QTest::newRow("a long title") << QStringList{"Login", "Cancel", "Forgot Password"} << "Forgot Password" << 2;
}

void TestAlert::buttonsKeepTheirOrderAndReportWhichWasPressed()
{
    QFETCH(QStringList, buttons);
    QFETCH(QString, action);
    QFETCH(int, pressed);
    Alert alert(Alert::Style::informational, QStringLiteral("Clear all chat history?"),
                QStringLiteral("This cannot be undone."), buttons);
    alert.show();
    // Waits for the window to be active, not just exposed, so key clicks reach the alert.
    QVERIFY(QTest::qWaitForWindowActive(&alert, test::testDeadlineMs()));
    // Left to right in the given order.
    const QList<QPushButton *> shown = buttonsOf(alert);
    QCOMPARE(shown.size(), buttons.size());
    // Neighbours are compared pairwise: x rising along the list means left-to-right order.
    for (int i = 1; i < buttons.size(); ++i)
        QVERIFY(button(alert, buttons[i - 1])->x() < button(alert, buttons[i])->x());
    // Each title keeps clear of its button's border.
    for (const QPushButton *shownButton : shown) {
        // room is the button width minus the title's width in the button's font. At least 10
        // pixels keeps the title clear of the border, even for a long one such as "Forgot
        // Password".
        const int room = shownButton->width() - shownButton->fontMetrics().horizontalAdvance(shownButton->text());
        QVERIFY2(room >= 10, qPrintable(shownButton->text()));
    }

    QSignalSpy buttonPressed(&alert, &Alert::buttonPressed);
    if (action == QStringLiteral("Return"))
        QTest::keyClick(&alert, Qt::Key_Return);
    else if (action == QStringLiteral("Escape"))
        QTest::keyClick(&alert, Qt::Key_Escape);
    else
        QTest::mouseClick(button(alert, action), Qt::LeftButton);

    QCOMPARE(alert.pressedButton(), pressed);
    // A press closes the alert, so it stays visible exactly when nothing was pressed, and
    // buttonPressed fires once or not at all.
    QCOMPARE(alert.isVisible(), pressed < 0);
    QCOMPARE(buttonPressed.count(), pressed < 0 ? 0 : 1);
}

void TestAlert::closeEndsEveryAlert_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("pressed");
    QTest::newRow("presses cancel") << QStringList{"Save", "Clear", "Cancel"} << 2;
    QTest::newRow("presses the only button") << QStringList{"OK"} << 0;
    QTest::newRow("without cancel, presses none") << QStringList{"Open Settings", "OK"} << -1;
}

// The window's close, as the window manager's button or a quit asks it: a refusal would keep the
// program from quitting.
void TestAlert::closeEndsEveryAlert()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, pressed);
    Alert alert(Alert::Style::warning, QStringLiteral("XTEST extension required"), QString(), buttons);
    QSignalSpy finished(&alert, &QDialog::finished);
    alert.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert, test::testDeadlineMs()));

    // Closing through the window handle goes the way a window manager close does. A true result
    // means the alert accepted the close.
    QVERIFY(alert.windowHandle()->close());
    QVERIFY(!alert.isVisible());
    // The close maps onto a button the way Escape does: Cancel, the only button, or none (-1).
    // finished carries that same index as its result.
    QCOMPARE(alert.pressedButton(), pressed);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), pressed);
}

void TestAlert::openDoesNotBlockAndReportsTheButton()
{
    Alert alert(Alert::Style::warning, QStringLiteral("Login required"), QString(),
                {QStringLiteral("OK"), QStringLiteral("Cancel")});
    QSignalSpy finished(&alert, &QDialog::finished);
    // open returns at once, so the test can click a button afterwards; before the click nothing
    // counts as pressed.
    alert.open();
    QVERIFY(alert.isVisible());
    QCOMPARE(alert.pressedButton(), -1);
    QTest::mouseClick(button(alert, QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 1);
}

void TestAlert::execAnswersThePressedButton()
{
    Alert alert(Alert::Style::warning, QStringLiteral("Title"), QStringLiteral("Text"),
                {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // exec blocks in its own event loop, so the click is queued with a zero timer to run inside
    // that loop. exec then returns the pressed index, 2 for "Three".
    QTimer::singleShot(0, &alert, [&] { button(alert, QStringLiteral("Three"))->click(); });
    QCOMPARE(alert.exec(), 2);
    QCOMPARE(alert.pressedButton(), 2);
}

void TestAlert::aLongTextScrolls()
{
    QStringList lines;
    // 400 lines are far taller than the alert may grow, so its height must be capped and the body
    // must scroll.
    for (int i = 0; i < 400; ++i)
        lines.append(QStringLiteral("line %1 of a long error body").arg(i));
    Alert alert(Alert::Style::warning, QStringLiteral("Request failed"), lines.join(u'\n'), {QStringLiteral("OK")});
    alert.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert, test::testDeadlineMs()));
    // 600 pixels is this test's bound on the alert's height.
    QVERIFY(alert.height() < 600);
    auto *scroll = alert.findChild<QScrollArea *>();
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
}

// A label lays out its whole text on the main thread: ten megabytes took half a minute.
void TestAlert::outsideTextIsCutBeforeLayout()
{
    // "error body " is 11 characters, so the body is 110,000 characters, far past
    // text::maxShownLength.
    const QString body = QStringLiteral("error body ").repeated(10000);
    Alert alert(Alert::Style::warning, body, body, {QStringLiteral("OK")});
    // informativeText reads back the cut text, not the body given. Its length is exactly
    // maxShownLength: a prefix of the body followed by one ellipsis character (U+2026).
    const QString shown = alert.informativeText();
    QCOMPARE(shown.size(), text::maxShownLength);
    QVERIFY(body.startsWith(shown.chopped(1)));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The title is cut the same way as the body.
    QCOMPARE(alert.title(), shown);
}

void TestAlert::anAccessorySitsBetweenTextAndButtons()
{
    Alert alert(Alert::Style::informational, QStringLiteral("Add Saved Prompt"), QStringLiteral("Enter a prompt."),
                {QStringLiteral("Add"), QStringLiteral("Cancel")});
    // Made without a parent and handed to the alert; the test keeps only the pointer.
    auto *field = new QLineEdit;
    alert.setAccessoryWidget(field);
    alert.show();
    QVERIFY(QTest::qWaitForWindowActive(&alert, test::testDeadlineMs()));
    QLabel *text = nullptr;
    for (QLabel *label : alert.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Enter a prompt."))
            text = label;
    }
    QVERIFY(text);
    // top maps a widget's origin into window coordinates, so widgets in different layouts compare
    // on one axis.
    const auto top = [](QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); };
    QVERIFY(top(text) < top(field));
    QVERIFY(top(field) < top(button(alert, QStringLiteral("Add"))));
    // Return in the field presses the first button.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("typed"));
    // Return in the line edit presses the first button instead of being taken by the field, and
    // the typed text is still there afterwards for the caller to read.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(alert.pressedButton(), 0);
    QCOMPARE(field->text(), QStringLiteral("typed"));
}

void TestAlert::staysAboveFloatingWindows()
{
    Alert alert(Alert::Style::warning, QStringLiteral("Title"), QString(), {QStringLiteral("OK")});
    // Only the window flag is checked: the alert asks the window system to keep it above other
    // windows.
    QVERIFY(alert.windowFlags() & Qt::WindowStaysOnTopHint);
}

void TestAlert::iconByStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("withApplicationIcon");
    QTest::addColumn<QString>("shows");
    // shows names the expected picture. Informational shows the application icon when one is set,
    // else the style's information sign. Warning shows the warning sign even when an application
    // icon is set.
    QTest::newRow("informational") << int(Alert::Style::informational) << true << "application";
    QTest::newRow("informational, no application icon")
        << int(Alert::Style::informational) << false << "information sign";
    QTest::newRow("warning") << int(Alert::Style::warning) << true << "warning sign";
}

void TestAlert::iconByStyle()
{
    QFETCH(int, style);
    QFETCH(bool, withApplicationIcon);
    QFETCH(QString, shows);
    QPixmap red(48, 48);
    red.fill(Qt::red);
    const QIcon application(red);
    // The application window icon is global state, so each row sets its own and the test clears it
    // at the end so it cannot reach other tests.
    QGuiApplication::setWindowIcon(withApplicationIcon ? application : QIcon());

    Alert alert(Alert::Style(style), QStringLiteral("Title"), QString(), {QStringLiteral("OK")});
    // The expected sign comes from the alert's own style, so the comparison holds whatever style
    // the platform uses.
    const QImage expected = shows == "application" ? picture(application)
        : picture(alert.style()->standardIcon(shows == "warning sign" ? QStyle::SP_MessageBoxWarning
                                                                       : QStyle::SP_MessageBoxInformation));
    QVERIFY(!expected.isNull());
    QCOMPARE(alertIcon(alert), expected);
    QGuiApplication::setWindowIcon(QIcon());
}

TALLOWICK_WIDGET_TEST_MAIN(TestAlert)
#include "tst_alert.moc"
