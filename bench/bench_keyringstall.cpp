// How long the main loop stands still while the keyring daemon does not answer: the real
// gnome-keyring of the session is stopped (SIGSTOP) and the account's steps run against it, each
// from a cold cache, as after a start with the keyring already stuck: opening the account part of
// the menu, a login from the dialog, a logout, and a request to the hosted model that the user
// cancels after 2 s. Prints, per step, the longest main-loop stall and how long the step took.
// Needs the session bus with gnome-keyring:
//   scripts/desktop-session build/bench/bench_keyringstall
// A probe that prints its figures, not a Google Benchmark program: the steps need the event loop.
#include "app/AccountDialogs.h"
#include "app/StatusMenu.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "chat/LocalProxyProvider.h"
#include "platform/HttpSession.h"
#include "platform/UserDefaults.h"
#include "support/CountingBeeper.h"
#include "support/FakeHostedService.h"
#include "support/LoopMonitor.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>

#include <QCoroTask>

#include <csignal>
#include <cstdio>
#include <functional>

using namespace tallowick;
using namespace tallowick::test;

namespace {

constexpr int kStepLimitMs = 120000;
const QString kUser = QStringLiteral("user@example.com");
const QString kPassword = QStringLiteral("secret-password");

// Runs the loop until done() holds (at least settleMs), then prints the step's figures.
void measure(const char *name, const std::function<void()> &start, const std::function<bool()> &done, int settleMs)
{
    keychainClearCache();
    LocalAuthStore::resetCachedState();
    LoopMonitor monitor;
    QElapsedTimer elapsed;
    elapsed.start();
    start();
    while ((!done() || elapsed.elapsed() < settleMs) && elapsed.elapsed() < kStepLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    std::printf("%-8s longest main-loop stall %7lld ms, step %7lld ms%s\n", name,
                static_cast<long long>(monitor.longestGapMs()), static_cast<long long>(elapsed.elapsed()),
                done() ? "" : " (not finished)");
    std::fflush(stdout);
}

QCoro::Task<> sendOnce(LocalProxyProvider *provider, CancelToken cancel, bool *finished)
{
    const QList<ChatMessage> messages{ChatMessage(ChatMessage::Role::user, QStringLiteral("hello"))};
    const ChatOptions options = ChatOptions::make(QStringLiteral("m"), 16, std::nullopt);
    try {
        co_await provider->send(messages, options, cancel);
    } catch (const std::exception &) {
    }
    *finished = true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    useCleanTestFolders();
    const uint keyring = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    if (keyring == 0) {
        std::fprintf(stderr, "no Secret Service on the session bus\n");
        return 1;
    }
    FakeHostedService service;
    service.addUser(kUser, kPassword);
    UserDefaults::setValue(LocalAuthStore::baseURLKey, service.baseURL().toString());
    HttpSession session;
    CountingBeeper beeper;
    AccountDialogs dialogs(session, beeper, [](std::function<void()>) {}, [] {});
    LocalProxyProvider provider(service.baseURL(), &session);

    ::kill(pid_t(keyring), SIGSTOP);
    std::printf("gnome-keyring-daemon (pid %u) stopped\n", keyring);

    QMenu menu;
    QObject owner;
    measure("menu", [&] { statusmenu::addAccountItems(&menu, &owner, {[] {}, [] {}, [] {}, [] {}}); },
            [] { return true; }, 1000);
    measure("login", [&] { dialogs.startSignIn(kUser, kPassword, SignInTask::login); },
            [&] { return !dialogs.isFlowRunning(); }, 1000);
    measure("logout", [&] { dialogs.confirmLogout(); }, [] { return true; }, 1000);
    bool finished = false;
    CancelToken cancel;
    measure("request",
            [&] {
                QTimer::singleShot(2000, [cancel]() mutable { cancel.cancel(); });
                sendOnce(&provider, cancel, &finished);
            },
            [&] { return finished; }, 0);

    ::kill(pid_t(keyring), SIGCONT);
    return 0;
}
