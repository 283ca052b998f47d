// Cost of the position loop with the standard filters: one sample of 26 closed axes (servo
// PID with derivative filter, feed-forward and set-point filter; steppers; a geared slave).
// Besides the mean per sample, each benchmark reports the cost per axis and sample as p50 and
// p99 over all timed samples (counters p50_ns_per_axis, p99_ns_per_axis).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "quantile.h"
#include "world.h"

namespace {

using namespace zmu;
using namespace zmu::motion;
using test::World;

enum class Mix { Servo, Stepper, ServoWithGear };

void SetUpAxes(World& w, Mix mix) {
    World::SysGlobalInit(1);
    World::GdCInit(1);
    for (int a = 0; a < kAxisRecords; ++a) {
        wire::GdC& g = w.gdc[a];
        wire::AXISCOM& ac = w.ac[a];
        w.LeadScrewAxis(a);
        g.motortype = mix == Mix::Stepper ? 1 : 0;
        ac.kp = 20;
        ac.ki = 50;
        ac.kd = 0.05;
        ac.kpl = -0.3e-3;  // set-point filter on
        ac.kfcv = 900;
        ac.kfca = 0.2;
        ac.mcpmin = -10;
        ac.mcpmax = 10;
        g.outscale = 65536;
        CtrlrAxisOf(a).iopt = 0x101;  // integral managed in motion and at standstill
        UpdateStdFilter(g, ac);
        SetUpAxisFromSystemData(g, ac);
        g.rp = g.dp = 0;
        CloseLoop(g, ac, 31);
        g.jovr = 1;
        g.gearon = 1;
        if (mix == Mix::ServoWithGear && a > 0)
            g.gearratio[(a + 7) % wire::kGearMasters].ratio = 0.5;
    }
}

void PositionLoop(benchmark::State& state, Mix mix) {
    World w;
    SetUpAxes(w, mix);
    std::vector<double> per_axis;
    per_axis.reserve(1 << 20);
    double dp = 0;
    for (auto _ : state) {
        // The profile generator's share: a new set-point for every axis, a following error.
        dp += 3.0;
        for (int a = 0; a < kAxisRecords; ++a) {
            w.gdc[a].dp = dp;
            w.gdc[a].dv = 3.0;
            w.gdc[a].rp = dp - 40.0;
        }
        const auto t0 = std::chrono::steady_clock::now();
        CTRLRPids();
        const auto t1 = std::chrono::steady_clock::now();
        per_axis.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                           kAxisRecords);
        benchmark::DoNotOptimize(w.gdc[kAxisRecords - 1].mcp);
    }
    state.counters["p50_ns_per_axis"] = Quantile(per_axis, 0.50);
    state.counters["p99_ns_per_axis"] = Quantile(per_axis, 0.99);
    state.counters["axes"] = kAxisRecords;
}

void BM_PositionLoopServo(benchmark::State& state) {
    PositionLoop(state, Mix::Servo);
}
void BM_PositionLoopStepper(benchmark::State& state) {
    PositionLoop(state, Mix::Stepper);
}
void BM_PositionLoopServoWithGear(benchmark::State& state) {
    PositionLoop(state, Mix::ServoWithGear);
}

BENCHMARK(BM_PositionLoopServo);
BENCHMARK(BM_PositionLoopStepper);
BENCHMARK(BM_PositionLoopServoWithGear);

}  // namespace

BENCHMARK_MAIN();
