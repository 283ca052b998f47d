// The drive layer as the axis controllers use it: the sample cycle's two drive steps reach
// exactly the axes whose position or output is their drive, the position loop of a drive axis
// never calls the layer, closing and opening a drive's loop go through it; and the set-point
// filter of the drives that close the position loop themselves (cyclic synchronous position):
// the 32-bit target and its wrap, the delayed set-point of the following error, backlash,
// simulation and gear.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "world.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/motortype.h"

namespace zmu::motion::test {
namespace {

// The calls a recording drive saw: 'r' position in, 'w' set-point out, 'o' open, 'c' close.
struct LayerCall {
    char kind;
    int axis;
    bool operator==(const LayerCall&) const = default;
    friend void PrintTo(const LayerCall& c, std::ostream* os) { *os << c.kind << c.axis; }
};
std::vector<LayerCall> calls;

// A drive that records its calls, registered on every axis while a test runs.
struct RecordingDrive final : zmu::motion::Drive {
    void ReadPosition(wire::GdC& g) override { calls.push_back({'r', g.an}); }
    void WriteSetPoint(wire::GdC& g) override { calls.push_back({'w', g.an}); }
    void OpenLoop(wire::GdC& g, int) override { calls.push_back({'o', g.an}); }
    void CloseLoop(wire::GdC& g) override { calls.push_back({'c', g.an}); }
};
RecordingDrive recording;

void RegisterRecordingDrive() {
    for (int a = 0; a < kAxisRecords; ++a) RegisterDrive(a, recording);
}
void UnregisterRecordingDrive() {
    for (int a = 0; a < kAxisRecords; ++a) UnregisterDrive(a, recording);
}

class Drive : public ::testing::Test {
  protected:
    void SetUp() override {
        World::SysGlobalInit(1);
        World::GdCInit(1);
        for (int a = 0; a < kAxisRecords; ++a) {
            w.LeadScrewAxis(a);
            SetUpAxisFromSystemData(w.gdc[a], w.ac[a]);
        }
        calls.clear();
        RegisterRecordingDrive();
    }
    void TearDown() override { UnregisterRecordingDrive(); }

    // Gives axis `a` a motor type and the position source of its row, as the run-time's
    // motor-type update does.
    void Type(int a, std::int32_t code) {
        w.gdc[a].motortype = code;
        w.gdc[a].enctab = MotorTypeOf(code).rpsource;
    }
    wire::GdC& g() { return w.gdc[0]; }
    std::uint32_t Target(double dp) {
        g().dp = dp;
        return static_cast<std::uint32_t>(StdFilterCSP(g()));
    }

    World w;
};

// Which motor types take part in the sample cycle's drive steps.
TEST_F(Drive, TheDriveStepsReachTheAxesWhosePositionOrOutputIsTheirDrive) {
    const struct {
        std::int32_t code;
        bool in, out;
        const char* what;
    } cases[] = {
        {100, true, true, "csp drive"},           {101, true, true, "csv drive"},
        {102, true, true, "cst drive"},           {110, true, true, "simulated csp drive"},
        {112, true, true, "simulated cst drive"}, {121, true, false, "drive read as an indexer"},
        {120, false, false, "encoder terminal"},  {122, false, false, "analog terminal"},
        {0, false, false, "servo with encoder"},  {13, false, false, "virtual axis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int a = 0; a < 3; ++a) Type(a, a == 1 ? c.code : 0);
        calls.clear();
        CTRLRDriveInputs(3);
        CTRLRDriveOutputs(3);
        std::vector<LayerCall> expected;
        if (c.in) expected.push_back({'r', 1});
        if (c.out) expected.push_back({'w', 1});
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(Drive, EachStepVisitsItsAxesOnceInOrderAndStopsAtTheCount) {
    for (int a = 0; a < 5; ++a) Type(a, 100);
    CTRLRDriveInputs(4);
    CTRLRDriveOutputs(3);
    const std::vector<LayerCall> expected = {{'r', 0}, {'r', 1}, {'r', 2}, {'r', 3},
                                             {'w', 0}, {'w', 1}, {'w', 2}};
    EXPECT_EQ(calls, expected);
    calls.clear();
    UnregisterRecordingDrive();
    CTRLRDriveInputs(4);
    CTRLRDriveOutputs(4);
    EXPECT_TRUE(calls.empty()) << "an unbound layer is skipped";
}

// The loop computes the drive's target itself: a sample of closed CSP and velocity-drive loops
// calls nothing of the layer.
TEST_F(Drive, ThePositionLoopOfDriveAxesCallsNothingOfTheLayer) {
    Type(0, 100);
    Type(1, 101);
    for (int a : {0, 1}) {
        UpdateStdFilter(w.gdc[a], w.ac[a]);
        w.gdc[a].rp = w.gdc[a].dp = 40.0;
        ClearStdFilter(w.gdc[a], w.ac[a]);
        w.gdc[a].axst |= wire::kAxstCl;
    }
    for (int k = 1; k <= 5; ++k) {
        w.gdc[0].dp += 7.0;
        CTRLRPids();
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w.gdc[0].mcp, 75) << "the target of the last set-point";
}

TEST_F(Drive, ClosingAndOpeningADrivesLoopGoThroughTheLayer) {
    Type(0, 100);
    g().rp = g().dp = 12.0;
    CloseLoop(g(), w.ac[0], 31);
    // First the target that keeps the drive where it is, then the drive's enable.
    const std::vector<LayerCall> closing = {{'w', 0}, {'c', 0}};
    EXPECT_EQ(calls, closing);
    EXPECT_EQ(g().mcp, 12);
    g().axst |= wire::kAxstCl;
    calls.clear();
    OpenLoop(g(), w.ac[0], 0);
    const std::vector<LayerCall> opening = {{'o', 0}};
    EXPECT_EQ(calls, opening);
}

TEST_F(Drive, CspTargetRoundsAndWrapsModulo32Bits) {
    const struct {
        double dp;
        std::uint32_t out;
    } cases[] = {
        {-5.4, 0xFFFFFFFB},
        {2147483648.0 + 3, 0x80000003},
        {4294967296.0 + 3, 3},
        {2.5, 3},
        {-2.5, 0xFFFFFFFE},
        {-2147483648.0, 0x80000000},
        {0.49, 0},
        {-4294967296.0 * 3 - 1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Target(c.dp), c.out) << c.dp;
        EXPECT_EQ(static_cast<std::uint32_t>(g().mcp), c.out);
    }
    // Offsets add up: drive position offset, coordinate shift, set-point offset, gear.
    g().ecposoffs = 1000, g().encoffs = 200, g().spoffs = 30, g().spadd = 4;
    EXPECT_EQ(Target(1.0), 1235u);
    // A set-point that is not a number keeps the last target.
    EXPECT_EQ(Target(std::nan("")), 1235u);
}

TEST_F(Drive, CspDelayedSetPointOfTheFollowingError) {
    for (int k = 0; k < 12; ++k) g().dphist[k] = 10.0 * k;
    g().rp = 0.0;
    const struct {
        std::int32_t delay;
        float perr;
    } cases[] = {{0, 0}, {21, 0}, {-1, 0}, {1, 5}, {2, 10}, {3, 15}, {4, 20}, {19, 95}, {20, 100}};
    for (const auto& c : cases) {
        g().mpedelay = c.delay;
        StdFilterCSP(g());
        EXPECT_EQ(g().perr, c.perr) << c.delay;
    }
    g().mpedelay = 0;
    g().rp = 3.0, g().spoffs = 1.0;
    StdFilterCSP(g());
    EXPECT_EQ(g().perr, -2.0f) << "set-point - real position + set-point offset";
}

TEST_F(Drive, CspBacklashKeepsItsSideUntilTheSetPointMoves) {
    g().backlash = 10.0;
    g().dphist[0] = 5, g().dphist[1] = 0;
    EXPECT_EQ(Target(0.0), 5u) << "moving up: +backlash/2";
    g().dphist[1] = 5;
    EXPECT_EQ(Target(0.0), 5u) << "standing: the side stays";
    g().dphist[0] = 4;
    EXPECT_EQ(Target(0.0), 0xFFFFFFFBu) << "moving down: -backlash/2";
    g().backlash = 0.0;
    EXPECT_EQ(Target(0.0), 0u);
}

TEST_F(Drive, CspSimulationAndGear) {
    w.cp.MODEREG = 0x1000000;
    g().dphist[0] = 77, g().spoffs = 3;
    StdFilterCSP(g());
    EXPECT_EQ(g().rp, 80.0) << "simulated real position";
    w.cp.MODEREG = 0;

    // Master axis 1 offers its measured position 14, axis 4 its offset 100 (same units as the
    // slave).
    wire::GdC& master = w.gdc[1];
    master.gearon = 2;
    master.rp = 14.0;
    w.gdc[4].gearoffs = 100.0;
    g().spadd = 2.0;
    g().spoffs = 0;
    EXPECT_EQ(Target(0.0), 2u) << "no gear factor: the gear position keeps its value";
    w.os.count = 4;
    g().gearratio[4].ratio = 1.0;  // beyond the configured axes
    EXPECT_EQ(Target(0.0), 2u);
    g().gearratio[1].ratio = 0.5;
    EXPECT_EQ(Target(0.0), 107u) << "the gear sum of every master, the one beyond the count too";
    EXPECT_EQ(g().spadd, 107.0);
}

}  // namespace
}  // namespace zmu::motion::test
