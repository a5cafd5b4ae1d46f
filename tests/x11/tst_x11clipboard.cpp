/*
 * Exercises the clipboard backends against a live X server, with xclip playing the other program.
 * offer() starts an xclip process that owns CLIPBOARD and keeps it in m_owners until cleanup()
 * kills it, then waits for the pasteboard's change count to move and an item to appear. The
 * recording tests feed what a backend reads through a PasteboardWatcher into a ClipboardStore and
 * compare the resulting clip's kind, text, image bytes, flavors and source. Other tests write
 * through QtPasteboard and read the targets back with xclip, check that a copy carrying the
 * password-manager hint with the value "secret" is not stored, and check that the frontmost
 * application name comes from this program's window.
 */
#include "DesktopTools.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "platform/QtPasteboard.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/WindowFocus.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <vector>

using namespace tallowick;
using tallowick::test::clipboardTarget;
using tallowick::test::flavorTypes;
using tallowick::test::testDeadlineMs;

namespace {

// A 64 by 48 single-colour picture. The image row offers these bytes, and the file-list rows read
// them back from picture.png.
QByteArray pngImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return test::pngBytes(image);
}

} // namespace

// Runs against the real X server: other programs own the CLIPBOARD selection (xclip), and the
// program's own writes are read back by them. What another program offers is recorded the same
// through Qt's clipboard and through the selection reader.
class TestX11Clipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Writes picture.png and notes.txt into m_files. The file-list rows of
    // recordsWhatAnotherProgramOffers_data build their URLs and expected bytes from these files.
    void initTestCase();
    void init() { test::useCleanTestFolders(); }
    void cleanup();

    void recordsWhatAnotherProgramOffers_data();
    void recordsWhatAnotherProgramOffers();
    void ownerGoneLeavesNothingToRecord();
    void concealedCopyIsNeverRecorded_data();
    void concealedCopyIsNeverRecorded();
    void offersEveryRepresentationWritten();
    void frontmostApplicationIsTheActiveWindowsClass();

private:
    // Starts xclip owning the clipboard with these bytes, and waits until the pasteboard saw it.
    bool offer(Pasteboard &pasteboard, const QStringList &typeArguments, const QByteArray &bytes);

    // A path inside the temporary directory, which is removed with its contents when the test
    // object is destroyed.
    QString file(const QString &name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
    // One entry per xclip process started by offer(), kept alive so that it goes on owning the
    // selection.
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

void TestX11Clipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_files.isValid());
    QFile picture(file(QStringLiteral("picture.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    QVERIFY(picture.write(pngImage()) > 0);
    picture.close();
    QFile notes(file(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QVERIFY(notes.write("notes") > 0);
}

// Each owner is killed and waited for, so that its ownership has ended before the next offer. The
// tests also call this directly in the middle of a test.
void TestX11Clipboard::cleanup()
{
    for (const auto &owner : m_owners) {
        owner->kill();
        owner->waitForFinished();
    }
    m_owners.clear();
}

// The count is read before xclip starts, so any change from here on is compared against it.
bool TestX11Clipboard::offer(Pasteboard &pasteboard, const QStringList &typeArguments, const QByteArray &bytes)
{
    const qint64 before = pasteboard.changeCount();
    auto owner = std::make_unique<QProcess>();
    // -quiet keeps xclip in the foreground, so the QProcess lives as long as the ownership does
    // and kill() ends it.
    owner->start(QStringLiteral("xclip"),
                 QStringList{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")}
                     + typeArguments);
    if (!owner->waitForStarted())
        return false;
    owner->write(bytes);
    // Closing stdin ends the input, and only then does xclip take the selection with the bytes it
    // read.
    owner->closeWriteChannel();
    m_owners.push_back(std::move(owner));
    // The end of an earlier owner may move the count first; wait until the new one is seen.
    return QTest::qWaitFor([&] { return pasteboard.changeCount() != before && pasteboard.firstItem(); },
                           testDeadlineMs());
}

// kind is the clip's content type name, content its text, and imageData its image bytes. A null
// QVariant means the clip has none.
void TestX11Clipboard::recordsWhatAnotherProgramOffers_data()
{
    QTest::addColumn<QStringList>("typeArguments");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<QVariant>("imageData");
    QTest::addColumn<QStringList>("flavors");

    const QStringList plainFlavor{QStringLiteral("public.utf8-plain-text")};
    QTest::newRow("text") << QStringList() << QByteArray("hello from another program") << "text"
                          << QVariant("hello from another program") << QVariant() << plainFlavor;
    // The surrounding spaces and the newline are trimmed, and the kind becomes url.
    QTest::newRow("web address") << QStringList() << QByteArray("  https://example.com/x \n") << "url"
                                 << QVariant("https://example.com/x") << QVariant() << plainFlavor;
    // The recorded text is the HTML with its tags removed.
    QTest::newRow("HTML") << QStringList{QStringLiteral("-t"), QStringLiteral("text/html")}
                          << QByteArray("<p>Hi <b>there</b></p>") << "text" << QVariant("Hi there") << QVariant()
                          << QStringList{QStringLiteral("public.html")};
    const QByteArray png = pngImage();
    QTest::newRow("image") << QStringList{QStringLiteral("-t"), QStringLiteral("image/png")} << png << "image"
                           << QVariant() << QVariant(png) << QStringList{QStringLiteral("public.png")};

    const QByteArray picture = QUrl::fromLocalFile(file(QStringLiteral("picture.png"))).toEncoded();
    const QByteArray notes = QUrl::fromLocalFile(file(QStringLiteral("notes.txt"))).toEncoded();
    QFile pictureFile(file(QStringLiteral("picture.png")));
    pictureFile.open(QIODevice::ReadOnly);
    // The comment line is skipped and the picture is listed first. The clip becomes an image whose
    // content is that file's URL and whose image bytes are the file's bytes.
    QTest::newRow("file list of an image first")
        << QStringList{QStringLiteral("-t"), QStringLiteral("text/uri-list")}
        << QByteArray("# copied files\r\n" + picture + "\r\n" + notes + "\r\n") << "image"
        << QVariant(QString::fromUtf8(picture)) << QVariant(pictureFile.readAll())
        << QStringList{QStringLiteral("public.file-url")};
    // The https line after the file adds a public.url flavor next to public.file-url.
    QTest::newRow("file list") << QStringList{QStringLiteral("-t"), QStringLiteral("text/uri-list")}
                               << QByteArray(notes + "\r\nhttps://example.com/\r\n") << "file"
                               << QVariant(QString::fromUtf8(notes)) << QVariant()
                               << QStringList{QStringLiteral("public.file-url"), QStringLiteral("public.url")};
}

void TestX11Clipboard::recordsWhatAnotherProgramOffers()
{
    QFETCH(QStringList, typeArguments);
    QFETCH(QByteArray, offered);
    QFETCH(QString, kind);
    QFETCH(QVariant, content);
    QFETCH(QVariant, imageData);
    QFETCH(QStringList, flavors);

    // Each row runs twice, once through Qt's clipboard and once through the selection reader.
    // create() may yield null, which the QVERIFY reports.
    std::unique_ptr<Pasteboard> backends[] = {std::make_unique<QtPasteboard>(), X11Pasteboard::create()};
    QVERIFY(backends[1]);
    for (const auto &pasteboard : backends) {
        ClipboardStore store;
        // Every clip recorded here must name this source, as checked below.
        PasteboardWatcher watcher(*pasteboard, store, [] { return std::optional<QString>(QStringLiteral("Source")); });
        QVERIFY(offer(*pasteboard, typeArguments, offered));
        // A single poll is enough because offer() has already waited for the change.
        watcher.tick();

        // Rich text and files are made into clips on a worker thread.
        QTRY_COMPARE(store.items().size(), 1);
        const ClipItem &clip = store.items().first();
        QCOMPARE(contentTypeName(clip.type), kind);
        QCOMPARE(clip.content ? QVariant(*clip.content) : QVariant(), content);
        QCOMPARE(clip.imageData ? QVariant(clip.imageData->read().value_or(QByteArray())) : QVariant(), imageData);
        QCOMPARE(flavorTypes(clip), flavors);
        QCOMPARE(clip.sourceApp, std::optional<QString>(QStringLiteral("Source")));
        // The first flavor keeps exactly the offered bytes. File lists are left out of this check.
        if (flavors.first() != QLatin1String("public.file-url")) {
            const ClipFlavor &flavor = clip.flavors.first();
            QCOMPARE(std::get<QByteArray>(flavor.bytes), offered);
        }
        // Kills this pass's owner, so the second backend's offer makes a change of its own.
        cleanup();
    }
}

void TestX11Clipboard::ownerGoneLeavesNothingToRecord()
{
    QtPasteboard pasteboard;
    ClipboardStore store;
    // The watcher is built after the offer and given no source function. It ticks only once the
    // selection has no owner.
    QVERIFY(offer(pasteboard, {}, "short-lived"));
    PasteboardWatcher watcher(pasteboard, store, {});
    const qint64 owned = pasteboard.changeCount();
    cleanup(); // the owner exits: the selection has no owner any more
    // Losing the owner moves the count too, and afterwards there is no item to read.
    QTRY_VERIFY(pasteboard.changeCount() != owned);
    QVERIFY(!pasteboard.firstItem());
    watcher.tick();
    QVERIFY(store.items().isEmpty());
}

void TestX11Clipboard::concealedCopyIsNeverRecorded_data()
{
    QTest::addColumn<bool>("selectionReader");
    QTest::newRow("Qt clipboard") << false;
    QTest::newRow("selection reader") << true;
}

// A password manager's copy: the secret and its hint as two targets of one owner, which here is
// this process, read back through the X server like any other owner.
void TestX11Clipboard::concealedCopyIsNeverRecorded()
{
    // The row decides the backend: the X11 selection reader or Qt's clipboard.
    QFETCH(bool, selectionReader);
    std::unique_ptr<Pasteboard> pasteboard;
    if (selectionReader)
        pasteboard = X11Pasteboard::create();
    else
        pasteboard = std::make_unique<QtPasteboard>();
    QVERIFY(pasteboard);
    ClipboardStore store;
    PasteboardWatcher watcher(*pasteboard, store, {});
    // Once started, the watcher follows changes by itself, so the waits below are on the store and
    // not on tick().
    watcher.start();
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    {
        // Captures this category at info level only inside the block, so only the skip message is
        // compared.
        test::LogLines log("tallowick.clipboard", QtInfoMsg);
        const qint64 before = pasteboard->changeCount();
        pasteboard->writeItems({PasteboardItem{
            {{QStringLiteral("public.utf8-plain-text"), "correct horse battery staple"}, {hint, "secret"}}}});
        QTRY_VERIFY(pasteboard->changeCount() != before);
        // The hint is readable back through the server, so the skip comes from its value and not
        // from a missing target.
        QCOMPARE(pasteboard->firstItem()->data(hint), std::optional<QByteArray>("secret"));
        QVERIFY(store.items().isEmpty());
        store.flush();
        // Even after a flush, nothing is written to disk.
        QVERIFY(!QFileInfo::exists(ClipboardStore::itemsFilePath()));
        QCOMPARE(log.lines, QStringList{QStringLiteral("Skipped a concealed copy")});
    }

    // Any other hint, and the next copy, are recorded as usual.
    pasteboard->writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "visible"}, {hint, "other"}}}});
    // With the hint set to "other" the copy is stored, so only the value "secret" conceals.
    QTRY_COMPARE(store.items().size(), 1);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("visible")));
}

void TestX11Clipboard::offersEveryRepresentationWritten()
{
    QtPasteboard pasteboard;
    const qint64 before = pasteboard.changeCount();
    const QByteArray rtf = "{\\rtf1\\ansi Hello}";
    // Two items are written. The checks below show how they merge into X targets.
    pasteboard.writeItems({
        PasteboardItem{{{QStringLiteral("public.html"), "<b>Hello</b>"},
                        {QStringLiteral("public.rtf"), rtf},
                        {QStringLiteral("public.utf8-plain-text"), "Hello \xc3\xa9"},
                        {QStringLiteral("public.file-url"), "file:///tmp/a.txt"},
                        {QStringLiteral("application/x-tallowick-test"), QByteArray("\x00\x01", 2)}}},
        PasteboardItem{{{QStringLiteral("public.url"), "https://example.com/b"},
                        {QStringLiteral("public.html"), "<i>second item</i>"}}},
    });
    // The program's own write moves the count at once, with no wait.
    QVERIFY(pasteboard.changeCount() > before);

    // Only the first item's HTML is offered. clipboardTarget runs the event loop, so this process
    // can answer xclip.
    QCOMPARE(clipboardTarget(QStringLiteral("text/html")), QByteArray("<b>Hello</b>"));
    QCOMPARE(clipboardTarget(QStringLiteral("text/rtf")), rtf);
    QCOMPARE(clipboardTarget(QStringLiteral("UTF8_STRING")), QByteArray("Hello \xc3\xa9"));
    // The file URL and the second item's web address are joined into one URI list, one CRLF-ended
    // line each.
    QCOMPARE(clipboardTarget(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/a.txt\r\nhttps://example.com/b\r\n"));
    QCOMPARE(clipboardTarget(QStringLiteral("application/x-tallowick-test")), QByteArray("\x00\x01", 2));

    // The program's own write is recorded like any other change.
    ClipboardStore store;
    PasteboardWatcher watcher(pasteboard, store, {});
    pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "own answer"}}}});
    // A direct tick records the program's own write like any other change.
    watcher.tick();
    QCOMPARE(store.items().size(), 1);
    QCOMPARE(store.items().first().content, std::optional<QString>(QStringLiteral("own answer")));

    // Clearing gives up ownership. The TARGETS read then fails and returns empty, and it may take
    // a few tries.
    pasteboard.clear();
    QTRY_VERIFY(clipboardTarget(QStringLiteral("TARGETS")).isEmpty());
    QVERIFY(!pasteboard.firstItem());
}

void TestX11Clipboard::frontmostApplicationIsTheActiveWindowsClass()
{
    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window, test::testDeadlineMs()));
    // The window manager may lag behind activation, hence the retry. The expected name is the one
    // main sets.
    QTRY_COMPARE(WindowFocus().frontmostApplicationName(), std::optional<QString>(QStringLiteral("TallowickProbe")));
}

int main(int argc, char **argv)
{
    // The X11 backends are the subject: never fall back to another platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The class part of WM_CLASS of this program's windows.
    QCoreApplication::setApplicationName(QStringLiteral("TallowickProbe"));
    // Built only after the environment variable and the application name are set, because the
    // platform plugin is chosen and the windows' class is taken from these.
    QGuiApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11clipboard.moc"
