// A stop pauses a program's run and a continue goes on with it, end to end on a card in simulated
// time (program_card.h): the host's stop (58) keeps the run's values, its queued elements and its
// moves in work, and the continue (59) goes on where it stopped; a continue after the run's end
// starts the program again as a new run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_card.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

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

// Task 1 runs `queues` until its line on A1 is queued (CI[50] holds it in its wait), then the
// host stops it: the paused run keeps the queued line.
void QueueAndStop(StopCard& c, const std::string& queues, Path& path) {
    ASSERT_EQ(c.Download(queues), 0);
    MxiDev->CI[50] = 0;
    c.Start(1);
    c.RunFor(100, path);
    c.Stop(1);
    c.RunFor(50, path);
    ASSERT_GT(GdC[0].nspooled, 0) << "the stopped run's line is queued";
}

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
         "  SSMSW(A1, A2, A3);\n", 0,
         [](const Values& v) { EXPECT_EQ(v.jtvl[2], 3.0) << "A3.jtvl"; }},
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
        const std::string file =
            Compile("row" + std::to_string(index++), Source(r), r.kind, Task(r));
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

// What two continues after a program's first run do: its end (END., ABORT) halts again, where
// the program stands at its first instruction (after M30, a download) a continue runs it again as
// a new run, and a task error refuses every continue, also after a download.
struct AfterEnd {
    const char* name;
    Kind kind;
    std::string source;   // counts its runs in CI[2] and moves A1 by 1 mm in each
    bool download_again;  // the task file downloaded again after the first run
    int runs;             // runs after the first one and two continues
    double mm;            // where A1 stands then
    bool error;           // the first run stops on a task error, which stays
};

const std::vector<AfterEnd>& AfterEnds() {
    static const std::string count =
        "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n"
        "  CI[2] := CI[2] + 1;\n  MLRW(A1 := 1);\n";
    static const std::string fails = count + "  CI[3] := 10 MOD CI[4];\nEND.\n";
    static const std::vector<AfterEnd> rows = {
        {"END.", Kind::Qpl, count + "END.\n", false, 1, 1.0, false},
        {"ABORT", Kind::Qpl, count + "  ABORT;\nEND.\n", false, 1, 1.0, false},
        {"M30", Kind::Din, Din("N1 TRAC 2000/N2 F50/$ CI2 := CI2 + 1/N3 G91 G01 X1/N4 M30"), false,
         3, 3.0, false},
        // M2 pauses: the first continue goes on after it, the second runs the program again.
        {"M2", Kind::Din,
         Din("N1 TRAC 2000/N2 F50/$ CI2 := CI2 + 1/N3 G91 G01 X1/N4 M2/N5 G01 X1/N6 M30"), false, 2,
         3.0, false},
        {"END. and a download", Kind::Qpl, count + "END.\n", true, 2, 2.0, false},
        {"a task error", Kind::Qpl, fails, false, 1, 1.0, true},
        {"a task error and a download", Kind::Qpl, fails, true, 1, 1.0, true},
    };
    return rows;
}

TEST(ProgramStop, AContinueAfterTheEndHaltsAgainAndAtTheFirstInstructionRunsTheProgram) {
    int index = 0;
    for (const AfterEnd& row : AfterEnds()) {
        SCOPED_TRACE(row.name);
        const int task = row.kind == Kind::Din ? 3 : 1;
        const std::string file =
            Compile("after-end" + std::to_string(index++), row.source, row.kind, task);
        ASSERT_FALSE(file.empty());
        StopCard c;
        ASSERT_TRUE(c.ready);
        ASSERT_EQ(c.Download(file), 0);
        MxiDev->CI[2] = MxiDev->CI[4] = 0;
        Path path;
        c.Start(task);
        c.RunUntilEnd(task, path);
        ASSERT_EQ(MxiDev->CI[2], 1) << c.b.log->text();
        ASSERT_EQ(GdNcs[task].tskerr != 0, row.error);
        if (row.download_again) {
            ASSERT_EQ(c.Download(file), 0);
        }
        for (int i = 0; i < 2; ++i) {
            c.Continue(task);
            c.RunUntilEnd(task, path);
        }
        EXPECT_EQ(MxiDev->CI[2], row.runs) << "the program's runs";
        EXPECT_NEAR(Mm(GdC[0].dp), row.mm, 1e-3) << "A1 in mm";
        EXPECT_TRUE(Stopped(task));
        EXPECT_EQ(GdNcs[task].tskerr != 0, row.error) << "the error word";
        c.b.Unload();
    }
}

// ---- Spooler start of a stopped run, an error, a single step ----------------------------------

// Task 2's STOPTOSS starts the spooler of the stopped task 1 (AXSEL, set by the host: A1): its
// queued line runs, and task 1 stays paused with its end velocity until the continue.
TEST(ProgramStop, StoptossStartsTheStoppedRunsSpoolerAndTheRunStaysPaused) {
    const std::string queues =
        Compile("queues",
                "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  TRTVL := 5;\n"
                "  SMLR(A1 := 4);\n  WHILE CI[50] = 0 DO WT(10);\n  TRTVL := 0;\nEND.\n",
                Kind::Qpl, 1);
    const std::string tosses = Compile("tosses", "BEGIN\n  STOPTOSS(1);\nEND.\n", Kind::Qpl, 2);
    ASSERT_FALSE(queues.empty() || tosses.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    Path path;
    ASSERT_NO_FATAL_FAILURE(QueueAndStop(c, queues, path));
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

// STOPTOSS(1) of task 2 for task 1 in each state, the host's AXSEL selecting A1 and A2, where
// task 1 queued 4 mm on A1 and never started them: only a task stopped without an error has them
// started, as its own run's start whether that run is paused or has ended, and it enters state 2;
// a running task, a task with an error and a task in state 2 are left as they are, their line not
// started. What another run left never started on a selected axis is given up first.
struct Toss {
    const char* name;
    std::string rest;                               // task 1's program after its queued line
    std::function<void(StopCard&, Path&)> prepare;  // brings task 1 into its state
    double mm;                                      // A1 after STOPTOSS
    std::int32_t state;              // task 1's state word then (without the tick bit)
    const char* given_up = nullptr;  // the log line of elements given up, if any
};

const std::string kWaits = "  WHILE CI[50] = 0 DO WT(10);\n  CI[7] := 1;\nEND.\n";

const std::vector<Toss>& Tosses() {
    static const std::vector<Toss> rows = {
        {"ended", "END.\n", [](StopCard& c, Path& p) { c.RunUntilEnd(1, p); }, 4.0, kNcStepped},
        {"ended, beside another run's ended leftover on A2", "END.\n",
         [](StopCard& c, Path& p) {
             c.RunUntilEnd(1, p);
             const std::string other = Compile(
                 "toss-other", "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A2 := 2);\nEND.\n",
                 Kind::Qpl, 3);
             ASSERT_FALSE(other.empty());
             ASSERT_EQ(c.Download(other), 0);
             c.Start(3);
             c.RunUntilEnd(3, p);
         },
         4.0, kNcStepped,
         "A2: 1 queued elements of task 3 were never started; given up before task 1's run takes "
         "the axis"},
        {"paused", kWaits,
         [](StopCard& c, Path& p) {
             c.RunFor(100, p);
             c.Stop(1);
             c.RunFor(50, p);
         },
         4.0, kNcStepped},
        {"running", kWaits, [](StopCard& c, Path& p) { c.RunFor(100, p); }, 0.0, kNcRunning},
        {"stopped on an error", "  CI[3] := 10 MOD CI[4];\nEND.\n",
         [](StopCard& c, Path& p) { c.RunUntilEnd(1, p); }, 0.0, kNcStopped},
        {"stepped (state 2)", kWaits,
         [](StopCard& c, Path& p) {
             c.RunFor(100, p);
             c.Stop(1);
             c.RunFor(50, p);
             MxiDev->CI[50] = 1;
             c.host.Begin().Int(1).Run(cmd::stepcnct);
             c.RunFor(100, p);
             EXPECT_EQ(GdNcs[1].tskstate, kNcStepped) << "stepped to the next line";
         },
         0.0, kNcStepped},
    };
    return rows;
}

TEST(ProgramStop, StoptossActsForAStoppedTaskWithoutAnErrorOnly) {
    const std::string tosses = Compile("tosses-1", "BEGIN\n  STOPTOSS(1);\nEND.\n", Kind::Qpl, 2);
    ASSERT_FALSE(tosses.empty());
    int index = 0;
    for (const Toss& row : Tosses()) {
        SCOPED_TRACE(row.name);
        const std::string queues = Compile(
            "toss-queues" + std::to_string(index++),
            "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A1 := 4);\n" + row.rest, Kind::Qpl, 1);
        ASSERT_FALSE(queues.empty());
        StopCard c;
        ASSERT_TRUE(c.ready);
        ASSERT_EQ(c.Download(queues), 0);
        MxiDev->CI[4] = MxiDev->CI[50] = 0;
        Path path;
        c.Start(1);
        row.prepare(c, path);
        ASSERT_EQ(c.Download(tosses), 0);
        gcncp.AXSEL = 3;  // A1 and A2, as the host selects them
        c.Start(2);
        c.RunUntilEnd(2, path);
        c.RunFor(500, path);
        const std::string log = c.b.log->text();
        EXPECT_NEAR(Mm(GdC[0].dp), row.mm, 0.05) << log;
        EXPECT_NEAR(Mm(GdC[1].dp), 0.0, 1e-9) << "A2: nothing of task 1's, nothing started";
        EXPECT_EQ(GdNcs[1].tskstate & ~kNcWaitTick, row.state);
        if (row.given_up != nullptr) {
            EXPECT_NE(log.find(row.given_up), std::string::npos) << log;
        } else if (row.mm > 0) {
            EXPECT_EQ(log.find("were never started"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("started the queued elements"), std::string::npos) << log;
        c.b.Unload();
    }
}

// Task 2's SSMSW starts A1, whose spooler holds the 10 mm that task 1's paused run queued: the
// start runs them, as a spooler's start runs whatever it holds, and the log says once whose
// elements which run started; task 1's run stays paused and live.
TEST(ProgramStop, AStartOfAnotherLiveRunsQueuedElementsIsNamed) {
    const std::string queues =
        Compile("queues-ten", "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A1 := 10);\n" + kWaits,
                Kind::Qpl, 1);
    const std::string starts = Compile("starts", "BEGIN\n  SSMSW(A1);\nEND.\n", Kind::Qpl, 2);
    ASSERT_FALSE(queues.empty() || starts.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    Path path;
    ASSERT_NO_FATAL_FAILURE(QueueAndStop(c, queues, path));
    ASSERT_EQ(c.Download(starts), 0);
    c.Start(2);
    c.RunUntilEnd(2, path);
    const std::string log = c.b.log->text();
    EXPECT_NEAR(Mm(GdC[0].dp), 10.0, 1e-3) << log;
    const std::string line = "A1: task 2's run started the queued elements of task 1's run\n";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line for the start\n" << log;
    EXPECT_EQ(log.find("were never started"), std::string::npos) << log;
    EXPECT_TRUE(NCTaskRunLive(1)) << "task 1's run is paused, not ended";
    EXPECT_EQ(GdNcs[1].tskstate, kNcStopped);
    c.b.Unload();
}

// Task 1's run loads two spline points and is paused by the host's stop: the pool stays its own.
// A program on A3 alone and the host's start of A3 leave the pool silently (no axis-list message,
// no ERRORREG 0x1), and task 1's continue runs its spline to (10, 5).
TEST(ProgramStop, APausedRunsSplinePointsAreLeftByARunOnOtherAxes) {
    const std::string points = Compile(
        "points-waits",
        "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMSR(A1 := 5, A2 := 0);\n"
        "  SMSR(A1 := 5, A2 := 5);\n  WHILE CI[50] = 0 DO WT(10);\n  SSMSW(A1, A2);\nEND.\n",
        Kind::Qpl, 1);
    const std::string a3 = Compile(
        "a3-only", "BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  SMLR(A3 := 2);\n  SSMSW(A3);\nEND.\n",
        Kind::Qpl, 2);
    ASSERT_FALSE(points.empty() || a3.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    Path path;
    ASSERT_EQ(c.Download(points), 0);
    MxiDev->CI[50] = 0;
    c.Start(1);
    c.RunFor(100, path);
    c.Stop(1);
    c.RunFor(50, path);
    gcncp.ERRORREG = 0;
    ASSERT_EQ(c.Download(a3), 0);
    c.Start(2);
    c.RunUntilEnd(2, path);
    c.host.Begin().Int(1).Int(2).Run(cmd::ssms);
    c.RunFor(50, path);
    std::string log = c.b.log->text();
    EXPECT_NEAR(Mm(GdC[2].dp), 2.0, 1e-3) << log;
    EXPECT_EQ(gcncp.ERRORREG & 0x1, 0) << log;
    EXPECT_EQ(log.find("Error in Spooler Axis definition"), std::string::npos) << log;
    EXPECT_EQ(log.find("given up"), std::string::npos) << log;
    MxiDev->CI[50] = 1;
    c.Continue(1);
    c.RunUntilEnd(1, path);
    log = c.b.log->text();
    EXPECT_NEAR(Mm(GdC[0].dp), 10.0, 1e-3) << log;
    EXPECT_NEAR(Mm(GdC[1].dp), 5.0, 1e-3) << log;
    c.b.Unload();
}

// Beside each axis's queue owners the controller publishes who began each task's run and whose
// motion the axis executes: task 2's jog of A3, which task 1's run started, is task 2's run's
// motion while it lasts, also after the host stopped task 2 (a stop pauses the run's instructions
// only: the jog goes on); the axis has no owner once it stands. Every axis publishes the same
// starters.
TEST(ProgramStop, TheStarterOfEachRunAndTheOwnerOfEachMotionArePublished) {
    const std::string starts =
        Compile("starts-jog", "BEGIN\n  STARTCNCT(2);\n  WHILE CI[9] = 0 DO WT(100);\nEND.\n",
                Kind::Qpl, 1);
    const std::string jogs = Compile("jogs", "BEGIN\n  JRW(A3 := 100);\nEND.\n", Kind::Qpl, 2);
    ASSERT_FALSE(starts.empty() || jogs.empty());
    StopCard c;
    ASSERT_TRUE(c.ready);
    ASSERT_EQ(c.Download(jogs), 0);
    ASSERT_EQ(c.Download(starts), 0);
    MxiDev->CI[9] = 0;
    Path path;
    c.Start(1);
    c.RunFor(300, path);
    const zmu::wire::GdC& a3 = GdC[2];
    const std::uint32_t run1 = a3.ownerspub.taskruns[1], run2 = a3.ownerspub.taskruns[2];
    ASSERT_EQ(a3.ownerspub.seq % 2, 0u);
    EXPECT_EQ(a3.runtree.starters[1].task, -1) << "the host began task 1's run";
    EXPECT_EQ(a3.runtree.starters[1].started, run1);
    EXPECT_EQ(a3.runtree.starters[2].task, 1);
    EXPECT_EQ(a3.runtree.starters[2].run, run1);
    EXPECT_EQ(a3.runtree.starters[2].started, run2);
    EXPECT_EQ(a3.runtree.motion.task, 2) << "task 2's jog";
    EXPECT_EQ(a3.runtree.motion.run, run2);
    EXPECT_EQ(GdC[0].runtree.motion.task, zmu::wire::kNoMotionOwner) << "A1 stands";
    EXPECT_EQ(
        std::memcmp(&GdC[0].runtree.starters, &a3.runtree.starters, sizeof a3.runtree.starters), 0);
    c.Stop(2);
    const double stopped_at = GdC[2].dp;
    c.RunFor(100, path);
    EXPECT_GT(GdC[2].dp, stopped_at) << "the stop of task 2 left its jog going";
    EXPECT_EQ(a3.runtree.motion.task, 2);
    EXPECT_EQ(a3.runtree.motion.run, run2);
    for (int ms = 0; ms < 10000 && GdC[2].dv != 0; ++ms) c.RunFor(1, path);
    c.RunFor(10, path);
    EXPECT_NEAR(Mm(GdC[2].dp - path.front()[2]), 100.0, 0.01) << "the jog ran to its end";
    EXPECT_EQ(a3.runtree.motion.task, zmu::wire::kNoMotionOwner) << "A3 stands";
    MxiDev->CI[9] = 1;
    c.RunUntilEnd(1, path);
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
