#include "panel/ChatHistoryVC.h"
#include "panel/ContextListVC.h"
#include "panel/Popover.h"
#include "panel/PromptPanel.h"
#include "panel/PromptPanelSizeStore.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "PanelParts.h"
#include "PanelTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tallowick;

namespace {

// Screens of the sizes users have, side by side, each named by its size.
constexpr char kScreens[] = R"({"screens": [
    {"name": "1280x800", "x": 0, "y": 0, "width": 1280, "height": 800},
    {"name": "1366x768", "x": 1280, "y": 0, "width": 1366, "height": 768},
    {"name": "1920x1080", "x": 2646, "y": 0, "width": 1920, "height": 1080},
    {"name": "1024x768", "x": 4566, "y": 0, "width": 1024, "height": 768}]})";

QScreen *screenNamed(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto found = std::find_if(screens.begin(), screens.end(), [&](QScreen *s) { return s->name() == name; });
    return found == screens.end() ? nullptr : *found;
}

QString describe(const QRect &r)
{
    return QStringLiteral("x %1-%2 y %3-%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
}

// Which side of its list a preview stands on: 0 left, 1 right, 2 above or below.
int sideOf(const QRect &preview, const QRect &list)
{
    return preview.right() < list.left() ? 0 : preview.left() > list.right() ? 1 : 2;
}

// Walks the list from its first row to its last: every row's preview meets no part of the list,
// stays on the list's screen and keeps the side the first row's took, so it does not jump from
// side to side while the user goes through the rows. Above or below the list it goes only when
// neither side has room for half its width, the least it is narrowed to.
template<typename List>
void checkPreviewsOfEveryRow(List &list, const Popover &host, int rows, const QRect &available)
{
    list.moveSelection(-rows);
    int firstSide = 0;
    for (int row = 0; row < rows; ++row, list.moveSelection(1)) {
        QTRY_VERIFY(list.preview().isShown());
        const QRect p = list.preview().popover()->frameGeometry();
        const QRect l = host.frameGeometry();
        const QString where = QStringLiteral("row %1: preview %2, list %3").arg(row).arg(describe(p), describe(l));
        QVERIFY2(!p.intersects(l), qPrintable(where));
        QVERIFY2(available.contains(p), qPrintable(where));
        const int side = sideOf(p, l);
        if (row == 0)
            firstSide = side;
        QVERIFY2(side == firstSide, qPrintable(where));
        const int widerSide = std::max(l.left() - available.left(), available.right() - l.right());
        if (side == 2)
            QVERIFY2(widerSide < p.width() / 2, qPrintable(where));
    }
}

} // namespace

// The chat history's and the context list's previews as the panel shows them, on screens of
// several sizes, with the panel opened at either edge and in the middle, halfway down the screen
// and near its bottom.
class TestListPreviewPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void previewKeepsOffItsList_data();
    void previewKeepsOffItsList();
};

void TestListPreviewPlacement::previewKeepsOffItsList_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<bool>("low");
    QTest::addColumn<int>("turns");
    for (const char *screen : {"1280x800", "1366x768", "1920x1080", "1024x768"}) {
        for (const bool large : {false, true}) {
            for (const char *pointer : {"left", "middle", "right"}) {
                for (const bool low : {false, true}) {
                    for (const int turns : {8, 20}) {
                        QTest::addRow("%s %s %s%s, %d turns", screen, large ? "large" : "normal", pointer,
                                      low ? " low" : "", turns)
                            << QString::fromLatin1(screen) << large << QString::fromLatin1(pointer) << low << turns;
                    }
                }
            }
        }
    }
}

void TestListPreviewPlacement::previewKeepsOffItsList()
{
    QFETCH(QString, screen);
    QFETCH(bool, large);
    QFETCH(QString, pointer);
    QFETCH(bool, low);
    QFETCH(int, turns);
    QScreen *on = screenNamed(screen);
    QVERIFY(on);
    const QRect available = on->availableGeometry();
    const int x = pointer == QStringLiteral("left")     ? available.left() + 10
                  : pointer == QStringLiteral("middle") ? available.center().x()
                                                        : available.right() - 10;
    // Low: where the panel opens above the pointer and the list has little room below it.
    const QPoint at(x, low ? available.bottom() - 28 : available.center().y());
    QCursor::setPos(at);
    QTRY_COMPARE(QCursor::pos(), at);
    PromptPanelSizeStore().setLarge(large);

    QList<ChatTurn> chat;
    for (int i = 0; i < turns; ++i)
        chat.append(test::turnOf(i % 2 ? ChatTurn::Who::assistant : ChatTurn::Who::user,
                                 QStringLiteral("turn %1 with a line long enough to wrap in a narrowed preview").arg(i),
                                 i));
    QList<ClipItem> clips;
    for (int i = 0; i < 8; ++i)
        clips.append(test::textClip(QStringLiteral("clip %1").arg(i)));
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    PromptPanel panel(beeper, pasteboard, NotificationCenter::instance(), PopoverSources{[chat] { return chat; }, {}});
    panel.setHistoryAvailable(true);
    panel.setClipItems(clips, QList<int>{0});
    panel.showAtMouse();
    QTRY_VERIFY(panel.isVisible());
    QCOMPARE(panel.screen(), on);
    const test::PanelParts ui(panel);

    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    auto *history = qobject_cast<ChatHistoryVC *>(ui.historyPopover()->contentWidget());
    QTRY_VERIFY(history->preview().isShown());
    checkPreviewsOfEveryRow(*history, *ui.historyPopover(), turns, available);
    if (QTest::currentTestFailed())
        return;
    panel.toggleHistoryPopover();
    QTRY_VERIFY(!ui.historyPopover()->isShown());

    panel.showContextPopover(0);
    QTRY_VERIFY(ui.contextPopover()->isShown());
    auto *context = qobject_cast<ContextListVC *>(ui.contextPopover()->contentWidget());
    QTRY_VERIFY(context->preview().isShown());
    checkPreviewsOfEveryRow(*context, *ui.contextPopover(), int(clips.size()), available);
}

int main(int argc, char **argv)
{
    // The offscreen platform with the screens above, whatever QT_QPA_PLATFORM says: the rows
    // need screens of these sizes.
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) || config.write(kScreens) != qint64(sizeof kScreens - 1) || !config.flush())
        return 1;
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestListPreviewPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_listpreviewplacement.moc"
