// Limit switches and emergency stops: latching of the hardware and software events with their
// stop positions, SMA holding the set-point at the limit, TOM cutting only an output toward the
// limit, SMD queueing one stop per approach (nothing at standstill), the release conditions, and
// a software limit with stop mode NOFUNC that is not supervised.
#include <gtest/gtest.h>

#include "profile_world.h"
#include "zmu/motion/limits.h"

namespace zmu::motion::test {
namespace {

// The order of the mask arrays: left TOM, right TOM, left SMA, right SMA, left SMD, right SMD.
enum MaskIndex { kLeftTom, kRightTom, kLeftSma, kRightSma, kLeftSmd, kRightSmd };

struct Limits : ::testing::Test {
    Limits() {
        w.Axis(0);
        g.sllincr = -1000.0;
        g.slrincr = 1000.0;
    }
    ProfileWorld w;
    wire::GdC& g = w.g(0);
};

TEST_F(Limits, HardwareEventsLatchWithTheirStopPosition) {
    struct Case {
        MaskIndex mask;
        std::uint32_t event;
        double rp, dp;
        double stop;  // min(rp, x) on the right, max(rp, x) on the left
    };
    const Case cases[] = {
        {kRightSma, 0x40, 500.0, 510.0, 500.0},  {kRightTom, 0x100, 520.0, 510.0, 510.0},
        {kRightSmd, 0x400, 500.0, 510.0, 500.0}, {kLeftSma, 0x1, -500.0, -510.0, -500.0},
        {kLeftTom, 0x4, -520.0, -510.0, -510.0}, {kLeftSmd, 0x10, -500.0, -510.0, -500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        g.emergev = 0;
        for (std::uint32_t& m : g.lstommask) m = 0;
        g.lstommask[c.mask] = 0x4;  // input 2
        g.lshwmask = 0x4;
        g.rp = c.rp;
        g.dp = c.dp;
        g.digi = 0x1;  // another input: nothing
        CtrlrEmerg_LsHw(g);
        EXPECT_EQ(g.emergev, 0u);
        g.digi = 0x4;
        CtrlrEmerg_LsHw(g);
        EXPECT_EQ(g.emergev, c.event);
        EXPECT_EQ(CtrlrAxisOf(0).lsstop[c.mask], c.stop);
        // Latched once: the stop position stays where the event was first seen.
        g.rp += 100.0;
        g.dp += 100.0;
        CtrlrEmerg_LsHw(g);
        EXPECT_EQ(CtrlrAxisOf(0).lsstop[c.mask], c.stop);
    }
}

TEST_F(Limits, SoftwareEventsLatchByStopMode) {
    struct Case {
        MaskIndex mask;
        std::uint32_t side;  // lsswin bit: 1 left, 2 right
        std::uint32_t event;
    };
    const Case cases[] = {
        {kRightSma, 0x2, 0x80}, {kRightTom, 0x2, 0x200}, {kRightSmd, 0x2, 0x800},
        {kLeftSma, 0x1, 0x2},   {kLeftTom, 0x1, 0x8},    {kLeftSmd, 0x1, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        g.emergev = 0;
        for (std::uint32_t& m : g.swtom) m = 0;
        g.swtom[c.mask] = c.side;
        g.lsswin = c.side ^ 0x3;  // the other side: nothing
        CtrlrEmerg_LsSw(g);
        EXPECT_EQ(g.emergev, 0u);
        g.lsswin = c.side;
        CtrlrEmerg_LsSw(g);
        EXPECT_EQ(g.emergev, c.event);
    }
}

// Reaching the right software limit with SMA stops the set-point exactly at slrincr - spadd -
// spoffs; a command away from the limit moves at once and clears the event.
TEST_F(Limits, SoftwareSmaHoldsTheSetPointAtTheLimit) {
    g.spadd = 3.0;
    g.spoffs = 7.0;
    g.emergev = 0x80;
    g.dp = 995.0;  // x = 1005: beyond
    CtrlrEmerg_LsClr(g);
    EXPECT_EQ(g.emergev, 0x80u);
    EXPECT_EQ(g.dphist[1], 1000.0 - 3.0 - 7.0);
    // The set-point may not move further toward the limit ...
    g.dphist[0] = g.dphist[1] + 5.0;
    CtrlrEmerg_LsSma(g);
    EXPECT_EQ(g.dphist[0], g.dphist[1]);
    // ... but away from it at once.
    g.dphist[0] = g.dphist[1] - 5.0;
    CtrlrEmerg_LsSma(g);
    EXPECT_EQ(g.dphist[0], g.dphist[1] - 5.0);
    g.dp = 989.0;  // x = 999 < slrincr
    CtrlrEmerg_LsClr(g);
    EXPECT_EQ(g.emergev, 0u);
}

TEST_F(Limits, TomCutsOnlyAnOutputTowardTheLimit) {
    struct Case {
        std::uint32_t events;
        std::int32_t mcp;
        bool hardware;
        std::int32_t want;
    };
    const Case cases[] = {
        {0x100, 500, true, 0},
        {0x100, -500, true, -500},
        {0x4, -500, true, 0},
        {0x4, 500, true, 500},
        {0x200, 500, false, 0},
        {0x200, -500, false, -500},
        {0x8, -500, false, 0},
        {0x8, 500, false, 500},
        // A software TOM does not cut while the hardware SMA of its side holds the set-point.
        {0x200 | 0x40, 500, false, 500},
        {0x8 | 0x1, -500, false, -500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.events << " " << std::dec << c.mcp);
        g.emergev = c.events;
        g.mcp = c.mcp;
        g.perr = 12.0f;
        if (c.hardware)
            CtrlrEmerg_LsTomHw(g);
        else
            CtrlrEmerg_LsTomSw(g);
        EXPECT_EQ(g.mcp, c.want);
        EXPECT_EQ(g.perr, c.want == c.mcp ? 12.0f : 0.0f);
    }
}

// SMD queues one stop at the stop deceleration while the axis moves toward the limit; nothing
// at standstill with no element in work, nothing while the stop is already in work, nothing
// while the axis moves away.
TEST_F(Limits, SmdStopsOncePerApproach) {
    struct Case {
        std::uint32_t events;
        double dv;
        std::int32_t spop;
        bool queued;
    };
    const Case cases[] = {
        {0x800, 0.0, wire::kOpNone, false},  // at standstill, nothing in work
        {0x800, 2.0, wire::kOpJogAbsolute, true},
        {0x400, 0.0, wire::kOpJogAbsolute, true},    // an element in work at dv = 0
        {0x800, -2.0, wire::kOpJogAbsolute, false},  // moving away
        {0x20, -2.0, wire::kOpJogAbsolute, true},
        {0x10, 2.0, wire::kOpJogAbsolute, false},
        {0x800, 2.0, wire::kOpStop, false},  // the stop is in work already
    };
    w.ac[0].sdec.incr = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.events << " " << c.dv);
        ClearSpooler(g, 1);
        g.ctrlrflags &= ~0x20u;
        g.emergev = c.events;
        g.dv = c.dv;
        g.spop = c.spop;
        CtrlrEmerg_LsSmd(g, w.ac[0]);
        EXPECT_EQ(g.nspooled, c.queued ? 1 : 0);
        if (!c.queued) continue;
        EXPECT_EQ(g.lsm, DefaultMSM[0] - wire::kStopElementBytes);
        EXPECT_TRUE(g.ctrlrflags & 0x20u);
        EXPECT_EQ(g.tv, 0.0);
        wire::StopElement e{};
        std::memcpy(&e, SpoolerBytes(g, g.sprd.offset(), sizeof e), sizeof e);
        EXPECT_EQ(e.opcode, wire::kOpStop);
        EXPECT_EQ(e.dec, 0.25);
    }
}

TEST_F(Limits, HardwareEventStaysLatchedWhileItsInputIsActive) {
    g.lstommask[kRightSma] = 0x4;
    g.lshwmask = 0x4;
    g.rp = g.dp = 500.0;
    g.digi = 0x4;
    CtrlrEmerg_LsHw(g);
    ASSERT_EQ(g.emergev, 0x40u);
    g.dp = 100.0;  // the set-point moved back, the input is still active
    CtrlrEmerg_LsClr(g);
    EXPECT_EQ(g.emergev, 0x40u);
    g.digi = 0;
    CtrlrEmerg_LsClr(g);
    EXPECT_EQ(g.emergev, 0u);
}

TEST_F(Limits, ReleaseConditions) {
    struct Case {
        std::uint32_t event;
        double dp, rp;
        bool released;
    };
    // Software limits at -1000 and 1000; hardware stop positions at -600 and 600.
    const Case cases[] = {
        {0x200, 999.0, 998.0, false},  // TOM: also inside the real position
        {0x200, 999.0, 1001.0, true}, {0x800, 999.0, 2000.0, true}, {0x800, 1000.0, 0.0, false},
        {0x8, -999.0, -998.0, false}, {0x8, -999.0, -1001.0, true}, {0x20, -999.0, 0.0, true},
        {0x400, 599.0, 0.0, true},    {0x400, 601.0, 0.0, false},   {0x100, 599.0, 598.0, false},
        {0x100, 599.0, 600.0, true},  {0x10, -599.0, 0.0, true},    {0x4, -599.0, -598.0, false},
        {0x1, -599.0, 0.0, true},     {0x1, -601.0, 0.0, false},
    };
    for (int k : {kLeftTom, kLeftSma, kLeftSmd}) CtrlrAxisOf(0).lsstop[k] = -600.0;
    for (int k : {kRightTom, kRightSma, kRightSmd}) CtrlrAxisOf(0).lsstop[k] = 600.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.event << std::dec << " " << c.dp);
        g.emergev = c.event;
        g.dp = c.dp;
        g.rp = c.rp;
        g.digi = 0;
        CtrlrEmerg_LsClr(g);
        EXPECT_EQ(g.emergev, c.released ? 0u : c.event);
    }
    // A hardware SMA beyond its stop position holds the set-point there.
    g.emergev = 0x1;
    g.dp = -650.0;
    CtrlrEmerg_LsClr(g);
    EXPECT_EQ(g.dphist[1], -600.0);
}

// The set-up from system data: the stop mode of each software limit chooses its mask; NOFUNC
// leaves the limit unsupervised. The profile generator then latches an SMD limit passed by a
// jog, brakes the axis at the stop deceleration and shows the limit in the status.
TEST_F(Limits, SoftwareSmdLimitStopsAJog) {
    w.ac[0].sll_swt = wire::kSwtNofunc;
    w.ac[0].slr_swt = wire::kSwtSmd;
    SetUpAxisFromSystemData(g, w.ac[0]);
    EXPECT_EQ(g.lsswmask, 0x2u) << "NOFUNC: the left limit is not supervised";
    EXPECT_EQ(g.swtom[kRightSmd], 0x2u);
    w.Axis(0, 0.01, 2.0);
    g.slrincr = 1000.0;
    g.sllincr = -1000.0;
    g.ctrlrflags |= 0x2;  // set home done
    w.Jog(0, wire::kOpJogAbsolute, 5000.0, 0.01, 2.0);
    bool latched = false;
    for (int k = 0; k < 5000 && g.dp < 4000.0; ++k) {
        w.Sample();
        g.dphist[1] = g.dp;  // as the position loop shifts it
        if (g.lsswin & g.lsswmask) CtrlrEmerg_LsSw(g);
        if (g.emergev) CtrlrEmerg_LsClr(g);
        if (g.emergev & 0x800) latched = true;
        if (latched && g.dv == 0.0 && g.profstate == kProfIdle) break;
    }
    EXPECT_TRUE(latched);
    EXPECT_EQ(g.dv, 0.0);
    // Brakes from 2 increments per sample at 0.01: about 200 increments past the limit.
    EXPECT_GT(g.dp, 1000.0);
    EXPECT_LT(g.dp, 1000.0 + 2.0 * 2.0 / (2 * 0.01) + 10.0);
    EXPECT_TRUE(g.axst & wire::kAxstLsrs);
    EXPECT_FALSE(g.axst & wire::kAxstLsls);
}

}  // namespace
}  // namespace zmu::motion::test
