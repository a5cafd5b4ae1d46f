#pragma once

#include "chat/ChatModel.h"
#include "chat/ChatProvider.h"
#include "support/FakeHttpServer.h"
#include "support/SyncWait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QTest>
#include <QTimer>

#include <optional>

Q_DECLARE_METATYPE(tallowick::ChatMessage)
Q_DECLARE_METATYPE(tallowick::ChatOptions)

namespace tallowick::test {

inline QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

inline ScriptedResponse delayed(int delayMs)
{
    ScriptedResponse response = ScriptedResponse::json(200, "{}");
    response.delayMs = delayMs;
    return response;
}

inline ScriptedResponse dropped()
{
    ScriptedResponse response;
    response.drop = true;
    return response;
}

// The key test's rows (columns "key" and "errorText"): blank keys fail with the provider's
// missing-key text before anything is sent; " sk-x " passes and is sent as stored, which the
// recording server shows as "sk-x" after a second space (HTTP parsers drop trailing blanks).
inline void addKeyTestRows(const QString &missingKeyText)
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("empty") << QString() << missingKeyText;
    QTest::newRow("spaces") << QStringLiteral("   ") << missingKeyText;
    QTest::newRow("tabs, line breaks, no-break space") << QStringLiteral("\t\n\r\u00a0\u2028") << missingKeyText;
    QTest::newRow("surrounding spaces kept") << QStringLiteral(" sk-x ") << QString();
}

// Checks a request's outcome against a table row: an empty errorText expects success, any
// other text a failure of that kind with exactly that text.
template <typename Error>
void verifyOutcome(const std::optional<Error> &error, ChatAPIError::Kind kind, const QString &errorText)
{
    if (errorText.isEmpty()) {
        QVERIFY2(!error, error ? qPrintable(error->text()) : "");
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->text(), errorText);
}

// Runs the request of a key-test row: a blank key fails with missingKey and sends nothing; the
// other key goes out once, its header holding the value expected.
template <typename Error>
void verifyKeyTest(QCoro::Task<ChatResult> task, const QString &errorText, const FakeHttpServer &server,
                   const QByteArray &header, const QByteArray &expected)
{
    verifyOutcome(failureOf<Error>(std::move(task)), ChatAPIError::Kind::missingKey, errorText);
    QCOMPARE(server.requests().size(), errorText.isEmpty() ? 1 : 0);
    if (errorText.isEmpty())
        QCOMPARE(server.requests().first().header(header), expected);
}

// The one request a provider sent: a JSON POST whose body is compared after parsing.
inline void verifyJsonPost(const FakeHttpServer &server, const QByteArray &expectedBody)
{
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(jsonObject(request.body), jsonObject(expectedBody));
}

// Cancelling while the server delays ends a request with CancelledError and a dropped
// connection with TransportError; neither turns into a status error. send(cancel) starts one
// request to path.
template <typename Send>
void verifyTransportFailuresPassThrough(FakeHttpServer &server, const QString &path, Send send)
{
    server.route("POST", path, delayed(3000));
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QVERIFY(failureOf<CancelledError>(send(cancel)));

    server.route("POST", path, dropped());
    QVERIFY(failureOf<TransportError>(send(CancelToken())));
}

} // namespace tallowick::test
