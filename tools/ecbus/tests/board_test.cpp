// ecbus against the board program with a small simulated bus: the slaves, their PDO entries,
// the domains with their FMMUs and the process data as a user reads them on the console.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using namespace zmut5_test;

TEST(Ecbus, ListsTheBusOfARunningCard) {
    ClaimedCards cards(1);
    TempDir state;
    const std::string card = std::to_string(cards[0]);
    Child board({ZMUBOARD, "--card", card, "--time", "paced", "--ecbus", BUS_FILE},
                {"XDG_STATE_HOME=" + state.path().string()});
    ASSERT_TRUE(board.WaitFor("ec_process: AL states: 0x08.", 30000)) << board.output();
    Child ecbus({ECBUS, "--data", "0"}, {"ZMU_VCARDS=" + card});
    ASSERT_EQ(ecbus.Wait(30000), 0) << ecbus.output();
    const std::string out = ecbus.output();
    for (const char* line : {
             "Master0: Link UP, Slaves 4, Domains 2",
             "  0  OP       0x00000002 0x044C2C52 0x00110000  EK1100 EtherCAT-Koppler (2A E-Bus)",
             "  3  OP       0x0000006A 0x00414B44 0x00000001  Kollmorgen AKD EtherCAT Drive (CoE)",
             "      PDO entry 0x3101:02,  1 bit, \"0x3101:02\"",
             "    PDO 0x1A00 \"TxPDO 0x1A00\"",
             "  SlaveConfig 0:1, SM0 (Input), LogAddr 0x00000000, Size 1",
             "  SlaveConfig 0:3, SM3 (Input), LogAddr 0x00000001, Size 34",
             "  SlaveConfig 0:2, SM0 (Output), LogAddr 0x00000023, Size 1",
             "  0000: 0A",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("WorkingCounter 2/2"), std::string::npos) << out;
    board.Kill(SIGTERM);
    board.Wait(20000);
}

}  // namespace
