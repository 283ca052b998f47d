// The loop commands across processes: the board program runs one card, this process is the host
// and posts through the card's mailbox with the host-side transport. Host command 31 closes the
// loop of axis 0 (loop-closed bit of `axst`, drive-enable bit of `ctrlrflags`), 32 opens it
// again; the other axis stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "board_program_fixture.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace {

namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;

constexpr std::uint32_t kDriveEnabled = 0x8000;  // ctrlrflags: drive enable outputs on

class LoopBoard : public runtime_test::BoardProgramTest {
  protected:
    LoopBoard() : BoardProgramTest("loop-board", "NumberAxis=2\n") {}

    // Posts `command` with the one-axis list {axis}; true once the controller has taken it.
    bool Post(std::int32_t command, std::int32_t axis) {
        zmu::mxi::Mailbox& m = *mailbox_;
        if (!m.wait_idle()) return false;
        m.begin();
        m.put_int(1);
        m.put_int(axis);
        m.post(command);
        return m.wait_idle();
    }

    std::uint32_t Axst(int axis) const {
        return AxisField<std::uint32_t>(axis, offsetof(zmu::wire::GdC, axst));
    }
    std::uint32_t Flags(int axis) const {
        return AxisField<std::uint32_t>(axis, offsetof(zmu::wire::GdC, ctrlrflags));
    }
};

TEST_F(LoopBoard, HostCommand31ClosesTheLoopOfAxis0And32OpensIt) {
    ASSERT_EQ(Axst(0) & zmu::wire::kAxstCl, 0u);
    ASSERT_EQ(Flags(0) & kDriveEnabled, 0u);

    ASSERT_TRUE(Post(cmd::cl, 0));
    EXPECT_EQ(Axst(0) & (zmu::wire::kAxstCl | zmu::wire::kAxstClosing), zmu::wire::kAxstCl);
    EXPECT_EQ(Flags(0) & kDriveEnabled, kDriveEnabled);
    EXPECT_EQ(Axst(1) & zmu::wire::kAxstCl, 0u);

    ASSERT_TRUE(Post(cmd::ol, 0));
    EXPECT_EQ(Axst(0) & (zmu::wire::kAxstCl | zmu::wire::kAxstClosing), 0u);
    EXPECT_EQ(Flags(0) & kDriveEnabled, 0u);
}

}  // namespace
