/*
 * Tests the request runner end to end: Shell wires a prompt panel, paste coordinator, focus
 * keeper, history store and model store to a RequestRunner, whose chat client posts to a scripted
 * recording server on 127.0.0.1. Each test submits a prompt through the panel or straight to
 * submitPrompt. It then waits on what can be seen from outside: open connections and recorded
 * requests, clipboard types, counted paste keys and beeps, activated applications, history turns,
 * the error alert and the history popover. init gives each test clean folders, an in-memory
 * keychain and reset login state before any Shell is built. Scripted response delays keep a
 * request open long enough to cancel it, supersede it or move the panel on.
 */
#include "app/CommandVSender.h"
#include "app/FocusKeeper.h"
#include "app/PasteCoordinator.h"
#include "app/RequestRunner.h"
#include "chat/ChatClient.h"
#include "chat/ChatHistoryStore.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "chat/ModelStore.h"
#include "panel/Alert.h"
#include "panel/ChatHistoryVC.h"
#include "panel/NonDraggingButton.h"
#include "panel/Popover.h"
#include "panel/PromptInput.h"
#include "panel/PromptPanel.h"
#include "platform/Dates.h"
#include "platform/HttpSession.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/FakeHttpServer.h"
#include "support/LogLines.h"
#include "support/MemoryPasteboard.h"
#include "support/MemorySecretBackend.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "panel/PanelParts.h"
#include "panel/PanelTestMain.h"
#include "panel/PanelTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

using namespace tallowick;
using test::closedPortURL;
using test::ScriptedResponse;

namespace {

// The one route the scripted server answers; every test routes POST here or installs a handler
// that sees each request body.
const QString kChatPath = QStringLiteral("/v1/chat/completions");
// The clipboard type clipboardText reads and the type a plain-prose answer alone is put under.
const QString kPlain = QStringLiteral("public.utf8-plain-text");

QCoro::Task<std::shared_ptr<ChatProvider>> readyClient(std::shared_ptr<ChatProvider> client)
{
    co_return client;
}
const QString kHTML = QStringLiteral("public.html");
const QString kRTF = QStringLiteral("public.rtf");
// Frontmost when a Shell is built and recorded by the keeper then; the paste tests expect exactly
// this application to be activated.
const AppHandle kTarget{0x400001, QStringLiteral("Editor"), 4242};
const AppHandle kLaterApp{0x500001, QStringLiteral("Browser"), 5353};

// Builds a 200 JSON body with the text under completion_message.content.text, which the
// Llama-configured client in Shell turns into the answer. delayMs holds the response back so a
// test can act while the connection is still open.
ScriptedResponse answer(const QString &text, int delayMs = 0)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    ScriptedResponse response = ScriptedResponse::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("completion_message"), message}}).toJson(QJsonDocument::Compact));
    response.delayMs = delayMs;
    return response;
}

// The shell around one request runner: the panel wired to it as the application wires it, the chat client
// talking to a recording server on 127.0.0.1, an in-memory clipboard, a focus double whose
// frontmost application the test sets, and counted paste keys and beeps.
struct Shell {
    // Connects the panel's submit and cancel signals to the runner as the application does. It
    // also makes kTarget frontmost and records it, so kTarget is the keeper's previous application
    // before any submission.
    Shell()
    {
        QObject::connect(&panel, &PromptPanel::onSubmitWithContexts, &runner, &RequestRunner::submitPrompt);
        QObject::connect(&panel, &PromptPanel::onCancelChat, &runner, &RequestRunner::cancelChat);
        focus.frontmost = kTarget;
        keeper.recordFrontmost();
    }

    // Returns false if the panel is not visible within the test deadline; tests that check hiding,
    // alerts or the popover need it shown first.
    bool showPanel()
    {
        panel.showAtMouse();
        return QTest::qWaitFor([this] { return panel.isVisible(); }, test::testDeadlineMs());
    }

    // Goes through the panel rather than the runner, so the prompt reaches submitPrompt by way of
    // onSubmitWithContexts.
    void submit(const QString &prompt, SubmitMode mode)
    {
        test::parts(panel).input()->setPromptText(prompt);
        panel.submit(mode);
    }

    // Empty when the pasteboard holds no item, and also when the first item has no plain-text
    // data.
    QString clipboardText() const
    {
        return pasteboard.items().isEmpty() ? QString()
                                            : QString::fromUtf8(pasteboard.items().first().data(kPlain).value_or(""));
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        for (const ChatTurn &turn : history.turns())
            texts.append(turn.text);
        return texts;
    }

    // Finds the open error alert's button by its visible title and clicks it; the check fails if
    // no button has that title.
    void pressAlertButton(const QString &title)
    {
        const QList<QPushButton *> buttons = runner.errorAlert()->findChildren<QPushButton *>();
        const auto it = std::find_if(buttons.begin(), buttons.end(),
                                     [&](QPushButton *button) { return button->text() == title; });
        QVERIFY(it != buttons.end());
        (*it)->click();
    }

    // Members are built in declaration order: the server comes before the client that reads its
    // URL, and every part the runner references comes before the runner.
    test::FakeHttpServer server;
    HttpSession session;
    // A shared pointer member rather than a fixed client, because the runner's factory re-reads it
    // on each request.
    std::shared_ptr<ChatProvider> client =
        std::make_shared<ChatClient>(ChatVendor::llama(QStringLiteral("key"), server.url()), &session);
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    test::FakeFocusControl focus;
    test::FakeKeySender keys;
    CommandVSender commandV{keys};
    PasteCoordinator coordinator{pasteboard, focus, beeper, commandV};
    FocusKeeper keeper{focus};
    // The history source is a lambda, so the panel reaches the history store only when the popover
    // asks, even though history is declared later.
    PromptPanel panel{beeper, pasteboard, NotificationCenter::instance(),
                      PopoverSources{[this] { return history.turns(); }, {}}};
    ChatHistoryStore history;
    ModelStore models;
    // The runner gets its client through readyClient and an empty PageSources for every request.
    RequestRunner runner{{panel, keeper, coordinator, history, models, [this](CancelToken) { return readyClient(client); },
                          [](CancelToken) { return PageSources(); }}};
};

} // namespace

class TestRequestRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cancelWhileRunningEndsTheTransferAndDropsTheAnswer();
    void onlyTheSecondOfTwoQuickSubmissionsDelivers();
    void errorAlerts_data();
    void errorAlerts();
    void submitPutsTheAnswerOnTheClipboard_data();
    void submitPutsTheAnswerOnTheClipboard();
    void pasteTargetIsFixedAtSubmission();
    void askShowsTheAnswerInTheHistory_data();
    void askShowsTheAnswerInTheHistory();
    void askOpensNoHistoryWhenThePanelMovedOn_data();
    void askOpensNoHistoryWhenThePanelMovedOn();
    void storedUserTurnIsTheWholeUserMessage();
};

void TestRequestRunner::init()
{
    test::useCleanTestFolders();
    setKeychainBackend(std::make_shared<test::MemorySecretBackend>());
    LocalAuthStore::resetCachedState();
}

void TestRequestRunner::cancelWhileRunningEndsTheTransferAndDropsTheAnswer()
{
    Shell shell;
    // A 3000 ms delay keeps the answer unwritten while Escape is pressed.
    shell.server.route("POST", kChatPath, answer(QStringLiteral("too late"), 3000));
    shell.submit(QStringLiteral("question"), SubmitMode::pasteAndClipboard);
    QVERIFY(shell.panel.isBusy());
    QVERIFY(shell.runner.isChatInFlight());
    // Waiting until the server has the request makes sure there is an open connection for the
    // cancel to end.
    QVERIFY(shell.server.waitForRequests(1));
    QCOMPARE(shell.server.openConnections(), 1);

    // Escape on the busy panel.
    QTest::keyClick(test::parts(shell.panel).input(), Qt::Key_Escape);
    QVERIFY(!shell.panel.isBusy());
    QVERIFY(!shell.runner.isChatInFlight());
    QVERIFY(test::parts(shell.panel).submitButton()->isEnabled());
    // The transfer ends now: the connection closes before the server wrote the answer.
    QTRY_COMPARE(shell.server.openConnections(), 0);
    QCOMPARE(shell.server.answersWritten(), 0);

    // Gives a late answer 300 ms to turn up; none may reach the history, clipboard, paste keys,
    // alert or beeper.
    QTest::qWait(300);
    QVERIFY(shell.history.turns().isEmpty());
    QCOMPARE(shell.pasteboard.changeCount(), 0);
    QCOMPARE(shell.keys.sent, 0);
    QVERIFY(!shell.runner.errorAlert());
    QCOMPARE(shell.beeper.count, 0);
}

void TestRequestRunner::onlyTheSecondOfTwoQuickSubmissionsDelivers()
{
    Shell shell;
    // The first answer takes 400 ms and the second 50 ms. If the first transfer were left running,
    // it would arrive after the second and deliver again.
    shell.server.setHandler([](const test::RecordedRequest &request) {
        return request.body.contains("first") ? answer(QStringLiteral("first answer"), 400)
                                              : answer(QStringLiteral("second answer"), 50);
    });
    // Submits straight to the runner with empty contexts, bypassing the panel.
    shell.runner.submitPrompt(QStringLiteral("first"), {}, {}, SubmitMode::pasteAndClipboard);
    QVERIFY(shell.server.waitForRequests(1));
    shell.runner.submitPrompt(QStringLiteral("second"), {}, {}, SubmitMode::pasteAndClipboard);
    QVERIFY(shell.panel.isBusy());

    QTRY_COMPARE(shell.keys.sent, 1);
    // The first transfer was ended: only the second is still open or already answered.
    QCOMPARE(shell.server.requests().size(), 2);
    QCOMPARE(shell.server.openConnections(), 0);
    QCOMPARE(shell.clipboardText(), QStringLiteral("second answer"));
    QVERIFY(!shell.panel.isBusy());
    // 600 ms is past the first answer's 400 ms delay, so the history and single paste below show
    // it never delivered.
    QTest::qWait(600);
    QCOMPARE(shell.historyTexts(), (QStringList{QStringLiteral("second"), QStringLiteral("second answer")}));
    QCOMPARE(shell.keys.sent, 1);
    QCOMPARE(shell.clipboardText(), QStringLiteral("second answer"));
}

void TestRequestRunner::errorAlerts_data()
{
    // The vendor column is a key into the vendor table built in errorAlerts.
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The one line under "tallowick.chat": the reason, never the prompt, the key or the body.
    QTest::addColumn<QString>("logged");

    const QString failed = QStringLiteral("Request failed");
    // Each row without a key names its own vendor in both the alert text and the logged reason.
    QTest::newRow("OpenAI without key") << "openai" << failed
                                        << "No API key set for OpenAI. Use Tray Menu -> API Keys."
                                        << "tallowick: Request failed: OpenAI API key is missing.";
    QTest::newRow("Gemini without key") << "gemini" << failed
                                        << "No API key set for Gemini. Use Tray Menu -> API Keys."
                                        << "tallowick: Request failed: Gemini API key is missing.";
    QTest::newRow("Anthropic without key") << "claude" << failed
                                           << "No API key set for Anthropic. Use Tray Menu -> API Keys."
                                           << "tallowick: Request failed: Anthropic API key is missing.";
    QTest::newRow("Llama without key") << "llama" << failed << "No API key set for Llama. Use Tray Menu -> API Keys."
                                       << "tallowick: Request failed: Llama API key is missing.";
    // The local vendor needs a login rather than a key; init resets the cached login state so this
    // row starts logged out.
    QTest::newRow("hosted service without login") << "local" << "Login required"
                                                  << "Login is required. Use Tray Menu -> Login."
                                                  << "tallowick: Login required: Tallowick Auth required. Use Tray Menu -> Login";
    // The server's 502 body contains markup; the alert must show it verbatim, while the log
    // carries only the status.
    QTest::newRow("error page with markup, shown literally")
        << "error page" << failed << R"(Llama HTTP 502: <h1>Bad</h1> <a href="x">gateway</a><img src="file:///etc/hosts">)"
        << "tallowick: Request failed: HTTP 502 (the answer's body is not logged)";
    // closedPortURL gives an address where nothing listens, so the request fails at connecting.
    QTest::newRow("connection refused") << "refused" << failed << "Connection refused"
                                        << "tallowick: Request failed: Connection refused";
}

void TestRequestRunner::errorAlerts()
{
    QFETCH(QString, vendor);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    // Created before the Shell, so it catches every line logged under the chat category during the
    // test.
    const test::LogLines log("tallowick.chat");

    Shell shell;
    // All rows share one 502 route; only the rows whose vendor points at the server with a key are
    // expected to report it.
    shell.server.route("POST", kChatPath,
                       ScriptedResponse{502, {}, R"(<h1>Bad</h1> <a href="x">gateway</a><img src="file:///etc/hosts">)"});
    const QHash<QString, ChatVendor> vendors{
        {QStringLiteral("openai"), ChatVendor::openai({})},
        {QStringLiteral("gemini"), ChatVendor::gemini({})},
        {QStringLiteral("claude"), ChatVendor::claude({})},
        {QStringLiteral("llama"), ChatVendor::llama({}, shell.server.url())},
        {QStringLiteral("local"), ChatVendor::local(shell.server.url())},
        {QStringLiteral("error page"), ChatVendor::llama(QStringLiteral("sk-llama-secret"), shell.server.url())},
        {QStringLiteral("refused"), ChatVendor::llama(QStringLiteral("sk-llama-secret"), closedPortURL())},
    };
    // Replaces the Shell's default client before submitting; the runner's factory picks up this
    // one.
    shell.client = std::make_shared<ChatClient>(vendors.value(vendor), &shell.session);
    QVERIFY(shell.showPanel());
    shell.submit(QStringLiteral("question"), SubmitMode::pasteAndClipboard);

    QTRY_VERIFY(shell.runner.errorAlert());
    Alert *alert = shell.runner.errorAlert();
    QCOMPARE(alert->title(), title);
    QCOMPARE(alert->informativeText(), text);
    QCOMPARE(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
    // The label showing the text must use plain-text format, so markup in an error body is
    // displayed as characters and never rendered.
    const QList<QLabel *> labels = alert->findChildren<QLabel *>();
    const auto shown = std::find_if(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == text; });
    QVERIFY(shown != labels.end());
    QCOMPARE((*shown)->textFormat(), Qt::PlainText);
    // The panel stays busy while the alert is open, and the prompt stays for another try.
    QTest::qWait(100);
    QVERIFY(shell.panel.isBusy());
    QVERIFY(shell.runner.isChatInFlight());

    shell.pressAlertButton(QStringLiteral("OK"));
    QVERIFY(!shell.panel.isBusy());
    QVERIFY(!shell.runner.isChatInFlight());
    // The prompt survives the failure, so the user can try again without retyping it.
    QCOMPARE(test::parts(shell.panel).input()->toPlainText(), QStringLiteral("question"));
    QVERIFY(shell.history.turns().isEmpty());
    QCOMPARE(shell.pasteboard.changeCount(), 0);
    QCOMPARE(shell.keys.sent, 0);
    // Only lines with the application's prefix are compared, so exactly one such line may have
    // been logged.
    QCOMPARE(log.lines.filter(QStringLiteral("tallowick: ")), QStringList{logged});
}

void TestRequestRunner::submitPutsTheAnswerOnTheClipboard_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("types");

    // Plain prose goes on the clipboard as plain text alone; Markdown and HTML answers also add
    // HTML and RTF.
    QTest::newRow("plain prose") << QStringLiteral("Just one plain sentence.") << QStringList{kPlain};
    QTest::newRow("Markdown with a heading")
        << QStringLiteral("# Title\n\nSome *emphasis* here.") << QStringList{kHTML, kRTF, kPlain};
    QTest::newRow("HTML") << QStringLiteral("<p>Hello <b>there</b></p>") << QStringList{kHTML, kRTF, kPlain};
}

void TestRequestRunner::submitPutsTheAnswerOnTheClipboard()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, types);

    Shell shell;
    // The leading :: picks the file's answer helper, which the local QString named answer hides.
    shell.server.route("POST", kChatPath, ::answer(answer));
    QVERIFY(shell.showPanel());
    shell.submit(QStringLiteral("question"), SubmitMode::pasteAndClipboard);

    QTRY_COMPARE(shell.keys.sent, 1);
    types.sort();
    QCOMPARE(shell.pasteboard.firstItemTypes(), types);
    // The paste went to the application recorded when the Shell was built.
    QCOMPARE(shell.focus.activated, QList<AppHandle>{kTarget});
    QCOMPARE(shell.beeper.count, 0);
    // The panel is cleared and put away.
    QVERIFY(!shell.panel.isVisible());
    QVERIFY(!shell.panel.isBusy());
    QVERIFY(test::parts(shell.panel).input()->toPlainText().isEmpty());
    QCOMPARE(shell.history.turns().size(), 2);
    QCOMPARE(shell.history.turns().last().text, answer);
}

void TestRequestRunner::pasteTargetIsFixedAtSubmission()
{
    Shell shell;
    // A 300 ms delay leaves time to change the frontmost application before the answer arrives.
    shell.server.route("POST", kChatPath, answer(QStringLiteral("the answer"), 300));
    shell.submit(QStringLiteral("question"), SubmitMode::pasteAndClipboard);
    QVERIFY(shell.server.waitForRequests(1));
    // The quick-paste list opens over another application while the request runs.
    shell.focus.frontmost = kLaterApp;
    shell.keeper.recordFrontmost();
    // The keeper now reports kLaterApp, yet the paste below still goes to kTarget, so the target
    // was taken at submission.
    QCOMPARE(shell.keeper.previousApp(), kLaterApp);

    QTRY_COMPARE(shell.keys.sent, 1);
    QCOMPARE(shell.focus.activated, QList<AppHandle>{kTarget});
    QCOMPARE(shell.clipboardText(), QStringLiteral("the answer"));
}

void TestRequestRunner::askShowsTheAnswerInTheHistory_data()
{
    // Runs once with the history popover closed and once with it already open before submitting.
    QTest::addColumn<bool>("historyOpen");
    QTest::newRow("history closed") << false;
    QTest::newRow("history open") << true;
}

void TestRequestRunner::askShowsTheAnswerInTheHistory()
{
    QFETCH(bool, historyOpen);

    Shell shell;
    // Two earlier turns, so the popover's list must grow to four items after this answer.
    shell.history.append({ChatTurn::Who::user, QStringLiteral("earlier question"), 10});
    shell.history.append({ChatTurn::Who::assistant, QStringLiteral("earlier answer"), 11});
    shell.server.route("POST", kChatPath, answer(QStringLiteral("# Heading\n\nA *Markdown* answer.")));
    QVERIFY(shell.showPanel());
    test::parts(shell.panel).input()->setPromptText(QStringLiteral("question"));
    Popover *popover = test::parts(shell.panel).historyPopover();
    if (historyOpen) {
        shell.panel.toggleHistoryPopover();
        QTRY_VERIFY(popover->isShown());
    }
    // Set up before submitting, so any close of the popover during delivery is counted.
    QSignalSpy closings(popover, &Popover::closed);
    // historyOnly sends the answer to the history alone: no clipboard change, paste key or
    // activation is expected.
    shell.panel.submit(SubmitMode::historyOnly);

    QTRY_COMPARE(shell.history.turns().size(), 4);
    QVERIFY(!shell.panel.isBusy());
    QVERIFY(test::parts(shell.panel).input()->toPlainText().isEmpty());
    const auto list = [popover] { return qobject_cast<ChatHistoryVC *>(popover->contentWidget()); };
    // In both rows the popover ends up shown and lists four items, so a closed popover is opened
    // by the answer.
    QTRY_VERIFY(popover->isShown() && list() && list()->items().size() == 4);
    QCOMPARE(list()->items().last().text, QStringLiteral("# Heading\n\nA *Markdown* answer."));
    // Waits 300 ms to show the popover is not closed again after it opened.
    QTest::qWait(300);
    QVERIFY(popover->isShown());
    QCOMPARE(closings.count(), 0);
    QVERIFY(shell.panel.isVisible());
    QCOMPARE(shell.pasteboard.changeCount(), 0);
    QCOMPARE(shell.keys.sent, 0);
    QVERIFY(shell.focus.activated.isEmpty());
}

void TestRequestRunner::askOpensNoHistoryWhenThePanelMovedOn_data()
{
    QTest::addColumn<bool>("hidePanel");
    QTest::newRow("panel hidden by the user") << true;
    QTest::newRow("newer request started") << false;
}

void TestRequestRunner::askOpensNoHistoryWhenThePanelMovedOn()
{
    QFETCH(bool, hidePanel);

    Shell shell;
    // The newer request's 3000 ms delay keeps it running past the history delay.
    shell.server.setHandler([](const test::RecordedRequest &request) {
        return request.body.contains("newer") ? answer(QStringLiteral("newer answer"), 3000)
                                              : answer(QStringLiteral("answer"), 100);
    });
    QVERIFY(shell.showPanel());
    shell.submit(QStringLiteral("question"), SubmitMode::historyOnly);
    if (hidePanel)
        shell.panel.hide();
    // Waits until the first answer is in the history; only then does the second row start a newer
    // request.
    QTRY_COMPARE(shell.history.turns().size(), 2);
    if (!hidePanel)
        shell.runner.submitPrompt(QStringLiteral("newer"), {}, {}, SubmitMode::historyOnly);

    // 200 ms past the runner's history delay, by which time the popover would have opened if it
    // were going to.
    QTest::qWait(RequestRunner::historyDelayMs + 200);
    QCOMPARE(shell.panel.isVisible(), !hidePanel);
    QVERIFY(!test::parts(shell.panel).historyPopover()->isShown());
    QCOMPARE(shell.beeper.count, 0);
    // The newer request ends here rather than outlive the test.
    shell.runner.cancelChat();
    QTRY_COMPARE(shell.server.openConnections(), 0);
}

void TestRequestRunner::storedUserTurnIsTheWholeUserMessage()
{
    Shell shell;
    shell.server.route("POST", kChatPath, answer(QStringLiteral("the answer")));
    // One copied-text context, which the stored user turn must include after the prompt.
    const QList<ClipItem> contexts{test::textClip(QStringLiteral("the copied text"))};
    // Taken in seconds since the reference date, the same scale as ChatTurn::at, so the timestamps
    // can be ordered against it.
    const double before = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    shell.runner.submitPrompt(QStringLiteral("Explain this"), contexts, {}, SubmitMode::historyOnly);

    QTRY_COMPARE(shell.history.turns().size(), 2);
    const ChatTurn user = shell.history.turns().first();
    const ChatTurn assistant = shell.history.turns().last();
    QCOMPARE(user.who, ChatTurn::Who::user);
    QVERIFY2(user.text.startsWith(QStringLiteral("User prompt:\nExplain this")), qPrintable(user.text));
    QVERIFY2(user.text.contains(QStringLiteral("Context #1:")), qPrintable(user.text));
    QVERIFY2(user.text.contains(QStringLiteral("the copied text")), qPrintable(user.text));
    QCOMPARE(assistant.who, ChatTurn::Who::assistant);
    QCOMPARE(assistant.text, QStringLiteral("the answer"));
    // The user turn is stamped no earlier than submission and no later than the answer.
    QVERIFY(before <= user.at && user.at <= assistant.at);

    // The options of the request: the selected model, 4096 tokens, temperature 0.2.
    const QJsonObject body = QJsonDocument::fromJson(shell.server.requests().first().body).object();
    // The request names the model the model store has selected.
    QCOMPARE(body.value(QStringLiteral("model")).toString(), shell.models.selected().model);
    QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 4096);
    QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 0.2);
}

// TALLOWICK_WIDGET_TEST_MAIN(TestRequestRunner) provides the main function for this widget test.
TALLOWICK_WIDGET_TEST_MAIN(TestRequestRunner)
#include "tst_requestrunner.moc"
