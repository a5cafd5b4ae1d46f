#include "DesktopPaster.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/WindowFocus.h"
#include "support/TestDeadline.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace tallowick;

namespace {

// A terminal whose shell reads one line and writes it to a file, as a user's command would.
class Terminal {
public:
    Terminal(const QString &program, const QStringList &arguments, const QString &folder)
        : m_ready(folder + "/ready"), m_line(folder + "/line")
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NO_AT_BRIDGE", "1"); // no accessibility bus for a GTK terminal to start
        m_process.setProcessEnvironment(environment);
    }
    ~Terminal()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool start()
    {
        m_process.start();
        return m_process.waitForStarted();
    }
    bool shellIsReading() const { return QFile::exists(m_ready); }
    std::optional<QByteArray> lineRead() const
    {
        QFile file(m_line);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

private:
    QString m_ready;
    QString m_line;
    QProcess m_process;
};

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
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // before the shell command
    QTest::addColumn<bool>("commandAsOneArgument");
    QTest::addColumn<QString>("windowClass");

    // xterm binds no clipboard paste key: Ctrl+V and Ctrl+Shift+V arrive as the byte 0x16.
    QTest::newRow("xterm") << "xterm" << QStringList{"-e"} << false << "XTerm";
    // A VTE terminal: Ctrl+V arrives as 0x16, Ctrl+Shift+V pastes.
    QTest::newRow("sakura") << "sakura" << QStringList{"-x"} << true << "Sakura";
}

void TestX11TerminalPaste::pastedTextReachesTheTerminalsShell()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, commandAsOneArgument);
    QFETCH(QString, windowClass);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString script = folder.filePath("read-line.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("echo > ready; IFS= read -r line; printf '%s' \"$line\" > line\n");
    file.close();
    const QString command = QStringLiteral("cd '%1' && sh '%2'").arg(folder.path(), script);
    if (commandAsOneArgument)
        arguments << QStringLiteral("sh -c \"%1\"").arg(command);
    else
        arguments << "sh" << "-c" << command;

    Terminal terminal(program, arguments, folder.path());
    QVERIFY(terminal.start());
    QTRY_VERIFY(terminal.shellIsReading());
    QTRY_COMPARE(activeClass(), windowClass);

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
