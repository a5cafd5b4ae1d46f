/*
 * Qt Test checks of the prompt panel's layout in normal and large size, light and dark appearance.
 * They cover the font pixel sizes of its controls and that no shown widget overlaps a sibling or
 * reaches out of its parent. They check that button labels fit, with and without chips and while
 * busy, and that the context, history and saved-prompt popovers and their previews open beside the
 * panel, never over it. Desk builds each panel after setting fresh test folders, the size
 * preference and the appearance. layoutFaults walks shownWidgets and asks labelFault about each
 * button. main writes an offscreen 1280 × 800 screen before the application exists.
 */
#include "app/Appearance.h"
#include "panel/ChatHistoryVC.h"
#include "panel/ContextListVC.h"
#include "panel/ListPreview.h"
#include "panel/PanelParts.h"
#include "panel/PanelTestSupport.h"
#include "panel/PopoverTableView.h"
#include "panel/PromptPanel.h"
#include "panel/PromptPanelSizeStore.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QLayout>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>

using namespace tallowick;

namespace {

// Room a label keeps from each side of its button's border.
constexpr int kMinimumLabelInset = 5;

// Clips whose chips show a short, a middling and a long title.
QList<ClipItem> sampleClips()
{
    // Five clips, so setChips can ask for up to five, which is where layoutHolds_data stops; the
    // 300-character text gives a title no chip can show whole.
    return {test::textClip(QStringLiteral("ok")), test::imageClip(test::pngBytes(40, 30)),
            test::textClip(QStringLiteral("The quick brown fox jumps over the lazy dog, twice over.")),
            test::fileClip(QStringLiteral("/home/user/report.pdf")), test::textClip(QString(300, u'w'))};
}

QString describe(const QWidget *widget)
{
    // Falls back to the class name for unnamed widgets and adds a button's text in quotes, so each
    // fault line says which widget it means.
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        return QStringLiteral("%1 \"%2\"").arg(name, button->text());
    return name;
}

// The widgets a user sees in the window, outermost first; the insides of scroll areas are theirs.
QList<QWidget *> shownWidgets(QWidget *parent)
{
    QList<QWidget *> shown;
    // Only direct children, with recursion for depth, so parents come before their children;
    // separate windows such as popovers are left out, and so is everything under a hidden child.
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible())
            continue;
        shown.append(child);
        // The viewport and contents of a scroll area are not walked: they scroll and are clipped
        // by the area, so their geometry is not held to the parent's rect.
        if (!qobject_cast<QAbstractScrollArea *>(child))
            shown.append(shownWidgets(child));
    }
    return shown;
}

// A button's label fits its width with room to each side, its image included.
QString labelFault(const QAbstractButton *button)
{
    const auto *chip = qobject_cast<const ChipButton *>(button);
    // A chip's full title is measured rather than its button text, so a cut title is caught below
    // instead of passing as short text.
    const QString text = chip ? chip->title() : button->text();
    if (text.isEmpty())
        return {};
    if (chip && chip->displayedTitle() != text)
        return QStringLiteral("%1 is cut to \"%2\"").arg(describe(button), chip->displayedTitle());
    // A button narrower than its size hint is reported before any inset is worked out.
    if (button->width() < button->sizeHint().width())
        return QStringLiteral("%1 is %2 wide, needs %3").arg(describe(button)).arg(button->width()).arg(button->sizeHint().width());
    int content = button->fontMetrics().horizontalAdvance(text);
    if (!button->icon().isNull())
        content += button->iconSize().width() + 4;
    // Half the width left over beside text and icon, where the icon counts its width plus a 4 px
    // gap; a 100 px button with 70 px of text leaves 15, while 92 px of text leaves 4, below
    // kMinimumLabelInset, and is a fault.
    const int inset = (button->width() - content) / 2;
    if (inset < kMinimumLabelInset)
        return QStringLiteral("%1 leaves %2 px beside its label").arg(describe(button)).arg(inset);
    return {};
}

// Overlapping siblings, children reaching out of their parent, and buttons too small for their labels.
QStringList layoutFaults(QWidget *window, const QSet<const QWidget *> &cutByDesign)
{
    QStringList faults;
    const QList<QWidget *> widgets = shownWidgets(window);
    for (QWidget *widget : widgets) {
        // Never null here, since shownWidgets returns only children of the window or of widgets
        // below it.
        const QWidget *parent = widget->parentWidget();
        // A row without chips is empty: nothing of it shows.
        if (!widget->geometry().isEmpty() && !parent->rect().contains(widget->geometry()))
            faults.append(QStringLiteral("%1 reaches out of %2").arg(describe(widget), describe(parent)));
        // Siblings are compared pairwise; widget < other on the pointers reports each overlapping
        // pair once, not twice.
        for (QWidget *other : widgets) {
            if (other != widget && other->parentWidget() == parent && widget < other
                && widget->geometry().intersects(other->geometry()))
                faults.append(QStringLiteral("%1 overlaps %2").arg(describe(widget), describe(other)));
        }
        // Buttons in cutByDesign skip every label check, the width and inset checks included, not
        // just the cut-title one.
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !cutByDesign.contains(button)) {
            if (const QString fault = labelFault(button); !fault.isEmpty())
                faults.append(fault);
        }
    }
    return faults;
}

struct Desk {
    // Folders, size and appearance are set before the panel is built, so the panel is created with
    // them; typeScale reads fonts with no later call.
    explicit Desk(bool large, bool dark)
    {
        test::useCleanTestFolders();
        PromptPanelSizeStore().setLarge(large);
        applyAppearance(dark);
        // The history source reads the history member on each call, so a test could change it
        // after construction; saved prompts are one fixed entry.
        panel = std::make_unique<PromptPanel>(
            beeper, pasteboard, NotificationCenter::instance(),
            PopoverSources{[this] { return history; }, [] { return QStringList{QStringLiteral("Summarise this.")}; }});
        panel->setHistoryAvailable(true);
    }

    // Returns false rather than failing, so each test wraps it in QVERIFY; the panel must be both
    // visible and exposed before geometry is read.
    bool show()
    {
        panel->showAtMouse();
        return QTest::qWaitFor([this] { return panel->isVisible(); }, test::testDeadlineMs())
            && QTest::qWaitForWindowExposed(panel.get(), test::testDeadlineMs());
    }

    void setChips(int count)
    {
        // Picks clips 0 to count−1 of sampleClips, in order; zero gives an empty chip row.
        QList<int> indices;
        for (int i = 0; i < count; ++i)
            indices.append(i);
        panel->setClipItems(sampleClips(), indices);
    }

    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    QList<ChatTurn> history{test::turnOf(ChatTurn::Who::user, QStringLiteral("What is the capital of France?")),
                            test::turnOf(ChatTurn::Who::assistant, QStringLiteral("Paris."))};
    // Declared last, so it is destroyed first, before the beeper and pasteboard it was given.
    std::unique_ptr<PromptPanel> panel;
};

// The list of a shown popover, laid out, with the preview of its second row open; null when
// that does not come.
template<typename List>
List *listWithPreview(Popover *popover)
{
    // Null when the content is not a List or the popover never gets exposed.
    auto *list = qobject_cast<List *>(popover->contentWidget());
    if (!list || !QTest::qWaitForWindowExposed(popover, test::testDeadlineMs()))
        return nullptr;
    // Handles pending layout events so the list's rows have their geometry before the selection
    // moves.
    QCoreApplication::sendPostedEvents();
    list->moveSelection(1);
    // Null also when the preview does not show within the test deadline, which the callers check
    // with QVERIFY.
    return QTest::qWaitFor([list] { return list->preview().isShown(); }, test::testDeadlineMs()) ? list : nullptr;
}

void addSizeAndAppearanceRows(const std::function<void(const QByteArray &name, bool large, bool dark)> &add)
{
    // Four rows: "normal, light", "normal, dark", "large, light", "large, dark".
    for (const bool large : {false, true}) {
        for (const bool dark : {false, true})
            add(QByteArray(large ? "large" : "normal") + (dark ? ", dark" : ", light"), large, dark);
    }
}

} // namespace

class TestPanelLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Desk applies an appearance but never restores it, so after the last, possibly dark, row the
    // light one is put back.
    void cleanupTestCase() { applyAppearance(false); }
    void typeScale_data();
    void typeScale();
    void layoutHolds_data();
    void layoutHolds();
    void popoversStayOffThePanel_data();
    void popoversStayOffThePanel();
};

void TestPanelLayout::typeScale_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("chip");
    // Expected pixel sizes for the input, the five control buttons and the chips.
    QTest::newRow("normal") << false << 14 << 12 << 12;
    QTest::newRow("large") << true << 17 << 14 << 14;
}

void TestPanelLayout::typeScale()
{
    QFETCH(bool, large);
    QFETCH(int, input);
    QFETCH(int, control);
    QFETCH(int, chip);
    // The panel is never shown here: fonts are set before it appears.
    Desk desk(large, false);
    desk.setChips(2);
    const test::PanelParts ui(*desk.panel);

    // The sizes are logical pixels whatever the font DPI: what the font engine picks for them.
    QCOMPARE(QFontInfo(ui.input()->font()).pixelSize(), input);
    for (const QAbstractButton *button : std::initializer_list<const QAbstractButton *>{
             ui.historyButton(), ui.savedPromptsButton(), ui.addContextButton(), ui.askButton(), ui.submitButton()}) {
        QCOMPARE(QFontInfo(button->font()).pixelSize(), control);
        QCOMPARE(button->font().weight(), QFont::DemiBold);
    }
    for (int position = 0; position < 2; ++position) {
        QCOMPARE(QFontInfo(ui.chips()->chipButton(position)->font()).pixelSize(), chip);
        QCOMPARE(ui.chips()->chipButton(position)->font().weight(), QFont::DemiBold);
    }
}

void TestPanelLayout::layoutHolds_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("chips");
    QTest::addColumn<bool>("busy");
    // 4 × 6 × 2 = 48 rows, named like "large, dark, 3 chips, busy".
    addSizeAndAppearanceRows([](const QByteArray &name, bool large, bool dark) {
        for (int chips = 0; chips <= 5; ++chips) {
            for (const bool busy : {false, true})
                QTest::addRow("%s, %d chips%s", name.constData(), chips, busy ? ", busy" : "")
                    << large << dark << chips << busy;
        }
    });
}

void TestPanelLayout::layoutHolds()
{
    QFETCH(bool, large);
    QFETCH(bool, dark);
    QFETCH(int, chips);
    QFETCH(bool, busy);
    Desk desk(large, dark);
    QVERIFY(desk.show());
    // Chips come while the panel is shown, as Add Context adds them.
    desk.setChips(chips);
    desk.panel->setBusy(busy);
    // Handles the layout requests queued by the chips and by setBusy before any geometry is read.
    QCoreApplication::sendPostedEvents();

    const test::PanelParts ui(*desk.panel);
    QCOMPARE(ui.chips()->count(), chips);
    // Chip titles are cut at the tail by design; every other label is whole.
    QSet<const QWidget *> cutByDesign;
    for (int position = 0; position < chips; ++position)
        cutByDesign.insert(ui.chips()->chipButton(position));
    const QStringList faults = layoutFaults(desk.panel.get(), cutByDesign);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // The panel must not be squeezed below what its layout needs once the chips and busy state are
    // in.
    QVERIFY(desk.panel->height() >= desk.panel->layout()->minimumSize().height());
}

void TestPanelLayout::popoversStayOffThePanel_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("dark");
    addSizeAndAppearanceRows([](const QByteArray &name, bool large, bool dark) {
        QTest::newRow(name.constData()) << large << dark;
    });
}

void TestPanelLayout::popoversStayOffThePanel()
{
    QFETCH(bool, large);
    QFETCH(bool, dark);
    Desk desk(large, dark);
    QVERIFY(desk.show());
    desk.setChips(2);
    const QRect screen = desk.panel->screen()->availableGeometry();
    // main sets up exactly 1280 × 800 logical pixels, so this skip applies only when
    // QT_QPA_PLATFORM came from outside.
    if (screen.width() < 1280 || screen.height() < 800)
        QSKIP("The screen leaves no room beside the panel.");
    const test::PanelParts ui(*desk.panel);
    // The panel at the left edge: at the top the lists below it have room, at the bottom those above.
    const auto panelAt = [&](int top) {
        desk.panel->move(screen.left(), top);
        // The frame geometry is returned, so the popovers are checked against the window's frame
        // as well as its contents.
        return desk.panel->frameGeometry();
    };

    QRect panel = panelAt(screen.top());
    desk.panel->showContextPopover(1);
    Popover *context = ui.contextPopover();
    QTRY_VERIFY(context->isShown());
    ChipButton *chip = ui.chips()->chipButton(1);
    QVERIFY2(!context->geometry().intersects(panel), "the context list covers the panel");
    // In global coordinates: the context list opens below the chip it belongs to.
    QVERIFY(context->geometry().top() > chip->mapToGlobal(chip->rect().bottomLeft()).y());
    auto *list = listWithPreview<ContextListVC>(context);
    QVERIFY(list);
    const QRect contextPreview = list->preview().popover()->geometry();
    QVERIFY2(!contextPreview.intersects(panel), "the clip's preview covers the panel");
    QVERIFY(contextPreview.left() > context->geometry().right());
    // A second call for the same chip hides the list, as the wait that follows shows.
    desk.panel->showContextPopover(1);
    QTRY_VERIFY(!context->isShown());

    // QRect::bottom is top + height − 1, hence the + 1: with the screen from 0 to 799 and a 300 px
    // panel, top is 500 and the panel's last row is 799.
    panel = panelAt(screen.bottom() + 1 - desk.panel->height());
    desk.panel->toggleHistoryPopover();
    Popover *history = ui.historyPopover();
    QTRY_VERIFY(history->isShown());
    QVERIFY2(!history->geometry().intersects(panel), "the chat history covers the panel");
    // With the panel at the bottom, the history opens above it.
    QVERIFY(history->geometry().bottom() < panel.top());
    auto *turns = listWithPreview<ChatHistoryVC>(history);
    QVERIFY(turns);
    const QRect turnPreview = turns->preview().popover()->geometry();
    QVERIFY2(!turnPreview.intersects(panel), "the turn's preview covers the panel");
    QVERIFY(turnPreview.left() > history->geometry().right());
    desk.panel->toggleHistoryPopover();
    QTRY_VERIFY(!history->isShown());

    // The panel is still at the bottom, and the saved prompts open to its right.
    desk.panel->showSavedPromptsPopover();
    Popover *saved = ui.savedPopover();
    QTRY_VERIFY(saved->isShown());
    QVERIFY2(!saved->geometry().intersects(panel), "the saved prompts cover the panel");
    QVERIFY(saved->geometry().left() > panel.right());
}

// The screen of the test desktop, so that the popovers have room beside the panel.
int main(int argc, char **argv)
{
    // The directory lives until main returns, so the config file stays for the whole run.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        qFatal("No room for the screen configuration.");
    // In device pixels: under QT_SCALE_FACTOR the panel still meets a 1280 × 800 desktop.
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    file.write(QStringLiteral(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": %1, "height": %2,
                                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(qRound(1280 * scale))
                   .arg(qRound(800 * scale))
                   .toUtf8());
    file.close();
    // A platform given from outside is kept, and then the screen may be too small for
    // popoversStayOffThePanel.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(config).toLocal8Bit());
    QApplication app(argc, argv);
    // Popovers and panels are hidden and closed again and again; closing the last window must not
    // end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    TestPanelLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panellayout.moc"
