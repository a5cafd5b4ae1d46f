/*
 * Drives the OpenAI Responses provider against a local fake HTTP server and checks both what the
 * provider sends and how it reads the reply. Each test routes a scripted reply for POST on kPath,
 * builds a provider aimed at that server, and runs send() to completion with syncWait or
 * failureOf. The data slots pin down the JSON request body, the key check, how answer text is
 * gathered from a reply, which success bodies fail to decode, and how a non-2xx status becomes an
 * APIError. Each test run gets a fresh server, so routes and recorded requests never carry over
 * from one row to the next.
 */
#include "chat/OpenAIResponsesProvider.h"
#include "chat/ProviderTestSupport.h"

#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

namespace {

const QString kPath = QStringLiteral("/v1/responses");
// Smallest success body the provider accepts, one output item with one text part; rows use it
// wherever the answer itself does not matter.
const QByteArray kAnswerOk = R"({"output":[{"content":[{"type":"output_text","text":"ok"}]}]})";
// Only the model is set, so neither max_output_tokens nor temperature goes into the request body,
// as the "no options" row shows.
const ChatOptions kOptions{QStringLiteral("gpt-4.1")};

using Role = ChatMessage::Role;

} // namespace

// QtTest runs each private slot as a test, and a slot named X_data supplies the rows that X reads
// back with QFETCH.
class TestOpenAIProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void requestBody_data();
    void requestBody();
    void keyTest_data();
    void keyTest();
    void answerText_data();
    void answerText();
    void undecodableSuccessBodyFailsWithDecoderError_data();
    void undecodableSuccessBodyFailsWithDecoderError();
    void statusRule_data();
    void statusRule();
    void transportFailuresPassThrough();
    void productionEndpoint();

private:
    // Every provider points at the current fake server's kPath URL and shares m_session; the
    // default key produces the "Bearer sk-test" header that requestBody checks.
    OpenAIResponsesProvider provider(const QString &key = QStringLiteral("sk-test"))
    {
        return {key, &m_session, m_server->url(kPath)};
    }

    std::unique_ptr<FakeHttpServer> m_server;
    HttpSession m_session;
};

void TestOpenAIProvider::init()
{
    // QtTest calls init before each test run, so every row starts with a server that has no routes
    // and no recorded requests, and requests().first() is always this row's send.
    m_server = std::make_unique<FakeHttpServer>();
}

void TestOpenAIProvider::requestBody_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<ChatOptions>("options");
    QTest::addColumn<QByteArray>("expected");

    // Roles decide the part type: system, developer and user text become input_text, while
    // assistant text becomes output_text. Inline image bytes become a base64 data URL that carries
    // their MIME type.
    QTest::newRow("system, user with image, assistant")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("S")),
                              ChatMessage(Role::user, {ChatPart::text(QStringLiteral("Q")),
                                                       ChatPart::imageData("abc", QStringLiteral("image/png"))}),
                              ChatMessage(Role::assistant, QStringLiteral("A"))}
        << ChatOptions::make(QStringLiteral("gpt-4.1"), 4096, 0.2)
        << QByteArray(R"({"model":"gpt-4.1","max_output_tokens":4096,"temperature":0.2,"input":[
               {"role":"system","content":[{"type":"input_text","text":"S"}]},
               {"role":"user","content":[{"type":"input_text","text":"Q"},
                                         {"type":"input_image","image_url":"data:image/png;base64,YWJj"}]},
               {"role":"assistant","content":[{"type":"output_text","text":"A"}]}]})");
    QTest::newRow("developer text is input text")
        << QList<ChatMessage>{ChatMessage(Role::developer, QStringLiteral("D"))} << kOptions
        << QByteArray(R"({"model":"gpt-4.1","input":[{"role":"developer","content":[{"type":"input_text","text":"D"}]}]})");
    // For this model the temperature is dropped from the body while max_output_tokens is kept,
    // even though the options set both.
    QTest::newRow("model without temperature")
        << QList<ChatMessage>{} << ChatOptions::make(QStringLiteral("gpt-5-nano"), 4096, 0.2)
        << QByteArray(R"({"model":"gpt-5-nano","input":[],"max_output_tokens":4096})");
    QTest::newRow("no options leaves the members out")
        << QList<ChatMessage>{ChatMessage(Role::user, QStringLiteral("hi"))} << kOptions
        << QByteArray(R"({"model":"gpt-4.1","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}]})");
    // An empty part list still sends the message, with an empty content array, rather than leaving
    // the message out.
    QTest::newRow("message without parts is sent empty")
        << QList<ChatMessage>{ChatMessage(Role::user, QList<ChatPart>{})} << kOptions
        << QByteArray(R"({"model":"gpt-4.1","input":[{"role":"user","content":[]}]})");
    // URLs of any scheme pass through verbatim, and the MIME type of inline data keeps its odd
    // case; the provider neither checks nor normalizes them.
    QTest::newRow("image URLs and MIME types unchanged")
        << QList<ChatMessage>{ChatMessage(Role::user, {ChatPart::imageURL(QStringLiteral("https://x/a.png?b=1")),
                                                       ChatPart::imageURL(QStringLiteral("ftp://y")),
                                                       ChatPart::imageData("abc", QStringLiteral("Image/X-Odd"))})}
        << kOptions
        << QByteArray(R"({"model":"gpt-4.1","input":[{"role":"user","content":[
               {"type":"input_image","image_url":"https://x/a.png?b=1"},
               {"type":"input_image","image_url":"ftp://y"},
               {"type":"input_image","image_url":"data:Image/X-Odd;base64,YWJj"}]}]})");
}

void TestOpenAIProvider::requestBody()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(ChatOptions, options);
    QFETCH(QByteArray, expected);
    // The reply content does not matter here; only the request that the server recorded is
    // checked.
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
    auto openai = provider();
    syncWait(openai.send(messages, options));

    verifyJsonPost(*m_server, expected);
    QCOMPARE(m_server->requests().first().path, kPath);
    QCOMPARE(m_server->requests().first().header("Authorization"), QByteArray("Bearer sk-test"));
}

void TestOpenAIProvider::keyTest_data()
{
    addKeyTestRows(QStringLiteral("OpenAI API key is missing."));
}

void TestOpenAIProvider::keyTest()
{
    QFETCH(QString, key);
    QFETCH(QString, errorText);
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
    auto openai = provider(key);
    // Sends with each key row from addKeyTestRows and leaves the checks of errorText and of the
    // server's recorded Authorization header to verifyKeyTest.
    verifyKeyTest<OpenAIResponsesProvider::APIError>(openai.send({}, kOptions), errorText, *m_server,
                                                     "Authorization", "Bearer  sk-x");
}

void TestOpenAIProvider::answerText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Answer text is the text of every content part in every output item, joined with nothing in
    // between, so "Hel" + "lo" gives "Hello". The reasoning item has no content and adds nothing.
    QTest::newRow("reasoning item, then two parts")
        << QByteArray(R"({"id":"r","output":[{"type":"reasoning","summary":[]},
               {"type":"message","content":[{"type":"output_text","text":"Hel","annotations":[]},
                                            {"type":"output_text","text":"lo"}]}]})")
        << QStringLiteral("Hello");
    // A body with no usable output still counts as a success and yields empty text, not a decoding
    // error.
    QTest::newRow("empty object") << QByteArray("{}") << QString();
    QTest::newRow("null output") << QByteArray(R"({"output":null})") << QString();
    QTest::newRow("empty output") << QByteArray(R"({"output":[]})") << QString();
    // The part type is not checked, so a refusal's text counts. A part with no text or a null text
    // is skipped, and so is an item with null content, which gives "no" + "!".
    QTest::newRow("any type with text counts, parts without text do not")
        << QByteArray(R"({"output":[{"content":null},{"content":[{"type":"refusal","text":"no"},
               {"type":"output_text"},{"type":"x","text":null},{"type":"output_text","text":"!"}]}]})")
        << QStringLiteral("no!");
    // JSON escapes, including a surrogate pair, decode to the real characters.
    QTest::newRow("unicode") << QByteArray(R"({"output":[{"content":[{"type":"t","text":"gr\u00fc\u00dfe \ud83d\ude00"}]}]})")
                             << QStringLiteral("grüße 😀");
}

void TestOpenAIProvider::answerText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server->route("POST", kPath, ScriptedResponse::json(200, body));
    auto openai = provider();
    const ChatResult result = syncWait(openai.send({}, kOptions));
    QCOMPARE(result.text, expected);
    // The raw body comes back unchanged alongside the extracted text.
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
}

void TestOpenAIProvider::undecodableSuccessBodyFailsWithDecoderError_data()
{
    QTest::addColumn<QByteArray>("body");
    // Unlike the skipped parts in answerText, a missing type, a non-string text or a wrong
    // container type makes the whole decode fail.
    QTest::newRow("part without type") << QByteArray(R"({"output":[{"content":[{"text":"x"}]}]})");
    QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("output not an array") << QByteArray(R"({"output":"x"})");
    QTest::newRow("item not an object") << QByteArray(R"({"output":[1]})");
    QTest::newRow("text not a string") << QByteArray(R"({"output":[{"content":[{"type":"t","text":5}]}]})");
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}");
}

void TestOpenAIProvider::undecodableSuccessBodyFailsWithDecoderError()
{
    QFETCH(QByteArray, body);
    m_server->route("POST", kPath, ScriptedResponse::json(200, body));
    auto openai = provider();
    const auto error = failureOf<DecodingError>(openai.send({}, kOptions));
    QVERIFY(error);
    // Only the start of the message is fixed; QVERIFY2 prints the full text when the check fails.
    QVERIFY2(error->text().startsWith(QStringLiteral("The data couldn't be read")), qPrintable(error->text()));
}

void TestOpenAIProvider::statusRule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("errorBody");
    // An informational status carries no body in HTTP.
    QTest::newRow("199") << 199 << QByteArray() << QStringLiteral("OpenAI HTTP 199: ") << QString();
    // 200 and 299 are the edges of the success range and produce no error, while 199 and 300, just
    // outside them, fail with badStatus.
    QTest::newRow("200") << 200 << kAnswerOk << QString() << QString();
    QTest::newRow("299") << 299 << kAnswerOk << QString() << QString();
    QTest::newRow("300") << 300 << QByteArray("moved") << QStringLiteral("OpenAI HTTP 300: moved") << QStringLiteral("moved");
    const QByteArray envelope = R"({"error":{"message":"Incorrect API key"}})";
    // The error envelope is not parsed: the raw body follows the prefix as it is and is kept whole
    // in body().
    QTest::newRow("401 body unparsed") << 401 << envelope << QStringLiteral("OpenAI HTTP 401: ") + QString::fromUtf8(envelope)
                                       << QString::fromUtf8(envelope);
    // A body that is not valid UTF-8 is dropped, leaving only the prefix in the text and an empty
    // body().
    QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xff\xfe\xfd") << QStringLiteral("OpenAI HTTP 500: ") << QString();
    QTest::newRow("503 empty") << 503 << QByteArray() << QStringLiteral("OpenAI HTTP 503: ") << QString();
    // The text goes into an alert: cut to what one shows, "…" last.
    const QByteArray page(100000, 'x');
    // The prefix "OpenAI HTTP 500: " is 17 characters, so 17 + 3982 x's + the ellipsis give a
    // 4000-character text, while body() keeps all 100000 characters.
    QTest::newRow("500 long page") << 500 << page
                                   << QStringLiteral("OpenAI HTTP 500: ") + QString(3982, u'x') + QChar(0x2026)
                                   << QString::fromUtf8(page);
}

void TestOpenAIProvider::statusRule()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, errorText);
    QFETCH(QString, errorBody);
    m_server->route("POST", kPath, ScriptedResponse{status, {}, body});
    auto openai = provider();
    const auto error = failureOf<OpenAIResponsesProvider::APIError>(openai.send({}, kOptions));
    verifyOutcome(error, ChatAPIError::Kind::badStatus, errorText);
    // status() and body() are checked only when an error came back; the 2xx rows stop at
    // verifyOutcome.
    if (error) {
        QCOMPARE(error->status(), status);
        QCOMPARE(error->body(), errorBody);
    }
}

void TestOpenAIProvider::transportFailuresPassThrough()
{
    auto openai = provider();
    // The lambda lets the helper pass its own CancelToken into send, so both cancellation and
    // network failures reach the provider through the same call.
    verifyTransportFailuresPassThrough(*m_server, kPath,
                                       [&openai](CancelToken cancel) { return openai.send({}, kOptions, cancel); });
}

void TestOpenAIProvider::productionEndpoint()
{
    // Without a URL argument, the provider targets the public OpenAI Responses endpoint.
    QCOMPARE(OpenAIResponsesProvider(QStringLiteral("k"), &m_session).url(),
             QUrl(QStringLiteral("https://api.openai.com/v1/responses")));
}

QTEST_GUILESS_MAIN(TestOpenAIProvider)
#include "tst_openaiprovider.moc"
