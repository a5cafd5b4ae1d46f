/*
 * Tests fetchPageText end to end against a local fake HTTP server: the page is fetched with a GET,
 * reduced from HTML to readable lines and returned, or no value comes back when the fetch or the
 * reduction yields nothing. Each test scripts a response on m_server, calls fetchPageText through
 * the shared m_session and blocks on the coroutine with syncWait. The rows fix which lines the
 * reduction keeps, which statuses and schemes count, the body size limit, UTF-8 repair, the cut to
 * maxCharacters, cancellation, and that hostile or large pages neither take long nor stall the
 * event loop.
 */
#include "capture/WebPageDownload.h"
#include "platform/HttpSession.h"
#include "support/FakeHttpServer.h"
#include "support/FakeHttpServerThread.h"
#include "support/LoopMonitor.h"
#include "support/OwnTime.h"
#include "support/SyncWait.h"

#include <QTest>
#include <QTimer>

using namespace tallowick;
using namespace tallowick::test;

namespace {

using Text = std::optional<QString>;

// The status defaults to 200, so most rows give only the body.
ScriptedResponse page(const QByteArray &body, int status = 200)
{
    return ScriptedResponse{status, {{"Content-Type", "text/html"}}, body};
}

} // namespace

class TestWebPageDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Without clearing, asksForHtmlWithOneGet would also count requests left by earlier tests on
    // the same server.
    void init() { m_server.clearRequests(); }
    void reducesThePageToReadableLines_data();
    void reducesThePageToReadableLines();
    void asksForHtmlWithOneGet();
    void onlySuccessfulAnswersCount_data();
    void onlySuccessfulAnswersCount();
    void onlyWebAddressesAreFetched_data();
    void onlyWebAddressesAreFetched();
    void redirectsAreFollowedOnlyToWebAddresses();
    void oversizedBodyIsAbandoned();
    void invalidUtf8IsRepairedFromItsFirstMillionBytes();
    void resultIsCutToMaxCharacters();
    void cancelledDownloadGivesNothing();
    void htmlThatCannotBeImportedLosesItsTags();
    void hostilePagesAreReducedQuickly_data();
    void hostilePagesAreReducedQuickly();
    void largePagesAreReducedOffTheMainLoop_data();
    void largePagesAreReducedOffTheMainLoop();

private:
    // The default of 100000 is far above every table's text, so no row is cut by it.
    Text fetch(const QByteArray &body, qint64 maxCharacters = 100000);

    FakeHttpServer m_server;
    HttpSession m_session;
};

Text TestWebPageDownload::fetch(const QByteArray &body, qint64 maxCharacters)
{
    // Routing again on each call makes each row serve its own body under the same path.
    m_server.route("GET", QStringLiteral("/page"), page(body));
    return syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/page")), maxCharacters));
}

void TestWebPageDownload::reducesThePageToReadableLines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Text>("expected");
    // One- and two-word lines such as Home go; short lines with a colon or a closing full stop
    // stay, as do the five-word lines.
    QTest::newRow("navigation crumbs go, sentences and labelled values stay")
        << QByteArray("<p>Home</p><p>About us</p><p>Contact</p><p>This line has enough words</p><p>Price: 10</p>"
                      "<p>Short one.</p>")
        << Text(QStringLiteral("This line has enough words\nPrice: 10\nShort one."));
    // The title, navigation, script, style, footer, aside and form contents all go, even a full
    // sentence inside the form.
    QTest::newRow("page furniture goes with its content")
        << QByteArray("<html><head><title>Page title here</title></head><body><nav>Skip to the main menu now</nav>"
                      "<script>var a = 'one two three four';</script><style>p { color: red; }</style>"
                      "<p>The article text stays here</p><footer>Copyright notice for the site</footer>"
                      "<aside>Related reading on the side</aside><form><p>Sign up for our letter</p></form></body></html>")
        << Text(QStringLiteral("The article text stays here"));
    // Tag names are matched in lower case only, so NAV and its text survive.
    QTest::newRow("upper-case furniture tags are not removed")
        << QByteArray("<NAV>Skip to the main menu now</NAV><p>The article text stays here</p>")
        << Text(QStringLiteral("Skip to the main menu now\nThe article text stays here"));
    QTest::newRow("comments go") << QByteArray("<p>Visible words are kept here</p><!-- <p>Hidden words in a comment</p> -->")
                                 << Text(QStringLiteral("Visible words are kept here"));
    // Two identical adjacent lines leave one.
    QTest::newRow("directly repeated lines go")
        << QByteArray("<p>Same paragraph of four words</p><p>Same paragraph of four words</p>")
        << Text(QStringLiteral("Same paragraph of four words"));
    // Only adjacent repeats collapse; a different line between keeps both.
    QTest::newRow("repeats with a line between stay")
        << QByteArray("<p>Same paragraph of four words</p><p>Another line: in between</p><p>Same paragraph of four words</p>")
        << Text(QStringLiteral("Same paragraph of four words\nAnother line: in between\nSame paragraph of four words"));
    // The comparison ignores leading blanks, and the first form is kept; pre text keeps its line
    // breaks as separate lines.
    QTest::newRow("a repeat that differs only in leading blanks goes")
        << QByteArray("<pre>one two three four\n   one two three four</pre>") << Text(QStringLiteral("one two three four"));
    // A line holding a data- attribute is dropped whole, other words included.
    QTest::newRow("data attribute lines lose their text")
        << QByteArray("<pre>data-id=5 and more words here\nA real line of words</pre>")
        << Text(QStringLiteral("A real line of words"));
    QTest::newRow("entities are decoded") << QByteArray("<p>Fish &amp; chips are very good.</p>")
                                          << Text(QStringLiteral("Fish & chips are very good."));
    // When nothing readable is left, the result is no value rather than an empty string.
    QTest::newRow("nothing readable is nothing") << QByteArray("<p>Home</p><p>Blog</p>") << Text();
    QTest::newRow("empty page is nothing") << QByteArray() << Text();
}

void TestWebPageDownload::reducesThePageToReadableLines()
{
    QFETCH(QByteArray, body);
    QFETCH(Text, expected);
    QCOMPARE(fetch(body), expected);
}

void TestWebPageDownload::asksForHtmlWithOneGet()
{
    // Besides asking for HTML first, the request carries no cookies and no authorization even
    // through the shared session.
    QVERIFY(fetch("<p>Some text of four words</p>").has_value());
    QCOMPARE(m_server.requests().size(), 1);
    const RecordedRequest &request = m_server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html,application/xhtml+xml;q=0.9,*/*;q=0.8"));
    QVERIFY(!request.hasHeader("Cookie"));
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestWebPageDownload::onlySuccessfulAnswersCount_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    const QByteArray text = "<p>A page with enough words</p>";
    QTest::newRow("200") << 200 << text << true;
    QTest::newRow("299") << 299 << text << true;
    // A success without a body has nothing readable, so it gives no value.
    QTest::newRow("204 without a body") << 204 << QByteArray() << false;
    // Error pages give no value even when their body holds readable text.
    QTest::newRow("404 with a body") << 404 << text << false;
    QTest::newRow("500 with a body") << 500 << text << false;
}

void TestWebPageDownload::onlySuccessfulAnswersCount()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    m_server.route("GET", QStringLiteral("/status"), page(body, status));
    const Text text = syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/status")), 100000));
    QCOMPARE(text.has_value(), found);
}

void TestWebPageDownload::onlyWebAddressesAreFetched_data()
{
    QTest::addColumn<QUrl>("url");
    // Non-HTTP schemes and a relative address give no value.
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/file"));
    QTest::newRow("data") << QUrl(QStringLiteral("data:text/html,<p>A page with enough words</p>"));
    QTest::newRow("relative") << QUrl(QStringLiteral("page"));
}

void TestWebPageDownload::onlyWebAddressesAreFetched()
{
    QFETCH(QUrl, url);
    QCOMPARE(syncWait(fetchPageText(&m_session, url, 100000)), Text());
}

void TestWebPageDownload::redirectsAreFollowedOnlyToWebAddresses()
{
    FakeHttpServer other;
    other.route("GET", QStringLiteral("/land"), page("<p>The page behind the redirect</p>"));
    // A redirect to another server is followed for a page fetch, as long as it stays on a web
    // address.
    m_server.route("GET", QStringLiteral("/moved"), ScriptedResponse::redirect(301, other.url(QStringLiteral("/land")).toEncoded()));
    m_server.route("GET", QStringLiteral("/ftp"), ScriptedResponse::redirect(302, "ftp://127.0.0.1/page"));
    m_server.route("GET", QStringLiteral("/file"), ScriptedResponse::redirect(302, "file:///etc/hostname"));
    QCOMPARE(syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/moved")), 100000)),
             Text(QStringLiteral("The page behind the redirect")));
    QCOMPARE(syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/ftp")), 100000)), Text());
    QCOMPARE(syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/file")), 100000)), Text());
}

void TestWebPageDownload::oversizedBodyIsAbandoned()
{
    const QByteArray line = "<p>A paragraph with enough words.</p>\n";
    QByteArray body;
    // The body grows by whole lines until it is larger than maxPageBodyBytes; such a page gives no
    // value, not a shortened text.
    while (body.size() <= maxPageBodyBytes)
        body += line;
    QCOMPARE(fetch(body), Text());
}

void TestWebPageDownload::invalidUtf8IsRepairedFromItsFirstMillionBytes()
{
    // The invalid 0xFF becomes the U+FFFD that the text must start with.
    QByteArray body = "<p>\xff";
    while (body.size() < 999990)
        body += "word ";
    // This paragraph starts just short of byte 1000000, so its words lie past the first million
    // bytes.
    body += "</p><p>The end marker lies beyond the first million bytes.</p>";
    // Padded to 3000000 bytes, still small enough for text to come back, and maxCharacters of
    // 2000000 rules out a cut by the character limit.
    body += QByteArray(3000000 - body.size(), ' ');
    const Text text = fetch(body, 2000000);
    QVERIFY(text.has_value());
    QVERIFY(text->startsWith(QStringLiteral("\uFFFDword word")));
    QVERIFY(!text->contains(QStringLiteral("marker")));
}

void TestWebPageDownload::resultIsCutToMaxCharacters()
{
    const QByteArray body = "<p>Fl\xc3\xa4" "che \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa flag and more words</p>";
    // Eight user-perceived characters: "Fläche " is seven, and the flag, two code points, is the
    // eighth.
    QCOMPARE(fetch(body, 8), Text(QStringLiteral("Fläche \U0001F1E9\U0001F1EA")));
    // A limit of zero gives no value.
    QCOMPARE(fetch(body, 0), Text());
}

void TestWebPageDownload::cancelledDownloadGivesNothing()
{
    // The answer is held for 3000 ms, so the cancel after 100 ms comes first and the fetch gives
    // no value.
    m_server.route("GET", QStringLiteral("/slow"), ScriptedResponse{200, {}, "<p>A page with enough words</p>", 3000});
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QCOMPARE(syncWait(fetchPageText(&m_session, m_server.url(QStringLiteral("/slow")), 100000, cancel)), Text());
}

void TestWebPageDownload::htmlThatCannotBeImportedLosesItsTags()
{
    // Importable HTML keeps its text and decodes entities.
    QCOMPARE(htmlToPlainText(QStringLiteral("<p>a &amp; <b>b</b></p>")), QStringLiteral("a & b"));
    const QString loneSurrogate(QChar(0xD800));
    // The lone surrogate makes the importer unusable, so each tag and comment becomes one space,
    // the entity stays encoded and the surrogate turns into U+FFFD.
    QCOMPARE(htmlToPlainText(QStringLiteral("<p>a<!-- c --><b>b</b>&amp;</p>") + loneSurrogate),
             QStringLiteral(" a  b &amp; \uFFFD"));
}

// The rich-text importer needs the fonts of a GUI application.
void TestWebPageDownload::hostilePagesAreReducedQuickly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Text>("expected");
    const QByteArray sentence = "<p>The article text stays here</p>";
    const Text kept(QStringLiteral("The article text stays here"));
    // Unclosed furniture or comments repeated 64000 times must not swallow the sentence after
    // them.
    QTest::newRow("unclosed navigation") << QByteArray("<nav>").repeated(64000) + sentence << kept;
    QTest::newRow("unclosed scripts and one closed") << QByteArray("<script>").repeated(64000) + "</script>" + sentence << kept;
    QTest::newRow("unclosed comments") << QByteArray("<!--").repeated(64000) + "-->" + sentence << kept;
    QTest::newRow("unclosed links") << QByteArray("<a href=x>").repeated(50000) + sentence << kept;
}

// Each of these took tens of seconds to reduce. The bound is on the CPU time the whole fetch
// takes, which a loaded machine does not lengthen; the sanitizers' own cost is allowed for.
void TestWebPageDownload::hostilePagesAreReducedQuickly()
{
    QFETCH(QByteArray, body);
    QFETCH(Text, expected);
    const qint64 before = processCpuTimeNs();
    QCOMPARE(fetch(body), expected);
    const qint64 cpuMs = (processCpuTimeNs() - before) / 1000000;
    // The bound is 10 s of CPU, scaled by the sanitizer slowdown factor.
    QVERIFY2(cpuMs < 10000 * sanitizerSlowdown(), QByteArray::number(cpuMs));
}

// Pages of a few megabytes, as sites serve them: paragraphs one after the other, and paragraphs
// each in blocks nested as deeply as the importer is given them.
void TestWebPageDownload::largePagesAreReducedOffTheMainLoop_data()
{
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<qsizetype>("pageBytes");
    QTest::newRow("ordinary paragraphs") << QByteArray() << QByteArray() << qsizetype(4 * 1024 * 1024);
    // The sentence sits inside 38 nested div blocks.
    QTest::newRow("paragraphs in nested blocks")
        << QByteArray("<div>").repeated(38) << QByteArray("</div>").repeated(38) << qsizetype(2 * 1024 * 1024);
}

// Importing such a page takes seconds; the main loop must not wait for it. The page's text
// comes back as the reduction makes it.
void TestWebPageDownload::largePagesAreReducedOffTheMainLoop()
{
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    QFETCH(qsizetype, pageBytes);
    QByteArray body = "<html><body>";
    QStringList lines;
    // Paragraphs are appended until the page reaches pageBytes, and each sentence is recorded for
    // the expected text.
    for (int i = 0; body.size() < pageBytes; ++i) {
        const QByteArray line = "Paragraph " + QByteArray::number(i) + " holds a sentence of ordinary words.";
        body += open + "<p>" + line + "</p>\n" + close;
        lines.append(QString::fromLatin1(line));
    }
    body += "</body></html>";
    const qint64 maxCharacters = 100000;
    // Served from elsewhere: writing megabytes is the server's work, not the program's.
    const FakeHttpServerThread server(
        [&body](FakeHttpServer &server) { server.route("GET", QStringLiteral("/page"), page(body)); });
    // Created before the fetch, so it sees the main loop's gaps throughout it.
    LoopMonitor gaps(LoopMonitor::Clock::threadCpu);
    // Megabytes through the importer: minutes under the sanitizers on a loaded machine.
    const Text text = syncWait(fetchPageText(&m_session, server.url(QStringLiteral("/page")), maxCharacters),
                               testDeadlineMs(120000));
    const qint64 longestGapMs = gaps.longestGapMs();
    // The page holds far more than 100000 characters, so the expected text is always the joined
    // sentences cut at that limit.
    QCOMPARE(text, Text(lines.join(u'\n').left(maxCharacters)));
    // The import takes the loop seconds; taking in the bytes, milliseconds, tens of them on a busy
    // machine. How near a frame the loop stays is bench_pagecontext's to measure.
    if (loopStallBoundsApply())
        QVERIFY2(longestGapMs < 200, QByteArray::number(longestGapMs));
}

// A GUI application is created, as the rich-text importer needs its fonts.
QTEST_MAIN(TestWebPageDownload)
#include "tst_webpagedownload.moc"
