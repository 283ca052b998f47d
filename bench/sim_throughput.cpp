// Simulated time: how many seconds of board time a second of wall time gives (target: at least
// 100), with the run-time loaded and the sample cycle running at 1000 µs.
//
//  - zmuboard_idle_3_axes: the board program itself (`zmuboard --time sim`, three axes, nothing
//    to do but the start-up program), as the difference of the fastest of three runs of 121 s and
//    of three runs of 1 s of board time, so that the start-up and the end are not counted;
//  - inprocess_idle_3_axes: the same board in this process (the simulated card and the module);
//  - inprocess_26_axes_jogging_4_tasks: the all-drivers card of bench_runtime_cycle (eight axes
//    of every family on the plant, 18 virtual ones), all 26 loops closed and jogging, and the
//    built-in start-up program running in each of the four tasks.
//
// Counters: sim_seconds_per_wall_second, target_sim_seconds_per_wall_second, board_seconds, and
// sim_seconds_per_cpu_second (user + system time of the board's process: on a shared machine the
// wall time also holds the time the process waited for a core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/startup/llcnc.h"
#include "runtime/machine/mf.h"
#include "runtime/module.h"
#include "runtime/ground/records.h"
#include "runtime/startup/startup.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/tasks/nc.h"
#include "zmu/testing/cards.h"
#include "zmu/zmuboard/simcard.h"
#include "all_drivers_board.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 100.0;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

void Report(benchmark::State& state, double board_s, double wall_s, double cpu_s) {
    state.SetIterationTime(wall_s);
    state.counters["board_seconds"] = board_s;
    state.counters["sim_seconds_per_wall_second"] = wall_s > 0 ? board_s / wall_s : 0;
    state.counters["sim_seconds_per_cpu_second"] = cpu_s > 0 ? board_s / cpu_s : 0;
    state.counters["target_sim_seconds_per_wall_second"] = kTarget;
}

struct RunTimes {
    double wall = -1, cpu = 0;
};

// The faster of two runs in wall time and in processor time, each on its own (a run that failed
// has a negative wall time and counts for neither).
RunTimes Fastest(RunTimes a, const RunTimes& b) {
    if (b.wall < 0) return a;
    if (a.wall < 0) return b;
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

// Wall and processor time of `zmuboard --time sim --run-ms MS` on a card of this run's own.
RunTimes BoardProgramRun(unsigned card, const fs::path& state_dir, int ms) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        setenv("XDG_STATE_HOME", state_dir.c_str(), 1);
        const std::string c = std::to_string(card), run = std::to_string(ms);
        execl(ZMUBOARD, ZMUBOARD, "--card", c.c_str(), "--time", "sim", "--run-ms", run.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {Seconds(t0, Clock::now()), CpuSeconds(u)};
}

// The start-up (the FPGA's image, the module, the start-up program) costs about as much as a
// minute of idle board time and varies with the machine's load from run to run, so one short and
// one long run could differ by less than the start-up's own spread, or come out the wrong way
// round. The runs alternate and the fastest of each length is taken.
void BM_BoardProgramIdle(benchmark::State& state) {
    constexpr int kShortMs = 1000, kLongMs = 121000, kRounds = 3;
    zmu::testcards::ClaimedCards cards(1);
    const fs::path dir = fs::temp_directory_path() / ("bench-sim-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (auto _ : state) {
        RunTimes best_short, best_long;
        bool failed = false;
        for (int round = 0; round < kRounds && !failed; ++round) {
            const RunTimes s = BoardProgramRun(cards[0], dir, kShortMs);
            const RunTimes l = BoardProgramRun(cards[0], dir, kLongMs);
            failed = s.wall < 0 || l.wall < 0;
            best_short = Fastest(best_short, s);
            best_long = Fastest(best_long, l);
        }
        if (failed) {
            state.SkipWithError("zmuboard failed");
            break;
        }
        const double wall = best_long.wall - best_short.wall, cpu = best_long.cpu - best_short.cpu;
        if (wall <= 0 || cpu <= 0) {
            state.SkipWithError("the long runs were not slower than the short ones");
            break;
        }
        Report(state, (kLongMs - kShortMs) / 1000.0, wall, cpu);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_BoardProgramIdle)
    ->Name("zmuboard_idle_3_axes")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The all-drivers board of bench_runtime_cycle with 26 axes.
void AllDrivers(zmuboard::SimCardOptions& o) {
    o.env.set("NumberAxis", "26");
    bench_board::AllDrivers(o);
}

// As the host would: every loop closed and every axis jogging far, and the start-up program in
// each task.
void Busy() {
    mxi_mutex.lock();
    bench_board::JogAllAxesLocked();
    const auto& program = LLCncBuffer();
    for (int t = 0; t < kTasks; ++t) {
        std::int32_t size = 0;
        std::uint8_t* code = NCTaskCode(t, &size);
        if (code == nullptr || size < static_cast<std::int32_t>(program.size())) continue;
        MFCncTaskControl(58, t);
        std::memcpy(code, program.data(), program.size());
        MFCncTaskControl(57, t);
    }
    mxi_mutex.unlock();
}

void BM_InProcess(benchmark::State& state, bool busy) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = zmu::board::TimeMode::Simulated;
    if (busy) AllDrivers(o);
    zmuboard::SimCard card(std::move(o));
    if (busy) bench_board::AllDriversPlant(card);
    zmu::board::LogCapture quiet;
    zmu::board::Kernel& k = card.kernel();
    int loaded = -1;
    k.run_until_done(
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); }));
    if (loaded != 0) {
        state.SkipWithError("the run-time did not start");
        return;
    }
    k.run_for(3'000'000'000);  // the cycle running
    if (busy) k.run_until_done(k.spawn("host", zmu::board::ContextKind::Main, [] { Busy(); }));
    for (auto _ : state) {
        constexpr std::int64_t kBoardNs = 20'000'000'000;
        const auto t0 = Clock::now();
        const double cpu0 = ProcessCpuSeconds();
        // In steps of 50 ms, as the board program looks at the board.
        for (std::int64_t done = 0; done < kBoardNs; done += 50'000'000) k.run_for(50'000'000);
        Report(state, kBoardNs / 1e9, Seconds(t0, Clock::now()), ProcessCpuSeconds() - cpu0);
    }
    k.run_until_done(k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); }));
}
BENCHMARK_CAPTURE(BM_InProcess, inprocess_idle_3_axes, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_InProcess, inprocess_26_axes_jogging_4_tasks, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
