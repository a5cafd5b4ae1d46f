#include "AppProcess.h"
#include "DesktopUser.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <optional>

using namespace tallowick::test;

namespace {

constexpr char kTurns[] = R"([{"who": "user", "text": "a question", "at": 1},
    {"who": "assistant", "text": "an answer", "at": 2}])";
constexpr char kCopied[] = "a copied line";
constexpr quint16 kShift = 0x0001, kSuper = 0x0040; // X modifier masks: Shift, Mod4

bool writeDataFile(const AppProcess &app, const QString &name, const QByteArray &bytes)
{
    QFile file(app.dataFile(name));
    return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Every way the user ends the program, with each of its windows open: none of them may call the
// quit off. Each case starts the program afresh.
class TestQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitsWithAnyWindowOpen_data();
    void quitsWithAnyWindowOpen();

private:
    // Opens the window as the user does; false when it did not come up in time.
    bool open(const AppProcess &app, const QString &window);
    bool openWithKeys(const AppProcess &app, const QList<quint32> &chord, qsizetype windows);
    bool copyAndWaitUntilRecorded(const AppProcess &app);
    // Until the program holds the hot key: it takes its keys one after the other at launch.
    bool waitUntilHeld(quint32 keysym, quint16 modifiers);

    DesktopUser m_user;
};

void TestQuit::quitsWithAnyWindowOpen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("way");
    // Whether a quit was called off depended on an order of the windows that each process draws
    // anew: the tray menu is tried over several starts.
    QTest::addColumn<int>("starts");
    QTest::newRow("tray menu, Ctrl+Q") << "tray menu" << "Ctrl+Q" << 8;
    QTest::newRow("tray menu, its Quit item") << "tray menu" << "Quit item" << 1;
    QTest::newRow("tray menu, SIGTERM") << "tray menu" << "SIGTERM" << 1;
    QTest::newRow("prompt panel, Ctrl+Q") << "panel" << "Ctrl+Q" << 1;
    QTest::newRow("chat history list, Ctrl+Q") << "chat history" << "Ctrl+Q" << 1;
    QTest::newRow("clear-history alert, Ctrl+Q") << "alert" << "Ctrl+Q" << 1;
    QTest::newRow("quick-paste list, Ctrl+Q") << "quick paste" << "Ctrl+Q" << 1;
}

void TestQuit::quitsWithAnyWindowOpen()
{
    QFETCH(QString, window);
    QFETCH(QString, way);
    QFETCH(int, starts);
    QVERIFY(m_user.isConnected());
    for (int start = 1; start <= starts; ++start) {
        // Nothing listens there: the guest sign-in fails at once, and this test is not about it.
        AppProcess app(QStringLiteral(TALLOWICK_PROGRAM), QUrl(QStringLiteral("http://127.0.0.1:9/")));
        QVERIFY(writeDataFile(app, QStringLiteral("chat_history.json"), kTurns));
        QVERIFY(app.start());
        QVERIFY2(AppProcess::waitUntilHotKeysHeld(m_user, testDeadlineMs()), app.log().constData());
        QVERIFY2(open(app, window), app.log().constData());

        std::optional<int> status;
        if (way == QStringLiteral("SIGTERM")) {
            status = app.terminate(testDeadlineMs());
        } else {
            if (way == QStringLiteral("Quit item"))
                m_user.pressChord({keysym::up}); // from no item, Up chooses the last
            m_user.pressChord(way == QStringLiteral("Quit item") ? QList<quint32>{keysym::enter}
                                                                  : QList<quint32>{keysym::control, keysym::q});
            status = app.waitForExit(testDeadlineMs());
        }
        QVERIFY2(status == std::optional<int>(0), qPrintable(QStringLiteral("start %1: %2").arg(start).arg(
                                                      QString::fromUtf8(app.log()))));
    }
}

bool TestQuit::open(const AppProcess &app, const QString &window)
{
    if (window == QStringLiteral("tray menu")) {
        QList<quint32> icons;
        if (!QTest::qWaitFor([&] { return !(icons = m_user.embeddedWindowsOf(app.pid())).isEmpty(); },
                             testDeadlineMs()))
            return false;
        const std::optional<QRect> icon = m_user.geometry(icons.first());
        if (!icon)
            return false;
        m_user.movePointer(icon->center());
        m_user.click(1);
        // The menu takes the keyboard a moment after it shows; a key before that goes elsewhere.
        return QTest::qWaitFor(
            [&] { return !m_user.visibleWindowsOf(app.pid()).isEmpty() && m_user.keyboardHeldByAnother(); },
            testDeadlineMs());
    }
    if (window == QStringLiteral("quick paste"))
        return copyAndWaitUntilRecorded(app) && waitUntilHeld(keysym::v, kShift | kSuper)
            && openWithKeys(app, {keysym::shift, keysym::super, keysym::v}, 1);
    if (!openWithKeys(app, {keysym::control, keysym::alt, keysym::v}, 1))
        return false;
    if (window == QStringLiteral("chat history")) // the list, and the preview of its chosen turn
        return openWithKeys(app, {keysym::control, keysym::h}, 3);
    if (window == QStringLiteral("alert"))
        return openWithKeys(app, {keysym::control, keysym::y}, 2);
    return true;
}

// Recorded means the history has loaded: the list then has a clip to show.
bool TestQuit::copyAndWaitUntilRecorded(const AppProcess &app)
{
    QProcess copier;
    copier.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard"});
    if (!copier.waitForStarted(testDeadlineMs()))
        return false;
    copier.write(kCopied);
    copier.closeWriteChannel();
    const bool recorded = QTest::qWaitFor([&] { return app.readDataFile(QStringLiteral("items.json")).contains(kCopied); },
                                          testDeadlineMs());
    copier.kill();
    copier.waitForFinished();
    return recorded;
}

bool TestQuit::waitUntilHeld(quint32 keysym, quint16 modifiers)
{
    return QTest::qWaitFor([&] { return !m_user.canGrab(keysym, modifiers); }, testDeadlineMs());
}

bool TestQuit::openWithKeys(const AppProcess &app, const QList<quint32> &chord, qsizetype windows)
{
    m_user.pressChord(chord);
    return QTest::qWaitFor(
        [&] { return m_user.visibleWindowsOf(app.pid()).size() >= windows && m_user.keyboardIsWith(app.pid()); },
        testDeadlineMs());
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
