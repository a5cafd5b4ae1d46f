/*
 * Tests the appearance setting and how the system's look is read. AppearanceStore keeps the chosen
 * look as text under one defaults key, fills it once from a callback, and posts a change notice on
 * every set. portalPrefersDark asks a settings portal on the session bus for its colour scheme.
 * systemLooksDark uses the palette's window colour when the portal gives no preference, and
 * applyAppearance switches the application's style and palette. The fake portal is exported from a
 * separate bus connection under a name of this process, and each case sets its answer through
 * atomics before calling.
 */
#include "app/Appearance.h"
#include "app/AppearanceStore.h"
#include "panel/PanelTestMain.h"
#include "platform/UserDefaults.h"
#include "support/OwnTime.h"
#include "support/PostCounter.h"
#include "support/TestFolders.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyle>
#include <QThread>
#include <QWidget>

#include <atomic>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// The desktop's settings portal as far as the colour scheme goes. It runs on a thread of its own,
// because the reader blocks the main thread while it waits for the answer.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // nestedVariant wraps the scheme in two variants and flatVariant in one. textValue sends text
    // instead of a number, notFound sends an error reply and never sends no reply at all.
    enum Answer { nestedVariant, flatVariant, textValue, notFound, never };
    // Atomics, because the main thread writes these while the portal thread reads them.
    std::atomic<int> answer = nestedVariant;
    std::atomic<uint> scheme = 0;

public Q_SLOTS:
    // Any namespace or key other than the appearance colour scheme gets the NotFound error, just
    // as the notFound answer does.
    QDBusVariant Read(const QString &space, const QString &key)
    {
        if (space != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")
            || answer == notFound) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        switch (answer) {
        case never:
            // A delayed reply that is never sent leaves the caller waiting until its own time-out
            // runs out.
            setDelayedReply(true);
            return {};
        case textValue:
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QStringLiteral("dark"))));
        case flatVariant:
            return QDBusVariant(QVariant(uint(scheme)));
        default:
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(scheme)))));
        }
    }
};

// none means no preference; rows carry these values as int.
enum Look { none = -1, light = 0, dark = 1 };

// A copy of the application palette with only the Window colour changed.
QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

// Needed so that Answer can be a QTest data column.
Q_DECLARE_METATYPE(FakeSettingsPortal::Answer)

class TestAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void initialValueIsTheSystemLook_data();
    void initialValueIsTheSystemLook();
    void isDark_data();
    void isDark();
    void setDarkStoresAndPostsEveryTime();
    void portalPreference_data();
    void portalPreference();
    void portalThatNeverAnswersIsNoAnswer();
    void systemLook_data();
    void systemLook();
    void applyAppearanceReachesEveryWindow();

private:
    QThread m_portalThread;
    FakeSettingsPortal *m_portal = nullptr;
    QString m_portalName;
    QPalette m_startPalette;
};

void TestAppearance::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under a session bus (scripts/desktop-session)");
    m_startPalette = QApplication::palette();
    // A name of this test's own: a Tallowick started by another test must not see this portal.
    m_portalName = QStringLiteral("com.tallowick.test.portal%1").arg(QCoreApplication::applicationPid());
    // A connection of its own, named "portal", exports the fake; the cases call it through the
    // default session-bus connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    m_portal = new FakeSettingsPortal;
    m_portal->moveToThread(&m_portalThread);
    m_portalThread.start();
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(m_portalName));
}

void TestAppearance::cleanupTestCase()
{
    // First the connection is dropped, so no more calls arrive; then the thread is stopped, and
    // only then is the object deleted.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    m_portalThread.quit();
    m_portalThread.wait();
    delete m_portal;
}

void TestAppearance::init()
{
    useCleanTestFolders();
    // systemLook and applyAppearance change the application palette, so each case starts from the
    // one seen at the start.
    QApplication::setPalette(m_startPalette);
}

void TestAppearance::initialValueIsTheSystemLook_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("systemAsked");
    QTest::newRow("first launch, dark system") << QVariant() << true << QStringLiteral("dark") << true;
    QTest::newRow("first launch, light system") << QVariant() << false << QStringLiteral("light") << true;
    // Any stored string, even an odd or empty one, is kept and the system is not asked. A list or
    // bytes count as nothing stored, and the system's answer is written instead.
    QTest::newRow("light kept under a dark system") << QVariant(QStringLiteral("light")) << true << QStringLiteral("light") << false;
    QTest::newRow("any text is kept") << QVariant(QStringLiteral("Dark ")) << false << QStringLiteral("Dark ") << false;
    QTest::newRow("empty text is kept") << QVariant(QString()) << true << QString() << false;
    QTest::newRow("a list counts as absent") << QVariant(QStringList{QStringLiteral("light")}) << true << QStringLiteral("dark") << true;
    QTest::newRow("bytes count as absent") << QVariant(QByteArray("dark")) << false << QStringLiteral("light") << true;
}

void TestAppearance::initialValueIsTheSystemLook()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, systemDark);
    QFETCH(QString, expected);
    QFETCH(bool, systemAsked);
    const AppearanceStore store;
    if (stored.isValid())
        UserDefaults::setValue(AppearanceStore::key, stored);
    int asked = 0;
    store.ensureInitialValue([&] {
        ++asked;
        return systemDark;
    });
    // The callback runs only when no string is stored; the second call below must not change the
    // value.
    QCOMPARE(asked, systemAsked ? 1 : 0);
    QCOMPARE(UserDefaults::value(AppearanceStore::key).toString(), expected);
    // A later change of the system's look changes nothing.
    store.ensureInitialValue([&] {
        ++asked;
        return !systemDark;
    });
    QCOMPARE(UserDefaults::value(AppearanceStore::key).toString(), expected);
}

void TestAppearance::isDark_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("dark");
    // Only the exact string "light" reads as light. Everything else reads as dark, including
    // nothing stored, other case, a trailing blank and a list.
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("light") << QVariant(QStringLiteral("light")) << false;
    QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << true;
    QTest::newRow("Light") << QVariant(QStringLiteral("Light")) << true;
    QTest::newRow("light with a blank") << QVariant(QStringLiteral("light ")) << true;
    QTest::newRow("empty") << QVariant(QString()) << true;
    QTest::newRow("a list") << QVariant(QStringList{QStringLiteral("light")}) << true;
}

void TestAppearance::isDark()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, dark);
    if (stored.isValid())
        UserDefaults::setValue(AppearanceStore::key, stored);
    QCOMPARE(AppearanceStore().isDark(), dark);
}

void TestAppearance::setDarkStoresAndPostsEveryTime()
{
    PostCounter posts(QStringLiteral("AppearanceStore.didChange"));
    // Both stores read the same defaults key, so shell sees what menu sets.
    const AppearanceStore menu;
    const AppearanceStore shell;
    menu.setDark(false);
    QCOMPARE(UserDefaults::value(QStringLiteral("AppearanceStore.selected.v1")), QVariant(QStringLiteral("light")));
    QVERIFY(!shell.isDark());
    menu.setDark(false);
    // setDark posts even when the value does not change: two calls with false give two posts.
    QCOMPARE(posts.posts, 2);
    menu.setDark(true);
    QCOMPARE(UserDefaults::value(QStringLiteral("AppearanceStore.selected.v1")), QVariant(QStringLiteral("dark")));
    QVERIFY(shell.isDark());
    QCOMPARE(posts.posts, 3);
}

void TestAppearance::portalPreference_data()
{
    QTest::addColumn<FakeSettingsPortal::Answer>("answer");
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<int>("look");
    // Scheme 1 gives dark and 2 gives light; 0 and any other number give no preference, as do text
    // and an error.
    QTest::newRow("dark") << FakeSettingsPortal::nestedVariant << 1u << int(dark);
    QTest::newRow("light") << FakeSettingsPortal::nestedVariant << 2u << int(light);
    QTest::newRow("no preference") << FakeSettingsPortal::nestedVariant << 0u << int(none);
    QTest::newRow("unknown value") << FakeSettingsPortal::nestedVariant << 7u << int(none);
    QTest::newRow("dark, one variant only") << FakeSettingsPortal::flatVariant << 1u << int(dark);
    QTest::newRow("not a number") << FakeSettingsPortal::textValue << 1u << int(none);
    QTest::newRow("setting not found") << FakeSettingsPortal::notFound << 1u << int(none);
}

void TestAppearance::portalPreference()
{
    QFETCH(FakeSettingsPortal::Answer, answer);
    QFETCH(uint, scheme);
    QFETCH(int, look);
    m_portal->answer = answer;
    m_portal->scheme = scheme;
    const std::optional<bool> preference = portalPrefersDark(QDBusConnection::sessionBus(), m_portalName);
    // There is a value only when the row expects some look.
    QCOMPARE(preference.has_value(), look != none);
    if (preference)
        QCOMPARE(*preference, look == dark);
}

void TestAppearance::portalThatNeverAnswersIsNoAnswer()
{
    m_portal->answer = FakeSettingsPortal::never;
    test::OwnClock waited;
    waited.start();
    QVERIFY(!portalPrefersDark(QDBusConnection::sessionBus(), m_portalName));
    // Far below the bus's own time-out of 25 s: start-up waits no longer than the short one.
    QVERIFY2(waited.elapsedMs() < 5000, qPrintable(QString::number(waited.elapsedMs())));
}

void TestAppearance::systemLook_data()
{
    QTest::addColumn<bool>("portalRuns");
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");
    const QColor lightWindow(239, 239, 239);
    const QColor darkWindow(40, 40, 40);
    // A portal preference wins over the palette. With no preference, or no portal, the lightness
    // of the window colour decides.
    QTest::newRow("portal dark over a light palette") << true << 1u << lightWindow << true;
    QTest::newRow("portal light over a dark palette") << true << 2u << darkWindow << false;
    QTest::newRow("no preference, dark palette") << true << 0u << darkWindow << true;
    QTest::newRow("no preference, light palette") << true << 0u << lightWindow << false;
    QTest::newRow("no portal, dark palette") << false << 1u << darkWindow << true;
    QTest::newRow("no portal, light palette") << false << 1u << lightWindow << false;
}

void TestAppearance::systemLook()
{
    QFETCH(bool, portalRuns);
    QFETCH(uint, scheme);
    QFETCH(QColor, window);
    QFETCH(bool, dark);
    m_portal->answer = FakeSettingsPortal::nestedVariant;
    m_portal->scheme = scheme;
    QApplication::setPalette(paletteWithWindow(window));
    // Appending ".absent" gives a name nobody owns, so the call fails as it would with no portal
    // running.
    const QString service = portalRuns ? m_portalName : m_portalName + QStringLiteral(".absent");
    QCOMPARE(systemLooksDark(QDBusConnection::sessionBus(), service), dark);

    // Wired as start-up does it: the store takes the system's look on the first launch.
    const AppearanceStore store;
    store.ensureInitialValue([&] { return systemLooksDark(QDBusConnection::sessionBus(), service); });
    QCOMPARE(store.isDark(), dark);
}

void TestAppearance::applyAppearanceReachesEveryWindow()
{
    // One widget is made before the change and one after; both must end up with the new palette.
    QWidget before;
    applyAppearance(true);
    QWidget after;
    // Widgets that exist already learn of the new palette through posted events.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    for (const QWidget *widget : {&before, &after}) {
        const QPalette palette = widget->palette();
        // For dark, backgrounds must be below lightness 128 and text above 160; for light,
        // backgrounds must be at least 128 and text below 96.
        QVERIFY(palette.color(QPalette::Window).lightness() < 128);
        QVERIFY(palette.color(QPalette::Base).lightness() < 128);
        QVERIFY(palette.color(QPalette::WindowText).lightness() > 160);
        QVERIFY(palette.color(QPalette::Text).lightness() > 160);
    }

    applyAppearance(false);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    for (const QWidget *widget : {&before, &after}) {
        const QPalette palette = widget->palette();
        QVERIFY(palette.color(QPalette::Window).lightness() >= 128);
        QVERIFY(palette.color(QPalette::Base).lightness() >= 128);
        QVERIFY(palette.color(QPalette::WindowText).lightness() < 96);
        QVERIFY(palette.color(QPalette::Text).lightness() < 96);
    }
}

// The shared widget-test main runs this class.
TALLOWICK_WIDGET_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
