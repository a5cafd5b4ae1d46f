/*
 * Tests the clipboard history section that appendClipboardHistoryItems adds to a menu, and the
 * quick-paste route a chosen clip takes. Section holds a menu, the ClipThumbnails cache and the
 * ids the choose callback receives; it clears and refills the menu on each build while the cache
 * lives on. The menu tests cover action texts, tooltips, grouping and numbering by kind, the
 * header font, the identity passed when a clip is chosen, icons, and when the cache decodes a
 * picture. PasteFixture wires a store, fake focus, memory pasteboard, beeper and fake key sender
 * through CommandVSender and PasteCoordinator into a PasteRouter. The last two tests paste a clip
 * whose stored flavors are partly or wholly gone from disk. initTestCase installs a single-colour
 * icon theme so that a drawn symbol can be told from a theme icon.
 */
#include "app/ClipHistoryMenu.h"
#include "app/CommandVSender.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "panel/DisplayText.h"
#include "panel/PanelTestMain.h"
#include "panel/PromptPanel.h"
#include "panel/SymbolImages.h"
#include "panel/ToolTipText.h"
#include "platform/NotificationCenter.h"
#include "platform/Dates.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QDataStream>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolTip>

#include <cstring>

using namespace tallowick;
using namespace tallowick::test;

namespace {

using Kind = ClipItem::ContentType;

// The colours of a desktop icon theme's icons under the names of the kinds' symbols: the menu
// draws its own symbols and never shows these.
const QColor kLinkColor(200, 0, 0);
const QColor kDocColor(0, 160, 0);
const QColor kPhotoColor(0, 0, 220);
const QColor kOtherColor(220, 160, 0);

// Starts from makeClip and then overrides content, so passing std::nullopt leaves the clip with no
// content at all, as the "other" rows need.
ClipItem clipOf(Kind kind, std::optional<QString> content = std::nullopt)
{
    ClipItem clip = makeClip(kind);
    clip.content = std::move(content);
    return clip;
}

// A std::nullopt here gives an image clip with no bytes, which must fall back to the photo symbol.
ClipItem imageClip(std::optional<QByteArray> bytes)
{
    ClipItem clip = makeClip(Kind::image);
    clip.imageData = std::move(bytes);
    return clip;
}

// The path is stored as given; the tests rely on the menu never opening it.
ClipItem fileClip(std::optional<QString> path)
{
    ClipItem clip = makeClip(Kind::file);
    clip.filePath = std::move(path);
    return clip;
}

// RGB32 has no alpha and every pixel gets the same colour, so the centre pixel that iconColor
// reads identifies the source picture.
QImage filled(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Bitwise reflected CRC-32 with all-ones start and final inversion, as PNG chunk checksums
// require. The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
// polynomial is xored in only on a set bit.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// QDataStream writes big-endian by default, giving the PNG layout: the length of the data alone,
// then type and data, then the CRC over type plus data.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    const QByteArray body = QByteArray(type) + data;
    out.writeRawData(body.constData(), int(body.size()));
    out << crc32(body);
    return chunk;
}

// A black PNG of that size in one bit a pixel: a huge picture in a few kilobytes, which must be
// refused before it is decoded.
QByteArray blackPng(quint32 width, quint32 height)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // IHDR fields in order: width, height, bit depth 1, colour type 0 (greyscale), then
    // compression, filter and interlace methods, all 0.
    out << width << height << quint8(1) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // At one bit a pixel a row takes (width + 7) / 8 bytes plus one filter byte; for 9000 wide
    // that is 1125 + 1 = 1126 bytes, times 9000 rows, all zero, so the stream compresses very
    // well.
    const QByteArray rows(qsizetype((width + 7) / 8 + 1) * height, '\0'); // each row: no filter, black
    // qCompress puts a 4-byte uncompressed length before the zlib stream; mid(4) drops it so IDAT
    // holds the bare zlib data a PNG decoder expects.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", qCompress(rows).mid(4)) + pngChunk("IEND", {});
}

QImage symbolPicture(const QIcon &icon)
{
    // Converting to one format lets two icons be compared pixel by pixel whatever format each
    // pixmap came back in.
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor iconColor(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    // A null image gives an invalid QColor, which compares unequal to any expected colour, so a
    // missing icon fails the check instead of crashing.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Only actions that carry a submenu contribute, so the header and the "No clips yet" placeholder
// are skipped; the result is in group order, then in order within each group.
QList<QAction *> clipActions(const QMenu &menu)
{
    QList<QAction *> actions;
    for (QAction *action : menu.actions()) {
        if (action->menu())
            actions += action->menu()->actions();
    }
    return actions;
}

// The section as lines: a plain item by its text, a group as its title and its items' texts
// with their store indexes, "(disabled)" where an item is.
QStringList described(const QMenu &menu)
{
    QStringList lines;
    for (QAction *action : menu.actions()) {
        QString line = action->text();
        if (QMenu *submenu = action->menu()) {
            QStringList items;
            for (QAction *item : submenu->actions())
                items.append(item->text() + QLatin1Char('=') + item->data().toString());
            line = submenu->title() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
        }
        // Disabled entries are marked so the expected lines also check which actions can be
        // chosen.
        lines.append(action->isEnabled() ? line : line + QStringLiteral(" (disabled)"));
    }
    return lines;
}

// Built once from the constructor and again by any later build call. The thumbnail cache survives
// rebuilds, which the cache test relies on.
struct Section {
    explicit Section(const QList<ClipItem> &items) { build(items); }
    void build(const QList<ClipItem> &items)
    {
        // Without this clear a second build would append a second section under the first.
        menu.clear();
        // The callback records only the chosen clip's id, in the order the actions fire.
        appendClipboardHistoryItems(&menu, &menu, items, thumbnails, [this](const QUuid &id) { chosen.append(id); });
    }
    QAction *only()
    {
        // Returns null for zero or several clip actions, so tests verify it before using it.
        const QList<QAction *> actions = clipActions(menu);
        return actions.size() == 1 ? actions.first() : nullptr;
    }

    QMenu menu;
    ClipThumbnails thumbnails;
    QList<QUuid> chosen;
};

} // namespace

class TestClipHistoryMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Each test starts from freshly cleaned folders, so files left by one paste test cannot feed
    // the next.
    void init() { useCleanTestFolders(); }

    void actionTexts_data();
    void actionTexts();
    void toolTipsOnRest();
    void groups_data();
    void groups();
    void headerIsSmallSemibold();
    void choosingPassesTheClipsIdentity();
    void icons_data();
    void icons();
    void thumbnailIsKeptWhileItsClipStays();
    void knownThumbnailIsNeverDecodedOnTheSpot();
    void unreadableClipChangesNothing();
    void readableClipGoesToTheFrontAndIsPasted();

private:
    // Lives for the whole test case so the theme search path set in initTestCase stays valid.
    QTemporaryDir m_theme;
};

// A theme of single-colour icons, so that each symbol can be told from the others.
void TestClipHistoryMenu::initTestCase()
{
    // Every step is verified because a missing theme would let the symbol comparison pass for the
    // wrong reason.
    QVERIFY(m_theme.isValid());
    const QString folder = m_theme.filePath(QStringLiteral("cliptest/16x16"));
    QVERIFY(QDir().mkpath(folder));
    QFile index(m_theme.filePath(QStringLiteral("cliptest/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // One fixed-size 16 px directory, so each icon name resolves to exactly one file.
    index.write("[Icon Theme]\nName=cliptest\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
    index.close();
    const QList<std::pair<const char *, QColor>> icons = {
        {"insert-link", kLinkColor}, {"text-x-generic", kDocColor},
        {"image-x-generic", kPhotoColor}, {"applications-other", kOtherColor}};
    for (const auto &[name, color] : icons)
        QVERIFY(filled(QSize(16, 16), color).save(folder + QLatin1Char('/') + QLatin1String(name) + ".png"));
    // Setting the search path before the theme name makes the lookup find the new index.theme.
    QIcon::setThemeSearchPaths({m_theme.path()});
    QIcon::setThemeName(QStringLiteral("cliptest"));
}

void TestClipHistoryMenu::actionTexts_data()
{
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QString>("text");

    // The ampersand is doubled so QAction does not take it as a mnemonic, and spaces show as the
    // middle dot U+00B7.
    QTest::newRow("ampersand doubled") << clipOf(Kind::text, "Tom & Jerry")
                                       << QStringLiteral(u"1. Tom\u00B7&&\u00B7Jerry");
    // A file clip shows only its file name; the tab becomes U+21E5, and the ampersand is still
    // doubled.
    QTest::newRow("tab in a file name") << fileClip("/tmp/a\tb&c.txt") << QStringLiteral(u"1. a\u21E5b&&c.txt");
}

void TestClipHistoryMenu::actionTexts()
{
    QFETCH(ClipItem, clip);
    QFETCH(QString, text);

    Section section({clip});
    QVERIFY(section.only());
    QCOMPARE(section.only()->text(), text);
    // A raw tab in an action text would be read as the separator before a shortcut, so none may
    // remain.
    QVERIFY(!section.only()->text().contains(u'\t'));
}

// Each clip's tooltip, asked for as the pointer resting on the clip asks for it: the clip's own,
// its markup shown literally.
void TestClipHistoryMenu::toolTipsOnRest()
{
    // Markup with an image reference: the tooltip must show it as text, never render it or load
    // the file.
    const QString markup = QStringLiteral("<b>bold</b> & <img src=\"file:///etc/passwd\">");
    const QList<ClipItem> items = {clipOf(Kind::text, "newest"), clipOf(Kind::url, "https://example.com/"),
                                   clipOf(Kind::text, markup)};
    Section section(items);
    const QList<QAction *> actions = clipActions(section.menu);
    // In group order: the link, then the texts newest first.
    const QList<ClipItem> shownOrder = {items[1], items[0], items[2]};
    QCOMPARE(actions.size(), shownOrder.size());

    for (int i = 0; i < actions.size(); ++i) {
        QAction *action = actions[i];
        // A clip action has no submenu of its own; the group submenu it belongs to is taken as its
        // first associated object.
        QVERIFY(action->menu() == nullptr);
        auto *submenu = qobject_cast<QMenu *>(action->associatedObjects().value(0));
        QVERIFY(submenu);
        // QMenu shows action tooltips only when this is turned on.
        QVERIFY(submenu->toolTipsVisible());
        // The menu must be shown and exposed before actionGeometry and a tooltip event give real
        // positions.
        submenu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(submenu));
        const QPoint at = submenu->actionGeometry(action).center();
        // Carries both the local and the global position, as a resting pointer does.
        QHelpEvent rest(QEvent::ToolTip, at, submenu->mapToGlobal(at));
        QCoreApplication::sendEvent(submenu, &rest);
        // QTRY_COMPARE because the tooltip can appear only after the event loop has run.
        QTRY_COMPARE(QToolTip::text(), wrappedToolTip(clipMenuToolTip(shownOrder[i])));
        QVERIFY(QToolTip::isVisible());
        // Hiding the tooltip and closing the submenu makes sure the next iteration cannot see this
        // clip's tooltip.
        QToolTip::hideText();
        submenu->close();
    }
    // Rendering the wrapped tooltip as HTML and ending with the raw markup as plain text shows the
    // tags and quotes were escaped rather than interpreted.
    QTextDocument shown;
    shown.setHtml(wrappedToolTip(clipMenuToolTip(items[2])));
    QVERIFY2(shown.toPlainText().endsWith(markup), qPrintable(shown.toPlainText()));
}

void TestClipHistoryMenu::groups_data()
{
    QTest::addColumn<QList<ClipItem>>("items");
    QTest::addColumn<QStringList>("lines");

    // With no clips the section still appears: a disabled header and a disabled placeholder.
    QTest::newRow("empty history") << QList<ClipItem>{}
                                   << QStringList{"CLIPBOARD HISTORY (disabled)", "No clips yet (disabled)"};
    // URLs come before Text whatever the store order; numbering restarts at 1 in each group, but
    // the data keeps the store index, so "b" is 2. b=2.
    QTest::newRow("two links and a text")
        << QList<ClipItem>{clipOf(Kind::url, "a"), clipOf(Kind::text, "t"), clipOf(Kind::url, "b")}
        << QStringList{"CLIPBOARD HISTORY (disabled)", "URLs: 1. a=0, 2. b=2", "Text: 1. t=1"};
    // Group order is URLs, Text, Images, Files, Other; an image shows as "Image", a file by its
    // name "f", and an other clip as "Item".
    QTest::newRow("every kind, in group order")
        << QList<ClipItem>{clipOf(Kind::other), fileClip("/f"), imageClip(std::nullopt), clipOf(Kind::text, "t"),
                           clipOf(Kind::url, "u"), clipOf(Kind::other)}
        << QStringList{"CLIPBOARD HISTORY (disabled)", "URLs: 1. u=4", "Text: 1. t=3", "Images: 1. Image=2",
                       "Files: 1. f=1", "Other: 1. Item=0, 2. Item=5"};
}

void TestClipHistoryMenu::groups()
{
    QFETCH(QList<ClipItem>, items);
    QFETCH(QStringList, lines);

    Section section(items);
    QCOMPARE(described(section.menu), lines);
    // The header is disabled while every clip action is enabled.
    for (QAction *action : clipActions(section.menu))
        QVERIFY(action->isEnabled());
}

void TestClipHistoryMenu::headerIsSmallSemibold()
{
    Section section({});
    // The header is the section's first action.
    const QFont font = section.menu.actions().first()->font();
    QCOMPARE(font.weight(), QFont::DemiBold);
    // Smaller than the menu's own font, so the header stands apart from the clips.
    QVERIFY(font.pointSizeF() < section.menu.font().pointSizeF());
}

void TestClipHistoryMenu::choosingPassesTheClipsIdentity()
{
    const QList<ClipItem> clips{clipOf(Kind::text, "a"), clipOf(Kind::url, "u"), clipOf(Kind::text, "b")};
    Section section(clips);
    const QList<QAction *> actions = clipActions(section.menu); // u, then a and b
    QCOMPARE(actions.size(), 3);
    // Triggering b (store index 2) and then u (store index 1) must pass the clips' ids in trigger
    // order, not their positions in the menu.
    actions.at(2)->trigger();
    actions.at(0)->trigger();
    QCOMPARE(section.chosen, (QList<QUuid>{clips.at(2).id, clips.at(1).id}));
}

void TestClipHistoryMenu::icons_data()
{
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<QSize>("thumbnail"); // invalid when a symbol is expected
    QTest::addColumn<QString>("symbol");

    // A uniform magenta picture, so a thumbnail can be recognised by its centre colour.
    const auto picture = [](QSize size, const char *format = "PNG") {
        return imageClip(encoded(filled(size, Qt::magenta), format));
    };
    // Fitted into 24 px: 100x50 scales by 24/100 to 24x12, and 30x120 by 24/120 to 6x24.
    QTest::newRow("wide picture fitted") << picture(QSize(100, 50)) << QSize(24, 12) << QString();
    QTest::newRow("tall picture fitted") << picture(QSize(30, 120), "BMP") << QSize(6, 24) << QString();
    // A 10x10 picture already fits, so it stays 10x10 rather than growing to 24.
    QTest::newRow("small picture not enlarged") << picture(QSize(10, 10)) << QSize(10, 10) << QString();
    // 1920x1080 scaled by 24/1920 gives 24x13.5, and the expected size is 24x13.
    QTest::newRow("screenshot") << picture(QSize(1920, 1080)) << QSize(24, 13) << QString();
    QTest::newRow("undecodable picture") << imageClip(QByteArray("not a picture")) << QSize() << QStringLiteral("photo");
    // 9000 x 9000 is 81 million pixels; such a picture must fall back to the symbol without being
    // decoded.
    QTest::newRow("picture of 81 megapixels") << imageClip(blackPng(9000, 9000)) << QSize() << QStringLiteral("photo");
    QTest::newRow("image without data") << imageClip(std::nullopt) << QSize() << QStringLiteral("photo");
    QTest::newRow("link") << clipOf(Kind::url, "u") << QSize() << QStringLiteral("link");
    QTest::newRow("text") << clipOf(Kind::text, "t") << QSize() << QStringLiteral("doc.text");
    // The path ends in .png, yet the doc symbol is expected, because a file clip's file is never
    // read.
    QTest::newRow("file, never opened") << fileClip("/etc/hostname.png") << QSize() << QStringLiteral("doc");
    QTest::newRow("other") << clipOf(Kind::other) << QSize() << QStringLiteral("square.grid.2x2");
}

void TestClipHistoryMenu::icons()
{
    QFETCH(ClipItem, clip);
    QFETCH(QSize, thumbnail);
    QFETCH(QString, symbol);

    Section section({clip});
    QVERIFY(section.only());
    const QIcon icon = section.only()->icon();
    if (thumbnail.isValid()) {
        // Asking for a larger pixmap than the icon holds returns the thumbnail at its own size, so
        // this reads the fitted size.
        QCOMPARE(icon.pixmap(QSize(64, 64)).deviceIndependentSize().toSize(), thumbnail);
        QCOMPARE(iconColor(icon), QColor(Qt::magenta));
    } else {
        // A pixel-by-pixel match with symbolImage; a theme icon of the same name would be one flat
        // colour and fail.
        QCOMPARE(symbolPicture(icon), symbolPicture(symbolImage(symbol)));
    }
}

// The cache tells clips' bytes apart by their buffer alone. Rewriting a buffer in place, which the
// history never does, shows whether a thumbnail was decoded again.
void TestClipHistoryMenu::thumbnailIsKeptWhileItsClipStays()
{
    // Both BMPs are the same size, so one can be copied over the other in place.
    const QByteArray red = encoded(filled(QSize(10, 10), Qt::red), "BMP");
    const QByteArray blue = encoded(filled(QSize(10, 10), Qt::blue), "BMP");
    QCOMPARE(red.size(), blue.size());
    QByteArray buffer = red;
    // detach gives buffer its own bytes; fromRawData then points the clip at those bytes without
    // copying, so writing into buffer changes the clip's data while the buffer address stays the
    // same.
    buffer.detach();
    const ClipItem clip = imageClip(QByteArray::fromRawData(buffer.constData(), buffer.size()));
    // Text sorts before Images, so the picture is the second clip action; the colour is invalid if
    // only one action was built.
    const auto shownColor = [&clip](Section &section) {
        section.build({clipOf(Kind::text, "t"), clip});
        return section.only() ? QColor() : iconColor(clipActions(section.menu).at(1)->icon());
    };

    Section section({});
    // The picture is decoded on the thread pool; waiting for the pool and delivering posted events
    // lets the worker's result reach the cache on this thread.
    section.thumbnails.prefetch({clip});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // The bytes are blue now, so a fresh decode would show blue; red proves the cached thumbnail
    // was used.
    std::memcpy(buffer.data(), blue.constData(), size_t(blue.size()));
    QCOMPARE(shownColor(section), QColor(Qt::red)); // the prefetched picture
    QCOMPARE(shownColor(section), QColor(Qt::red)); // and again in the next build

    ClipItem replaced = clip; // same clip, other bytes
    // Appending an empty array yields a new buffer, so the same clip id with other bytes must be
    // decoded again and shows blue.
    replaced.imageData = blue + QByteArray();
    section.build({replaced});
    QCOMPARE(iconColor(section.only()->icon()), QColor(Qt::blue));

    // This prefetch decodes the buffer while it holds blue, and the buffer is then set back to
    // red.
    section.thumbnails.prefetch({clip});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    std::memcpy(buffer.data(), red.constData(), size_t(red.size()));
    // A prefetch of a list without the picture drops its thumbnail from the cache.
    section.thumbnails.prefetch({clipOf(Kind::text, "t")}); // the picture left the history
    // The miss decodes the current red bytes on the spot, not the blue result of the earlier
    // prefetch.
    QCOMPARE(shownColor(section), QColor(Qt::red));
    std::memcpy(buffer.data(), blue.constData(), size_t(blue.size()));
    QCOMPARE(shownColor(section), QColor(Qt::red)); // decoded at once at the miss, then kept
}

// The lookup the quick-paste list uses: only what a worker decoded, and only for the same bytes.
void TestClipHistoryMenu::knownThumbnailIsNeverDecodedOnTheSpot()
{
    const ClipItem clip = imageClip(encoded(filled(QSize(10, 10), Qt::red), "BMP"));
    ClipThumbnails thumbnails;
    // known only looks up the cache; the second null shows the first miss stored no decoded
    // picture either.
    QVERIFY(thumbnails.known(clip).isNull());
    QVERIFY(thumbnails.known(clip).isNull()); // the miss decoded nothing either

    thumbnails.prefetch({clip});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(iconColor(thumbnails.known(clip)), QColor(Qt::red));

    ClipItem replaced = clip; // same clip, other bytes
    replaced.imageData = encoded(filled(QSize(10, 10), Qt::blue), "BMP");
    // Same clip id but a different buffer, so no thumbnail is found.
    QVERIFY(thumbnails.known(replaced).isNull());
}

namespace {

// The app every paste in these tests is aimed at; focus.activated is compared against it.
const AppHandle kEditor{101, QStringLiteral("editor"), 4242};
// The pasteboard's content before any paste, so a test can tell whether the pasteboard was
// touched.
const PasteboardItem kBefore{{{QStringLiteral("public.utf8-plain-text"), "before"}}};

// Members are constructed in declaration order and later ones take references to earlier ones
// (sender to keys, paster to sender, router to panel), so reordering them would hand over objects
// not yet built.
struct PasteFixture {
    PasteFixture()
    {
        pasteboard.writeItems({kBefore});
        // The store reads its time from now, so a test can move the clock and compare lastUsedAt
        // exactly.
        store.setClock([this] { return now; });
    }

    bool paste(const ClipItem &clip)
    {
        return router.pasteClip(clip, kEditor, PasteCoordinator::quickPasteTiming);
    }

    double now = 700000000;
    ClipboardStore store;
    FakeFocusControl focus;
    MemoryPasteboard pasteboard;
    CountingBeeper beeper;
    FakeKeySender keys;
    CommandVSender sender{keys};
    PasteCoordinator paster{pasteboard, focus, beeper, sender};
    PromptPanel panel{beeper, pasteboard, NotificationCenter::instance()};
    PasteRouter router{store, paster, panel, beeper};
};

// Each flavor gets its own uppercase-UUID file name, so two flavors of one type never share a file
// and either can be deleted alone.
ClipFlavor flavorFile(const QString &uti, const QByteArray &bytes)
{
    return fileFlavor(uti, bytes, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".html");
}

} // namespace

void TestClipHistoryMenu::unreadableClipChangesNothing()
{
    PasteFixture f;
    const ClipFlavor html = flavorFile(QStringLiteral("public.html"), "<p>one</p>");
    const ClipFlavor other = flavorFile(QStringLiteral("public.html"), "<p>two</p>");
    const ClipItem clip = makeClip(Kind::other, {html, other});
    f.store.add(clip);
    f.store.add(clipOf(Kind::text, "newer"));
    // With both files removed the clip keeps no readable flavor.
    QVERIFY(QFile::remove(flavorPath(html)));
    QVERIFY(QFile::remove(flavorPath(other)));
    // Snapshots taken before the paste, to show afterwards that nothing changed.
    const QList<ClipItem> history = f.store.items();
    const qint64 changeCount = f.pasteboard.changeCount();

    // The newer text went to the front, so the last item is the clip with the missing files.
    QVERIFY(!f.paste(f.store.items().last()));

    // A failed paste gives exactly one beep and leaves the history, pasteboard contents and change
    // count as they were.
    QCOMPARE(f.beeper.count, 1);
    QCOMPARE(f.store.items(), history);
    QCOMPARE(f.pasteboard.items(), QList<PasteboardItem>{kBefore});
    QCOMPARE(f.pasteboard.changeCount(), changeCount);
    // The wait gives any delayed key send time to happen; none may, and no app may be activated.
    QTest::qWait(200);
    QCOMPARE(f.keys.sent, 0);
    QVERIFY(f.focus.activated.isEmpty());
}

void TestClipHistoryMenu::readableClipGoesToTheFrontAndIsPasted()
{
    PasteFixture f;
    const ClipFlavor gone = flavorFile(QStringLiteral("public.html"), "<p>gone</p>");
    const ClipFlavor plain{QStringLiteral("public.utf8-plain-text"), "kept", 4};
    // Only the html flavor's file is removed below; the plain-text flavor stays readable.
    ClipItem clip = makeClip(Kind::other, {gone, plain});
    f.store.add(clip);
    f.store.add(clipOf(Kind::text, "newer"));
    QVERIFY(QFile::remove(flavorPath(gone)));
    // Moving the clock by 60 s makes the lastUsedAt written at paste time differ from the time the
    // clip was added.
    f.now += 60;

    QVERIFY(f.paste(f.store.items().last()));

    // Once the editor is active. Clips of that kind are never folded into an older one: the copy
    // comes first.
    QTRY_COMPARE(f.store.items().size(), 3);
    // The copy at the front carries both original flavors, even though only one could be read.
    QCOMPARE(f.store.items().first().flavors, clip.flavors);
    QCOMPARE(f.store.items().first().lastUsedAt, f.now);
    const PasteboardItem kept{{{QStringLiteral("public.utf8-plain-text"), "kept"}}};
    // Only the readable flavor reaches the pasteboard.
    QCOMPARE(f.pasteboard.items(), QList<PasteboardItem>{kept});
    // One paste key is sent after the editor is activated, and there is no beep.
    QTRY_COMPARE(f.keys.sent, 1);
    QCOMPARE(f.focus.activated, QList<AppHandle>{kEditor});
    QCOMPARE(f.beeper.count, 0);
}

TALLOWICK_WIDGET_TEST_MAIN(TestClipHistoryMenu)
#include "tst_cliphistorymenu.moc"
