// What the whole application costs as the user meets it: the real tallowick program, started again
// for every run in a private home against a hosted service on 127.0.0.1. Prints medians over the
// runs of: start-up until its hot keys are held and until its tray icon is docked; a hot-key
// press (XTest) until the panel has the keyboard; a click on the tray icon until its menu is mapped,
// with an empty history and with a full one; a key press until the quick-paste list and each of
// the panel's lists is mapped; Submit until the request reaches the service,
// from the XTest press and from the key's handling in the panel (a debug line of the program's,
// on the monotonic clock); the CPU time over a full idle minute; the proportional set size idle
// and after 100 copied texts and 20 copied 1920x1080 PNG screenshots.
// Needs an X server with a window manager and a session bus:
//   scripts/desktop-session build/bench/bench_application [RUNS]   (default 3, about 2 min each)
// A probe that prints its figures, not a Google Benchmark program: every figure needs the program
// and the event loop running between the steps.
#include "AppProcess.h"
#include "DesktopUser.h"
#include "Screenshots.h"
#include "platform/x11/XcbSupport.h"
#include "support/ChildProcess.h"
#include "support/FakeHostedService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace tallowick;
using namespace tallowick::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kPressesPerRun = 10;
constexpr int kSubmitsPerRun = 5;
constexpr int kMenuOpeningsPerRun = 10;
constexpr int kListOpeningsPerRun = 10;

// Keys the probe presses beside those DesktopUser names.
constexpr quint32 kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the event loop in short steps until the condition holds; false on time-out. Fine-grained,
// since the steps are what is measured.
bool poll(const std::function<bool()> &condition)
{
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (msSince(start) > kTimeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(300);
    }
    return true;
}

// Runs the event loop for ms, the probe itself asleep between events; how long that really took.
double idle(int ms)
{
    const Clock::time_point start = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return msSince(start);
}

void require(bool ok, const char *what)
{
    if (!ok)
        qFatal("%s", what);
}

// The CPU time of each living thread of a process so far, from the scheduler's own account, by
// thread id.
QHash<QString, double> threadCpuNs(qint64 pid)
{
    QHash<QString, double> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            threads.insert(task, stat.readAll().split(' ').value(0).toDouble());
    }
    return threads;
}

// The CPU time the process used since before. A thread that ended meanwhile (an idle pool thread
// expires after 30 s) is left out rather than subtracted; a thread started since counts whole.
double cpuMsSince(qint64 pid, const QHash<QString, double> &before)
{
    double ns = 0;
    const QHash<QString, double> now = threadCpuNs(pid);
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        ns += it.value() - before.value(it.key(), 0);
    return ns / 1e6;
}

double pssMiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    require(rollup.open(QIODevice::ReadOnly), "cannot read smaps_rollup");
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The windows mapped on the screen's first level (top-level windows and menus) as the X server
// reports them, on a connection of its own: a tree walk per check would cost milliseconds.
class MapWatch {
public:
    MapWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        require(!xcb_connection_has_error(m_connection), "no X server");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, xcb::rootWindow(m_connection), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    // Forgets the maps reported so far.
    void clear()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // When the next window of the process was reported mapped on the screen, or nothing on
    // time-out. A menu places itself, past the window manager; so does a tooltip, which the
    // pointer kept off the menu never shows. Any other window shows once the window manager maps
    // the frame it has put the window in.
    std::optional<Clock::time_point> nextWindowOf(const DesktopUser &user, qint64 pid)
    {
        const Clock::time_point start = Clock::now();
        std::vector<xcb_window_t> frames;
        for (;;) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                const int left = kTimeoutMs - int(msSince(start));
                pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                if (left <= 0 || ::poll(&readable, 1, left) <= 0)
                    return std::nullopt;
                continue;
            }
            const Clock::time_point at = Clock::now();
            bool ours = false;
            if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) {
                const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                if (user.pidOf(reparent->window) == pid)
                    frames.push_back(reparent->parent);
            } else if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                ours = map->override_redirect ? user.pidOf(map->window) == pid
                                              : std::find(frames.begin(), frames.end(), map->window) != frames.end();
            }
            std::free(event);
            if (ours)
                return at;
        }
    }

private:
    xcb_connection_t *m_connection;
};

struct Figures {
    std::vector<double> startup, docked, firstPress, laterPresses, submit, submitHandled, idleSeconds, idleCpu, idlePss,
        loadedPss, menuEmpty, menuFull, quickPaste, contextList, chatHistory, savedPrompts;
};

void writeFullHistory(const AppProcess &app, const QList<QByteArray> &screenshots);
void writeSavedPrompts(const AppProcess &app, int count);

class Run {
public:
    Run(FakeHostedService &service, DesktopUser &user)
        : m_service(service)
        , m_user(user)
        , m_app(QStringLiteral(TALLOWICK_PROGRAM), service.baseURL(),
                {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tallowick.panel.debug=true")}})
    {
    }

    void writeHistory(const QList<QByteArray> &screenshots)
    {
        writeFullHistory(m_app, screenshots);
        writeSavedPrompts(m_app, 20);
    }

    void startUp(Figures &figures)
    {
        const Clock::time_point start = Clock::now();
        require(m_app.start(), "tallowick did not start");
        require(poll([this] { return !m_user.canGrab(keysym::v, 0x0004 | 0x0008); }), "no hot key was grabbed");
        figures.startup.push_back(msSince(start));
        require(poll([this] { return !m_user.embeddedWindowsOf(m_app.pid()).isEmpty(); }), "the tray icon did not dock");
        figures.docked.push_back(msSince(start));
        // The first launch's sign-in and the first loads settle.
        idle(3000);
        figures.idlePss.push_back(pssMiB(m_app.pid()));
    }

    void pressHotKeys(Figures &figures)
    {
        for (int i = 0; i < kPressesPerRun; ++i) {
            const Clock::time_point start = Clock::now();
            openPanel();
            (i == 0 ? figures.firstPress : figures.laterPresses).push_back(msSince(start));
            m_user.pressChord({keysym::escape});
            require(poll([this] { return m_user.visibleWindowsOf(m_app.pid()).isEmpty(); }), "the panel stayed open");
        }
    }

    void submit(Figures &figures)
    {
        for (int i = 0; i < kSubmitsPerRun; ++i) {
            openPanel();
            m_user.pressChord({0x78}); // x
            const qsizetype before = m_service.requestsTo(QStringLiteral("v1/responses")).size();
            Clock::time_point arrived;
            const auto connection = QObject::connect(&m_service.server(), &FakeHttpServer::requestReceived,
                                                     [&arrived] { arrived = Clock::now(); });
            const qsizetype logBefore = m_app.log().size();
            const Clock::time_point start = Clock::now();
            m_user.pressChord({keysym::control, keysym::enter});
            require(poll([&] { return m_service.requestsTo(QStringLiteral("v1/responses")).size() > before; }),
                    "no request reached the service");
            QObject::disconnect(connection);
            figures.submit.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
            std::optional<Clock::time_point> handled;
            require(poll([&] { return (handled = submitHandledSince(logBefore)).has_value(); }),
                    "the program logged no Submit");
            figures.submitHandled.push_back(std::chrono::duration<double, std::milli>(arrived - *handled).count());
            // The answer is stored before the next request.
            require(poll([&] { return m_app.readDataFile(QStringLiteral("chat_history.json")).count("\"who\"") >= 2 * (i + 1); }),
                    "the answer was not stored");
            require(poll([this] { return m_user.visibleWindowsOf(m_app.pid()).isEmpty(); }), "the panel stayed open");
        }
    }

    void idleMinute(Figures &figures)
    {
        const QHash<QString, double> before = threadCpuNs(m_app.pid());
        const double ms = idle(60000);
        figures.idleCpu.push_back(cpuMsSince(m_app.pid(), before));
        require(ms >= 59900, "the idle minute ended early");
        figures.idleSeconds.push_back(ms / 1000);
    }

    // A click on the docked icon until the menu is mapped; Escape closes it again.
    void openTrayMenu(std::vector<double> &opened)
    {
        const QList<quint32> icons = m_user.embeddedWindowsOf(m_app.pid());
        require(!icons.isEmpty(), "the tray icon is not docked");
        const std::optional<QRect> icon = m_user.geometry(icons.first());
        require(icon.has_value(), "the tray icon has no place");
        MapWatch maps;
        for (int i = 0; i < kMenuOpeningsPerRun; ++i) {
            m_user.movePointer(icon->center());
            maps.clear();
            const Clock::time_point start = Clock::now();
            m_user.click(1);
            const std::optional<Clock::time_point> mapped = maps.nextWindowOf(m_user, m_app.pid());
            require(mapped.has_value(), "the tray menu did not show");
            opened.push_back(std::chrono::duration<double, std::milli>(*mapped - start).count());
            // Off the menu, so that no item shows its tooltip meanwhile.
            m_user.movePointer({0, 0});
            // The menu takes the keyboard a moment after it is mapped: Escape again until it closes.
            Clock::time_point pressed = Clock::now();
            m_user.pressChord({keysym::escape});
            require(poll([&] {
                        if (msSince(pressed) > 200) {
                            m_user.pressChord({keysym::escape});
                            pressed = Clock::now();
                        }
                        return m_user.visibleWindowsOf(m_app.pid()).isEmpty();
                    }),
                    "the tray menu stayed open");
            // The next click must not count as the second half of a double click.
            idle(600);
        }
    }

    // A key pressed as the user does until the list it opens is mapped, each list opened from
    // where the user opens it, and closed again with Escape: the quick-paste hot key, and in the
    // panel's empty prompt Down (the context list), Up (the chat history) and Right (the saved
    // prompts).
    void openLists(Figures &figures)
    {
        const std::pair<quint32, std::vector<double> *> panelLists[] = {
            {kDown, &figures.contextList}, {kUp, &figures.chatHistory}, {kRight, &figures.savedPrompts}};
        MapWatch maps;
        for (int i = 0; i < kListOpeningsPerRun; ++i) {
            figures.quickPaste.push_back(timeUntilMapped(maps, {keysym::shift, keysym::super, keysym::v}));
            closeAll();
            for (const auto &[key, opened] : panelLists) {
                openPanel();
                opened->push_back(timeUntilMapped(maps, {key}));
                closeAll();
            }
        }
    }

    void copyClips(Figures &figures)
    {
        for (int i = 0; i < 100; ++i)
            copy(QStringLiteral("UTF8_STRING"), QStringLiteral("Copied text number %1").arg(i).toUtf8());
        for (int i = 0; i < 20; ++i)
            copy(QStringLiteral("image/png"), bench::screenshotPng(i));
        idle(3000);
        figures.loadedPss.push_back(pssMiB(m_app.pid()));
    }

    void end()
    {
        const std::optional<int> status = m_app.terminate(kTimeoutMs);
        if (status != 0)
            std::printf("tallowick did not end with status 0 on SIGTERM\n%s\n", m_app.log().constData());
    }

private:
    // When the program's log, from offset on, says Submit was handled.
    std::optional<Clock::time_point> submitHandledSince(qsizetype offset)
    {
        static const QRegularExpression line(QStringLiteral("Submit at (\\d+) ns"));
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(m_app.log().mid(offset)));
        if (!match.hasMatch())
            return std::nullopt;
        return Clock::time_point(std::chrono::nanoseconds(match.captured(1).toLongLong()));
    }

    double timeUntilMapped(MapWatch &maps, const QList<quint32> &chord)
    {
        maps.clear();
        const Clock::time_point start = Clock::now();
        m_user.pressChord(chord);
        const std::optional<Clock::time_point> mapped = maps.nextWindowOf(m_user, m_app.pid());
        require(mapped.has_value(), "the list did not show");
        return std::chrono::duration<double, std::milli>(*mapped - start).count();
    }

    // Escape until no window of the program is left on the screen; then a pause, so that the next
    // opening does not come in the moment the program takes to learn that it lost the keyboard.
    void closeAll()
    {
        require(poll([this] { return m_user.keyboardIsWith(m_app.pid()); }),
                "the list did not get the keyboard");
        while (!m_user.visibleWindowsOf(m_app.pid()).isEmpty()) {
            const qsizetype open = m_user.visibleWindowsOf(m_app.pid()).size();
            m_user.pressChord({keysym::escape});
            require(poll([&] { return m_user.visibleWindowsOf(m_app.pid()).size() < open; }), "Escape closed nothing");
        }
        idle(600);
    }

    void openPanel()
    {
        m_user.pressChord({keysym::control, keysym::alt, keysym::v});
        require(poll([this] { return m_user.keyboardIsWith(m_app.pid()); }),
                "the panel did not get the keyboard");
    }

    // Copies with another program and waits until the clip is stored.
    void copy(const QString &type, const QByteArray &bytes)
    {
        QFile file(m_files.filePath(QStringLiteral("copy")));
        require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "cannot write the copy");
        file.close();
        const QByteArray before = m_app.readDataFile(QStringLiteral("items.json"));
        auto owner = std::make_unique<ChildProcess>();
        require(owner->start(QStringLiteral(SELECTION_OWNER), {QStringLiteral("serve"), type, file.fileName()}),
                "the clipboard owner did not start");
        require(poll([&] { return m_app.readDataFile(QStringLiteral("items.json")) != before; }), "no clip was stored");
        m_owner = std::move(owner);
    }

    FakeHostedService &m_service;
    DesktopUser &m_user;
    AppProcess m_app;
    QTemporaryDir m_files;
    std::unique_ptr<ChildProcess> m_owner; // the last copy's owner, kept until the next
};

// A history as 100 copied screenshots leave it (each PNG in a flavour file of the clips folder)
// and 100 chat turns, written into the program's data folder before it starts.
void writeFullHistory(const AppProcess &app, const QList<QByteArray> &screenshots)
{
    const QString clips = app.dataFile(QStringLiteral("Clips"));
    require(QDir().mkpath(clips), "cannot make the clips folder");
    QJsonArray items;
    for (qsizetype i = 0; i < screenshots.size(); ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QFile file(clips + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png");
        require(file.open(QIODevice::WriteOnly) && file.write(screenshots[i]) == screenshots[i].size(),
                "cannot write a flavour file");
        const QJsonObject storage{{"file", QJsonObject{{"_0", QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded)}}}};
        items.append(QJsonObject{{"id", id}, {"type", "image"}, {"createdAt", double(i)}, {"lastUsedAt", double(i)},
                                 {"flavors", QJsonArray{QJsonObject{{"uti", "public.png"}, {"bytes", storage},
                                                                    {"approxSize", screenshots[i].size()}}}}});
    }
    QJsonArray turns;
    for (int i = 0; i < 100; ++i) {
        turns.append(QJsonObject{{"who", i % 2 ? "assistant" : "user"},
                                 {"text", QStringLiteral("Turn %1: ").arg(i) + QStringLiteral("some words ").repeated(40)},
                                 {"at", double(i)}});
    }
    for (const auto &[name, array] : {std::pair{QStringLiteral("items.json"), items}, std::pair{QStringLiteral("chat_history.json"), turns}}) {
        QFile file(app.dataFile(name));
        require(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(array).toJson(QJsonDocument::Compact)) > 0,
                "cannot write the history");
    }
}

void writeSavedPrompts(const AppProcess &app, int count)
{
    QFile file(app.root() + QStringLiteral("/config/tallowick/settings.json"));
    require(file.open(QIODevice::ReadOnly), "cannot read the settings");
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray prompts;
    for (int i = 0; i < count; ++i)
        prompts.append(QStringLiteral("Saved prompt %1: ").arg(i) + QStringLiteral("rewrite this ").repeated(10));
    settings.insert(QStringLiteral("SavedPrompts.v1"), prompts);
    require(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0,
            "cannot write the settings");
}

// The quick-paste list and the panel's lists, opened over a history of 100 copied screenshots, 100
// chat turns and 20 saved prompts.
void openListsWithFullHistory(FakeHostedService &service, DesktopUser &user, int runs)
{
    QList<QByteArray> screenshots;
    for (int i = 0; i < 100; ++i)
        screenshots.append(bench::screenshotPng(i));
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        Run run(service, user);
        run.writeHistory(screenshots);
        run.startUp(figures);
        run.openLists(figures);
        run.end();
        std::printf("run %d of %d done\n", i + 1, runs);
        std::fflush(stdout);
    }
    std::printf("medians over %d runs of %d openings, 100 screenshot clips, 100 chat turns, 20 saved prompts:\n",
                runs, kListOpeningsPerRun);
    std::printf("  a key press until the list is mapped: quick-paste list %5.1f ms, context list %5.1f ms,\n"
                "    chat history %5.1f ms, saved prompts %5.1f ms\n",
                median(figures.quickPaste), median(figures.contextList), median(figures.chatHistory),
                median(figures.savedPrompts));
}

// Start-up of a program that finds a full history: until its hot keys are held and its tray
// icon is docked, and its PSS once the history is loaded.
void startWithFullHistory(FakeHostedService &service, DesktopUser &user, int runs)
{
    QList<QByteArray> screenshots;
    for (int i = 0; i < 100; ++i)
        screenshots.append(bench::screenshotPng(i));
    std::vector<double> held, docked, pss;
    for (int i = 0; i < runs; ++i) {
        AppProcess app(QStringLiteral(TALLOWICK_PROGRAM), service.baseURL());
        writeFullHistory(app, screenshots);
        const Clock::time_point start = Clock::now();
        require(app.start(), "tallowick did not start");
        require(poll([&] { return !user.canGrab(keysym::v, 0x0004 | 0x0008); }), "no hot key was grabbed");
        held.push_back(msSince(start));
        require(poll([&] { return !user.embeddedWindowsOf(app.pid()).isEmpty(); }), "the tray icon did not dock");
        docked.push_back(msSince(start));
        idle(5000);
        pss.push_back(pssMiB(app.pid()));
        require(app.terminate(kTimeoutMs) == 0, "tallowick did not end with status 0");
    }
    std::printf("medians over %d starts of tallowick with 100 screenshot clips and 100 chat turns:\n", runs);
    std::printf("  until the hot keys are held:    %7.1f ms (target < 150)\n", median(held));
    std::printf("  until the tray icon is docked:  %7.1f ms (target < 250)\n", median(docked));
    std::printf("  PSS 5 s after start:            %7.1f MiB\n", median(pss));
}

} // namespace

// "full-history [RUNS]" measures only start-up with a full history, "lists [RUNS]" only the
// openings of the quick-paste list and the panel's lists, "tray-menu [RUNS]" only the
// tray menu's opening.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    FakeHostedService service;
    DesktopUser user;
    require(user.isConnected(), "no X server");
    if (argc > 1 && qstrcmp(argv[1], "full-history") == 0) {
        startWithFullHistory(service, user, argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "lists") == 0) {
        openListsWithFullHistory(service, user, argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3);
        return 0;
    }

    const bool menuOnly = argc > 1 && qstrcmp(argv[1], "tray-menu") == 0;
    const int runs = menuOnly ? (argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3)
                              : (argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3);
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        Run run(service, user);
        run.startUp(figures);
        run.openTrayMenu(figures.menuEmpty);
        if (!menuOnly) {
            run.pressHotKeys(figures);
            run.submit(figures);
            run.idleMinute(figures);
        }
        run.copyClips(figures);
        run.openTrayMenu(figures.menuFull);
        run.end();
        std::printf("run %d of %d done\n", i + 1, runs);
        std::fflush(stdout);
    }
    std::printf("medians over %d runs of tallowick:\n", runs);
    std::printf("  click on the tray icon until its menu is mapped, empty history %5.1f ms, 100 texts and\n"
                "    20 screenshots %5.1f ms\n",
                median(figures.menuEmpty), median(figures.menuFull));
    if (menuOnly)
        return 0;
    std::printf("  start-up until the hot keys are held:          %7.1f ms\n", median(figures.startup));
    std::printf("  start-up until the tray icon is docked:        %7.1f ms\n", median(figures.docked));
    std::printf("  hot key until the panel has the keyboard, first %7.1f ms, later %5.1f ms (target < 50)\n",
                median(figures.firstPress), median(figures.laterPresses));
    std::printf("  Submit until the request reaches the service:  %7.2f ms (target < 5)\n", median(figures.submit));
    std::printf("    from the key's handling in the panel:        %7.2f ms (target < 2)\n", median(figures.submitHandled));
    std::printf("  CPU over %4.1f idle seconds:                    %7.2f ms (target < 5)\n", median(figures.idleSeconds),
                median(figures.idleCpu));
    std::printf("  PSS idle:                                      %7.1f MiB (target < 45)\n", median(figures.idlePss));
    std::printf("  PSS after 100 texts and 20 PNG screenshots:    %7.1f MiB (target < 100)\n",
                median(figures.loadedPss));
    return 0;
}
