#include "DesktopPaster.h"
#include "DesktopTools.h"
#include "app/PasteRouter.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "panel/PromptTarget.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/WindowFocus.h"
#include "support/TerminalTarget.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QGuiApplication>
#include <QTest>

#include <optional>

using namespace tallowick;

namespace {

QString activeClass()
{
    const auto app = WindowFocus().frontmostApplication();
    return app ? app->className : QString();
}

PasteboardItem textItem(const QString &text)
{
    return PasteboardItem{{PasteboardRepresentation{QString(uti::plainText), text.toUtf8()}}};
}

void addTerminalRows()
{
    QTest::addColumn<test::TerminalTarget::Kind>("kind");

    // xterm binds no clipboard paste key: Ctrl+V and Ctrl+Shift+V arrive as the byte 0x16.
    QTest::newRow("xterm") << test::TerminalTarget::Kind::xterm;
    // A VTE terminal: Ctrl+V arrives as 0x16, Ctrl+Shift+V pastes.
    QTest::newRow("sakura") << test::TerminalTarget::Kind::sakura;
}

// The user's terminal, active, and the paste path of the real desktop.
struct TerminalScene {
    explicit TerminalScene(test::TerminalTarget::Kind kind) : terminal(kind) {}

    bool start()
    {
        return terminal.start()
            && QTest::qWaitFor([this] { return activeClass() == terminal.windowClass(); }, test::testDeadlineMs());
    }

    test::TerminalTarget terminal;
    WindowFocus focus;
    test::DesktopPaster paster{focus};
};

// The prompt panel is not open: every pick goes to the terminal.
struct NoPrompt : PromptTarget {
    bool isPromptWindow(const AppHandle &) const override { return false; }
    bool insertIntoPrompt(const QString &) override { return false; }
};

} // namespace

// Real terminals as paste targets: each reads the pasted text only with its own paste key.
class TestX11TerminalPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() { test::useCleanTestFolders(); }
    void pastedTextReachesTheTerminalsShell_data() { addTerminalRows(); }
    void pastedTextReachesTheTerminalsShell();
    void textCopiedAsHtmlAloneReachesTheTerminalsShell_data() { addTerminalRows(); }
    void textCopiedAsHtmlAloneReachesTheTerminalsShell();
};

void TestX11TerminalPaste::pastedTextReachesTheTerminalsShell()
{
    QFETCH(test::TerminalTarget::Kind, kind);

    TerminalScene scene(kind);
    QVERIFY(scene.start());
    std::optional<bool> pasted;
    scene.paster.coordinator.paste(textItem("echo the answer\n"), scene.focus.frontmostApplication(),
                                   PasteCoordinator::answerTiming, [&pasted](bool result) { pasted = result; });

    QTRY_COMPARE(scene.terminal.lineRead(), std::optional<QByteArray>("echo the answer"));
    QTRY_VERIFY(pasted.has_value());
    QVERIFY(*pasted);
    QCOMPARE(scene.paster.beeper.count, 0);
}

// A page's text, copied where only HTML was offered, picked from the history as the menu and the
// quick paste pick it.
void TestX11TerminalPaste::textCopiedAsHtmlAloneReachesTheTerminalsShell()
{
    QFETCH(test::TerminalTarget::Kind, kind);

    TerminalScene scene(kind);
    QVERIFY(scene.start());
    ClipboardStore store;
    NoPrompt prompt;
    PasteRouter router(store, scene.paster.coordinator, prompt, scene.paster.beeper);
    const QByteArray html = "<pre>echo copied from a page\n</pre>";
    ClipItem clip = test::makeClip(ClipItem::ContentType::text, {{QStringLiteral("public.html"), html, html.size()}});
    clip.content = QStringLiteral("echo copied from a page\n");
    QVERIFY(router.pasteClip(clip, scene.focus.frontmostApplication(), PasteCoordinator::quickPasteTiming));

    QTRY_COMPARE(scene.terminal.lineRead(), std::optional<QByteArray>("echo copied from a page"));
    QCOMPARE(scene.paster.beeper.count, 0);
    // The HTML stays first, for the programs that read it.
    const QList<QByteArray> targets = test::clipboardTarget(QStringLiteral("TARGETS")).split('\n');
    QVERIFY2(targets.contains("text/html") && targets.indexOf("text/html") < targets.indexOf("UTF8_STRING"),
             targets.join(' ').constData());
    QCOMPARE(test::clipboardTarget(QStringLiteral("text/html")), html);
    QCOMPARE(test::clipboardTarget(QStringLiteral("UTF8_STRING")), QByteArray("echo copied from a page\n"));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11TerminalPaste test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11terminalpaste.moc"
