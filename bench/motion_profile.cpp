// Cost of the profile generator: one sample of 26 closed axes (position loop, then the profile
// generator with the set-point denormalisation) with every axis accelerating in a jog (state 2,
// jerk-limited S ramp) or running PVT triples; the spooler decoder per element; and the heap
// allocations of the sample path over a million samples (a counting allocator replaces the
// global operator new of this program).
//
// Counters: p50_ns_per_axis, p999_ns_per_axis (the per-sample time divided by 26, over all timed
// samples); ns_per_element; allocations (must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "quantile.h"
#include "profile_world.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// The replacements call malloc and free out of line, so that the compiler never pairs an
// inlined new with an inlined free at one call site.
[[gnu::noinline]] void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    return ::operator new(n);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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

void SamplePath(benchmark::State& state, Motion m) {
    ProfileWorld w;
    CloseAxes(w);
    StartMotion(w, m);
    for (int k = 0; k < 10; ++k) OneSample(w);
    const int expected_state = m == Motion::Pvt ? kProfPvt : kProfAccel;
    std::vector<double> per_axis;
    per_axis.reserve(1 << 22);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        OneSample(w);
        const auto t1 = std::chrono::steady_clock::now();
        per_axis.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                           kAxisRecords);
        benchmark::DoNotOptimize(w.gdc[kAxisRecords - 1].dp);
        Refill(w, m);  // outside the timed sample
    }
    for (int a = 0; a < kAxisRecords; ++a)
        if (w.gdc[a].profstate != expected_state && w.gdc[a].profstate != kProfIdle)
            state.SkipWithError("an axis left its state");
    state.counters["p50_ns_per_axis"] = Quantile(per_axis, 0.50);
    state.counters["p999_ns_per_axis"] = Quantile(per_axis, 0.999);
    state.counters["axes"] = kAxisRecords;
}

void BM_SampleJogAccelerating(benchmark::State& state) {
    SamplePath(state, Motion::JogAccelerating);
}
void BM_SamplePvt(benchmark::State& state) {
    SamplePath(state, Motion::Pvt);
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

// Heap allocations of the sample path over a million samples of jogs and PVT.
void BM_SamplePathAllocations(benchmark::State& state) {
    long allocations = 0;
    for (auto _ : state) {
        ProfileWorld w;
        CloseAxes(w);
        StartMotion(w, Motion::JogAccelerating);
        for (int a = 0; a < kAxisRecords; a += 2) {
            ClearSpooler(w.gdc[a], 0);
            w.PutBytes(a, PvtBlock(w.gdc[a].dp));
        }
        std::vector<std::uint8_t> block = PvtBlock(0.0);
        const long before = g_allocations.load();
        for (int k = 0; k < 1000000; ++k) {
            OneSample(w);
            for (int a = 0; a < kAxisRecords; a += 2)
                if (w.gdc[a].nspooled == 0 && w.gdc[a].profstate == kProfIdle)
                    w.PutBytes(a, block);
        }
        allocations = g_allocations.load() - before;
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["samples"] = 1000000;
    if (allocations != 0) state.SkipWithError("the sample path allocated");
}

BENCHMARK(BM_SampleJogAccelerating);
BENCHMARK(BM_SamplePvt);
BENCHMARK(BM_GetSpoolerDataJog);
BENCHMARK(BM_GetSpoolerDataSpecialFunctions);
BENCHMARK(BM_SamplePathAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
