// Cost of one running sample: the sample interrupt's handler (IrqT1Handler: timer status,
// zrmos_rt_mutex, NDXRIrqHandler with every step of the running sample, the per-motor-type
// dispatch over 26 axes, the drivers, statistics) on the simulated board with its devices and
// plant. The module is loaded and started as the board program does; then the board's own sample
// and watchdog interrupts are masked, the sample timer and the task timer stopped, and a context
// of the sample's priority calls the handler again and again.
//
// Every device access takes its bus time (the simulated board's 100 ns): a sample is timed until
// the bus has done its accesses, and the next starts 50 µs of board time later with an idle bus
// and serial-bus sequencer, as samples do that come at least 100 µs apart. Reported: mean
// (manual time) and the p50, p90 and p99 of the single samples. In real time a sample is also
// slowed by whatever interrupts its core (on a virtual machine the host's timer ticks, tens of µs
// about once a millisecond); that tail reaches p99 once a sample takes more than about a
// hundredth of the interval between two of them.
//
// The "all drivers" cases give the eight axes with channel hardware one type of each family of
// the motor-type table (incremental servo, SSI servo, BiSS-C servo, PWM servo, stepper with
// incremental feedback, analog input with PWM, analog input with D/A, stepper with SSI), both
// serial buses in use, the analog converter read every sample, and virtual axes 8 to 25. The
// absolute encoders clock at 4 MHz; the plant behind the channels sends their frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "runtime/interrupts.h"
#include "runtime/startup.h"
#include "runtime/tasktimer.h"
#include "runtime/timers.h"
#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/zmuboard/simcard.h"

namespace {

// The boot keys and plant of the all-drivers configuration.
void AllDrivers(zmuboard::SimCardOptions& o) {
    o.env.set("FullSDI", "yes");
    const char* types[8] = {"0", "2", "31", "3", "12", "5", "7", "26"};
    for (int a = 0; a < 8; ++a) o.env.set("MT" + std::to_string(a), types[a]);
    for (int a = 8; a < 26; ++a) o.env.set("MT" + std::to_string(a), "13");
    for (int a : {1, 2, 7}) {
        o.env.set("SSIF" + std::to_string(a), "4000000");
        o.env.set("SSIPCKSIZE" + std::to_string(a), "20");
        o.env.set("SSIP" + std::to_string(a), a == 2 ? "30" : "21");
    }
    o.env.set("CRCPolynom2", "0x43");
    o.env.set("FBCH6", "1");
    o.plant_axes = 0;
}

void AllDriversPlant(zmuboard::SimCard& card) {
    using zmu::simboard::Plant;
    for (int ch = 0; ch < 8; ++ch) {
        Plant::Axis a;
        a.channel = ch;
        if (ch == 3 || ch == 5) a.drive = Plant::Drive::PwmVelocity;
        if (ch == 4 || ch == 7) a.drive = Plant::Drive::Stepper;
        if (ch == 1 || ch == 7) {
            a.absolute.kind = Plant::Absolute::Ssi;
            a.absolute.position_bits = 20;
            a.absolute.frame_bits = 21;
        }
        if (ch == 2) {
            a.absolute.kind = Plant::Absolute::Biss;
            a.absolute.position_bits = 20;
            a.absolute.frame_bits = 30;
        }
        if (ch == 5) a.adc_channel = 0;
        if (ch == 6) a.adc_channel = 1;
        card.plant().add_axis(a);
    }
}

std::vector<double> MeasureSamples(zmu::board::TimeMode mode, const char* axes, int samples,
                                   bool all_drivers = false) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.set("NumberAxis", axes);
    if (all_drivers) AllDrivers(o);
    zmuboard::SimCard card(std::move(o));
    if (all_drivers) AllDriversPlant(card);
    zmu::board::LogCapture quiet;  // start-up messages are not part of the figures
    zmu::board::Kernel& k = card.kernel();

    int loaded = -1;
    zmu::board::Context& insmod =
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); });
    k.run_until_done(insmod);
    std::vector<double> ns;
    if (loaded != 0) return ns;
    ns.reserve(samples);

    zmu::board::Context& bench = k.spawn(
        "bench", zmu::board::ContextKind::Sample,
        [&] {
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
            for (int i = 0; i < samples; ++i) {
                wait_for_bus();
                zmu::board::udelay(50);
                const auto t0 = std::chrono::steady_clock::now();
                IrqT1Handler(zmu::board::kIrqSample, nullptr);
                wait_for_bus();
                const auto t1 = std::chrono::steady_clock::now();
                ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            }
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        },
        zmu::board::kDefaultPriority);
    k.run_until_done(bench);
    zmu::board::Context& rmmod =
        k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); });
    k.run_until_done(rmmod);
    return ns;
}

void SampleCycle(benchmark::State& state, zmu::board::TimeMode mode, const char* axes,
                 bool all_drivers = false) {
    constexpr int kSamples = 20000;
    std::vector<double> ns = MeasureSamples(mode, axes, kSamples, all_drivers);
    if (ns.empty()) {
        state.SkipWithError("the run-time did not start");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p90_ns"] = ns[static_cast<std::size_t>(0.90 * (ns.size() - 1))];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["max_ns"] = ns.back();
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
