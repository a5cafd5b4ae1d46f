#include "DesktopPaster.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/WindowFocus.h"
#include "support/TerminalTarget.h"
#include "support/TestDeadline.h"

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

} // namespace

// Real terminals as paste targets: each reads the pasted text only with its own paste key.
class TestX11TerminalPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void pastedTextReachesTheTerminalsShell_data();
    void pastedTextReachesTheTerminalsShell();
};

void TestX11TerminalPaste::pastedTextReachesTheTerminalsShell_data()
{
    QTest::addColumn<test::TerminalTarget::Kind>("kind");

    // xterm binds no clipboard paste key: Ctrl+V and Ctrl+Shift+V arrive as the byte 0x16.
    QTest::newRow("xterm") << test::TerminalTarget::Kind::xterm;
    // A VTE terminal: Ctrl+V arrives as 0x16, Ctrl+Shift+V pastes.
    QTest::newRow("sakura") << test::TerminalTarget::Kind::sakura;
}

void TestX11TerminalPaste::pastedTextReachesTheTerminalsShell()
{
    QFETCH(test::TerminalTarget::Kind, kind);

    test::TerminalTarget terminal(kind);
    QVERIFY(terminal.start());
    QTRY_COMPARE(activeClass(), terminal.windowClass());

    WindowFocus focus;
    test::DesktopPaster paster(focus);
    std::optional<bool> pasted;
    paster.coordinator.paste(textItem("echo the answer\n"), focus.frontmostApplication(), PasteCoordinator::answerTiming,
                             [&pasted](bool result) { pasted = result; });

    QTRY_COMPARE(terminal.lineRead(), std::optional<QByteArray>("echo the answer"));
    QTRY_VERIFY(pasted.has_value());
    QVERIFY(*pasted);
    QCOMPARE(paster.beeper.count, 0);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11TerminalPaste test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11terminalpaste.moc"
