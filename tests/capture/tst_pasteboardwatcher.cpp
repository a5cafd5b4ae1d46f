#include "capture/ClipFiles.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "support/LoopMonitor.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace tallowick;
using namespace tallowick::test;

Q_DECLARE_METATYPE(tallowick::PasteboardItem)
Q_DECLARE_METATYPE(tallowick::ClipItem::ContentType)

namespace {

using Kind = ClipItem::ContentType;

PasteboardItem itemOf(QList<PasteboardRepresentation> representations)
{
    return PasteboardItem{std::move(representations)};
}

PasteboardItem textItem(const QByteArray &text)
{
    return itemOf({{QStringLiteral("public.utf8-plain-text"), text}});
}

QVariant variantOf(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant variantOf(const std::optional<ImageBytes> &value)
{
    return value ? QVariant(value->read().value_or(QByteArray())) : QVariant();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPasteboardWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { test::useCleanTestFolders(); }

    void classifiesTheFirstRuleThatApplies_data();
    void classifiesTheFirstRuleThatApplies();
    void flavorsKeepEveryRepresentationInOrder();
    void largeFlavorsGoToPrivateFiles_data();
    void largeFlavorsGoToPrivateFiles();
    void unwritableFlavorFileKeepsTheFlavorInline();
    void imageFilesAreReadOnlyWhenRegularAndSmall_data();
    void imageFilesAreReadOnlyWhenRegularAndSmall();

    void recordsOnlyChangesAfterConstruction();
    void unchangedPasteboardIsNotRead();
    void clearedPasteboardRecordsNothing();
    void pauseRecordsNothingCopiedMeanwhile();
    void timerPollsWhileRunning();
    void reportedChangesAreRecordedAtOnce();
    void largeItemsAreMadeOffTheMainLoopInOrder();
    void largeTextsAreRecordedAndFoldedOffTheMainLoop();

private:
    QString file(const QString &name) const { return m_files.filePath(name); }
    QByteArray fileUrl(const QString &name) const { return QUrl::fromLocalFile(file(name)).toEncoded(); }

    QTemporaryDir m_files;
};

void TestPasteboardWatcher::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(writeFile(file(QStringLiteral("notes.txt")), "notes"));
    QVERIFY(writeFile(file(QStringLiteral("picture.png")), "png file bytes"));
    QVERIFY(writeFile(file(QStringLiteral("with space.PNG")), "PNG file bytes"));
}

void TestPasteboardWatcher::classifiesTheFirstRuleThatApplies_data()
{
    QTest::addColumn<PasteboardItem>("item");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<QVariant>("filePath");
    QTest::addColumn<QVariant>("imageData");

    const QString plain = QStringLiteral("public.utf8-plain-text");
    const QString html = QStringLiteral("public.html");
    const QString rtf = QStringLiteral("public.rtf");
    const QString fileUrlType = QStringLiteral("public.file-url");
    const QVariant none;

    QTest::newRow("plain text") << textItem("  hello\n") << Kind::text << QVariant("  hello\n") << none << none;
    QTest::newRow("web address, trimmed") << textItem(" \thttps://example.com/a?b=1 \n") << Kind::url
                                          << QVariant("https://example.com/a?b=1") << none << none;
    QTest::newRow("http address") << textItem("http://example.org") << Kind::url << QVariant("http://example.org")
                                  << none << none;
    QTest::newRow("other scheme stays text") << textItem(" ftp://example.org/f ") << Kind::text
                                             << QVariant(" ftp://example.org/f ") << none << none;
    QTest::newRow("file URL in text stays text")
        << textItem(" " + fileUrl(QStringLiteral("picture.png")) + " ") << Kind::text
        << QVariant(QString::fromUtf8(" " + fileUrl(QStringLiteral("picture.png")) + " ")) << none << none;
    QTest::newRow("address with words stays text") << textItem("https://example.com is down") << Kind::text
                                                   << QVariant("https://example.com is down") << none << none;
    QTest::newRow("plain text not UTF-8") << textItem("\xff\xfe") << Kind::other << none << none << none;

    QTest::newRow("HTML wins over plain text")
        << itemOf({{plain, "the plain string"}, {html, "<p>Hello <b>world</b></p>"}}) << Kind::text
        << QVariant("Hello world") << none << none;
    QTest::newRow("HTML not UTF-8") << itemOf({{html, "<p>\xff</p>"}, {plain, "plain"}}) << Kind::text << none
                                    << none << none;
    QTest::newRow("RTF") << itemOf({{rtf, "{\\rtf1\\ansi Hello RTF}"}, {plain, "plain"}}) << Kind::text
                         << QVariant("Hello RTF") << none << none;
    QTest::newRow("broken RTF falls to plain text") << itemOf({{rtf, "not rtf"}, {plain, "plain"}}) << Kind::text
                                                    << QVariant("plain") << none << none;

    QTest::newRow("TIFF wins over PNG") << itemOf({{QStringLiteral("public.png"), "png"}, {QStringLiteral("public.tiff"), "tiff"}})
                                        << Kind::image << none << none << QVariant(QByteArray("tiff"));
    QTest::newRow("JPEG") << itemOf({{QStringLiteral("public.jpeg"), "jpeg"}, {plain, "name.jpg"}}) << Kind::image
                          << none << none << QVariant(QByteArray("jpeg"));
    QTest::newRow("HEIC") << itemOf({{QStringLiteral("public.heic"), "heic"}}) << Kind::image << none << none
                          << QVariant(QByteArray("heic"));

    QTest::newRow("URL") << itemOf({{QStringLiteral("public.url"), "https://example.com/page"}, {plain, "Page"}})
                         << Kind::url << QVariant("https://example.com/page") << none << none;

    QTest::newRow("copied file") << itemOf({{fileUrlType, fileUrl(QStringLiteral("notes.txt"))}}) << Kind::file
                                 << QVariant(QString::fromUtf8(fileUrl(QStringLiteral("notes.txt"))))
                                 << QVariant(file(QStringLiteral("notes.txt"))) << none;
    QTest::newRow("copied file wins over image bytes")
        << itemOf({{QStringLiteral("public.png"), "png"}, {fileUrlType, fileUrl(QStringLiteral("notes.txt"))}})
        << Kind::file << QVariant(QString::fromUtf8(fileUrl(QStringLiteral("notes.txt"))))
        << QVariant(file(QStringLiteral("notes.txt"))) << none;
    QTest::newRow("copied image file") << itemOf({{fileUrlType, fileUrl(QStringLiteral("picture.png"))}})
                                       << Kind::image << QVariant(QString::fromUtf8(fileUrl(QStringLiteral("picture.png"))))
                                       << QVariant(file(QStringLiteral("picture.png")))
                                       << QVariant(QByteArray("png file bytes"));
    QTest::newRow("image extension in capitals, space in the name")
        << itemOf({{fileUrlType, fileUrl(QStringLiteral("with space.PNG"))}}) << Kind::image
        << QVariant("file://" + file(QStringLiteral("with space.PNG")).replace(QLatin1Char(' '), QStringLiteral("%20")))
        << QVariant(file(QStringLiteral("with space.PNG"))) << QVariant(QByteArray("PNG file bytes"));
    QTest::newRow("missing image file") << itemOf({{fileUrlType, fileUrl(QStringLiteral("gone.jpg"))}})
                                        << Kind::image << QVariant(QString::fromUtf8(fileUrl(QStringLiteral("gone.jpg"))))
                                        << QVariant(file(QStringLiteral("gone.jpg"))) << none;

    QTest::newRow("unknown type only") << itemOf({{QStringLiteral("application/x-custom"), "data"}}) << Kind::other
                                       << none << none << none;
}

void TestPasteboardWatcher::classifiesTheFirstRuleThatApplies()
{
    QFETCH(PasteboardItem, item);
    QFETCH(Kind, kind);
    QFETCH(QVariant, content);
    QFETCH(QVariant, filePath);
    QFETCH(QVariant, imageData);

    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    const ClipItem clip = watcher.makeClipItem(item, QStringLiteral("Editor"));
    QCOMPARE(contentTypeName(clip.type), contentTypeName(kind));
    QCOMPARE(variantOf(clip.content), content);
    QCOMPARE(variantOf(clip.filePath), filePath);
    QCOMPARE(variantOf(clip.imageData), imageData);
    QCOMPARE(clip.sourceApp, std::optional<QString>(QStringLiteral("Editor")));
    QVERIFY(!clip.id.isNull());
}

void TestPasteboardWatcher::flavorsKeepEveryRepresentationInOrder()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    const PasteboardItem item = itemOf({{QStringLiteral("public.html"), "<i>x</i>"},
                                        {QStringLiteral("application/x-custom"), QByteArray()},
                                        {QStringLiteral("public.utf8-plain-text"), "x"}});
    const ClipItem clip = watcher.makeClipItem(item, std::nullopt);
    QCOMPARE(clip.flavors.size(), 3);
    for (qsizetype i = 0; i < clip.flavors.size(); ++i) {
        QCOMPARE(clip.flavors[i].uti, item.representations[i].type);
        QCOMPARE(std::get<QByteArray>(clip.flavors[i].bytes), item.representations[i].data);
        QCOMPARE(clip.flavors[i].approxSize, item.representations[i].data.size());
    }
    QVERIFY(!clip.sourceApp);
}

void TestPasteboardWatcher::largeFlavorsGoToPrivateFiles_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("extension"); // empty: kept inline
    QTest::newRow("128,000 bytes stay inline") << "public.png" << qsizetype(128000) << "";
    QTest::newRow("PNG of 128,001 bytes") << "public.png" << qsizetype(128001) << ".png";
    QTest::newRow("JPEG") << "public.jpeg" << qsizetype(200000) << ".jpg";
    QTest::newRow("TIFF") << "public.tiff" << qsizetype(200000) << ".tiff";
    QTest::newRow("HTML") << "public.html" << qsizetype(200000) << ".html";
    QTest::newRow("RTF") << "public.rtf" << qsizetype(200000) << ".rtf";
    QTest::newRow("PDF") << "com.adobe.pdf" << qsizetype(200000) << ".pdf";
    QTest::newRow("plain text has no extension") << "public.utf8-plain-text" << qsizetype(200000) << ".";
    QTest::newRow("other type has no extension") << "application/x-custom" << qsizetype(128001) << ".";
}

void TestPasteboardWatcher::largeFlavorsGoToPrivateFiles()
{
    QFETCH(QString, type);
    QFETCH(qsizetype, size);
    QFETCH(QString, extension);

    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    QByteArray data(size, 'a');
    data[size - 1] = 'z';
    const ClipItem clip = watcher.makeClipItem(itemOf({{type, data}}), std::nullopt);
    QCOMPARE(clip.flavors.size(), 1);
    const ClipFlavor &flavor = clip.flavors.first();
    QCOMPARE(flavor.uti, type);
    QCOMPARE(flavor.approxSize, qint64(size));
    if (extension.isEmpty()) {
        QVERIFY(std::holds_alternative<QByteArray>(flavor.bytes));
        QCOMPARE(std::get<QByteArray>(flavor.bytes), data);
        QVERIFY(!QFileInfo::exists(clipsFolder()));
        return;
    }
    QVERIFY(std::holds_alternative<QUrl>(flavor.bytes));
    const QUrl url = std::get<QUrl>(flavor.bytes);
    QVERIFY(url.isLocalFile());
    const QFileInfo info(url.toLocalFile());
    QCOMPARE(info.absolutePath(), clipsFolder());
    const QString suffix = extension == QLatin1String(".") ? QString() : extension;
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")
                                + QRegularExpression::escape(suffix) + QLatin1Char('$'))
                 .match(info.fileName())
                 .hasMatch(),
             qPrintable(info.fileName()));
    QCOMPARE(readAll(info.filePath()), data);
    QCOMPARE(info.permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    QCOMPARE(QFileInfo(clipsFolder()).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    QCOMPARE(readFlavorBytes(flavor), std::optional<QByteArray>(data));
}

void TestPasteboardWatcher::unwritableFlavorFileKeepsTheFlavorInline()
{
    // A plain file where the clips folder belongs: no flavour file can be written (even as root).
    QVERIFY(writeFile(clipsFolder(), "in the way"));
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    const QByteArray data(200000, 'p');
    const ClipItem clip = watcher.makeClipItem(itemOf({{QStringLiteral("public.png"), data}}), std::nullopt);
    QCOMPARE(clip.flavors.size(), 1);
    QVERIFY(std::holds_alternative<QByteArray>(clip.flavors.first().bytes));
    QCOMPARE(std::get<QByteArray>(clip.flavors.first().bytes), data);
    QCOMPARE(clip.flavors.first().approxSize, qint64(data.size()));
}

void TestPasteboardWatcher::imageFilesAreReadOnlyWhenRegularAndSmall_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("read");
    QTest::newRow("exactly the limit") << "limit.png" << true;
    QTest::newRow("one byte over the limit") << "over.png" << false;
    QTest::newRow("FIFO") << "fifo.png" << false;
    QTest::newRow("link to a FIFO") << "fifo-link.png" << false;
    QTest::newRow("link to a device") << "zero.png" << false;
    QTest::newRow("folder") << "folder.png" << false;
}

void TestPasteboardWatcher::imageFilesAreReadOnlyWhenRegularAndSmall()
{
    QFETCH(QString, name);
    QFETCH(bool, read);

    QTemporaryDir folder;
    const auto path = [&](const QString &n) { return folder.filePath(n); };
    const QByteArray limit(PasteboardWatcher::maxImageFileBytes, 'i');
    QVERIFY(writeFile(path(QStringLiteral("limit.png")), limit));
    QVERIFY(writeFile(path(QStringLiteral("over.png")), limit + "i"));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.png"))).constData(), 0600), 0);
    QVERIFY(QFile::link(path(QStringLiteral("fifo.png")), path(QStringLiteral("fifo-link.png"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.png"))));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));

    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    const QUrl url = QUrl::fromLocalFile(path(name));
    const ClipItem clip = watcher.makeClipItem(itemOf({{QStringLiteral("public.file-url"), url.toEncoded()}}), std::nullopt);
    QCOMPARE(contentTypeName(clip.type), QStringLiteral("image"));
    QCOMPARE(clip.filePath, std::optional<QString>(path(name)));
    QCOMPARE(clip.imageData.has_value(), read);
    if (read)
        QCOMPARE(clip.imageData->read(), std::optional<QByteArray>(limit));
}

void TestPasteboardWatcher::recordsOnlyChangesAfterConstruction()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    pasteboard.writeItems({textItem("there before launch")});
    int asked = 0;
    PasteboardWatcher watcher(pasteboard, store, [&asked] {
        ++asked;
        return std::optional<QString>(QStringLiteral("Terminal"));
    });
    watcher.tick();
    QVERIFY(store.items().isEmpty());

    // Several items at once: only the first is recorded.
    pasteboard.writeItems({textItem("first copy"), textItem("second item")});
    watcher.tick();
    QCOMPARE(store.items().size(), 1);
    const ClipItem &clip = store.items().first();
    QCOMPARE(clip.content, std::optional<QString>(QStringLiteral("first copy")));
    QCOMPARE(clip.sourceApp, std::optional<QString>(QStringLiteral("Terminal")));
    QVERIFY(clip.createdAt > 0); // the store's time, not the placeholder
    QCOMPARE(asked, 1);
}

void TestPasteboardWatcher::unchangedPasteboardIsNotRead()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    pasteboard.writeItems({textItem("once")});
    watcher.tick();
    const int reads = pasteboard.itemReads();
    QCOMPARE(reads, 1);
    const QSignalSpy changes(&store, &ClipboardStore::itemsChanged);
    for (int i = 0; i < 3; ++i)
        watcher.tick();
    QCOMPARE(pasteboard.itemReads(), reads);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(store.items().size(), 1);
}

void TestPasteboardWatcher::clearedPasteboardRecordsNothing()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    pasteboard.clear();
    watcher.tick();
    QCOMPARE(pasteboard.itemReads(), 1);
    QVERIFY(store.items().isEmpty());
    watcher.tick(); // the new count was kept: no second read
    QCOMPARE(pasteboard.itemReads(), 1);
}

void TestPasteboardWatcher::pauseRecordsNothingCopiedMeanwhile()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    watcher.start();
    QVERIFY(watcher.isRunning());
    watcher.stop();
    QVERIFY(!watcher.isRunning());
    pasteboard.writeItems({textItem("copied while paused")});
    pasteboard.writeItems({textItem("copied last")});
    QTest::qWait(2 * PasteboardWatcher::pollIntervalMs);
    QVERIFY(store.items().isEmpty());
    watcher.start();
    QTest::qWait(2 * PasteboardWatcher::pollIntervalMs);
    QVERIFY(store.items().isEmpty());
    pasteboard.writeItems({textItem("copied after resuming")});
    QTRY_COMPARE(store.items().size(), 1);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("copied after resuming")));
}

void TestPasteboardWatcher::timerPollsWhileRunning()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher(pasteboard, store, {});
    watcher.start();
    watcher.start();
    pasteboard.writeItems({textItem("a")});
    QTRY_COMPARE(store.items().size(), 1);
    pasteboard.writeItems({textItem("b")});
    QTRY_COMPARE(store.items().size(), 2);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("b")));

    // Restarting kept one timer: a single stop ends the polling.
    watcher.stop();
    pasteboard.writeItems({textItem("c")});
    QTest::qWait(3 * PasteboardWatcher::pollIntervalMs);
    QCOMPARE(store.items().size(), 2);
}

void TestPasteboardWatcher::reportedChangesAreRecordedAtOnce()
{
    ClipboardStore store;
    MemoryPasteboard pasteboard(true);
    pasteboard.writeItems({textItem("there before launch")});
    auto watcher = std::make_unique<PasteboardWatcher>(pasteboard, store, PasteboardWatcher::SourceNameProvider());
    watcher->start();
    QVERIFY(watcher->isRunning());
    QVERIFY(store.items().isEmpty());

    // Two copies in a row are both recorded, with no event loop turn between them.
    pasteboard.writeItems({textItem("a")});
    pasteboard.writeItems({textItem("b")});
    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("b")));

    // Paused, nothing is read, and nothing copied meanwhile is recorded on resume; the first copy
    // after it is.
    watcher->stop();
    QVERIFY(!watcher->isRunning());
    const int reads = pasteboard.itemReads();
    pasteboard.writeItems({textItem("copied while paused")});
    pasteboard.clear();
    pasteboard.writeItems({textItem("copied last")});
    QCOMPARE(pasteboard.itemReads(), reads);
    watcher->start();
    QCOMPARE(store.items().size(), 2);
    pasteboard.writeItems({textItem("copied after resuming")});
    QCOMPARE(store.items().size(), 3);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("copied after resuming")));

    // A change reported after the watcher is gone does nothing.
    watcher.reset();
    pasteboard.writeItems({textItem("after the watcher")});
    QCOMPARE(store.items().size(), 3);
}

// The clip of a large item is made on a worker thread: the loop keeps turning, the clip is the
// one the main thread would have made, and a small copy that comes meanwhile waits its turn.
void TestPasteboardWatcher::largeItemsAreMadeOffTheMainLoopInOrder()
{
    // The importer takes seconds over this item; recording the clip takes a few milliseconds.
    constexpr qint64 kLongestLoopWaitMs = 200;
    const PasteboardItem large = itemOf({{QStringLiteral("public.html"), nestedHtml(1500 * 1000)}});
    ClipboardStore store;
    MemoryPasteboard pasteboard(true);
    PasteboardWatcher watcher(pasteboard, store, {});
    watcher.start();
    const ClipItem expected = watcher.makeClipItem(large, std::nullopt);

    LoopMonitor monitor(LoopMonitor::Clock::threadCpu);
    pasteboard.writeItems({large});
    pasteboard.writeItems({textItem("copied while the large clip is made")});
    QTRY_COMPARE_WITH_TIMEOUT(store.items().size(), 2, testDeadlineMs(120000));
    if (loopStallBoundsApply())
        QCOMPARE_LT(monitor.longestGapMs(), kLongestLoopWaitMs);

    const ClipItem &clip = store.items().at(1);
    QCOMPARE(contentTypeName(clip.type), contentTypeName(expected.type));
    QCOMPARE(clip.content, expected.content);
    QCOMPARE(readFlavorBytes(clip.flavors.first()), std::optional<QByteArray>(large.representations.first().data));
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("copied while the large clip is made")));
}

// Recording a large text neither normalises it nor reads back the flavour file just written on
// the main thread: the clip is compared by a key made with it. It is recorded as copied, and a
// canonically equal copy still folds into it.
void TestPasteboardWatcher::largeTextsAreRecordedAndFoldedOffTheMainLoop()
{
    // Normalising and comparing two of these texts takes hundreds of milliseconds.
    constexpr qint64 kLongestLoopWaitMs = 100;
    const QString decomposed = QStringLiteral(u"Gru\u0308\u00dfe ").repeated(1000000);
    const QByteArray first = decomposed.toUtf8();
    const QByteArray precomposed = QStringLiteral(u"Gr\u00fc\u00dfe ").repeated(1000000).toUtf8();
    ClipboardStore store;
    MemoryPasteboard pasteboard(true);
    PasteboardWatcher watcher(pasteboard, store, {});
    watcher.start();
    pasteboard.writeItems({textItem(first)});
    QTRY_COMPARE_WITH_TIMEOUT(store.items().size(), 1, testDeadlineMs(120000));

    // Made before the loop is watched: copying megabytes is the test's own work, not the program's.
    const PasteboardItem second = textItem(first + '!');
    LoopMonitor monitor(LoopMonitor::Clock::threadCpu);
    pasteboard.writeItems({second});
    QTRY_COMPARE_WITH_TIMEOUT(store.items().size(), 2, testDeadlineMs(120000));
    const QUuid firstId = store.items().at(1).id;
    pasteboard.writeItems({textItem(precomposed)});
    QTRY_COMPARE_WITH_TIMEOUT(store.items().first().id, firstId, testDeadlineMs(120000));
    if (loopStallBoundsApply())
        QCOMPARE_LT(monitor.longestGapMs(), kLongestLoopWaitMs);

    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items().first().content, std::optional<QString>(decomposed));
    QCOMPARE(store.items().at(1).content, std::optional<QString>(decomposed + u'!'));
    store.flush();
    QCOMPARE(ClipboardStore().items(), store.items());
}

QTEST_GUILESS_MAIN(TestPasteboardWatcher)
#include "tst_pasteboardwatcher.moc"
