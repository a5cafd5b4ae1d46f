/*
 * Drives the X11 paste path against a live X server and window manager, using programs started
 * through KeyTarget whose windows report the keys and pastes they receive. Each test makes a
 * window active and polls activeWindow until the window manager agrees. It then sends the paste
 * key in one of three ways: straight through KeySender, through activateThenPaste with a
 * CommandVSender completion, or through a DesktopPaster's PasteCoordinator. Refusals are checked
 * by the beeper's count, the logged reason, and the absence of keys in whichever window stayed
 * active. cleanup releases every modifier after each row.
 */
#include "app/ActivateThenPaste.h"
#include "app/CommandVSender.h"
#include "app/PasteCoordinator.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/KeySender.h"
#include "platform/x11/WindowFocus.h"
#include "platform/x11/X11Beeper.h"
#include "DesktopPaster.h"
#include "support/CountingBeeper.h"
#include "support/KeyTarget.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

using namespace tallowick;

namespace {

// The user's application.
struct Target : test::KeyTarget {
    Target() : KeyTarget(QStringLiteral(KEY_TARGET)) {}
};

// Reduces WindowFocus's frontmost application to its X window id, or 0 when none is reported, so
// the QTRY comparisons keep polling until the window manager has moved the focus.
quint32 activeWindow()
{
    const auto app = WindowFocus().frontmostApplication();
    return app ? app->window : 0;
}

// Runs xdotool to completion; only exit status 0 counts as success, so QProcess::execute's -2
// (could not start) and -1 (crashed) both come back false.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

// Against the real X server and window manager: other programs' windows receive the XTest keys.
class TestX11Paste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // A failed row must not leave keys held for the next.
    void cleanup() { xdotool({"keyup", "shift+super+ctrl+alt"}); }

    void pasteKeyReachesTheActiveWindowWithoutHeldModifiers_data();
    void pasteKeyReachesTheActiveWindowWithoutHeldModifiers();
    void recordedWindowIsActivatedThenPasted();
    void refusedTargetGetsNoKey_data();
    void refusedTargetGetsNoKey();
    void ownWindowTakesTheKeyboardWithTheUserTime();
    void coordinatorPastesEachItemIntoItsOwnTarget();
    void coordinatorWithoutTargetSendsNoKey();
    void bellIsAcceptedByTheServer();

private:
    // Shared by every test: frontmostApplication records targets, isOwnWindow classifies them, and
    // raiseOwnWindow hands the keyboard to this process's windows.
    WindowFocus m_focus;
};

// Fails once here, before any row, when the platform is not xcb or KeySender's isTrusted check
// does not hold, since every test relies on synthetic keys reaching other clients.
void TestX11Paste::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(KeySender().isTrusted());
}

void TestX11Paste::pasteKeyReachesTheActiveWindowWithoutHeldModifiers_data()
{
    QTest::addColumn<QString>("held"); // xdotool's names, as the user still holds them

    // An empty string means no keydown or keyup is sent; the other rows hold one modifier, two, or
    // a disjoint pair.
    QTest::newRow("nothing held") << "";
    QTest::newRow("Shift held") << "shift";
    QTest::newRow("Shift and Super held") << "shift+super";
    QTest::newRow("Ctrl and Alt held") << "ctrl+alt";
}

void TestX11Paste::pasteKeyReachesTheActiveWindowWithoutHeldModifiers()
{
    QFETCH(QString, held);

    Target target;
    QVERIFY(target.start());
    QTRY_COMPARE(activeWindow(), target.window());
    // The row's tag goes into the text, so a paste left over from an earlier row cannot satisfy
    // pasted().
    const QString text = QStringLiteral("answer for %1").arg(QTest::currentDataTag());
    QGuiApplication::clipboard()->setText(text);
    if (!held.isEmpty())
        QVERIFY(xdotool({"keydown", held}));

    // Sent while the modifiers are still down, so sendPasteKey itself must deliver V with only
    // Ctrl; they are released only after the paste is seen.
    KeySender().sendPasteKey(PasteKey::controlV);
    QTRY_VERIFY(target.pasted(text));
    if (!held.isEmpty())
        QVERIFY(xdotool({"keyup", held}));
    // The V arrived with Ctrl alone, whatever was held before.
    QVERIFY(target.keys().contains("press V Ctrl"));
    // Exactly one V press: a repeated or doubled paste would count 2.
    QCOMPARE(target.keys().filter("press V").size(), 1);
}

void TestX11Paste::recordedWindowIsActivatedThenPasted()
{
    Target first;
    Target second;
    QVERIFY(first.start());
    QTRY_COMPARE(activeWindow(), first.window());
    // Taken while first is active; second then takes the focus, so the paste needs a real
    // activation of first, not a key into the current window.
    const auto recorded = m_focus.frontmostApplication();
    QVERIFY(recorded);
    // The handle holds the window id, the name KeyTarget and the child's pid; it must not count as
    // an own window, which the refusal test shows is turned away.
    QCOMPARE(*recorded, (AppHandle{first.window(), "KeyTarget", first.pid()}));
    QVERIFY(!m_focus.isOwnWindow(*recorded));

    QVERIFY(second.start());
    QTRY_COMPARE(activeWindow(), second.window());
    QGuiApplication::clipboard()->setText(QStringLiteral("the answer"));

    KeySender keys;
    CommandVSender sender(keys);
    test::CountingBeeper beeper;
    QObject context;
    // Stays empty until the completion runs, which the QTRY below waits for; context outlives that
    // wait.
    std::optional<bool> pasted;
    activateThenPaste(m_focus, beeper, *recorded, &context, sender.commandVCompletion(),
                      [&pasted](bool result) { pasted = result; });
    QTRY_VERIFY(pasted.has_value());
    QVERIFY(*pasted);
    // Checked without retry: by the time the callback reported success, first must already hold
    // the focus.
    QCOMPARE(activeWindow(), first.window());
    QTRY_VERIFY(first.pasted("the answer"));
    // second was active when the paste began and must have received no key at all.
    QCOMPARE(second.keys(), QStringList());
    QCOMPARE(beeper.count, 0);
}

void TestX11Paste::refusedTargetGetsNoKey_data()
{
    // The recorded target's program stops, its window is unmapped, or the window belongs to this
    // process; reason is the expected tail of the single log line.
    QTest::addColumn<QString>("target"); // whose window was recorded, and what became of it
    QTest::addColumn<QString>("reason");

    QTest::newRow("closed window") << "closed" << "it did not become active";
    QTest::newRow("window taken off screen") << "unmapped" << "it did not become active";
    QTest::newRow("own window") << "own" << "it is one of our own windows";
}

void TestX11Paste::refusedTargetGetsNoKey()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);

    Target gone;
    QWindow own;
    // In the own row, a QWindow of this process is activated and recorded instead, and gone is
    // never started.
    const bool ownWindow = target == "own";
    if (ownWindow) {
        own.resize(200, 100);
        own.show();
        own.requestActivate();
        QTRY_COMPARE(activeWindow(), quint32(own.winId()));
    } else {
        QVERIFY(gone.start());
        QTRY_COMPARE(activeWindow(), gone.window());
    }
    const auto recorded = m_focus.frontmostApplication();
    QVERIFY(recorded);
    // Confirms what each row relies on: only the own row's handle is recognised as ours.
    QCOMPARE(m_focus.isOwnWindow(*recorded), ownWindow);

    Target other;
    QVERIFY(other.start());
    QTRY_COMPARE(activeWindow(), other.window());
    // Done only after other is active, so the recorded handle names a window that existed when it
    // was taken.
    if (target == "closed")
        gone.stop();
    else if (target == "unmapped") // still there, but no window manager activates it
        QVERIFY(xdotool({"windowunmap", "--sync", QString::number(recorded->window)}));

    KeySender keys;
    CommandVSender sender(keys);
    test::CountingBeeper beeper;
    QObject context;
    std::optional<bool> pasted;
    // Collects the tallowick.paste category, so exactly one line ending in the row's reason can be
    // required.
    test::LogLines log("tallowick.paste");
    activateThenPaste(m_focus, beeper, *recorded, &context, sender.commandVCompletion(),
                      [&pasted](bool result) { pasted = result; });
    QTRY_VERIFY(pasted.has_value());
    QVERIFY(!*pasted);
    QCOMPARE(beeper.count, 1);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().endsWith(": " + reason), qPrintable(log.lines.first()));
    // Nothing typed into whatever window is active instead.
    QTest::qWait(300);
    QCOMPARE(other.keys(), QStringList());
    QCOMPARE(activeWindow(), other.window());
}

void TestX11Paste::ownWindowTakesTheKeyboardWithTheUserTime()
{
    Target target;
    QVERIFY(target.start());
    QTRY_COMPARE(activeWindow(), target.window());
    // The user's latest action, as a hot key press would give it.
    QVERIFY(xdotool({"key", "shift"}));
    QTRY_VERIFY(target.lastKeyTime() != 0);

    QWindow panel;
    panel.resize(200, 100);
    // The panel is never shown by the test, so its visibility and activation below come from
    // raiseOwnWindow with that timestamp.
    m_focus.raiseOwnWindow(&panel, target.lastKeyTime());
    QTRY_COMPARE(activeWindow(), quint32(panel.winId()));
    QVERIFY(panel.isVisible());
    QTRY_VERIFY(panel.isActive());
}

namespace {
PasteboardItem textItem(const QString &text)
{
    // One item with a single plain-text representation, encoded as UTF-8.
    return PasteboardItem{{PasteboardRepresentation{QString(uti::plainText), text.toUtf8()}}};
}
} // namespace

void TestX11Paste::coordinatorPastesEachItemIntoItsOwnTarget()
{
    Target first;
    Target second;
    QVERIFY(first.start());
    QTRY_COMPARE(activeWindow(), first.window());
    const auto firstApp = m_focus.frontmostApplication();
    QVERIFY(second.start());
    QTRY_COMPARE(activeWindow(), second.window());
    // Each handle is taken while its own window is frontmost, before the coordinator exists.
    const auto secondApp = m_focus.frontmostApplication();

    test::DesktopPaster paster(m_focus);
    PasteCoordinator &coordinator = paster.coordinator;
    QList<bool> results;
    // Asked back to back: the second must not replace the clipboard before the first target read it.
    coordinator.paste(textItem("for the first"), firstApp, PasteCoordinator::answerTiming,
                      [&results](bool pasted) { results.append(pasted); });
    coordinator.paste(textItem("for the second"), secondApp, PasteCoordinator::quickPasteTiming,
                      [&results](bool pasted) { results.append(pasted); });
    // Two calls back to back leave the coordinator busy; both callbacks must report true.
    QVERIFY(coordinator.isPasting());
    QTRY_COMPARE(results, (QList<bool>{true, true}));
    QTRY_VERIFY(first.pasted("for the first"));
    QTRY_VERIFY(second.pasted("for the second"));
    // One V each: neither target got the other's paste or a second key.
    QCOMPARE(first.keys().filter("press V").size(), 1);
    QCOMPARE(second.keys().filter("press V").size(), 1);
    QVERIFY(!coordinator.isPasting());
    QCOMPARE(paster.beeper.count, 0);
}

void TestX11Paste::coordinatorWithoutTargetSendsNoKey()
{
    Target other;
    QVERIFY(other.start());
    QTRY_COMPARE(activeWindow(), other.window());

    test::DesktopPaster paster(m_focus);
    std::optional<bool> pasted;
    // With std::nullopt as the target, the item still reaches the clipboard, but the result is
    // false, one beep sounds, and the active window gets no key.
    paster.coordinator.paste(textItem("kept on the clipboard"), std::nullopt, PasteCoordinator::answerTiming,
                      [&pasted](bool result) { pasted = result; });
    QTRY_VERIFY(pasted.has_value());
    QVERIFY(!*pasted);
    QCOMPARE(paster.beeper.count, 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept on the clipboard"));
    QTest::qWait(300);
    QCOMPARE(other.keys(), QStringList());
}

void TestX11Paste::bellIsAcceptedByTheServer()
{
    // The server answers a refused bell request with an error, which Qt reports as a debug line.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.debug=true"));
    test::LogLines log;
    X11Beeper().beep();
    m_focus.frontmostApplication(); // a round trip: the server has handled the bell by its reply
    // Leaves time for an error reply to be logged before the rules are reset.
    QTest::qWait(100);
    // Clearing the rules restores Qt's default logging for whatever runs next.
    QLoggingCategory::setFilterRules({});
    QCOMPARE(log.lines.filter("error", Qt::CaseInsensitive), QStringList());
}

int main(int argc, char **argv)
{
    // The X11 backends are the subject: never fall back to another platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Created after qputenv, so the platform plugin is chosen from QT_QPA_PLATFORM.
    QGuiApplication app(argc, argv);
    TestX11Paste test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11paste.moc"
