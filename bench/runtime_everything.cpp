// Cost of one running sample with everything in place: the all-drivers board of
// bench_runtime_cycle (eight axes of every driver family on the plant, 18 virtual ones, both
// serial buses, the analog converter), all 26 loops closed, and the four tasks running the
// programs of path_tasks.h, which keep every axis moving on lines and half circles (path
// interpolation with look-ahead, spoolers, the profile generator behind them).
//
// As in bench_runtime_cycle the module is loaded and started as the board program does; then the
// board's own sample and watchdog interrupts are masked, the sample timer and the task timer
// stopped, and a context of the sample's priority (of the task timer's kind, which may take
// mxi_mutex) calls the sample's handler (IrqT1Handler) again and again, each time 50 µs of board
// time after the bus has done the accesses of the one before. Between two samples the same context
// runs one task-timer tick (HrTimerNCTick: the tasks step, queue their moves and wait for them), as
// a 1000 µs task timer does between 1000 µs samples; the tick is not timed. Reported: the compute
// time of each sample, p50, p90, p99 and the largest (target p99 <= 25 µs), moving_axes (axes whose
// desired position changed in one of the measured samples at least), running_tasks (tasks still
// running, without an error, at the end) and log_lines (controller messages printed meanwhile, by
// the samples or the ticks).
//
// The allocation case runs 10^6 such samples (and ticks) in simulated time with a counting
// operator new and reports the allocations made in the samples (target: none); the ticks are not
// counted, since queueing a move is not the sample path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "runtime/cycle/interrupts.h"
#include "runtime/machine/mf.h"
#include "runtime/module.h"
#include "runtime/ground/records.h"
#include "runtime/startup/startup.h"
#include "runtime/cycle/tasktimer.h"
#include "runtime/board/timers.h"
#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/tasks/nc.h"
#include "zmu/zmuboard/simcard.h"
#include "all_drivers_board.h"
#include "counting_allocator.h"
#include "path_tasks.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace {

std::atomic<long long> g_log_lines{0};

namespace fs = std::filesystem;

// The task files, compiled once per benchmark program.
const std::vector<std::vector<std::uint8_t>>& TaskFiles() {
    static const std::vector<std::vector<std::uint8_t>> files = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("bench-everything-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<std::vector<std::uint8_t>> out;
        for (const std::string& f : path_tasks::WriteTaskFiles(dir, KVCC)) {
            std::ifstream in(f, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        fs::remove_all(dir);
        return out;
    }();
    return files;
}

// As the host would with the system data of the task files' axes: units of 5 mm per revolution
// of 1000 slits (200 increments per mm, also as the path interpolation's increments per metre),
// every loop closed; then the task files downloaded and the four tasks started. The caller holds
// mxi_mutex, as the dispatcher does. False when a task file does not fit.
bool StartEverythingLocked() {
    for (int a = 0; a < AxisCount(); ++a) {
        zmu::wire::AXISCOM& ac = axiscom[a];
        ac.gf = {5.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kUnitRev};
        ac.slsp = {1000.0, 0.0, zmu::wire::kSlspSlits, zmu::wire::kUnitRev};
        ac.jvl = {50.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
        ac.jac = {500.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
        ac.kp = 50;
        ac.kfcv = 1000;
        ac.mcpmax = 10.0;
        ac.mcpmin = -10.0;
        for (int c : {146, 2, 3, 0, 31}) zmu::motion::CTRLRCmd_as(c, a);
        zmu::motion::StoreUnitRecord(GdC[a], zmu::motion::gdcrec::kMetre,
                                     {1.0, 200000.0, zmu::wire::kUnitM, 0});
    }
    const auto& files = TaskFiles();
    if (files.size() != path_tasks::kTasks) return false;
    for (int t = 0; t < path_tasks::kTasks; ++t) {
        std::int32_t size = 0;
        std::uint8_t* code = NCTaskCode(t, &size);
        const auto& file = files[static_cast<std::size_t>(t)];
        if (code == nullptr || size < static_cast<std::int32_t>(file.size())) return false;
        MFCncTaskControl(58, t);
        std::memcpy(code, file.data(), file.size());
        MFCncTaskControl(57, t);
    }
    return true;
}

struct Measured {
    std::vector<double> ns;  // compute time of each sample
    int moving_axes = 0;
    int running_tasks = 0;
    long long allocations = 0;
    long long log_lines = 0;  // printed during the measured samples and ticks
    bool started = false;
};

Measured MeasureSamples(zmu::board::TimeMode mode, int samples, bool keep_times) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.set("NumberAxis", "26");
    bench_board::AllDrivers(o);
    zmuboard::SimCard card(std::move(o));
    bench_board::AllDriversPlant(card);
    // The log is counted, not kept: start-up messages are not part of the figures, and a sink
    // that copied the text would allocate for every message of the measured samples.
    g_log_lines = 0;
    zmu::board::LogSink previous = zmu::board::set_log_sink([](int, std::string_view text) {
        if (!text.empty() && text.back() == '\n')
            g_log_lines.fetch_add(1, std::memory_order_relaxed);
    });
    zmu::board::Kernel& k = card.kernel();

    Measured m;
    int loaded = -1;
    k.run_until_done(
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); }));
    if (loaded != 0) return m;
    k.run_until_done(k.spawn("host", zmu::board::ContextKind::Main, [&m] {
        mxi_mutex.lock();
        m.started = StartEverythingLocked();
        mxi_mutex.unlock();
    }));
    if (!m.started) return m;
    m.ns.reserve(keep_times ? static_cast<std::size_t>(samples) : 0);
    std::vector<double> dp_before(zmu::wire::kMaxAxes);

    // A context of the task timer's kind (mxi_mutex is not for sample contexts) at the sample's
    // priority runs both.
    zmu::board::Context& bench = k.spawn(
        "bench", zmu::board::ContextKind::TaskTimer,
        [&] {
            zmu::board::disable_irq(zmu::board::kIrqSample);
            zmu::board::disable_irq(zmu::board::kIrqWatchdog);
            TX49_StopTimer(1);
            zmu_nc_hrtimer_stop();
            auto wait_for_bus = [&card] {
                if (const std::int64_t lead = card.bus_lead_ns(); lead > 0)
                    zmu::board::ndelay(static_cast<std::uint32_t>(lead));
            };
            auto sample = [&](bool timed) {
                wait_for_bus();
                zmu::board::udelay(50);
                const auto t0 = std::chrono::steady_clock::now();
                IrqT1Handler(zmu::board::kIrqSample, nullptr);
                wait_for_bus();
                const auto t1 = std::chrono::steady_clock::now();
                if (timed)
                    m.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            };
            auto tick = [&] {
                const bool counting = bench_alloc::counting.exchange(false);
                HrTimerNCTick();
                bench_alloc::counting = counting;
            };
            for (int i = 0; i < 2000; ++i) {  // every task under way before the measured samples
                sample(false);
                tick();
            }
            const int axes = AxisCount();
            std::vector<bool> moved(static_cast<std::size_t>(axes));
            for (int a = 0; a < axes; ++a) dp_before[a] = GdC[a].dp;
            bench_alloc::allocations = 0;
            const long long lines_before = g_log_lines;
            bench_alloc::counting = !keep_times;
            for (int i = 0; i < samples; ++i) {
                sample(keep_times);
                tick();
                for (int a = 0; a < axes; ++a) {  // not timed and nothing allocated
                    if (GdC[a].dp != dp_before[a]) moved[static_cast<std::size_t>(a)] = true;
                    dp_before[a] = GdC[a].dp;
                }
            }
            bench_alloc::counting = false;
            m.allocations = bench_alloc::allocations;
            m.log_lines = g_log_lines - lines_before;
            for (int a = 0; a < axes; ++a) m.moving_axes += moved[static_cast<std::size_t>(a)];
            for (int t = 0; t < kTasks; ++t)
                m.running_tasks +=
                    (NCTaskState(t) & ~kNcWaitTick) == kTaskRunnable && GdNcs[t].tskerr == 0;
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        },
        zmu::board::default_priority(zmu::board::ContextKind::Sample));
    k.run_until_done(bench);
    k.run_until_done(k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); }));
    zmu::board::set_log_sink(std::move(previous));
    return m;
}

void Counters(benchmark::State& state, const Measured& m) {
    state.counters["moving_axes"] = m.moving_axes;
    state.counters["running_tasks"] = m.running_tasks;
    state.counters["log_lines"] = static_cast<double>(m.log_lines);
}

void SampleCycleEverything(benchmark::State& state) {
    constexpr int kSamples = 20000;
    Measured m = MeasureSamples(zmu::board::TimeMode::RealTime, kSamples, true);
    std::vector<double>& ns = m.ns;
    if (ns.empty()) {
        state.SkipWithError(m.started ? "no samples" : "the run-time or the tasks did not start");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p90_ns"] = ns[static_cast<std::size_t>(0.90 * (ns.size() - 1))];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["max_ns"] = ns.back();
    state.counters["target_p99_ns"] = 25000;
    Counters(state, m);
}

void SampleCycleEverythingAllocations(benchmark::State& state) {
    constexpr int kSamples = 1000000;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Measured m = MeasureSamples(zmu::board::TimeMode::Simulated, kSamples, false);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!m.started) {
            state.SkipWithError("the run-time or the tasks did not start");
            break;
        }
        state.counters["samples"] = kSamples;
        state.counters["allocations"] = static_cast<double>(m.allocations);
        state.counters["target_allocations"] = 0;
        Counters(state, m);
    }
}

BENCHMARK(SampleCycleEverything)
    ->Name("SampleCycle/rt_26_axes_all_drivers_paths_4_tasks")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(SampleCycleEverythingAllocations)
    ->Name("SampleCycleAllocations/sim_26_axes_all_drivers_paths_4_tasks")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
