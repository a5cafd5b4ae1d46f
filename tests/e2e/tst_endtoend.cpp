#include "AppProcess.h"
#include "DesktopUser.h"
#include "platform/AppIdentity.h"
#include "platform/LibSecretBackend.h"
#include "support/FakeHostedService.h"
#include "support/KeyTarget.h"
#include "support/TerminalTarget.h"
#include "support/TestDeadline.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// The instruction every request starts with.
const QString kSystemInstruction = QStringLiteral(
    "You are a Linux clipboard and writing assistant.\n"
    "\n"
    "You receive:\n"
    "\u2022 Zero or more clipboard items (text, code, data, or HTML), included as Context.\n"
    "\u2022 A user prompt describing what to do.\n"
    "\n"
    "Your job:\n"
    "Return a single, clean output the user can paste directly \u2014 no options, no commentary.\n"
    "\n"
    "Guidelines:\n"
    "1. Use clipboard items only if relevant.\n"
    "2. Match the style/tone of clipboard context unless told otherwise.\n"
    "3. For tables: prefer (TSV), fallback to (HTML), then (plain).\n"
    "4. If asked to rephrase or translate, return the result only \u2014 no notes.\n"
    "5. If code is requested, return the code block only, do not return markdown fences or prefixes unless asked.\n"
    "6. Avoid repeating instructions.");

// Secrets the program is given; none may end up in its files or its log.
const QString kApiKey = QStringLiteral("sk-e2e-4c1f9a7d2b6e8035");
const QString kAccessToken = QStringLiteral("e2e-access-9b2d7f41c6a3");
const QString kRefreshToken = QStringLiteral("e2e-refresh-3e8a0c5d7f12");
const QString kAuthStateAccount = QStringLiteral("localProxy.authState.v1");
const QString kGuestSubject = QStringLiteral("guest:e2e");

const QString kFirstClip = QStringLiteral("e2e clip one");
const QString kSecondClip = QStringLiteral("e2e clip two");
const QString kFailingPrompt = QStringLiteral("This will fail");

ScriptedResponse answer(const QString &text)
{
    const QJsonObject part{{"type", "output_text"}, {"text", text}};
    const QJsonObject item{{"type", "message"}, {"role", "assistant"}, {"content", QJsonArray{part}}};
    return ScriptedResponse::json(200, QJsonDocument(QJsonObject{{"output", QJsonArray{item}}}).toJson());
}

// Every string anywhere in a JSON value.
void collectStrings(const QJsonValue &value, QStringList &strings)
{
    if (value.isString())
        strings.append(value.toString());
    for (const QJsonValue &element : value.toArray())
        collectStrings(element, strings);
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        collectStrings(it.value(), strings);
}

QJsonArray jsonArray(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).array();
}

QString turnField(const QJsonArray &turns, int index, const char *member)
{
    return turns.at(index).toObject().value(QLatin1String(member)).toString();
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QString clipboardText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    return xclip.waitForFinished(testDeadlineMs()) ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
}

// Every file under a folder with its contents.
QHash<QString, QByteArray> filesUnder(const QString &folder)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

} // namespace

// The whole application as a user meets it in a desktop: the real program against a hosted
// service on 127.0.0.1, another program's window to paste into, copies made with xclip and keys
// pressed through XTest. The cases run in order, each going on from where the one before ended.
class TestEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void firstLaunchSignsInAsGuest();
    void trayIconDocksWithoutTakingTheKeyboard();
    void copyBecomesAClip();
    void secondStartExitsAndChangesNothing();
    void hotKeyOpensThePanelAtThePointerWithTheKeyboard_data();
    void hotKeyOpensThePanelAtThePointerWithTheKeyboard();
    void submitPastesTheAnswerWhereTheUserCameFrom();
    void askKeepsTheAnswerInTheHistoryOnly();
    void quickPastePastesThePickedClip();
    void errorAnswerShowsRequestFailed();
    void submitPastesTheAnswerIntoATerminal();
    void ctrlQEndsTheProgram();
    void noSecretInAnyFileOrTheLog();

private:
    // Brings the other program's window to the front, as the user would click it.
    void activateTarget();
    void setNumLock(bool on);
    // Presses a hot key and waits until a window of the program has the keyboard.
    bool openWithHotKey(const QList<quint32> &chord);
    // How many paste keys the other program's window received.
    qsizetype pasteKeys() const { return m_target.keys().count(QStringLiteral("press V Ctrl")); }
    // Presses Esc until no window of the program is left on the screen.
    void closeEverything();
    void copy(const QString &text);
    // The stored turns once there are at least count; none when they do not come in time.
    QJsonArray waitForTurns(int count);

    FakeHostedService m_service;
    DesktopUser m_user;
    KeyTarget m_target{QStringLiteral(KEY_TARGET)};
    std::unique_ptr<AppProcess> m_app;
    std::unique_ptr<QProcess> m_copier; // the last copy's owner, kept until the next copy
    LibSecretBackend m_secrets;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_user.isConnected());
    // A first launch: no session left in the keyring by an earlier run.
    m_secrets.remove(bundleIdentifier, kAuthStateAccount);
    m_service.scriptNext(QStringLiteral("auth/guest"),
                         ScriptedResponse::json(200, QJsonDocument(QJsonObject{{"access_token", kAccessToken},
                                                                                {"refresh_token", kRefreshToken},
                                                                                {"token_type", "bearer"}})
                                                         .toJson()));
    // The service knows the pair it gave, as the real one does: the refresh the program makes
    // when it first becomes active succeeds, so that no later activation starts another. (One
    // still open when Ctrl+Q ends the program is another case than the ones here.)
    m_service.acceptTokens(kGuestSubject, {kAccessToken, kRefreshToken});
    QVERIFY(m_target.start());
    QTRY_COMPARE(m_user.focusWindow(), m_target.window());
    QTRY_COMPARE(m_user.activeWindow(), m_target.window());

    const QHash<QString, QString> keys{{"OPENAI_API_KEY", kApiKey}, {"ANTHROPIC_API_KEY", kApiKey},
                                       {"GEMINI_API_KEY", kApiKey}, {"LLAMA_API_KEY", kApiKey}};
    m_app = std::make_unique<AppProcess>(QStringLiteral(TALLOWICK_PROGRAM), m_service.baseURL(), keys);
    QVERIFY(m_app->start());
    QVERIFY2(AppProcess::waitUntilHotKeysHeld(m_user, testDeadlineMs()), m_app->log().constData());
}

void TestEndToEnd::cleanupTestCase()
{
    setNumLock(false);
    if (m_app && m_app->isRunning())
        m_app->terminate(testDeadlineMs());
}

void TestEndToEnd::firstLaunchSignsInAsGuest()
{
    QTRY_COMPARE(m_service.requestsTo(QStringLiteral("auth/guest")).size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(m_service.requestsTo("auth/guest").first().body).object();
    QVERIFY(!body.value("guest_identifier").toString().isEmpty());
    QVERIFY(!body.value("device_id").toString().isEmpty());
    // The session went to the Secret Service.
    QTRY_VERIFY(m_secrets.find(bundleIdentifier, kAuthStateAccount).data.contains(kAccessToken.toUtf8()));
}

void TestEndToEnd::trayIconDocksWithoutTakingTheKeyboard()
{
    QTRY_VERIFY(!m_user.embeddedWindowsOf(m_app->pid()).isEmpty());
    // No window of its own comes up at launch: the shortcuts sheet is turned off in its settings.
    QVERIFY(m_user.visibleWindowsOf(m_app->pid()).isEmpty());
    QCOMPARE(m_user.focusWindow(), m_target.window());
}

void TestEndToEnd::copyBecomesAClip()
{
    copy(kFirstClip);
    QTRY_VERIFY(m_app->readDataFile("items.json").contains(kFirstClip.toUtf8()));
}

void TestEndToEnd::secondStartExitsAndChangesNothing()
{
    const QHash<QString, QByteArray> before = filesUnder(m_app->root());
    const auto [status, output] = m_app->runSecondInstance(testDeadlineMs());
    QVERIFY2(status.has_value(), output.constData());
    QVERIFY2(*status != 0, output.constData());
    QVERIFY2(output.contains("already running"), output.constData());
    QVERIFY(m_app->isRunning());
    QCOMPARE(filesUnder(m_app->root()), before);
    // The first one still records copies.
    copy(kSecondClip);
    QTRY_VERIFY(m_app->readDataFile("items.json").contains(kSecondClip.toUtf8()));
}

void TestEndToEnd::hotKeyOpensThePanelAtThePointerWithTheKeyboard_data()
{
    QTest::addColumn<QList<quint32>>("chord");
    QTest::addColumn<bool>("numLock");
    QTest::addColumn<QPoint>("pointer");

    QTest::newRow("Ctrl+Alt+V") << QList<quint32>{keysym::control, keysym::alt, keysym::v} << false
                                << QPoint(200, 150);
    QTest::newRow("Ctrl+Alt+V with NumLock on") << QList<quint32>{keysym::control, keysym::alt, keysym::v} << true
                                                << QPoint(420, 260);
    QTest::newRow("Ctrl+Super+Space") << QList<quint32>{keysym::control, keysym::super, keysym::space} << false
                                      << QPoint(300, 340);
}

void TestEndToEnd::hotKeyOpensThePanelAtThePointerWithTheKeyboard()
{
    QFETCH(QList<quint32>, chord);
    QFETCH(bool, numLock);
    QFETCH(QPoint, pointer);

    activateTarget();
    setNumLock(numLock);
    m_user.movePointer(pointer);
    QCOMPARE(m_user.pointer(), pointer);
    QVERIFY(openWithHotKey(chord));
    const std::optional<QRect> panel = m_user.geometry(m_user.focusWindow());
    QVERIFY(panel);
    QCOMPARE(panel->topLeft(), pointer);
    closeEverything();
    setNumLock(false);
}

void TestEndToEnd::submitPastesTheAnswerWhereTheUserCameFrom()
{
    const QString reply = QStringLiteral("Bonjour from the service");
    m_service.scriptNext(QStringLiteral("v1/responses"), answer(reply));
    activateTarget();
    QVERIFY(openWithHotKey({keysym::control, keysym::alt, keysym::v}));
    QVERIFY(xdotool({"type", "--delay", "5", "Say hello in French"}));
    m_user.pressChord({keysym::control, keysym::enter});

    QTRY_COMPARE(m_service.requestsTo(QStringLiteral("v1/responses")).size(), 1);
    const RecordedRequest request = m_service.requestsTo(QStringLiteral("v1/responses")).first();
    // The guest's access token, the first one or the one its refresh brought.
    const QByteArray authorization = request.header("Authorization");
    QVERIFY2(authorization.startsWith("Bearer "), authorization.constData());
    QCOMPARE(m_service.subjectOf(QString::fromUtf8(authorization.mid(7))), std::optional<QString>(kGuestSubject));
    QStringList sent;
    collectStrings(QJsonDocument::fromJson(request.body).object(), sent);
    QVERIFY2(sent.contains(kSystemInstruction), request.body.constData());
    const QString prompt = QStringLiteral("User prompt:\nSay hello in French");
    const QString context = QStringLiteral("\n\n---\nContext #1:\n");
    QVERIFY2(sent.contains(prompt), request.body.constData());
    QVERIFY2(!sent.filter(context).isEmpty(), request.body.constData());
    // The newest clip is the context chosen by default.
    QVERIFY2(!sent.filter(kSecondClip).isEmpty(), request.body.constData());

    QTRY_VERIFY(m_target.pasted(reply));
    QCOMPARE(pasteKeys(), 1);
    QCOMPARE(clipboardText(), reply);
    QCOMPARE(m_user.focusWindow(), m_target.window());

    const QJsonArray turns = waitForTurns(2);
    QCOMPARE(turns.size(), 2);
    QCOMPARE(turnField(turns, 0, "who"), QStringLiteral("user"));
    const QString userTurn = turnField(turns, 0, "text");
    QVERIFY(userTurn.startsWith(prompt));
    QVERIFY(userTurn.contains(context));
    QVERIFY(userTurn.contains(kSecondClip));
    QCOMPARE(turnField(turns, 1, "who"), QStringLiteral("assistant"));
    QCOMPARE(turnField(turns, 1, "text"), reply);
}

void TestEndToEnd::askKeepsTheAnswerInTheHistoryOnly()
{
    const QString reply = QStringLiteral("An answer to keep");
    m_service.scriptNext(QStringLiteral("v1/responses"), answer(reply));
    activateTarget();
    QVERIFY(openWithHotKey({keysym::control, keysym::alt, keysym::v}));
    const qsizetype windows = m_user.visibleWindowsOf(m_app->pid()).size();
    QVERIFY(xdotool({"type", "--delay", "5", "Only tell me"}));
    m_user.pressChord({keysym::shift, keysym::enter});

    const QJsonArray turns = waitForTurns(4);
    QCOMPARE(turns.size(), 4);
    QVERIFY(turnField(turns, 2, "text").startsWith(QStringLiteral("User prompt:\nOnly tell me")));
    QCOMPARE(turnField(turns, 3, "text"), reply);
    // The chat history opens beside the panel.
    QTRY_VERIFY(m_user.visibleWindowsOf(m_app->pid()).size() > windows);
    QVERIFY(m_user.keyboardIsWith(m_app->pid()));
    QCOMPARE(pasteKeys(), 1);
    QCOMPARE(clipboardText(), QStringLiteral("Bonjour from the service"));
    closeEverything();
}

void TestEndToEnd::quickPastePastesThePickedClip()
{
    activateTarget();
    m_user.movePointer(QPoint(500, 400));
    QVERIFY(openWithHotKey({keysym::shift, keysym::super, keysym::v}));
    // The list hangs below the pointer, its corner 16 pixels up and left of it.
    const std::optional<QRect> list = m_user.geometry(m_user.focusWindow());
    QVERIFY(list);
    QCOMPARE(list->topLeft(), QPoint(484, 384));
    // The search field has the keyboard: typing narrows the list to the older clip.
    QVERIFY(xdotool({"type", "--delay", "5", "clip one"}));
    m_user.pressChord({keysym::enter});
    QTRY_VERIFY(m_target.pasted(kFirstClip));
    QCOMPARE(pasteKeys(), 2);
    QCOMPARE(m_user.focusWindow(), m_target.window());
}

void TestEndToEnd::errorAnswerShowsRequestFailed()
{
    const QString error = QStringLiteral("<b>Service down</b> & out");
    m_service.scriptNext(QStringLiteral("v1/responses"),
                         ScriptedResponse::json(500, QJsonDocument(QJsonObject{{"error", QJsonObject{{"type", "server_error"},
                                                                                                       {"message", error}}}})
                                                         .toJson()));
    activateTarget();
    QVERIFY(openWithHotKey({keysym::control, keysym::super, keysym::space}));
    QVERIFY(xdotool({"type", "--delay", "5", kFailingPrompt}));
    m_user.pressChord({keysym::control, keysym::enter});

    const auto alertOpen = [this] {
        for (quint32 window : m_user.visibleWindowsOf(m_app->pid())) {
            // The desktop's title bar adds the program's name after a dash.
            if (m_user.title(window).startsWith(QStringLiteral("Request failed")))
                return true;
        }
        return false;
    };
    const auto titles = [this] {
        QStringList titles;
        for (quint32 window : m_user.visibleWindowsOf(m_app->pid()))
            titles.append(m_user.title(window));
        return titles.join(QStringLiteral(" | ")) + QStringLiteral("\n") + QString::fromUtf8(m_app->log());
    };
    QTRY_VERIFY2(alertOpen(), qPrintable(titles()));
    // The failure reaches the log too, with its reason and without the service's body.
    QVERIFY2(m_app->log().contains("tallowick: Request failed: HTTP 500 (the answer's body is not logged)"),
             m_app->log().constData());
    QVERIFY(!m_app->log().contains("Service down"));
    QVERIFY(m_user.keyboardIsWith(m_app->pid()));
    m_user.pressChord({keysym::enter});
    QTRY_VERIFY(!alertOpen());
    QCOMPARE(pasteKeys(), 2);
    QCOMPARE(waitForTurns(4).size(), 4);
    closeEverything();
}

// xterm binds no clipboard paste key: the answer reaches its shell through PRIMARY.
void TestEndToEnd::submitPastesTheAnswerIntoATerminal()
{
    m_service.scriptNext(QStringLiteral("v1/responses"), answer(QStringLiteral("echo first\necho second")));
    TerminalTarget terminal(TerminalTarget::Kind::xterm);
    QVERIFY(terminal.start());
    const auto terminalHasTheKeyboard = [this] {
        const quint32 focus = m_user.focusWindow();
        return focus != 0 && focus != m_target.window() && m_user.pidOf(focus) != m_app->pid()
            && m_user.activeWindow() == focus;
    };
    QTRY_VERIFY(terminalHasTheKeyboard());
    QVERIFY(openWithHotKey({keysym::control, keysym::alt, keysym::v}));
    QVERIFY(xdotool({"type", "--delay", "5", "List the files"}));
    m_user.pressChord({keysym::control, keysym::enter});

    // The shell read the answer's first line as the user's own input (and then ended).
    const auto readLine = [&terminal] { return terminal.lineRead().value_or("(nothing read)"); };
    QTRY_VERIFY2(readLine() == "echo first", (readLine() + "\n" + m_app->log()).constData());
    QCOMPARE(pasteKeys(), 2);
    QVERIFY(m_user.visibleWindowsOf(m_app->pid()).isEmpty());
    QCOMPARE(waitForTurns(6).size(), 6);
}

void TestEndToEnd::ctrlQEndsTheProgram()
{
    activateTarget();
    QVERIFY(openWithHotKey({keysym::control, keysym::alt, keysym::v}));
    m_user.pressChord({keysym::control, keysym::q});
    const std::optional<int> status = m_app->waitForExit(testDeadlineMs());
    QVERIFY2(status == std::optional<int>(0), m_app->log().constData());
}

void TestEndToEnd::noSecretInAnyFileOrTheLog()
{
    const QHash<QString, QByteArray> files = filesUnder(m_app->root());
    QVERIFY(files.contains(m_app->dataFile("items.json")));
    const QByteArray log = m_app->log();
    for (const QString &secret : {kApiKey, kAccessToken, kRefreshToken}) {
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(!it.value().contains(secret.toUtf8()), qPrintable(it.key()));
        QVERIFY2(!log.contains(secret.toUtf8()), log.constData());
    }
    // Nor, in the log, what the user wrote or copied.
    for (const QString &text : {kFailingPrompt, kFirstClip, kSecondClip})
        QVERIFY2(!log.contains(text.toUtf8()), log.constData());
}

void TestEndToEnd::activateTarget()
{
    QVERIFY(xdotool({"windowactivate", "--sync", QString::number(m_target.window())}));
    QTRY_COMPARE(m_user.focusWindow(), m_target.window());
    // The program asks the window manager where the user works when its hot key comes.
    QTRY_COMPARE(m_user.activeWindow(), m_target.window());
}

void TestEndToEnd::setNumLock(bool on)
{
    if (m_user.isNumLockOn() != on)
        m_user.pressChord({keysym::numLock});
    QTRY_COMPARE(m_user.isNumLockOn(), on);
}

bool TestEndToEnd::openWithHotKey(const QList<quint32> &chord)
{
    m_user.pressChord(chord);
    return QTest::qWaitFor([this] { return m_user.keyboardIsWith(m_app->pid()); }, testDeadlineMs());
}

void TestEndToEnd::closeEverything()
{
    for (int left = 5; left > 0 && !m_user.visibleWindowsOf(m_app->pid()).isEmpty(); --left) {
        const qsizetype open = m_user.visibleWindowsOf(m_app->pid()).size();
        m_user.pressChord({keysym::escape});
        QVERIFY(QTest::qWaitFor([&] { return m_user.visibleWindowsOf(m_app->pid()).size() < open; }, testDeadlineMs()));
    }
    QVERIFY(m_user.visibleWindowsOf(m_app->pid()).isEmpty());
}

void TestEndToEnd::copy(const QString &text)
{
    auto copier = std::make_unique<QProcess>();
    copier->start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard"});
    QVERIFY(copier->waitForStarted(testDeadlineMs()));
    copier->write(text.toUtf8());
    copier->closeWriteChannel();
    QTRY_COMPARE(clipboardText(), text);
    if (m_copier) {
        m_copier->kill();
        m_copier->waitForFinished();
    }
    m_copier = std::move(copier);
}

QJsonArray TestEndToEnd::waitForTurns(int count)
{
    QJsonArray turns;
    const auto stored = [&] {
        turns = jsonArray(m_app->readDataFile("chat_history.json"));
        return turns.size() >= count;
    };
    return QTest::qWaitFor(stored, testDeadlineMs()) ? turns : QJsonArray();
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
