/*
 * Qt Test checks of the quick paste list. They check where quickPastePosition puts it near the
 * pointer and screen edges, and that opening it raises it with the hotkey time and puts away a
 * prompt panel the user is not typing in. A second opening must replace the first, and a pick must
 * paste the chosen clip by its id, with every readable flavour. The paste goes to the application
 * that was frontmost at the opening, with one Command-V, while a refused pick only beeps. Fixture
 * wires the store, fake focus, memory pasteboard, fake keys, paste coordinator, router and quick
 * paste together in member order. ShowPlaces records where each popover stood at the moment it
 * showed.
 */
#include "app/CommandVSender.h"
#include "app/FocusKeeper.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "app/QuickPaste.h"
#include "app/QuickPastePlacement.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/PanelTestMain.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QLineEdit>
#include <QTemporaryDir>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// The editor is frontmost when the list opens; the browser takes the front later, so the test can
// tell which one gets the paste.
const AppHandle kEditor{101, QStringLiteral("editor"), 4242};
const AppHandle kBrowser{202, QStringLiteral("browser"), 4343};
// Passed when opening and checked to reach the raise call unchanged.
constexpr quint32 kHotkeyTime = 987654;

ClipFlavor inlineFlavor(const QString &uti, const QByteArray &bytes)
{
    // Bytes kept inline in the clip, with their count as the size.
    return {uti, bytes, bytes.size()};
}

ClipItem textClip(const QString &text, QList<ClipFlavor> flavors = {})
{
    ClipItem clip = makeClip(ClipItem::ContentType::text);
    clip.content = text;
    // Without given flavours the clip has one UTF-8 plain text flavour of its text; given flavours
    // replace it rather than adding to it.
    clip.flavors = flavors.isEmpty()
        ? QList<ClipFlavor>{inlineFlavor(QStringLiteral("public.utf8-plain-text"), text.toUtf8())}
        : flavors;
    return clip;
}

PasteboardItem plainTextItem(const QByteArray &text)
{
    return PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), text}}};
}

QList<QUuid> ids(const QList<ClipItem> &clips)
{
    // Ids in the store's order, so whole histories can be compared with QCOMPARE.
    QList<QUuid> result;
    for (const ClipItem &clip : clips)
        result.append(clip.id);
    return result;
}

// Where each popover was when it was shown: a window manager shows a window where it is mapped,
// and a move after that may come only after the user saw it elsewhere.
class ShowPlaces : public QObject {
public:
    // Installed on the application so it sees the Show event of every object, popovers included.
    ShowPlaces() { qApp->installEventFilter(this); }
    QList<QPoint> places;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Recorded at Show, before any later move, so a popover moved after showing leaves a
        // position that differs from its final one.
        if (event->type() == QEvent::Show)
            if (auto *popover = qobject_cast<Popover *>(watched))
                places.append(popover->pos());
        // Returning false lets every event go on as usual.
        return false;
    }
};

// Everything the quick paste talks to, with the editor as the application the user works in.
struct Fixture {
    Fixture()
    {
        focus.frontmost = kEditor;
        // The pasteboard starts non-empty, so a refused pick can be shown to leave it as it was.
        pasteboard.writeItems({plainTextItem("before")});
        // The store reads its time from now, so a test can move now and compare lastUsedAt with
        // it.
        store.setClock([this] { return now; });
    }

    // Adds the clips oldest first, so that the first of them ends up last in the history.
    void addClips(const QList<ClipItem> &clips)
    {
        for (const ClipItem &clip : clips)
            store.add(clip);
    }

    ClipboardPopoverVC *list() const
    {
        Popover *popover = quickPaste.quickPastePopover();
        // Null when no list is open or its content is not a ClipboardPopoverVC.
        return popover ? qobject_cast<ClipboardPopoverVC *>(popover->contentWidget()) : nullptr;
    }

    // Picks the visible row as the user does: arrow keys and Return in the search field.
    void pickRow(int row)
    {
        // A QVERIFY in a helper returns only from the helper; the failure is still recorded for
        // the test.
        QVERIFY(list());
        // Down is pressed row times from the first row: pickRow(2) presses it twice and picks the
        // third row.
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list()->search(), Qt::Key_Down);
        QTest::keyClick(list()->search(), Qt::Key_Return);
    }

    // Moved forward by tests so that a use time set by the pick can be told apart from when the
    // clip was added.
    double now = 700000000;
    ClipboardStore store;
    FakeFocusControl focus;
    // Members are built in declaration order and each later one takes earlier ones, so this order
    // must be kept.
    FocusKeeper keeper{focus};
    MemoryPasteboard pasteboard;
    CountingBeeper beeper;
    FakeKeySender keys;
    CommandVSender sender{keys};
    PasteCoordinator paster{pasteboard, focus, beeper, sender};
    PromptPanel panel{beeper, pasteboard, NotificationCenter::instance()};
    PasteRouter router{store, paster, panel, beeper};
    // Built last from the store, keeper, focus, router and beeper above it.
    QuickPaste quickPaste{store, keeper, focus, router, beeper};
};

QList<Popover *> shownPopovers()
{
    QList<Popover *> shown;
    // Only visible top-level Popovers count, so a closed list that is not yet deleted is left out.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *popover = qobject_cast<Popover *>(window); popover && popover->isVisible())
            shown.append(popover);
    }
    return shown;
}

} // namespace

class TestQuickPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test function and data row starts from fresh test folders.
    void init() { useCleanTestFolders(); }

    void placement_data();
    void placement();
    void opensWithTheKeyboard_data();
    void opensWithTheKeyboard();
    void secondOpeningLeavesOneList();
    void pastesThePickedClipByIdentity();
    void pastesEveryReadableFlavour_data();
    void pastesEveryReadableFlavour();
    void refusedPickChangesNothing_data();
    void refusedPickChangesNothing();
};

void TestQuickPaste::placement_data()
{
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<QPoint>("topLeft");

    // A 1280 × 800 screen under a 24 px top bar; the list is 360 × 260.
    const QRect screen(0, 24, 1280, 776);
    // The list hangs 16 px left of and above the pointer: 600, 400 gives 584, 384.
    QTest::newRow("hangs below the pointer") << QPoint(600, 400) << screen << QPoint(584, 384);
    // 936 − 16 = 920, and 920 + 360 = 1280, the screen's right edge, so the list fits exactly.
    QTest::newRow("right edge just fits") << QPoint(936, 400) << screen << QPoint(920, 384);
    // 937 would end at 1281; instead the list is pulled back to 4 px inside: 1280 − 4 − 360 = 916.
    QTest::newRow("right edge: 4 px inside") << QPoint(937, 400) << screen << QPoint(916, 384);
    QTest::newRow("pointer at the right edge") << QPoint(1279, 400) << screen << QPoint(916, 384);
    // 10 − 16 = −6 lies off the screen, so the list is put 4 px inside the left edge.
    QTest::newRow("left edge: 4 px inside") << QPoint(10, 400) << screen << QPoint(4, 384);
    // The edges are those of the screen the pointer is on: 1285 − 16 falls left of 1280, so x
    // becomes 1284.
    QTest::newRow("left edge of a second screen") << QPoint(1285, 300) << QRect(1280, 0, 1024, 768)
                                                  << QPoint(1284, 284);
    // The bottom may come as close as 4 px to the visible bottom (800).
    QTest::newRow("bottom edge just fits") << QPoint(600, 552) << screen << QPoint(584, 536);
    // Opening above puts the top at the pointer's y minus 248: 553 gives 305, and 799 gives 551.
    QTest::newRow("bottom edge: opens above") << QPoint(600, 553) << screen << QPoint(584, 305);
    QTest::newRow("pointer at the bottom") << QPoint(600, 799) << screen << QPoint(584, 551);
    QTest::newRow("above, but the top fits") << QPoint(600, 300) << QRect(0, 24, 1280, 400) << QPoint(584, 52);
    // 250 − 248 = 2 lies above the visible top of 24, so y is clamped to 24 + 4 = 28.
    QTest::newRow("above, clamped to the top") << QPoint(600, 250) << QRect(0, 24, 1280, 400) << QPoint(584, 28);
    // Both rules at once: x clamped to 916, and opened above at 790 − 248 = 542.
    QTest::newRow("corner: right and bottom") << QPoint(1270, 790) << screen << QPoint(916, 542);
}

void TestQuickPaste::placement()
{
    QFETCH(QPoint, mouse);
    QFETCH(QRect, visible);
    QFETCH(QPoint, topLeft);

    // A plain function of pointer, list size and visible area, with no widgets involved.
    QCOMPARE(quickPastePosition(mouse, QSize(360, 260), visible), topLeft);
}

void TestQuickPaste::opensWithTheKeyboard_data()
{
    QTest::addColumn<bool>("panelIsKey");
    QTest::addColumn<bool>("panelStays");

    // Whether the widget given as prompt panel is the active window decides whether opening the
    // list hides it.
    QTest::newRow("panel in the background is put away") << false << false;
    QTest::newRow("panel the user types in stays") << true << true;
}

void TestQuickPaste::opensWithTheKeyboard()
{
    QFETCH(bool, panelIsKey);
    QFETCH(bool, panelStays);

    Fixture f;
    f.addClips({textClip("older"), textClip("newer")});
    QWidget panel;
    QWidget elsewhere;
    panel.show();
    elsewhere.show();
    (panelIsKey ? panel : elsewhere).activateWindow();
    QTRY_VERIFY((panelIsKey ? panel : elsewhere).isActiveWindow());
    // The quick paste hides this widget when it opens, unless it is the active window.
    f.quickPaste.setPromptPanel(&panel);
    QVERIFY(!f.quickPaste.quickPastePopover());

    QCursor::setPos(300, 200);
    // Made just before opening, so it records only this list's show.
    const ShowPlaces shown;
    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);

    Popover *popover = f.quickPaste.quickPastePopover();
    QVERIFY(popover && popover->isVisible());
    QCOMPARE(popover->contentSize(), QSize(360, 260));
    QCOMPARE(popover->behavior(), Popover::Behavior::transient);
    QCOMPARE(panel.isVisible(), panelStays);
    // Raised once, through the popover's own window and with the hotkey's time.
    QCOMPARE(f.focus.raised.size(), 1);
    QCOMPARE(f.focus.raised.first().first, popover->windowHandle());
    QCOMPARE(f.focus.raised.first().second, kHotkeyTime);
    QCOMPARE(f.list()->rows().visibleCount(), 2);
    // Focus reaches the search field through events, so this waits for it.
    QTRY_VERIFY(f.list()->search()->hasFocus());
    // Hanging below the pointer, its top 16 px above it, from the moment it shows.
    QCOMPARE(popover->pos(), QPoint(284, 184));
    // The only recorded place equals the final one: the list never moved after it showed.
    QCOMPARE(shown.places, QList<QPoint>{QPoint(284, 184)});
}

void TestQuickPaste::secondOpeningLeavesOneList()
{
    Fixture f;
    f.addClips({textClip("one")});
    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);
    // A QPointer goes null when the first list is deleted, which the checks below wait for.
    const QPointer<Popover> first = f.quickPaste.quickPastePopover();
    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);

    QVERIFY(f.quickPaste.quickPastePopover() != first);
    // The deletion may come only after events are handled, hence the waiting check.
    QTRY_VERIFY(!first); // closed and gone
    QCOMPARE(shownPopovers(), QList<Popover *>{f.quickPaste.quickPastePopover()});

    // Esc closes the list; the next opening starts a new one.
    QTest::keyClick(f.list()->search(), Qt::Key_Escape);
    // Esc hides the list at once, while the quick paste lets go of it only later, hence the wait
    // below.
    QVERIFY(shownPopovers().isEmpty());
    QTRY_VERIFY(!f.quickPaste.quickPastePopover());
}

void TestQuickPaste::pastesThePickedClipByIdentity()
{
    Fixture f;
    const ClipItem a = textClip("a");
    const ClipItem b = textClip("b");
    const ClipItem c = textClip("c");
    // Oldest first, so the store and the list show c, b, a.
    f.addClips({a, b, c}); // c, b, a
    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);

    // While the list is open the user copies in another application, which becomes frontmost:
    // the list still shows a as its third row, now the store's fourth.
    const ClipItem d = textClip("d");
    f.store.add(d);
    f.focus.frontmost = kBrowser;
    f.now += 60;
    // Row 2 of the list as opened is a, even though d now heads the store.
    f.pickRow(2);

    // a moves to the front without a new entry, and goes to the application of the opening, once
    // that is active.
    QTRY_COMPARE(ids(f.store.items()), (QList<QUuid>{a.id, d.id, c.id, b.id}));
    QCOMPARE(f.store.items().first().lastUsedAt, f.now);
    QCOMPARE(f.pasteboard.items(), QList<PasteboardItem>{plainTextItem("a")});
    QVERIFY(!f.quickPaste.quickPastePopover() || !f.quickPaste.quickPastePopover()->isShown());
    QTRY_COMPARE(f.keys.sent, 1);
    // Only the editor, frontmost when the list opened, is activated, not the browser that is
    // frontmost at the pick.
    QCOMPARE(f.focus.activated, QList<AppHandle>{kEditor});
    QCOMPARE(f.beeper.count, 0);

    // A second pick of the same row (a double click's second half) pastes nothing more.
    if (ClipboardPopoverVC *list = f.list())
        list->commitSelection();
    // Leaves time for any second paste to happen before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(f.keys.sent, 1);
    QCOMPARE(f.store.items().size(), 4);
}

void TestQuickPaste::pastesEveryReadableFlavour_data()
{
    QTest::addColumn<ClipItem::ContentType>("kind");
    QTest::addColumn<QString>("content"); // null when the clip has none
    QTest::addColumn<QList<PasteboardRepresentation>>("stored"); // an HTML flavour kept in a file
    QTest::addColumn<bool>("deleteHtmlFile");
    QTest::addColumn<QList<PasteboardRepresentation>>("pasted");

    using Kind = ClipItem::ContentType;
    const QString text = QStringLiteral("bold words");
    const PasteboardRepresentation htmlRep{QStringLiteral("public.html"), "<b>bold</b> words"};
    const PasteboardRepresentation rtfRep{QStringLiteral("public.rtf"), "{\\rtf1\\ansi {\\b bold} words}"};
    const PasteboardRepresentation plainRep{QStringLiteral("public.utf8-plain-text"), "bold words"};
    const PasteboardRepresentation ownRep{QStringLiteral("application/x-editor-state"), "\x01\x02"};
    const PasteboardRepresentation pngRep{QStringLiteral("public.png"), "\x89PNG"};
    using Reps = QList<PasteboardRepresentation>;
    // Every flavour the clip holds is written in its stored order.
    QTest::newRow("every flavour, in order") << Kind::text << text << Reps{htmlRep, plainRep, ownRep} << false
                                             << Reps{htmlRep, plainRep, ownRep};
    // The missing HTML file drops only that flavour; the rest are still written.
    QTest::newRow("deleted flavour file left out") << Kind::text << text << Reps{htmlRep, plainRep, ownRep} << true
                                                   << Reps{plainRep, ownRep};
    // Editors and terminals read plain text alone: the clip's text is offered so, last.
    QTest::newRow("HTML alone: its text as plain text") << Kind::text << text << Reps{htmlRep, ownRep} << false
                                                        << Reps{htmlRep, ownRep, plainRep};
    QTest::newRow("RTF alone: its text as plain text") << Kind::text << text << Reps{rtfRep} << false
                                                       << Reps{rtfRep, plainRep};
    // Even with no flavour left to read, the clip's text is written as plain text.
    QTest::newRow("HTML file deleted: the text still pasted") << Kind::text << text << Reps{htmlRep} << true
                                                              << Reps{plainRep};
    // An image clip has no text, so no plain text flavour is added.
    QTest::newRow("image: nothing added") << Kind::image << QString() << Reps{pngRep} << false << Reps{pngRep};
}

void TestQuickPaste::pastesEveryReadableFlavour()
{
    QFETCH(ClipItem::ContentType, kind);
    QFETCH(QString, content);
    QFETCH(QList<PasteboardRepresentation>, stored);
    QFETCH(bool, deleteHtmlFile);
    QFETCH(QList<PasteboardRepresentation>, pasted);

    Fixture f;
    ClipItem clip = makeClip(kind);
    // makeClip's own content is kept when the row's content is null, as in the image row.
    if (!content.isNull())
        clip.content = content;
    std::optional<ClipFlavor> htmlFile;
    for (const PasteboardRepresentation &representation : stored) {
        // Only the HTML flavour goes into a file, named by an upper-case UUID with .html; every
        // other flavour stays inline.
        if (representation.type != QLatin1StringView("public.html")) {
            clip.flavors.append(inlineFlavor(representation.type, representation.data));
            continue;
        }
        htmlFile = fileFlavor(representation.type, representation.data,
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".html");
        clip.flavors.append(*htmlFile);
    }
    // "newer" is added after the clip, so the clip is the list's second row, the one pickRow(1)
    // picks.
    f.addClips({clip, textClip("newer")});
    if (deleteHtmlFile)
        QVERIFY(QFile::remove(flavorPath(*htmlFile)));

    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);
    f.pickRow(1);

    QTRY_COMPARE(f.pasteboard.items(), QList<PasteboardItem>{PasteboardItem{pasted}});
    // The picked clip moves to the front of the history.
    QCOMPARE(f.store.items().first().id, clip.id);
    QTRY_COMPARE(f.keys.sent, 1);
    QCOMPARE(f.beeper.count, 0);
}

void TestQuickPaste::refusedPickChangesNothing_data()
{
    QTest::addColumn<QString>("refusal");

    QTest::newRow("clip left the history") << "gone";
    QTest::newRow("its only flavour file was deleted") << "deleted";
    QTest::newRow("its flavour file lies outside the clips folder") << "outside";
}

void TestQuickPaste::refusedPickChangesNothing()
{
    QFETCH(QString, refusal);

    // A folder outside the clips folder, for the "outside" row.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    Fixture f;
    ClipFlavor html = fileFlavor(QStringLiteral("public.html"), "<p>kept</p>",
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".html");
    if (refusal == "outside") {
        // A readable file that items.json must not be able to point at.
        const QString outside = elsewhere.filePath(QStringLiteral("secret.html"));
        QVERIFY(writeFileAtomically(outside, "<p>secret</p>"));
        // The flavour now points at the outside file, while the clip still claims an HTML flavour.
        html.bytes = QUrl::fromLocalFile(outside);
    }
    // The HTML file is the clip's only flavour, so with it refused nothing is left to paste.
    ClipItem picked = makeClip(ClipItem::ContentType::other, {html});
    f.addClips({picked, textClip("newer")});
    if (refusal == "deleted")
        QVERIFY(QFile::remove(flavorPath(html)));

    f.quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, kHotkeyTime);
    // The store is emptied after the list opened, so the list still shows the row whose clip is
    // gone.
    if (refusal == "gone")
        f.store.clear();
    // A snapshot of the history, clipboard and change count to compare with after the pick.
    const QList<ClipItem> history = f.store.items();
    const QList<PasteboardItem> clipboard = f.pasteboard.items();
    const qint64 changeCount = f.pasteboard.changeCount();
    f.pickRow(1);

    // One beep, and the history, clipboard contents and change count stay exactly as they were.
    QCOMPARE(f.beeper.count, 1);
    QCOMPARE(f.store.items(), history);
    QCOMPARE(f.pasteboard.items(), clipboard);
    QCOMPARE(f.pasteboard.changeCount(), changeCount);
    // Leaves time for a late paste; no keys are sent, no application is activated, and the list
    // closes.
    QTest::qWait(200);
    QCOMPARE(f.keys.sent, 0);
    QVERIFY(f.focus.activated.isEmpty());
    QVERIFY(shownPopovers().isEmpty());
}

TALLOWICK_WIDGET_TEST_MAIN(TestQuickPaste)
#include "tst_quickpaste.moc"
