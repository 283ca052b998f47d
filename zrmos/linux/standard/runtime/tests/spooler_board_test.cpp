// The spooler commands end to end: the board program runs one card in paced time with two
// virtual axes (their real positions follow their set-points), and this process is the host,
// posting through the card's mailbox with the host-side transport. A position block (96) is
// played by the start command (53) one position per sample; after the stop command (54) a
// second block waits and is deleted (55) before it starts; a block whose item count is out of range
// and a block for an axis that is not configured are refused with -1 and queue nothing; 246 is
// answered at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "board_program_fixture.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;
using zmu::wire::GdC;

// The placeholder system data of a reset give one increment per user unit with 1000 slits and
// a gear factor of 1.
constexpr double kSlits = 1000.0;

class SpoolerBoard : public runtime_test::BoardProgramTest {
  protected:
    SpoolerBoard()
        : BoardProgramTest("spooler-board", "NumberAxis=2\nMT0=13\nMT1=13\n", {"--time", "paced"}) {
    }

    template <class T>
    T Field(int axis, std::size_t offset) const {
        return AxisField<T>(axis, offset);
    }
    double Dp(int a) const { return Field<double>(a, offsetof(GdC, dp)); }
    double Rp(int a) const { return Field<double>(a, offsetof(GdC, rp)); }
    double Tp(int a) const { return Field<double>(a, offsetof(GdC, tp)); }
    std::uint32_t Status(int a) const { return Field<std::uint32_t>(a, offsetof(GdC, axstpub)); }
};

TEST_F(SpoolerBoard, ABlockIsPlayedDeletedAndRefused) {
    const std::int32_t a = 1;
    ASSERT_TRUE(PostValue(cmd::wrslsp, a, kSlits));
    ASSERT_TRUE(Post(cmd::cl, [](zmu::mxi::Mailbox& m) {
        m.put_int(1);
        m.put_int(1);
    }));
    ASSERT_TRUE(Until([&] { return Status(a) & zmu::wire::kAxstCl; })) << board_->output();
    const std::int32_t full = Field<std::int32_t>(a, offsetof(GdC, lsm));
    // n positions from `from` on, one increment apart, the last one twice (the block ends at
    // rest: a block's end velocity is the step between its last two positions, and the axis
    // moves on at it).
    const auto spd = [&](std::int32_t axis, std::int32_t n, double from) {
        return Post(cmd::spd, [&](zmu::mxi::Mailbox& m) {
            m.put_int(axis);
            m.put_int(n);
            for (std::int32_t i = 0; i < n; ++i) m.put_double(from + std::min(i, n - 2));
        });
    };
    const auto list = [&](std::int32_t command) {
        return Post(command, [&](zmu::mxi::Mailbox& m) {
            m.put_int(1);
            m.put_int(a);
        });
    };

    // 101 positions from 11 to 110, played from the start command on.
    ASSERT_TRUE(spd(a, 101, 11.0));
    EXPECT_EQ(mailbox_->result_word(), 0) << "no result word";
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, lsm)), full - (16 + 808));
    EXPECT_EQ(Tp(a), 110.0);
    ASSERT_TRUE(list(cmd::ssms));
    ASSERT_TRUE(Until([&] { return Dp(a) == 110.0; })) << "dp " << Dp(a);
    EXPECT_TRUE(Until([&] { return Rp(a) == 110.0; })) << "rp " << Rp(a);
    EXPECT_TRUE(Until([&] { return Field<std::int32_t>(a, offsetof(GdC, lsm)) == full; }));

    // The spooler runs on after its block until it is stopped (54); a block written then waits,
    // and is deleted (55) before it starts: the spooler is empty again, the axis stays.
    ASSERT_TRUE(list(cmd::sstps));
    ASSERT_TRUE(spd(a, 50, 500.0));
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, nspooled)), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Dp(a), 110.0) << "a stopped spooler does not start the block";
    ASSERT_TRUE(list(cmd::sdels));
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, nspooled)), 0);
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, lsm)), full);
    EXPECT_EQ(Dp(a), 110.0);

    // Refused: 1001 items, an axis that is not configured; 246 at once. Nothing queued.
    ASSERT_TRUE(spd(a, 1001, 0.0));
    EXPECT_EQ(mailbox_->result_word(), -1);
    ASSERT_TRUE(spd(2, 1, 0.0));
    EXPECT_EQ(mailbox_->result_word(), -1);
    ASSERT_TRUE(Post(cmd::spd2d, [](zmu::mxi::Mailbox&) {}));
    EXPECT_EQ(mailbox_->result_word(), -1);
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, lsm)), full);
    EXPECT_EQ(Field<std::int32_t>(a, offsetof(GdC, nspooled)), 0);
}

}  // namespace
