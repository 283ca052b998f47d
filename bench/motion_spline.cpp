// Cost of spline paths: the clamped spline of 1000 points on three axes (CalcNSpline), one
// sample of the profile generator on a spline segment, per axis, and loading and executing 998
// points.
//
// Counters: us_per_solve; p50_ns_per_axis, p99_ns_per_axis, spline_share (samples on the spline);
// ns_per_point_load, us_per_execute_998.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "quantile.h"
#include "profile_world.h"
#include "zmu/motion/spline.h"

namespace {

using namespace zmu;
using namespace zmu::motion;
using test::ProfileWorld;
using Clock = std::chrono::steady_clock;

// `n` points of a helix on three axes, loaded into the pool as the loader leaves them.
void LoadHelix(int n) {
    SplinePool& p = Spl();
    p.blocksize = 0;
    p.startflag = 0;
    for (int j = 0; j < n; ++j) {
        wire::SplineSet& s = p.sets[static_cast<std::size_t>(j)];
        const double phi = 0.1 * j;
        s.ax[0].y = 1000 * std::cos(phi);
        s.ax[1].y = 1000 * std::sin(phi);
        s.ax[2].y = 10.0 * j;
    }
    for (int j = 0; j < n; ++j) {
        wire::SplineSet& s = p.sets[static_cast<std::size_t>(j)];
        double h2 = 0;
        for (int k = 0; k < 3; ++k) {
            s.ax[k].delta =
                j + 1 < n ? p.sets[static_cast<std::size_t>(j + 1)].ax[k].y - s.ax[k].y : 0.0;
            h2 += s.ax[k].delta * s.ax[k].delta;
        }
        s.h = std::sqrt(h2);
        s.s = j == 0 ? 0.0
                     : p.sets[static_cast<std::size_t>(j - 1)].s +
                           p.sets[static_cast<std::size_t>(j - 1)].h;
    }
    p.startslope = {0, 1, 0};
    p.endslope = {0, 1, 0};
    p.count = n;
}

void BM_CalcNSpline1000(benchmark::State& state) {
    ProfileWorld w;
    const std::int32_t axes[3] = {0, 1, 2};
    LoadHelix(1000);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CalcNSpline(3, axes);
        total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        ++runs;
        benchmark::DoNotOptimize(Spl().sets[500].ax[1].m);
    }
    state.counters["us_per_solve"] = runs > 0 ? total / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_CalcNSpline1000);

// Spools one spline segment of 160 pieces on the three axes.
void SpoolHelix(ProfileWorld& w) {
    LoadHelix(161);
    const std::int32_t axes[3] = {0, 1, 2};
    CalcNSpline(3, axes);
    SplineChunk c;
    c.first = 0;
    c.last = 160;
    c.length = Spl().sets[160].s;
    c.acc = 0.5 / c.length;
    c.vmax = 20 / c.length;
    c.unitkind = wire::kUnitCounts;
    for (int a = 0; a < 3; ++a) {
        SplineHeaderSpool(a, c, a);
        for (std::int32_t j = 0; j < 160; ++j)
            SplineKoeffSpool(
                a, SplineCoefficients(a, j, Spl().sets[static_cast<std::size_t>(j)].s, a));
        SplineSpoolDone(a);
        w.g(a).ctrlrflags |= 0x20;
        w.g(a).axst &= ~wire::kAxstPe;
    }
}

void BM_SplineSamplePerAxis(benchmark::State& state) {
    ProfileWorld w;
    w.os.count = 3;
    for (int a = 0; a < 3; ++a) w.Axis(a);
    std::vector<double> ns;
    ns.reserve(1 << 22);
    std::int64_t onspline = 0;  // samples that ran on the spline
    SpoolHelix(w);
    for (auto _ : state) {
        if (w.g(0).nspooled == 0 && w.g(0).spop != wire::kOpSpline) {
            state.PauseTiming();
            SpoolHelix(w);
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        w.Sample();
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 3);
        if (w.g(0).spop == wire::kOpSpline) ++onspline;
    }
    state.counters["spline_share"] =
        ns.empty() ? 0.0 : static_cast<double>(onspline) / static_cast<double>(ns.size());
    state.counters["p50_ns_per_axis"] = Quantile(ns, 0.5);
    state.counters["p99_ns_per_axis"] = Quantile(ns, 0.99);
}
BENCHMARK(BM_SplineSamplePerAxis);

// Loading one point of a three-axis helix (MFldsspline: conversion, velocity limits), and the
// execution of 998 loaded points into the spoolers (MFexesspline: solution and records).
void BM_SplineLoadAndExecute(benchmark::State& state) {
    ProfileWorld w;
    w.os.count = 3;
    for (int a = 0; a < 3; ++a) w.Axis(a);
    const std::int32_t axes[3] = {0, 1, 2};
    const double header[3] = {500, 50, 50};
    double load = 0, exec = 0;
    std::int64_t points = 0, runs = 0;
    for (auto _ : state) {
        SplineClearState();
        const auto t0 = Clock::now();
        for (int j = 1; j < 999; ++j) {
            const double phi = 0.1 * j;
            const double pos[3] = {1000 * std::cos(phi), 1000 * std::sin(phi), 10.0 * j};
            Mode m;
            m.flags = kModeLinear | kModeSpline | kModeAbsolute | kModeChained;
            m.task = -1;
            MFldsspline(3, axes, header, pos, m);
        }
        const auto t1 = Clock::now();
        MFexesspline(3, axes, nullptr, 0, 0);
        const auto t2 = Clock::now();
        load += std::chrono::duration<double, std::nano>(t1 - t0).count();
        exec += std::chrono::duration<double, std::micro>(t2 - t1).count();
        points += 998;
        ++runs;
        state.PauseTiming();
        for (int a = 0; a < 3; ++a) ClearSpooler(w.g(a), 1);
        state.ResumeTiming();
    }
    state.counters["ns_per_point_load"] = points > 0 ? load / static_cast<double>(points) : 0.0;
    state.counters["us_per_execute_998"] = runs > 0 ? exec / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_SplineLoadAndExecute);

}  // namespace

BENCHMARK_MAIN();
