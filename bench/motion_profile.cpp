// Cost of the profile generator: one sample of 26 closed axes (position loop, then the profile
// generator with the set-point denormalisation) with every axis accelerating in a jog (state 2,
// jerk-limited S ramp) or running PVT triples; the spooler decoder per element; and the heap
// allocations of the sample path over a million samples (a counting allocator replaces the
// global operator new of this program).
//
// The samples are timed on one pinned core at SCHED_FIFO with memory locked, after a warm-up, by
// the time-stamp counter less the cost of its reads (rt_measure.h). Each sample is followed by one
// window of the floor, a fixed amount of work that takes the samples' median, and one busy spin of
// that length, timed the same way: their tails are what the machine does to a run of that length
// (the spin's: its interruptions alone). Per axis always means a sample's time divided by the 26
// axes, for ours and the floor's alike.
//
// Counters: p50_ns_per_axis, p999_ns_per_axis and the floor's (floor_…, spin_…); the share of
// samples above twice the median, ours and the floor's (equal shares: the tail is the machine's);
// p999_ns_per_axis_less_interrupted (the p99.9 once the floor's share of longest samples is left
// out); empty_p999_ns (two stamps with nothing between); load_average; realtime (0: pinning,
// SCHED_FIFO or mlockall was refused, the label says which); ns_per_element; allocations (must be
// 0). Standard error: one JSON line per target, ours beside the floor's. BM_MachineInterruptions
// shows the floor by itself: how often and how long the machine takes a pinned core away.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "counting_allocator.h"
#include "profile_world.h"
#include "quantile.h"
#include "rt_measure.h"

namespace {

using namespace zmu;
using namespace zmu::motion;
using test::ProfileWorld;

enum class Motion { JogAccelerating, Pvt };

// Servo axes with the standard filter, loops closed, at rest.
void CloseAxes(ProfileWorld& w) {
    for (int a = 0; a < kAxisRecords; ++a) {
        wire::GdC& g = w.gdc[a];
        wire::AXISCOM& ac = w.ac[a];
        w.LeadScrewAxis(a);
        ac.kp = 20;
        ac.ki = 50;
        ac.kd = 0.05;
        ac.kfcv = 900;
        ac.mcpmin = -10;
        ac.mcpmax = 10;
        g.outscale = 65536;
        UpdateStdFilter(g, ac);
        SetUpAxisFromSystemData(g, ac);
        g.rp = g.dp = 0;
        CloseLoop(g, ac, 31);
        g.posunit.incr = 1.0;
    }
}

// A PVT block of 332 triples of 1000 samples each (a slow sine-like wave).
std::vector<std::uint8_t> PvtBlock(double start) {
    std::vector<std::uint8_t> b(wire::PvtElementBytes(wire::kPvtMaxTriples));
    const wire::PvtHeader h{wire::kOpPvtBlock, wire::kPvtMaxTriples};
    std::memcpy(b.data(), &h, sizeof h);
    for (int i = 0; i < wire::kPvtMaxTriples; ++i) {
        const wire::PvtTriple t{start + 500.0 * (i % 2), i % 2 ? 0.0 : 0.2, 1000.0};
        std::memcpy(b.data() + sizeof h + i * sizeof t, &t, sizeof t);
    }
    return b;
}

void StartMotion(ProfileWorld& w, Motion m) {
    w.cp.MODEREG = 0x2;  // jerk limitation
    for (int a = 0; a < kAxisRecords; ++a) {
        wire::GdC& g = w.gdc[a];
        g.jerkrel = 0.5;
        if (m == Motion::JogAccelerating)
            w.Jog(a, wire::kOpJogRelative, 1e15, 1e-6, 1e6);  // accelerates for 1e12 samples
        else
            w.PutBytes(a, PvtBlock(0.0));
    }
}

// Keeps every PVT axis busy: one block waits behind the one in work.
void Refill(ProfileWorld& w, Motion m) {
    if (m != Motion::Pvt) return;
    static const std::vector<std::uint8_t> block = PvtBlock(0.0);
    for (int a = 0; a < kAxisRecords; ++a)
        if (w.gdc[a].nspooled == 0) w.PutBytes(a, block);
}

void OneSample(ProfileWorld& w) {
    for (int a = 0; a < kAxisRecords; ++a) w.gdc[a].rp = w.gdc[a].dp;  // an ideal drive
    w.sg->samplecount += 1;
    CTRLRPids();
    CTRLRProfs();
}

// One timed sample: the time-stamp ticks of the position loops and profile generators of all axes.
std::uint64_t TimedSample(ProfileWorld& w, const bench_rt::Tsc& tsc) {
    const std::uint64_t a = bench_rt::Tsc::Start();
    OneSample(w);
    const std::uint64_t b = bench_rt::Tsc::Stop();
    benchmark::DoNotOptimize(w.gdc[kAxisRecords - 1].dp);
    return tsc.Net(a, b);
}

// Each iteration times one sample, then one window of the floor (a spin of the samples' median
// length) and one empty pair of stamps, on the same pinned core. Per axis: a sample's time
// divided by the number of axes, for the sample and the floor alike.
void SamplePath(benchmark::State& state, Motion m, const char* target) {
    constexpr int kWarmUp = 20000;
    bench_rt::RealTimeScope rt;
    const bench_rt::Tsc tsc;
    ProfileWorld w;
    CloseAxes(w);
    StartMotion(w, m);
    // Warm-up in rounds: the samples' median sets the floor's length, which is then measured
    // between samples, as in the run, and scaled to it.
    std::vector<double> warm, warm_floor;
    bench_rt::Prefault(warm, kWarmUp);
    bench_rt::Prefault(warm_floor, kWarmUp);
    std::uint64_t window = TimedSample(w, tsc);
    bench_rt::WorkFloor work(tsc, window);
    for (int round = 0; round < 3; ++round) {
        warm.clear();
        warm_floor.clear();
        for (int k = 0; k < kWarmUp; ++k) {
            warm.push_back(static_cast<double>(TimedSample(w, tsc)));
            warm_floor.push_back(static_cast<double>(work.Window(tsc)));
            Refill(w, m);
        }
        window = static_cast<std::uint64_t>(Quantile(warm, 0.5));
        work.Rescale(Quantile(warm_floor, 0.5), static_cast<double>(window));
    }
    const int expected_state = m == Motion::Pvt ? kProfPvt : kProfAccel;
    bench_rt::CodeAndFloor t;
    t.Reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::uint64_t ticks = TimedSample(w, tsc);
        t.code.push_back(tsc.Ns(ticks) / kAxisRecords);
        state.SetIterationTime(tsc.Ns(ticks) * 1e-9);
        t.floor.push_back(tsc.Ns(work.Window(tsc)) / kAxisRecords);
        t.spin.push_back(tsc.Ns(tsc.SpinWindow(window)) / kAxisRecords);
        const std::uint64_t e = bench_rt::Tsc::Start();
        t.empty.push_back(tsc.Ns(tsc.Net(e, bench_rt::Tsc::Stop())));
        Refill(w, m);  // outside the timed sample
    }
    for (int a = 0; a < kAxisRecords; ++a)
        if (w.gdc[a].profstate != expected_state && w.gdc[a].profstate != kProfIdle)
            state.SkipWithError("an axis left its state");
    const double median = Quantile(t.code, 0.50), floor_median = Quantile(t.floor, 0.50);
    state.counters["p50_ns_per_axis"] = median;
    const double p999 = Quantile(t.code, 0.999), floor_p999 = Quantile(t.floor, 0.999);
    const double load = bench_rt::CodeAndFloor::LoadAverage();
    state.counters["p999_ns_per_axis"] = p999;
    state.counters["floor_p50_ns_per_axis"] = floor_median;
    state.counters["floor_p999_ns_per_axis"] = floor_p999;
    state.counters["spin_p999_ns_per_axis"] = Quantile(t.spin, 0.999);
    state.counters["p999_ns_per_axis_less_interrupted"] =
        bench_rt::QuantileLessInterrupted(t.code, t.floor, 0.999);
    state.counters["empty_p999_ns"] = Quantile(t.empty, 0.999);
    // How many samples a tail touches, ours and the floor's: above twice the median.
    state.counters["share_above_2x_p50"] = bench_rt::ShareAbove(t.code, 2 * median);
    state.counters["floor_share_above_2x_p50"] = bench_rt::ShareAbove(t.floor, 2 * floor_median);
    state.counters["stamp_cost_ns"] = tsc.overhead_ns();
    state.counters["target_p50_ns_per_axis"] = 60;
    state.counters["target_p999_ns_per_axis"] = 150;
    state.counters["axes"] = kAxisRecords;
    state.counters["load_average"] = load;
    state.counters["realtime"] = rt.complete() ? 1 : 0;
    if (!rt.complete()) state.SetLabel(rt.note());
    bench_rt::PrintBesideFloor(target, "p99.9 per axis", p999, floor_p999, 150, load);
}

void BM_SampleJogAccelerating(benchmark::State& state) {
    SamplePath(state, Motion::JogAccelerating, "26 axes in jog state 2");
}
void BM_SamplePvt(benchmark::State& state) {
    SamplePath(state, Motion::Pvt, "26 axes in PVT");
}

// A counter of nanoseconds per item: the run's time divided by `items`.
benchmark::Counter NsPer(double items) {
    return benchmark::Counter(items * 1e-9,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The decoder per element: jog elements (each call takes one and prepares its ramps), and
// special functions (one call executes all of them).
void BM_GetSpoolerDataJog(benchmark::State& state) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.gdc[0];
    constexpr int kFill = 4000;  // 192000 bytes
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            ClearSpooler(g, 0);
            for (int i = 0; i < kFill; ++i) w.Jog(0, wire::kOpJogRelative, i % 2 ? -100 : 100);
            left = kFill;
            state.ResumeTiming();
        }
        g.profstate = kProfIdle;
        GetSpoolerData(g, w.ac[0]);
        --left;
    }
    state.counters["ns_per_element"] = NsPer(static_cast<double>(state.iterations()));
}

void BM_GetSpoolerDataSpecialFunctions(benchmark::State& state) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.gdc[0];
    constexpr int kFill = 8000;  // 192000 bytes
    for (auto _ : state) {
        state.PauseTiming();
        ClearSpooler(g, 0);
        for (int i = 0; i < kFill; ++i) w.Ssf(0, i % 1000, i);
        g.profstate = kProfIdle;
        state.ResumeTiming();
        GetSpoolerData(g, w.ac[0]);
    }
    state.counters["ns_per_element"] = NsPer(static_cast<double>(state.iterations()) * kFill);
}

// The machine's own interruptions of a pinned SCHED_FIFO thread that only reads the time-stamp
// counter for half a second: how many per second (longer than 1 µs), how long, and the share of
// the processor they take.
void BM_MachineInterruptions(benchmark::State& state) {
    constexpr double kSpanNs = 5e8;
    bench_rt::RealTimeScope rt;
    const bench_rt::Tsc tsc;
    std::vector<double> gaps;
    bench_rt::Prefault(gaps, 1 << 20);
    for (auto _ : state) {
        gaps.clear();
        tsc.Gaps(kSpanNs, 1000, gaps);
        state.SetIterationTime(kSpanNs * 1e-9);
    }
    double lost = 0;
    for (double g : gaps) lost += g;
    state.counters["per_second"] = static_cast<double>(gaps.size()) / (kSpanNs * 1e-9);
    state.counters["lost_percent"] = 100.0 * lost / kSpanNs;
    state.counters["p50_ns"] = Quantile(gaps, 0.5);
    state.counters["p99_ns"] = Quantile(gaps, 0.99);
    state.counters["max_ns"] = Quantile(gaps, 1.0);
    state.counters["load_average"] = bench_rt::CodeAndFloor::LoadAverage();
    state.counters["realtime"] = rt.complete() ? 1 : 0;
    if (!rt.complete()) state.SetLabel(rt.note());
}

// Heap allocations of the sample path over a million samples of jogs and PVT.
void BM_SamplePathAllocations(benchmark::State& state) {
    long long allocations = 0;
    for (auto _ : state) {
        ProfileWorld w;
        CloseAxes(w);
        StartMotion(w, Motion::JogAccelerating);
        for (int a = 0; a < kAxisRecords; a += 2) {
            ClearSpooler(w.gdc[a], 0);
            w.PutBytes(a, PvtBlock(w.gdc[a].dp));
        }
        std::vector<std::uint8_t> block = PvtBlock(0.0);
        bench_alloc::counting = true;
        const long long before = bench_alloc::allocations.load();
        for (int k = 0; k < 1000000; ++k) {
            OneSample(w);
            for (int a = 0; a < kAxisRecords; a += 2)
                if (w.gdc[a].nspooled == 0 && w.gdc[a].profstate == kProfIdle) w.PutBytes(a, block);
        }
        allocations = bench_alloc::allocations.load() - before;
        bench_alloc::counting = false;
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["samples"] = 1000000;
    if (allocations != 0) state.SkipWithError("the sample path allocated");
}

BENCHMARK(BM_SampleJogAccelerating)->Iterations(200000)->UseManualTime();
BENCHMARK(BM_SamplePvt)->Iterations(200000)->UseManualTime();
BENCHMARK(BM_GetSpoolerDataJog);
BENCHMARK(BM_GetSpoolerDataSpecialFunctions);
BENCHMARK(BM_MachineInterruptions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePathAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
