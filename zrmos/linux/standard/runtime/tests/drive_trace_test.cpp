// The sample cycle with EtherCAT drive axes, end to end in simulated time: two cyclic
// synchronous position drives (AKD), a velocity and a torque drive (D1-N) and a virtual axis
// close their loops, hold standstill and jog relative distances of both signs; then the second
// CSP axis follows the first through the electronic gear. The drives' positions come in and
// their set-points go out through the cycle's drive steps: the CSP axes end on their set-points,
// the geared one offset by half its master's, and each drive holds its axis's output word.
//
// After every millisecond of board time each axis's desired and real position, velocity,
// following error, output word, state bits, gear position and drive count are hashed bit for bit,
// one line per 100 ms and the final values. ZMU_DRIVE_TRACE=FILE writes that trace, so that two
// builds of the sample cycle can be compared sample by sample (the trace must not change when
// the cycle's plumbing changes).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "board_fixture.h"
#include "module.h"
#include "trace_support.h"
#include "zmu/board/sync.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

constexpr int kAxes = 5;  // 0, 1 CSP; 2 velocity; 3 torque; 4 virtual
constexpr double kJog[kAxes] = {2000.0, -1500.0, 900.0, 500.0, -700.0};  // increments
constexpr int kBlockMs = 100;

constexpr const char* kBus = "ECSIM V1.0\nEK1100\nAKD\nAKD\nD1N\nD1N\n";

using Hash = TraceHash;

void AddSample(Hash& h) {
    for (int a = 0; a < kAxes; ++a) {
        const zmu::wire::GdC& g = GdC[a];
        h.add(g.dp);
        h.add(g.rp);
        h.add(g.rv);
        h.add(g.perr);
        h.add(g.mcp);
        h.add(g.axst);
        h.add(g.spadd);
        h.add(g.enccount);
    }
}

// The bus position of axis a's drive (the coupler is at 0).
std::uint64_t DriveObject(int a, std::uint16_t index) {
    const zmu::ethercat::Object* o =
        zmu::ethercat::InstalledBus()->slave(static_cast<std::size_t>(a + 1)).Find(index, 0);
    return o != nullptr ? o->value : ~0ull;
}

void ExpectDrivesFollow() {
    EXPECT_EQ(GdC[0].dp, 1200.0);
    EXPECT_EQ(GdC[0].rp, GdC[0].dp) << "the CSP drive reached its set-point";
    EXPECT_EQ(GdC[1].rp, GdC[1].dp + 0.5 * GdC[0].dp) << "the geared CSP drive";
    for (int a : {0, 1})
        EXPECT_EQ(static_cast<std::uint32_t>(DriveObject(a, 0x607A)),
                  static_cast<std::uint32_t>(GdC[a].mcp))
            << "target position of axis " << a;
    EXPECT_EQ(static_cast<std::int32_t>(DriveObject(2, 0x60FF)), GdC[2].mcp) << "target velocity";
    EXPECT_EQ(static_cast<std::int16_t>(DriveObject(3, 0x6071)), GdC[3].mcp) << "target torque";
}

std::string Trace() {
    std::string error;
    auto bus = zmu::ethercat::ParseBusDescription(kBus, "trace", &error);
    EXPECT_TRUE(bus) << error;
    zmu::ethercat::InstallBus(std::move(bus));
    Board b{{{"NumberAxis", "5"},
             {"MT0", "100"},
             {"MT1", "100"},
             {"MT2", "101"},
             {"MT3", "102"},
             {"MT4", "13"}}};
    EXPECT_EQ(b.Load(), 0);
    b.RunForMs(1500);
    EXPECT_TRUE(b.Run([] {
        mxi_mutex.lock();
        for (int a = 0; a < kAxes; ++a) SetUpTraceAxis(a, axiscom[a], {5, 50, 100});
        for (int a = 0; a < kAxes; ++a) zmu::motion::CTRLRCmd_as(31, a);
        mxi_mutex.unlock();
    }));
    BlockTrace trace(kBlockMs);
    std::ostringstream& out = trace.out;
    auto run = [&](int n) {
        trace.Run(n, [&](Hash& block) {
            b.RunForMs(1);
            AddSample(block);
        });
    };
    run(300);
    for (int a = 0; a < kAxes; ++a) {
        EXPECT_TRUE(GdC[a].axst & zmu::wire::kAxstCl) << "axis " << a << " closed";
        char line[96];
        std::snprintf(line, sizeof line, "closed %d axst %x\n", a,
                      static_cast<unsigned>(GdC[a].axst));
        out << line;
    }
    EXPECT_TRUE(b.Run([] {
        std::int32_t axes[kAxes];
        double mm[kAxes];
        for (int a = 0; a < kAxes; ++a) axes[a] = a, mm[a] = kJog[a] / 800.0;
        mxi_mutex.lock();
        zmu::motion::MFjr(kAxes, axes, mm);
        mxi_mutex.unlock();
    }));
    run(1500);
    // The second CSP axis follows the first through the gear while the first jogs back.
    EXPECT_TRUE(b.Run([] {
        mxi_mutex.lock();
        GdC[1].gearratio[0].ratio = 0.5;
        GdC[0].gearon = 1;
        std::int32_t axes[1] = {0};
        double mm[1] = {-1.0};
        zmu::motion::MFjr(1, axes, mm);
        mxi_mutex.unlock();
    }));
    run(1500);
    ExpectDrivesFollow();
    for (int a = 0; a < kAxes; ++a) {
        char line[160];
        std::snprintf(line, sizeof line, "axis %d dp %a rp %a mcp %d axst %x\n", a, GdC[a].dp,
                      GdC[a].rp, GdC[a].mcp, static_cast<unsigned>(GdC[a].axst));
        out << line;
    }
    b.Unload();
    zmu::ethercat::InstallBus(nullptr);
    return out.str();
}

TEST(DriveTrace, DriveAxesFollowTheirSetPointsThroughTheSampleCycle) {
    const std::string trace = Trace();
    if (const char* f = std::getenv("ZMU_DRIVE_TRACE")) std::ofstream(f) << trace;
}

}  // namespace
}  // namespace runtime_test
