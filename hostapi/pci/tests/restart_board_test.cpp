// A board program that ends (killed, or asked to end) and is started again on the same card, while
// this process keeps the library loaded: a session start reaches the new board program, whose
// controller then answers the running check and the commands.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

class RestartedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZMU_VCARDS", card().c_str(), 1);
        MsgToScreen(0);
        Child parmake({PARMAKE, "ZMU7100"}, {}, work_.path());
        ASSERT_EQ(parmake.Wait(30000), 0) << parmake.output();
    }
    void TearDown() override { ZmuClose(); }

    std::string card() const { return std::to_string(cards_[0]); }
    std::unique_ptr<Child> StartBoard() {
        auto board = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card(), "--time", "paced"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        EXPECT_TRUE(board->WaitFor("card " + card() + " running", 60000)) << board->output();
        return board;
    }
    std::int32_t StartSession() {
        ZmuOsInfo info{};
        std::int32_t model = 0;
        return InitZmuSystem3(records_, &info, 0, (work_ / "system.dat").c_str(), &model);
    }
    // The controller answers the running check and a command with a reply: the axis's
    // acceleration of the system data.
    void ExpectServed() {
        EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.5), 1);
        ZmuAxisRecord r{};
        r.an = 1;
        EXPECT_EQ(rdjac(&r), 1);
        EXPECT_EQ(r.jac, records_[1].jac);
        EXPECT_GT(r.jac, 0.0);
    }

    ClaimedCards cards_{1};
    TempDir state_, work_;
    ZmuAxisRecord records_[26]{};
};

TEST_F(RestartedBoard, ASessionStartReachesTheBoardProgramStartedAgain) {
    std::unique_ptr<Child> board = StartBoard();
    ASSERT_EQ(StartSession(), 0) << board->output();
    ExpectServed();
    const struct {
        const char* how;
        int signal;
    } ends[] = {{"killed", SIGKILL}, {"asked to end", SIGTERM}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.how);
        board->Kill(e.signal);
        board->Wait(30000);
        // Nothing answers now: a command times out and the card fails every later wait.
        ZmuAxisRecord r{};
        r.an = 1;
        EXPECT_NE(rdjac(&r), 1);
        EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.2), 0);
        board = StartBoard();
        EXPECT_EQ(StartSession(), 0) << board->output();
        ExpectServed();
    }
}

}  // namespace
