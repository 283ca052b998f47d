// A stop pauses a program's run and a continue goes on with it, end to end on a card in simulated
// time (program_card.h): the host's stop (58) keeps the run's values, its queued elements and its
// moves in work, and the continue (59) goes on where it stopped; a continue after the run's end
// starts the program again as a new run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_card.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

using namespace program_card;

const Folders& Dirs() {
    return ProgramFolders("program-stop");
}

std::string Compile(const std::string& name, const std::string& source, Kind kind, int task) {
    return CompileTask(kind == Kind::Din ? Dirs().din : Dirs().qpl, name, source, kind, task);
}

bool Stopped(int task) {
    return GdNcs[task].tskstate == kNcStopped;
}

double Mm(double increments) {
    return increments / kIncrementsPerMm;
}

class StopCard : public Card {
  public:
    StopCard() : Card(Dirs().system_dat) {}

    void Start(int task) { host.Begin().Int(task).Run(cmd::startcnct); }
    void Stop(int task) { host.Begin().Int(task).Run(cmd::stopcnct); }
    void Continue(int task) { host.Begin().Int(task).Run(cmd::contcnct); }

    // `ms` samples, each point of the path recorded.
    void RunFor(int ms, Path& path) {
        for (int i = 0; i < ms; ++i) {
            b.RunForMs(1);
            path.push_back(Positions());
        }
    }
    // Until `task` has stopped and the axes stand for 50 samples.
    void RunUntilEnd(int task, Path& path) {
        if (!RunUntilStopped(task, path))
            ADD_FAILURE() << "task " << task << " did not end\n" << b.log->text();
    }
};

// The samples in which A1 moves while it lies beyond `from` mm.
int MovingSamplesBeyond(const Path& path, double from) {
    int n = 0;
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i][0] != path[i - 1][0] && Mm(path[i - 1][0]) >= from - 1e-9) ++n;
    return n;
}

const std::string kTenMmPerSecond =
    "BEGIN\n  TU := 1;\n  TRAC := 3600000;\n  TRVL := 600;\n  MLRW(A1 := 10);\n  CI[1] := TU;\n"
    "  MLRW(A1 := 10);\nEND.\n";

// The host stops the program in the middle of its first line and continues it 0.1 s later: the
// line in work runs on, the program goes on under its own time unit, and each 10 mm takes 1 s.
TEST(ProgramStop, AStopAndAContinueKeepTheRunsTimeUnit) {
    const std::string file = Compile("ten-mm-per-second", kTenMmPerSecond, Kind::Qpl, 1);
    ASSERT_FALSE(file.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    ASSERT_EQ(c.Download(file), 0);
    MxiDev->CI[1] = -1;
    Path path;
    c.Start(1);
    c.RunFor(500, path);
    c.Stop(1);
    c.RunFor(100, path);
    EXPECT_EQ(gcncp.TU, 1) << "the stopped run keeps its time unit";
    c.Continue(1);
    c.RunUntilEnd(1, path);
    EXPECT_EQ(MxiDev->CI[1], 1) << "TU as the program read it after the continue";
    EXPECT_NEAR(Mm(GdC[0].dp), 20.0, 1e-3);
    EXPECT_NEAR(MovingSamplesBeyond(path, 10.0), 1000, 20) << "samples of the second 10 mm";
    EXPECT_NEAR(MovingSamplesBeyond(path, 0.0), 2000, 40) << "samples of both lines";
    EXPECT_EQ(gcncp.TU, 1) << "a setting stays after the run's end";
    EXPECT_EQ(gcncp.acctime, 1);
    c.b.Unload();
}

// ---- Every motion form and every tracked value through a stop and a continue ------------------

const std::string kPlane = "  PHI := 90;\n  PN1 := 0;\n  PN2 := 0;\n  PN3 := 1;\n";
const std::string kPerMinute = "  TU := 1;\n  TRAC := 7200000;\n  TRVL := 3000;\n";

// The controller-wide values a run may change.
struct Values {
    double trtvl;
    std::int32_t tu, acctime, cutvelcfg;
    std::array<double, kAxes> jtvl;
    bool operator==(const Values&) const = default;
};

Values Now() {
    Values v{gcncp.TRTVL, gcncp.TU, gcncp.acctime, gcncp.CUTVELCFG, {}};
    for (int a = 0; a < kAxes; ++a) v.jtvl[static_cast<std::size_t>(a)] = axiscom[a].jtvl.val;
    return v;
}

// A program that writes a value and queues its form's elements (or nothing), waits for its flag
// and then starts them (or moves). The host stops it while it waits and continues it 0.2 s
// later; the flag comes at the same time as in a run without a stop.
struct Row {
    const char* name;
    Kind kind;
    std::string before;  // QPL statements, or the whole part program (its wait for CI51 in it)
    std::string after;
    int queued_axis;  // the axis whose spooler holds the queued elements (-1: none)
    // The value the run wrote, as it must read while the run is stopped.
    std::function<void(const Values&)> held;
};

int Task(const Row& r) {
    return r.kind == Kind::Din ? 3 : 1;
}
int Flag(const Row& r) {
    return r.kind == Kind::Din ? 51 : 50;
}

std::string Source(const Row& r) {
    if (r.kind == Kind::Din) return Din(r.before);
    return "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  TRTVL := 0;\n" + r.before +
           "  WHILE CI[50] = 0 DO WT(10);\n" + r.after + "END.\n";
}

struct RowRun {
    Path path;
    Values before, after;
    std::uint32_t errorreg = 0;
    std::string log;
};

RowRun RunRow(const Row& r, const std::string& file, bool stop) {
    RowRun out;
    StopCard c;
    EXPECT_TRUE(c.ready);
    if (!c.ready) return out;
    EXPECT_EQ(c.Download(file), 0);
    const int task = Task(r), flag = Flag(r);
    MxiDev->CI[flag] = 0;
    gcncp.ERRORREG = 0;
    out.before = Now();
    c.Start(task);
    c.RunFor(100, out.path);
    if (stop) {
        c.Stop(task);
        c.RunFor(100, out.path);
        EXPECT_TRUE(Stopped(task));
        r.held(Now());
        if (r.queued_axis >= 0) {
            EXPECT_GT(GdC[r.queued_axis].nspooled, 0) << "the stopped run's queued elements";
        }
        c.RunFor(100, out.path);
        c.Continue(task);
        c.RunFor(100, out.path);
        r.held(Now());
    } else {
        c.RunFor(300, out.path);
    }
    EXPECT_FALSE(Stopped(task)) << "the program waits for its flag";
    MxiDev->CI[flag] = 1;
    c.RunUntilEnd(task, out.path);
    out.after = Now();
    out.errorreg = static_cast<std::uint32_t>(gcncp.ERRORREG);
    out.log = c.b.log->text();
    c.b.Unload();
    return out;
}

void PerMinute(const Values& v) {
    EXPECT_EQ(v.tu, 1) << "TU";
    EXPECT_EQ(v.acctime, 1) << "the acceleration time unit";
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"chained lines, TRTVL", Kind::Qpl,
         "  TRTVL := 40;\n  SMLR(A1 := 5);\n  SMLR(A1 := 5, A2 := 1);\n", "  SSMSW(A1, A2);\n", 0,
         [](const Values& v) { EXPECT_EQ(v.trtvl, 40.0) << "TRTVL"; }},
        {"circle, TU", Kind::Qpl, kPerMinute + kPlane + "  SMCA(A1 := 5, A2 := 0);\n",
         "  SSMSW(A1, A2);\n", 0, PerMinute},
        {"3-D circle, jtvl", Kind::Qpl,
         "  A3.jtvl := 3;\n" + kPlane + "  SMCA3D(A1 := 5, A2 := 0, A3 := 0);\n",
         "  SSMSW(A1, A2, A3);\n", 0, [](const Values& v) { EXPECT_EQ(v.jtvl[2], 3.0) << "A3.jtvl"; }},
        {"spline, TU", Kind::Qpl,
         kPerMinute + "  SMSA(A1 := 1, A2 := 1);\n  SMSA(A1 := 2, A2 := 3);\n"
                      "  SMSA(A1 := 4, A2 := 4);\n",
         "  SSMSW(A1, A2);\n", -1, PerMinute},  // the points wait in the spline pool
        {"DIN blocks, G94", Kind::Din,
         "N1 G94/N2 TRAC 7200000/N3 F600/N4 G01 X5 Y2/N5 G01 X6/$ WHILE CI51 = 0 DO WT(10)/N6 M30",
         "", 0, PerMinute},
        {"jog, jtvl of another axis", Kind::Qpl, "  A2.jtvl := 3;\n", "  JRW(A1 := 5);\n", -1,
         [](const Values& v) { EXPECT_EQ(v.jtvl[1], 3.0) << "A2.jtvl"; }},
    };
    return rows;
}

// Stopped while it waits and continued, each program draws the path of its run without a stop,
// with its values kept through the pause; at its end its end velocities go back and its
// settings stay, as in that run.
TEST(ProgramStop, EveryFormAndValueGoesOnAfterAStopAndAContinue) {
    int index = 0;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        const std::string file = Compile("row" + std::to_string(index++), Source(r), r.kind, Task(r));
        ASSERT_FALSE(file.empty()) << "kvcc failed";
        const RowRun want = RunRow(r, file, false);
        const RowRun got = RunRow(r, file, true);
        ASSERT_FALSE(want.path.empty() || got.path.empty());
        EXPECT_EQ(Differs(WithoutStandstills(got.path), WithoutStandstills(want.path)), "")
            << got.log;
        EXPECT_EQ(got.errorreg, want.errorreg) << got.log;
        EXPECT_TRUE(got.after == want.after) << "the values as a run without a stop leaves them";
        EXPECT_EQ(got.after.trtvl, got.before.trtvl) << "the end velocity as before the run";
        EXPECT_TRUE(got.after.jtvl == got.before.jtvl) << "the jog end velocities as before";
        EXPECT_EQ(got.log.find("were never started"), std::string::npos) << got.log;
    }
}

// ---- A continue after the run's end ------------------------------------------------------------

// A program that has ended starts again with a continue: a new run from its first statement.
TEST(ProgramStop, AContinueAfterTheEndStartsTheProgramAgain) {
    const std::string file = Compile(
        "again", "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  CI[2] := CI[2] + 1;\n  MLRW(A1 := 1);\nEND.\n",
        Kind::Qpl, 1);
    ASSERT_FALSE(file.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    ASSERT_EQ(c.Download(file), 0);
    MxiDev->CI[2] = 0;
    Path path;
    c.Start(1);
    c.RunUntilEnd(1, path);
    ASSERT_EQ(MxiDev->CI[2], 1);
    c.Continue(1);
    c.RunUntilEnd(1, path);
    EXPECT_EQ(MxiDev->CI[2], 2) << "the program ran again";
    EXPECT_NEAR(Mm(GdC[0].dp), 2.0, 1e-3);
    c.b.Unload();
}

// ---- Spooler start of a stopped run, an error, a single step ----------------------------------

// Task 2's STOPTOSS starts the spooler of the stopped task 1 (AXSEL, set by the host: A1): its queued line runs,
// and task 1 stays paused with its end velocity until the continue.
TEST(ProgramStop, StoptossStartsTheStoppedRunsSpoolerAndTheRunStaysPaused) {
    const std::string queues = Compile(
        "queues",
        "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  TRTVL := 5;\n"
        "  SMLR(A1 := 4);\n  WHILE CI[50] = 0 DO WT(10);\n  TRTVL := 0;\nEND.\n",
        Kind::Qpl, 1);
    const std::string tosses = Compile("tosses", "BEGIN\n  STOPTOSS(1);\nEND.\n", Kind::Qpl, 2);
    ASSERT_FALSE(queues.empty() || tosses.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    ASSERT_EQ(c.Download(queues), 0);
    MxiDev->CI[50] = 0;
    Path path;
    c.Start(1);
    c.RunFor(100, path);
    c.Stop(1);
    c.RunFor(50, path);
    ASSERT_GT(GdC[0].nspooled, 0) << "the stopped run's line is queued";
    ASSERT_EQ(c.Download(tosses), 0);
    gcncp.AXSEL = 1;  // A1, as the host selects it
    c.Start(2);
    c.RunUntilEnd(2, path);
    c.RunFor(500, path);
    EXPECT_NEAR(Mm(GdC[0].dp), 4.0, 0.05) << "the queued line ran";
    EXPECT_EQ(GdNcs[1].tskstate, kNcStepped) << "task 1 stays paused";
    EXPECT_EQ(gcncp.TRTVL, 5.0) << "with its end velocity";
    MxiDev->CI[50] = 1;
    c.Continue(1);
    c.RunUntilEnd(1, path);
    EXPECT_EQ(gcncp.TRTVL, 0.0);
    c.b.Unload();
}

// A modulo by zero ends the run: the end velocity it wrote goes back. A single step goes on
// from the kept instruction as a new run, and the continue runs the rest; the program is not
// started again.
TEST(ProgramStop, ASingleStepAfterAnErrorGoesOnFromTheKeptInstruction) {
    const std::string file = Compile("divides",
                                     "BEGIN\n  CI[6] := CI[6] + 1;\n  TRTVL := 40;\n"
                                     "  CI[3] := 10 MOD CI[4];\n  CI[5] := 7;\nEND.\n",
                                     Kind::Qpl, 1);
    ASSERT_FALSE(file.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    ASSERT_EQ(c.Download(file), 0);
    MxiDev->CI[4] = MxiDev->CI[5] = MxiDev->CI[6] = 0;
    Path path;
    c.Start(1);
    c.RunFor(50, path);
    ASSERT_NE(GdNcs[1].tskerr, 0) << "the modulo by zero";
    EXPECT_EQ(gcncp.TRTVL, 0.0) << "the error ended the run";
    MxiDev->CI[4] = 2;
    c.host.Begin().Int(1).Run(cmd::stepcnct);
    c.RunFor(50, path);
    c.Continue(1);
    c.RunUntilEnd(1, path);
    EXPECT_EQ(GdNcs[1].tskerr, 0);
    EXPECT_EQ(MxiDev->CI[5], 7) << "the rest of the program ran";
    EXPECT_EQ(MxiDev->CI[6], 1) << "the program was not started again";
    c.b.Unload();
}

}  // namespace
}  // namespace runtime_test
