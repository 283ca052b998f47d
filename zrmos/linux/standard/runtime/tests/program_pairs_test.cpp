// Programs after programs on one card, end to end in simulated time: the board in this process
// with three servo axes of the plant, the system data of a ZMU-7100 with the servo motor set, QPL
// programs for task 1 and DIN part programs for task 3 compiled by kvcc, downloaded and started
// through the mailbox dispatcher as the host library does.
//
// For every ordered pair (A, B) of the programs below a fresh card runs A, then brings every axis
// A moved back to 0 with a jog of the host (an axis that stands at 0 is not jogged: a jog would
// give up what its spooler holds), then runs B; B's path (the desired positions of the three axes
// in every sample from its start until the axes stand) must be B's path on a fresh card, over its
// whole length and in both directions: every point of either lies within one increment of the
// other path, found in the same order, and both end at the same point. After every program no
// axis may move during 2 s. A program that the host stops is stopped after a set time, as a
// host's time-out does.
//
// Where a pair differs for a setting that a program leaves behind on purpose, the difference is
// asserted: after G70 the path unit is the inch, so a program that moves along paths without
// setting the unit draws its path 25.4 times as large (its jogs stay in the axes' own units).
// After G94 the time unit is the minute: that is asserted, and the host sets the second again
// (`ctru`) before the next program, as it brings the axes home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "module.h"
#include "mxi_test_host.h"
#include "path_tasks.h"
#include "program_card.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gcncp.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

using namespace program_card;

// What the program draws after G70 left the inch as the path unit: the same (it moves in the
// axes' own units or not at all), its path 25.4 times as large (it moves along paths in the path
// unit without setting it: positions, velocities and accelerations all in inch, so every point
// at the same time), or only its end point 25.4 times as far (DIN G00: its points are in the
// path unit, its jogs at the axes' own velocities and accelerations).
enum class Inch { Same, Scaled, EndScaled };

struct Program {
    const char* name;
    Kind kind;
    std::string source;
    End end = End::Itself;
    Inch inch = Inch::Same;
    // Sets the path unit to the inch (G70) and leaves it so.
    bool leaves_inch = false;
    // Sets the time unit to the minute (G94) and leaves it so.
    bool leaves_per_minute = false;
};

constexpr int kStopMs = 400;

std::vector<Program> Programs() {
    const fs::path examples = EXAMPLES_DIR;
    return {
        {"demo", Kind::Qpl, ReadText(examples / "demo" / "demo.src"), End::Itself, Inch::Scaled},
        {"primer", Kind::Qpl, ReadText(examples / "primer" / "primer.src"), End::Itself,
         Inch::Scaled},
        {"jog", Kind::Qpl, "BEGIN\n  JAW(A1 := 3, A2 := -2);\n  JRW(A1 := -1);\nEND.\n"},
        {"refused", Kind::Qpl,
         "BEGIN\n  TRAC := 0;\n  TRVL := 10;\n  MLAW(A1 := 1, A2 := 1);\nEND.\n"},
        // Look-ahead with a path end velocity: a chained square, started and waited for.
        {"lookahead", Kind::Qpl,
         "BEGIN\n  MODEREG := 1;\n  TRAC := 2000;\n  TRVL := 100;\n  TRTVL := 40;\n"
         "  SMLR(A1 := 5);\n  SMLR(A2 := 5);\n  SMLR(A1 := -5);\n  SMLR(A2 := -5);\n"
         "  SSMSW(A1, A2);\nEND.\n",
         End::Itself, Inch::Scaled},
        // 3-D circles that end at a path end velocity: a started one and a chained one, both
        // left moving at 40 mm/s and brought to rest when the run ends.
        {"circle3d", Kind::Qpl,
         "BEGIN\n  TRAC := 2000;\n  TRVL := 100;\n  TRTVL := 40;\n  PHI := 90;\n  PN1 := 0;\n"
         "  PN2 := 0;\n  PN3 := 1;\n  MCA3DW(A1 := 5, A2 := 0, A3 := 0);\n"
         "  SMCR3D(A1 := 0, A2 := 5, A3 := 0);\n  SSMSW(A1, A2, A3);\nEND.\n",
         End::Itself, Inch::Scaled},
        // Jog end velocities of its own that it leaves to its run's end: every later jog (the
        // programs' JAW, G00, the host's homing) must still end at rest.
        {"jtvl", Kind::Qpl, "BEGIN\n  A1.jtvl := 20;\n  A2.jtvl := 20;\nEND.\n"},
        // Look-ahead off, started lines, no end velocity of its own.
        {"square", Kind::Qpl,
         "BEGIN\n  MODEREG := 0;\n  TRAC := 2000;\n  TRVL := 100;\n"
         "  MLRW(A1 := 10);\n  MLRW(A2 := 10);\n  MLRW(A1 := -10);\n  MLRW(A2 := -10);\nEND.\n",
         End::Itself, Inch::Scaled},
        // Queued moves that are never started: the program waits until the host stops it (and
        // ends its run by loading the task anew), or ends without starting them.
        {"queued-stopped", Kind::Qpl,
         "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A1 := 5, A2 := 5);\n"
         "  SMLR(A1 := 4, A2 := 2);\n  WHILE CI[50] = 0 DO WT(10);\nEND.\n",
         End::Host},
        {"queued-ended", Kind::Qpl,
         "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A1 := 5, A2 := 5);\n"
         "  SMLR(A1 := 4, A2 := 2);\nEND.\n"},
        {"g00", Kind::Din, Din("N1 TRAC 2000/N2 F50/N3 G00 X3 Y2/N4 M30"), End::Itself,
         Inch::EndScaled},
        {"g01", Kind::Din, Din("N1 TRAC 2000/N2 F50/N3 G01 X5 Y5/N4 M30"), End::Itself,
         Inch::Scaled},
        {"g02", Kind::Din,
         Din("N1 TRAC 2000/N2 F40/N3 G01 X10 Y0/N4 G02 X20 Y0 I15 J0/N5 G03 X10 Y0 I15 J0/N6 M30"),
         End::Itself, Inch::Scaled},
        {"g94", Kind::Din, Din("N1 G94/N2 TRAC 7200000/N3 F3000/N4 G01 X4 Y2/N5 M30"), End::Itself,
         Inch::Scaled, false, true},
        {"g70", Kind::Din, Din("N1 G70/N2 TRAC 80/N3 F2/N4 G01 X0.2 Y0.1/N5 M30"), End::Itself,
         Inch::Same, true},
        // A part program stopped by the host after its first blocks: the G17 hands over to a
        // handler in task 0 (there is none), before the path end starts the queued blocks.
        {"din-stopped", Kind::Din,
         Din("N1 TRAC 2000/N2 F50/N3 G91 G01 X5 Y5/N4 G01 X4 Y2/N5 G17/N6 M30"), End::Host},
    };
}

// ---- Compiling --------------------------------------------------------------------------------

struct Files {
    fs::path dir;
    std::vector<std::string> task_files;  // by program
    std::string system_dat;               // the DIN system data, loaded into the card
    bool ok = false;
};

const Files& Compiled() {
    static const Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("zmu-program-pairs-" + std::to_string(::getpid()));
        fs::create_directories(f.dir / "qpl");
        fs::create_directories(f.dir / "din");
        WriteSystemData(f.dir / "qpl" / "SYSTEM.DAT", false);
        WriteSystemData(f.dir / "din" / "SYSTEM.DAT", true);
        f.system_dat = (f.dir / "din" / "SYSTEM.DAT").string();
        for (const Program& p : Programs()) {
            const bool din = p.kind == Kind::Din;
            const fs::path sub = f.dir / (din ? "din" : "qpl");
            const std::string src = std::string(p.name) + (din ? ".din" : ".src");
            std::ofstream(sub / src) << p.source;
            std::vector<std::string> args = {KVCC, "--sysdat", (sub / "SYSTEM.DAT").string()};
            if (din) args.push_back("--din");
            args.insert(args.end(), {"--task", din ? "3" : "1", src});
            if (path_tasks::RunProcess(args, sub) != 0) return f;
            f.task_files.push_back((sub / (std::string(p.name) + ".CNC")).string());
        }
        f.ok = true;
        return f;
    }();
    return files;
}

// One more QPL program for task 1, compiled beside the others: its task file, empty on failure.
std::string CompileQpl(const std::string& name, const std::string& source) {
    const fs::path sub = Compiled().dir / "qpl";
    std::ofstream(sub / (name + ".src")) << source;
    if (path_tasks::RunProcess(
            {KVCC, "--sysdat", (sub / "SYSTEM.DAT").string(), "--task", "1", name + ".src"}, sub) !=
        0)
        return {};
    return (sub / (name + ".CNC")).string();
}

// ---- The card ---------------------------------------------------------------------------------

// A card with the DIN system data that runs the programs of the set: QPL in task 1, DIN in task 3.
class PairCard : public Card {
  public:
    explicit PairCard(bool close_loops = true) : Card(Compiled().system_dat, close_loops) {}

    // Runs the program: download, start, its path until the task's run has ended and the axes
    // stand for 50 samples (the host's stop after kStopMs for a program the host stops).
    Path Run(std::size_t index, const Program& p) { return Run(Compiled().task_files[index], p); }
    Path Run(const std::string& task_file, const Program& p) {
        return Card::Run(task_file, p.kind == Kind::Din ? 3 : 1, p.name, p.end, kStopMs);
    }
};

struct Fresh {
    std::vector<Path> paths;
};

const Fresh& FreshPaths() {
    static const Fresh fresh = [] {
        Fresh f;
        const std::vector<Program> programs = Programs();
        for (std::size_t i = 0; i < programs.size(); ++i) {
            PairCard c;
            EXPECT_TRUE(c.ready);
            f.paths.push_back(c.Run(i, programs[i]));
            c.ExpectStill(std::string(programs[i].name) + " on a fresh card");
            c.b.Unload();
        }
        return f;
    }();
    return fresh;
}

class ProgramPairs : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Compiled().ok) << "kvcc failed"; }
};

TEST_F(ProgramPairs, EveryProgramAfterEveryOtherBehavesAsOnAFreshCard) {
    const std::vector<Program> programs = Programs();
    const Fresh& fresh = FreshPaths();
    ASSERT_EQ(fresh.paths.size(), programs.size());
    // What the programs move on a fresh card: the set is worth its name.
    EXPECT_GT(WithoutStandstills(fresh.paths[1]).size(), 100u) << "the primer moves";
    int compared = 0;
    for (std::size_t a = 0; a < programs.size(); ++a) {
        for (std::size_t bi = 0; bi < programs.size(); ++bi) {
            const Program& A = programs[a];
            const Program& B = programs[bi];
            PairCard c;
            ASSERT_TRUE(c.ready);
            c.Run(a, A);
            c.ExpectStill(A.name);
            // The host's stop only pauses a run (its queued moves and values stay for a
            // continue): the host ends it by loading the task anew.
            if (A.end == End::Host) {
                ASSERT_EQ(c.Download(Compiled().task_files[a]), 0);
            }
            c.Home();
            if (A.leaves_per_minute) {
                EXPECT_EQ(gcncp.TU, 1) << A.name << " leaves feeds per minute";
                const std::int32_t units[2] = {0, 0};
                c.host.Begin().Bytes(units, 8, 4).Run(cmd::ctru);
            }
            const Path got = c.Run(bi, B);
            c.ExpectStill(std::string(B.name) + " after " + A.name);
            const Path& want = fresh.paths[bi];
            const Inch inch = A.leaves_inch ? B.inch : Inch::Same;
            const std::string pair = std::string(B.name) + "-after-" + A.name;
            if (inch == Inch::Same) {
                const std::string d = Differs(got, want);
                EXPECT_EQ(d, "") << B.name << " after " << A.name;
                if (!d.empty()) Dump(pair, got, want);
            } else if (inch == Inch::Scaled) {
                // The fresh samples lie 25.4 times as far apart, and where a segment ends on
                // the fraction of a sample the set-points take another point of the same path:
                // within one (scaled) sample's travel.
                const Path scaled = Scaled(want, kInch);
                const std::string d = Differs(got, scaled, LongestStep(scaled) + 1.0);
                EXPECT_EQ(d, "") << B.name << " after " << A.name
                                 << " (drawn in inch: 25.4 times as large)";
                if (!d.empty()) Dump(pair, got, Scaled(want, kInch));
            } else {
                const Path g = WithoutStandstills(got), w = WithoutStandstills(Scaled(want, kInch));
                ASSERT_FALSE(g.empty() || w.empty()) << B.name << " after " << A.name;
                EXPECT_EQ(EndDiffers(g, w, 1.0), "")
                    << B.name << " after " << A.name << " (its points in inch: 25.4 times as far)";
            }
            c.b.Unload();
            ++compared;
        }
    }
    EXPECT_EQ(compared, static_cast<int>(programs.size() * programs.size()));
}

// A line that ends at its end velocity with nothing queued keeps its axis moving while its task
// runs (the task's next line takes over from there); once the task no longer runs, the axis is
// brought to rest along the path at the path's deceleration, and the controller says so. 40 mm/s
// braked at 2000 mm/s^2 stop 0.4 mm past the line's end.
TEST_F(ProgramPairs, APathLeftMovingIsBroughtToRestOnceItsTaskNoLongerRuns) {
    const std::string feed = "  TRAC := 2000;\n  TRVL := 100;\n  TRTVL := 40;\n";
    const std::string ends = CompileQpl("runaway", "BEGIN\n" + feed + "  MLR(A1 := 10);\nEND.\n");
    const std::string waits =
        CompileQpl("runaway-waits",
                   "BEGIN\n" + feed + "  MLRW(A1 := 10);\n  WHILE CI[50] = 0 DO WT(10);\nEND.\n");
    ASSERT_FALSE(ends.empty());
    ASSERT_FALSE(waits.empty());
    constexpr double kRest = 10.4 * kIncrementsPerMm;
    {
        PairCard c;
        ASSERT_TRUE(c.ready);
        gcncp.ERRORREG = 0;
        const Path path = c.Run(ends, {"runaway", Kind::Qpl, ""});
        c.ExpectStill("a line left moving");
        EXPECT_NEAR(GdC[0].dp, kRest, 1.0);
        EXPECT_NE(gcncp.ERRORREG & kEndedMoving, 0u);
        EXPECT_TRUE(
            c.b.Logged("A1: task 1 no longer runs and its path left the axis moving at "
                       "40.000 units/s with nothing queued: brought to rest at the path "
                       "deceleration\n"))
            << c.b.log->text();
        EXPECT_LE(WithoutStandstills(path).back()[0], kRest + 1.0) << "never beyond its stop";
        c.b.Unload();
    }
    {
        PairCard c;
        ASSERT_TRUE(c.ready);
        gcncp.ERRORREG = 0;
        ASSERT_EQ(c.Download(waits), 0);
        c.host.Begin().Int(1).Run(cmd::startcnct);
        c.b.RunForMs(800);
        ASSERT_EQ(GdNcs[1].tskstate & ~kNcWaitTick, kNcRunning) << "the task waits";
        const double moving = GdC[0].dp;
        c.b.RunForMs(100);
        EXPECT_GT(GdC[0].dp, moving + 1000.0) << "40 mm/s while the task runs";
        EXPECT_EQ(gcncp.ERRORREG & kEndedMoving, 0u);
        c.host.Begin().Int(1).Run(cmd::stopcnct);
        const double stopped = GdC[0].dp;
        c.b.RunForMs(100);
        c.ExpectStill("the host's stop");
        EXPECT_NEAR(GdC[0].dp - stopped, 0.4 * kIncrementsPerMm, 200.0);
        EXPECT_NE(gcncp.ERRORREG & kEndedMoving, 0u);
        c.b.Unload();
    }
}

// What a run wrote of the end velocity goes back to 0 when the run ends, its time unit stays;
// what the host set stays.
TEST_F(ProgramPairs, TheEndOfARunGivesBackTheFeedItWrote) {
    const std::string writes =
        CompileQpl("feed", "BEGIN\n  TRTVL := 40;\n  TU := 1;\n  CI[9] := TU;\nEND.\n");
    const std::string reads = CompileQpl("nofeed", "BEGIN\n  CD[9] := TRTVL;\nEND.\n");
    ASSERT_FALSE(writes.empty());
    ASSERT_FALSE(reads.empty());
    PairCard c;
    ASSERT_TRUE(c.ready);
    c.Run(writes, {"feed", Kind::Qpl, ""});
    EXPECT_EQ(MxiDev->CI[9], 1) << "the run saw its own TU";
    EXPECT_EQ(gcncp.TRTVL, 0.0);
    EXPECT_EQ(gcncp.TU, 1) << "a setting stays";
    EXPECT_EQ(gcncp.acctime, 1);
    gcncp.TRTVL = 7.0;  // the host's
    c.Run(reads, {"nofeed", Kind::Qpl, ""});
    EXPECT_EQ(MxiDev->CD[9], 7.0);
    EXPECT_EQ(gcncp.TRTVL, 7.0) << "a run that did not write TRTVL leaves it";
    c.b.Unload();
}

// A program run with the loops open moves nothing, and what it queued does not wait for the
// loops: closing them later moves nothing either.
TEST_F(ProgramPairs, MovesQueuedOnOpenLoopsDieWithTheRun) {
    PairCard c(false);
    ASSERT_TRUE(c.ready);
    const std::vector<Program> programs = Programs();
    c.Run(1, programs[1]);  // the primer
    for (int a = 0; a < 2; ++a) EXPECT_EQ(GdC[a].nspooled, 0) << "axis " << a;
    c.CloseLoops();
    c.ExpectStill("closing the loops after the primer ran on open loops");
    EXPECT_EQ(Positions(), Point{});
    c.b.Unload();
}

// A cam left active drives its slave axis in every sample: a move of that axis is refused and the
// cam named, instead of being overridden silently.
TEST_F(ProgramPairs, AMoveOfAnAxisACamDrivesIsRefusedAndTheCamNamed) {
    PairCard c;
    ASSERT_TRUE(c.ready);
    auto write = [&](std::int32_t dt, std::int32_t si, double v) {
        const std::int32_t d[7] = {0, 2, dt, 1200, 1, 1, si};  // cam 1
        c.host.Begin().Bytes(d, sizeof d, 4);
        if (dt == 4)
            c.host.Double(v);
        else
            c.host.Int(static_cast<std::int32_t>(v));
        c.host.Run(dt == 4 ? cmd::wrOptionDbl : cmd::wrOptionInt);
    };
    write(3, 3, 3);  // three points
    write(3, 5, 2);  // master A3
    write(3, 4, 1);  // slave A2
    for (double m : {0.0, 10.0, 20.0}) write(4, 11, m);
    for (double v : {0.0, 5.0, 20.0}) write(4, 12, v);
    write(3, 10, 1);  // active
    c.b.RunForMs(10);
    {
        const std::int32_t d[7] = {0, 1, 3, 1200, 1, 1, 10};
        c.host.Begin().Bytes(d, sizeof d, 4).Run(cmd::rdOptionInt);
        const std::int32_t handle = c.host.ReplyInt(), flags = c.host.ReplyInt(),
                           answer = c.host.ReplyInt();
        ASSERT_EQ(flags & 1, 1) << "the cam is active (answer " << answer << ", handle " << handle
                                << ")\n"
                                << c.b.log->text();
    }
    const std::vector<Program> programs = Programs();
    // The refusals raise ERRORREG 0x200, which the task timer clears again once the host has
    // taken the console's text (none here): the log is what tells.
    const Path path = c.Run(1, programs[1]);  // the primer: its square in A1 and A2
    EXPECT_TRUE(c.b.Logged("A2: line refused: cam 1 drives the axis (master A3)\n"))
        << c.b.log->text();
    EXPECT_TRUE(c.b.Logged("A2: ja refused: cam 1 drives the axis (master A3)\n"));
    double off = 0.0;
    for (const Point& p : path) off = std::max(off, std::fabs(p[1]));
    EXPECT_EQ(off, 0.0) << "the cam holds A2 at its table's 0";
    EXPECT_GT(WithoutStandstills(path).size(), 100u) << "A1 draws its sides";
    c.b.Unload();
}

}  // namespace
}  // namespace runtime_test
