// Initialisation and reset: spooler memory from the boot keys, first initialisation, what a reset
// keeps, the loop operations and the spooler clear.
#include <gtest/gtest.h>

#include "world.h"

namespace zmu::motion::test {
namespace {

// Drives the controller's set-up through a World, which holds the axis records (gdc, ac), the
// system record sg and the spooler window. The boot keys must be in place before ReadDefaultMSM
// turns them into DefaultMSM, and ControllerReset then allocates one spooler block for each axis
// from those sizes. After that the tests follow one pattern: fill fields with values that
// initialisation would not leave, call a reset, a single-axis or an all-axis initialisation or a
// loop operation, and check which fields were cleared, derived again or kept.
void SetEnv(std::initializer_list<std::pair<const char*, const char*>> keys) {
    board::BootEnv env;
    for (const auto& [k, v] : keys) env.set(k, v);
    board::set_boot_env(env);
}

// Has to run after set_boot_env and before the first ControllerReset, because the reset allocates
// from DefaultMSM and a later reset keeps the blocks it finds.
void ReadSpoolerSizes() {
    for (int a = 0; a < kAxisRecords; ++a) ReadDefaultMSM(a);
}

// MSM sets the size for every axis and MSM3 overrides it for the axis with index 3, counted from
// zero. A missing key, a zero, or 4294967295, which does not fit a positive 32-bit size, falls
// back to 200000.
TEST(Spooler, BlockSizesFromTheBootKeys) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        std::int32_t others, axis3;
    };
    const std::vector<Case> cases = {
        {"no keys", {}, 200000, 200000},
        {"all and one axis", {{"MSM", "100000"}, {"MSM3", "500000"}}, 100000, 500000},
        {"hexadecimal", {{"MSM", "0x10000"}}, 65536, 65536},
        {"not a size", {{"MSM", "0"}, {"MSM3", "4294967295"}}, 200000, 200000},
    };
    for (const Case& c : cases) {
        World w;
        board::BootEnv env;
        for (const auto& [k, v] : c.keys) env.set(k, v);
        board::set_boot_env(env);
        ReadSpoolerSizes();
        // Taken after the sizes are read and before the reset, so the later difference is exactly
        // what the spooler blocks occupy.
        const std::uint32_t before = w.window->used();
        ASSERT_TRUE(ControllerReset()) << c.name;
        std::uint32_t total = 0;
        for (int a = 0; a < kAxisRecords; ++a) {
            const std::int32_t msm = a == 3 ? c.axis3 : c.others;
            EXPECT_EQ(DefaultMSM[a], msm) << c.name << " axis " << a;
            EXPECT_EQ(w.gdc[a].lsm, msm) << c.name << " axis " << a;
            EXPECT_EQ(CtrlrAxisOf(a).spoolsize, msm) << c.name;
            const wire::GdC& g = w.gdc[a];
            EXPECT_FALSE(g.spbase.is_null());
            // Each block is 11000 bytes longer than the size the axis reports as free: with no
            // keys, lsm is 200000 while 211000 bytes are taken. The whole length has to resolve
            // inside the window.
            EXPECT_NE(g.spbase.resolve(w.span(), static_cast<std::size_t>(msm) + 11000), nullptr);
            // Write and read references both at the base mean an empty spooler.
            EXPECT_EQ(g.spwr, g.spbase);
            EXPECT_EQ(g.sprd, g.spbase);
            total += static_cast<std::uint32_t>(msm) + 11000;
        }
        EXPECT_EQ(w.window->used() - before, total) << c.name;

        // A later reset allocates nothing; the unload frees every block.
        ASSERT_TRUE(ControllerReset());
        EXPECT_EQ(w.window->used() - before, total);
        CTRLRFreeMemory();
        EXPECT_EQ(w.window->used(), before);
        EXPECT_TRUE(w.gdc[0].spbase.is_null());
    }
}

TEST(Spooler, FailedAllocationTerminates) {
    World w;
    board::LogCapture log;
    // The request is the key plus the extra 11000 bytes, hence the 9011000 in the messages. All
    // axes share this size, yet termination is counted once, so the first failure ends the
    // allocation. The message counts axes from one.
    SetEnv({{"MSM", "9000000"}});  // more than the whole window
    ReadSpoolerSizes();
    EXPECT_FALSE(ControllerReset());
    EXPECT_EQ(w.terminated, 1);
    EXPECT_TRUE(log.contains("Error at Allocation Spooler Memory (9011000 bytes) for axis 1\n"));
    EXPECT_TRUE(log.contains("  malloc(9011000)!\n"));
}

// A table attached with entries left null gets every entry's default: the library calls each
// without a check, and a reset runs on them (the lock stays null: no lock).
TEST(Spooler, AnEmptyServicesTableTakesTheDefaults) {
    World w;
    // Hands the present records back and replaces just the services, so the reset further down
    // still works on this World.
    CtrlrAttach(CtrlrRecordsOf(), CtrlrServices{});
    const CtrlrServices& s = CtrlrServicesOf();
    EXPECT_NE(s.UpdateMotorType, nullptr);
    EXPECT_NE(s.ZRMOSTerminate, nullptr);
    EXPECT_NE(s.ProcStop_, nullptr);
    EXPECT_NE(s.InterruptActive, nullptr);
    ASSERT_NE(s.verbose, nullptr);
    EXPECT_EQ(*s.verbose, 0);
    EXPECT_NE(s.AxisBootKeysOf, nullptr);
    EXPECT_EQ(s.rt_mutex, nullptr);
    EXPECT_EQ(s.InterruptActive(), 0);
    EXPECT_EQ(s.AxisBootKeysOf(3).ecinp, -1);
    ASSERT_TRUE(ControllerReset());
    // Nothing is compared here: the call has to come back through the default services without
    // reaching a null entry.
    CTRLRCmd_as(9999, 0);  // an unknown axis command: the internal-error report
}

// The World member is constructed before SetUp runs, so the reset already finds its records. Each
// test of this fixture therefore starts after the first initialisation, and a failed assertion in
// SetUp skips the test body.
class Init : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ControllerReset()); }
    World w;
};

TEST_F(Init, FirstInitialisationForcesOutputsAndDisplayUnit) {
    for (int a = 0; a < kAxisRecords; ++a) {
        const wire::GdC& g = w.gdc[a];
        const wire::AXISCOM& ac = w.ac[a];
        EXPECT_EQ(ac.mcpmin, -10.0);
        EXPECT_EQ(ac.mcpmax, 10.0);
        EXPECT_EQ(ac.prdu, wire::kUnitCounts);
        EXPECT_EQ(g.outscale, 65536.0);
        // The limits of -10 and 10 map to the full output range of -32767 to 32767.
        EXPECT_FLOAT_EQ(g.mcplo, -32767.0f);
        EXPECT_FLOAT_EQ(g.mcphi, 32767.0f);
        EXPECT_EQ(g.syncbit, 1u << a);
        EXPECT_EQ(g.recperiod, 1);
        EXPECT_EQ(g.spop, 167);
        EXPECT_EQ(g.zoindex, -1);
        EXPECT_EQ(g.ctrlrflags & 0x10, 0u);
        EXPECT_EQ(g.tsptr.resolve(w.span()), &g.jovr);
        // The reference points four bytes into dp, which on a little-endian machine is the half of
        // the double with sign and exponent.
        EXPECT_EQ(reinterpret_cast<const char*>(g.dphigh.resolve(w.span())),
                  reinterpret_cast<const char*>(&g.dp) + 4);
        EXPECT_EQ(g.jovr, 1.0);
        EXPECT_EQ(g.posscalef, -1.0);
    }
    // The low 26 bits, one for each configured axis.
    EXPECT_EQ(w.sg->axmask, 0x3FFFFFFu);
    EXPECT_EQ(w.ac[0].gf.val, 1.0);  // placeholder system data until a download
    EXPECT_FALSE(CtrlrFirstReset());
}

TEST_F(Init, ResetKeepsSystemDataAndFactors) {
    w.LeadScrewAxis(1);
    w.ac[1].mcpmax = 5.0;
    // The factors are derived here from the changed system data. The reset that follows must
    // neither put the placeholder gf of 1.0 back nor lose the new limit.
    SetUpAxisFromSystemData(w.gdc[1], w.ac[1]);
    ASSERT_TRUE(ControllerReset());
    EXPECT_EQ(w.ac[1].mcpmax, 5.0);
    EXPECT_EQ(w.ac[1].gf.val, 5.0);
    EXPECT_DOUBLE_EQ(w.gdc[1].dpfactor, 800.0);
    // Half of the full range: 32767 * 5 / 10 = 16383.5, with the fraction dropped.
    EXPECT_FLOAT_EQ(w.gdc[1].mcphi, 16383.0f);
}

TEST_F(Init, CspDriveKeepsItsOutputWord) {
    w.gdc[0].motortype = 100;
    w.gdc[1].motortype = 0;
    // Both axes start from the same word, so the motor type alone decides: type 100 keeps 777 and
    // type 0 is set to zero.
    w.gdc[0].mcp = w.gdc[1].mcp = 777;
    CTRLRInit_as(0);
    CTRLRInit_as(1);
    EXPECT_EQ(w.gdc[0].mcp, 777);
    EXPECT_EQ(w.gdc[1].mcp, 0);
}

TEST_F(Init, AxisInitialisationClearsTheMotionState) {
    wire::GdC& g = w.gdc[4];
    g.axst |= wire::kAxstCl | wire::kAxstDhef | wire::kAxstLpsf;
    g.rp = g.dp = g.tp = 9;
    for (double& h : g.dphist) h = 9;
    g.posoffs = g.posoffsact = 3;
    g.emergev = 0x41;
    g.spadd = 2;
    // The two offsets differ from zero and from each other, so that the sum is visible: 1 + 5 = 6
    // ends in ecposoffs while encoffs becomes zero, and the total offset is not lost.
    g.encoffs = 5;
    g.ecposoffs = 1;
    g.ctrlrflags |= 0x200 | 0x80;
    g.mpetrip = 1;
    CTRLRInit_as(4);
    EXPECT_EQ(g.axst & (wire::kAxstCl | wire::kAxstDhef | wire::kAxstLpsf), 0u);
    EXPECT_EQ(g.rp, 0.0);
    EXPECT_EQ(g.dp, 0.0);
    for (int k = 1; k < 12; ++k) EXPECT_EQ(g.dphist[k], 0.0) << k;
    EXPECT_EQ(g.posoffs, 0.0);
    EXPECT_EQ(g.posoffsact, 0.0);
    EXPECT_EQ(g.emergev, 0u);
    EXPECT_EQ(g.spadd, 0.0);
    EXPECT_EQ(g.encoffs, 0.0);
    EXPECT_EQ(g.ecposoffs, 6.0);  // the old encoder offset goes to the drive's offset
    EXPECT_EQ(g.ctrlrflags & (0x200 | 0x80), 0u);
    EXPECT_EQ(g.mpetrip, 0);
    EXPECT_EQ(g.axst & wire::kAxstPe, wire::kAxstPe);  // spooler cleared: profile ended
}

// The words every initialisation sets beside the motion state: the eight supervision words of
// the output stage (the stall monitor) cleared, the filter's dead-band word, and the message
// buffer of SysGlobal in both message words.
TEST_F(Init, AxisInitialisationSetsSupervisionDeadBandAndMessageWords) {
    for (int a = 0; a < kAxisRecords; ++a) EXPECT_EQ(CtrlrAxisOf(a).deadband, 1e-10) << a;
    wire::GdC& g = w.gdc[4];
    CtrlrAxis& x = CtrlrAxisOf(4);
    g.stallout = 3.0;
    g.stallref = 4.0;
    g.stallmove = 5.0;
    g.stallsamples = 6;
    g.stallcount = 7;
    x.deadband = 0.5;
    // An arbitrary offset. The test compares it as a number and never resolves it.
    w.sg->msgstr = wire::Ref32<char>(0x1230);
    x.msgstr[0] = x.msgstr[1] = {};
    CTRLRInit_as(4);
    EXPECT_EQ(g.stallout, 0.0);
    EXPECT_EQ(g.stallref, 0.0);
    EXPECT_EQ(g.stallmove, 0.0);
    EXPECT_EQ(g.stallsamples, 0);
    EXPECT_EQ(g.stallcount, 0);
    EXPECT_EQ(x.deadband, 1e-10);
    EXPECT_EQ(x.msgstr[0].offset(), 0x1230u);
    EXPECT_EQ(x.msgstr[1].offset(), 0x1230u);
}

TEST_F(Init, BootKeysAreCopied) {
    board::LogCapture log;
    w.verbose = 1;
    AxisBootKeys k;
    k.recsrc1 = 2;
    k.tverz = 0.002;
    k.tverzf = 0.003;
    k.ecout = 3;
    k.ecouttype = 4;
    k.mpedelay = 8;
    // The keys must be stored before the axis is initialised, as that is when they are copied.
    // ecinp is not set here and arrives with its default of -1.
    w.bootkeys[2] = k;
    CTRLRInit_as(2);
    EXPECT_EQ(w.gdc[2].recsrc1, 2);
    EXPECT_EQ(CtrlrAxisOf(2).tverz, 0.002);
    EXPECT_EQ(CtrlrAxisOf(2).tverzf, 0.003);
    EXPECT_EQ(w.gdc[2].ecout, 3);
    EXPECT_EQ(w.gdc[2].ecouttype, 4);
    EXPECT_EQ(w.gdc[2].mpedelay, 8);
    EXPECT_EQ(w.gdc[2].ecinp, -1);
    // The log counts axes from one, so index 2 appears as A3.
    EXPECT_TRUE(log.contains("A3: ECOUTTYPE = 4\n"));
}

TEST(InitAlarm, SerialBusAlarmMasksByMotorType) {
    // Uses its own World instead of the fixture, because the motor types have to be set before the
    // first reset builds the masks.
    World w;
    const std::int32_t types[8] = {1, 4, 2, 22, 16, 26, 31, 33};
    for (int a = 0; a < 8; ++a) w.motortypes[a] = types[a];
    w.motortypes[9] = 1;  // axes from 8 on have no alarm inputs
    ASSERT_TRUE(ControllerReset());
    const std::int32_t expect[5] = {0x154, 0x515, 0x51, 0x15, 0x515};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.sg->alarmmask[i], expect[i]) << i;
    // A reset starts from clear words.
    ASSERT_TRUE(ControllerReset());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.sg->alarmmask[i], expect[i]) << i;
}

TEST(InitAll, OnlyConfiguredAxesAndTheSyncWord) {
    World w;
    // Three configured axes give the mask (1 << 3) - 1 = 0x7. Index 3 is the first axis outside
    // it, so CTRLRInit leaves its rp at 5.
    w.os.count = 3;
    ASSERT_TRUE(ControllerReset());
    EXPECT_EQ(w.sg->axmask, 0x7u);
    w.gdc[2].rp = 5;
    w.gdc[3].rp = 5;
    w.sg->syncbits = 0x5;
    CTRLRInit();
    EXPECT_EQ(w.gdc[2].rp, 0.0);
    EXPECT_EQ(w.gdc[3].rp, 5.0);
    EXPECT_EQ(w.sg->syncbits, 0u);
}

// Mode 1 ends the profile, drops the kAxstSaf bit and restarts pcapndx. Mode 0 leaves the status
// bits alone and changes profstate just when it was -1. Mode 2 ends the profile and clears all
// three bits. The spooler itself is emptied in every mode.
TEST_F(Init, ClearSpoolerModes) {
    struct Case {
        int mode;
        std::int32_t profstate_before, profstate_after;
        std::uint32_t axst_before, axst_after;
    };
    const std::uint32_t pe = wire::kAxstPe, ip = wire::kAxstIp, saf = wire::kAxstSaf;
    const Case cases[] = {
        {1, 3, 1, ip | saf, ip | pe},
        {0, -1, 1, pe | ip | saf, pe | ip | saf},
        {0, 3, 3, ip, ip},
        {2, 3, 1, pe | ip | saf, 0},
    };
    for (const Case& c : cases) {
        // The cases share one record, so each writes every field it checks and does not depend on
        // the case before.
        wire::GdC& g = w.gdc[5];
        g.profstate = c.profstate_before;
        g.axst = c.axst_before;
        g.nspooled = 4;
        g.lsm = 17;
        // Moves the write reference 96 bytes past the base, as if elements had been stored, so its
        // return to the base is visible.
        g.spwr = wire::Ref32<std::uint8_t>(g.spbase.offset() + 96);
        g.npathseg = 2;
        g.ctrlrflags |= 0x20 | 0x100;
        g.pcapndx = 9;
        ClearSpooler(g, c.mode);
        EXPECT_EQ(g.profstate, c.profstate_after) << c.mode;
        EXPECT_EQ(g.axst, c.axst_after) << c.mode;
        EXPECT_EQ(g.nspooled, 0);
        EXPECT_EQ(g.lsm, DefaultMSM[5]);
        EXPECT_EQ(g.spwr, g.spbase);
        EXPECT_EQ(g.npathseg, 0);
        EXPECT_EQ(g.ctrlrflags & (0x20 | 0x100), 0u);
        EXPECT_EQ(g.pcapndx, c.mode == 1 ? 0 : 9);
    }
}

TEST_F(Init, ClosingAndOpeningTheLoop) {
    wire::GdC& g = w.gdc[6];
    wire::AXISCOM& ac = w.ac[6];
    ac.dopaebits = 0x30;
    g.rp = 1000;
    // Closing takes the real position as set-point and fills the whole history with it. With no
    // velocity the history is flat, so the first sample sees no step.
    CloseLoop(g, ac, 31);
    EXPECT_EQ(g.axst & wire::kAxstCl, wire::kAxstCl);
    EXPECT_EQ(g.axst & wire::kAxstClosing, 0u);
    EXPECT_EQ(g.digo & 0x30, 0x30u);
    EXPECT_EQ(g.ctrlrflags & 0x8000, 0x8000u);
    EXPECT_EQ(g.dp, 1000.0);
    for (double h : g.dphist) EXPECT_EQ(h, 1000.0);
    EXPECT_EQ(g.rplast, 1000.0);

    OpenLoop(g, ac, 0);
    EXPECT_EQ(g.axst & wire::kAxstCl, 0u);
    EXPECT_EQ(g.digo & 0x30, 0u);
    EXPECT_EQ(g.ctrlrflags & 0x8000, 0u);

    // Closing at a velocity keeps moving at it: the history is a ramp.
    g.rv = 2.5;
    // Entry k of the history is rp + rv * (1 - k): 1002.5 for k = 0, 1000 for k = 1 and 995 for k
    // = 3. rplast lies one sample back, at 1000 - 2.5 = 997.5.
    CloseLoop(g, ac, 2004);
    EXPECT_EQ(g.dv, 2.5);
    EXPECT_EQ(g.dphist[0], 1002.5);
    EXPECT_EQ(g.dphist[1], 1000.0);
    EXPECT_EQ(g.dphist[3], 995.0);
    EXPECT_EQ(g.rplast, 997.5);

    // A held loop does not close.
    OpenLoop(g, ac, 1);
    g.ctrlrflags |= 0x200;
    CloseLoop(g, ac, 31);
    EXPECT_EQ(g.axst & wire::kAxstCl, 0u);
}

TEST_F(Init, OpeningTheLoopOfAGearMasterKeepsItsSlavesInPlace) {
    wire::GdC& g = w.gdc[7];
    CloseLoop(g, w.ac[7], 31);
    g.gearon = 1;
    g.gearoffs = 4;
    g.spoffs = 1;
    // Written after CloseLoop, which fills the history and would overwrite it.
    g.dphist[1] = 50;
    OL_fromHP(0, 7);
    EXPECT_EQ(g.gearon, 0);
    EXPECT_EQ(g.gearoffs, 47.0);  // 50 + 1 - 4
    EXPECT_EQ(g.mcp, 0);
    EXPECT_EQ(g.axst & wire::kAxstCl, 0u);
}

TEST_F(Init, SetHomeRebasesWithoutMotion) {
    wire::GdC& g = w.gdc[8];
    g.rp = 1000;
    CloseLoop(g, w.ac[8], 31);
    // Set after CloseLoop for the same reason. g.dp itself is still 1000, so the expected 2.0
    // shows that the new set-point comes from dphist[1]: 1002 - 1000. The target shifts by the
    // same 1000, from 1500 to 500.
    g.dphist[1] = 1002;  // two increments of following error
    g.tp = 1500;
    g.emergev = 0x4;
    CTRLRShp_as(8, 0.0);
    EXPECT_DOUBLE_EQ(g.rp, 0.0);
    EXPECT_DOUBLE_EQ(g.dp, 2.0);  // the following error stays
    EXPECT_DOUBLE_EQ(g.tp, 500.0);
    EXPECT_DOUBLE_EQ(g.enccount, 0.0);
    EXPECT_EQ(g.emergev, 0u);
    EXPECT_EQ(g.ctrlrflags & 0x2, 0x2u);  // software limits supervised
}

TEST_F(Init, EventFlagsFromTheAxisStatus) {
    w.os.count = 4;
    // A stale flag: the update has to build all flags anew, so this one must drop to zero although
    // no configured axis reports it.
    w.cp.eventerr[6] = 1;
    w.gdc[0].axst = 0x10;        // right hardware limit
    w.gdc[1].axst = 0x80 | 0x2;  // position error, emergency off
    w.gdc[5].axst = 0x8000;      // not a configured axis
    CTRLRUpdateEventErrs();
    const std::int32_t expect[7] = {0, 1, 0, 1, 0, 1, 0};
    for (int e = 0; e < 7; ++e) EXPECT_EQ(w.cp.eventerr[e], expect[e]) << e;
}

}  // namespace
}  // namespace zmu::motion::test
