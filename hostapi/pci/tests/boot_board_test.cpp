// Booting the board program's card through libzmut5.so, end to end: an image built in the test is
// loaded into the card's RAM window, the boot monitor is told to start it, and the run-time comes
// up again; a board reset by the host alone comes back by the monitor's autoboot; flash mode; the
// run-time raises its line to the host.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "elf_image.h"
#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

const uint32_t kIds[] = {0x461111AB, 0x0180102F};
constexpr int32_t kWriteHostLine = 143;  // the controller sets its interrupt line to the host

std::atomic<int> g_routine_calls{0};
void CountCall(int) {
    g_routine_calls.fetch_add(1);
}

class BootBoard : public testing::Test {
  protected:
    BootBoard() : cards_(1) { setenv("ZMU_VCARDS", cards_.bus().c_str(), 1); }
    ~BootBoard() override {
        zr_CloseMiniPortDriver(-1);
        if (board_) {
            board_->Kill(SIGTERM);
            board_->Wait(20000);
        }
    }

    void StartBoard() {
        const std::string card = std::to_string(cards_[0]);
        board_ = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "paced"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        ASSERT_TRUE(board_->WaitFor("card " + card + " running", 30000)) << board_->output();
        int32_t found = 0;
        ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        ASSERT_EQ(zr_SelectPciCard(0), 0);
        ASSERT_EQ(zrMXI_Open(0), 0);
    }
    // The console output since the last look.
    std::string Console() {
        std::string all;
        char buffer[10240];
        for (int32_t n; (n = zrMXI_MonitorReadData(0, buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    // Waits (at most `seconds`) until the run-time answers the running check.
    bool Running(int seconds) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < give_up) {
            if (zrMXI_CheckZrMosRunning(0, 0.1)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = board_->output().find(text, at)) != std::string::npos;
             at += text.size())
            ++n;
        return n;
    }
    // Reads the board program's output until `text` appeared `n` times (at most `ms`).
    bool Seen(const std::string& text, std::size_t n, int ms) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Count(text) < n && std::chrono::steady_clock::now() < give_up)
            board_->WaitFor("\x01", 50);
        return Count(text) >= n;
    }

    // A started board with a controller image written to a file, reset by the host so that it
    // waits in its monitor (the run-time that answers the option probe boots itself after a
    // reset; that path is the loader test's): the image file, empty when the reset is not seen.
    std::string ImageInTheMonitor() {
        StartBoard();
        const std::string file = (work_ / "zrmos.elf").string();
        WriteFile(file, ControllerImage().Build());
        zr_LocalCpuSoftReset(0);
        const std::string reset = "card " + std::to_string(cards_[0]) + " reset (boot value 0)";
        return board_->WaitFor(reset, 20000) ? file : std::string();
    }

    ClaimedCards cards_;
    TempDir state_, work_;
    std::unique_ptr<Child> board_;
};

TEST_F(BootBoard, AnImageBuiltInTheTestBootsThroughTheMonitor) {
    const std::string file = ImageInTheMonitor();
    ASSERT_FALSE(file.empty()) << board_->output();
    const std::string card = std::to_string(cards_[0]);

    // The monitor answers no mailbox command: the image is loaded and started.
    char text[ZR_LOADER_TEXT_SIZE];
    ASSERT_EQ(zrMXI_BootFile(0, file.c_str(), text, 0), 0) << text << "\n" << board_->output();
    EXPECT_NE(std::string(text).find("(elf)\n0x80100000/4608 (XR)\n"), std::string::npos) << text;
    EXPECT_EQ(zrMXI_GetElfEp(), 0x80100000u);
    const std::string console = Console();
    EXPECT_NE(console.find("PMON boot monitor"), std::string::npos) << console;
    EXPECT_NE(console.find("PMON> g 80100000\r\nJumping to 80100000\r\n"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("autoboot"), std::string::npos) << console;
    EXPECT_TRUE(Seen("card " + card + " running", 2, 10000)) << board_->output();
    EXPECT_EQ(Count("reset (boot value 0)"), 2u) << board_->output();
    EXPECT_EQ(Count("monitor: jump to 80100000"), 1u) << board_->output();
    EXPECT_TRUE(Running(10));
}

// A started kernel that is slow to answer (its board program held for 12 s right after the
// monitor's jump, as a loaded machine holds it) is waited for by the host's time: the boot ends
// with 0 once the run-time answers, not with 32 after a count of checks.
TEST_F(BootBoard, AKernelSlowToStartIsWaitedFor) {
    const std::string file = ImageInTheMonitor();
    ASSERT_FALSE(file.empty()) << board_->output();
    const std::string card = std::to_string(cards_[0]);
    // Only this thread reads the board's output while the boot runs.
    std::atomic<bool> held{false};
    std::thread hold([&] {
        if (!board_->WaitFor("monitor: jump to 80100000", 30000)) return;
        ::kill(board_->pid(), SIGSTOP);
        held = true;
        std::this_thread::sleep_for(std::chrono::seconds(12));
        ::kill(board_->pid(), SIGCONT);
    });
    char text[ZR_LOADER_TEXT_SIZE];
    const int32_t status = zrMXI_BootFile(0, file.c_str(), text, 0);
    hold.join();
    ASSERT_TRUE(held) << board_->output();
    EXPECT_EQ(status, 0) << text << "\n" << board_->output();
    EXPECT_TRUE(Running(10));
}

TEST_F(BootBoard, AResetBoardComesBackByItsAutoboot) {
    StartBoard();
    const std::string card = std::to_string(cards_[0]);
    zr_LocalCpuSoftReset(0);
    ASSERT_TRUE(board_->WaitFor("card " + card + " reset (boot value 0)", 20000))
        << board_->output();
    ASSERT_TRUE(Seen("card " + card + " running", 2, 60000)) << board_->output();
    EXPECT_TRUE(Running(10));
    const std::string console = Console();
    EXPECT_NE(console.find("Autoboot in "), std::string::npos) << console;
    EXPECT_NE(console.find("autoboot: starting the run-time"), std::string::npos) << console;
    EXPECT_EQ(Count("monitor: autoboot"), 1u) << board_->output();
}

// The run-time raises its line to the host when a command asks it to; the routine runs once per
// raise, on the board program's card.
TEST_F(BootBoard, TheControllerRaisesTheLineAndTheRoutineRunsOncePerRaise) {
    StartBoard();
    g_routine_calls = 0;
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(CountCall), 0);
    for (int i = 1; i <= 3; ++i) {
        zrMXI_RstMxiPtrs(0);
        const int32_t raise = 1;
        zrMXI_LongToLink(0, &raise);
        ASSERT_EQ(zrMXI_OpCodeToLinkC(0, kWriteHostLine), 0);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_routine_calls < i && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(g_routine_calls, i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_routine_calls, 3);
    ZMUT5_ResetBoardIntRoutine();
}

TEST_F(BootBoard, FlashModeHoldsTheProcessorAndShowsTheFlash) {
    StartBoard();
    const std::string card = std::to_string(cards_[0]);
    zr_LocalCpuSoftReset2(0, 31);
    ASSERT_TRUE(board_->WaitFor("card " + card + " reset (boot value 31)", 20000))
        << board_->output();
    char text[ZR_LOADER_TEXT_SIZE] = {};
    EXPECT_EQ(zr_FlashEraseSector(0, 3, text), 0) << text;
    EXPECT_NE(
        std::string(text).find("flash probe offs=0: manuf@0=10001 devid@4=d700d7 xid@c=100010"),
        std::string::npos)
        << text;
    EXPECT_FALSE(zrMXI_CheckZrMosRunning(0, 0.2));
    zr_LocalCpuSoftReset(0);
    EXPECT_TRUE(Running(60)) << board_->output();
}

}  // namespace
