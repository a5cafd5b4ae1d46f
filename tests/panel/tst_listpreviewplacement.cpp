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
    {"name": "1920x1080", "x": 2646, "y": 0, "width": 1920, "height": 1080}]})";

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

// The preview stands beside its list, on the list's screen, and meets no part of the list.
void checkBeside(const Popover &preview, const Popover &list, const QRect &available)
{
    const QRect p = preview.frameGeometry();
    const QRect l = list.frameGeometry();
    const QString where = QStringLiteral("preview %1, list %2").arg(describe(p), describe(l));
    QVERIFY2(!p.intersects(l), qPrintable(where));
    QVERIFY2(p.left() > l.right() || p.right() < l.left(), qPrintable(where));
    QVERIFY2(available.contains(p), qPrintable(where));
}

} // namespace

// The chat history's and the context list's previews as the panel shows them, on screens of
// several sizes, with the panel opened at either edge and in the middle.
class TestListPreviewPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void previewStandsBesideItsList_data();
    void previewStandsBesideItsList();
};

void TestListPreviewPlacement::previewStandsBesideItsList_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("pointer");
    for (const char *screen : {"1280x800", "1366x768", "1920x1080"}) {
        for (const bool large : {false, true}) {
            for (const char *pointer : {"left", "middle", "right"}) {
                QTest::addRow("%s %s %s", screen, large ? "large" : "normal", pointer)
                    << QString::fromLatin1(screen) << large << QString::fromLatin1(pointer);
            }
        }
    }
}

void TestListPreviewPlacement::previewStandsBesideItsList()
{
    QFETCH(QString, screen);
    QFETCH(bool, large);
    QFETCH(QString, pointer);
    QScreen *on = screenNamed(screen);
    QVERIFY(on);
    const QRect available = on->availableGeometry();
    const int x = pointer == QStringLiteral("left")     ? available.left() + 10
                  : pointer == QStringLiteral("middle") ? available.center().x()
                                                        : available.right() - 10;
    const QPoint at(x, available.center().y());
    QCursor::setPos(at);
    QTRY_COMPARE(QCursor::pos(), at);
    PromptPanelSizeStore().setLarge(large);

    QList<ChatTurn> turns;
    for (int i = 0; i < 8; ++i)
        turns.append(test::turnOf(i % 2 ? ChatTurn::Who::assistant : ChatTurn::Who::user,
                                  QStringLiteral("turn %1 with a line long enough to wrap in a narrowed preview").arg(i), i));
    QList<ClipItem> clips;
    for (int i = 0; i < 8; ++i)
        clips.append(test::textClip(QStringLiteral("clip %1").arg(i)));
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    PromptPanel panel(beeper, pasteboard, NotificationCenter::instance(), PopoverSources{[turns] { return turns; }, {}});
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
    checkBeside(*history->preview().popover(), *ui.historyPopover(), available);
    panel.toggleHistoryPopover();
    QTRY_VERIFY(!ui.historyPopover()->isShown());

    panel.showContextPopover(0);
    QTRY_VERIFY(ui.contextPopover()->isShown());
    auto *context = qobject_cast<ContextListVC *>(ui.contextPopover()->contentWidget());
    QTRY_VERIFY(context->preview().isShown());
    checkBeside(*context->preview().popover(), *ui.contextPopover(), available);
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
