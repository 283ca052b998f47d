// Two axes of a virtual card on simulated EtherCAT servo drives (the bus of the EtherCAT
// example, boot keys MT0=100 and MT1=100), driven through libzmut5.so: the loops close through
// the drives' enable sequence, the axes move and the real position is the drive's, and with the
// cable pulled every host command still answers, the loops open, and they close again once the
// cable is back.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "board_session.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

constexpr std::int32_t kDriveNotReady = 0x4, kProfileEnd = 0x1000, kLoopClosed = 0x2000;

bool Eventually(const std::function<bool()>& ok, int seconds = 30) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class DrivesBoard : public testing::Test {
  protected:
    DrivesBoard() : session("MT0=100\nMT1=100\n", {"--ecbus", DRIVES_BUS}) {}

    void SetUp() override {
        ASSERT_TRUE(session.ok()) << session.status() << session.log();
        for (int a = 0; a < 2; ++a) r[a].an = a;
        ASSERT_TRUE(DrivesReady()) << session.log();
    }
    // Axis status read through the library; the host command must answer.
    std::int32_t Status(int a) {
        EXPECT_EQ(rdaxstf(&r[a]), 1) << "axis " << a << " did not answer";
        return r[a].axst;
    }
    bool DrivesReady() {
        return Eventually(
            [&] { return !(Status(0) & kDriveNotReady) && !(Status(1) & kDriveNotReady); });
    }
    // Closes both loops. A host command that the controller serves (`rdjac`) issued while the
    // drives step through their enable sequence completes only afterwards: the status read
    // straight after it already shows both loops closed.
    void CloseBoth() {
        std::int32_t axes[3] = {2, 0, 1};
        ASSERT_EQ(cl(axes), 1);
        ASSERT_EQ(rdjac(&r[0]), 1);
        EXPECT_TRUE(Status(0) & kLoopClosed);
        EXPECT_TRUE(Status(1) & kLoopClosed);
    }

    BoardSession session;
    ZmuAxisRecord r[2]{};
};

TEST_F(DrivesBoard, LoopsCloseThroughTheEnableAndTheRealPositionIsTheDrives) {
    CloseBoth();
    const double target[2] = {12000.0, -7000.0};
    for (int a = 0; a < 2; ++a) {
        r[a].jac = 2e6;
        r[a].jvl = 2e5;
        ASSERT_EQ(wrjac(&r[a]), 1);
        ASSERT_EQ(wrjvl(&r[a]), 1);
        r[a].tp = target[a];
    }
    std::int32_t axes[3] = {2, 0, 1};
    ASSERT_EQ(ja(axes, r), 1);
    for (int a = 0; a < 2; ++a) {
        EXPECT_TRUE(Eventually([&] {
            return rddp(&r[a]) == 1 && rdrp(&r[a]) == 1 && (Status(a) & kProfileEnd) &&
                   r[a].dp == target[a] && r[a].rp == target[a];
        })) << "axis "
            << a << " dp " << double{r[a].dp} << " rp " << double{r[a].rp};
    }
}

TEST_F(DrivesBoard, WithTheCablePulledCommandsAnswerAndTheLoopsOpenThenCloseAgain) {
    CloseBoth();
    session.Signal(SIGUSR1);
    EXPECT_TRUE(Eventually([&] {
        return !(Status(0) & kLoopClosed) && !(Status(1) & kLoopClosed);
    })) << session.log();
    session.Signal(SIGUSR2);
    ASSERT_TRUE(DrivesReady()) << session.log();
    CloseBoth();
}

}  // namespace
