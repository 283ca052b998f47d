// The sample cycle's trace in simulated time, compared with a recorded one: three servo axes of the
// plant (incremental encoders, serial-bus D/A outputs) and two virtual axes close their loops, hold
// standstill, then jog relative distances of both signs and settle. After every millisecond of
// board time the test takes each axis's desired and real position, following error and motor
// output and the plant's position, bit for bit. The recording (golden/sample_trace.txt) holds
// one hash per 100 ms and the final values, so a difference shows the first block it appears in.
//
// The trace must not change when the board kernel, the simulated board or the cycle's plumbing is
// made faster: it depends on board time alone. ZMU_WRITE_GOLDEN=1 writes the recording anew
// (only when a change of behaviour is meant).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "drivers_fixture.h"
#include "module.h"
#include "trace_support.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

constexpr int kAxes = 5;  // 0..2 on the plant, 3 and 4 virtual
constexpr int kPlantAxes = 3;
constexpr double kJog[kAxes] = {2000.0, -1500.0, 900.0, 2500.0, -700.0};  // increments
constexpr int kBlockMs = 100;

Plant::Axis ServoAxis(int ch) {
    Plant::Axis a;
    a.channel = ch;
    a.gain = 3276.8;
    a.tau = 0.005;
    a.counts_per_rev = 0;
    a.position = 0.25 * (ch + 1);
    return a;
}

DriverBoardOptions Options() {
    DriverBoardOptions d;
    d.keys = {{"NumberAxis", "5"}, {"MT3", "13"}, {"MT4", "13"}};
    for (int ch = 0; ch < kPlantAxes; ++ch) d.plant.push_back(ServoAxis(ch));
    return d;
}

// Gains for one output unit per count per second.
void SetUpAndClose(int axis) {
    SysGlobal->hostparams.outoffs[axis] = 100 * (axis + 1);
    SetUpTraceAxis(axis, axiscom[axis], {50, 500, 1000});
    zmu::motion::CTRLRCmd_as(31, axis);
}

using Hash = TraceHash;

void AddSample(Hash& h, Plant& plant) {
    for (int a = 0; a < kAxes; ++a) {
        const zmu::wire::GdC& g = GdC[a];
        h.add(g.dp);
        h.add(g.rp);
        h.add(g.perr);
        h.add(g.mcp);
        h.add(g.mcpf);
        h.add(g.axst);
    }
    for (int a = 0; a < kPlantAxes; ++a) h.add(plant.axis(a).position);
}

// Runs the scenario and returns its trace as the recording's text.
std::string Trace() {
    DriverBoard t(Options());
    EXPECT_EQ(t.b.Load(), 0);
    t.b.RunForMs(20);
    EXPECT_TRUE(t.b.Run([] {
        mxi_mutex.lock();
        for (int a = 0; a < kAxes; ++a) SetUpAndClose(a);
        mxi_mutex.unlock();
    }));
    BlockTrace trace(kBlockMs);
    std::ostringstream& out = trace.out;
    auto run = [&](int n) {
        trace.Run(n, [&](Hash& block) {
            t.b.RunForMs(1);
            AddSample(block, t.plant());
        });
    };
    run(500);  // standstill
    EXPECT_TRUE(t.b.Run([] {
        std::int32_t axes[kAxes];
        double mm[kAxes];
        for (int a = 0; a < kAxes; ++a) axes[a] = a, mm[a] = kJog[a] / 800.0;
        mxi_mutex.lock();
        zmu::motion::MFjr(kAxes, axes, mm);
        mxi_mutex.unlock();
    }));
    run(2500);  // the jogs and their settling
    for (int a = 0; a < kAxes; ++a) {
        char line[128];
        std::snprintf(line, sizeof line, "axis %d dp %a rp %a\n", a, GdC[a].dp, GdC[a].rp);
        out << line;
        EXPECT_EQ(GdC[a].dp, GdC[a].tp) << "axis " << a;
    }
    return out.str();
}

TEST(SampleTrace, AJogInSimulatedTimeGivesTheRecordedTrace) {
    const std::string trace = Trace();
    if (const char* w = std::getenv("ZMU_WRITE_GOLDEN"); w != nullptr && std::strcmp(w, "1") == 0) {
        std::ofstream(SAMPLE_TRACE_GOLDEN) << trace;
        GTEST_SKIP() << "recording written: " << SAMPLE_TRACE_GOLDEN;
    }
    std::ifstream in(SAMPLE_TRACE_GOLDEN);
    ASSERT_TRUE(in) << "no recording at " << SAMPLE_TRACE_GOLDEN;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(trace, golden.str());
}

}  // namespace
}  // namespace runtime_test
