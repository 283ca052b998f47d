// ecbus against the board program with a small simulated bus: the slaves, their PDO entries,
// the domains with their FMMUs and the process data as a user reads them on the console. The
// card has no drive axis, so the drive of the bus stays unconfigured.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

using namespace zmut5_test;

TEST(Ecbus, ListsTheBusOfARunningCard) {
    ClaimedCards cards(1);
    TempDir state;
    const std::string card = std::to_string(cards[0]);
    // An SDO initialisation file of the test's own (no line for these slaves).
    const std::string sdos = (state.path() / "sdos.conf").string();
    std::ofstream(sdos) << "SDOSINIT V1.0\n0x99 0x1 -1 -1 0x8000 1 2 7\n";
    Child board({ZMUBOARD, "--card", card, "--time", "paced", "--ecbus", BUS_FILE, "--sdos", sdos},
                {"XDG_STATE_HOME=" + state.path().string()});
    // The drive has no axis on this card: it stays unconfigured in PREOP.
    ASSERT_TRUE(board.WaitFor("ec_process: AL states: 0x0A.", 30000)) << board.output();
    EXPECT_NE(board.output().find("SDO Init: Version 1.0 detected!"), std::string::npos)
        << board.output();
    // --card N is the virtual card's number, whatever ZMU_VCARDS says.
    Child ecbus({ECBUS, "--card", card, "--data", "0"}, {"ZMU_VCARDS=254"});
    ASSERT_EQ(ecbus.Wait(30000), 0) << ecbus.output();
    const std::string out = ecbus.output();
    for (const char* line : {
             "Master0: Link UP, Slaves 4, Domains 2",
             "  0  OP       0x00000002 0x044C2C52 0x00110000  EK1100 EtherCAT-Koppler (2A E-Bus)",
             "  3  PREOP    0x0000006A 0x00414B44 0x00000001  Kollmorgen AKD EtherCAT Drive (CoE)",
             "      PDO entry 0x3101:02,  1 bit, \"Input\"",
             "    PDO 0x1A00 \"Channel 1\"",
             "    PDO 0x1A00 \"Inputs (Tx PDO 1A00)\"",
             "      PDO entry 0x6041:00, 16 bit, \"Statusword\"",
             "  SlaveConfig 0:1, SM0 (Input), LogAddr 0x00000000, Size 1",
             "  SlaveConfig 0:2, SM0 (Output), LogAddr 0x00000001, Size 1",
             "  0000: 0A",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("WorkingCounter 1/1"), std::string::npos) << out;

    // A domain the master does not have is said, not passed over.
    Child missing({ECBUS, "--card", card, "--quiet-pdos", "--data", "7"});
    EXPECT_EQ(missing.Wait(30000), 1) << missing.output();
    EXPECT_NE(missing.output().find("--data 7: the master has 2 domains"), std::string::npos)
        << missing.output();
    board.Kill(SIGTERM);
    board.Wait(20000);

    // The stopped card keeps its shared memory: the controller is said to be not running.
    Child stopped({ECBUS, "--card", card}, {"XDG_STATE_HOME=" + state.path().string()});
    EXPECT_EQ(stopped.Wait(30000), 1) << stopped.output();
    EXPECT_NE(stopped.output().find("ecbus: card " + card +
                                    ": the controller is not running: no board program runs card " +
                                    card + " (start one with zmuboard --card " + card + ")"),
              std::string::npos)
        << stopped.output();
    EXPECT_EQ(stopped.output().find("pass-through"), std::string::npos) << stopped.output();
}

}  // namespace

namespace {

// A card or domain that is no number (or out of range) is named and refused before any card is
// opened; --help answers.
TEST(Ecbus, WrongNumbersAreRefused) {
    for (const char* bad : {"abc", "", "-1", "256", "1x", "99999999999"}) {
        Child ecbus({ECBUS, "--card", bad}, {"ZMU_VCARDS=250"});
        EXPECT_EQ(ecbus.Wait(30000), 2) << bad;
        EXPECT_NE(ecbus.output().find(std::string("ecbus: --card ") + bad + ": not a card number"),
                  std::string::npos)
            << ecbus.output();
    }
    Child data({ECBUS, "--data", "x"}, {"ZMU_VCARDS=250"});
    EXPECT_EQ(data.Wait(30000), 2);
    Child missing({ECBUS, "--card"}, {"ZMU_VCARDS=250"});
    EXPECT_EQ(missing.Wait(30000), 2);
    Child help({ECBUS, "--help"});
    EXPECT_EQ(help.Wait(30000), 0);
    EXPECT_NE(help.output().find("usage: ecbus"), std::string::npos);
}

}  // namespace
