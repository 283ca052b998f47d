// The machine functions on a loaded simulated board, each against the calls it makes of its
// neighbours (recorded in place of the axis controllers, special commands and busy waits
// through the seam of seam.h, and of the EtherCAT drives through the axis controllers' drive
// layer; task control runs on the real task records, its run ends recorded through the seam as
// well).
#include "machine/mf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "seam.h"
#include "link/mxi.h"
#include "cycle/tasktimer.h"
#include "zmu/motion/axislists.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/simboard/vcard.h"
#include "zmu/tasks/nc.h"

using namespace zmu::runtime;
// The axis commands on lists of axes are the axis controllers' own; the dispatcher and the
// interpreter call them there.
using zmu::motion::MFazo;
using zmu::motion::MFCmdCtrlr;
using zmu::motion::MFlpr_as;
using zmu::motion::MFlprs;
using zmu::motion::MFutrovr;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;

std::vector<std::string> calls;
int udelay_calls_until_drives_done = -1;  // MFrs test: udelays after which ecaxisreq clears
std::int32_t ifs_from_board = 0;

std::string Call(const char* name, std::initializer_list<long long> args) {
    std::string s = name;
    for (long long a : args) s += " " + std::to_string(a);
    return s;
}

// The event-error words of gcncp hold 0 or 1 once the axis controllers have rebuilt them; a
// spoiled word shows that no rebuild came after the spoiling.
constexpr std::int32_t kSpoiled = 5;
void SpoilEventWords() {
    for (std::int32_t& w : gcncp.eventerr) w = kSpoiled;
}
bool EventWordsRebuilt() {
    for (std::int32_t w : gcncp.eventerr)
        if (w == kSpoiled) return false;
    return true;
}

Seam Recording() {
    Seam s{};
    s.CTRLRCmd_as = [](std::int32_t code, std::int32_t axis) {
        calls.push_back(Call("cmd", {code, axis}));
    };
    s.CTRLRWaitSyncSema = [](int n, const std::int32_t* axes) {
        std::string c = Call("wait", {n});
        for (int i = 0; i < n; ++i) c += " " + std::to_string(axes[i]);
        calls.push_back(c);
    };
    s.CTRLRSetSyncSema = [](int n, const std::int32_t* axes) {
        std::string c = Call("set", {n});
        for (int i = 0; i < n; ++i) c += " " + std::to_string(axes[i]);
        calls.push_back(c);
    };
    s.NDXRra = [](std::int32_t axis) {
        calls.push_back(Call("ra", {axis}));
        SpoilEventWords();
        return 0;
    };
    s.NDXRrs = [] {
        calls.push_back("rs");
        return 0;
    };
    s.NDXRshp = [](std::int32_t axis, double raw) {
        calls.push_back(Call("shp", {axis, static_cast<long long>(raw * 10)}));
        return 0;
    };
    s.EpmUpdateIfs = [] { return ifs_from_board; };
    s.udelay = [](std::uint32_t us) {
        calls.push_back(Call("udelay", {us}));
        if (udelay_calls_until_drives_done > 0 && --udelay_calls_until_drives_done == 0)
            SysGlobal->ecaxisreq = 0;
    };
    return s;
}

// The drive of every axis while a test runs: a drive's opening is recorded; the rest goes on to
// the drive that was registered on the axis before.
struct OpeningRecorder final : zmu::motion::Drive {
    std::array<zmu::motion::Drive*, zmu::motion::kAxisRecords> saved{};
    zmu::motion::Drive* Saved(const wire::GdC& g) const {
        return saved[static_cast<std::size_t>(&g - GdC)];
    }
    void ReadPosition(wire::GdC& g) override {
        if (zmu::motion::Drive* d = Saved(g)) d->ReadPosition(g);
    }
    void WriteSetPoint(wire::GdC& g) override {
        if (zmu::motion::Drive* d = Saved(g)) d->WriteSetPoint(g);
    }
    void OpenLoop(wire::GdC& g, int reason) override {
        calls.push_back(Call("ec_open", {static_cast<long long>(&g - GdC), reason}));
    }
    void CloseLoop(wire::GdC& g) override {
        if (zmu::motion::Drive* d = Saved(g)) d->CloseLoop(g);
    }
};
OpeningRecorder opening_recorder;

class MachineFunctions : public testing::Test {
  protected:
    void SetUp() override {
        opening_recorder.saved = {};
        ASSERT_EQ(b.Load(), 0);
        seam = Recording();
        for (int a = 0; a < zmu::motion::kAxisRecords; ++a) {
            opening_recorder.saved[static_cast<std::size_t>(a)] = zmu::motion::DriveOn(a);
            zmu::motion::RegisterDrive(a, opening_recorder);
        }
        calls.clear();
        udelay_calls_until_drives_done = -1;
    }
    void TearDown() override {
        seam = {};
        for (int a = 0; a < zmu::motion::kAxisRecords; ++a) {
            zmu::motion::UnregisterDrive(a, opening_recorder);
            if (zmu::motion::Drive* d = opening_recorder.saved[static_cast<std::size_t>(a)])
                zmu::motion::RegisterDrive(a, *d);
        }
    }

    // Runs `f` as a host command does: in the mailbox context with mxi_mutex held.
    void Do(std::function<void()> f) {
        b.Run(
            [&] {
                zmu::board::MutexGuard g(mxi_mutex);
                f();
            },
            zmu::board::ContextKind::Mailbox);
    }

    Board b{{{"NumberAxis", "4"}}};
};

using Calls = std::vector<std::string>;

TEST_F(MachineFunctions, LedsOnlyTheValueOneDarkens) {
    zmu::simboard::Cpld& cpld = b.card->cpld();
    struct Case {
        void (*write)(std::int32_t);
        std::int32_t (*read)();
        std::uint8_t bit;
    };
    const Case cases[] = {
        {MFWrLedGn, MFRdLedGn, 1}, {MFWrLedYl, MFRdLedYl, 2}, {MFWrLedRd, MFRdLedRd, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bit));
        std::int32_t dark = -1, lit = -1;
        Do([&] {
            c.write(1);
            dark = c.read();
        });
        EXPECT_EQ(dark, 1);
        EXPECT_EQ(cpld.led_port() & c.bit, c.bit);
        Do([&] {
            c.write(2);  // any value but 1 lights the LED
            lit = c.read();
        });
        EXPECT_EQ(lit, 0);
        EXPECT_EQ(cpld.led_port() & c.bit, 0);
    }
}

TEST_F(MachineFunctions, LineToTheHostAndLedsOff) {
    zmu::board::vcard::VcardRegs& regs = b.card->regs();
    std::int32_t raised = -1, dropped = -1;
    Do([&] {
        MFWrIrqPc(0);
        raised = MFRdIrqPc();
    });
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(regs.host_irq & zmu::board::vcard::kHostIrqBit, zmu::board::vcard::kHostIrqBit);

    Do([] {
        MFWrLedGn(0);
        MFWrLedYl(0);
        MFWrLedRd(0);
    });
    b.card->cpld().clear_led_trace();
    Do([&] {
        LedsOff();
        dropped = MFRdIrqPc();
    });
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(regs.host_irq & zmu::board::vcard::kHostIrqBit, 0u);
    const auto& trace = b.card->cpld().led_trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0].port & 7, 4) << "red first";
    EXPECT_EQ(trace[1].port & 7, 6) << "then yellow";
    EXPECT_EQ(trace[2].port & 7, 7) << "then green";
}

TEST_F(MachineFunctions, AxisListFunctions) {
    const std::int32_t list[] = {static_cast<std::int32_t>(0x50000001u), 2};
    struct Case {
        const char* name;
        std::function<void()> run;
        Calls expected;
    };
    const Case cases[] = {
        {"MFCmdCtrlr takes the low 24 bits",
         [&] { MFCmdCtrlr(31, 2, list); },
         {"cmd 31 1", "cmd 31 2"}},
        {"MFutrovr",
         [&] { MFutrovr(2, list); },
         {"wait 2 1342177281 2", "cmd 83 1", "cmd 83 2", "set 2 1342177281 2"}},
        {"MFazo on every axis",
         [] { MFazo(3); },
         {"wait 4 0 1 2 3", "cmd 35 0", "cmd 35 1", "cmd 35 2", "cmd 35 3", "set 4 0 1 2 3",
          "wait 4 0 1 2 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Do(c.run);
        EXPECT_EQ(calls, c.expected);
    }
    for (int a = 0; a < 4; ++a) EXPECT_EQ(GdC[a].zoindex, 3);
}

// Period recording: the axis controller of the axis takes the period (0 ends it).
TEST_F(MachineFunctions, PeriodRecordingReachesTheAxis) {
    for (const std::int32_t period : {5, 0}) {
        GdC[2].lpperiod = -1;
        Do([&] { MFlps(2, period); });
        EXPECT_EQ(GdC[2].lpperiod, period);
        EXPECT_EQ(GdC[1].lpperiod, 0) << "no other axis";
    }
}

TEST_F(MachineFunctions, ResetOfListedAxesOpensEtherCATDrivesFirst) {
    GdC[1].motortype = 100;
    GdC[1].axst |= wire::kAxstCl;
    GdC[2].motortype = 121;
    GdC[2].axst |= wire::kAxstCl | wire::kAxstClosing;
    GdC[3].motortype = 110;  // a drive whose loop is open: nothing to open
    const std::int32_t list[] = {0, 1, 2, 3};
    Do([&] { MFra(4, list); });
    EXPECT_EQ(calls, (Calls{"ra 0", "ec_open 1 0", "udelay 1000", "ra 1", "ra 2", "ra 3"}));
    EXPECT_TRUE(EventWordsRebuilt()) << "the event-error summary is rebuilt after the last reset";
    EXPECT_EQ(GdC[1].axst & (wire::kAxstCl | wire::kAxstClosing), wire::kAxstClosing);
    EXPECT_EQ(GdC[2].axst & (wire::kAxstCl | wire::kAxstClosing), 0u);

    calls.clear();
    SpoilEventWords();
    Do([] { MFra(0, nullptr); });
    EXPECT_TRUE(calls.empty()) << "an empty list only recomputes the summary";
    EXPECT_TRUE(EventWordsRebuilt());
}

TEST_F(MachineFunctions, TaskResetsGoThroughThePendingList) {
    const std::int32_t abc[] = {3, 0, 2};
    Do([&] { MFraFromQPL(3, abc); });
    EXPECT_EQ(calls, (Calls{"udelay 1000", "ra 2"}));
    EXPECT_TRUE(EventWordsRebuilt()) << "the event-error summary is rebuilt after the reset";
    EXPECT_EQ(NdxrCmdPending.code, 33);
    EXPECT_EQ(NdxrCmdPending.count, 2);
    EXPECT_EQ(NdxrCmdPending.axis[0], 3);
    EXPECT_EQ(NdxrCmdPending.axis[1], 0);

    calls.clear();
    const std::int32_t one[] = {1};
    Do([&] { MFraFromQPL(1, one); });
    EXPECT_EQ(calls, (Calls{"udelay 1000", "ra 1"}));
    EXPECT_TRUE(EventWordsRebuilt());
    EXPECT_EQ(NdxrCmdPending.code, 0) << "one axis leaves the list empty";

    calls.clear();
    std::int32_t many[27] = {};
    SpoilEventWords();
    Do([&] { MFraFromQPL(27, many); });
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(EventWordsRebuilt()) << "a refused list changes nothing";
    EXPECT_TRUE(b.Logged("MFraFromQPL: 27 axes do not fit into the pending list"));
}

TEST_F(MachineFunctions, TaskSetPositionsGoThroughThePendingList) {
    GdC[0].rpfactor = GdC[2].rpfactor = GdC[3].rpfactor = 1.0;
    Do([] {
        MFshpFromQPL(3, 30.0);
        MFshpFromQPL(0, 5.0);
        MFshpFromQPL(2, -7.0);
    });
    const std::int32_t abc[] = {3, 0, 2};
    calls.clear();
    Do([&] { MFshpPendingFromQPL(3, abc); });
    EXPECT_EQ(calls, (Calls{Call("shp", {2, -70})})) << "the last axis at once";
    EXPECT_EQ(NdxrCmdPending.code, 9);
    EXPECT_EQ(NdxrCmdPending.count, 2);
    EXPECT_EQ(NdxrCmdPending.axis[0], 3);
    EXPECT_EQ(NdxrCmdPending.axis[1], 0);
    EXPECT_EQ(NdxrCmdPending.value[3], 30.0);

    calls.clear();
    const std::int32_t one[] = {0};
    Do([&] { MFshpPendingFromQPL(1, one); });
    EXPECT_EQ(calls, (Calls{Call("shp", {0, 50})}));
    EXPECT_EQ(NdxrCmdPending.code, 0) << "one axis leaves the list empty";

    calls.clear();
    std::int32_t many[27] = {};
    Do([&] { MFshpPendingFromQPL(27, many); });
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(b.Logged("MFshpPendingFromQPL: 27 axes do not fit into the pending list"));
}

TEST_F(MachineFunctions, SystemResetWaitsForTheDrivesAtMost501Times) {
    GdC[0].motortype = 101;
    GdC[0].axst |= wire::kAxstCl;
    SysGlobal->ecaxisreq = GdC[0].syncbit;
    udelay_calls_until_drives_done = 3;
    Do([] { MFrs(); });
    EXPECT_EQ(calls, (Calls{"ec_open 0 0", "udelay 1000", "udelay 1000", "udelay 1000", "rs"}));

    calls.clear();
    GdC[0].axst |= wire::kAxstCl;
    SysGlobal->ecaxisreq = GdC[0].syncbit;
    udelay_calls_until_drives_done = -1;  // the drive never reports
    Do([] { MFrs(); });
    ASSERT_EQ(calls.size(), 1u + 501u + 1u);
    EXPECT_EQ(calls.back(), "rs") << "the system is reset anyway";
    SysGlobal->ecaxisreq = 0;
}

TEST_F(MachineFunctions, SetHomeRoundsHalfAwayFromZero) {
    struct Case {
        double rpfactor, position;
        long long posted_times_10;
    };
    const Case cases[] = {{1, 2.5, 30},   {1, -2.5, -30}, {1, 2.4999, 20},
                          {4, 0.625, 30}, {2, -1.2, -20}, {1, 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        calls.clear();
        GdC[1].rpfactor = c.rpfactor;
        Do([&] { MFshp(1, c.position); });
        EXPECT_EQ(calls, Calls{Call("shp", {1, c.posted_times_10})});
        Do([&] { MFshpFromQPL(1, c.position); });
        EXPECT_EQ(NdxrCmdPending.value[1] * 10, static_cast<double>(c.posted_times_10));
    }
}

// The task library reports a run's end to the axis controllers; the recorder notes the task and
// the state word the task has at that moment.
void RecordRunEnds(std::int32_t task, std::uint32_t) {
    calls.push_back(Call("run_ends", {task, GdNcs[task].tskstate}));
}

TEST_F(MachineFunctions, TaskControlCodes) {
    // Only the run ends are recorded: what the commands ask of the axis controllers (the spooler
    // start starts the spoolers) runs.
    seam = {};
    seam.TaskMotionEnds = RecordRunEnds;
    // A start or a reset ends the task's run before the command; a stop (which pauses the run),
    // continue, single step and the spooler start end no run. (The host's reset is 213: 34 is no
    // task control code here.) Each case begins with the task running: a run's end seen while the
    // task still runs came before the command, one seen with the task stopped came after it.
    const struct {
        std::int32_t code;
        Calls calls;
        std::int32_t state;  // the task's state word afterwards
    } cases[] = {
        {57, {Call("run_ends", {1, kNcRunning})}, kNcRunning},
        {210, {Call("run_ends", {1, kNcRunning})}, kNcRunning},
        {213, {Call("run_ends", {1, kNcRunning})}, kNcStopped},
        {58, {}, kNcStopped},
        {212, {}, kNcStopped},
        {59, {}, kNcRunning},
        {209, {}, kNcRunning},
        {60, {}, kNcRunning},
        {211, {}, kNcRunning},
    };
    for (const auto& c : cases) {
        calls.clear();
        std::int32_t r = 0;
        Do([&] {
            NCCommand(213, 1);
            GdNcs[1].tskstate = kNcRunning;
            r = MFCncTaskControl(c.code, 1);
        });
        EXPECT_EQ(calls, c.calls) << c.code;
        EXPECT_EQ(r, c.code) << "the task library's answer";
        EXPECT_EQ(GdNcs[1].tskstate, c.state) << c.code;
    }
    // The spooler start of a stopped task: no run ends, the task counts as stepped.
    calls.clear();
    std::int32_t r = 0;
    Do([&] {
        NCCommand(213, 1);
        r = MFCncTaskControl(2052, 1);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(r, 2052);
    EXPECT_EQ(GdNcs[1].tskstate, kNcStepped);
    calls.clear();
    Do([&] {
        NCCommand(213, 2);
        r = MFCncTaskControl(61, 2);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GdNcs[2].tskstate, kNcStopped) << "an unknown code reaches no task";
    EXPECT_TRUE(b.Logged("unknown opcode 61 in CncTaskControl for Task 2\n"));
    Do([] { NCCommand(213, 1); });
}

// Records `what` with the axis command that each listed axis holds at that moment.
void NoteAxisCommands(const char* what, int n, const std::int32_t* axes) {
    std::string c = Call(what, {n});
    for (int i = 0; i < n; ++i) c += " " + std::to_string(GdC[axes[i]].axcmd);
    calls.push_back(c);
}

TEST_F(MachineFunctions, RecordingRequests) {
    MfRecordingRequest req{3, 0.5, 2.0, 6, 1};
    std::byte bytes[sizeof req + 4] = {};
    std::memcpy(bytes, &req, sizeof req);
    Do([&] { MFlpr_as(bytes); });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GdC[3].recstart, 0.5) << "the request's axis takes it at once";
    EXPECT_NE(GdC[3].axcmd, 142);

    // The listed axes take it together: the recorders note the axis command of axes 1 and 2
    // when the cycle is waited for and when their sync bits are set.
    calls.clear();
    GdC[1].axcmd = GdC[2].axcmd = 0;
    seam.CTRLRWaitSyncSema = [](int n, const std::int32_t* a) { NoteAxisCommands("wait", n, a); };
    seam.CTRLRSetSyncSema = [](int n, const std::int32_t* a) { NoteAxisCommands("set", n, a); };
    const std::int32_t list[] = {1, 2};
    Do([&] { MFlprs(2, list, bytes); });
    EXPECT_EQ(calls, (Calls{"wait 2 0 0", "set 2 142 142"}));
    for (int a : {1, 2}) EXPECT_EQ(GdC[a].recstart, 0.5) << a;
    EXPECT_NE(GdC[3].axcmd, 142) << "the request's own axis word is not used";
}

TEST_F(MachineFunctions, GearTableAndShiftDP) {
    std::vector<double> table(225);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<double>(i) + 0.5;
    Do([&] { MFscp(2, reinterpret_cast<const std::byte*>(table.data())); });
    EXPECT_EQ(GdC[2].gearratio[0].ratio, 0.5);
    EXPECT_EQ(GdC[2].gearratio[1].ratio, 15.5);
    EXPECT_EQ(GdC[2].gearratio[14].extra[13], 224.5);

    wire::GdC& g = GdC[1];
    g.dp = 1;
    g.tp = 2;
    g.psegstart = 3;
    g.pseqbase = 4;
    g.pend = 5;
    for (int i = 0; i < 12; ++i) g.dphist[i] = 10 + i;
    g.dpdelay = 6;
    g.dpdelay1 = 7;
    g.dpdelay2 = 8;
    g.rp = 9;
    shiftDP(g, 0.25);
    EXPECT_EQ(g.dp, 1.25);
    EXPECT_EQ(g.tp, 2.25);
    EXPECT_EQ(g.psegstart, 3.25);
    EXPECT_EQ(g.pseqbase, 4.25);
    EXPECT_EQ(g.pend, 5.25);
    EXPECT_EQ(g.dphist[0], 10.0) << "the newest history entry stays";
    for (int i = 1; i < 12; ++i) EXPECT_EQ(g.dphist[i], 10.25 + i);
    EXPECT_EQ(g.dpdelay, 6.25);
    EXPECT_EQ(g.dpdelay1, 7.25);
    EXPECT_EQ(g.dpdelay2, 8.0);
    EXPECT_EQ(g.rp, 9.0);
}

TEST_F(MachineFunctions, InterfaceStatusOfAnAxis) {
    struct Case {
        std::int32_t board;
        std::int32_t ecstate;
        std::uint32_t outmode;
        std::uint32_t ifs;
    };
    const Case cases[] = {
        {0x00000001, 0, 0, 0x00000001},
        {0x00200004, 0, 0, 0x00000000},  // bits 21 and 2 come from elsewhere
        {0x00000000, 5, 4, 0x00200004},
        {static_cast<std::int32_t>(0x80000000u), 1, 0xFB, 0x80200000},
    };
    for (const Case& c : cases) {
        ifs_from_board = c.board;
        gcncp.ecstate = c.ecstate;
        GdC[2].outmode = c.outmode;
        std::uint32_t r = 0;
        Do([&] { r = MFUpdateAsmsIfs(2); });
        EXPECT_EQ(r, c.ifs);
        EXPECT_EQ(SysGlobal->ifs, c.ifs);
    }
    gcncp.ecstate = 0;
}

TEST_F(MachineFunctions, SelectAnAnalogOutputTable) {
    wire::GdC& g = GdC[1];
    g.aocount = 3;
    g.aovel[0] = 10.0;
    g.aovel[1] = 0.0;
    g.aovel[2] = 5.0;
    struct Case {
        std::int32_t index, result;
        std::uint32_t flags_after;  // from flags 0
        std::int32_t aoindex;
    };
    const Case cases[] = {
        {0, 0, kAoActive, 0}, {2, 2, kAoActive, 2},       {3, -1, kAoIndexOutOfRange, -1},
        {-1, -1, 0, -1},      {1, 1, kAoVelocityZero, 1}, {1000, -1, kAoIndexOutOfRange, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        g.aoflags = kAoActive;
        std::int32_t r = 0;
        Do([&] { r = SetTableIndexToAoTables(1, c.index); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(g.aoflags, c.flags_after);
        EXPECT_EQ(g.aoindex, c.aoindex);
    }
    // A count that the host wrote into the record beyond the eight tables is not trusted.
    g.aocount = 100;
    g.aoflags = 0;
    std::int32_t r = 0;
    Do([&] { r = SetTableIndexToAoTables(1, 50); });
    EXPECT_EQ(r, -1);
}

TEST_F(MachineFunctions, LoadTheVelocityListFromTheMailbox) {
    wire::GdC& g = GdC[2];
    ASSERT_TRUE(g.spbase) << "the axis has spooler memory";
    g.spwr = wire::Ref32<std::uint8_t>(g.spbase.offset() + 64);
    g.aoflags = kAoActive | kAoHeadersLoaded;
    const double v[] = {1.0, 2.0, 3.0};
    wire::MxiDev& m = *MxiDev;
    std::int32_t replies[2] = {};
    auto load = [&](std::int32_t axis, std::int32_t entries, std::int32_t count) {
        std::memcpy(m.cmddata, v, sizeof v);
        std::memset(m.replydata, 0x55, 8);
        Do([&] {
            MxiSelectSections(kMxiPathMailbox);
            LoadTrvelToAoTables(axis, entries, count);
        });
        std::memcpy(replies, m.replydata, 8);
    };

    load(2, 16, 3);
    EXPECT_EQ(replies[0], 0);
    EXPECT_EQ(static_cast<std::uint32_t>(replies[1]), g.spbase.offset() & 0x1FFFFFFFu);
    EXPECT_EQ(g.aocount, 3);
    EXPECT_EQ(g.aokind, 16);
    EXPECT_EQ(g.aoindex, 0);
    EXPECT_EQ(g.aoflags, kAoHeadersLoaded) << "active only after a selection";
    EXPECT_EQ(g.aovel[2], 3.0);
    EXPECT_EQ(g.spwr.offset(), g.spbase.offset());
    EXPECT_EQ(g.sprd.offset(), g.spbase.offset());

    g.axst |= wire::kAxstCl;
    g.aocount = 1;
    load(2, 8, 2);
    EXPECT_EQ(replies[0], -1);
    EXPECT_EQ(replies[1], 0);
    EXPECT_EQ(g.aocount, 1) << "a closed loop changes nothing";
    g.axst &= ~wire::kAxstCl;

    for (std::int32_t count : {-1, 9}) {
        load(2, 8, count);
        EXPECT_EQ(replies[0], -1);
        EXPECT_EQ(g.aocount, 1);
    }
}

}  // namespace
}  // namespace runtime_test
