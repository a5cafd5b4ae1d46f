// From a key press that another X client makes through XTest to the hot-key callback: one press
// per repetition, so the median and the 95th percentile are over single presses. Needs an X
// server: run it with scripts/desktop-session.
#include "app/HotkeyManager.h"
#include "platform/x11/X11HotkeyBackend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

#include <benchmark/benchmark.h>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace tallowick;

namespace {

constexpr int kPresses = 200;

// The other client: presses keys on its own connection, as a program on the desktop would.
class Typist {
public:
    Typist() : m_connection(xcb_connect(nullptr, nullptr)), m_symbols(xcb_key_symbols_alloc(m_connection))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Typist()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    void key(xcb_keysym_t keysym, bool down)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME,
                            m_root, 0, 0, XCB_NONE);
        std::free(codes);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

double percentile95(const std::vector<double> &values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(size_t(0.95 * double(sorted.size() - 1) + 0.5));
}

void BM_HotkeyPressToCallback(benchmark::State &state)
{
    X11HotkeyBackend backend;
    HotkeyManager manager(backend);
    bool called = false;
    manager.onCtrlOptionV = [&called](quint32) { called = true; };
    manager.installEventHandler();
    manager.registerHotKey(9, 0x1800, 1); // Ctrl+Alt+V
    Typist typist;
    typist.key(XK_Control_L, true);
    typist.key(XK_Alt_L, true);
    for (auto _ : state) {
        called = false;
        QElapsedTimer timer;
        timer.start();
        typist.key(XK_v, true);
        while (!called)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        typist.key(XK_v, false);
        // A press at the very server millisecond of the release reads as auto-repeat.
        QThread::msleep(2);
    }
    typist.key(XK_Alt_L, false);
    typist.key(XK_Control_L, false);
}
BENCHMARK(BM_HotkeyPressToCallback)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kPresses)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
