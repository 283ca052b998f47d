// AXDE online windows against a virtual controller (zmuboard, paced time, a card of this run)
// through libzmut5.so, in process on Qt's offscreen platform.
//
// BM_TenOnlineWindowsPolling: ten windows that poll the card every 50 ms (three actual-values,
// three digital-output, three digital-input windows and the motion tools) while a 10 ms timer
// measures how late the event loop serves it. Figures: lateness p50/p99 in ms and the process's
// CPU time as a share of one core. Targets: p99 ≤ 30 ms, ≤ 10 % of a core.
//
// BM_GraphUpdate: "Update Screen" in the "Motor-Command-Port" mode after one recording: three
// table reads, four series of 1000 points, marks and a repaint of the plot. Target: ≤ 20 ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "quantile.h"
#include "zmu/gui/controls.h"
#include "zmu/ide/forms.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
using namespace zmu::ide;

// The online session both benchmarks share. `ok` turns true only at the end of the constructor, so
// after an early return the pointers not yet filled are null and the benchmarks skip.
struct Setup {
    zmu::testcards::ClaimedCards cards{1};
    fs::path dir = fs::temp_directory_path() / ("bench-ide-online-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board;
    zmu::gui::ScriptedDialogs dialogs;
    std::unique_ptr<IdeSession> session;
    std::unique_ptr<ParentForm> frame;
    bool ok = false;

    Setup() {
        fs::create_directories(dir / "state");
        fs::copy_file(IDE_DEMO_PROJECT, dir / "demo.ini", fs::copy_options::overwrite_existing);
        const std::string parmake =
            "cd '" + dir.string() + "' && '" PARMAKE "' ZMU7100 SRV > /dev/null";
        if (std::system(parmake.c_str()) != 0) return;
        setenv("ZMU_VCARDS", std::to_string(cards.first()).c_str(), 1);
        board = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD, cards.first(), dir / "state", std::vector<std::string>{"--time", "paced"});
        if (!board->WaitFor("card " + std::to_string(cards.first()) + " running",
                            std::chrono::seconds(30)))
            return;
        SessionParts parts;
        parts.dialogs = &dialogs;
        parts.settings_file = (dir / "axde.ini").string();
        session = std::make_unique<IdeSession>(std::move(parts));
        frame = std::make_unique<ParentForm>(*session, (dir / "demo.ini").string());
        frame->RestoreDesktop();
        frame->resize(1200, 900);
        frame->show();
        ok = session->connection.ConnectionStatus == kOnline;
    }
    // The windows go before the session they refer to, and the board program ends before its state
    // folder is removed. After an early return the resets of null pointers do nothing.
    ~Setup() {
        frame.reset();
        session.reset();
        board.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::unique_ptr<Setup>& Instance() {
        static std::unique_ptr<Setup> s;
        return s;
    }
    // A setup that failed is kept and not tried again, so the 30 second wait for the board is
    // spent at most once.
    static Setup& Get() {
        if (!Instance()) Instance() = std::make_unique<Setup>();
        return *Instance();
    }
};

// Runs the event loop for `ms` milliseconds.
void Wait(int ms) {
    // A nested loop keeps serving timers and paint events during the wait, which a sleep would
    // block.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// User plus system time of all threads of this process. RUSAGE_SELF leaves out child processes, so
// the board program's load is not counted as the IDE's.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_TenOnlineWindowsPolling(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no online session with zmuboard");
    // Three kinds of three windows make nine; the motion tools below are the tenth.
    for (const char* item : {"ShowAxisStatus", "EditDigitalOutputs", "ShowDigitalInputs"})
        for (int i = 0; i < 3; ++i) s.frame->action(item)->trigger();
    s.frame->action("MotionTools")->trigger();
    const auto windows = s.frame->ChildrenTopFirst().size();
    std::vector<double> late_ms;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QElapsedTimer clock;
        qint64 expected = 10;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // A tick that comes early counts as 0, so it cannot offset a late one.
            late_ms.push_back(static_cast<double>(std::max<qint64>(now - expected, 0)));
            // The next tick is expected 10 ms after this one and not on a fixed grid, so one stall
            // is counted once: a tick due at 10 that comes at 37 is 27 late, and the next is due
            // at 47.
            expected = now + 10;
        });
        const double cpu0 = CpuSeconds();
        clock.start();
        tick.start();
        Wait(static_cast<int>(state.range(0)));
        // Stopped before the clock and the expected time, which the handler holds by reference, go
        // out of scope.
        tick.stop();
        // Measured and not taken from the argument, because Qt uses a coarse timer for long single
        // shots and the wait can differ from the requested time.
        wall += static_cast<double>(clock.elapsed()) * 1e-3;
        cpu += CpuSeconds() - cpu0;
    }
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["lateness_p50_ms"] = Quantile(late_ms, 0.50);
    state.counters["lateness_p99_ms"] = Quantile(late_ms, 0.99);
    // 0.4 s of CPU time over 5 s gives 0.08. Several busy threads could bring the share above 1.
    state.counters["cpu_share_of_core"] = wall > 0 ? cpu / wall : 0;
    state.counters["target_lateness_p99_ms"] = 30;
    state.counters["target_cpu_share_of_core"] = 0.10;
    // subWindowList() returns a copy, so deleting while iterating is sound. The frame is shared,
    // and windows left open would go on polling during the next benchmark.
    for (QMdiSubWindow* sub : s.frame->mdiArea()->subWindowList()) delete sub;
}

void BM_GraphUpdate(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no online session with zmuboard");
    s.frame->action("GraphicAnalysis")->trigger();
    auto* g = qobject_cast<TChldGraph*>(s.frame->ActiveChild());
    if (!g) return state.SkipWithError("no graph window");
    g->CBMode->setCurrentIndex(kModeMotorCommand);
    g->x_end->SetDvalue(0.5);
    g->LatchStartClick();
    // The event loop has to run here, so that the session's timers are served while the controller
    // records.
    Wait(700);
    QWidget* view = g->plot().widget();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        g->UpdateScreenClick(0);
        // repaint() paints at once, where update() would only queue the paint and leave it outside
        // the measured time.
        view->repaint();
        const double elapsed = static_cast<double>(t.nsecsElapsed()) * 1e-6;
        ms.push_back(elapsed);
        // The library expects seconds: 18 ms is passed as 0.018.
        state.SetIterationTime(elapsed * 1e-3);
    }
    // Shows that the timed updates drew data: four full series of 1000 points give 4000.
    state.counters["series_points"] =
        static_cast<double>(g->plot().point_count(0) + g->plot().point_count(1) +
                            g->plot().point_count(2) + g->plot().point_count(3));
    state.counters["p50_ms"] = Quantile(ms, 0.50);
    state.counters["p99_ms"] = Quantile(ms, 0.99);
    state.counters["target_ms"] = 20;
}

// One iteration of 5000 ms gives about 500 ticks, so the p99 rests on roughly the five latest of
// them.
BENCHMARK(BM_TenOnlineWindowsPolling)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphUpdate)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// A main of its own is needed because widgets require a QApplication, which must exist before the
// first benchmark and until the setup is gone.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup::Instance().reset();  // windows, session and board program before the application
    return 0;
}
