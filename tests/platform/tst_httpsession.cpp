/*
 * Drives HttpSession against local scripted servers and checks both what reaches the caller and
 * what reaches the server. Each test routes ScriptedResponse values on a FakeHttpServer, or uses
 * EndlessAnswerServer for an answer without end, calls session.send and blocks on the result with
 * syncWait, which returns an HttpResponse or rethrows the failure. Results are judged by the
 * status, body and headers returned, by the TransportError or CancelledError thrown and its text,
 * and by the RecordedRequest list each server keeps. The cases cover statuses, cancellation, idle
 * and overall time limits, dropped connections, redirects and body size caps.
 */
#include "platform/Errors.h"
#include "platform/HttpSession.h"
#include "support/EndlessAnswerServer.h"
#include "support/FakeHttpServer.h"
#include "support/KeepBusy.h"
#include "support/SyncWait.h"

#include <QTest>
#include <QTimer>

using namespace tallowick;
using namespace tallowick::test;

class TestHttpSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnsEveryStatusWithBodyAndHeaders_data();
    void returnsEveryStatusWithBodyAndHeaders();
    void sendsMethodHeadersAndBody();
    void headerWithLineBreakIsNeverSent();
    void cancellationIsNotAStatus_data();
    void cancellationIsNotAStatus();
    void idleTimeoutIsATransportError();
    void resourceTimeoutIsATransportError();
    void droppedConnectionIsATransportError();
    void droppedPostIsResentOnlyWhenResendable_data();
    void droppedPostIsResentOnlyWhenResendable();
    void sentOnceRequestDoesNotFollowARedirectWithItsBody();
    void credentialsNeverFollowRedirectToAnotherOrigin();
    void plainRequestsFollowRedirects();
    void redirectToOtherSchemesIsNotFollowed();
    void bodyCapAbortsTheTransfer();
    void bodyPastTheDefaultCapFails_data();
    void bodyPastTheDefaultCapFails();
    void endlessAnswerStaysWithinItsCapWhileTheLoopIsBusy_data();
    void endlessAnswerStaysWithinItsCapWhileTheLoopIsBusy();
    void drippingAnswerEndsAtTheTimeLimit();
};

void TestHttpSession::returnsEveryStatusWithBodyAndHeaders_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("299") << 299;
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

// Statuses 404 and 500 come back as ordinary responses rather than as errors, so callers read the
// status themselves.
void TestHttpSession::returnsEveryStatusWithBodyAndHeaders()
{
    QFETCH(int, status);
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/x"), ScriptedResponse{status, {{"X-Thing", "yes"}}, "body bytes"});
    HttpSession session;
    const HttpResponse response = syncWait(session.send({server.url(QStringLiteral("/x"))}));
    QCOMPARE(response.status, status);
    QCOMPARE(response.body, QByteArray("body bytes"));
    // The header was sent as X-Thing and is looked up as x-thing, so header lookup ignores case.
    QCOMPARE(response.header("x-thing"), QByteArray("yes"));
}

void TestHttpSession::sendsMethodHeadersAndBody()
{
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/p"), ScriptedResponse::json(200, "{}"));
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/p?a=1"))};
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    request.body = R"({"a":1})";
    syncWait(session.send(request));
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest &seen = server.requests().first();
    QCOMPARE(seen.method, QByteArray("POST"));
    // The query string is recorded apart from the path, so the route on /p still matches /p?a=1.
    QCOMPARE(seen.query, QStringLiteral("a=1"));
    QCOMPARE(seen.header("authorization"), QByteArray("Bearer k"));
    QCOMPARE(seen.body, QByteArray(R"({"a":1})"));
    // The session adds no cookies of its own to a request.
    QVERIFY(!seen.hasHeader("Cookie"));
}

void TestHttpSession::headerWithLineBreakIsNeverSent()
{
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/p"), ScriptedResponse::json(200, "{}"));
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/p"))};
    // A CR LF inside a value would start a new header line on the wire.
    request.headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}};
    QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send(request)));
    // The request is refused before any byte reaches the server, not merely answered with an
    // error.
    QVERIFY(server.requests().isEmpty());
}

void TestHttpSession::cancellationIsNotAStatus_data()
{
    QTest::addColumn<int>("cancelAfterMs");
    QTest::newRow("while the answer is awaited") << 100;
    QTest::newRow("before sending") << -1;
}

// Callers show every UserFacingError they catch; a cancellation must pass such a handler by.
void TestHttpSession::cancellationIsNotAStatus()
{
    QFETCH(int, cancelAfterMs);
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/slow"), ScriptedResponse{200, {}, "late", 3000});
    HttpSession session;
    CancelToken cancel;
    // With -1 the token is already cancelled when send is called; otherwise the timer cancels it
    // 100 ms later, while syncWait is still waiting.
    if (cancelAfterMs < 0)
        cancel.cancel();
    else
        QTimer::singleShot(cancelAfterMs, [cancel] { cancel.cancel(); });
    QString shown;
    bool cancelled = false;
    try {
        syncWait(session.send({server.url(QStringLiteral("/slow"))}, cancel));
    } catch (const UserFacingError &error) {
        shown = error.text();
    } catch (const CancelledError &) {
        cancelled = true;
    }
    QCOMPARE(shown, QString());
    QVERIFY(cancelled);
}

void TestHttpSession::idleTimeoutIsATransportError()
{
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/slow"), ScriptedResponse{200, {}, "late", 3000});
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/slow"))};
    // timeoutMs is set on this request alone; at 200 ms it ends the wait with a TransportError.
    request.timeoutMs = 200;
    QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send(request)));
}

void TestHttpSession::resourceTimeoutIsATransportError()
{
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/slow"), ScriptedResponse{200, {}, "late", 3000});
    // Here the limit is given to the session's constructor rather than to the request, and its
    // expiry is still reported as a TransportError.
    HttpSession session(200);
    try {
        syncWait(session.send({server.url(QStringLiteral("/slow"))}));
        QFAIL("no error");
    } catch (const TransportError &error) {
        QCOMPARE(error.text(), QStringLiteral("The request timed out."));
    }
}

void TestHttpSession::droppedConnectionIsATransportError()
{
    FakeHttpServer server;
    ScriptedResponse drop;
    // The server is scripted with drop set, and the send must fail with a TransportError rather
    // than return any response.
    drop.drop = true;
    server.route("GET", QStringLiteral("/drop"), drop);
    HttpSession session;
    QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send({server.url(QStringLiteral("/drop"))})));
}

void TestHttpSession::droppedPostIsResentOnlyWhenResendable_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("resendable");
    QTest::addColumn<int>("received");
    // Qt sends a request again by itself when the connection ends before the answer.
    QTest::newRow("closed, resendable") << false << true << 2;
    QTest::newRow("reset, resendable") << true << true << 2;
    QTest::newRow("closed, sent once") << false << false << 1;
    QTest::newRow("reset, sent once") << true << false << 1;
}

void TestHttpSession::droppedPostIsResentOnlyWhenResendable()
{
    QFETCH(bool, reset);
    QFETCH(bool, resendable);
    QFETCH(int, received);
    FakeHttpServer server;
    ScriptedResponse drop;
    drop.drop = true;
    // reset chooses between the two ways the rows end the connection, named closed and reset.
    drop.reset = reset;
    // The route holds two responses used in turn: the first attempt meets the drop, and only a
    // second attempt gets the 200.
    server.route("POST", QStringLiteral("/once"), QList<ScriptedResponse>{drop, ScriptedResponse::json(200, "{}")});
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/once"))};
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"refresh_token":"r"})";
    request.resendable = resendable;
    // A resendable POST survives the drop because its resend gets the 200; a sent-once POST must
    // fail instead.
    if (resendable)
        QCOMPARE(syncWait(session.send(request)).status, 200);
    else
        QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send(request)));
    // Waiting 300 ms gives a late automatic resend time to arrive, so a sent-once request that was
    // resent anyway would still be counted.
    QTest::qWait(300);
    const QList<RecordedRequest> requests = server.requestsTo(QStringLiteral("/once"));
    QCOMPARE(requests.size(), received);
    // Any resend carries the same body as the first attempt.
    for (const RecordedRequest &arrived : requests)
        QCOMPARE(arrived.body, request.body);
}

// A 307 asks for the body to be sent again, even to the same origin.
void TestHttpSession::sentOnceRequestDoesNotFollowARedirectWithItsBody()
{
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/a"), ScriptedResponse::redirect(307, server.url(QStringLiteral("/b")).toEncoded()));
    server.route("POST", QStringLiteral("/b"), ScriptedResponse::json(200, "{}"));
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/a"))};
    request.method = "POST";
    request.body = "{}";
    request.resendable = false;
    // Following the 307 would send the body a second time, so a sent-once request ends in a
    // TransportError and /b sees nothing.
    QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send(request)));
    QCOMPARE(server.requestsTo(QStringLiteral("/a")).size(), 1);
    QVERIFY(server.requestsTo(QStringLiteral("/b")).isEmpty());

    // The same request marked resendable follows the 307 and gets the 200 from /b.
    request.resendable = true;
    QCOMPARE(syncWait(session.send(request)).status, 200);
    QCOMPARE(server.requestsTo(QStringLiteral("/b")).size(), 1);
}

void TestHttpSession::credentialsNeverFollowRedirectToAnotherOrigin()
{
    FakeHttpServer first;
    FakeHttpServer other;
    other.route("GET", QStringLiteral("/land"), ScriptedResponse{200, {}, "landed"});
    first.route("GET", QStringLiteral("/go"), ScriptedResponse::redirect(302, other.url(QStringLiteral("/land")).toEncoded()));
    first.route("GET", QStringLiteral("/same"), ScriptedResponse::redirect(302, "/here"));
    first.route("GET", QStringLiteral("/here"), ScriptedResponse{200, {}, "same origin"});
    HttpSession session;

    HttpRequest request{first.url(QStringLiteral("/go"))};
    request.headers = {{"Authorization", "Bearer secret"}};
    request.carriesCredentials = true;
    // Following the 302 would carry the Authorization header to a second server, so the send fails
    // and that server records nothing.
    QVERIFY_THROWS_EXCEPTION(TransportError, syncWait(session.send(request)));
    QVERIFY(other.requests().isEmpty());

    // A relative Location stays on the first server, so the same credential-carrying request may
    // follow it.
    request.url = first.url(QStringLiteral("/same"));
    QCOMPARE(syncWait(session.send(request)).body, QByteArray("same origin"));
}

void TestHttpSession::plainRequestsFollowRedirects()
{
    FakeHttpServer first;
    FakeHttpServer other;
    other.route("GET", QStringLiteral("/land"), ScriptedResponse{200, {}, "landed"});
    first.route("GET", QStringLiteral("/go"), ScriptedResponse::redirect(301, other.url(QStringLiteral("/land")).toEncoded()));
    HttpSession session;
    // Without carriesCredentials the 301 to the second server is followed.
    const HttpResponse response = syncWait(session.send({first.url(QStringLiteral("/go"))}));
    QCOMPARE(response.body, QByteArray("landed"));
    // response.url reports where the answer came from after the redirect, not the URL that was
    // sent.
    QCOMPARE(response.url, other.url(QStringLiteral("/land")));
}

void TestHttpSession::redirectToOtherSchemesIsNotFollowed()
{
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/go"), ScriptedResponse::redirect(302, "ftp://127.0.0.1/file"));
    HttpSession session;
    server.route("GET", QStringLiteral("/file"), ScriptedResponse::redirect(302, "file:///etc/passwd"));
    // Redirects to ftp or file URLs are not followed; the 302 itself comes back as the response.
    QCOMPARE(syncWait(session.send({server.url(QStringLiteral("/go"))})).status, 302);
    QCOMPARE(syncWait(session.send({server.url(QStringLiteral("/file"))})).status, 302);
}

void TestHttpSession::bodyCapAbortsTheTransfer()
{
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/big"), ScriptedResponse{200, {}, QByteArray(2 * 1024 * 1024, 'x')});
    HttpSession session;
    HttpRequest request{server.url(QStringLiteral("/big"))};
    // The cap is 1 MiB against a 2 MiB body.
    request.maxBodyBytes = 1024 * 1024;
    try {
        syncWait(session.send(request));
        QFAIL("no error");
    } catch (const TransportError &error) {
        QCOMPARE(error.text(), QStringLiteral("The response is too large."));
    }
    // Raising the cap to exactly the body size lets the same body through, so a body of exactly
    // the cap is still allowed.
    request.maxBodyBytes = 2 * 1024 * 1024;
    QCOMPARE(syncWait(session.send(request)).body.size(), 2 * 1024 * 1024);
}

void TestHttpSession::bodyPastTheDefaultCapFails_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("endlessChunk");
    // The rows with a non-empty endlessChunk are the endless ones; the rows with an empty chunk
    // send a fixed body one byte past the default cap instead.
    const QByteArray chunk(64 * 1024, 'x');
    QTest::newRow("endless answer") << 200 << QByteArray() << chunk;
    QTest::newRow("endless error body") << 500 << QByteArray() << chunk;
    // Answers and error bodies have separate default caps, maxAnswerBodyBytes and
    // maxErrorBodyBytes, and each is passed by one byte here.
    QTest::newRow("answer over its cap") << 200 << QByteArray(maxAnswerBodyBytes + 1, 'x') << QByteArray();
    QTest::newRow("error body over its cap") << 500 << QByteArray(maxErrorBodyBytes + 1, 'x') << QByteArray();
}

void TestHttpSession::bodyPastTheDefaultCapFails()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, endlessChunk);
    FakeHttpServer server;
    ScriptedResponse answer{status, {}, body};
    answer.endlessChunk = endlessChunk;
    server.route("GET", QStringLiteral("/big"), answer);
    // No maxBodyBytes is set on the request, so the default cap for the status applies.
    HttpSession session;
    try {
        syncWait(session.send({server.url(QStringLiteral("/big"))}));
        QFAIL("no error");
    } catch (const TransportError &error) {
        QCOMPARE(error.text(), QStringLiteral("The response is too large."));
    }
}

void TestHttpSession::endlessAnswerStaysWithinItsCapWhileTheLoopIsBusy_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("redirected");
    // Each row pairs a status with the default cap that governs its body.
    QTest::newRow("answer") << 200 << maxAnswerBodyBytes << false;
    QTest::newRow("error body") << 500 << maxErrorBodyBytes << false;
    // This row checks that the cap still holds on the answer reached after a 302.
    QTest::newRow("answer after a redirect") << 200 << maxAnswerBodyBytes << true;
}

// The server counts what it managed to write; past what the kernel holds in transit, that is
// what this process took in. It goes on sending while the main loop is busy, first for long,
// then between short turns.
void TestHttpSession::endlessAnswerStaysWithinItsCapWhileTheLoopIsBusy()
{
    QFETCH(int, status);
    QFETCH(qint64, cap);
    QFETCH(bool, redirected);
    EndlessAnswerServer server(status);
    FakeHttpServer redirector;
    redirector.route("GET", QStringLiteral("/go"), ScriptedResponse::redirect(302, server.url().toEncoded()));
    HttpSession session;
    // The answer is held unawaited so the event loop can be starved while the transfer runs.
    auto answer = session.send({redirected ? redirector.url(QStringLiteral("/go")) : server.url()});
    // Waits until bytes flow before reading bytesInTransit, which is part of the bound.
    QTRY_VERIFY(server.bytesWritten() > 0);
    // The bound allows the cap, networkReadBufferBytes and what the server counts as in transit;
    // anything written beyond that must have been taken in by this process.
    const qint64 bound = cap + networkReadBufferBytes + server.bytesInTransit();
    // Blocks the loop for two seconds at once, then runs twenty turns of one event pass followed
    // by 50 ms of work, about one more second.
    keepBusy(2000);
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        keepBusy(50);
    }
    QVERIFY2(server.bytesWritten() <= bound,
             qPrintable(QStringLiteral("%1 bytes taken in, bound %2").arg(server.bytesWritten()).arg(bound)));
    try {
        // Awaiting must end in the too-large error, and the count checked after it must still sit
        // within the bound.
        syncWait(std::move(answer));
        QFAIL("no error");
    } catch (const TransportError &error) {
        QCOMPARE(error.text(), QStringLiteral("The response is too large."));
    }
    QVERIFY2(server.bytesWritten() <= bound,
             qPrintable(QStringLiteral("%1 bytes taken in, bound %2").arg(server.bytesWritten()).arg(bound)));
}

// Every byte restarts the idle time-out; only the time limit ends such an answer.
void TestHttpSession::drippingAnswerEndsAtTheTimeLimit()
{
    FakeHttpServer server;
    // The answer starts with "a" and then goes on with "b" every 50 ms.
    ScriptedResponse drip{200, {}, "a"};
    drip.endlessChunk = "b";
    drip.chunkIntervalMs = 50;
    server.route("GET", QStringLiteral("/drip"), drip);
    // The session limit of 500 ms is what ends the answer, since the request's 400 ms idle
    // time-out is restarted every 50 ms.
    HttpSession session(500);
    HttpRequest request{server.url(QStringLiteral("/drip"))};
    request.timeoutMs = 400;
    try {
        syncWait(session.send(request));
        QFAIL("no error");
    } catch (const TransportError &error) {
        QCOMPARE(error.text(), QStringLiteral("The request timed out."));
    }
}

// No GUI is needed, so this test runs with a core application.
QTEST_GUILESS_MAIN(TestHttpSession)
#include "tst_httpsession.moc"
