#pragma once

// Checks shared by the tests of the providers that read an error envelope (Claude, Gemini).

#include "chat/ChatProvider.h"
#include "chat/ProviderTestSupport.h"

#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(tallowick::ChatPart)
Q_DECLARE_METATYPE(tallowick::ChatAPIError::Kind)

namespace tallowick::test {

// The columns of an error table: the answer's status and body, the error's kind and text.
inline void addErrorColumns()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ChatAPIError::Kind>("kind");
    QTest::addColumn<QString>("text");
}

// 2xx bodies that are no answer: shown by their first 800 user-perceived characters, or
// "<non-utf8 body>".
inline void addExcerptRows(const QString &vendor)
{
    const auto decoding = ChatAPIError::Kind::decoding;
    const QString prefix = vendor + QStringLiteral(" decode error. Body: ");
    QTest::newRow("not UTF-8") << 200 << QByteArray("{\xff}") << decoding << prefix + "<non-utf8 body>";
    QTest::newRow("short body whole") << 200 << QByteArray("<html>") << decoding << prefix + "<html>";
    QTest::newRow("1000 characters cut to 800") << 200 << QByteArray(1000, 'x') << decoding
                                                << prefix + QString(800, QLatin1Char('x'));
    // Each of these counts as one character: a combining sequence (two code points), a flag
    // (two astral code points), a family emoji (five code points, eight UTF-16 units).
    const QString x799(799, QLatin1Char('x'));
    for (const QString &last : {QStringLiteral("e\u0301"), QStringLiteral("\U0001F1E9\U0001F1EA"),
                                QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")}) {
        QTest::addRow("cut after U+%04X...", last.toUcs4().first())
            << 200 << (x799 + last + QStringLiteral("yz")).toUtf8() << decoding << prefix + x799 + last;
    }
}

// Error statuses: the envelope's non-empty "error"."message", else the whole body unshortened.
inline void addStatusRows(const QString &vendor, const QByteArray &answerOk)
{
    const auto badStatus = ChatAPIError::Kind::badStatus;
    const QString prefix = vendor + QStringLiteral(" HTTP ");
    QTest::newRow("envelope message") << 400 << QByteArray(R"({"error":{"type":"x","code":400,"message":"bad"}})")
                                      << badStatus << prefix + "400: bad";
    for (const char *envelope : {R"({"error":{"message":""}})", R"({"error":{"type":"x"}})",
                                 R"({"error":{"message":null}})", R"({"error":{"message":5}})", R"({"error":"bad"})",
                                 R"(["bad"])"}) {
        QTest::addRow("whole body: %s", envelope) << 400 << QByteArray(envelope) << badStatus
                                                  << prefix + "400: " + QLatin1String(envelope);
    }
    const QByteArray html = "<!DOCTYPE html><html><body>" + QByteArray(900, 'h') + "</body></html>";
    QTest::newRow("503 HTML not shortened") << 503 << html << badStatus << prefix + "503: " + QString::fromLatin1(html);
    QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xc3\x28") << badStatus << prefix + "500: <non-utf8 body>";
    // An informational status carries no body in HTTP.
    QTest::newRow("199") << 199 << QByteArray() << badStatus << prefix + "199: ";
    QTest::newRow("300 with an answer") << 300 << answerOk << badStatus << prefix + "300: " + QString::fromUtf8(answerOk);
}

// The request ends with Error of the given kind and text (and status, for badStatus).
template <typename Error>
void verifyAPIError(QCoro::Task<ChatResult> task, ChatAPIError::Kind kind, const QString &text, int status)
{
    const auto error = failureOf<Error>(std::move(task));
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->text(), text);
    if (kind == ChatAPIError::Kind::badStatus)
        QCOMPARE(error->status(), status);
}

// Keys, and what the server sees of them in the key header (empty: the key counts as missing).
inline void addKeyRows()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("spaces") << QStringLiteral("   ") << QByteArray();
    QTest::newRow("tabs, line breaks, Unicode blanks") << QStringLiteral("\t\r\n\u00a0\u2003\u2028") << QByteArray();
    // HTTP parsers drop the blanks around a header value; that the request is sent at all shows
    // the key passed the test untrimmed.
    QTest::newRow("surrounding spaces pass") << QStringLiteral(" k-1 ") << QByteArray("k-1");
}

// A missing key fails with missingKey's text and sends nothing; any other key goes in the header.
template <typename Error>
void verifyKeyTest(const FakeHttpServer &server, QCoro::Task<ChatResult> task, const QByteArray &header,
                   const QByteArray &sent, const QString &missingText)
{
    const auto error = failureOf<Error>(std::move(task));
    if (sent.isEmpty()) {
        QVERIFY(error);
        QCOMPARE(error->kind(), ChatAPIError::Kind::missingKey);
        QCOMPARE(error->text(), missingText);
        QVERIFY(server.requests().isEmpty());
    } else {
        QVERIFY(!error);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header(header), sent);
    }
}

// Cancellation ends with CancelledError, not a status; a dropped connection and a redirect to
// another origin (which would carry the key along) end with TransportError.
template <typename Provider>
void verifyTransportFailures(FakeHttpServer &server, const QString &path, Provider &provider,
                             const ChatOptions &options, const QByteArray &answerOk)
{
    server.route("POST", path, delayed(3000));
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QVERIFY(failureOf<CancelledError>(provider.send({}, options, cancel)));

    server.route("POST", path, dropped());
    QVERIFY(failureOf<TransportError>(provider.send({}, options)));

    FakeHttpServer other;
    other.route("POST", path, ScriptedResponse::json(200, answerOk));
    server.route("POST", path, ScriptedResponse::redirect(307, other.url(path).toEncoded()));
    QVERIFY(failureOf<TransportError>(provider.send({}, options)));
    QVERIFY(other.requests().isEmpty());
}

} // namespace tallowick::test
