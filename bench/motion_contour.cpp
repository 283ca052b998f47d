// Cost of a compensated contour segment: MFmlk with a transformation object whose compensation
// is on. Each call offsets the new segment, finds the corner with the held-back one (an
// intersection at inner corners, an inserted arc at outer ones) and spools the held-back segment.
// The path is a staircase: left and right turns alternate, so half the corners are inner and
// half are outer (with an arc).
//
// Counters: p50_us, p99_us (per segment); arcs_per_segment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "path_world.h"
#include "quantile.h"
#include "test_transformation.h"
#include "zmu/motion/contour.h"

namespace {

using namespace zmu;
using namespace zmu::motion;
using test::PathWorld;
using Clock = std::chrono::steady_clock;

void BM_CompensatedSegment(benchmark::State& state) {
    PathWorld w;
    auto tc = std::make_unique<wire::TcData>();
    *tc = {};
    tc->xaxis = 0;
    tc->yaxis = 1;
    tc->zaxis = 2;
    tc->axismask = 3;
    tc->valueA = 1.0;
    tc->direction = 1.0;
    tc->state = wire::kTcActive;
    test::TestTransformation transformation(*tc);
    const std::int32_t axes[2] = {0, 1};
    const double profile[3] = {500, 50, 0};
    Mode m;
    m.flags = kModeLinear | kModeChained;  // relative steps
    m.task = -1;
    const double legs[2][2] = {{5, 0}, {0, 5}};
    std::vector<double> us;
    us.reserve(1 << 22);
    std::int64_t arcs = 0, segments = 0;
    int k = 0;
    for (auto _ : state) {
        if (w.g(0).lsm < 8192 || w.g(1).lsm < 8192) {
            state.PauseTiming();
            for (int a = 0; a < 2; ++a) ClearSpooler(w.g(a), 0);
            tc->state = wire::kTcActive;
            DPL.fill(0.0);
            state.ResumeTiming();
        }
        const std::int32_t before = w.g(0).nspooled;
        const auto t0 = Clock::now();
        MFmlk(2, axes, profile, legs[k++ % 2], m, 47);
        const auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        arcs += std::max(0, w.g(0).nspooled - before - 1);
        ++segments;
    }
    if (w.cp.ERRORREG != 0 || tc->errors != 0) state.SkipWithError("a segment was refused");
    state.counters["p50_us"] = Quantile(us, 0.50);
    state.counters["p99_us"] = Quantile(us, 0.99);
    state.counters["arcs_per_segment"] = segments ? static_cast<double>(arcs) / segments : 0.0;
}

BENCHMARK(BM_CompensatedSegment);

}  // namespace

BENCHMARK_MAIN();
