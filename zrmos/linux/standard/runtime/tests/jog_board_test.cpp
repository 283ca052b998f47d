// A jog end to end: the board program runs one card in paced time, and this process is the host,
// posting through the card's mailbox with the host-side transport. Axis 0 is a servo axis of the
// board's plant (a velocity-mode drive and an incremental encoder behind FPGA channel 0); axis 1
// is a virtual axis (boot key MT1=13), whose real position the position loop makes follow its
// set-point. The host sets both up (one increment per user unit, jog acceleration and velocity,
// servo gains), closes their loops and jogs them with one command; it reads back from the card's
// window what a host library reads: the desired and real positions and the published status
// word with its profile-end bit. The plant's encoder and D/A converter are read and written by
// the board's I/O drivers: the plant's axis follows its set-point to the target.
// Nothing here depends on how fast the machine is: every wait is for a state of the card, under
// a generous limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "board_program_fixture.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace {

namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;
using zmu::wire::GdC;

// The placeholder system data of a reset give one increment per user unit with 1000 slits and
// a gear factor of 1; jog values are in mm per second (squared) of that unit system: 1e9 of
// them are one increment per sample squared, 1e6 one increment per sample.
constexpr double kSlits = 1000.0;
constexpr double kJac = 2e8;  // 0.2 increments per sample squared
constexpr double kJvl = 2e7;  // 20 increments per sample
constexpr double kDistance[2] = {4000.0, -2500.0};

class JogBoard : public runtime_test::BoardProgramTest {
  protected:
    JogBoard() : BoardProgramTest("jog-board", "NumberAxis=2\nMT1=13\n", {"--time", "paced"}) {}

    double Dp(int a) const { return AxisField<double>(a, offsetof(GdC, dp)); }
    double Rp(int a) const { return AxisField<double>(a, offsetof(GdC, rp)); }
    double Tp(int a) const { return AxisField<double>(a, offsetof(GdC, tp)); }
    std::uint32_t Status(int a) const {
        return AxisField<std::uint32_t>(a, offsetof(GdC, axstpub));
    }
};

TEST_F(JogBoard, AHostJogsAnAxisOfThePlantAndAVirtualAxis) {
    // Units, jog values, gains: kp 20 codes per increment, velocity feed-forward of the plant's
    // drive (10000 counts per second per volt: 327.68 codes per increment per sample).
    for (std::int32_t a = 0; a < 2; ++a) {
        ASSERT_TRUE(PostValue(cmd::wrslsp, a, kSlits));
        ASSERT_NEAR(
            AxisField<double>(a, offsetof(GdC, posunit) + offsetof(zmu::wire::unitval, incr)), 1.0,
            1e-12);
        ASSERT_TRUE(PostValue(cmd::wrjac, a, kJac));
        ASSERT_TRUE(PostValue(cmd::wrjvl, a, kJvl));
        ASSERT_TRUE(Post(cmd::uf, [a](zmu::mxi::Mailbox& m) {
            m.put_int(a);
            for (double v : {20.0, 0.0, 0.0, 0.0, 0.0, 327.68}) m.put_double(v);
        }));
    }
    ASSERT_TRUE(Post(cmd::cl, [](zmu::mxi::Mailbox& m) {
        m.put_int(2);
        m.put_int(0);
        m.put_int(1);
    }));
    double start[2];
    for (int a = 0; a < 2; ++a) {
        ASSERT_TRUE(Until([&] { return Status(a) & zmu::wire::kAxstCl; })) << board_->output();
        start[a] = Dp(a);
    }

    ASSERT_TRUE(Post(cmd::jr, [](zmu::mxi::Mailbox& m) {
        m.put_int(2);
        m.put_int(0);
        m.put_int(1);
        m.put_double(kDistance[0]);
        m.put_double(kDistance[1]);
    }));
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(Tp(a), start[a] + kDistance[a], 1e-9);
        // The jog runs and ends exactly at its target, with the profile end published.
        ASSERT_TRUE(Until([&] { return Dp(a) != start[a]; })) << board_->output();
        ASSERT_TRUE(Until([&] { return (Status(a) & zmu::wire::kAxstPe) && Dp(a) == Tp(a); }))
            << "dp " << Dp(a) << " tp " << Tp(a) << "\n"
            << board_->output();
        EXPECT_EQ(Dp(a), start[a] + kDistance[a]);
        EXPECT_EQ(Status(a) & zmu::wire::kAxstCl, zmu::wire::kAxstCl);
    }
    // The virtual axis's real position has followed to the target.
    EXPECT_TRUE(Until([&] { return Rp(1) == Dp(1); })) << "rp " << Rp(1) << " dp " << Dp(1);
    EXPECT_TRUE(Until([&] { return std::fabs(Rp(0) - Dp(0)) < 1.0; }))
        << "rp " << Rp(0) << " dp " << Dp(0);
}

}  // namespace
