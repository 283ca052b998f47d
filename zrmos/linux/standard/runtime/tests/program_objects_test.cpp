// Objects that programs make, end to end on a card in simulated time (program_card.h): a cam
// that a program makes lives until it is switched off, freed or cleaned, whatever becomes of the
// program's task; a cam that lets go of its slave while the master moves brings the slave to
// rest, and one switched off after its master stopped lets it stand without a word; a cam found
// again by a later run with a full table refuses its appends and activation aloud; a cam named by
// its number through several variables keeps one handle, and after a clean every variable finds
// or creates it anew.
//
// The cam cases share one set-up: task 1 makes cam 5 (A2 follows A1 1:1) and waits for CI[60];
// task 2 moves A1 by 40 mm at 20 mm/s; one second in, something happens to task 1 or to the cam
// (a row of kLetGoCases), and the case says where A2 must stand once everything is at rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_card.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using program_card::Card;
using program_card::kEndedMoving;
using program_card::Kind;

constexpr double kMm = program_card::kIncrementsPerMm;
constexpr int kGoOn = 60;  // CI[60]: the cam's program goes on once it is set
// The slave's stop deceleration in the system data (mm/s^2) and the velocity it is let go at.
constexpr double kStopDeceleration = 250.0;
constexpr double kFeed = 20.0;
constexpr double kBraking = kFeed * kFeed / (2 * kStopDeceleration);  // 0.8 mm

struct Folder {
    fs::path dir;
    std::string system_dat;
    Folder() {
        dir = fs::temp_directory_path() / ("zmu-program-objects-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        program_card::WriteSystemData(dir / "SYSTEM.DAT", false);
        system_dat = (dir / "SYSTEM.DAT").string();
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Compile(const std::string& name, const std::string& source, int task) const {
        return program_card::CompileTask(dir, name, source, Kind::Qpl, task);
    }
};

const Folder& Files() {
    static const Folder f;
    return f;
}

// Cam 5: A2 (axis 1) follows A1 (axis 0) 1:1, its table loaded through one variable per value;
// then the program waits for CI[60] and does `after`.
std::string CamProgram(const std::string& after) {
    return "VAR size: INTEGER AT %QD 1200.1.5.3;\n"
           "    slave: INTEGER AT %QD 1200.1.5.4;\n"
           "    master: INTEGER AT %QD 1200.1.5.5;\n"
           "    m0: DOUBLE AT %QR 1200.1.5.11;\n"
           "    s0: DOUBLE AT %QR 1200.1.5.12;\n"
           "    m1: DOUBLE AT %QR 1200.1.5.11;\n"
           "    s1: DOUBLE AT %QR 1200.1.5.12;\n"
           "    flags: INTEGER AT %QD 1200.1.5.10;\n"
           "    reset: INTEGER AT %QD 1200.1.5.2;\n"
           "    clean: INTEGER AT %QD 1200.0.1.0;\n"
           "BEGIN\n"
           "  size := 2;\n  slave := 1;\n  master := 0;\n"
           "  m0 := 0.0;\n  s0 := 0.0;\n  m1 := 1000.0;\n  s1 := 1000.0;\n"
           "  flags := 1;\n"
           "  WHILE CI[60] = 0 DO WT(10);\n" +
           after + "END.\n";
}

const std::string kMoveMaster =
    "BEGIN\n  TRAC := 2000;\n  TRVL := 20;\n  TRTVL := 0;\n  MLRW(A1 := 40);\nEND.\n";

bool Ended(int task) {
    return GdNcs[task].tskstate == kNcStopped;
}

// What happens one second into the master's move, and what A2 then does.
struct LetGoCase {
    const char* name;
    std::string after;  // what the cam's program does once CI[60] is set
    // The event; it runs until the moment the cam's program is done with it.
    std::function<void(Card&)> event;
    bool follows;  // A2 goes on following A1 to its end (else it is brought to rest)
};

// The cam's program goes on and does what its row says after the wait, to its end.
void GoOn(Card& c) {
    MxiDev->CI[kGoOn] = 1;
    for (int ms = 0; ms < 1000 && !Ended(1); ++ms) c.b.RunForMs(1);
    ASSERT_TRUE(Ended(1));
}

const std::vector<LetGoCase>& LetGoCases() {
    static const std::vector<LetGoCase> cases = {
        {"the program switches the cam off", "  flags := 0;\n", GoOn, false},
        {"the program resets the cam", "  reset := 1;\n", GoOn, false},
        {"the program cleans the cam list", "  clean := 1;\n", GoOn, false},
        {"the host frees the cam's handle", "",
         [](Card& c) {
             // The host finds cam 5 by its number (reading its flags) and frees the handle.
             const std::int32_t d[7] = {0, 1, 3, 1200, 1, 5, 10};
             c.host.Begin().Bytes(d, sizeof d, 4).Run(cmd::rdOptionInt);
             const std::int32_t handle = c.host.ReplyInt(), flags = c.host.ReplyInt();
             ASSERT_EQ(flags & 1, 1) << "the cam is active";
             c.host.Begin().Int(handle).Run(cmd::freeOptionHandle);
             EXPECT_EQ(c.host.ReplyInt(), 0) << "the cell is cleared";
         },
         false},
        {"the host downloads a program into the cam's task", "",
         [](Card& c) {
             const std::string file = Files().Compile("other", "BEGIN\n  CI[63] := 1;\nEND.\n", 1);
             ASSERT_FALSE(file.empty());
             ASSERT_EQ(c.Download(file), 0);
         },
         true},
        {"another program resets the cam's task", "",
         [](Card& c) {
             const std::string file = Files().Compile("reset", "BEGIN\n  RESETCNCT(1);\nEND.\n", 3);
             ASSERT_FALSE(file.empty());
             ASSERT_EQ(c.Download(file), 0);
             c.host.Begin().Int(3).Run(cmd::startcnct);
             for (int ms = 0; ms < 1000 && !Ended(3); ++ms) c.b.RunForMs(1);
             ASSERT_TRUE(Ended(3));
             ASSERT_TRUE(Ended(1)) << "the reset stops the task";
         },
         true},
    };
    return cases;
}

class ProgramObjects : public testing::Test {};

// A cam that lets go of its slave while its master moves (switched off, reset, cleaned, its handle
// freed) brings the slave to rest from where it let go, within the slave's braking distance, and
// says so with the cam's number; a download into the cam's task or a reset of it does not switch
// the cam off: the slave follows its master to its end and stands with it.
TEST_F(ProgramObjects, ACamThatLetsGoBringsItsSlaveToRestAndOneThatLivesOnFollows) {
    const std::string move_file = Files().Compile("move", kMoveMaster, 2);
    ASSERT_FALSE(move_file.empty()) << "kvcc failed";
    int index = 0;
    for (const LetGoCase& k : LetGoCases()) {
        SCOPED_TRACE(k.name);
        const std::string cam_file =
            Files().Compile("cam" + std::to_string(index++), CamProgram(k.after), 1);
        ASSERT_FALSE(cam_file.empty()) << "kvcc failed";
        Card c(Files().system_dat);
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kGoOn] = 0;
        gcncp.ERRORREG = 0;
        ASSERT_EQ(c.Download(cam_file), 0);
        c.host.Begin().Int(1).Run(cmd::startcnct);
        c.b.RunForMs(100);
        ASSERT_FALSE(Ended(1)) << "the cam's program waits\n" << c.b.log->text();
        ASSERT_EQ(GdNcs[1].tskerr, 0) << c.b.log->text();
        ASSERT_EQ(c.Download(move_file), 0);
        c.host.Begin().Int(2).Run(cmd::startcnct);
        c.b.RunForMs(1000);
        ASSERT_GT(GdC[1].dp, 10.0 * kMm) << "A2 follows A1";
        ASSERT_NEAR(GdC[1].dp, GdC[0].dp, 0.1 * kMm) << "A2 follows A1";
        k.event(c);
        const double let_go = GdC[1].dp;
        const double master_then = GdC[0].dp;
        ASSERT_LT(master_then, 30.0 * kMm) << "the master still moves";
        c.b.RunForMs(3000);
        ASSERT_TRUE(Ended(2));
        EXPECT_NEAR(GdC[0].dp, 40.0 * kMm, 1.0) << "A1 ends its move";
        c.ExpectStill(k.name);
        EXPECT_EQ(GdC[1].dv, 0.0) << "A2 keeps no velocity";
        const std::string log = c.b.log->text();
        const bool told = log.find("A2: cam 5 let go of the axis moving at ") != std::string::npos;
        if (k.follows) {
            EXPECT_NEAR(GdC[1].dp, GdC[0].dp, 1.0) << "A2 follows A1 to its end\n" << log;
            EXPECT_FALSE(told) << log;
            EXPECT_EQ(gcncp.ERRORREG & kEndedMoving, 0u) << log;
        } else {
            EXPECT_GE(GdC[1].dp, let_go + kBraking / 2 * kMm)
                << "A2 brakes at its deceleration, it does not stop at once: it stands "
                << (GdC[1].dp - let_go) / kMm << " mm past where the cam let go";
            EXPECT_LE(GdC[1].dp, let_go + (kBraking + 0.05) * kMm)
                << "A2 stands " << (GdC[1].dp - let_go) / kMm << " mm past where the cam let go\n"
                << log;
            EXPECT_TRUE(told) << log;
            EXPECT_NE(gcncp.ERRORREG & kEndedMoving, 0u) << log;
        }
        c.b.Unload();
    }
}

// A table loaded the usual way, a master and a slave value in turn through two variables in a
// loop: the cam found by its number through the second variable keeps the handle the first one
// holds, and every point is taken.
TEST_F(ProgramObjects, ACamTableLoadsThroughTwoVariablesInALoop) {
    const std::string file = Files().Compile("table",
                                             "VAR size: INTEGER AT %QD 1200.1.6.3;\n"
                                             "    m: DOUBLE AT %QR 1200.1.6.11;\n"
                                             "    s: DOUBLE AT %QR 1200.1.6.12;\n"
                                             "    mcount: INTEGER AT %ID 1200.1.6.13;\n"
                                             "    scount: INTEGER AT %ID 1200.1.6.14;\n"
                                             "    k: INTEGER;\n"
                                             "    x: DOUBLE;\n"
                                             "BEGIN\n"
                                             "  size := 10;\n"
                                             "  x := 0.0;\n"
                                             "  FOR k := 1 TO 10 DO\n"
                                             "  BEGIN\n"
                                             "    m := x;\n"
                                             "    s := x * 2.0;\n"
                                             "    x := x + 1.0;\n"
                                             "  END;\n"
                                             "  CI[61] := mcount;\n"
                                             "  CI[62] := scount;\n"
                                             "END.\n",
                                             1);
    ASSERT_FALSE(file.empty()) << "kvcc failed";
    Card c(Files().system_dat);
    ASSERT_TRUE(c.ready);
    MxiDev->CI[61] = MxiDev->CI[62] = -1;
    gcncp.ERRORREG = 0;
    ASSERT_EQ(c.Download(file), 0);
    c.host.Begin().Int(1).Run(cmd::startcnct);
    for (int ms = 0; ms < 2000 && !Ended(1); ++ms) c.b.RunForMs(1);
    const std::string log = c.b.log->text();
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(GdNcs[1].tskerr, 0) << log;
    EXPECT_EQ(MxiDev->CI[61], 10) << log;
    EXPECT_EQ(MxiDev->CI[62], 10) << log;
    EXPECT_EQ(log.find("No valid Handle"), std::string::npos) << log;
    c.b.Unload();
}

// Cam 2: A2 (axis 1) follows A1 (axis 0) 1:2. The program moves A1 by 40 mm at 200 mm/s^2 and
// switches the cam off 12.8 ms (`WT(200)`) after A1 stopped, then reads the cam's error status
// into CI[70]. A2's velocity memory, about 3 increments a sample when A1 stops at that
// deceleration, has halved 12 times and more by then: below 0.001 increment a sample.
const std::string kCamOffAfterStop =
    "VAR size: INTEGER AT %QD 1200.1.2.3;\n"
    "    slave: INTEGER AT %QD 1200.1.2.4;\n"
    "    master: INTEGER AT %QD 1200.1.2.5;\n"
    "    mv: DOUBLE AT %QR 1200.1.2.11;\n"
    "    sv: DOUBLE AT %QR 1200.1.2.12;\n"
    "    flags: INTEGER AT %QD 1200.1.2.10;\n"
    "    error: INTEGER AT %ID 1200.1.2.1;\n"
    "BEGIN\n"
    "  size := 2;\n  slave := 1;\n  master := 0;\n"
    "  mv := 0.0;\n  mv := 1000.0;\n  sv := 0.0;\n  sv := 2000.0;\n"
    "  flags := 1;\n"
    "  TRAC := 200;\n  TRVL := 20;\n  TRTVL := 0;\n"
    "  MLRW(A1 := 40);\n"
    "  WT(200);\n"
    "  flags := 0;\n"
    "  CI[70] := error;\n"
    "END.\n";

// Runs the program of task 1 to its end; false when it does not end within 10 s.
bool RunToItsEnd(Card& c, const std::string& file) {
    if (c.Download(file) != 0) return false;
    c.host.Begin().Int(1).Run(cmd::startcnct);
    c.b.RunForMs(10);
    for (int ms = 0; ms < 10000 && !Ended(1); ++ms) c.b.RunForMs(1);
    return Ended(1);
}

// A cam switched off after its master stopped finds its slave standing (its velocity memory
// halves in every sample once the master stands): the slave is set to rest where it is, without
// a brake, a log line or an error. The same program run again finds cam 2 with the counts of the
// first run (a cam lives across a download): its appends overflow the table and its activation
// is refused; both still answer done (no task error) and keep their error bits, and the log
// names the task, what was refused and why.
TEST_F(ProgramObjects, ACamOffAfterItsMasterStoppedIsSilentAndItsRefusalsNextRunAreNot) {
    const std::string file = Files().Compile("camoff", kCamOffAfterStop, 1);
    ASSERT_FALSE(file.empty()) << "kvcc failed";
    Card c(Files().system_dat);
    ASSERT_TRUE(c.ready);
    gcncp.ERRORREG = 0;
    MxiDev->CI[70] = -1;
    ASSERT_TRUE(RunToItsEnd(c, file)) << c.b.log->text();
    c.b.RunForMs(100);
    std::string log = c.b.log->text();
    EXPECT_EQ(GdNcs[1].tskerr, 0) << log;
    EXPECT_NEAR(GdC[0].dp, 40.0 * kMm, 1.0) << log;
    EXPECT_NEAR(GdC[1].dp, 80.0 * kMm, 1.0) << "A2 followed A1 1:2 and stands there\n" << log;
    EXPECT_EQ(GdC[1].dv, 0.0) << "A2 keeps no velocity";
    EXPECT_EQ(log.find("let go"), std::string::npos) << log;
    EXPECT_EQ(gcncp.ERRORREG & kEndedMoving, 0u) << log;
    EXPECT_EQ(MxiDev->CI[70], 0) << log;
    c.ExpectStill("the cam let go of a standing slave");

    const std::size_t before = log.size();
    ASSERT_TRUE(RunToItsEnd(c, file)) << c.b.log->text();
    log = c.b.log->text().substr(before);
    EXPECT_EQ(GdNcs[1].tskerr, 0) << "the refused appends and activation answer done\n" << log;
    EXPECT_EQ(log.find("Universal-Object-Interface"), std::string::npos) << log;
    EXPECT_NEAR(GdC[0].dp, 80.0 * kMm, 1.0) << log;
    EXPECT_NEAR(GdC[1].dp, 80.0 * kMm, 1.0) << "the cam was not switched on: A2 stays\n" << log;
    constexpr std::int32_t kFull = 0x400 | 0x800;  // too many master values, too many slave values
    EXPECT_EQ(MxiDev->CI[70] & kFull, kFull) << "the error bits stay\n" << log;
    EXPECT_NE(log.find("Task 1, Line 12: ElCam 2: master value 0 refused: the table is full"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("master value 1000 refused"), std::string::npos)
        << "a run of refused appends is said once\n"
        << log;
    EXPECT_NE(
        log.find("Task 1, Line 16: ElCam 2: activation refused, error status 0xC00: more master "
                 "values than the table holds; more slave values than the table holds"),
        std::string::npos)
        << log;
    c.b.Unload();
}

// Cam 4: A2 (axis 1) follows A1 (axis 0) 1:2. Long after A1 stopped the program lets the cam go
// and at once jogs both axes back to 0 mm, in the same tick of the task: the jog owns A2 from then
// on. The controller sees the cam let go of an axis whose new motion already runs; it brakes
// nothing and reports nothing, and the jog brings A2 to 0 mm.
const std::string kJogAfterLetGo =
    "VAR size: INTEGER AT %QD 1200.1.4.3;\n"
    "    slave: INTEGER AT %QD 1200.1.4.4;\n"
    "    master: INTEGER AT %QD 1200.1.4.5;\n"
    "    mv: DOUBLE AT %QR 1200.1.4.11;\n"
    "    sv: DOUBLE AT %QR 1200.1.4.12;\n"
    "    flags: INTEGER AT %QD 1200.1.4.10;\n"
    "BEGIN\n"
    "  size := 2;\n  slave := 1;\n  master := 0;\n"
    "  mv := 0.0;\n  mv := 1000.0;\n  sv := 0.0;\n  sv := 2000.0;\n"
    "  flags := 1;\n"
    "  TRAC := 200;\n  TRVL := 20;\n  TRTVL := 0;\n"
    "  MLRW(A1 := 10);\n"
    "  WT(2000);\n"
    "  flags := 0;\n"
    "  JAW(A1 := 0, A2 := 0);\n"
    "END.\n";

TEST_F(ProgramObjects, AJogRightAfterItsCamLetGoOwnsTheSlave) {
    const std::string file = Files().Compile("jogafter", kJogAfterLetGo, 1);
    ASSERT_FALSE(file.empty()) << "kvcc failed";
    Card c(Files().system_dat);
    ASSERT_TRUE(c.ready);
    gcncp.ERRORREG = 0;
    ASSERT_TRUE(RunToItsEnd(c, file)) << c.b.log->text();
    c.b.RunForMs(2000);
    const std::string log = c.b.log->text();
    EXPECT_EQ(GdNcs[1].tskerr, 0) << log;
    EXPECT_NEAR(GdC[0].dp, 0.0, 1.0) << log;
    EXPECT_NEAR(GdC[1].dp, 0.0, 1.0) << "the jog brought A2 back from 20 mm\n" << log;
    EXPECT_EQ(log.find("let go"), std::string::npos) << log;
    EXPECT_EQ(gcncp.ERRORREG & kEndedMoving, 0u) << log;
    c.ExpectStill("the jog ended");
    c.b.Unload();
}

// Two variables hold cam 3's handle. After the list is cleaned every task cell of the cam is 0
// again, so each variable finds or creates the cam anew; a handle freed by the host leaves the
// cells as they are, and the next access through one is refused as cleaned.
struct CleanCase {
    const char* name;
    const char* release;  // the program's statement at the wait, or "" for the host's free
    std::int32_t task_error;
    const char* logged;  // what the log says, or null for nothing about the handle
};

const CleanCase kCleanCases[] = {
    {"the program cleans the cam list", "  clean := 1;\n", 0, nullptr},
    {"the host frees the cam's handle", "", 512,
     "No valid Handle found at ELCam ObjectInterfaceCall (Cleaned?)"},
};

std::string TwoVariablesProgram(const char* release) {
    return std::string(
               "VAR a: INTEGER AT %QD 1200.1.3.3;\n"
               "    b: INTEGER AT %ID 1200.1.3.3;\n"
               "    clean: INTEGER AT %QD 1200.0.1.0;\n"
               "BEGIN\n"
               "  a := 4;\n"
               "  CI[71] := b;\n"
               "  WHILE CI[60] = 0 DO WT(10);\n") +
           release +
           "  a := 4;\n"
           "  CI[72] := b;\n"
           "END.\n";
}

TEST_F(ProgramObjects, AfterACleanEveryVariableFindsTheCamAnewAndAfterAFreeNone) {
    int index = 0;
    for (const CleanCase& k : kCleanCases) {
        SCOPED_TRACE(k.name);
        const std::string file =
            Files().Compile("two" + std::to_string(index++), TwoVariablesProgram(k.release), 1);
        ASSERT_FALSE(file.empty()) << "kvcc failed";
        Card c(Files().system_dat);
        ASSERT_TRUE(c.ready);
        MxiDev->CI[kGoOn] = 0;
        MxiDev->CI[71] = MxiDev->CI[72] = -1;
        ASSERT_EQ(c.Download(file), 0);
        c.host.Begin().Int(1).Run(cmd::startcnct);
        c.b.RunForMs(100);
        ASSERT_FALSE(Ended(1)) << c.b.log->text();
        ASSERT_EQ(MxiDev->CI[71], 4) << "b found the cam that a made\n" << c.b.log->text();
        if (k.release[0] == '\0') {
            const std::int32_t d[7] = {0, 1, 3, 1200, 1, 3, 3};
            c.host.Begin().Bytes(d, sizeof d, 4).Run(cmd::rdOptionInt);
            const std::int32_t handle = c.host.ReplyInt();
            ASSERT_NE(handle, 0);
            c.host.Begin().Int(handle).Run(cmd::freeOptionHandle);
        }
        MxiDev->CI[kGoOn] = 1;
        for (int ms = 0; ms < 2000 && !Ended(1); ++ms) c.b.RunForMs(1);
        const std::string log = c.b.log->text();
        ASSERT_TRUE(Ended(1)) << log;
        EXPECT_EQ(GdNcs[1].tskerr, k.task_error) << log;
        if (k.logged == nullptr) {
            EXPECT_EQ(log.find("No valid Handle"), std::string::npos) << log;
            EXPECT_EQ(MxiDev->CI[72], 4) << "b finds the cam that a made anew\n" << log;
        } else {
            EXPECT_NE(log.find(k.logged), std::string::npos) << log;
            EXPECT_EQ(MxiDev->CI[72], -1) << log;
        }
        c.b.Unload();
    }
}

}  // namespace
}  // namespace runtime_test
