// Objects that programs make, end to end on a card in simulated time (program_card.h): a cam
// that a program makes lives until it is switched off, freed or cleaned, whatever becomes of the
// program's task; a cam that lets go of its slave while the master moves brings the slave to
// rest; and a cam named by its number through several variables keeps one handle.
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
    const std::string file = Files().Compile(
        "table",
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

}  // namespace
}  // namespace runtime_test
