// Controller-wide values that programs write, with programs one after another and side by side
// in several tasks, end to end on a card in simulated time (program_card.h).
//
// The settings a program stores by name (`TU` with its acceleration time unit, `CUTVELCFG`,
// `TRVL`, ...) stay as it wrote them after its end, whether a QPL store, a DIN modal code or a
// `$` line wrote them. The end velocities do not: `TRTVL` and each axis's jog end velocity `jtvl`
// go back to what they were before (what the host last wrote, the system data's `jtvl`) when the
// last run that holds them ends, never under a run that still runs or is stopped. A run holds
// them when it wrote them, or when a run that holds them started or continued it. A program that
// never wrote one and was never started by one that did never has it reset under it. A system
// reset ends every run: the path values go to a fresh controller's 0, each axis's `jtvl` goes
// back as at a run's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using program_card::Path;
using program_card::Point;
using program_card::Positions;
using ProgramCard = program_card::Card;

std::string CompileForCard(const fs::path& dir, const std::string& name, const std::string& source,
                           int task, bool din) {
    return program_card::CompileTask(dir, name, source,
                                     din ? program_card::Kind::Din : program_card::Kind::Qpl, task);
}

constexpr double kMm = program_card::kIncrementsPerMm;
// The jog end velocity of A3 in the system data sent: what a program's write of it gives back.
constexpr double kSentJtvlA3 = 2.5;
constexpr int kFlag = 50;  // CI[50]: a waiting program goes on once the test sets it

// The folder of the compiled programs, with the system data for QPL (axes A1, ...) and for DIN
// (X, Y, Z, ...); the card takes the DIN data, in which A3 (Z) has a jog end velocity of its own.
struct Folder {
    fs::path dir;
    std::string system_dat;

    Folder() {
        dir = fs::temp_directory_path() / ("zmu-program-values-" + std::to_string(::getpid()));
        fs::create_directories(dir / "qpl");
        fs::create_directories(dir / "din");
        program_card::WriteSystemData(dir / "qpl" / "SYSTEM.DAT", false);
        zmu::sysdata::ParmakeOptions o;
        const std::vector<std::string_view> words = {"ZMU7100", "SRV", "DIN"};
        zmu::sysdata::ParseParmakeWords(words, o);
        zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(o, "");
        data.axiscom[2].jtvl.val = kSentJtvlA3;
        data.axiscom[2].jtvl.incr = kSentJtvlA3 * kMm;
        system_dat = (dir / "din" / "SYSTEM.DAT").string();
        zmu::sysdata::SaveSystemData(system_dat, data);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string Qpl(const std::string& name, const std::string& source, int task = 1) const {
        return CompileForCard(dir / "qpl", name, source, task, false);
    }
    // A part program: `blocks` separated by '/', compiled for `task`.
    std::string Din(const std::string& name, std::string_view blocks, int task = 3) const {
        std::string s = "%\n";
        for (char c : blocks) s += c == '/' ? '\n' : c;
        s += "\n%\n";
        if (task != 3) s = "$TASK " + std::to_string(task) + "\n" + s;
        return CompileForCard(dir / "din", name, s, task, true);
    }
};

const Folder& Programs() {
    static const Folder folder;
    return folder;
}

bool Stopped(int task) {
    return GdNcs[task].tskstate == kNcStopped;
}

class Card : public ProgramCard {
  public:
    Card() : ProgramCard(Programs().system_dat) {}

    // Downloads `file` into `task` and starts it.
    bool Start(const std::string& file, int task) {
        if (file.empty() || Download(file) != 0) return false;
        host.Begin().Int(task).Run(cmd::startcnct);
        return true;
    }

    // The desired positions, one point per sample, until `task` has stopped and the axes stand
    // for 50 samples (at most 30 s).
    Path RunUntilEnd(int task) {
        Path path;
        if (!RunUntilStopped(task, path)) ADD_FAILURE() << "task " << task << " did not end";
        return path;
    }

    // The axes jogged by the host to `target` (mm).
    void JogTo(const std::vector<double>& target) {
        host.Begin().Int(static_cast<std::int32_t>(target.size()));
        for (std::size_t a = 0; a < target.size(); ++a) host.Int(static_cast<std::int32_t>(a));
        for (double v : target) host.Double(v);
        host.Run(cmd::ja);
        b.RunForMs(3000);
    }
};

double Mm(double increments) {
    return increments / kMm;
}

// ---- A jog end velocity written by a program ------------------------------------------------

const char* const kWritesJtvl = "BEGIN\n  A1.jtvl := 20;\n  A2.jtvl := 20;\nEND.\n";

struct Follower {
    const char* name;
    bool din;
    std::string source;
    std::vector<double> start;  // where the host puts the axes first (mm)
    double end_x, end_y;        // where it ends (mm)
    double high_x, high_y;      // the farthest its path goes; it never goes below 0 (mm)
};

std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// After a program that wrote A1.jtvl and A2.jtvl has ended, a later program's jogs end at rest:
// a QPL jog, a DIN G00 (a task jog), and the primer started off home (its JAW to the origin, then
// its square).
TEST(ProgramValues, AJogEndVelocityAProgramWroteGoesBackWhenItEnds) {
    const Follower followers[] = {
        {"jrw", false, "BEGIN\n  JRW(A1 := 5);\nEND.\n", {}, 5, 0, 5, 0},
        {"din-g00", true, "N1 G00 X3 Y2/N2 M30", {}, 3, 2, 3, 2},
        {"primer",
         false,
         ReadText(fs::path(EXAMPLES_DIR) / "primer" / "primer.src"),
         {3, 2},
         0,
         0,
         10,
         10},
    };
    const std::string writes = Programs().Qpl("writes-jtvl", kWritesJtvl);
    ASSERT_FALSE(writes.empty());
    for (const Follower& f : followers) {
        SCOPED_TRACE(f.name);
        const std::string file =
            f.din ? Programs().Din(f.name, f.source) : Programs().Qpl(f.name, f.source);
        ASSERT_FALSE(file.empty());
        Card c;
        ASSERT_TRUE(c.ready);
        if (!f.start.empty()) c.JogTo(f.start);
        ASSERT_TRUE(c.Start(writes, 1));
        c.RunUntilEnd(1);
        EXPECT_EQ(axiscom[0].jtvl.val, 0.0) << "A1.jtvl as the system data sent it";
        EXPECT_EQ(axiscom[1].jtvl.val, 0.0) << "A2.jtvl as the system data sent it";
        const int task = f.din ? 3 : 1;
        ASSERT_TRUE(c.Start(file, task));
        const Path path = c.RunUntilEnd(task);
        c.ExpectStill(f.name);
        EXPECT_NEAR(Mm(GdC[0].dp), f.end_x, 1e-3);
        EXPECT_NEAR(Mm(GdC[1].dp), f.end_y, 1e-3);
        for (std::size_t a = 0; a < 2; ++a) {
            double low = 1e300, high = -1e300;
            for (const Point& p : path) {
                low = std::min(low, Mm(p[a]));
                high = std::max(high, Mm(p[a]));
            }
            EXPECT_NEAR(low, 0.0, 1e-3) << "axis " << a << ": the lowest point of its path";
            EXPECT_NEAR(high, a == 0 ? f.high_x : f.high_y, 1e-3)
                << "axis " << a << ": the farthest point of its path";
        }
        c.b.Unload();
    }
}

// The value a run's end gives back is the system data's, not 0.
TEST(ProgramValues, AJogEndVelocityGoesBackToTheValueOfTheSystemData) {
    const std::string writes = Programs().Qpl("writes-jtvl-a3", "BEGIN\n  A3.jtvl := 20;\nEND.\n");
    ASSERT_FALSE(writes.empty());
    Card c;
    ASSERT_TRUE(c.ready);
    EXPECT_EQ(axiscom[2].jtvl.val, kSentJtvlA3);
    ASSERT_TRUE(c.Start(writes, 1));
    c.RunUntilEnd(1);
    EXPECT_EQ(axiscom[2].jtvl.val, kSentJtvlA3);
    c.b.Unload();
}

// Two programs that both write A3.jtvl: the first one's end leaves it to the other, which still
// runs; the other's end gives back the system data's value.
TEST(ProgramValues, AJogEndVelocityGoesBackWhenTheLastProgramThatWroteItEnds) {
    const std::string waits = Programs().Qpl(
        "jtvl-waits", "BEGIN\n  A3.jtvl := 20;\n  WHILE CI[50] = 0 DO WT(10);\nEND.\n", 2);
    const std::string ends = Programs().Qpl("jtvl-ends", "BEGIN\n  A3.jtvl := 30;\nEND.\n", 1);
    ASSERT_FALSE(waits.empty() || ends.empty());
    Card c;
    ASSERT_TRUE(c.ready);
    MxiDev->CI[kFlag] = 0;
    ASSERT_TRUE(c.Start(waits, 2));
    c.b.RunForMs(200);
    ASSERT_TRUE(c.Start(ends, 1));
    c.RunUntilEnd(1);
    ASSERT_FALSE(Stopped(2)) << "the first program still waits";
    EXPECT_EQ(axiscom[2].jtvl.val, 30.0) << "kept while a program that wrote it runs";
    MxiDev->CI[kFlag] = 1;
    c.RunUntilEnd(2);
    EXPECT_EQ(axiscom[2].jtvl.val, kSentJtvlA3) << "given back at the last writer's end";
    c.b.Unload();
}

// ---- Two programs side by side ---------------------------------------------------------------

// A program that writes a controller-wide value, waits for the flag and then moves A1 (X), and a
// second program in another task that ends while the first one waits.
struct Beside {
    const char* name;
    bool din;  // both are part programs
    std::string waits;
    int waits_task;
    std::string ends;
    int ends_task;
    // What the waiting program's move must show (its desired positions of A1 per sample).
    std::function<void(const std::vector<double>&)> check;
    // The value the waiting program wrote, still in place after the other program's end.
    std::function<void()> held;
    // The second program waits too, until the host stops it.
    bool stopped_by_host = false;
};

// The samples in which A1 moves, in mm per sample.
std::vector<double> Steps(const Path& path) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i][0] != path[i - 1][0]) steps.push_back(Mm(path[i][0] - path[i - 1][0]));
    return steps;
}

// 20 mm at 10 mm/s (600 per minute): about 2 s, 0.01 mm per sample.
void TenMmPerSecond(const std::vector<double>& steps) {
    ASSERT_FALSE(steps.empty()) << "A1 does not move";
    EXPECT_NEAR(static_cast<double>(steps.size()), 2000.0, 50.0) << "samples in which A1 moves";
    EXPECT_NEAR(*std::max_element(steps.begin(), steps.end()), 0.01, 1e-4) << "mm per sample";
}

// Two lines of 5 mm chained at the end velocity 40 mm/s (100 mm/s between): A1 never slows
// below 40 mm/s between them.
void NoStopBetweenTheLines(const std::vector<double>& steps) {
    double x = 0.0, slowest = 1.0;
    for (double s : steps) {
        x += s;
        if (x > 2.0 && x < 8.0) slowest = std::min(slowest, s);
    }
    EXPECT_GE(slowest, 0.039) << "mm per sample at the junction of the chained lines";
}

const std::string kWait = "  WHILE CI[50] = 0 DO WT(10);\n";

void PerMinute() {
    EXPECT_EQ(gcncp.TU, 1) << "the waiting program's TU";
    EXPECT_EQ(gcncp.acctime, 1) << "the waiting program's acceleration time unit";
}
void EndVelocity40() {
    EXPECT_EQ(gcncp.TRTVL, 40.0) << "the waiting program's TRTVL";
}

TEST(ProgramValues, AProgramsEndLeavesWhatAnotherRunningProgramWrote) {
    const Beside cases[] = {
        // A part program in task 3 under G94 (feed per minute) waits; a second part program in
        // task 2 that writes no feed setting ends meanwhile.
        {"g94-beside-a-part-program", true,
         "N1 G94/N2 TRAC 7200000/N3 F600/$ WHILE CI50 = 0 DO WT(10)/N4 G01 X20/N5 M30", 3,
         "N1 G00 Y2/N2 M30", 2, TenMmPerSecond, PerMinute},
        // Two QPL programs that both write TU.
        {"tu-twice", false,
         "BEGIN\n  TU := 1;\n  TRAC := 7200000;\n  TRVL := 600;\n" + kWait +
             "  MLRW(A1 := 20);\nEND.\n",
         1, "BEGIN\n  TU := 1;\nEND.\n", 2, TenMmPerSecond, PerMinute},
        // The same, the second program's run ended by the host's stop.
        {"tu-twice-host-stop", false,
         "BEGIN\n  TU := 1;\n  TRAC := 7200000;\n  TRVL := 600;\n" + kWait +
             "  MLRW(A1 := 20);\nEND.\n",
         1, "BEGIN\n  TU := 1;\n  WHILE CI[51] = 0 DO WT(10);\nEND.\n", 2, TenMmPerSecond,
         PerMinute, true},
        // Two QPL programs that both write TRTVL: the waiting one chains two lines.
        {"trtvl-twice", false,
         "BEGIN\n  TRAC := 2000;\n  TRVL := 100;\n  TRTVL := 40;\n" + kWait +
             "  SMLR(A1 := 5);\n  SMLR(A1 := 5);\n  SSMSW(A1);\nEND.\n",
         1, "BEGIN\n  TRTVL := 40;\nEND.\n", 2, NoStopBetweenTheLines, EndVelocity40},
    };
    for (const Beside& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string w = std::string(k.name) + "-waits", e = std::string(k.name) + "-ends";
        const std::string waits = k.din ? Programs().Din(w, k.waits, k.waits_task)
                                        : Programs().Qpl(w, k.waits, k.waits_task);
        const std::string ends =
            k.din ? Programs().Din(e, k.ends, k.ends_task) : Programs().Qpl(e, k.ends, k.ends_task);
        ASSERT_FALSE(waits.empty() || ends.empty());
        Card c;
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kFlag] = MxiDev->CI[kFlag + 1] = 0;
        ASSERT_TRUE(c.Start(waits, k.waits_task));
        c.b.RunForMs(200);
        ASSERT_FALSE(Stopped(k.waits_task)) << "the first program waits";
        ASSERT_TRUE(c.Start(ends, k.ends_task));
        if (k.stopped_by_host) {
            c.b.RunForMs(200);
            ASSERT_FALSE(Stopped(k.ends_task)) << "the second program waits";
            c.host.Begin().Int(k.ends_task).Run(cmd::stopcnct);
        }
        c.RunUntilEnd(k.ends_task);
        ASSERT_FALSE(Stopped(k.waits_task)) << "the first program still waits";
        k.held();
        const std::int32_t tu = gcncp.TU, acctime = gcncp.acctime;
        MxiDev->CI[kFlag] = 1;
        const Path path = c.RunUntilEnd(k.waits_task);
        k.check(Steps(path));
        if (k.stopped_by_host) {
            // The stopped program's run is paused, not over: it still holds the value until
            // the host starts it again (a new run) and it ends.
            k.held();
            MxiDev->CI[kFlag + 1] = 1;
            c.host.Begin().Int(k.ends_task).Run(cmd::contcnct);
            c.RunUntilEnd(k.ends_task);
        }
        EXPECT_EQ(gcncp.TU, tu) << "a time unit stays as the programs wrote it";
        EXPECT_EQ(gcncp.acctime, acctime);
        EXPECT_EQ(gcncp.TRTVL, 0.0) << "after the last program that wrote it";
        c.b.Unload();
    }
}

// ---- Settings stay, end velocities come back -----------------------------------------------

// A set-up program writes settings and end velocities and waits for the flag; the host may
// write meanwhile. After its end the settings read as it wrote them, and the end velocities
// are back where they were before it (or where the host put them since).
struct Leaves {
    const char* name;
    bool din;
    std::string source;                    // writes, then waits for CI[50]
    std::function<void(Card&)> meanwhile;  // the host's writes while it waits (null: none)
    std::function<void()> after;           // after its end
};

const std::string kDinWait = "$ WHILE CI50 = 0 DO WT(10)/";

TEST(ProgramValues, SettingsAProgramStoresStayAndItsEndVelocitiesComeBack) {
    const Leaves cases[] = {
        {"CUTVELCFG and TU", false, "BEGIN\n  CUTVELCFG := 531;\n  TU := 1;\n" + kWait + "END.\n",
         nullptr,
         [] {
             EXPECT_EQ(gcncp.CUTVELCFG, 531);
             EXPECT_EQ(gcncp.TU, 1);
             EXPECT_EQ(gcncp.acctime, 1);
         }},
        {"TRVL", false, "BEGIN\n  TRVL := 600;\n" + kWait + "END.\n", nullptr,
         [] { EXPECT_EQ(gcncp.TRVL, 600.0); }},
        {"G94", true, "N1 G94/" + kDinWait + "N2 M30", nullptr,
         [] {
             EXPECT_EQ(gcncp.TU, 1);
             EXPECT_EQ(gcncp.acctime, 1);
         }},
        {"$ line", true, "$ CUTVELCFG := 531/" + kDinWait + "N1 M30", nullptr,
         [] { EXPECT_EQ(gcncp.CUTVELCFG, 531); }},
        {"settings beside end velocities and the host's wrtrtvl", false,
         "BEGIN\n  CUTVELCFG := 531;\n  TU := 1;\n  TRTVL := 40;\n  A3.jtvl := 20;\n" + kWait +
             "END.\n",
         [](Card& c) { c.host.Begin().Double(25.0).Run(cmd::wrtrtvl); },
         [] {
             EXPECT_EQ(gcncp.CUTVELCFG, 531);
             EXPECT_EQ(gcncp.TU, 1);
             EXPECT_EQ(gcncp.TRTVL, 25.0) << "what the host wrote while the program held it";
             EXPECT_EQ(axiscom[2].jtvl.val, kSentJtvlA3) << "the system data's";
         }},
    };
    int index = 0;
    for (const Leaves& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = "set-up-" + std::to_string(index++);
        const int task = k.din ? 3 : 1;
        const std::string file =
            k.din ? Programs().Din(name, k.source) : Programs().Qpl(name, k.source, task);
        ASSERT_FALSE(file.empty());
        Card c;
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kFlag] = 0;
        ASSERT_TRUE(c.Start(file, task));
        c.b.RunForMs(200);
        ASSERT_FALSE(Stopped(task)) << "the program waits";
        if (k.meanwhile) k.meanwhile(c);
        MxiDev->CI[kFlag] = 1;
        c.RunUntilEnd(task);
        k.after();
        c.b.Unload();
    }
}

// ---- Runs that a holding run started or continued ---------------------------------------------

// The worker waits for the flag, then reads the time unit and the end velocity.
const std::string kWorker = "BEGIN\n" + kWait + "  CI[60] := TU;\n  CD[60] := TRTVL;\nEND.\n";

// Programs of other tasks that set the values and start (or continue) the worker, directly or
// through one another, and end while it waits. The host starts the first one.
struct Starter {
    const char* name;
    std::vector<std::pair<int, std::string>> programs;  // task, source
    // The host starts the worker first and stops it: the starters continue it.
    bool continued = false;
    int worker_task = 1;  // the task the worker is downloaded into
};

TEST(ProgramValues, ARunThatAHolderStartedHoldsItsValuesUntilItEnds) {
    const Starter cases[] = {
        {"started", {{2, "BEGIN\n  TU := 1;\n  TRTVL := 40;\n  STARTCNCT(1);\nEND.\n"}}},
        {"started, then written",
         {{2, "BEGIN\n  STARTCNCT(1);\n  TU := 1;\n  TRTVL := 40;\nEND.\n"}}},
        {"started through a run that writes nothing",
         {{3, "BEGIN\n  TU := 1;\n  TRTVL := 40;\n  STARTCNCT(2);\nEND.\n"},
          {2, "BEGIN\n  STARTCNCT(1);\nEND.\n"}}},
        {"continued", {{2, "BEGIN\n  TU := 1;\n  TRTVL := 40;\n  CONTCNCT(1);\nEND.\n"}}, true},
        // Task 0 with a program downloaded into it holds like any other task.
        {"a worker in task 0",
         {{1, "BEGIN\n  TU := 1;\n  TRTVL := 40;\n  STARTCNCT(0);\n  WT(1000);\nEND.\n"}},
         false,
         0},
    };
    int index = 0;
    for (const Starter& k : cases) {
        SCOPED_TRACE(k.name);
        const int w = k.worker_task;
        const std::string worker = Programs().Qpl("worker-" + std::to_string(w), kWorker, w);
        ASSERT_FALSE(worker.empty());
        std::vector<std::string> files;
        for (const auto& [task, source] : k.programs) {
            files.push_back(Programs().Qpl("starter-" + std::to_string(index++), source, task));
            ASSERT_FALSE(files.back().empty());
        }
        Card c;
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kFlag] = 0;
        MxiDev->CI[60] = -1;
        MxiDev->CD[60] = -1.0;
        ASSERT_EQ(c.Download(worker), 0);
        if (k.continued) {
            c.host.Begin().Int(w).Run(cmd::startcnct);
            c.b.RunForMs(100);
            c.host.Begin().Int(w).Run(cmd::stopcnct);
            c.b.RunForMs(20);
            ASSERT_TRUE(Stopped(w)) << "the host stopped the worker";
        }
        for (std::size_t i = 1; i < files.size(); ++i) ASSERT_EQ(c.Download(files[i]), 0);
        ASSERT_TRUE(c.Start(files[0], k.programs[0].first));
        for (const auto& [task, source] : k.programs) c.RunUntilEnd(task);
        ASSERT_FALSE(Stopped(w)) << "the worker runs";
        EXPECT_EQ(gcncp.TRTVL, 40.0) << "the end velocity its starter wrote, kept for it";
        EXPECT_EQ(gcncp.TU, 1);
        MxiDev->CI[kFlag] = 1;
        c.RunUntilEnd(w);
        EXPECT_EQ(MxiDev->CI[60], 1) << "the time unit the worker read";
        EXPECT_EQ(MxiDev->CD[60], 40.0) << "the end velocity the worker read";
        EXPECT_EQ(gcncp.TRTVL, 0.0) << "given back at the worker's end";
        EXPECT_EQ(gcncp.TU, 1) << "a setting stays";
        c.b.Unload();
    }
}

// The start-up program that task 0 runs while nothing was downloaded into it never ends: a run
// of it that a holding run starts holds nothing, and the starter's end gives the value back.
TEST(ProgramValues, TheStartUpProgramHoldsNothingOfItsStarter) {
    const std::string starter =
        Programs().Qpl("starts-start-up", "BEGIN\n  TRTVL := 40;\n  STARTCNCT(0);\nEND.\n", 1);
    ASSERT_FALSE(starter.empty());
    Card c;
    ASSERT_TRUE(c.ready);
    ASSERT_TRUE(c.Start(starter, 1));
    c.RunUntilEnd(1);
    EXPECT_FALSE(Stopped(0)) << "the start-up program runs on";
    EXPECT_EQ(gcncp.TRTVL, 0.0) << "given back at the starter's end";
    c.b.Unload();
}

// ---- What the host writes -----------------------------------------------------------------------

// The host sets TU = 1 (per minute) with `ctru`; a part program under G94 runs to M30. The host's
// time unit is still in place after it: a 5 mm line of the host at 600 per minute takes 0.5 s.
TEST(ProgramValues, TheHostsTimeUnitOutlivesAPartProgramThatWroteIt) {
    const std::string part =
        Programs().Din("g94-to-m30", "N1 G94/N2 TRAC 7200000/N3 F600/N4 G01 X5/N5 M30");
    ASSERT_FALSE(part.empty());
    Card c;
    ASSERT_TRUE(c.ready);
    const std::int32_t units[2] = {0, 1};
    c.host.Begin().Bytes(units, 8, 4).Run(cmd::ctru);
    ASSERT_EQ(gcncp.TU, 1);
    ASSERT_TRUE(c.Start(part, 3));
    c.RunUntilEnd(3);
    EXPECT_EQ(gcncp.TU, 1) << "the host's time unit";
    EXPECT_EQ(gcncp.acctime, 1) << "the host's acceleration time unit";
    // A1 by 5 mm at 600 mm/min, 3600000 mm/min^2 (10 mm/s, 1000 mm/s^2).
    c.host.Begin().Int(1).Int(0).Double(3600000.0).Double(600.0).Double(0.0).Double(5.0).Run(
        cmd::mlr);
    const Path path = c.RunUntilEnd(3);
    EXPECT_NEAR(Mm(GdC[0].dp), 10.0, 1e-3);
    EXPECT_NEAR(static_cast<double>(Steps(path).size()), 510.0, 15.0)
        << "samples of the host's 5 mm line";
    c.b.Unload();
}

// A value the host writes while a program holds it is the value it goes back to at the
// program's end.
struct HostWrite {
    const char* name;
    std::string holds;                 // what the program writes before it waits
    std::function<void(Card&)> write;  // the host's write while it waits
    std::function<void()> expect;      // after the program's end
};

TEST(ProgramValues, WhatTheHostWritesWhileAProgramHoldsAValueOutlivesTheProgram) {
    const HostWrite cases[] = {
        {"wrtrtvl", "  TRTVL := 40;\n",
         [](Card& c) { c.host.Begin().Double(25.0).Run(cmd::wrtrtvl); },
         [] { EXPECT_EQ(gcncp.TRTVL, 25.0); }},
        {"wrjtvl", "  A1.jtvl := 20;\n",
         [](Card& c) { c.host.Begin().Int(0).Double(7.0).Run(cmd::wrjtvl); },
         [] { EXPECT_EQ(axiscom[0].jtvl.val, 7.0); }},
        {"ctru", "  TU := 1;\n",
         [](Card& c) {
             const std::int32_t units[2] = {0, 2};
             c.host.Begin().Bytes(units, 8, 4).Run(cmd::ctru);
         },
         [] {
             EXPECT_EQ(gcncp.TU, 2);
             EXPECT_EQ(gcncp.acctime, 2);
         }},
        {"system data", "  A3.jtvl := 20;\n",
         [](Card& c) { ASSERT_EQ(c.Download(Programs().system_dat), 0); },
         [] { EXPECT_EQ(axiscom[2].jtvl.val, kSentJtvlA3); }},
    };
    int index = 0;
    for (const HostWrite& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = Programs().Qpl("host-write-" + std::to_string(index++),
                                                "BEGIN\n" + k.holds + kWait + "END.\n");
        ASSERT_FALSE(file.empty());
        Card c;
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kFlag] = 0;
        ASSERT_TRUE(c.Start(file, 1));
        c.b.RunForMs(200);
        ASSERT_FALSE(Stopped(1)) << "the program waits";
        k.write(c);
        MxiDev->CI[kFlag] = 1;
        c.RunUntilEnd(1);
        k.expect();
        c.b.Unload();
    }
}

// ---- A system reset ----------------------------------------------------------------------------

// A program writes A1.jtvl and TRTVL and waits; a system reset (the host's `rs`, the parameter
// burn, a program's `RS`) ends its run: TRTVL is a fresh controller's 0, A1.jtvl goes back to the
// system data's, and a later jog ends at rest.
struct Reset {
    const char* name;
    std::function<void(Card&, const std::string&)> reset;
};

TEST(ProgramValues, ASystemResetGivesBackTheJogEndVelocityOfARun) {
    const std::string holds = Programs().Qpl(
        "reset-holds", "BEGIN\n  A1.jtvl := 20;\n  TRTVL := 40;\n" + kWait + "END.\n");
    const std::string jogs = Programs().Qpl("reset-jogs", "BEGIN\n  JRW(A1 := 5);\nEND.\n", 2);
    const std::string resets = Programs().Qpl("reset-rs", "BEGIN\n  RS;\nEND.\n", 2);
    ASSERT_FALSE(holds.empty() || jogs.empty() || resets.empty());
    const Reset cases[] = {
        {"rs", [](Card& c, const std::string&) { c.host.Begin().Run(cmd::rs); }},
        {"burnaplpar", [](Card& c, const std::string&) { c.host.Begin().Run(cmd::burnaplpar); }},
        {"RS", [](Card& c, const std::string& file) { ASSERT_TRUE(c.Start(file, 2)); }},
    };
    for (const Reset& k : cases) {
        SCOPED_TRACE(k.name);
        Card c;
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kFlag] = 0;
        ASSERT_TRUE(c.Start(holds, 1));
        c.b.RunForMs(200);
        ASSERT_EQ(axiscom[0].jtvl.val, 20.0);
        k.reset(c, resets);
        c.b.RunForMs(500);
        EXPECT_TRUE(Stopped(1)) << "the reset stops every task";
        EXPECT_EQ(gcncp.TRTVL, 0.0);
        EXPECT_EQ(axiscom[0].jtvl.val, 0.0) << "A1.jtvl as the system data sent it";
        c.CloseLoops();
        const double from = GdC[0].dp;
        ASSERT_TRUE(c.Start(jogs, 2));
        c.RunUntilEnd(2);
        EXPECT_NEAR(Mm(GdC[0].dp - from), 5.0, 1e-3) << "the jog ends at its target";
        c.ExpectStill("the jog");
        c.b.Unload();
    }
}

}  // namespace
}  // namespace runtime_test
