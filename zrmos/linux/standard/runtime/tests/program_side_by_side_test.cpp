// Programs side by side on one card, end to end in simulated time: QPL programs in tasks 1 and 2
// and DIN part programs in task 3 run at the same time, and each program's path (the desired
// positions of the axes it moves, one point per millisecond), its feed (the number of samples in
// which those axes move) and its end point must be those of its run alone on a fresh card. Where
// two programs move the same axis, their relative moves add up, and the end point of every axis
// is asserted exactly.
//
// A case is a row of kCases: its programs start in their order 100 ms apart; a program that
// waits (`WHILE CI[n] = 0 DO WT(10)`) is released by the host once every program that does not
// wait has ended, in the order the row gives. A row is added by naming its programs, the flag
// each waits for and the order of the releases.
//
// Beside the table: a path that ends at its end velocity is brought to rest when its run ends,
// for every motion form (lines, circles, helices, 3-D circles, chains, splines, DIN blocks), and
// also when the same task already runs its next program, and before elements queued behind it
// that were never started.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_card.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

using namespace program_card;

constexpr std::uint32_t kA1 = 0x1, kA2 = 0x2, kA3 = 0x4;

// One program of a case.
struct Part {
    const char* name;
    Kind kind;
    int task;
    std::string source;
    std::uint32_t axes;  // the axes it moves: its path is theirs
    int flag = 0;        // the CI it waits for (0: it does not wait)
};

struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<int> releases;  // the parts whose flags the host sets, in this order
    // Set when the programs move a shared axis: where every axis ends, in mm.
    std::optional<std::array<double, kAxes>> end = std::nullopt;
    int gap_ms = 100;  // between the starts of the programs
};

// Every program sets the whole of its feed: the path values are the controller's, and a part
// program's F sets the end velocity too.
const std::string kFeed = "  TRAC := 2000;\n  TRVL := 50;\n  TRTVL := 0;\n";

std::string Qpl(const std::string& body) {
    return "BEGIN\n" + kFeed + body + "END.\n";
}
std::string WaitFor(int flag) {
    return "  WHILE CI[" + std::to_string(flag) + "] = 0 DO WT(10);\n";
}

// Task 1 queues a chain of three lines and waits for its flag before it starts it.
Part WaitingChain() {
    return {
        "chain",
        Kind::Qpl,
        1,
        Qpl("  SMLR(A1 := 5, A2 := 0);\n  SMLR(A1 := 0, A2 := 5);\n  SMLR(A1 := -2, A2 := 0);\n" +
            WaitFor(50) + "  SSMSW(A1, A2);\n"),
        kA1 | kA2,
        50};
}
// A part program that queues its blocks and waits for its flag before the path end starts them.
Part WaitingPartProgram() {
    return {"din-waits",
            Kind::Din,
            3,
            Din("N1 TRAC 2000/N2 F50/N3 G90 G01 X5 Y0/N4 G01 X5 Y5/N5 G01 X2 Y5/"
                "$ WHILE CI51 = 0 DO WT(10)/N6 M30"),
            kA1 | kA2,
            51};
}
Part PartProgram() {
    return {"din", Kind::Din, 3, Din("N1 TRAC 2000/N2 F50/N3 G91 G01 X4 Y3/N4 G01 X-1 Y1/N5 M30"),
            kA1 | kA2};
}
// A program of task 2: what it does, the axes it moves and the flag it waits for.
Part Other(const char* name, const std::string& body, std::uint32_t axes = 0, int flag = 0) {
    return {name, Kind::Qpl, 2, Qpl(body), axes, flag};
}
Part LineOnA3(int task, int flag) {
    const std::string wait = flag != 0 ? WaitFor(flag) : "";
    return {"a3-line", Kind::Qpl, task, Qpl(wait + "  MLRW(A3 := 4);\n  MLRW(A3 := -1);\n"),
            kA3,       flag};
}
Part SquareOnA1A2(int task, int flag) {
    return {"square",
            Kind::Qpl,
            task,
            Qpl(WaitFor(flag) +
                "  MLRW(A1 := 3);\n  MLRW(A2 := 3);\n  MLRW(A1 := -3);\n  MLRW(A2 := -2);\n"),
            kA1 | kA2,
            flag};
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // What another task does on the axes without moving them leaves a waiting chain whole.
        {"chain beside CL", {WaitingChain(), Other("cl", "  CL(A1);\n")}, {0}},
        {"chain beside LPRS", {WaitingChain(), Other("lprs", "  LPRS(A1, A2);\n")}, {0}},
        {"chain beside UTROVR", {WaitingChain(), Other("utrovr", "  UTROVR(A1, A2);\n")}, {0}},
        {"part program beside CL", {WaitingPartProgram(), Other("cl", "  CL(A1);\n")}, {0}},
        {"part program beside LPRS",
         {WaitingPartProgram(), Other("lprs", "  LPRS(A1, A2);\n")},
         {0}},
        // Different axes: each program ending first.
        {"part program waits, a line on A3 ends first",
         {WaitingPartProgram(), LineOnA3(1, 0)},
         {0}},
        {"part program ends first, a line on A3 waits", {PartProgram(), LineOnA3(2, 52)}, {1}},
        {"chain ends after a line on A3", {WaitingChain(), LineOnA3(2, 52)}, {1, 0}},
        {"chain ends before a line on A3", {WaitingChain(), LineOnA3(2, 52)}, {0, 1}},
        {"square and a line on A3, the square first",
         {SquareOnA1A2(1, 50), LineOnA3(2, 52)},
         {0, 1}},
        {"square and a line on A3, the line first", {SquareOnA1A2(1, 50), LineOnA3(2, 52)}, {1, 0}},
        {"part program and a chain of task 2 on A3",
         {WaitingPartProgram(),
          Other("a3-chain", "  SMLR(A3 := 2);\n  SMLR(A3 := 2);\n" + WaitFor(52) + "  SSMSW(A3);\n",
                kA3, 52)},
         {1, 0}},
        // A shared axis: relative moves of both programs add up on A1.
        {"shared A1, task 2 ends first",
         {{"a1-twice", Kind::Qpl, 1,
           Qpl("  MLRW(A1 := 5);\n" + WaitFor(50) + "  MLRW(A1 := 5, A2 := 2);\n"), kA1 | kA2, 50},
          Other("a1-a3", "  MLRW(A1 := 3, A3 := 4);\n", kA1 | kA3)},
         {0},
         std::array<double, kAxes>{13.0, 2.0, 4.0},
         400},
        {"shared A1, task 1 ends first",
         {{"a1-a2", Kind::Qpl, 1, Qpl("  MLRW(A1 := 5, A2 := 2);\n"), kA1 | kA2, 0},
          {"a1-a3-waits", Kind::Qpl, 2, Qpl(WaitFor(52) + "  MLRW(A1 := 3, A3 := 4);\n"), kA1 | kA3,
           52}},
         {1},
         std::array<double, kAxes>{8.0, 2.0, 4.0}},
    };
    return cases;
}

// ---- Compiling --------------------------------------------------------------------------------

const Folders& Dirs() {
    return ProgramFolders("side-by-side");
}

std::string Compile(const Part& p, const std::string& name) {
    const fs::path& dir = p.kind == Kind::Din ? Dirs().din : Dirs().qpl;
    return CompileTask(dir, name, p.source, p.kind, p.task);
}

// ---- Running ----------------------------------------------------------------------------------

bool Ended(int task) {
    return GdNcs[task].tskstate == kNcStopped;
}

struct Outcome {
    Path path;
    std::string log;
    std::uint32_t errorreg = 0;
};

// Runs until every listed task has ended and the axes stand for 50 samples.
void RunUntilEnded(Card& c, Path& path, const std::vector<int>& tasks, const std::string& what) {
    int still = 0, ms = 0;
    for (; ms < 30000; ++ms) {
        c.b.RunForMs(1);
        const Point now = Positions();
        still = !path.empty() && now == path.back() ? still + 1 : 0;
        path.push_back(now);
        bool ended = true;
        for (int t : tasks) ended = ended && Ended(t);
        if (ended && still >= 50) return;
    }
    const Point at = Positions();
    ADD_FAILURE() << what << " did not end: at (" << at[0] << ", " << at[1] << ", " << at[2]
                  << ")\n"
                  << c.b.log->text();
}

// Runs the parts of the case listed in `which` (their task files in `files`), as the case says.
Outcome RunParts(const Case& k, const std::vector<std::size_t>& which,
                 const std::vector<std::string>& files) {
    Outcome r;
    Card c(Dirs().system_dat);
    EXPECT_TRUE(c.ready);
    if (!c.ready) return r;
    for (std::size_t i : which) {
        MxiDev->CI[k.parts[i].flag] = 0;
        if (c.Download(files[i]) != 0) ADD_FAILURE() << k.parts[i].name << ": download";
    }
    gcncp.ERRORREG = 0;
    for (std::size_t i : which) {
        c.host.Begin().Int(k.parts[i].task).Run(cmd::startcnct);
        for (int ms = 0; ms < k.gap_ms; ++ms) {
            c.b.RunForMs(1);
            r.path.push_back(Positions());
        }
    }
    std::vector<int> free;
    for (std::size_t i : which)
        if (k.parts[i].flag == 0) free.push_back(k.parts[i].task);
    RunUntilEnded(c, r.path, free, std::string(k.name) + ": the programs that do not wait");
    for (int released : k.releases) {
        const auto i = static_cast<std::size_t>(released);
        if (std::find(which.begin(), which.end(), i) == which.end()) continue;
        MxiDev->CI[k.parts[i].flag] = 1;
        RunUntilEnded(c, r.path, {k.parts[i].task}, std::string(k.name) + ": " + k.parts[i].name);
    }
    c.ExpectStill(k.name);
    r.log = c.b.log->text();
    r.errorreg = static_cast<std::uint32_t>(gcncp.ERRORREG);
    c.b.Unload();
    return r;
}

// The path of the listed axes alone (the others held at 0).
Path Of(const Path& p, std::uint32_t axes) {
    Path out = p;
    for (Point& q : out)
        for (int a = 0; a < kAxes; ++a)
            if (((axes >> a) & 1u) == 0) q[static_cast<std::size_t>(a)] = 0.0;
    return out;
}

// The samples in which the listed axes move: the time the program's moves take at its feed.
std::size_t MovingSamples(const Path& p, std::uint32_t axes) {
    return WithoutStandstills(Of(p, axes)).size();
}

class ProgramsSideBySide : public testing::Test {};

TEST_F(ProgramsSideBySide, EachProgramDrawsItsPathAtItsFeedAsOnItsOwn) {
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> files;
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            files.push_back(Compile(k.parts[i], k.parts[i].name));
            ASSERT_FALSE(files.back().empty()) << k.parts[i].name << ": kvcc failed";
        }
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < k.parts.size(); ++i) all.push_back(i);
        const Outcome together = RunParts(k, all, files);
        EXPECT_EQ(together.errorreg & kEndedMoving, 0u) << together.log;
        EXPECT_EQ(together.log.find("were never started"), std::string::npos) << together.log;
        std::uint32_t shared = 0, seen = 0;
        for (const Part& p : k.parts) {
            shared |= seen & p.axes;
            seen |= p.axes;
        }
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            const Part& p = k.parts[i];
            const Outcome alone = RunParts(k, {i}, files);
            ASSERT_FALSE(alone.path.empty());
            const std::uint32_t own = p.axes & ~shared;
            const Path got = Of(together.path, own), want = Of(alone.path, own);
            EXPECT_EQ(Differs(got, want), "") << p.name << " beside the others, on its own axes";
            if (shared == 0) {
                const std::size_t n = MovingSamples(together.path, p.axes),
                                  m = MovingSamples(alone.path, p.axes);
                EXPECT_NEAR(static_cast<double>(n), static_cast<double>(m), 2.0)
                    << p.name << ": its moves take " << n << " samples beside the others, " << m
                    << " on its own";
            }
        }
        if (k.end) {
            const Point last = together.path.back();
            for (std::size_t a = 0; a < kAxes; ++a)
                EXPECT_NEAR(last[a], (*k.end)[a] * kIncrementsPerMm, 1.0) << "A" << a + 1;
        }
    }
}

// ---- Every motion form left moving by its run -------------------------------------------------

// How a form ends at the end velocity of the program: it keeps its axes moving (then the run's
// end must bring them to rest), it plans its own end at rest (a spline), or either (a part
// program's end velocity is F's, and its program end hands the feed back).
enum class Ends { Moving, AtRest, Either };

struct Form {
    const char* name;
    Kind kind;
    std::string body;  // QPL statements after the feed, or DIN blocks after N1 TRAC 2000
    Ends ends;
    const char* velocity = "TRTVL";  // the end velocity the form ends at
    // Its braking distance from 40 mm/s, in mm: at the path deceleration (2000 mm/s^2), a jog at
    // its axis's jog deceleration (250 mm/s^2 on the test system).
    double braking = 0.45;
    // A QPL program of task 2 that the host starts before the form's run (empty: none). It and
    // the form hand over with kBesideReady and kBesideDone.
    std::string beside = "";
};

// The form sets kBesideReady when the program beside may queue; that one sets kBesideDone when it
// queued.
constexpr int kBesideReady = 69, kBesideDone = 70;

const std::string kPlane = "  PHI := 90;\n  PN1 := 0;\n  PN2 := 0;\n  PN3 := 1;\n";

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"MLR", Kind::Qpl, "  MLR(A1 := 10);\n", Ends::Moving},
        {"MLRW", Kind::Qpl, "  MLRW(A1 := 10, A2 := 5);\n", Ends::Moving},
        {"MLA", Kind::Qpl, "  MLA(A1 := 10);\n", Ends::Moving},
        {"MCA", Kind::Qpl, kPlane + "  MCA(A1 := 5, A2 := 0);\n", Ends::Moving},
        {"MCRW", Kind::Qpl, kPlane + "  MCRW(A1 := 5, A2 := 0);\n", Ends::Moving},
        {"MHR", Kind::Qpl, kPlane + "  MHR(A1 := 5, A2 := 0, A3 := 3);\n", Ends::Moving},
        {"MCA3D", Kind::Qpl, kPlane + "  MCA3D(A1 := 5, A2 := 0, A3 := 0);\n", Ends::Moving},
        {"MCA3DW", Kind::Qpl, kPlane + "  MCA3DW(A1 := 5, A2 := 0, A3 := 0);\n", Ends::Moving},
        {"MCR3D", Kind::Qpl, kPlane + "  MCR3D(A1 := 5, A2 := 0, A3 := 0);\n", Ends::Moving},
        {"MCR3DW", Kind::Qpl, kPlane + "  MCR3DW(A1 := 5, A2 := 0, A3 := 0);\n", Ends::Moving},
        {"SMCA3D+SSMSW", Kind::Qpl,
         kPlane + "  SMCA3D(A1 := 5, A2 := 0, A3 := 0);\n  SSMSW(A1, A2, A3);\n", Ends::Moving},
        {"SMCR3D+SSMS", Kind::Qpl,
         kPlane + "  SMCR3D(A1 := 5, A2 := 0, A3 := 0);\n  SSMS(A1, A2, A3);\n", Ends::Moving},
        {"SMLR+SSMSW", Kind::Qpl, "  SMLR(A1 := 5);\n  SMLR(A2 := 5);\n  SSMSW(A1, A2);\n",
         Ends::Moving},
        {"SMLR+SSMS", Kind::Qpl, "  SMLR(A1 := 5, A2 := 2);\n  SSMS(A1, A2);\n", Ends::Moving},
        // A time wait behind the line is skipped when the line ends moving (its precondition).
        {"SMLR+SSF wait+SSMS", Kind::Qpl,
         "  SMLR(A1 := 5, A2 := 2);\n  SSFP := 1003;\n  SSF(A1 := 300, A2 := 300);\n"
         "  SSMS(A1, A2);\n",
         Ends::Moving},
        {"SMCA+SSMSW", Kind::Qpl, kPlane + "  SMCA(A1 := 5, A2 := 0);\n  SSMSW(A1, A2);\n",
         Ends::Moving},
        {"SMHA+SSMSW", Kind::Qpl,
         kPlane + "  SMHA(A1 := 5, A2 := 0, A3 := 2);\n  SSMSW(A1, A2, A3);\n", Ends::Moving},
        {"SMSA+SSMSW", Kind::Qpl,
         "  SMSA(A1 := 1, A2 := 1);\n  SMSA(A1 := 2, A2 := 3);\n  SMSA(A1 := 4, A2 := 4);\n"
         "  SSMSW(A1, A2);\n",
         Ends::AtRest},
        // A jog ends at its axis's jog end velocity.
        {"JRW", Kind::Qpl, "  JRW(A1 := 10);\n", Ends::Moving, "A1.jtvl", 3.25},
        {"JR", Kind::Qpl, "  JR(A1 := 10);\n", Ends::Moving, "A1.jtvl", 3.25},
        {"JAW", Kind::Qpl, "  JAW(A1 := 10);\n", Ends::Moving, "A1.jtvl", 3.25},
        // The jog empties the spooler of the line before it.
        {"MLA+JRW", Kind::Qpl, "  MLA(A1 := 6);\n  JRW(A1 := 10);\n", Ends::Moving, "A1.jtvl",
         3.25},
        // Another run queues a line onto the axis that the run left moving, and never starts
        // it: the run's end brakes the axis before it, and the line stays queued. The axis goes
        // on at 40 mm/s through the hand-over (polls of 10 ms: up to 0.8 mm) before the run ends.
        {"MLRW, another run queues SMLR", Kind::Qpl,
         "  MLRW(A1 := 2);\n  CI[69] := 1;\n  WHILE CI[70] = 0 DO WT(10);\n", Ends::Moving, "TRTVL",
         1.25, "  WHILE CI[69] = 0 DO WT(10);\n  SMLR(A1 := 3, A2 := -1.5);\n  CI[70] := 1;\n"},
        // The run's own chain passes on at the end velocity, and a line it queued last is never
        // started.
        {"MLRW+SMLR+SSMSW+SMLR", Kind::Qpl,
         "  MLRW(A1 := 5, A3 := -2);\n  SMLR(A1 := 2, A3 := -1.5);\n  SSMSW(A1, A3);\n"
         "  SMLR(A1 := 4, A3 := 1.5);\n",
         Ends::Moving},
        {"G01", Kind::Din, "N2 F40/N3 G01 X10 Y2/N4 M30", Ends::Either},
        {"G01 G02", Kind::Din, "N2 F40/N3 G01 X10 Y0/N4 G02 X20 Y0 I15 J0/N5 M30", Ends::Either},
    };
    return forms;
}

// The end velocity of a form's run: written by the program, or by the host before the start.
enum class Writer { Program, Host };

std::string FormSource(const Form& f, double trtvl, Writer w) {
    if (f.kind == Kind::Din) return Din("N1 TRAC 2000/" + f.body);
    std::string feed = "  TRAC := 2000;\n  TRVL := 100;\n";
    if (w == Writer::Program)
        feed += "  " + std::string(f.velocity) + " := " + std::to_string(trtvl) + ";\n";
    return "BEGIN\n" + feed + f.body + "END.\n";
}

struct FormRun {
    Point end;
    std::array<std::int32_t, kAxes> queued{};  // each axis's queued elements after the run
    std::uint32_t errorreg = 0;
    std::string log;
};

FormRun RunForm(const std::string& file, const Form& f, double host_trtvl, bool& still) {
    FormRun r;
    Card c(Dirs().system_dat);
    EXPECT_TRUE(c.ready);
    if (!c.ready) return r;
    if (host_trtvl != 0.0) {
        c.host.Begin().Double(host_trtvl).Run(cmd::wrtrtvl);
        EXPECT_EQ(gcncp.TRTVL, host_trtvl) << "the host's end velocity";
    }
    MxiDev->CI[kBesideReady] = MxiDev->CI[kBesideDone] = 0;
    if (!f.beside.empty()) {
        const Part beside{"", Kind::Qpl, 2, "BEGIN\n" + f.beside + "END.\n", 0};
        const std::string beside_file = Compile(beside, std::string(f.name) + "-beside");
        EXPECT_FALSE(beside_file.empty()) << "kvcc failed";
        EXPECT_EQ(c.Download(beside_file), 0);
        c.host.Begin().Int(2).Run(cmd::startcnct);
    }
    gcncp.ERRORREG = 0;
    c.Run(file, f.kind == Kind::Din ? 3 : 1, f.name, End::Itself, 0);
    const Point before = Positions();
    c.b.RunForMs(2000);
    r.end = Positions();
    still = r.end == before;
    for (std::size_t a = 0; a < kAxes; ++a) r.queued[a] = GdC[a].nspooled;
    r.errorreg = static_cast<std::uint32_t>(gcncp.ERRORREG);
    r.log = c.b.log->text();
    c.b.Unload();
    return r;
}

// Every form that a run leaves at its end velocity is brought to rest along its path when the
// run ends: within the braking distance of the end point it has at a zero end velocity (40 mm/s
// braked at 2000 mm/s^2: 0.4 mm), with ERRORREG 0x2 and the log line; no axis moves on. With
// the end velocity written by the host and a program that does not write it the same. Elements
// queued behind it and never started (the run's own or another run's) stay queued.
TEST_F(ProgramsSideBySide, EveryFormLeftMovingByItsRunIsBroughtToRest) {
    int index = 0;
    for (const Form& f : Forms()) {
        for (const Writer w : {Writer::Program, Writer::Host}) {
            // F writes a part program's end velocity; the host writes TRTVL only.
            if (w == Writer::Host && (f.kind == Kind::Din || f.velocity != std::string("TRTVL")))
                continue;
            const std::string how = w == Writer::Host ? " (end velocity by the host)" : "";
            SCOPED_TRACE(std::string(f.name) + how);
            const int task = f.kind == Kind::Din ? 3 : 1;
            const std::string name = "form" + std::to_string(index++);
            const Part rest{"", f.kind, task, FormSource(f, 0.0, Writer::Program), 0};
            const Part moving{"", f.kind, task, FormSource(f, 40.0, w), 0};
            const std::string rest_file = Compile(rest, name + "-rest");
            const std::string moving_file = Compile(moving, name);
            ASSERT_FALSE(rest_file.empty() || moving_file.empty()) << "kvcc failed";
            bool still = false;
            const FormRun want = RunForm(rest_file, f, 0.0, still);
            ASSERT_TRUE(still) << "at rest with a zero end velocity";
            ASSERT_EQ(want.errorreg & kEndedMoving, 0u);
            const FormRun got = RunForm(moving_file, f, w == Writer::Host ? 40.0 : 0.0, still);
            EXPECT_TRUE(still) << "an axis moves on after the run\n" << got.log;
            for (std::size_t a = 0; a < kAxes; ++a)
                EXPECT_NEAR(got.end[a], want.end[a], f.braking * kIncrementsPerMm)
                    << "A" << a + 1 << " ends " << (got.end[a] - want.end[a]) / kIncrementsPerMm
                    << " mm off";
            // The brake leaves what is queued as the run at rest leaves it, never started.
            for (std::size_t a = 0; a < kAxes; ++a)
                EXPECT_EQ(got.queued[a], want.queued[a]) << "A" << a + 1 << " queued elements";
            const bool braked = (got.errorreg & kEndedMoving) != 0;
            const bool told =
                got.log.find(" no longer runs and its path left the axis moving at ") !=
                std::string::npos;
            EXPECT_EQ(braked, told) << got.log;
            if (f.ends == Ends::Moving) {
                EXPECT_TRUE(braked && told) << got.log;
            } else if (f.ends == Ends::AtRest) {
                EXPECT_FALSE(braked) << got.log;
            }
        }
    }
}

// A run is a run, not a task number: a line that program A left at its end velocity is brought
// to rest at A's end although program B already runs in the same task (B never names A1).
TEST_F(ProgramsSideBySide, ALineLeftMovingIsBroughtToRestWhileItsTaskRunsTheNextProgram) {
    const Part a{"a", Kind::Qpl, 1,
                 "BEGIN\n  TRAC := 2000;\n  TRVL := 100;\n  TRTVL := 40;\n  MLR(A1 := 50);\nEND.\n",
                 kA1};
    const Part b{"b", Kind::Qpl, 1, "BEGIN\n" + WaitFor(53) + "END.\n", 0};
    const std::string fa = Compile(a, "run-a"), fb = Compile(b, "run-b");
    ASSERT_FALSE(fa.empty() || fb.empty());
    Card c(Dirs().system_dat);
    ASSERT_TRUE(c.ready);
    MxiDev->CI[53] = 0;
    gcncp.ERRORREG = 0;
    ASSERT_EQ(c.Download(fa), 0);
    c.host.Begin().Int(1).Run(cmd::startcnct);
    c.b.RunForMs(50);
    ASSERT_TRUE(Ended(1)) << "A ends while its line runs";
    ASSERT_EQ(c.Download(fb), 0);
    c.host.Begin().Int(1).Run(cmd::startcnct);
    c.b.RunForMs(20);
    ASSERT_FALSE(Ended(1)) << "B runs";
    ASSERT_NE(GdC[0].dv, 0.0) << "A's line still moves when B starts";
    ASSERT_LT(GdC[0].dp, 49.0 * kIncrementsPerMm) << "before the end of A's line";
    c.b.RunForMs(3000);
    EXPECT_FALSE(Ended(1)) << "B still runs";
    EXPECT_NEAR(GdC[0].dp, 50.4 * kIncrementsPerMm, 0.05 * kIncrementsPerMm)
        << "A1 brought to rest 0.4 mm past the end of A's line";
    EXPECT_EQ(GdC[0].dv, 0.0);
    EXPECT_NE(gcncp.ERRORREG & kEndedMoving, 0u);
    EXPECT_TRUE(
        c.b.Logged("A1: task 1 no longer runs and its path left the axis moving at "
                   "40.000 units/s with nothing queued: brought to rest at the path "
                   "deceleration\n"))
        << c.b.log->text();
    MxiDev->CI[53] = 1;
    c.b.RunForMs(100);
    EXPECT_TRUE(Ended(1));
    c.b.Unload();
}

// A part program's passive axes follow its blocks with elements that hold them still. On an
// axis whose loop is open they are never taken; that is no fault of the program, and its end
// says nothing of them.
TEST_F(ProgramsSideBySide, APartProgramsPassiveAxisWithItsLoopOpenIsNoFault) {
    const Part p{"passive", Kind::Din, 3, Din("N1 TRAC 2000/N2 F50/N3 G01 X5 Y5/N4 G01 X2/N5 M30"),
                 kA1 | kA2};
    const std::string file = Compile(p, "passive");
    ASSERT_FALSE(file.empty());
    Card c(Dirs().system_dat, false);
    ASSERT_TRUE(c.ready);
    c.host.Begin().Int(2).Int(0).Int(1).Run(cmd::cl);
    c.b.RunForMs(10);
    const Path path = c.Run(file, 3, p.name, End::Itself, 0);
    const Point end = WithoutStandstills(path).back();
    EXPECT_NEAR(end[0], 2.0 * kIncrementsPerMm, 1.0);
    EXPECT_NEAR(end[1], 5.0 * kIncrementsPerMm, 1.0);
    EXPECT_EQ(end[2], 0.0);
    EXPECT_FALSE(c.b.Logged("never started")) << c.b.log->text();
    c.b.Unload();
}

// ---- Who owns a queued element -----------------------------------------------------------------

// One step of an owner case, in the host's order: run a program in its task until the run has
// ended (`times` runs one after the other), start it and go on 100 ms later, set a flag, queue a
// position block of the host (`spdr`: 20 increments of 0.05 mm on the axis `arg`, then one of
// 0, which leaves the axis at rest), or start
// spoolers as the host does (`ssms` of the axes in the mask `arg`), or delete their contents
// (`sdels`, going on 1 ms later), or wait until the axes rest,
// or switch A1's digital inputs `arg` on, or let `arg` ms pass, or clear the flag `arg` as the
// host's `wrci` does, or download the program `arg` into its task for another program to start.
enum class Act { Run, Start, Release, Spdr, Ssms, Sdels, Rest, Input, Wait, Clear, Load };
struct Do {
    Act act;
    int arg = 0;  // the program (Run, Start), the flag, the axis, the axis mask
    int times = 1;
};

struct OwnerCase {
    const char* name;
    std::vector<Part> programs;
    std::vector<Do> script;
    std::array<double, kAxes> end;           // where every axis rests at the end, mm
    std::vector<std::string> logged;         // log lines (parts of them) that must be there
    bool braked = false;                     // a path of an ended run was brought to rest
    std::vector<std::string> unlogged = {};  // log text that must not be there
    std::optional<std::uint32_t> errorreg = std::nullopt;  // ERRORREG at the end, when given
    // The least position of every axis while the case runs, mm, when given: a path of another
    // run that leaves the case's own paths shows there.
    std::optional<std::array<double, kAxes>> lowest = std::nullopt;
};

Part Prog(const char* name, int task, const std::string& body) {
    return {name, Kind::Qpl, task, Qpl(body), 0};
}

const std::string kEndMoving = "  TRTVL := 40;\n";

// A program with transformation 1 of A1 and A2 at hand: `tcon` switches its tool-radius
// compensation (radius `toolr`, to the right of the path) on and off.
Part Compensating(const char* name, int task, const std::string& body) {
    return {name, Kind::Qpl, task,
            "VAR tcx: INTEGER AT %QD 1300.1.1.4;\n"
            "    tcy: INTEGER AT %QD 1300.1.1.5;\n"
            "    toolr: DOUBLE AT %QR 1300.1.1.7;\n"
            "    tcon: INTEGER AT %QD 1300.1.1.3;\n" +
                Qpl(body),
            0};
}

// Task 1 loads two spline points into the pool and starts nothing.
const std::string kTwoPoints = "  SMSR(A1 := 5, A2 := 0);\n  SMSR(A1 := 5, A2 := 5);\n";
// Task 1 switches compensation on with radius 1 and queues a line: the object holds its
// segment back (offset to A2 = -1) until a next segment decides its corner.
const std::string kHeldLine =
    "  tcx := 0;\n  tcy := 1;\n  toolr := 1.0;\n  tcon := 1;\n  SMLA(A1 := 10, A2 := 0);\n";
const std::string kFails = "  CI[61] := CI[62] / CI[63];\n";
const std::string kEndSequence = "  SSFP := 2001;\n  SSF(A1 := 0, A2 := 0);\n";

std::string PointsGivenUp(int axis, int task, const std::string& why) {
    return "A" + std::to_string(axis) + ": 2 loaded spline points of task " + std::to_string(task) +
           " were never started; given up " + why + "\n";
}
std::string HeldGivenUp(int axis, const std::string& why) {
    return "A" + std::to_string(axis) +
           ": 1 held contour segments of task 1 were never started; given up " + why + "\n";
}
// Task 1 queues a line of 10 mm on A1 behind a spooler wait (SSFP `code`, SSF value `value`)
// and starts A1; `before` is queued first, `after` comes after the start.
Part WaitChain(const std::string& before, int code, int value, const std::string& after) {
    return Prog("wait-chain", 1,
                "  TRVL := 20;\n" + before + "  SSFP := " + std::to_string(code) +
                    ";\n  SSF(A1 := " + std::to_string(value) +
                    ");\n  SMLR(A1 := 10);\n  SSMS(A1);\n" + after);
}
std::string Waited(int elements, const std::string& why) {
    return "A1: " + std::to_string(elements) +
           " queued elements of task 1 waited behind a spooler wait; given up " + why + "\n";
}
// The log line of an axis that a run left moving with nothing queued, braked at its end.
std::string LeftMovingLine(int axis, int task) {
    return "A" + std::to_string(axis) + ": task " + std::to_string(task) +
           " no longer runs and its path left the axis moving at ";
}
const std::string kInput4 = "  SSF(A1 := 8);\n";
const std::string kBeforeTask2 = "before task 2's run takes the axis";
const std::string kSwitchedOff = "before a task's run switches its transformation off";
const std::string kWithRun = "with the task's run";
const std::string kDeletes = "before task 1's run deletes a queue they are on\n";
// A line of 20 mm on A2 at an end velocity, a CI[99] wait behind it, and the spooler's start.
const std::string kEndVelocityChain =
    kEndMoving + "  SMLR(A2 := 20);\n  SSFP := 1005;\n  SSF(A2 := 1);\n  SSMSW(A2);\n";

// A cam of A2 (slave) on A1 (master) with the table (0, 0), (10, 5), (20, 20), loaded and
// activated after A2 moved 7 mm off it, and switched off again a millisecond later.
const std::string kCamVars =
    "VAR camreset: INTEGER AT %QD1200.1.1.2;\n"
    "    camsize: INTEGER AT %QD1200.1.1.3;\n"
    "    camslave: INTEGER AT %QD1200.1.1.4;\n"
    "    cammaster: INTEGER AT %QD1200.1.1.5;\n"
    "    camflags: INTEGER AT %QD1200.1.1.10;\n"
    "    cammv: DOUBLE AT %QR1200.1.1.11;\n"
    "    camsv: DOUBLE AT %QR1200.1.1.12;\n";
const std::string kCamOnTable =
    "  MLRW(A2 := 7);\n  camreset := 1;\n  camsize := 3;\n  cammaster := 0;\n"
    "  camslave := 1;\n  cammv := 0;\n  camsv := 0;\n  cammv := 10;\n  camsv := 5;\n"
    "  cammv := 20;\n  camsv := 20;\n  camflags := 1;\n  WT(1);\n  camflags := 0;\n";

const std::string kCamLetGoMoving =
    "  camreset := 1;\n  camsize := 3;\n  cammaster := 0;\n  camslave := 1;\n  cammv := 0;\n"
    "  camsv := 0;\n  cammv := 10;\n  camsv := 5;\n  cammv := 20;\n  camsv := 20;\n"
    "  camflags := 1;\n  MLR(A1 := 10);\n  WT(100);\n  camflags := 0;\n  WT(300);\n";

const std::vector<OwnerCase>& OwnerCases() {
    const Part chain = WaitingChain();
    const Part line = Prog("line", 2, "  SMLR(A1 := 1);\n");
    static const std::vector<OwnerCase> cases = {
        // A waiting chain, 15 short runs of task 2 that each queue a line behind it, and task 3's
        // 3-D circle at an end velocity; the chain's start gives the ended runs' elements up and
        // runs alone.
        {"15 runs of task 2 and a 3-D circle of task 3 behind a waiting chain",
         {chain, line,
          Prog("circle", 3, kEndMoving + kPlane + "  SMCA3D(A1 := 5, A2 := 0, A3 := 0);\n")},
         {{Act::Start, 0}, {Act::Run, 1, 15}, {Act::Run, 2}, {Act::Release, 50}},
         {3.0, 5.0, 0.0},
         {"A1: 1 queued elements of task 2 were never started; given up before task 2's run "
          "takes the axis\n",
          "A1: 1 queued elements of task 3 were never started; given up before task 1's run "
          "takes the axis\n",
          "A3: 1 queued elements of task 3 were never started; given up before task 1's run "
          "takes the axis\n"}},
        // The same with the last line queued at an end velocity by a run of task 2 whose task then
        // runs a new loop.
        {"15 runs of task 2, the last at an end velocity while task 2 runs a new loop",
         {chain, line, Prog("fast-line", 2, kEndMoving + "  SMLR(A1 := 5);\n"),
          Prog("loop", 2, WaitFor(55))},
         {{Act::Start, 0},
          {Act::Run, 1, 15},
          {Act::Run, 2},
          {Act::Start, 3},
          {Act::Release, 50},
          {Act::Release, 55}},
         {3.0, 5.0, 0.0},
         {"A1: 1 queued elements of task 2 were never started; given up before task 1's run "
          "takes the axis\n"}},
        // More than 16 runs on one axis: none of their lines runs with the chain.
        {"17 runs of task 2 behind a waiting chain",
         {chain, line},
         {{Act::Start, 0}, {Act::Run, 1, 17}, {Act::Release, 50}},
         {3.0, 5.0, 0.0},
         {"A1: 1 queued elements of task 2 were never started; given up before task 1's run "
          "takes the axis\n"}},
        // A line of an ended run between a waiting chain and the host's block is read past.
        {"a line of an ended run between a waiting chain and the host's block",
         {chain, line},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Spdr, 0}, {Act::Release, 50}},
         {4.0, 5.0, 0.0},
         {"A1: 1 queued elements of task 2 were never started; given up before task 1's run "
          "takes the axis\n"}},
        // Elements behind a spooler wait (an input, a time, CI[99]) are their run's: at its
        // normal end the wait still releases them; another run's line gives them up first; at
        // the run's error they go at once with their wait, also when the wait is still queued
        // behind the element in work, and what others queued behind stays unstarted.
        {"a chain behind an input wait of an ended run, released by the input",
         {WaitChain("", 1004, 8, "")},
         {{Act::Run, 0}, {Act::Input, 8}, {Act::Wait, 1000}},
         {10.0, 0.0, 0.0},
         {},
         false,
         {"given up"}},
        {"a chain behind an input wait of an ended run, then another run's line",
         {WaitChain("", 1004, 8, ""), Prog("line-starts", 2, "  SMLR(A1 := 1);\n  SSMSW(A1);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Input, 8}, {Act::Wait, 1000}},
         {1.0, 0.0, 0.0},
         {Waited(1, kBeforeTask2)}},
        {"a chain behind an input wait of a run that failed",
         {WaitChain("", 1004, 8, kFails)},
         {{Act::Run, 0}, {Act::Wait, 1600}, {Act::Input, 8}, {Act::Wait, 1000}},
         {0.0, 0.0, 0.0},
         {Waited(1, kWithRun)}},
        {"a chain behind a time wait of a run that failed",
         {WaitChain("", 1003, 2000, kFails)},
         {{Act::Run, 0}, {Act::Wait, 2500}},
         {0.0, 0.0, 0.0},
         {Waited(1, kWithRun)}},
        {"a chain behind a CI[99] wait of a run that failed",
         {WaitChain("", 1005, 7, kFails)},
         {{Act::Run, 0}, {Act::Wait, 100}, {Act::Clear, 99}, {Act::Wait, 1000}},
         {0.0, 0.0, 0.0},
         {Waited(1, kWithRun)}},
        {"an input wait queued behind the line in work of a run that failed",
         {WaitChain("  SMLR(A1 := 5);\n", 1004, 8, kFails)},
         {{Act::Run, 0}, {Act::Rest}, {Act::Input, 8}, {Act::Wait, 1000}},
         {5.0, 0.0, 0.0},
         {Waited(2, kWithRun)}},
        // The move in work was read from where the emptied queue places the wait (another run's
        // SDELS set the queue back): the wait is still the failing run's, not the move's.
        {"a time wait of a run that failed behind another run's move in work and its SDELS",
         {Prog("move-deletes", 3, "  MLA(A3 := 20);\n  SDELS(A3);\n"),
          Prog("wait-fails", 1,
               "  SSFP := 1003;\n  SSF(A3 := 300);\n  SMLR(A3 := 3);\n  SSMS(A3);\n" + kFails)},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Wait, 1000}, {Act::Rest}},
         {0.0, 0.0, 20.0},
         {"A3: 2 queued elements of task 1 waited behind a spooler wait; given up with the task's "
          "run\n"}},
        {"the host's block behind a waiting chain of a run that failed",
         {WaitChain("", 1004, 8, WaitFor(53) + kFails)},
         {{Act::Start, 0},
          {Act::Spdr, 0},
          {Act::Release, 53},
          {Act::Input, 8},
          {Act::Wait, 1000},
          {Act::Ssms, 1}},
         {1.0, 0.0, 0.0},
         {Waited(1, kWithRun)}},
        // An ended run's element on three axes behind its time wait, whose parts on A1 and A2
        // went with the run's own circle there: another run's line on A1 gives it up whole, and
        // the end of the wait moves nothing on A3.
        {"a three-axis element behind a time wait of an ended run, its circle on two of its axes, "
         "then another run's line on A1",
         {Prog("wait-then-circle", 3,
               "  SMLR(A1 := 1.5, A2 := 3, A3 := -3);\n  SSFP := 1003;\n"
               "  SSF(A1 := 3000, A2 := 3000, A3 := 3000);\n  SMLR(A1 := 2, A2 := -2, A3 := 1);\n"
               "  SSMS(A1, A2, A3);\n  PHI := 90;\n  PN1 := 0;\n  PN2 := 0;\n  PN3 := 1;\n"
               "  MCA(A1 := 1, A2 := 0);\n"),
          Prog("a1-line", 1, "  MLRW(A1 := -3);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Wait, 3000}, {Act::Rest}},
         {-2.00075, -1.0, -3.0},  // the circle's end on A1 (0.99925) less 3
         {"A3: 2 queued elements of task 3 waited behind a spooler wait; given up before task 1's "
          "run takes the axis\n"}},
        // Task 2 starts task 3, whose chain waits behind a time wait of 1.92 s, and once task 3
        // has ended, moves A1 (a move that starts at once) and fails: the chain goes before the
        // move is queued, and the end of the wait moves nothing.
        {"a chain behind a time wait of an ended run that another run started, then its move",
         {Prog("time-chain", 3,
               "  TRVL := 20;\n  SSFP := 1003;\n  SSF(A1 := 30000, A2 := 30000);\n"
               "  SMLR(A1 := -2, A2 := 5);\n  SSMS(A1, A2);\n"),
          Prog("starts-fails", 2, "  STARTCNCT(3);\n  WT(200);\n  MLR(A1 := 4);\n" + kFails)},
         {{Act::Load, 0}, {Act::Run, 1}, {Act::Wait, 2500}, {Act::Rest}},
         {4.0, 0.0, 0.0},
         {"A1: 1 queued elements of task 3 waited behind a spooler wait; given up before task 2's "
          "run takes the axis\n",
          "A2: 1 queued elements of task 3 waited behind a spooler wait; given up before task 2's "
          "run takes the axis\n"}},
        // Task 2's line on A2 and A3 empties their spoolers as it starts; the time wait and the
        // line queued behind it are never started. Task 1's move on A1 and A2 while the line still
        // runs: the chain goes whole (on A3 too) before the move, and the wait moves nothing.
        {"a chain behind a time wait queued after a started line of an ended run, then a move",
         {Prog("line-wait-chain", 2,
               "  MLA(A2 := 0, A3 := 2);\n  SSFP := 1003;\n  SSF(A2 := 300, A3 := 300);\n"
               "  SMLR(A2 := 4, A3 := 4);\n"),
          Prog("move", 1, "  MLRW(A1 := -1.5, A2 := -3);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Rest}},
         {-1.5, -3.0, 2.0},
         {"A2: 2 queued elements of task 2 waited behind a spooler wait; given up before task 1's "
          "run takes the axis\n",
          "A3: 2 queued elements of task 2 waited behind a spooler wait; given up before task 1's "
          "run takes the axis\n"}},
        // A jog empties the spooler of the run's line in work and takes the axis over from its
        // velocity; SDELS deletes the jog before it begins: the axis keeps that velocity with
        // nothing queued, the run's motion, brought to rest when the run ends (at once, or after
        // its wait), never left moving without an owner.
        {"a jog of the run deleted by its SDELS behind its line (JR)",
         {Prog("jr-sdels", 1, "  MLR(A1 := 3);\n  JR(A1 := 1);\n  SDELS(A1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.004, 0.0, 0.0},
         {LeftMovingLine(1, 1)},
         true},
        {"a jog of the run deleted by its SDELS behind its line (JA)",
         {Prog("ja-sdels", 1, "  MLR(A1 := 3);\n  JA(A1 := 1);\n  SDELS(A1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.004, 0.0, 0.0},
         {LeftMovingLine(1, 1)},
         true},
        {"a jog of the run deleted by its SDELS behind its line, then a wait",
         {Prog("jr-sdels-wait", 1, "  MLR(A1 := 3);\n  JR(A1 := 1);\n  SDELS(A1);\n  WT(1000);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.132, 0.0, 0.0},
         {LeftMovingLine(1, 1)},
         true},
        // A run's start of the host's queued block names it.
        {"task 2's start of the host's block behind its line",
         {Prog("line-starts", 2, "  SMLR(A1 := 2);\n" + WaitFor(54) + "  SSMSW(A1);\n")},
         {{Act::Start, 0}, {Act::Spdr, 0}, {Act::Release, 54}},
         {3.0, 0.0, 0.0},
         {"A1: task 2's run started the host's queued elements\n"}},
        // A two-axis line of an ended run behind a waiting line on A2 is given up whole.
        {"a two-axis line of task 1 behind task 2's waiting line",
         {Prog("a2-waits", 2, "  SMLR(A2 := 1);\n" + WaitFor(52) + "  SSMSW(A2);\n"),
          Prog("a1-a2", 1, "  SMLR(A1 := 5, A2 := 5);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Release, 52}},
         {0.0, 1.0, 0.0},
         {"A1: 1 queued elements of task 1 were never started; given up before task 2's run "
          "takes the axis\n",
          "A2: 1 queued elements of task 1 were never started; given up before task 2's run "
          "takes the axis\n"}},
        // The same queued first, while its run still waited.
        {"a two-axis line of task 1 before task 2's waiting line",
         {Prog("a2-waits", 2, "  SMLR(A2 := 1);\n" + WaitFor(52) + "  SSMSW(A2);\n"),
          Prog("a1-a2-waits", 1, "  SMLR(A1 := 5, A2 := 5);\n" + WaitFor(53))},
         {{Act::Start, 1}, {Act::Start, 0}, {Act::Release, 53}, {Act::Release, 52}},
         {0.0, 1.0, 0.0},
         {"A2: 1 queued elements of task 1 were never started; given up before task 2's run "
          "takes the axis\n"}},
        // The host's position block behind a task's never-started line stays the host's, and the
        // host starts both.
        {"the host's block behind task 2's never-started line",
         {Prog("line-waits", 2, "  SMLR(A1 := 2);\n" + WaitFor(54))},
         {{Act::Start, 0}, {Act::Spdr, 0}, {Act::Release, 54}, {Act::Run, -1}, {Act::Ssms, 1}},
         {3.0, 0.0, 0.0},
         {}},
        {"the host's block after task 2 moved the axis",
         {Prog("moved-waits", 2, "  MLRW(A1 := 2);\n" + WaitFor(54))},
         {{Act::Start, 0}, {Act::Spdr, 0}, {Act::Release, 54}, {Act::Run, -1}, {Act::Ssms, 1}},
         {3.0, 0.0, 0.0},
         {}},
        // What a program queued and never started stays for the host's start, unless the run
        // ended on an error (a division by zero).
        {"a program that only fills spoolers, then the host's ssms",
         {Prog("fills", 1, "  SMLR(A1 := 2, A2 := 1);\n")},
         {{Act::Run, 0}, {Act::Ssms, 3}},
         {2.0, 1.0, 0.0},
         {}},
        {"a program that fills spoolers and fails, then the host's ssms",
         {Prog("fails", 1, "  SMLR(A1 := 2, A2 := 1);\n  CI[61] := CI[62] / CI[63];\n")},
         {{Act::Run, 0}, {Act::Ssms, 3}},
         {0.0, 0.0, 0.0},
         {"A1: 1 queued elements of task 1 were never started; given up with the task's run\n",
          "A2: 1 queued elements of task 1 were never started; given up with the task's run\n"}},
        // A replay replays the sequence of the last start, whoever made it, as the replayer's.
        {"a run's SSMSR replays its own sequence",
         {Prog("own-replay", 1,
               "  SMLR(A1 := 1);\n  SMLR(A1 := 1);\n  SSMSW(A1);\n  SSMSRW(A1);\n")},
         {{Act::Run, 0}},
         {4.0, 0.0, 0.0},
         {}},
        {"task 2's SSMSR replays the sequence task 1's run started",
         {Prog("sequence", 1, "  SMLR(A1 := 1);\n  SMLR(A1 := 1);\n  SSMSW(A1);\n"),
          Prog("replay", 2, "  SSMSRW(A1);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {4.0, 0.0, 0.0},
         {}},
        {"a program taught once replays in its next run",
         {Prog("teach-or-replay", 1,
               "  IF CI[64] = 0 THEN BEGIN\n    SMLR(A3 := 1);\n    SMLR(A3 := 1);\n"
               "    SSMSW(A3);\n    CI[64] := 1;\n  END\n  ELSE SSMSRW(A3);\n")},
         {{Act::Run, 0, 2}},
         {0.0, 0.0, 4.0},
         {}},
        {"a replay of two axes that one start started",
         {Prog("two-axes", 1,
               "  SMLR(A1 := 1, A3 := 1);\n  SMLR(A1 := 1, A3 := 1);\n  SSMSW(A1, A3);\n"),
          Prog("replay-both", 2, "  SSMSRW(A1, A3);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {4.0, 0.0, 4.0},
         {}},
        // Each axis replays its own marks, whichever start made them.
        {"a replay of two axes that two starts started",
         {Prog("a1-sequence", 1, "  SMLR(A1 := 1);\n  SMLR(A1 := 1);\n  SSMSW(A1);\n"),
          Prog("a3-sequence", 2, "  SMLR(A3 := 1);\n  SMLR(A3 := 1);\n  SSMSW(A3);\n"),
          Prog("replay-both", 1, "  SSMSRW(A1, A3);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Run, 2}},
         {4.0, 0.0, 4.0},
         {}},
        {"a run replays two axes it started one after the other",
         {Prog("one-then-other", 1,
               "  SMLR(A1 := 1);\n  SMLR(A1 := 1);\n  SSMSW(A1);\n  SMLR(A2 := 1);\n"
               "  SMLR(A2 := 1);\n  SSMSW(A2);\n  SSMSRW(A1, A2);\n")},
         {{Act::Run, 0}},
         {4.0, 4.0, 0.0},
         {},
         false,
         {"marked sequence of another start"},
         0u},
        // A path of two axes never runs again on one of them alone: not when the replay leaves
        // the other axis out, nor when a later start marked the other axis since.
        {"a replay of one axis of a path of two",
         {Prog("path", 1,
               "  SMLR(A1 := 1, A3 := 1);\n  SMLR(A1 := 1, A3 := 1);\n  SSMSW(A1, A3);\n"),
          Prog("replay-a1", 2, "  SSMSRW(A1);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {2.0, 0.0, 2.0},
         {"A1: marked path of a start that also marked A3, which is not replayed with it; not "
          "replayed\n"}},
        {"a replay of a path of two whose second axis was marked since",
         {Prog("path-then-a3", 1,
               "  SMLR(A1 := 1, A3 := 1);\n  SMLR(A1 := 1, A3 := 1);\n  SSMSW(A1, A3);\n"
               "  SMLR(A3 := 1);\n  SMLR(A3 := 1);\n  SSMSW(A3);\n  SSMSRW(A1, A3);\n")},
         {{Act::Run, 0}},
         {2.0, 0.0, 4.0},
         {"A1: marked path of a start that also marked A3, which is not replayed with it; not "
          "replayed\n"}},
        // Task 1 marks two lines on A3 and appends lines to the running spooler until the
        // writers have gone a whole ring past the marked ones.
        {"a replay of a sequence overwritten since",
         {Prog("overwrites", 1,
               "  TRAC := 100000;\n  TRVL := 1000;\n  SMLR(A3 := 1);\n  SMLR(A3 := 1);\n"
               "  SSMS(A3);\n  WHILE CI[65] < 3000 DO BEGIN\n    SMLR(A3 := 0.05);\n"
               "    CI[65] := CI[65] + 1;\n  END;\n"),
          Prog("replay", 2, "  SSMSRW(A3);\n")},
         {{Act::Run, 0}, {Act::Rest}, {Act::Run, 1}},
         {0.0, 0.0, 152.0},
         {"A3: marked sequence overwritten by later elements; not replayed\n"}},
        // Spline points wait in the controller-wide pool, outside every spooler: they carry
        // their run all the same. Another run's line on their axes and its start run without
        // them, and a later program on A3 alone finds the pool empty.
        {"spline points of an ended run, then another run's line and a program on A3",
         {Prog("points", 1, kTwoPoints),
          Prog("own-line", 2, "  SMLR(A1 := 1, A2 := 0);\n  SSMSW(A1, A2);\n"),
          Prog("a3-only", 3, "  SMLR(A3 := 2);\n  SSMSW(A3);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Run, 2}},
         {1.0, 0.0, 2.0},
         {PointsGivenUp(1, 1, kBeforeTask2), PointsGivenUp(2, 1, kBeforeTask2)},
         false,
         {"Error in Spooler Axis definition"},
         0u},
        // A run on other axes leaves them for the host.
        {"spline points of an ended run, then a program on A3 alone",
         {Prog("points", 1, kTwoPoints), Prog("a3-only", 3, "  SMLR(A3 := 2);\n  SSMSW(A3);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Ssms, 3}},
         {10.0, 5.0, 2.0},
         {},
         false,
         {"Error in Spooler Axis definition", "given up"},
         0u},
        // The pool has one owner at a time: another live run's point is refused, and its error
        // or end leaves the owner's points; a run or a host start on other axes leaves them.
        {"spline points of a live run beside another run's point and error",
         {Prog("points-wait", 1, kTwoPoints + WaitFor(55) + "  SSMSW(A1, A2);\n"),
          Prog("point-fails", 3, "  SMSR(A1 := 1, A2 := 1);\n" + kFails)},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Release, 55}},
         {10.0, 5.0, 0.0},
         {"Task 3, Line 5: spline point refused: the pool holds task 1's points\n"},
         false,
         {"given up"}},
        {"spline points of a live run beside another run's point and end",
         {Prog("points-wait", 1, kTwoPoints + WaitFor(55) + "  SSMSW(A1, A2);\n"),
          Prog("point-ends", 3, "  SMSR(A1 := 1, A2 := 1);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Release, 55}},
         {10.0, 5.0, 0.0},
         {"Task 3, Line 5: spline point refused: the pool holds task 1's points\n"},
         false,
         {"given up"}},
        {"spline points of a live run started by another run",
         {Prog("points-wait", 1, kTwoPoints + WaitFor(55) + "  SSMSW(A1, A2);\n"),
          Prog("starts-both", 2, "  SSMSW(A1, A2);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Release, 55}},
         {10.0, 5.0, 0.0},
         {"A1: task 2's run started the loaded spline points of task 1's run\n",
          "A2: task 2's run started the loaded spline points of task 1's run\n"},
         false,
         {"given up"}},
        // Spooled points are held until their spline has run: a point that another run loads
        // meanwhile is refused, also where it would pass a transformation whose segment the
        // owner holds back (it takes no corner, the segment stays held), and no later start of
        // the owner runs it.
        {"spline points of a live run executing beside another run's point",
         {Prog("points-line", 1,
               "  SMSA(A1 := 4, A2 := 10);\n  SMLA(A1 := 10, A2 := 0);\n  SSMSW(A1, A2);\n"
               "  SSMSW(A1, A2, A3);\n"),
          Prog("point-waits", 2, "  SMSA(A1 := 4, A2 := 6);\n" + WaitFor(52))},
         {{Act::Start, 0}, {Act::Start, 1}, {Act::Release, 52}},
         {10.0, 0.0, 0.0},
         {"Task 2, Line 5: spline point refused: the pool holds task 1's points\n"},
         false,
         {"given up", "started the loaded spline points"}},
        {"spline points of a live run executing beside another run's point, a segment held",
         {Compensating("points-held", 1,
                       "  SMSA(A1 := 4, A2 := 10);\n" + kHeldLine + "  SSMSW(A1, A2);\n"),
          Prog("point", 2, "  SMSA(A1 := 4, A2 := 6);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Rest}},
         {4.0, 10.0, 0.0},
         {"Task 2, Line 5: spline point refused: the pool holds task 1's points\n"},
         false,
         {"given up", "started the loaded spline points"},
         std::nullopt,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        {"spline points of a live run beside a program and the host's start on A3",
         {Prog("points-wait", 1, kTwoPoints + WaitFor(55) + "  SSMSW(A1, A2);\n"),
          Prog("a3-only", 2, "  SMLR(A3 := 2);\n  SSMSW(A3);\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Ssms, 4}, {Act::Release, 55}},
         {10.0, 5.0, 2.0},
         {},
         false,
         {"Error in Spooler Axis definition", "given up"},
         0u},
        {"spline points of a run that failed",
         {Prog("points-fail", 1, kTwoPoints + kFails),
          Prog("own-line", 2, "  SMLR(A1 := 1, A2 := 0);\n  SSMSW(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {1.0, 0.0, 0.0},
         {PointsGivenUp(1, 1, kWithRun), PointsGivenUp(2, 1, kWithRun)}},
        // At a normal end they stay for the host, whose start runs them.
        {"spline points of an ended run, then the host's ssms",
         {Prog("points", 1, kTwoPoints)},
         {{Act::Run, 0}, {Act::Ssms, 3}},
         {10.0, 5.0, 0.0},
         {},
         false,
         {"given up"},
         0u},
        // A run's spooler wait is its own, whoever's spline points the pool holds for other
        // axes: its error gives the wait up, and the host's start of the pool runs the points
        // alone.
        {"a time wait of a run that failed beside an ended run's spline point on other axes",
         {Prog("point", 2, "  SMSR(A1 := 1, A2 := 4);\n"),
          Prog("wait-fails", 1, "  SSFP := 1003;\n  SSF(A3 := 300);\n" + kFails)},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Ssms, 3}, {Act::Spdr, 2}, {Act::Ssms, 4}},
         {1.0, 4.0, 1.0},
         {"A3: 1 queued elements of task 1 were never started; given up with the task's run\n"}},
        // A contour segment held back by a transformation for a run that ended never runs
        // under another run: not when that run switches the compensation off and moves, nor
        // when it moves on with the compensation on, nor when it only ends a sequence.
        {"a held contour segment of an ended run, then another run switches off and moves",
         {Compensating("held", 1, kHeldLine),
          Compensating("off-line", 2,
                       "  tcon := 0;\n  SMLA(A1 := 10, A2 := 10);\n  SSMSW(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {10.0, 10.0, 0.0},
         {HeldGivenUp(1, kSwitchedOff), HeldGivenUp(2, kSwitchedOff)},
         false,
         {},
         0u,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        {"a held contour segment of an ended run, then another run's compensated contour",
         {Compensating("held", 1, kHeldLine),
          Compensating("on-line", 2,
                       "  SMLA(A1 := 10, A2 := 10);\n" + kEndSequence + "  SSMSW(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {10.0 + std::sqrt(0.5), 10.0 - std::sqrt(0.5), 0.0},
         {HeldGivenUp(1, kBeforeTask2), HeldGivenUp(2, kBeforeTask2)},
         false,
         {},
         0u,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        {"a held contour segment of an ended run, then another run ends a sequence",
         {Compensating("held", 1, kHeldLine),
          Compensating("ends", 2, kEndSequence + "  SSMSW(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {0.0, 0.0, 0.0},
         {HeldGivenUp(1, kBeforeTask2), HeldGivenUp(2, kBeforeTask2)},
         false,
         {},
         0u,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        {"a held contour segment of a run that failed",
         {Compensating("held-fails", 1, kHeldLine + kFails),
          Compensating("off-line", 2,
                       "  tcon := 0;\n  SMLA(A1 := 10, A2 := 10);\n  SSMSW(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}},
         {10.0, 10.0, 0.0},
         {HeldGivenUp(1, kWithRun), HeldGivenUp(2, kWithRun)},
         false,
         {},
         std::nullopt,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        // An ended run's three-axis line behind a spooler wait; another run deletes the queue of
        // one or two of its axes: the line goes whole, and the end of the wait moves nothing.
        {"another run's SDELS of one axis of an ended run's line behind a time wait",
         {Prog("time-line", 3,
               "  SSFP := 1003;\n  SSF(A1 := 30000, A2 := 30000, A3 := 30000);\n"
               "  SMLR(A1 := 2, A2 := -2, A3 := 1);\n  SSMS(A1, A2, A3);\n"),
          Prog("deletes", 1, "  SDELS(A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Wait, 2500}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"A1: 1 queued elements of task 3 waited behind a spooler wait; given up " + kDeletes,
          "A3: 1 queued elements of task 3 waited behind a spooler wait; given up " + kDeletes}},
        {"another run's SDELS of two axes of an ended run's line behind a CI[99] wait",
         {Prog("word-line", 3,
               "  SSFP := 1005;\n  SSF(A1 := 1, A2 := 1, A3 := 1);\n"
               "  SMLR(A1 := 1, A2 := 2, A3 := 5);\n  SSMS(A1, A2, A3);\n"),
          Prog("deletes", 1, "  SDELS(A1, A2);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Clear, 99}, {Act::Wait, 1000}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"A3: 1 queued elements of task 3 waited behind a spooler wait; given up " + kDeletes}},
        // An ended run's compensated chain behind a CI[99] wait on A1 and A2, its jog still in work
        // on A1: another run's line on A1 gives the chain up on A2 too, where the axis waits.
        {"another run's line beside an ended run's jog in work and its chain behind a wait",
         {Compensating("jog-chain", 3,
                       "  tcx := 0;\n  tcy := 1;\n  toolr := 1.0;\n  tcon := 1;\n"
                       "  JR(A1 := -1.5);\n  SMLR(A1 := 3, A2 := -2);\n  SSFP := 1005;\n"
                       "  SSF(A1 := 1, A2 := 1);\n  SMLR(A1 := -1, A2 := -1);\n  SSMS(A1, A2);\n"),
          Prog("line", 1, "  MLAW(A1 := -1, A3 := 1.5);\n")},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Clear, 99}, {Act::Wait, 1000}, {Act::Rest}},
         {-1.0, 0.0, 1.5},
         {"A2: 1 queued elements of task 3 waited behind a spooler wait; given up before task 1's "
          "run takes the axis\n"}},
        // Task 1 starts task 3's part program, moves A1, queues a CI[99] wait on A1 and A3 and
        // jogs A3; it ends while the jog is in work, its wait queued on A1, whose spooler stands.
        // Task 3's circle takes A1: the wait goes first (the jog keeps nothing behind a wait), and
        // the circle and the line run whole, not on Y alone with X held behind the wait.
        {"a part program's circle beside an ended run's jog in work and its wait queued on a "
         "standing axis",
         {Prog("starts-waits-jogs", 1,
               "  STARTCNCT(3);\n  MLAW(A1 := 2.5, A3 := 0);\n  SSFP := 1005;\n"
               "  SSF(A1 := 1, A3 := 1);\n  JR(A3 := -5);\n"),
          {"circle-line", Kind::Din, 3,
           Din("N1 TRAC 2000/N2 F50/N3 G91 G02 X4 Y0 I2 J0/N4 G91 G01 X3 Y2/N5 M2"), kA1 | kA2}},
         {{Act::Load, 1}, {Act::Run, 0}, {Act::Wait, 2000}, {Act::Rest}},
         {9.5, 2.0, -5.0},
         {"A1: 1 queued elements of task 1 were never started; given up before task 3's run "
          "takes the axis\n"}},
        // Task 1's line at an end velocity with a CI[99] wait queued behind it, and task 3's
        // spline on A1 and A2; task 1 is downloaded again while the line runs: its next run gives
        // the wait up, the spooler stops there before what the next run queued, and the ended
        // run's line leaves A2 moving: brought to rest, never moving on without an owner.
        {"a line at an end velocity before its run's given-up wait, its task downloaded again",
         {Prog("end-velocity-chain", 1, kEndVelocityChain),
          Prog("spline", 3, "  SMSR(A1 := 0, A2 := 1);\n  SSMSW(A1, A2);\n"),
          Prog("end-velocity-chain-again", 1, kEndVelocityChain)},
         {{Act::Start, 0}, {Act::Start, 1}, {Act::Start, 2}, {Act::Rest}},
         {0.0, 20.4, 0.0},
         {"A2: 1 queued elements of task 1 waited behind a spooler wait; given up before task 1's "
          "run takes the axis\n",
          LeftMovingLine(2, 1)},
         true},
        // The host's block on A2 behind task 1's line, deleted by the host's sdels while it
        // runs: the axis is left at the block's velocity with nothing queued and no run to
        // answer for it, and is brought to rest at once.
        {"the host's sdels of its block in work behind a run's line",
         {Prog("line", 1, "  MLRW(A2 := 6);\n")},
         {{Act::Start, 0}, {Act::Spdr, 1}, {Act::Wait, 30}, {Act::Sdels, 7}, {Act::Rest}},
         {0.0, 11.2, 0.0},
         {"A2: a delete of the spooler left the axis moving at 50.000 units/s with nothing queued "
          "and no run to answer for it: brought to rest at its stop deceleration\n"}},
        // Task 3's first line runs towards the second when task 2's SDELS deletes that one, and
        // task 1 queues a line it never starts: the first line ends at its end velocity before
        // the stopped spooler, task 3's motion, brought to rest once task 3's run has ended.
        {"another run's SDELS of a part program's next line, a never-started line queued",
         {{"din-lines", Kind::Din, 3,
           Din("N1 TRAC 2000/N2 F50/N3 G91 G01 X-15 Y20/N4 G01 X5 Y5/N5 M2"), kA1 | kA2},
          Prog("deletes", 2, "  SDELS(A1, A2);\n"),
          Prog("never-started", 1, "  SMLR(A1 := 5, A2 := 1.5);\n"),
          Prog("other", 3, "  WT(1);\n")},
         {{Act::Start, 0},
          {Act::Run, 1},
          {Act::Run, 2},
          {Act::Wait, 600},
          {Act::Load, 3},
          {Act::Rest}},
         {-22.13105, 29.54718, 0.0},  // the line's end at (-15, 20), on at its end velocity, braked
         {LeftMovingLine(1, 3), LeftMovingLine(2, 3)},
         true},
        // Task 2's cam couples A2, 7 mm off its table, to A1 at rest and lets go a millisecond
        // later: the cam's first sample places A2 on the table in one step, and A2 rests there.
        // The step is no motion of A2 to brake from (3.5 mm a sample would carry it metres).
        {"a cam that places its slave on the table in one step and lets go a sample later",
         {{"cam-step", Kind::Qpl, 2, kCamVars + Qpl(kCamOnTable), 0}},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {},
         false,
         {"let go of the axis moving at "},
         std::nullopt,
         std::array<double, kAxes>{0.0, 0.0, 0.0}},
        // Task 1 queues a line of A2 and stops before it starts it. Task 2's cam couples A2 to
        // A1, moves A1 and lets go while A2 follows: A2 brakes where it stands; the stopped run's
        // line stays queued, unstarted (a stop queued behind it would start it).
        {"a cam that lets go of its moving slave before a stopped run's queued line",
         {Prog("kept", 1, "  SMLR(A2 := 5);\n  STOP;\n"),
          {"cam-moving", Kind::Qpl, 2, kCamVars + Qpl(kCamLetGoMoving), 0}},
         {{Act::Run, 0}, {Act::Run, 1}, {Act::Rest}},
         {10.0, 0.12311, 0.0},
         {"cam 1 let go of the axis moving at "},
         true},
    };
    return cases;
}

// The least position of every axis since the owner case began, increments, and the first
// sample whose set-point was not a finite number (-1: none).
Point g_lowest{};
int g_sample = 0;
int g_not_finite = -1;

// Runs `ms` samples of 1 ms, keeping the least positions.
void Advance(Card& c, int ms) {
    for (int i = 0; i < ms; ++i) {
        c.b.RunForMs(1);
        ++g_sample;
        const Point now = Positions();
        for (std::size_t a = 0; a < kAxes; ++a) {
            g_lowest[a] = std::min(g_lowest[a], now[a]);
            if (!std::isfinite(now[a]) && g_not_finite < 0) g_not_finite = g_sample;
        }
    }
}

// Runs the ms until every task has ended (a program that waits for a flag runs on) and the axes
// stand for 50 samples.
void Settle(Card& c, int most_ms) {
    Point last = Positions();
    int still = 0;
    for (int ms = 0; ms < most_ms && still < 50; ++ms) {
        Advance(c, 1);
        const Point now = Positions();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

void RunUntilTaskEnds(Card& c, int task) {
    for (int ms = 0; ms < 10000 && !Ended(task); ++ms) Advance(c, 1);
    EXPECT_TRUE(Ended(task)) << "task " << task;
}

// One step; `loaded` is the program in every task's code memory.
void Perform(Card& c, const OwnerCase& k, const std::vector<std::string>& files, const Do& d,
             std::array<int, 4>& loaded) {
    auto load = [&](int program) {
        const Part& p = k.programs[static_cast<std::size_t>(program)];
        if (loaded[static_cast<std::size_t>(p.task)] != program) {
            EXPECT_EQ(c.Download(files[static_cast<std::size_t>(program)]), 0) << p.name;
            loaded[static_cast<std::size_t>(p.task)] = program;
        }
        return p.task;
    };
    auto start = [&](int program) {
        const Part& p = k.programs[static_cast<std::size_t>(program)];
        load(program);
        c.host.Begin().Int(p.task).Run(cmd::startcnct);
        Advance(c, 20);
        return p.task;
    };
    switch (d.act) {
        case Act::Run:
            if (d.arg < 0) return Settle(c, 2000);  // the programs that run on their own
            for (int i = 0; i < d.times; ++i) RunUntilTaskEnds(c, start(d.arg));
            return;
        case Act::Start:
            start(d.arg);
            Advance(c, 80);
            return;
        case Act::Release:
            MxiDev->CI[d.arg] = 1;
            return Settle(c, 10000);
        case Act::Spdr: {
            c.host.Begin().Int(d.arg).Int(21).Int(0);
            for (int i = 0; i < 21; ++i) c.host.Double(i < 20 ? 0.05 : 0.0);
            c.host.Run(cmd::spdr);
            Advance(c, 20);
            return;
        }
        case Act::Rest:
            return Settle(c, 20000);
        case Act::Input:
            // A1's inputs, on the serial bus and in the axis record.
            c.b.card->fpga().io_module(0).inputs[0] |= static_cast<std::uint16_t>(d.arg);
            GdC[0].digi |= static_cast<std::uint32_t>(d.arg);
            return Advance(c, 1);
        case Act::Wait:
            return Advance(c, d.arg);
        case Act::Load:
            load(d.arg);
            return;
        case Act::Clear:
            MxiDev->CI[d.arg] = 0;
            return Advance(c, 1);
        case Act::Ssms:
        case Act::Sdels: {
            std::vector<std::int32_t> axes;
            for (int a = 0; a < kAxes; ++a)
                if ((d.arg >> a) & 1) axes.push_back(a);
            c.host.Begin().Int(static_cast<std::int32_t>(axes.size()));
            for (std::int32_t a : axes) c.host.Int(a);
            c.host.Run(d.act == Act::Ssms ? cmd::ssms : cmd::sdels);
            return d.act == Act::Ssms ? Settle(c, 10000) : Advance(c, 1);
        }
    }
}

// Every queued element has one owner, a run or the host, however many runs queued on an axis: an
// ended run's elements that never started run under no other run (another run's start gives them
// up first, whole, on every axis, and says whose they were), and the host's stay the host's.
void RunOwnerCase(const OwnerCase& k) {
    {
        std::vector<std::string> files;
        for (std::size_t i = 0; i < k.programs.size(); ++i) {
            files.push_back(Compile(k.programs[i], "owner-" + std::string(k.programs[i].name)));
            ASSERT_FALSE(files.back().empty()) << k.programs[i].name << ": kvcc failed";
        }
        Card c(Dirs().system_dat);
        ASSERT_TRUE(c.ready);
        for (int flag : {50, 52, 53, 54, 55, 63, 64, 65, 99}) MxiDev->CI[flag] = 0;
        gcncp.ERRORREG = 0;
        g_lowest = Positions();
        g_sample = 0;
        g_not_finite = -1;
        std::array<int, 4> loaded{-1, -1, -1, -1};
        for (const Do& d : k.script) Perform(c, k, files, d, loaded);
        c.ExpectStill(k.name);
        const Point at = Positions();
        for (std::size_t a = 0; a < kAxes; ++a) {
            const double want = k.end[a] * kIncrementsPerMm;
            EXPECT_NEAR(at[a], want, 1.0)
                << "A" << a + 1 << " rests " << (at[a] - want) / kIncrementsPerMm << " mm off\n"
                << c.b.log->text();
        }
        for (const std::string& line : k.logged)
            EXPECT_TRUE(c.b.Logged(line)) << line << c.b.log->text();
        EXPECT_EQ((gcncp.ERRORREG & kEndedMoving) != 0, k.braked) << c.b.log->text();
        // A refused replay raises ERRORREG 0x200, which the task timer clears again once the
        // host has taken the console's text: the log is what tells.
        bool refusal = false;
        for (const std::string& line : k.logged)
            refusal = refusal || line.find("not replayed") != std::string::npos;
        EXPECT_EQ(c.b.Logged("not replayed"), refusal) << c.b.log->text();
        for (const std::string& text : k.unlogged)
            EXPECT_FALSE(c.b.Logged(text)) << text << "\n" << c.b.log->text();
        if (k.errorreg) {
            EXPECT_EQ(static_cast<std::uint32_t>(gcncp.ERRORREG), *k.errorreg) << c.b.log->text();
        }
        for (std::size_t a = 0; k.lowest && a < kAxes; ++a) {
            EXPECT_GE(g_lowest[a], (*k.lowest)[a] * kIncrementsPerMm - 1.0)
                << "A" << a + 1 << " went to " << g_lowest[a] / kIncrementsPerMm << " mm\n"
                << c.b.log->text();
        }
        EXPECT_EQ(g_not_finite, -1)
            << "a set-point is not a number from sample " << g_not_finite << "\n"
            << c.b.log->text();
        c.b.Unload();
    }
}

TEST_F(ProgramsSideBySide, EveryQueuedElementHasOneOwner) {
    for (const OwnerCase& k : OwnerCases()) {
        SCOPED_TRACE(k.name);
        RunOwnerCase(k);
    }
}

// Values that a program can give a path, and replays beside a running path: no set-point is
// ever anything but a finite number. A replay (`SSMSR`) leaves an element in work to run to its
// end, whoever's it is; a time unit written while paths run plans the next path in it and leaves
// the running ones as they were planned; a time unit that is none and a zero acceleration refuse
// the move with the log line.
const std::vector<OwnerCase>& FiniteSetPointCases() {
    static const std::vector<OwnerCase> cases = {
        {"another run's replay while a line slows to the time unit written before it",
         {Prog("line-then-minutes", 3, "  MLA(A1 := 6, A2 := 2.5);\n  TU := 1;\n"),
          Prog("slowing-line", 1, "  MLAW(A1 := 0, A2 := 6, A3 := 4);\n"),
          Prog("replay", 2, "  SSMSR(A1, A3);\n")},
         {{Act::Start, 0}, {Act::Start, 1}, {Act::Run, 2}, {Act::Rest}},
         {0.0, 6.0, 4.0},
         {}},
        {"a run's replay of its own running line",
         {Prog("line-replay", 1, "  MLR(A1 := 5);\n  SSMSR(A1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {5.0, 0.0, 0.0},
         {}},
        {"another run's replay of a chain while its last line runs",
         {Prog("chain", 1, "  SMLR(A1 := 5);\n  SMLR(A1 := 5);\n  SSMS(A1);\n"),
          Prog("replay", 2, "  SSMSR(A1);\n")},
         {{Act::Start, 0}, {Act::Wait, 120}, {Act::Run, 1}, {Act::Rest}},
         {20.0, 0.0, 0.0},
         {}},
        {"samples as the time unit written by another run beside a running line",
         {Prog("line", 1, "  MLRW(A1 := 5, A2 := 1);\n"), Prog("samples", 2, "  TU := 2;\n")},
         {{Act::Start, 0}, {Act::Run, 1}, {Act::Rest}},
         {5.0, 1.0, 0.0},
         {}},
        {"a time unit that is none",
         {Prog("no-unit", 1, "  TU := 7;\n  MLRW(A1 := 1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"vl or ac is Zero!\n", "Profile has been refused\n"}},
        {"no acceleration",
         {Prog("no-acceleration", 1, "  TRAC := 0;\n  MLRW(A1 := 1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"vl or ac is Zero!\n", "Profile has been refused\n"}},
        // Spooled all the same (MODEREG 0x20000000), an element without acceleration or
        // velocity is refused where it would begin: it could never end.
        {"no acceleration, spooled all the same",
         {Prog("no-acceleration-spooled", 1,
               "  MODEREG := 536870912;\n  TRAC := 0;\n  MLRW(A1 := 1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"A1: element 41 without acceleration refused\n"}},
        {"a velocity too small to move",
         {Prog("tiny-velocity", 1, "  TRVL := 1E-25;\n  MLRW(A1 := 1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"A1: element 41 without velocity refused\n"}},
        {"no velocity, spooled all the same",
         {Prog("no-velocity-spooled", 1,
               "  MODEREG := 536870912;\n  TRVL := 0;\n  MLRW(A1 := 1);\n")},
         {{Act::Run, 0}, {Act::Rest}},
         {0.0, 0.0, 0.0},
         {"A1: element 41 without velocity refused\n"}},
    };
    return cases;
}

TEST_F(ProgramsSideBySide, NoSetPointIsEverNotANumber) {
    for (const OwnerCase& k : FiniteSetPointCases()) {
        SCOPED_TRACE(k.name);
        RunOwnerCase(k);
    }
}

}  // namespace
}  // namespace runtime_test
