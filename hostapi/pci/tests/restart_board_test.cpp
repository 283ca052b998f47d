// A board program killed and started again on the same card, while this process keeps the
// library loaded: the library serves the new board program's controller (the running check and
// the commands), with a session start where the board's memory is new.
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
        // The record's doubles are 4-aligned: read by value, never bound by reference.
        const double got = r.jac, sent = records_[1].jac;
        EXPECT_EQ(got, sent);
        EXPECT_GT(got, 0.0);
    }

    ClaimedCards cards_{1};
    TempDir state_, work_;
    ZmuAxisRecord records_[26]{};
};

// Killed, the board program leaves its shared memory, and the one started again on the card takes
// it over: the running check finds the new controller answering without a new session (the card
// failed its waits while nothing answered), and the card serves again. When the memory was removed
// in between, the new board program makes fresh memory: a session start maps it.
TEST_F(RestartedBoard, TheLibraryServesTheBoardProgramStartedAgain) {
    std::unique_ptr<Child> board = StartBoard();
    ASSERT_EQ(StartSession(), 0) << board->output();
    ExpectServed();
    const struct {
        const char* how;
        bool memory_removed;
    } cases[] = {{"its memory kept", false}, {"its memory removed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        board->Kill(SIGKILL);
        board->Wait(30000);
        // Nothing answers now: a command times out and the card fails every later wait.
        ZmuAxisRecord r{};
        r.an = 1;
        EXPECT_NE(rdjac(&r), 1);
        EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.2), 0);
        if (c.memory_removed) zmu::board::vcard::Card::unlink(cards_[0]);
        board = StartBoard();
        if (!c.memory_removed) {
            EXPECT_TRUE(Eventually([] { return zrMXI_CheckZrMosRunning(0, 0.2) == 1; }));
            EXPECT_EQ(rdjac(&r), 1);
        }
        EXPECT_EQ(StartSession(), 0) << board->output();
        ExpectServed();
    }
}

}  // namespace
