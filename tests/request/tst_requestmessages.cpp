/*
 * Tests how buildRequestMessages turns a prompt, earlier turns and clipboard items into chat
 * messages. The result is a system prompt, the history, then one user message whose parts hold the
 * prompt and a numbered header per item. Text and HTML clips pick a representation within byte
 * budgets, images and image files become PNG parts, and files are read only when small, regular
 * and textual. Links come from the page cache before any download. Page sources are injected,
 * either counting fakes or the real cache and HTTP session against a local server, and further
 * tests bound event-loop stalls and how soon cancellation ends a build.
 */
#include "request/RequestMessages.h"
#include "capture/HTMLDistiller.h"
#include "capture/PasteboardWatcher.h"
#include "capture/TextUtilities.h"
#include "platform/Errors.h"
#include "platform/HttpSession.h"
#include "support/CancelLater.h"
#include "support/LoopMonitor.h"
#include "support/FakeHttpServer.h"
#include "support/SyncWait.h"
#include "support/TestFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace tallowick;
using namespace tallowick::test;

namespace {

using Kind = ClipItem::ContentType;
using Role = ChatMessage::Role;
using Parts = QList<ChatPart>;

// Each clip gets a fresh id; its content stays unset unless given.
ClipItem clip(Kind type, std::optional<QString> content = std::nullopt)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.type = type;
    item.content = std::move(content);
    return item;
}

// A text clip carrying one HTML flavour with the bytes and their size, beside optional plain text.
ClipItem htmlClip(const QString &html, std::optional<QString> plain = std::nullopt)
{
    ClipItem item = clip(Kind::text, plain);
    const QByteArray bytes = html.toUtf8();
    item.flavors = {{QStringLiteral("public.html"), bytes, bytes.size()}};
    return item;
}

// File clips keep the path both as a file URL in content and as filePath.
ClipItem fileClip(const QString &path)
{
    ClipItem item = clip(Kind::file, QUrl::fromLocalFile(path).toString());
    item.filePath = path;
    return item;
}

// The separator the builder puts before each context item's part, numbered from 1.
QString header(int number)
{
    return QStringLiteral("\n\n---\nContext #%1:\n").arg(number);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked here; tests that need a decodable image check it after the
    // build.
    image.save(&buffer, format);
    return bytes;
}

QImage sampleImage()
{
    // A small solid image whose 6 by 4 size is what the tests look for after re-encoding.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    return image;
}

QString paragraphs(int count)
{
    QString html;
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<p>Paragraph %1 holds a sentence of ordinary words.</p>").arg(i, 3, 10, QChar(u'0'));
    return html;
}

QString tableRows(int count, const QString &cell = QStringLiteral("a cell with several ordinary words"))
{
    QString html = QStringLiteral("<TABLE>");
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<tr><td>Row %1</td><td>%2</td></tr>").arg(i, 3, 10, QChar(u'0')).arg(cell);
    return html + QStringLiteral("</TABLE>");
}

// A text cut to a budget of `bytes` UTF-8 bytes: the longest prefix of whole characters within it,
// without white space at its ends, followed by "\n…" (4 bytes, within the budget).
QString cutToBytes(const QString &text, qsizetype bytes)
{
    // The suffix is a newline and a three-byte ellipsis, 4 bytes in all; a budget of 4500 leaves a
    // limit of 4496 for the prefix.
    const qsizetype limit = bytes - QStringLiteral("\n…").toUtf8().size();
    qsizetype length = 0;
    // Grows the prefix one character at a time while its UTF-8 size stays within the limit, so a
    // multi-byte character that would cross it is left out whole.
    while (length < text.size() && text.left(length + 1).toUtf8().size() <= limit)
        ++length;
    return text.left(length).trimmed() + QStringLiteral("\n…");
}

QString miniHtml(const QString &html)
{
    // Expected HTML is produced by the distiller itself, so rows compare against its output
    // instead of a hand-written copy.
    return HTMLDistiller::renderMiniHTML(HTMLDistiller::clean(html), 5400, false);
}

// Sources that count how often they are asked and answer from fixed results.
struct CountingSources {
    std::optional<PageCache::Page> cached;
    std::optional<QString> downloaded;
    int lookups = 0;
    int downloads = 0;

    // The lambdas capture this, so the struct must outlive any build that uses them. The default
    // argument of build relies on its temporary lasting until that call returns.
    PageSources sources()
    {
        return {[this](const QString &) {
                    ++lookups;
                    return cached;
                },
                [this](QUrl, qint64) {
                    ++downloads;
                    return answer(downloaded);
                }};
    }
    // A coroutine that completes at once with the fixed download result.
    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> text) { co_return text; }
};

} // namespace

class TestRequestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void systemPromptIsTheFixedInstruction();
    void withoutContextThePromptStandsAlone();
    void contextItemsAreNumberedInChipOrder();
    void textClipsPickTheirRepresentation_data();
    void textClipsPickTheirRepresentation();
    void imageClipsAreSentAsPng();
    void fileClipsAreReadWithinLimits_data();
    void fileClipsAreReadWithinLimits();
    void imageLinksAreNeitherLookedUpNorDownloaded();
    void linksComeFromThePageCacheFirst();
    void uncachedLinksAreDownloaded();
    void linksThatCannotBeFetchedStayLinks();
    void cancelledDownloadEndsAtOnce();
    void slowPagesAreParsedOffTheEventLoop();
    void pageCacheIsReadOffTheEventLoop();
    void largeClipsAreReadOffTheEventLoop_data();
    void largeClipsAreReadOffTheEventLoop();
    void cancellingEndsTheBuildAtOnce();
    void linksWithoutAddressShowTheirLabel();
    void clipLabels_data();
    void clipLabels();

private:
    QList<ChatMessage> build(const QList<ClipItem> &contexts, PageSources sources = CountingSources().sources());
    QString folderPath(const QString &name) const { return m_folder->filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before each test and each data row, so every row starts with clean test folders and a new
// temporary folder. fileClipsAreReadWithinLimits relies on this to create its FIFOs again on each
// row.
void TestRequestMessages::init()
{
    useCleanTestFolders();
    m_folder = std::make_unique<QTemporaryDir>();
}

// Runs the build to completion with the prompt "Do it", no earlier turns and a cancel token that
// is never cancelled.
QList<ChatMessage> TestRequestMessages::build(const QList<ClipItem> &contexts, PageSources sources)
{
    return syncWait(buildRequestMessages(QStringLiteral("Do it"), contexts, {}, std::move(sources), CancelToken()));
}

void TestRequestMessages::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(folderPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestRequestMessages::systemPromptIsTheFixedInstruction()
{
    const Parts parts = systemPrompt();
    QCOMPARE(parts.size(), 1);
    const QString text = std::get<ChatPart::Text>(parts.first().value).text;
    // There are 8 more bytes than characters because non-ASCII characters such as the bullet take
    // more UTF-8 bytes than UTF-16 units; the two counts together pin the text exactly.
    QCOMPARE(text.toUtf8().size(), 688);
    QCOMPARE(text.size(), 680);
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines[0], QStringLiteral("You are a Linux clipboard and writing assistant."));
    // Entries 1, 5 and 8 of the split text are blank, separating its sections.
    QVERIFY(lines[1].isEmpty() && lines[5].isEmpty() && lines[8].isEmpty());
    QCOMPARE(lines[3], QStringLiteral("\u2022 Zero or more clipboard items (text, code, data, or HTML), included as Context."));
    QCOMPARE(lines[15], QStringLiteral("6. Avoid repeating instructions."));
}

void TestRequestMessages::withoutContextThePromptStandsAlone()
{
    const QList<ChatTurn> turns{{ChatTurn::Who::user, QStringLiteral("earlier question"), 1},
                                {ChatTurn::Who::assistant, QStringLiteral("earlier answer"), 2}};
    CountingSources counting;
    const QList<ChatMessage> messages =
        syncWait(buildRequestMessages(QStringLiteral("the prompt"), {}, turns, counting.sources(), CancelToken()));
    // Without context, the prompt is sent as a bare user message after the system prompt and after
    // the turns in their given order.
    const QList<ChatMessage> expected{ChatMessage(Role::system, systemPrompt()),
                                      ChatMessage(Role::user, QStringLiteral("earlier question")),
                                      ChatMessage(Role::assistant, QStringLiteral("earlier answer")),
                                      ChatMessage(Role::user, QStringLiteral("the prompt"))};
    QCOMPARE(messages, expected);
}

void TestRequestMessages::contextItemsAreNumberedInChipOrder()
{
    const QString html = QStringLiteral("<p>Hello <b>world</b></p>");
    // With context, all items join one user message after the system prompt: first the prompt
    // under "User prompt:", then one part per item, numbered in list order.
    const QList<ChatMessage> messages =
        build({clip(Kind::text, QStringLiteral("first")), clip(Kind::other), clip(Kind::text, QStringLiteral("  third  ")),
               htmlClip(html, QStringLiteral("Hello world"))});
    QCOMPARE(messages.size(), 2);
    // A clip of another type shows "<empty>" and plain text is trimmed. The HTML clip sends its
    // rendered HTML even though it also has plain text.
    const Parts expected{ChatPart::text(QStringLiteral("User prompt:\nDo it")),
                         ChatPart::text(header(1) + QStringLiteral("(plain)\nfirst")),
                         ChatPart::text(header(2) + QStringLiteral("<empty>")),
                         ChatPart::text(header(3) + QStringLiteral("(plain)\nthird")),
                         ChatPart::text(header(4) + QStringLiteral("(html)\n") + miniHtml(html))};
    QCOMPARE(messages.last(), ChatMessage(Role::user, expected));
}

void TestRequestMessages::textClipsPickTheirRepresentation_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<QString>>("html");
    QTest::addColumn<std::optional<LabeledText>>("expected");
    const std::optional<QString> none;
    const QString suffix = QStringLiteral("\n…");

    const QString longPlain(120000, u'x');
    // Plain text over the limit is cut to 99,999 characters and a bare ellipsis, without the
    // newline that the budgeted cuts use.
    QTest::newRow("long plain text is cut by characters")
        << std::optional(longPlain) << none
        << std::optional(LabeledText{QStringLiteral("(plain)"), QString(99999, u'x') + QStringLiteral("…")});
    // Carriage returns become newlines, blank runs shrink to one blank line and the ends are
    // trimmed: "\r\n a\r\n\r\n\r\n\r\nb\rc \n" gives "a\n\nb\nc".
    QTest::newRow("line breaks are normalised")
        << std::optional(QStringLiteral("\r\n a\r\n\r\n\r\n\r\nb\rc \n")) << none
        << std::optional(LabeledText{QStringLiteral("(plain)"), QStringLiteral("a\n\nb\nc")});
    // Text that is only white space yields no context text at all.
    QTest::newRow("white space alone is nothing") << std::optional(QStringLiteral(" \r\n\t")) << none
                                                  << std::optional<LabeledText>();
    QTest::newRow("HTML of nothing with empty text is nothing")
        << std::optional(QStringLiteral("\n")) << std::optional(QStringLiteral("<div> </div>")) << std::optional<LabeledText>();
    // HTML whose rendering is empty falls back to the plain text, labelled as coming from HTML.
    QTest::newRow("HTML of nothing gives way to its text")
        << std::optional(QStringLiteral("words")) << std::optional(QStringLiteral("<script>x()</script>"))
        << std::optional(LabeledText{QStringLiteral("(plain from html)"), QStringLiteral("words")});

    const QString small = QStringLiteral("<p>Hello <b>world</b></p>");
    QTest::newRow("small HTML is sent whole") << std::optional(QStringLiteral("Hello world")) << std::optional(small)
                                              << std::optional(LabeledText{QStringLiteral("(html)"), miniHtml(small)});
    const QString fits = paragraphs(75);
    QTest::newRow("HTML within 1500 tokens") << std::optional(QStringLiteral("plain")) << std::optional(fits)
                                             << std::optional(LabeledText{QStringLiteral("(html)"), miniHtml(fits)});
    const QString table = paragraphs(20) + tableRows(55);
    // Tables get a larger budget and a label of their own.
    QTest::newRow("a table may take 1800 tokens")
        << std::optional(QStringLiteral("plain")) << std::optional(table)
        << std::optional(LabeledText{QStringLiteral("(html table-preserving)"), miniHtml(table)});
    const QString big = paragraphs(90);
    const QString plain = QString(10000, u'p');
    // Beyond the HTML budget, plain text wins but is cut to 8000 bytes: 7996 letters plus the
    // 4-byte suffix.
    QTest::newRow("larger HTML gives way to plain text")
        << std::optional(plain) << std::optional(big)
        << std::optional(LabeledText{QStringLiteral("(plain from html)"), QString(7996, u'p') + suffix});
    // Without plain text, oversized HTML is cut to 1500 tokens of 3 bytes, which is 4500 bytes.
    QTest::newRow("larger HTML without plain text is cut")
        << std::optional<QString>() << std::optional(big)
        << std::optional(LabeledText{QStringLiteral("(html)"), cutToBytes(miniHtml(big), 1500 * 3)});
    // The cells carry multi-byte letters, so the cut has to fall between whole characters. Plain
    // text made of a line break alone counts as none.
    const QString bigTable = paragraphs(40) + tableRows(55, QStringLiteral("Zellen mit Wörtern über Größe"));
    QTest::newRow("larger table without plain text is cut to 1800 tokens")
        << std::optional(QStringLiteral("\r\n")) << std::optional(bigTable)
        << std::optional(LabeledText{QStringLiteral("(html table-preserving)"),
                                     cutToBytes(miniHtml(bigTable), 1800 * 3)});
}

void TestRequestMessages::textClipsPickTheirRepresentation()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<QString>, html);
    QFETCH(std::optional<LabeledText>, expected);
    if (html) {
        // The sizes the rows are named after (markup counts 3 UTF-8 bytes a token), so that each
        // row tests the budget it claims.
        const qsizetype bytes = miniHtml(*html).toUtf8().size();
        const QByteArray row = QTest::currentDataTag();
        if (row.contains("within 1500"))
            QVERIFY2(bytes > 1200 * 3 && bytes <= 1500 * 3, QByteArray::number(bytes));
        // Rows naming 1800 or starting with "larger" must exceed 4500 bytes, and unless they are
        // cut they must also fit within 5400.
        if (row.contains("1800") || row.startsWith("larger"))
            QVERIFY2(bytes > 1500 * 3 && (row.contains("cut") || bytes <= 1800 * 3), QByteArray::number(bytes));
        // The larger table has to exceed even 5400 bytes, so that its cut really happens.
        if (row.startsWith("larger table"))
            QVERIFY2(bytes > 1800 * 3, QByteArray::number(bytes));
    }
    // contextText is called directly, without going through the builder.
    QCOMPARE(contextText(text, html), expected);
}

void TestRequestMessages::imageClipsAreSentAsPng()
{
    ClipItem readable = clip(Kind::image);
    // The JPEG clip comes out as PNG, while the unreadable one gets a text part only. That gives
    // four parts: the prompt, the first header, the image and the second header.
    readable.imageData = encoded(sampleImage(), "JPEG");
    ClipItem unreadable = clip(Kind::image);
    unreadable.imageData = QByteArray("not an image");
    const Parts parts = build({readable, unreadable}).last().parts;
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[1], ChatPart::text(header(1) + QStringLiteral("(image)")));
    const auto &image = std::get<ChatPart::ImageData>(parts[2].value);
    QCOMPARE(image.mime, QStringLiteral("image/png"));
    // Checks the PNG signature at the start of the data.
    QVERIFY(image.data.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(image.data).size(), QSize(6, 4));
    QCOMPARE(parts[3], ChatPart::text(header(2) + QStringLiteral("(image) <unreadable>")));
}

void TestRequestMessages::fileClipsAreReadWithinLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasImage");
    // Image files are recognised by extension regardless of case and are sent as PNG.
    QTest::newRow("webp image") << QStringLiteral("photo.webp") << QStringLiteral("(image file)") << true;
    QTest::newRow("upper-case extension") << QStringLiteral("photo.PNG") << QStringLiteral("(image file)") << true;
    QTest::newRow("text file") << QStringLiteral("notes.txt") << QStringLiteral("File contents:\nGrüße\n") << false;
    QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("File contents:\nGrüße\n") << false;
    QTest::newRow("long text file is cut") << QStringLiteral("long.md")
                                           << QStringLiteral("File contents:\n") + QString(99999, u'y') + QStringLiteral("…")
                                           << false;
    // A file whose content is text is read as text, even when it is named like an image.
    QTest::newRow("image name over text") << QStringLiteral("fake.png") << QStringLiteral("File contents:\nGrüße\n")
                                          << false;
    // Anything not readable as a small regular text file is named but not read: binary content, a
    // missing path, a folder, a FIFO, or a file over maxContextFileBytes.
    QTest::newRow("binary file") << QStringLiteral("x.bin") << QStringLiteral("File: x.bin") << false;
    QTest::newRow("missing file") << QStringLiteral("gone.txt") << QStringLiteral("File: gone.txt") << false;
    QTest::newRow("folder") << QStringLiteral("folder.txt") << QStringLiteral("File: folder.txt") << false;
    // A blocking open of a FIFO waits for a writer that never comes here, so these rows also show
    // that the build does not wait on them.
    QTest::newRow("FIFO") << QStringLiteral("fifo.txt") << QStringLiteral("File: fifo.txt") << false;
    QTest::newRow("FIFO named as an image") << QStringLiteral("fifo.png") << QStringLiteral("File: fifo.png") << false;
    QTest::newRow("file over the size cap") << QStringLiteral("huge.txt") << QStringLiteral("File: huge.txt") << false;
}

void TestRequestMessages::fileClipsAreReadWithinLimits()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, hasImage);
    // Every fixture is written on each row; only the one named by the row is put in the clip.
    writeFile(QStringLiteral("photo.webp"), encoded(sampleImage(), "WEBP"));
    writeFile(QStringLiteral("photo.PNG"), encoded(sampleImage(), "PNG"));
    writeFile(QStringLiteral("notes.txt"), "Gr\xc3\xbc\xc3\x9f" "e\n");
    writeFile(QStringLiteral("README"), "Gr\xc3\xbc\xc3\x9f" "e\n");
    writeFile(QStringLiteral("fake.png"), "Gr\xc3\xbc\xc3\x9f" "e\n");
    // 120,000 letters, which are cut like plain text to 99,999 and an ellipsis.
    writeFile(QStringLiteral("long.md"), QByteArray(120000, 'y'));
    writeFile(QStringLiteral("x.bin"), QByteArray("\x00\xff\xfe binary", 10));
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("folder.txt")));
    for (const char *fifo : {"fifo.txt", "fifo.png"})
        QCOMPARE(::mkfifo(QFile::encodeName(folderPath(QLatin1StringView(fifo))).constData(), 0600), 0);
    QFile huge(folderPath(QStringLiteral("huge.txt")));
    // resize sets the size to one byte over the cap without writing any content.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(maxContextFileBytes + 1));
    huge.close();

    const Parts parts = build({fileClip(folderPath(name))}).last().parts;
    // An image file gives a header part and a PNG part; every other row gives one text part after
    // the prompt.
    QCOMPARE(parts.size(), hasImage ? 3 : 2);
    QCOMPARE(parts[1], ChatPart::text(header(1) + text));
    if (hasImage) {
        const auto &image = std::get<ChatPart::ImageData>(parts[2].value);
        QCOMPARE(image.mime, QStringLiteral("image/png"));
        QCOMPARE(QImage::fromData(image.data, "PNG").size(), QSize(6, 4));
    }
}

void TestRequestMessages::imageLinksAreNeitherLookedUpNorDownloaded()
{
    CountingSources counting;
    counting.cached = PageCache::Page{QStringLiteral("T"), QStringLiteral("C")};
    const QString address = QStringLiteral("https://example.com/pictures/cat.PNG?size=2");
    // The path ends in .PNG before the query, so the link is taken as an image and sent as its
    // address, even though a cached page exists.
    const Parts parts = build({clip(Kind::url, address)}, counting.sources()).last().parts;
    QCOMPARE(parts.mid(1), (Parts{ChatPart::text(header(1) + QStringLiteral("(image url)")), ChatPart::imageURL(address)}));
    QCOMPARE(counting.lookups, 0);
    QCOMPARE(counting.downloads, 0);
}

void TestRequestMessages::linksComeFromThePageCacheFirst()
{
    const QString path = folderPath(QStringLiteral("pages.sqlite"));
    {
        sqlite3 *db = nullptr;
        // A page database built by hand, with a table of url, title and content.
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // 13 characters of text and 100,005 letters, 100,018 in all, so the snippet must be cut.
        const QByteArray content = "Cached body. " + QByteArray(100005, 'c');
        const QByteArray sql = "CREATE TABLE pages (url TEXT, title TEXT, content TEXT);"
                               "INSERT INTO pages VALUES ('https://example.com/titled', 'The Title', '"
            + content + "');INSERT INTO pages VALUES ('https://example.com/untitled', '', 'Just content.');";
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto cache = std::make_shared<PageCache>(path);
    HttpSession session;
    const Parts parts = build({clip(Kind::url, QStringLiteral("https://example.com/titled")),
                               clip(Kind::url, QStringLiteral("https://example.com/untitled"))},
                              pageSources(cache, &session, {}))
                            .last()
                            .parts;
    // The snippet is cut to exactly 100,000 characters (13 plus 99,987), with no ellipsis.
    const QString cut = QStringLiteral("Cached body. ") + QString(100000 - 13, u'c');
    // A cached page is labelled "(cached)" with its title in quotes on its own line; an empty
    // title leaves that line out, as the next check shows.
    QCOMPARE(parts[1], ChatPart::text(header(1) + QStringLiteral("Web page (cached): https://example.com/titled\n“The Title”\n\nSnippet:\n") + cut));
    QCOMPARE(parts[2], ChatPart::text(header(2) + QStringLiteral("Web page (cached): https://example.com/untitled\n\nSnippet:\nJust content.")));
}

void TestRequestMessages::uncachedLinksAreDownloaded()
{
    // The cache file does not exist yet, so every lookup misses.
    const auto cache = std::make_shared<PageCache>(folderPath(QStringLiteral("pages.sqlite")));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/article"),
                 ScriptedResponse{200, {}, "<nav>Home</nav><p>The article has enough words.</p>"});
    HttpSession session;
    const QString address = server.url(QStringLiteral("/article")).toString();
    const Parts parts = build({clip(Kind::url, address)}, pageSources(cache, &session, {})).last().parts;
    // The navigation is dropped from the downloaded page, and exactly one request reaches the
    // server.
    QCOMPARE(parts[1], ChatPart::text(header(1) + QStringLiteral("Web page: ") + address
                                      + QStringLiteral("\n\nSnippet:\nThe article has enough words.")));
    QCOMPARE(server.requests().size(), 1);
}

void TestRequestMessages::linksThatCannotBeFetchedStayLinks()
{
    const auto cache = std::make_shared<PageCache>(folderPath(QStringLiteral("pages.sqlite")));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/missing"), ScriptedResponse{404, {}, "<p>Not found at all here.</p>"});
    HttpSession session;
    const QString missing = server.url(QStringLiteral("/missing")).toString();
    const QString ftp = QStringLiteral("ftp://127.0.0.1/file.txt");
    const Parts parts =
        build({clip(Kind::url, missing), clip(Kind::url, ftp)}, pageSources(cache, &session, {})).last().parts;
    // A 404 page and an ftp address both stay "Link:" with the address, and the build still
    // completes.
    QCOMPARE(parts.mid(1), (Parts{ChatPart::text(header(1) + QStringLiteral("Link: ") + missing),
                                  ChatPart::text(header(2) + QStringLiteral("Link: ") + ftp)}));
}

void TestRequestMessages::cancelledDownloadEndsAtOnce()
{
    const auto cache = std::make_shared<PageCache>(folderPath(QStringLiteral("pages.sqlite")));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/slow"), ScriptedResponse{200, {}, "<p>The article has enough words.</p>", 20000});
    HttpSession session;
    CancelToken cancel;
    // The token is cancelled 100 ms into the download and is shared by the page sources and the
    // build.
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    const QString address = server.url(QStringLiteral("/slow")).toString();
    const QList<ChatMessage> messages = syncWait(
        buildRequestMessages(QStringLiteral("Do it"), {clip(Kind::url, address)}, {}, pageSources(cache, &session, cancel), cancel),
        10000);
    // The cancelled download leaves the link as a plain link rather than a snippet.
    QCOMPARE(messages.last().parts[1], ChatPart::text(header(1) + QStringLiteral("Link: ") + address));
}

// A page nested this deeply takes the parser long, while the importer gets it flattened.
QString deepPage()
{
    return QStringLiteral("<div><b>").repeated(40000) + QStringLiteral("<p>The deep paragraph.</p>");
}

void TestRequestMessages::slowPagesAreParsedOffTheEventLoop()
{
    const auto cache = std::make_shared<PageCache>(folderPath(QStringLiteral("pages.sqlite")));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/deep"), ScriptedResponse{200, {}, deepPage().toUtf8()});
    HttpSession session;
    const QString address = server.url(QStringLiteral("/deep")).toString();
    // Both the clip's HTML and the downloaded deep page are processed, and the loop must not stall
    // over 100 ms meanwhile, checked only where loopStallBoundsApply allows.
    LoopMonitor gaps(LoopMonitor::Clock::threadCpu);
    const Parts parts =
        syncWait(buildRequestMessages(QStringLiteral("Do it"), {htmlClip(deepPage()), clip(Kind::url, address)}, {},
                                      pageSources(cache, &session, {}), CancelToken()),
                 120000)
            .last()
            .parts;
    // Both the clip and the page flatten to the one paragraph.
    QCOMPARE(parts.mid(1), (Parts{ChatPart::text(header(1) + QStringLiteral("(html)\n<p>The deep paragraph.</p>")),
                                  ChatPart::text(header(2) + QStringLiteral("Web page: ") + address
                                                 + QStringLiteral("\n\nSnippet:\nThe deep paragraph."))}));
    if (loopStallBoundsApply())
        QVERIFY2(gaps.longestGapMs() < 100, QByteArray::number(gaps.longestGapMs()));
}

// The cache waits up to seconds while its writer holds the database, and a page it holds may be
// megabytes long; the lookup here stands in for such a wait.
void TestRequestMessages::pageCacheIsReadOffTheEventLoop()
{
    PageSources sources;
    // The lookup sleeps 500 ms; if it ran on the event-loop thread, the gap would exceed the 100
    // ms bound.
    sources.cachedPage = [](const QString &) {
        QThread::msleep(500);
        return std::optional(PageCache::Page{QString(), QStringLiteral("Cached words.")});
    };
    LoopMonitor gaps;
    const Parts parts = build({clip(Kind::url, QStringLiteral("https://example.com/"))}, sources).last().parts;
    QCOMPARE(parts[1], ChatPart::text(header(1) + QStringLiteral("Web page (cached): https://example.com/\n\nSnippet:\nCached words.")));
    if (loopStallBoundsApply())
        QVERIFY2(gaps.longestGapMs() < 100, QByteArray::number(gaps.longestGapMs()));
}

// Large copies as the watcher keeps them, with each flavour in a file of its own: reading,
// decoding and importing them grow with the copy (seconds for the import of megabytes of HTML).
void TestRequestMessages::largeClipsAreReadOffTheEventLoop_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expectedStart");
    QByteArray html;
    // Paragraphs are added until the HTML reaches 2 MiB.
    for (int i = 0; html.size() < 2 * 1024 * 1024; ++i)
        html += "<p>Paragraph " + QByteArray::number(i) + " holds a sentence of ordinary words.</p>\n";
    QTest::newRow("HTML of a few megabytes")
        << QStringLiteral("public.html") << html
        << QStringLiteral("(plain from html)\nParagraph 0 holds a sentence of ordinary words.\nParagraph 1 ");
    // Each line is 26 bytes, so 1.5 million of them make 39,000,000 bytes.
    QTest::newRow("plain text of tens of megabytes")
        << QStringLiteral("public.utf8-plain-text") << QByteArray("A line of ordinary words.\n").repeated(1500000)
        << QStringLiteral("(plain)\nA line of ordinary words.\nA line ");
}

void TestRequestMessages::largeClipsAreReadOffTheEventLoop()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expectedStart);
    const ClipItem large = PasteboardWatcher::makeClipItem(PasteboardItem{{{type, bytes}}}, std::nullopt);
    // The watcher keeps such large flavours in a file, as the QUrl check confirms, so the build
    // has to read the file itself.
    QVERIFY(std::holds_alternative<QUrl>(large.flavors.first().bytes));
    LoopMonitor gaps(LoopMonitor::Clock::threadCpu);
    const Parts parts = build({large}).last().parts;
    const QString text = std::get<ChatPart::Text>(parts[1].value).text;
    // Only the start of the text is compared.
    QVERIFY2(text.startsWith(header(1) + expectedStart), qPrintable(text.left(200)));
    if (loopStallBoundsApply())
        QVERIFY2(gaps.longestGapMs() < 100, QByteArray::number(gaps.longestGapMs()));
}

void TestRequestMessages::cancellingEndsTheBuildAtOnce()
{
    CancelToken cancel;
    // CancelLater cancels the token shortly after the build starts, while the deep HTML clip is
    // still being worked on.
    const CancelLater later(cancel, 20);
    CountingSources counting;
    const auto failure = failureOf<CancelledError>(buildRequestMessages(
        QStringLiteral("Do it"), {htmlClip(deepPage()), clip(Kind::url, QStringLiteral("https://example.com/"))}, {},
        counting.sources(), cancel));
    QVERIFY(failure.has_value());
    QVERIFY(later.hasCancelled());
    // The build must fail with CancelledError within 100 ms of the cancel, not after finishing the
    // deep clip.
    QVERIFY2(later.msSinceCancel() < 100, QByteArray::number(later.msSinceCancel()));
    // The items after the cancelled one are not worked on.
    QCOMPARE(counting.lookups + counting.downloads, 0);
}

void TestRequestMessages::linksWithoutAddressShowTheirLabel()
{
    CountingSources counting;
    // Content that is not an address is shown only by its label, cut by truncatedWithEllipsis to
    // 64 characters, and nothing is looked up or downloaded. A link clip without content gets a
    // header alone.
    const QString words = QStringLiteral("not a link at all, only words and more words that run past the label limit");
    const Parts parts = build({clip(Kind::url), clip(Kind::url, words)}, counting.sources()).last().parts;
    QCOMPARE(parts.mid(1), (Parts{ChatPart::text(header(1)),
                                  ChatPart::text(header(2) + truncatedWithEllipsis(words, 64))}));
    QCOMPARE(counting.lookups + counting.downloads, 0);
}

void TestRequestMessages::clipLabels_data()
{
    QTest::addColumn<std::optional<ClipItem>>("item");
    QTest::addColumn<QString>("label");
    QTest::newRow("no clip") << std::optional<ClipItem>() << QStringLiteral("<empty>");
    // 70 letters are cut to 63 and an ellipsis, 64 characters in all.
    QTest::newRow("long text") << std::optional(clip(Kind::text, QString(70, u't'))) << QString(63, u't') + QStringLiteral("…");
    QTest::newRow("text without content") << std::optional(clip(Kind::text)) << QString();
    QTest::newRow("link") << std::optional(clip(Kind::url, QStringLiteral("https://a.b/"))) << QStringLiteral("https://a.b/");
    ClipItem image = clip(Kind::image);
    image.imageData = QByteArray(2500, 'i');
    // 2500 bytes of image data show as 2 KB.
    QTest::newRow("image") << std::optional(image) << QStringLiteral("🖼️ Image (2 KB)");
    QTest::newRow("image without bytes") << std::optional(clip(Kind::image)) << QStringLiteral("🖼️ Image");
    QTest::newRow("file") << std::optional(fileClip(QStringLiteral("/tmp/folder/report.pdf"))) << QStringLiteral("📄 report.pdf");
    QTest::newRow("file without path") << std::optional(clip(Kind::file)) << QStringLiteral("📄 File");
    QTest::newRow("other") << std::optional(clip(Kind::other, QStringLiteral("x"))) << QStringLiteral("Item");
}

void TestRequestMessages::clipLabels()
{
    QFETCH(std::optional<ClipItem>, item);
    QFETCH(QString, label);
    // A null pointer stands for no clip.
    QCOMPARE(clipLabel(item ? &*item : nullptr), label);
}

QTEST_MAIN(TestRequestMessages)
#include "tst_requestmessages.moc"
