// Cost of the path interpolation: a chained straight move with look-ahead from command entry to
// its commit (three axes, a corner at every junction, the backward pass included); one full
// backward pass over a chain of 2000 collinear segments; and one sample (position loop and
// profile generator) of 26 axes running 13 circles, per axis.
//
// Counters: p50_us, p99_us (per move); us_per_pass; p50_ns_per_axis, p99_ns_per_axis.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "quantile.h"
#include "path_world.h"

namespace {

using namespace zmu;
using namespace zmu::motion;
using test::PathWorld;
using Clock = std::chrono::steady_clock;

// Chained MFml: each move turns by 90 degrees in the XY plane and climbs in Z.
void BM_ChainedMFml(benchmark::State& state) {
    PathWorld w;
    w.cp.MODEREG = 0x1;
    for (int a = 0; a < 3; ++a) w.g(a).vjump.val = 5.0;
    const std::int32_t axes[3] = {0, 1, 2};
    const double profile[3] = {500, 50, 50};
    const double legs[4][3] = {{5, 0, 0.1}, {0, 5, 0.1}, {-5, 0, 0.1}, {0, -5, 0.1}};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    std::vector<double> us;
    us.reserve(1 << 22);
    int k = 0;
    for (auto _ : state) {
        if (w.g(0).lsm < 4096) {
            state.PauseTiming();
            for (int a = 0; a < 3; ++a) ClearSpooler(w.g(a), 0);
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        MFml(3, axes, profile, legs[k++ % 4], m, wire::kOpLineSeq);
        const auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (w.cp.ERRORREG != 0) state.SkipWithError("a move was refused");
    state.counters["p50_us"] = Quantile(us, 0.50);
    state.counters["p99_us"] = Quantile(us, 0.99);
    state.counters["lahdepth"] = w.cp.lahdepth;
}

// The backward pass through a whole chain: before each pass the junction velocities of the
// queued segments are put back to rest, so the pass walks all 2000 of them.
void BM_BackwardPass2000(benchmark::State& state) {
    constexpr int kSegments = 2000;
    PathWorld w;
    w.LargeSpooler(kSegments * wire::kLineElementBytes + 4096);
    w.cp.MODEREG = 0x1;
    const std::int32_t axes[1] = {0};
    const double profile[3] = {500, 50, 50};
    const double d[1] = {1.0};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    std::vector<std::uint32_t> at;
    for (int i = 0; i < kSegments; ++i) {
        at.push_back(w.g(0).spwr.offset());
        MFml(1, axes, profile, d, m, wire::kOpLineSeq);
    }
    if (w.g(0).npathseg != kSegments) state.SkipWithError("the chain is incomplete");
    ElementTable elems{};
    elems[0] = at.back();
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t e : at) {
            auto* p = static_cast<std::uint8_t*>(board::board_window()->ptr(e));
            wire::PathHeader h;
            std::memcpy(&h, p, sizeof h);
            h.vstart = h.vend = 0.0;
            h.flags = 0x41;
            std::memcpy(p, &h, sizeof h);
        }
        state.ResumeTiming();
        const auto t0 = Clock::now();
        LookAheadSeqBackward(1, axes, elems);
        const auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["us_per_pass"] = Quantile(us, 0.50);
    state.counters["lahdepth"] = w.cp.lahdepth;
    if (w.cp.lahdepth != kSegments - 1) state.SkipWithError("the pass did not walk the chain");
}

// 26 axes on 13 circles of many turns.
void BM_SampleArcs26(benchmark::State& state) {
    PathWorld w;
    w.cp.MODEREG = 0x100;
    for (int a = 0; a < kAxisRecords; ++a) {
        w.Axis(a);
        StoreUnitRecord(w.g(a), gdcrec::kMetre, {1.0, PathWorld::kIncrPerMm * 1000.0, 2, 0});
    }
    for (int pair = 0; pair < kAxisRecords / 2; ++pair) {
        const std::int32_t axes[2] = {2 * pair, 2 * pair + 1};
        const double circle[6] = {500, 50, 0, 3600000, 20.0 + pair, 0};
        Mode m;
        m.flags = 0x2;
        MFmh(2, axes, circle, nullptr, m, 43);
    }
    for (int k = 0; k < 200; ++k) w.Sample();
    std::vector<double> ns;
    ns.reserve(1 << 22);
    for (auto _ : state) {
        for (int a = 0; a < kAxisRecords; ++a) w.gdc[a].rp = w.gdc[a].dp;
        const auto t0 = Clock::now();
        w.sg->samplecount += 1;
        CTRLRPids();
        CTRLRProfs();
        const auto t1 = Clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kAxisRecords);
        benchmark::DoNotOptimize(w.gdc[kAxisRecords - 1].dp);
    }
    for (int a = 0; a < kAxisRecords; ++a)
        if (w.gdc[a].spop < wire::kOpArcFirst || w.gdc[a].spop > wire::kOpArcLast)
            state.SkipWithError("an axis left its arc");
    state.counters["p50_ns_per_axis"] = Quantile(ns, 0.50);
    state.counters["p99_ns_per_axis"] = Quantile(ns, 0.99);
    state.counters["axes"] = kAxisRecords;
}

BENCHMARK(BM_ChainedMFml);
BENCHMARK(BM_BackwardPass2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleArcs26);

}  // namespace

BENCHMARK_MAIN();
