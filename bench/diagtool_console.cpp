// diagtool's console per 50 ms tick: the poll reads one chunk (at most 10,240 bytes) and shows it
// in the HVC0 terminal (libvterm screen and its view) and the monitor memo; the window is painted
// at once. Figures: the p99 of a tick with a full 10 KB chunk, and the longest tick while 1 MiB of
// console output is shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "quantile.h"
#include "zmu/diag/fake_host.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/settings.h"
#include "zmu/gui/dialogs.h"

namespace {

constexpr std::size_t kChunk = 10240;

// A board whose console always has `pending` bytes of monitor-like text.
class ConsoleBoard : public zmu::diag::testing::FakeHostApi {
  public:
    std::size_t pending = 0;
    std::size_t at = 0;
    std::string text;
    ConsoleBoard() {
        for (int i = 0; text.size() < 2 * kChunk; ++i)
            text += "PMON> line " + std::to_string(i) +
                    ": \x1b[1mbold\x1b[0m and plain text of the console\r\n";
    }
    std::int32_t MonitorReadData(std::int32_t, void* buffer) override {
        const std::size_t n = std::min(pending, kChunk);
        for (std::size_t i = 0; i < n; ++i)
            static_cast<char*>(buffer)[i] = text[(at + i) % text.size()];
        at += n;
        pending -= n;
        return static_cast<std::int32_t>(n);
    }
};

struct Window {
    ConsoleBoard api;
    zmu::gui::ScriptedDialogs dialogs;
    std::unique_ptr<zmu::diag::SettingsStore> store;
    std::unique_ptr<zmu::diag::TDiagtoolMainForm> frame;
    QTimer* tty = nullptr;
    Window() {
        store = std::make_unique<zmu::diag::SettingsStore>(
            zmu::diag::SettingsStore::default_registry());
        zmu::diag::TDiagtoolMainForm::Parts parts;
        parts.api = &api;
        parts.dialogs = &dialogs;
        parts.settings = store.get();
        frame = std::make_unique<zmu::diag::TDiagtoolMainForm>(std::move(parts));
        frame->show();
        frame->ShowPage("HVC0");
        tty = frame->Timer("TTYTimer");
        tty->stop();  // ticks are driven by the benchmark
        Tick();       // the first tick only arms the poll
    }
    // One tick and the paint it causes: its duration in ms.
    double Tick() {
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(tty, "timeout");
        frame->repaint();
        QApplication::processEvents();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
};

Window& TheWindow() {
    static Window* w = new Window;
    return *w;
}

void BM_Console10KChunkPerTick(benchmark::State& state) {
    Window& w = TheWindow();
    std::vector<double> ticks;
    for (auto _ : state) {
        w.api.pending = kChunk;
        const double ms = w.Tick();
        ticks.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p99_ms"] = Quantile(ticks, 0.99);
    state.counters["target_p99_ms"] = 20;
}

void BM_Console1MiBLongestTick(benchmark::State& state) {
    Window& w = TheWindow();
    double longest = 0;
    for (auto _ : state) {
        w.api.pending = 1u << 20;
        QElapsedTimer all;
        all.start();
        while (w.api.pending > 0) longest = std::max(longest, w.Tick());
        state.SetIterationTime(static_cast<double>(all.nsecsElapsed()) / 1e9);
    }
    state.counters["max_tick_ms"] = longest;
    state.counters["target_max_tick_ms"] = 50;
}

BENCHMARK(BM_Console10KChunkPerTick)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Console1MiBLongestTick)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
