// Cost of one running sample: the sample interrupt's handler (IrqT1Handler: timer status,
// zrmos_rt_mutex, NDXRIrqHandler with every step of the running sample, the per-motor-type
// dispatch over 26 axes, the drivers, statistics) on the simulated board with its devices and
// plant. The module is loaded and started as the board program does; then the board's own sample
// and watchdog interrupts are masked, the sample timer and the task timer stopped, and a context
// of the sample's priority calls the handler again and again.
//
// Every device access takes its bus time (the simulated board's 100 ns): a sample is timed until
// the bus has done its accesses, and the next starts 50 µs of board time later with an idle bus
// and serial-bus sequencer, as samples do that come at least 100 µs apart. Between two samples
// the context sleeps, as the sample line's thread does until its interrupt. Reported: mean
// (manual time) and the p50, p90 and p99 of the single samples.
//
// The measuring context runs pinned to the board's core at SCHED_FIFO (the real-time kernel's
// contexts do), with memory locked and after a warm-up of 3 × 1000 samples; a sample is timed by
// the time-stamp counter less the cost of its reads (rt_measure.h). In real time a sample is also
// slowed by whatever interrupts its core: on this virtual machine the host takes the processor away
// for 10 to 30 µs several thousand times a second, whatever the guest's priority. After each sample
// the same sleep is followed by one window of the floor, a fixed amount of work that takes the
// samples' median, and after another one by a busy spin of that length (spin_p99_ns: the
// interruptions alone), both timed the same way: floor_p50_ns, floor_p99_ns and the shares above
// twice the median (ours, the floor's) say how much of the tail is the machine's;
// p99_ns_less_interrupted leaves out the floor's share of the longest samples. In simulated time
// board_p50_ns is the sample's board time, which there is the devices' time alone (bus accesses,
// frame waits): what a sample takes on the board whatever the machine the simulation runs on.
// Standard error: one JSON line per real-time case, our p99 beside the floor's.
//
// The "all drivers" cases give the eight axes with channel hardware one type of each family of
// the motor-type table (incremental servo, SSI servo, BiSS-C servo, PWM servo, stepper with
// incremental feedback, analog input with PWM, analog input with D/A, stepper with SSI), both
// serial buses in use, the analog converter read every sample, and virtual axes 8 to 25. The
// absolute encoders clock at 4 MHz; the plant behind the channels sends their frames.
//
// The "jogging" cases close the loops of all 26 axes and jog each of them a long way before the
// measured samples, so that every axis moves through all of them (profile generator, position
// loop, outputs). Counters: moving_axes (axes whose desired position changed over the measured
// samples). The allocation case runs 10^6 such samples in simulated time with a counting
// operator new and reports the allocations made meanwhile (target: none).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "runtime/cycle/interrupts.h"
#include "runtime/module.h"
#include "runtime/ground/records.h"
#include "runtime/startup/startup.h"
#include "runtime/cycle/tasktimer.h"
#include "runtime/board/timers.h"
#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/zmuboard/simcard.h"
#include "all_drivers_board.h"
#include "counting_allocator.h"
#include "quantile.h"
#include "rt_measure.h"

using namespace zmu::runtime;

namespace {

void JogAllAxes() {
    mxi_mutex.lock();
    bench_board::JogAllAxesLocked();
    mxi_mutex.unlock();
}

struct Measured {
    bench_rt::CodeAndFloor t;      // each sample's time and each window of the floor (ns)
    std::vector<double> board_ns;  // each sample's board time (simulated time: the devices' own)
    int moving_axes = 0;
    long long allocations = 0;
    int log_lines = 0;     // log lines written during the measured samples
    std::string refusals;  // what kept the measuring context from real time (empty: nothing)
};

// What keeps the calling thread from running pinned at SCHED_FIFO with memory locked (empty:
// nothing).
std::string RealTimeRefusals(bool locked, int lock_errno) {
    std::string note;
    auto add = [&note](const std::string& s) { note += (note.empty() ? "" : "; ") + s; };
    cpu_set_t s;
    if (sched_getscheduler(0) != SCHED_FIFO) add("not at SCHED_FIFO");
    if (sched_getaffinity(0, sizeof s, &s) != 0 || CPU_COUNT(&s) != 1) add("not pinned");
    if (!locked) add(std::string("mlockall refused: ") + std::strerror(lock_errno));
    return note;
}

Measured MeasureSamples(zmu::board::TimeMode mode, const char* axes, int samples,
                        bool all_drivers = false, bool jogging = false, bool keep_times = true) {
    constexpr int kWarmUp = 1000;
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.set("NumberAxis", axes);
    if (all_drivers) bench_board::AllDrivers(o);
    zmuboard::SimCard card(std::move(o));
    if (all_drivers) bench_board::AllDriversPlant(card);
    zmu::board::LogCapture quiet;  // start-up messages are not part of the figures
    zmu::board::Kernel& k = card.kernel();

    int loaded = -1;
    zmu::board::Context& insmod =
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); });
    k.run_until_done(insmod);
    Measured m;
    if (loaded != 0) return m;
    m.t.Reserve(keep_times ? static_cast<std::size_t>(samples) : 0);
    bench_rt::Prefault(m.board_ns, keep_times ? static_cast<std::size_t>(samples) : 0);
    std::vector<double> dp_before(zmu::wire::kMaxAxes);
    if (jogging) {  // from the host's side of the mailbox lock, while the cycle runs
        zmu::board::Context& host =
            k.spawn("host", zmu::board::ContextKind::Main, [] { JogAllAxes(); });
        k.run_until_done(host);
    }

    zmu::board::Context& bench = k.spawn(
        "bench", zmu::board::ContextKind::Sample,
        [&] {
            const bool locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
            const int lock_errno = errno;
            const bench_rt::Tsc tsc;
            zmu::board::disable_irq(zmu::board::kIrqSample);
            zmu::board::disable_irq(zmu::board::kIrqWatchdog);
            // The sample timer's expiries and the task timer's ticks would only come between the
            // measured samples (they are other contexts' work, on the same core).
            TX49_StopTimer(1);
            zmu_nc_hrtimer_stop();
            auto wait_for_bus = [&card] {
                if (const std::int64_t lead = card.bus_lead_ns(); lead > 0)
                    zmu::board::ndelay(static_cast<std::uint32_t>(lead));
            };
            // One sample 50 µs of board time after the last one has done its accesses, timed
            // until the bus has done its own. Between two samples the context sleeps, as the
            // sample line's thread does until its interrupt, and meanwhile fires the device
            // events that fall due (a spinning context would leave them to the events thread,
            // which then takes the core in the middle of a sample).
            std::int64_t board_ns = 0;  // board time of the last sample
            auto timed_sample = [&] {
                wait_for_bus();
                zmu::board::sleep_until(zmu::board::now_ns() + 50000);
                const std::int64_t b0 = zmu::board::now_ns();
                const std::uint64_t t0 = bench_rt::Tsc::Start();
                IrqT1Handler(zmu::board::kIrqSample, nullptr);
                wait_for_bus();
                const std::uint64_t t1 = bench_rt::Tsc::Stop();
                board_ns = zmu::board::now_ns() - b0;
                return tsc.Net(t0, t1);
            };
            // Warm-up in rounds (caches, pages, the jogs under way): the samples' median sets the
            // floor's length, which is then measured after the same sleep, as in the run, and
            // scaled to it.
            auto timed_floor = [&](bench_rt::WorkFloor& work) {
                zmu::board::sleep_until(zmu::board::now_ns() + 50000);
                return work.Window(tsc);
            };
            std::vector<double> warm, warm_floor;
            bench_rt::Prefault(warm, kWarmUp);
            bench_rt::Prefault(warm_floor, kWarmUp);
            std::uint64_t window = timed_sample();
            bench_rt::WorkFloor work(tsc, window);
            for (int round = 0; round < 3; ++round) {
                warm.clear();
                warm_floor.clear();
                for (int i = 0; i < kWarmUp; ++i) {
                    warm.push_back(static_cast<double>(timed_sample()));
                    warm_floor.push_back(static_cast<double>(timed_floor(work)));
                }
                window = static_cast<std::uint64_t>(Quantile(warm, 0.5));
                work.Rescale(Quantile(warm_floor, 0.5), static_cast<double>(window));
            }
            // Looked at once the warm-up is over: the kernel pins a context's thread after it
            // has started it.
            m.refusals = RealTimeRefusals(locked, lock_errno);
            for (int a = 0; a < AxisCount(); ++a) dp_before[a] = GdC[a].dp;
            const std::size_t log_before = quiet.entries().size();
            bench_alloc::allocations = 0;
            bench_alloc::counting = !keep_times;
            for (int i = 0; i < samples; ++i) {
                const std::uint64_t ticks = timed_sample();
                if (!keep_times) continue;
                m.t.code.push_back(tsc.Ns(ticks));
                m.board_ns.push_back(static_cast<double>(board_ns));
                // The floor's windows, each after the same sleep as a sample.
                m.t.floor.push_back(tsc.Ns(timed_floor(work)));
                zmu::board::sleep_until(zmu::board::now_ns() + 50000);
                m.t.spin.push_back(tsc.Ns(tsc.SpinWindow(window)));
            }
            bench_alloc::counting = false;
            m.allocations = bench_alloc::allocations;
            m.log_lines = static_cast<int>(quiet.entries().size() - log_before);
            for (int a = 0; a < AxisCount(); ++a) m.moving_axes += GdC[a].dp != dp_before[a];
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
            if (locked) munlockall();
        },
        zmu::board::kDefaultPriority);
    k.run_until_done(bench);
    zmu::board::Context& rmmod =
        k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); });
    k.run_until_done(rmmod);
    return m;
}

void SampleCycle(benchmark::State& state, zmu::board::TimeMode mode, const char* axes,
                 bool all_drivers = false, bool jogging = false) {
    constexpr int kSamples = 20000;
    Measured m = MeasureSamples(mode, axes, kSamples, all_drivers, jogging);
    std::vector<double>& ns = m.t.code;
    if (ns.empty()) {
        state.SkipWithError("the run-time did not start");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    const double p99_less = bench_rt::QuantileLessInterrupted(ns, m.t.floor, 0.99);
    const double floor_p50 = Quantile(m.t.floor, 0.5), p50 = Quantile(ns, 0.5);
    const double floor_p99 = Quantile(m.t.floor, 0.99), p99 = Quantile(ns, 0.99);
    const double load = bench_rt::CodeAndFloor::LoadAverage();
    state.counters["p50_ns"] = p50;
    state.counters["p90_ns"] = Quantile(ns, 0.90);
    state.counters["p99_ns"] = p99;
    state.counters["max_ns"] = ns.back();
    state.counters["floor_p50_ns"] = floor_p50;
    state.counters["floor_p99_ns"] = floor_p99;
    state.counters["spin_p99_ns"] = Quantile(m.t.spin, 0.99);
    state.counters["share_above_2x_p50"] = bench_rt::ShareAbove(ns, 2 * p50);
    state.counters["floor_share_above_2x_p50"] = bench_rt::ShareAbove(m.t.floor, 2 * floor_p50);
    state.counters["p99_ns_less_interrupted"] = p99_less;
    state.counters["target_p99_ns"] = 25000;
    state.counters["load_average"] = load;
    state.counters["realtime"] = m.refusals.empty() ? 1 : 0;
    if (!m.refusals.empty()) state.SetLabel(m.refusals);
    state.counters["log_lines"] = m.log_lines;
    if (jogging) state.counters["moving_axes"] = m.moving_axes;
    if (mode != zmu::board::TimeMode::RealTime) {
        // Board time in simulated time is the devices' time: each access's bus time and the
        // waits for frames, independent of the machine the simulation runs on.
        state.counters["board_p50_ns"] = Quantile(m.board_ns, 0.5);
        state.counters["board_max_ns"] = Quantile(m.board_ns, 1.0);
        return;
    }
    const std::string target = std::string("sample of ") + axes + " axes" +
                               (all_drivers ? ", all drivers" : "") + (jogging ? ", jogging" : "");
    bench_rt::PrintBesideFloor(target.c_str(), "p99", p99, floor_p99, 25000, load);
}

// Heap allocations in the sample path: 10^6 samples with every axis jogging, in simulated time
// (the path is the same in both time modes; simulated time runs it faster).
void SampleCycleAllocations(benchmark::State& state, bool all_drivers) {
    constexpr int kSamples = 1000000;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Measured m = MeasureSamples(zmu::board::TimeMode::Simulated, "26", kSamples, all_drivers,
                                    true, false);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["samples"] = kSamples;
        state.counters["allocations"] = static_cast<double>(m.allocations);
        state.counters["target_allocations"] = 0;
        state.counters["moving_axes"] = m.moving_axes;
    }
}

// Real-time mode: board calls cost what they cost on the machine.
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes, zmu::board::TimeMode::RealTime, "26")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_3_axes, zmu::board::TimeMode::RealTime, "3")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_all_drivers, zmu::board::TimeMode::RealTime, "26", true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
// Every axis jogging (the all-drivers configuration: eight axes of every family on the plant and
// 18 virtual ones).
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_jogging, zmu::board::TimeMode::RealTime, "26", false,
                  true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, rt_26_axes_all_drivers_jogging, zmu::board::TimeMode::RealTime, "26",
                  true, true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycleAllocations, sim_26_axes_all_drivers_jogging, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Simulated time: every board call is also a preemption point of the simulated scheduler.
BENCHMARK_CAPTURE(SampleCycle, sim_26_axes, zmu::board::TimeMode::Simulated, "26")
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(SampleCycle, sim_26_axes_all_drivers, zmu::board::TimeMode::Simulated, "26", true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
