// The axis and motion instructions against a recording fake of the axis controllers
// (fake_motion.h) and recorders of the run-time's axis functions in the services table: the table
// opcode -> (functions called with their axes, values, element code and flags, wait,
// mode-selected form) for every motion instruction; the spooler room test and its retry; the
// interpolation mode check and the passive extension; the plane of the arcs; the axis map; the
// refusals (unbound functions, cut velocity, spline start list); a compiled program.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "kvcc_support.h"
#include "task_fixture.h"
#include "zmu/compiler/driver.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/transform.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;

// Every call of a motion function, in order: the fake axis controllers' and the table's.
using fake_motion::calls;
using fake_motion::Num;
using fake_motion::Record;
template <const char* Name>
void ListCall(std::int32_t n, const std::int32_t* a) {
    calls.push_back(Record(Name, n, a, nullptr));
}

constexpr char kRa[] = "ra";

// Binds the recorders of the run-time's axis functions into the rig's services (the axis
// controllers' fake was reset by the rig).
void BindMotion() {
    zmu::tasks::TaskServices s = zmu::tasks::TaskServicesOf();
    calls.clear();
    s.MFraFromQPL = ListCall<kRa>;
    s.MFrs = [] { calls.push_back("rs"); };
    s.MFshpFromQPL = [](std::int32_t axis, double v) {
        calls.push_back("shp " + std::to_string(axis) + " " + Num(v));
    };
    s.MFshpPendingFromQPL = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("shppending", n, a, nullptr));
    };
    s.WaitForSample = [] {
        calls.push_back("sample");
        return 0;
    };
    s.MFaqwDouble = [](std::int32_t n, std::int32_t a, double v) {
        calls.push_back("aqw " + std::to_string(n) + " " + std::to_string(a) + " " + Num(v));
    };
    zmu::tasks::TaskAttach(zmu::tasks::TaskRecordsOf(), s);
}

// Profile of the axis running (loop closed, profile not ended) or ended; its spooler with room.
void Running(std::int32_t axis, bool running) {
    sysvars[{186, axis}] = running ? 0x2000 : 0x1000;
}
void Room(std::int32_t axis, std::int32_t bytes) {
    sysvars[{189, axis}] = bytes;
}

// The world of the table: axes 0 to 2 running with room in their spoolers, the recording and
// path words of gcncp set.
void World(Rig& rig) {
    (void)rig;
    BindMotion();
    for (std::int32_t a = 0; a < 4; ++a) {
        Running(a, true);
        Room(a, 100000);
    }
    gcncp.LST = 0.5;
    gcncp.LET = 3.0;
    gcncp.pathunit = 4;
    gcncp.TU = 6;
    gcncp.SSFP = 5;
    gcncp.TRTVL = 0.25;
    ZmuStatus->samples = 77;
}

// A program: axis variable 0 := `axis0` (the axis map), the values 1.5 and -2 into the value
// list, the instruction (an axis list of axis variables 0 and 1, `entry0` the flags of the first
// entry; an axis entry; then `extra` for further words; a pushed 7 for the popped number), then
// a push of 9 and a stop (or `last`). `before` counts the steps before the instruction.
std::vector<std::uint8_t> Program(std::uint16_t opcode, std::uint32_t entry0 = 0,
                                  std::vector<std::int32_t> extra = {}, int* before = nullptr,
                                  std::int32_t axis0 = 2, double value0 = 1.5,
                                  std::uint16_t last = op::Stop) {
    Asm a;
    a.Op(op::Reserve, 4 * kNcAxisMapWords);  // the axis map as globals
    a.PushI(axis0).Op(op::StoreIntegerGlobal, 0);
    a.PushD(value0).Op(op::ValueDouble).PushD(-2.0).Op(op::ValueDouble);
    int steps = 7;
    if (opcode == op::Azo) {
        a.PushI(7);
        ++steps;
    }
    const zmu::wire::OpcodeInfo* info = zmu::wire::FindOpcode(opcode);
    a.Op(opcode);
    std::size_t next = 0;
    for (std::uint8_t k = 0; k < info->operandCount; ++k) {
        switch (info->operands[k]) {
            case zmu::wire::OperandKind::AxisList:
                a.Word(2).Word(entry0).Word(4);
                break;
            case zmu::wire::OperandKind::Slot:
                a.Word(entry0);
                break;
            default:
                a.Word(static_cast<std::uint32_t>(next < extra.size() ? extra[next++] : 0));
                break;
        }
    }
    a.PushI(9).Op(last);
    if (before != nullptr) *before = steps;
    return a.File();
}

std::string Joined() {
    std::string s;
    for (const std::string& c : calls) s += (s.empty() ? "" : "; ") + c;
    return s;
}

constexpr std::int32_t kFormA = 0x40000000, kFormB = 0x20000000;

struct Case {
    std::uint16_t opcode;
    const char* call;  // the calls, "; " between them
    bool waits;
    bool resets;             // the value list pointer is back at the level's start
    std::uint16_t form = 0;  // the instruction a mode-selected form becomes
    std::int32_t ipolmode = 0;
    std::vector<std::int32_t> extra = {};  // operand words after the list
    double phi = 0.0;                      // gcncp PHI, the radius of the arcs
    std::uint32_t entry0 = 0;              // flags of the first list entry
};

// Runs the case's program to the instruction and through it; false when the rig stopped.
void RunCase(Rig& rig, const Case& c, std::uint16_t opcode) {
    World(rig);
    gcncp.IPOLMODE = c.ipolmode;
    gcncp.PHI = c.phi;
    gcncp.AXSEL = 0x7;
    int before = 0;
    Rig::Start(kTask, Program(opcode, c.entry0, c.extra, &before));
    for (int i = 0; i <= before; ++i) NextNcOpcode(kTask);
}

// Runs the case and checks its calls, its wait, the value list and that nothing is called again.
void ExpectCase(const Case& c) {
    Rig rig;
    RunCase(rig, c, c.opcode);
    GdNcRecord& r = Rig::Task(kTask);
    ASSERT_EQ(r.tskerr, 0) << rig.log.text();
    EXPECT_EQ(Joined(), c.call);
    const NcArea& area = NcAreas[kTask];
    EXPECT_EQ(r.ip.offset() == area.WaitTrampolineOff(0), c.waits) << "on the trampoline";
    const std::uint32_t values_left = r.valuelist.offset() - area.ValueListOff(0);
    EXPECT_EQ(values_left, c.resets ? 0u : 16u);
    EXPECT_EQ(gcncp.DTCA3, 0.0);
    // The wait ends with the profiles; the program goes on after the instruction, and
    // nothing is called again.
    const std::size_t made = calls.size();
    Rig::Run(kTask, 50, [] {
        for (std::int32_t a = 0; a < 4; ++a) Running(a, false);
    });
    EXPECT_EQ(r.tskerr, 0);
    EXPECT_EQ(Rig::Global<std::int32_t>(kTask, Rig::StackDepth(kTask) - 4), 9);
    EXPECT_EQ(calls.size(), made) << "called once";
    if (c.opcode == op::Delegate) {
        EXPECT_EQ(MxiDev->CD[2], 1.5);
        EXPECT_EQ(MxiDev->CD[1], -2.0);
        EXPECT_EQ(gcncp.AXSEL, 0x6);
    }
}

TEST(MotionInstructions, EveryInstructionCallsItsFunctionWithItsElementCodeFlagsAndWait) {
    // Element flags: 1 linear, 2 circle, 4 spline, 0x10 absolute, 0x20 negative, 0x40 chained,
    // 0x80 end point; the list names axes 2 and 1 with the values 1.5 and -2.
    const Case cases[] = {
        {op::Jr, "jr 2 2 1 | 1.5 -2", false, true},
        {op::Jrw, "jr 2 2 1 | 1.5 -2", true, true},
        {op::Ja, "ja 2 2 1 | 1.5 -2", false, true},
        {op::Jaw, "ja 2 2 1 | 1.5 -2", true, true},
        {op::Jhl, "jhl 2 2 1", false, false},
        {op::Jhr, "jhr 2 2 1", false, false},
        {op::Jhi, "jhi 2 2 1 | 1.5 -2", false, true},
        {op::Jhiw, "jhi 2 2 1 | 1.5 -2", true, true},
        {op::Jhlw, "jhl 2 2 1", true, false},
        {op::Jhrw, "jhr 2 2 1", true, false},
        {op::Mca, "mh 2 2 1 - code 44 flags 12 task 1 p 0 0 0.25 0 1.5 -2", false, true},
        {op::Mcr, "mh 2 2 1 - code 43 flags 2 task 1 p 0 0 0.25 0 1.5 -2", false, true},
        {op::Mcaw, "mh 2 2 1 - code 44 flags 12 task 1 p 0 0 0.25 0 1.5 -2", true, true},
        {op::Mcrw, "mh 2 2 1 - code 43 flags 2 task 1 p 0 0 0.25 0 1.5 -2", true, true},
        // The first entry's bits 28 and 30 give the element flags 0x20 and 0x80.
        {op::Mca,
         "mh 2 50000002 1 - code 44 flags b2 task 1 p 0 0 0.25 0 1.5 -2",
         false,
         true,
         0,
         0,
         {},
         0.0,
         0x50000000u},
        {op::Smca, "mh 2 2 1 - code 50 flags 52 task 1 p 0 0 0.25 0 1.5 -2", false, true},
        {op::Smcr, "mh 2 2 1 - code 49 flags 42 task 1 p 0 0 0.25 0 1.5 -2", false, true},
        {op::Mlr, "ml 2 2 1 | 1.5 -2 code 41 flags 1 task 1 p 0 0 0.25", false, true},
        {op::Mla, "ml 2 2 1 | 1.5 -2 code 42 flags 11 task 1 p 0 0 0.25", false, true},
        {op::Mlrw, "ml 2 2 1 | 1.5 -2 code 41 flags 1 task 1 p 0 0 0.25", true, true},
        {op::Mlaw, "ml 2 2 1 | 1.5 -2 code 42 flags 11 task 1 p 0 0 0.25", true, true},
        {op::Smlr, "cutvel 2; mlk 2 2 1 | 1.5 -2 code 47 flags 41 task 1 p 0 0 0.25 0 0 0", false,
         true},
        {op::SmlrP,
         "cutvel 2; mlk 2 2 80000001 | 1.5 -2 code 47 flags 41 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         0,
         0,
         {0x2}},
        {op::Smla, "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0", false,
         true},
        {op::SmlaP,
         "cutvel 2; mlk 2 80000002 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         0,
         0,
         {0x4}},
        {op::Ssms, "ssms 2 2 1", false, false},
        {op::Ssmsw, "ssms 2 2 1", true, false},
        // Arcs: without a radius the end point (entry bit 30, flag 0x80); with one the centre.
        {op::Mha, "mh 2 40000002 1 | 1.5 -2 code 46 flags 93 task 1 p 0 0 0.25 0 0 0", false, true},
        {op::Mha,
         "mh 2 2 1 | 1.5 -2 code 46 flags 13 task 1 p 0 0 0.25 90 1.5 -2",
         false,
         true,
         0,
         0,
         {},
         90.0},
        {op::Mha,
         "mh 2 50000002 1 | 1.5 -2 code 46 flags b3 task 1 p 0 0 0.25 -1e-200 0 0",
         false,
         true,
         0,
         0,
         {},
         -1e-200},
        {op::Mhr, "mh 2 40000002 1 | 1.5 -2 code 45 flags 83 task 1 p 0 0 0.25 0 0 0", false, true},
        {op::Mhaw, "mh 2 40000002 1 | 1.5 -2 code 46 flags 93 task 1 p 0 0 0.25 0 0 0", true, true},
        {op::Mhrw, "mh 2 40000002 1 | 1.5 -2 code 45 flags 83 task 1 p 0 0 0.25 0 0 0", true, true},
        {op::Smha, "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 52 flags d3 task 1 p 0 0 0.25 0 0 0",
         false, true},
        {op::SmhaP,
         "cutvel 2; mlk 2 50000002 80000001 | 1.5 -2 code 52 flags f3 task 1 p 0 0 0.25 90 0 0",
         false,
         true,
         0,
         0,
         {0x10000000, 0x2},
         90.0},
        {op::Smhr, "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 51 flags c3 task 1 p 0 0 0.25 0 0 0",
         false, true},
        {op::SmhrP,
         "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 51 flags c3 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         0,
         0,
         {0, 0}},
        {op::Shp, "shp 2 1.5; shp 1 -2; shppending 2 2 1", false, true},
        {op::Uf, "cmd 0 2 2 1", false, true},
        {op::Ol, "cmd 32 2 2 1", false, true},
        {op::Cl, "cmd 31 2 2 1", false, true},
        {op::Ra, "ra 2 2 1", false, true},
        {op::ResetStatus, "rs", false, true},
        {op::Lpr, "lpr 2 0.5 3 4 6", false, true},
        {op::Azo, "azo 7", false, true},
        {op::Utrovr, "utrovr 2 2 1", false, true},
        {op::Js, "js 2 2 1", false, false},
        {op::Jsw, "js 2 2 1", true, false},
        {op::Ms, "ms 2 2 1", false, false},
        {op::Msw, "ms 2 2 1", true, false},
        {op::Mca3d, "mc3d 2 2 1 - code 0 flags 12 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", false, true},
        {op::Mca3dw, "mc3d 2 2 1 - code 0 flags 12 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", true, true},
        {op::SplineStart, "ssf 1 2 v 1.5 mode 5 word 77; ssf 1 1 v -2 mode 5 word 77", false, true},
        {op::Szpa, "aqw 2009 2 1.5; aqw 2009 1 -2; sample", false, true},
        {op::Szpr, "aqw 2010 2 1.5; aqw 2010 1 -2; sample", false, true},
        {op::Smsa, "mlk 2 2 1 | 1.5 -2 code 2001 flags 55 task 1 p 0 0 0.25 0 0 0", false, true},
        {op::SmsaP,
         "mlk 2 2 80000001 | 1.5 -2 code 2001 flags 55 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         0,
         0,
         {0x2}},
        {op::Smsr, "mlk 2 2 1 | 1.5 -2 code 2002 flags 45 task 1 p 0 0 0.25 0 0 0", false, true},
        {op::SmsrP,
         "mlk 2 2 80000001 | 1.5 -2 code 2002 flags 45 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         0,
         0,
         {0x2}},
        {op::Delegate, "", false, true},  // CD and the axis selection: below
        {op::Mcr3d, "mc3d 2 2 1 - code 0 flags 2 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", false, true},
        {op::Mcr3dw, "mc3d 2 2 1 - code 0 flags 2 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", true, true},
        {op::Smca3d, "mc3d 2 2 1 - code 0 flags 52 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", false,
         true},
        {op::Smcr3d, "mc3d 2 2 1 - code 0 flags 42 task 1 p 0 0 0.25 0 1.5 -2 0 0 0 0", false,
         true},
        {op::AccStop, "accstop 2 2 1", false, false},
        {op::AccStopW, "accstop 2 2 1", true, false},
        {op::ExecuteLastProfile, "lastprof", false, true},
        {op::Clv, "cmd 2004 2 2 1", false, true},
        {op::Lprs, "lprs 2 2 1 | 2 0.5 3 4 6", false, true},
        {op::Sdels, "sdels 2 2 1", false, false},
        {op::Sstps, "sstps 2 2 1", false, false},
        {op::Rptodp, "aqw 2090 2 0; aqw 2090 1 0", false, true},
        {op::DinG54, "azo 0", false, true},
        {op::DinG55, "azo 1", false, true},
        {op::DinG56, "azo 2", false, true},
        {op::DinG57, "azo 3", false, true},
        {op::DinG58, "azo 4", false, true},
        {op::DinG59, "azo 5", false, true},
        {op::SsmsIpolWait, "ssms 3 0 1 2", true, true},  // the axis selection 0x7
        // The mode-selected forms of DIN programs.
        {op::DinRapid, "ja 2 2 1 | 1.5 -2", true, true, op::Jaw, kFormA},
        {op::DinRapid, "jr 2 2 1 | 1.5 -2", true, true, op::Jrw, 0},
        {op::DinLinearSpline,
         "mlk 2 2 80000001 | 1.5 -2 code 2001 flags 55 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmsaP,
         kFormA,
         {0x2}},
        {op::DinLinearSpline,
         "mlk 2 2 80000001 | 1.5 -2 code 2002 flags 45 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmsrP,
         0,
         {0x2}},
        {op::DinLinearIpol,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmlaP,
         kFormA,
         {0}},
        {op::DinLinearIpol,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 47 flags 41 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmlrP,
         0,
         {0}},
        {op::DinCircle,
         "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 52 flags d3 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmhaP,
         kFormA,
         {0, 0}},
        {op::DinCircle,
         "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 51 flags c3 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmhrP,
         0,
         {0, 0}},
        {op::DinSetPosition, "aqw 2009 2 1.5; aqw 2009 1 -2; sample", false, true, op::Szpa,
         kFormA},
        {op::DinSetPosition, "aqw 2010 2 1.5; aqw 2010 1 -2; sample", false, true, op::Szpr, 0},
        {op::DinLinear,
         "mlk 2 2 1 | 1.5 -2 code 2001 flags 55 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmsaP,
         kFormA | kFormB,
         {0}},
        {op::DinLinear,
         "mlk 2 2 1 | 1.5 -2 code 2002 flags 45 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmsrP,
         kFormB,
         {0}},
        {op::DinLinear,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmlaP,
         kFormA,
         {0}},
        {op::DinLinear,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 47 flags 41 task 1 p 0 0 0.25 0 0 0",
         false,
         true,
         op::SmlrP,
         0,
         {0}},
        // The mode axes (mode word 0x5: axes 0 and 2).
        {op::PathSpline, "ssf 1 0 v 0 mode 5 word 77; ssf 1 2 v 0 mode 5 word 77", false, true, 0,
         0x5},
        {op::PathSpoolWait, "ssms 2 0 2", true, true, 0, 0x5},
        {op::DinG53, "aqw 2009 0 0; aqw 2009 2 0; sample", false, true, 0, 0x5},
        {op::Ssmsr, "ssmsr 2 2 1", false, false},
        {op::Ssmsrw, "ssmsr 2 2 1", true, false},
        {op::Sstvl, "sstvl 2 2 1 v 0.25", false, true},
        {op::SstvlIpol, "sstvl 2 0 2 v 0.25", false, true, 0, 0x5},
    };
    std::set<std::uint16_t> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " mode " + std::to_string(c.ipolmode));
        covered.insert(c.opcode);
        ExpectCase(c);
        if (c.form == 0) continue;
        // The form it becomes, given directly, makes the same calls.
        const std::string selected = Joined();
        Rig again;
        RunCase(again, c, c.form);
        EXPECT_EQ(Joined(), selected) << "as " << c.form;
    }
    // Every motion instruction of the set has a row: all the instructions with an axis list and
    // those without operands that the motion rows name.
    for (const zmu::wire::OpcodeInfo& info : zmu::wire::kOpcodes) {
        const bool list =
            info.operandCount > 0 && info.operands[0] == zmu::wire::OperandKind::AxisList;
        if (list && info.code != op::WaitProfiles) {
            EXPECT_TRUE(covered.count(info.code)) << info.code;
        }
    }
}

TEST(MotionInstructions, AccStopWaitsOnlyWhenEveryAxisWasCut) {
    Rig rig;
    World(rig);
    fake_motion::accstop_answer = 4;  // an axis it could not cut
    Rig::Start(kTask, Program(op::AccStopW));
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Rig::Task(kTask).tskstate, kNcStopped) << "no wait";
}

// ---- Spooler room ---------------------------------------------------------------------------

TEST(MotionInstructions, AFullSpoolerKeepsTheInstructionAndIssuesTheElementOnceWhenRoomAppears) {
    struct RoomCase {
        const char* what;
        std::uint16_t opcode;
        std::int32_t moderegister;
        std::int32_t ipolmode;
        std::int32_t full_axis;  // its free bytes go down to `free_bytes`
        std::int32_t free_bytes;
        std::int32_t status;  // the full axis's status word
        std::int32_t pool0, pool1;
        bool retried;
        const char* started;  // spooler start while retried, "" none
    };
    const RoomCase cases[] = {
        {"line at 2000 bytes", op::Smla, 0, 0, 1, 2000, 0x2000, 0, 0, true, ""},
        {"line at 2001 bytes", op::Smla, 0, 0, 1, 2001, 0x2000, 0, 0, false, ""},
        {"loop open: not counted", op::Smla, 0, 0, 1, 0, 0x0, 0, 0, false, ""},
        {"room not checked (bit 13)", op::Smla, 0x2000, 0, 1, 0, 0x2000, 0, 0, false, ""},
        {"started when full (bit 5), first axis ended", op::Smca, 0x20, 0, 2, 10, 0x3000, 0, 0,
         true, "ssms 2 2 1"},
        {"bit 5, first axis still running", op::Smca, 0x20, 0, 1, 10, 0x2000, 0, 0, true, ""},
        {"passive axes are the test list", op::Smla, 0x20, static_cast<std::int32_t>(0x80000001u),
         0, 10, 0x3000, 0, 0, true, "ssms 1 0"},
        {"passive axes: the listed ones not tested", op::Smla, 0,
         static_cast<std::int32_t>(0x80000001u), 1, 10, 0x2000, 0, 0, false, ""},
        {"spline sets need 128 bytes each", op::Smsa, 0, 0, 1, 2256, 0x2000, 3, 2, true, ""},
        {"spline sets: enough", op::Smsa, 0, 0, 1, 2257, 0x2000, 3, 2, false, ""},
        {"large spline pool without sets waits", op::Smsr, 0x20, 0, 2, 100000, 0x3000, 1000, 0,
         true, "ssms 2 2 1"},
        {"large pool, no room for 66000 bytes: not started", op::Smsr, 0x20, 0, 2, 66000, 0x3000,
         1000, 0, true, ""},
        {"small spline pool: no test", op::Smsr, 0, 0, 1, 0, 0x2000, 999, 0, false, ""},
        {"started lines are not tested", op::Mla, 0, 0, 1, 0, 0x2000, 0, 0, false, ""},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        World(rig);
        gcncp.MODEREG = c.moderegister;
        gcncp.IPOLMODE = c.ipolmode;
        gcncp.PHI = 1.0;
        fake_motion::pool.count = c.pool0;
        fake_motion::pool.blocksize = c.pool1;
        Room(c.full_axis, c.free_bytes);
        sysvars[{186, c.full_axis}] = c.status;
        int before = 0;
        Rig::Start(kTask, Program(c.opcode, 0, {}, &before));
        for (int i = 0; i < before; ++i) NextNcOpcode(kTask);
        GdNcRecord& r = Rig::Task(kTask);
        const std::uint32_t at = r.ip.offset();
        for (int pass = 0; pass < 3; ++pass) NextNcOpcode(kTask);
        ASSERT_EQ(r.tskerr, 0) << rig.log.text();
        const auto elements = [] {
            std::size_t n = 0;
            for (const std::string& call : calls)
                n += call.rfind("ssms", 0) != 0 && call.rfind("cutvel", 0) != 0;
            return n;
        };
        const std::size_t element_calls = elements();
        if (!c.retried) {
            EXPECT_EQ(element_calls, 1u) << Joined();
            continue;
        }
        EXPECT_EQ(element_calls, 0u) << Joined();
        EXPECT_EQ(r.ip.offset(), at) << "the instruction pointer stays on the instruction";
        EXPECT_EQ(r.tskstate, kNcRunning) << "retried without the wait bit";
        EXPECT_EQ(calls.size(), std::string(c.started).empty() ? 0u : 3u) << Joined();
        if (!calls.empty()) {
            EXPECT_EQ(calls[0], c.started);
        }
        // Room appears: the element goes out once, the program goes on.
        calls.clear();
        Room(c.full_axis, 100000);
        fake_motion::pool.count = 0;
        Rig::Run(kTask);
        EXPECT_EQ(r.tskerr, 0) << rig.log.text();
        EXPECT_EQ(elements(), 1u) << Joined();
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, Rig::StackDepth(kTask) - 4), 9);
    }
}

TEST(MotionInstructions, TheMostSpooledElementsMakeTheSpoolerFull) {
    Rig rig;
    World(rig);
    std::vector<zmu::wire::GdC> records(4);
    fake_motion::ctrlr_records.gdc = records.data();
    gcncp.maxspooled = 3;
    records[1].nspooled = 3;
    Rig::Start(kTask, Program(op::Smla));
    Rig::Run(kTask, 20);
    EXPECT_TRUE(calls.empty()) << Joined();
    EXPECT_EQ(Rig::Task(kTask).tskstate, kNcRunning);
    records[1].nspooled = 2;
    Rig::Run(kTask);
    EXPECT_EQ(Joined(), "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0");
}

// ---- Interpolation mode -----------------------------------------------------------------------

TEST(MotionInstructions, PassiveInterpolationChecksTheArcsAndTheDinFormsButNotThePlainMoves) {
    // Passive interpolation on, mode axis 2 only: the list (axes 2 and 1) names axis 1 outside.
    const struct {
        std::uint16_t opcode;
        std::vector<std::int32_t> extra;
        bool stopped;
    } cases[] = {
        {op::Mha, {}, true},
        {op::Mhr, {}, true},
        {op::Mhaw, {}, true},
        {op::Mhrw, {}, true},
        {op::Smha, {}, true},
        {op::SmhaP, {0, 0}, true},
        {op::Smhr, {}, true},
        {op::SmhrP, {0, 0}, true},
        {op::DinLinearSpline, {0}, true},
        {op::DinLinearIpol, {0}, true},
        {op::DinLinear, {0}, true},
        {op::Mlr, {}, false},
        {op::Mla, {}, false},
        {op::Mlrw, {}, false},
        {op::Mlaw, {}, false},
        {op::Smlr, {}, false},
        {op::SmlrP, {0}, false},
        {op::Smla, {}, false},
        {op::SmlaP, {0}, false},
        {op::DinCircle, {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        Rig rig;
        World(rig);
        gcncp.IPOLMODE = static_cast<std::int32_t>(0x80000004u);
        Rig::Start(kTask, Program(c.opcode, 0, c.extra));
        Rig::Run(kTask, 30, [] {
            for (std::int32_t a = 0; a < 4; ++a) Running(a, false);
        });
        const GdNcRecord& r = Rig::Task(kTask);
        EXPECT_EQ(r.tskerr, c.stopped ? kNcErrIpolMode : 0) << rig.log.text();
        EXPECT_EQ(calls.empty(), c.stopped) << Joined();
    }
    // Inside the mask the check passes, and the mode axes not listed follow as passive entries;
    // the cut-velocity axis, when on, must be listed and is exempt from the mask.
    const struct {
        std::uint32_t ipolmode;
        std::int32_t cutvel;
        std::int32_t error;
        const char* call;
    } mask_cases[] = {
        {0x80000007u, 0, 0,
         "cutvel 3; mlk 3 2 1 80000000 | 1.5 -2 0 code 48 flags 51 task 1 p 0 0 0.25 0 0 0"},
        {0x00000001u, 0, 0,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0"},
        {0x80000004u, 0x01000002, 0,
         "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0"},
        {0x80000006u, 0x01000001, kNcErrIpolMode, ""},
    };
    for (const auto& c : mask_cases) {
        SCOPED_TRACE(c.ipolmode);
        Rig rig;
        World(rig);
        gcncp.IPOLMODE = static_cast<std::int32_t>(c.ipolmode);
        gcncp.CUTVELCFG = c.cutvel;
        Rig::Start(kTask, Program(op::DinLinearIpol, 0, {0}));
        gcncp.IPOLMODE |= kFormA;
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, c.error) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
    }
}

TEST(MotionInstructions, TheArcPlaneOfTheTransformationTurnsTheCircleParametersForTheCallOnly) {
    const struct {
        std::int32_t plane;
        const char* call;
    } cases[] = {
        {18, "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 52 flags d3 task 1 p 0 0 0.25 5 3 1"},
        {19, "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 52 flags d3 task 1 p 0 0 0.25 5 2 3"},
        {17, "cutvel 2; mlk 2 40000002 1 | 1.5 -2 code 52 flags d3 task 1 p 0 0 0.25 5 1 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plane);
        Rig rig;
        World(rig);
        zmu::tasks::TcObjListInit();  // the transformations' list holds the working plane
        zmu::tasks::SetTcPlane(c.plane);
        gcncp.DTCA1 = 1.0;
        gcncp.DTCA2 = 2.0;
        gcncp.DTCA3 = 3.0;
        gcncp.PHI = 5.0;  // a radius: the plane forms take the end point all the same
        Rig::Start(kTask, Program(op::SmhaP, 0, {0, 0}));
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
        EXPECT_EQ(gcncp.DTCA1, 1.0);
        EXPECT_EQ(gcncp.DTCA2, 2.0);
        EXPECT_EQ(gcncp.DTCA3, 3.0);
        zmu::tasks::TcObjListExit();
    }
}

// ---- Axis map, refusals -------------------------------------------------------------------

TEST(MotionInstructions, AnAxisVariableReassignedInTheAxisMapMovesThatAxis) {
    Rig rig;
    rig.axes = 4;
    World(rig);
    Rig::Start(kTask, Program(op::Mla, 0, {}, nullptr, 3));
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(Joined(), "ml 2 3 1 | 1.5 -2 code 42 flags 11 task 1 p 0 0 0.25");
}

// A part program compiled for every axis of its system data has the mode mask of all axes: on
// a controller of three axes it names those three (and refuses no axis beyond them).
TEST(MotionInstructions, AModeMaskOfAllAxesNamesTheAxesTheControllerHas) {
    const struct {
        std::uint16_t opcode;
        const char* call;
    } cases[] = {
        {op::PathSpline,
         "ssf 1 0 v 0 mode 5 word 77; ssf 1 1 v 0 mode 5 word 77; ssf 1 2 v 0 mode 5 word 77"},
        {op::PathSpoolWait, "ssms 3 0 1 2"},
        {op::DinG53, "aqw 2009 0 0; aqw 2009 1 0; aqw 2009 2 0; sample"},
        {op::DinLinear,
         "cutvel 3; mlk 3 2 1 80000000 | 1.5 -2 0 code 48 flags 51 task 1 p 0 0 0.25 0 0 0"},
    };
    constexpr std::uint32_t kAllAxes = 0xC1FFFFFFu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        Rig rig;
        World(rig);
        gcncp.IPOLMODE = static_cast<std::int32_t>(kAllAxes);
        Rig::Start(kTask, Program(c.opcode));
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
    }
}

// A part program's rapid move takes its values in the program's unit like its path moves; the
// jog it becomes takes axis units, so they are turned into each axis's unit (an inch program on
// millimetre axes: 25.4 each). The jog instructions themselves take axis units as they are.
TEST(MotionInstructions, ARapidMoveTakesThePathUnit) {
    const struct {
        std::uint16_t opcode;
        std::int32_t ipolmode;
        const char* call;
    } cases[] = {
        {op::DinRapid, 0x40000000, "ja 2 2 1 | 38.1 -50.8"},
        {op::DinRapid, 0, "jr 2 2 1 | 38.1 -50.8"},
        {op::Jaw, 0, "ja 2 2 1 | 1.5 -2"},
        {op::Jrw, 0, "jr 2 2 1 | 1.5 -2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        Rig rig;
        World(rig);
        fake_motion::path_unit = 25.4;
        gcncp.IPOLMODE = c.ipolmode;
        Rig::Start(kTask, Program(c.opcode));
        Rig::Run(kTask, 100, [] {
            for (std::int32_t a = 0; a < 3; ++a) Running(a, false);
        });
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
    }
}

TEST(MotionInstructions, RefusalsCallNothing) {
    const struct {
        const char* what;
        std::int32_t axis;  // axis variable 0
        std::int32_t ipolmode;
        std::int32_t moderegister;
        std::int32_t error;
        const char* message;
    } cases[] = {
        {"axis beyond the configured", 3, 0, 0, kNcErrInstruction,
         "Task 1, Line 1: axis A4 of instruction 10016 out of range: this controller has 3 axes, "
         "A1 to A3\n"},
        {"negative axis", -1, 0, 0, kNcErrInstruction, "axis number -1 of instruction"},
        {"outside the mode mask, checked", 2, static_cast<std::int32_t>(0x80000002u), 0x20000,
         kNcErrIpolMode, ""},
        {"outside the mode mask, check off", 2, static_cast<std::int32_t>(0x80000002u), 0, 0, ""},
        {"inside the mode mask", 2, static_cast<std::int32_t>(0x80000006u), 0x20000, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        World(rig);
        gcncp.IPOLMODE = c.ipolmode;
        gcncp.MODEREG = c.moderegister;
        Asm a;
        a.Op(op::Reserve, 4 * kNcAxisMapWords);
        a.PushI(c.axis).Op(op::StoreIntegerGlobal, 0);
        a.PushD(1.0).Op(op::ValueDouble).PushD(1.0).Op(op::ValueDouble);
        a.Op(op::DinRapid, 2, 0, 4).Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask, 100, [] {
            for (std::int32_t x = 0; x < 4; ++x) Running(x, false);
        });
        EXPECT_EQ(Rig::Task(kTask).tskerr, c.error) << rig.log.text();
        EXPECT_EQ(calls.size(), c.error == 0 ? 1u : 0u);
        EXPECT_TRUE(rig.Logged(c.message)) << rig.log.text();
    }
    // Too few values.
    Rig rig;
    World(rig);
    Asm a;
    a.Op(op::Reserve, 4 * kNcAxisMapWords);
    a.PushD(1.0).Op(op::ValueDouble).Op(op::Jr, 2, 0, 4).Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
    EXPECT_TRUE(rig.Logged("value count 1"));
    // Mode axes beyond the configured axes are not the controller's: left out, not refused.
    calls.clear();
    gcncp.IPOLMODE = 0x11;
    Rig::Start(kTask, Program(op::PathSpoolWait));
    Rig::Run(kTask, 100, [] {
        for (std::int32_t x = 0; x < 4; ++x) Running(x, false);
    });
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(Joined(), "ssms 1 0");
}

// A value that is not a number, infinite or beyond the increments an axis reaches stops the task
// with error 4 and one log line, and no motion function is called: for every instruction that
// takes motion values, and for the path values of gcncp that the path moves take.
TEST(MotionInstructions, UnusableMotionValuesStopTheTaskBeforeAnythingMoves) {
    const struct {
        std::uint16_t opcode;
        std::vector<std::int32_t> extra;
    } instructions[] = {
        {op::Jr, {}},          {op::Jrw, {}},       {op::Ja, {}},       {op::Jaw, {}},
        {op::Jhi, {}},         {op::Jhiw, {}},      {op::Mca, {}},      {op::Mcaw, {}},
        {op::Mcr, {}},         {op::Smca, {}},      {op::Smcr, {}},     {op::Mlr, {}},
        {op::Mla, {}},         {op::Mlaw, {}},      {op::Smlr, {}},     {op::SmlrP, {0x2}},
        {op::Smla, {}},        {op::SmlaP, {0x4}},  {op::Mha, {}},      {op::Mhr, {}},
        {op::Smha, {}},        {op::SmhaP, {0, 0}}, {op::Smhr, {}},     {op::SmhrP, {0, 0}},
        {op::Smsa, {}},        {op::Smsr, {}},      {op::SmsaP, {0x2}}, {op::Mca3d, {}},
        {op::Mcr3d, {}},       {op::Shp, {}},       {op::Szpa, {}},     {op::Szpr, {}},
        {op::SplineStart, {}},
    };
    const double kInf = std::numeric_limits<double>::infinity();
    const double bad[] = {std::nan(""), kInf, -kInf, 1e300};
    for (const auto& c : instructions) {
        for (const double v : bad) {
            SCOPED_TRACE(std::to_string(c.opcode) + " value " + Num(v));
            Rig rig;
            World(rig);
            Rig::Start(kTask, Program(c.opcode, 0, c.extra, nullptr, 2, v));
            Rig::Run(kTask);
            EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction) << rig.log.text();
            EXPECT_TRUE(calls.empty()) << Joined();
            EXPECT_TRUE(rig.Logged("is not a usable motion value"));
        }
    }
    // The path values the moves take from gcncp.
    double zmu::wire::gcncp::*const fields[] = {&zmu::wire::gcncp::TRVL, &zmu::wire::gcncp::TRAC,
                                                &zmu::wire::gcncp::PHI, &zmu::wire::gcncp::DTCA3};
    for (const std::uint16_t opcode : {op::Mla, op::Mha, op::Smla, op::Mca3d}) {
        for (const auto field : fields) {
            for (const double v : bad) {
                SCOPED_TRACE(std::to_string(opcode) + " path value " + Num(v));
                Rig rig;
                World(rig);
                gcncp.*field = v;
                Rig::Start(kTask, Program(opcode));
                Rig::Run(kTask);
                EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction) << rig.log.text();
                EXPECT_TRUE(calls.empty() || Joined() == "cutvel 2") << Joined();
                EXPECT_TRUE(rig.Logged("path value"));
                gcncp.*field = 0.0;
            }
        }
    }
    // What was accepted stays accepted: the largest reachable target of a unit axis.
    Rig rig;
    World(rig);
    Rig::Start(kTask, Program(op::Ja, 0, {}, nullptr, 2, 9.0e18));
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(Joined(), "ja 2 2 1 | 9e+18 -2");
}

// The end of a run reaches the axis controllers with the task and the axes its moves used (a jog
// on axes 2 and 1); a STOP ends no run, and a run that moved nothing reports its end with no axis.
TEST(MotionInstructions, ARunsEndReachesTheAxisControllersWithTheAxesItMoved) {
    const struct {
        std::uint16_t opcode, last;
        std::vector<std::string> run_ends;
    } cases[] = {
        {op::Jr, op::End, {"1 6"}},
        {op::Jr, op::Abort, {"1 6"}},
        {op::Jr, op::Stop, {}},
        {op::Sstvl, op::End, {"1 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " then " + std::to_string(c.last));
        Rig rig;
        World(rig);
        gcncp.AXSEL = 0x7;
        Rig::Start(kTask, Program(c.opcode, 0, {}, nullptr, 2, 1.5, c.last));
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(fake_motion::run_ends, c.run_ends) << Joined();
    }
}

// The axis commands of a list, the override ramp, the zero offset and the recordings are the
// axis controllers' own: they reach them with only the rig's own services bound, nothing of the
// run-time's axis functions among them.
TEST(MotionInstructions, AxisListFormsReachTheAxisControllersWithoutTheRunTime) {
    const Case cases[] = {
        {op::Cl, "cmd 31 2 2 1", false, true},
        {op::Ol, "cmd 32 2 2 1", false, true},
        {op::Clv, "cmd 2004 2 2 1", false, true},
        {op::Utrovr, "utrovr 2 2 1", false, true},
        {op::Azo, "azo 7", false, true},
        {op::DinG55, "azo 1", false, true},
        {op::Lpr, "lpr 2 0.5 3 4 6", false, true},
        {op::Lprs, "lprs 2 2 1 | 2 0.5 3 4 6", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        Rig rig;
        const zmu::tasks::TaskServices own = zmu::tasks::TaskServicesOf();
        World(rig);
        zmu::tasks::TaskAttach(zmu::tasks::TaskRecordsOf(), own);
        gcncp.AXSEL = 0x7;
        int before = 0;
        Rig::Start(kTask, Program(c.opcode, c.entry0, c.extra, &before));
        for (int i = 0; i <= before; ++i) NextNcOpcode(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
    }
}

TEST(MotionInstructions, AnUnboundFunctionStopsTheTaskWithALogLine) {
    using S = zmu::tasks::TaskServices;
    const struct {
        std::uint16_t opcode;
        void (*unbind)(S& s);
        std::vector<std::int32_t> extra;
    } cases[] = {
        {op::Shp, [](S& s) { s.MFshpPendingFromQPL = nullptr; }, {}},
        {op::Szpa, [](S& s) { s.WaitForSample = nullptr; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        Rig rig;
        World(rig);
        S s = zmu::tasks::TaskServicesOf();
        c.unbind(s);
        zmu::tasks::TaskAttach(zmu::tasks::TaskRecordsOf(), s);
        Rig::Start(kTask, Program(c.opcode, 0, c.extra));
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
        const std::string log = rig.log.text();
        const std::string line = "its motion function is not bound";
        ASSERT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one log line";
        for (const std::string& call : calls) EXPECT_EQ(call.rfind("cutvel", 0), 0u) << call;
    }
}

TEST(MotionInstructions, AnInvalidCutVelocityConfigurationIssuesNoElement) {
    Rig rig;
    World(rig);
    fake_motion::cutvel_answer = 1;
    Rig::Start(kTask, Program(op::Smha));
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrCutVelocity);
    EXPECT_EQ(Joined(), "cutvel 2");
}

// A path move hands the axis control the element source record as its mode record (flags,
// line, task, the radius sources the cut-velocity check found) and the path values of gcncp as
// its profile array (the 3-D circle: profile, angle, centre, normal); what the move writes back
// (flags, the scaled path velocity) lands in the element source record.
TEST(MotionInstructions, APathMoveTakesTheElementSourceRecordAndWritesItsResultBack) {
    Rig rig;
    World(rig);
    fake_motion::cutvel_sources[0] = 4;
    fake_motion::cutvel_sources[1] = 5;
    fake_motion::move_flags = 0x400;
    fake_motion::move_pathvel = 12.5;
    Asm a;
    a.Line(37);
    a.Op(op::Reserve, 4 * kNcAxisMapWords);
    a.PushI(2).Op(op::StoreIntegerGlobal, 0);
    a.PushD(1.5).Op(op::ValueDouble).PushD(-2.0).Op(op::ValueDouble);
    a.Op(op::Smla, 2, 0, 4).Op(op::Stop);
    Rig::Start(kTask, a.File());
    for (int i = 0; i < 8; ++i) NextNcOpcode(kTask);  // up to the move: the record is rebuilt
    ASSERT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(Joined(), "cutvel 2; mlk 2 2 1 | 1.5 -2 code 48 flags 51 task 1 p 0 0 0.25 0 0 0");
    const zmu::motion::Mode& m = fake_motion::last_mode;
    EXPECT_EQ(m.flags, 0x51);
    EXPECT_EQ(m.line, 37);
    EXPECT_EQ(m.task, kTask);
    EXPECT_EQ(m.cutvelsrc1, 4);
    EXPECT_EQ(m.cutvelsrc2, 5);
    const zmu::motion::Mode& e = NcAreas[kTask].element;
    EXPECT_EQ(e.flags, 0x451) << "the flags the move added";
    EXPECT_EQ(e.pathvel, 12.5);
    EXPECT_EQ(e.cutvelsrc1, 4);
    EXPECT_EQ(e.cutvelsrc2, 5);

    // The 3-D circle's ten doubles in their order.
    Rig again;
    World(again);
    gcncp.TRAC = 1000.0;
    gcncp.TRVL = 50.0;
    gcncp.PHI = 30.0;
    gcncp.PN1 = 0.1;
    gcncp.PN2 = 0.2;
    gcncp.PN3 = 0.3;
    Rig::Start(kTask, Program(op::Mca3d));
    Rig::Run(kTask);
    ASSERT_EQ(Rig::Task(kTask).tskerr, 0) << again.log.text();
    EXPECT_EQ(Joined(),
              "mc3d 2 2 1 - code 0 flags 12 task 1 p 1000 50 0.25 30 1.5 -2 0 0.1 0.2 0.3");
    EXPECT_EQ(fake_motion::last_mode.cutvelsrc1, -1) << "no cut-velocity check";
}

TEST(MotionInstructions, ASplineStartGoesIntoTheStartListWhileASplineIsLoaded) {
    const struct {
        std::int32_t pool0;
        std::int32_t mode;
        std::int32_t answer;
        std::int32_t error;
        const char* call;
        bool other_runs_point = false;  // the newest loaded point is another run's
    } cases[] = {
        {2, 5, 0, 0, "startlist 2 5 1.5"},
        {2, 5, 1, kNcErrSplineStart, "startlist 2 5 1.5"},  // a ninth entry
        {2, 2001, 0, 0, "ssf 2 2 1 v 1.5 mode 2001 word 77"},
        {1, 5, 0, 0, "ssf 1 2 v 1.5 mode 5 word 77; ssf 1 1 v -2 mode 5 word 77"},
        {2, 5, 0, 0, "ssf 1 2 v 1.5 mode 5 word 77; ssf 1 1 v -2 mode 5 word 77", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pool0) + " " + std::to_string(c.mode));
        Rig rig;
        World(rig);
        fake_motion::pool.count = c.pool0;
        gcncp.SSFP = c.mode;
        fake_motion::start_list_full = c.answer != 0;
        fake_motion::newest_point_of_other_run = c.other_runs_point;
        Rig::Start(kTask, Program(op::SplineStart));
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, c.error) << rig.log.text();
        EXPECT_EQ(Joined(), c.call);
    }
}

TEST(MotionInstructions, TheValueListIsBoundedByItsLevel) {
    Rig rig;
    World(rig);
    Asm a;
    for (int i = 0; i < kNcValuesPerLevel + 1; ++i) a.PushD(i).Op(op::ValueDouble);
    a.Op(op::Stop);
    Rig::Start(kTask, a.File());
    const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrStackOverflow);
    const std::size_t end = NcAreas[kTask].ValueListOff(0) + kNcValuesPerLevel * 8;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(end),
                           before.begin() + static_cast<std::ptrdiff_t>(end + 64),
                           Rig::Window().begin() + static_cast<std::ptrdiff_t>(end)));
}

// ---- A compiled program ---------------------------------------------------------------------

TEST(Compiled, MotionStatementsRunOnTheInterpreter) {
    Rig rig;
    World(rig);
    const std::string source = R"(BEGIN
  TRVL := 40;
  MLA(A1 := 20, A2 := 5);
  MCAW(A1 := 10, A2 := 10);
  JAW(A1 := 3);
  MLRW(A1 := 1, A2 := -1);
  CI[0] := 1;
END.
)";
    Rig::Start(kTask, Kvcc(source));
    Rig::Run(kTask, 100000, [] {
        for (std::int32_t a = 0; a < 4; ++a) Running(a, false);
    });
    const GdNcRecord& r = Rig::Task(kTask);
    ASSERT_EQ(r.tskerr, 0) << rig.log.text();
    EXPECT_EQ(MxiDev->CI[0], 1);
    EXPECT_EQ(Joined(),
              "ml 2 0 1 | 20 5 code 42 flags 11 task 1 p 0 40 0.25; "
              "mh 2 0 1 - code 44 flags 12 task 1 p 0 40 0.25 0 10 10; "
              "ja 1 0 | 3; "
              "ml 2 0 1 | 1 -1 code 41 flags 1 task 1 p 0 40 0.25");
    EXPECT_EQ(gcncp.TRVL, 40.0);
}

// A DIN 66025 part program of three axes X, Y, Z: the path end that starts it, G00 as the
// absolute jog with its wait, G01 and G02 as chained moves (the circle's first entry with the
// end-point and negative-turn bits; Z, an interpolation axis it does not name, follows as a still
// entry), and at M30 the flush of the pending contour segment, the end of the sequence and the
// start with its wait; then the program end rewinds the task to its first instruction, stopped.
TEST(Compiled, ADinPartProgramCallsItsContourMovesAndEndsRewound) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zmu-tasks-din-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "contour.din") << "%\n"
                                          "N10 G90\n"
                                          "N20 G00 X10 Y0 Z0\n"
                                          "$ TRAC := 8000;\n"
                                          "$ TRVL := 200;\n"
                                          "N30 G01 X20 Y0 Z5\n"
                                          "N40 G02 X0 Y0 I10 J0\n"
                                          "N50 M30\n"
                                          "%\n";
    zmu::compiler::Session session;
    zmu::compiler::CompileOptions o;
    o.source = (dir / "contour.din").string();
    o.output = (dir / "contour.cnc").string();
    o.sourceName = "contour.din";
    o.outputName = "contour.cnc";
    o.axisCount = 3;
    o.axisNames[0] = "X";
    o.axisNames[1] = "Y";
    o.axisNames[2] = "Z";
    o.model = zmu::sysdata::kModelZmu7100;
    o.taskNumber = kTask;
    o.din = true;
    ASSERT_TRUE(zmu::compiler::CompileSource(session, zmu::compiler::CompileMode::Compile, o));
    std::ifstream in(o.output, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);

    Rig rig;
    World(rig);
    Rig::Start(kTask, file);
    Rig::Run(kTask, 100000, [] {
        for (std::int32_t a = 0; a < 4; ++a) Running(a, false);
    });
    const GdNcRecord& r = Rig::Task(kTask);
    ASSERT_EQ(r.tskerr, 0) << rig.log.text();
    const std::string path_end = "ssf 3 0 1 2 v 0 mode 2001 word 77; ssms 3 0 1 2";
    EXPECT_EQ(Joined(), path_end + "; lastprof; " + path_end +
                            "; ja 3 0 1 2 | 10 0 0; "
                            "cutvel 3; mlk 3 0 1 2 | 20 0 5 code 48 flags 51 task 1 "
                            "p 8000 200 200 0 0 0; "
                            "cutvel 3; mlk 3 50000000 1 80000002 | 0 0 0 code 52 flags f3 task 1 "
                            "p 8000 200 200 0 10 0; lastprof; " +
                            path_end);
    EXPECT_EQ(gcncp.TRVL, 200.0);
    EXPECT_EQ(gcncp.TRTVL, 0.25)
        << "the run's end at M30 gives back the TRTVL it had before F set it (World's)";
    EXPECT_EQ(MxiDev->CI[1], 30);
    EXPECT_EQ(r.tskstate, kNcStopped);
    EXPECT_EQ(r.ip.offset(), NcAreas[kTask].code_off + kNcCodeOffset);
}

}  // namespace
}  // namespace tasks_test
