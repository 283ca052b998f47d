// Path moves end to end: the board program runs one card in paced time, and this process is the
// host, posting a straight line (42) and a circular arc (44) of two axes through the card's
// mailbox. Axis 0 is a servo axis of the board's plant, axis 1 a virtual axis (MT1=13).
//
// While the axes move, the host samples the desired positions `dp` of both axes from their
// records, keeping a pair only when the sample counter is the same before and after it is read.
// The controller advances that counter after a sample's positions are written, so a pair read
// while a sample is being computed may still hold one axis of the new sample and the other of the
// one before: every pair lies within one sample's path step (the path velocity times the sample
// time, 20 increments here) of the line or the circle. That bound is what a test across processes
// can assert; the set-points of every sample are checked to 1e-9 of the length or radius by the
// path tests of the motion library, in process. The arc's angle never goes back by more than one
// step, and both moves end exactly at their end points; the real positions follow to within one
// increment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "board_program_fixture.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/motioncmds.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/sysglobal.h"

namespace {

namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;
using zmu::wire::GdC;

// One increment per user unit (1000 slits); path velocities in user units per second (squared):
// 2e4 per second is 20 increments per sample.
constexpr double kSlits = 1000.0;
constexpr double kAcc = 2e5;
constexpr double kVel = 2e4;
// One sample's path step (1 ms samples) in increments: the bound of a pair that mixes two samples.
constexpr double kStep = kVel * 1e-3;

// The axis record's unit record of increments per metre (the path interpolation's factor).
constexpr std::size_t kMetreRecord = 1040;

struct Point {
    double x, y;
};

class PathBoard : public runtime_test::BoardProgramTest {
  protected:
    PathBoard() : BoardProgramTest("path-board", "NumberAxis=2\nMT1=13\n", {"--time", "paced"}) {}

    // Posts a command whose parameters `put` writes; true once the controller has taken it
    // without an error answer.
    template <class Put>
    bool Post(std::int32_t command, Put put) {
        return BoardProgramTest::Post(command, put) && mailbox_->result_word() != -1;
    }
    void List(zmu::mxi::Mailbox& m, std::int32_t entry0 = 0) {
        m.put_int(2);
        m.put_int(entry0);
        m.put_int(1);
    }

    double Dp(int a) const { return AxisField<double>(a, offsetof(GdC, dp)); }
    double Rp(int a) const { return AxisField<double>(a, offsetof(GdC, rp)); }
    std::uint32_t Status(int a) const {
        return AxisField<std::uint32_t>(a, offsetof(GdC, axstpub));
    }
    std::uint32_t SampleCount() const {
        return Field<std::uint32_t>(offsetof(zmu::wire::MxiDev, sysglobalpos),
                                    offsetof(zmu::wire::SysGlobal, samplecount));
    }
    bool Ended() const {
        return (Status(0) & zmu::wire::kAxstPe) && (Status(1) & zmu::wire::kAxstPe);
    }

    // The dp pairs of one sample each, from the pair before the move has left `from` until both
    // axes have ended their profiles (and one pair after that).
    std::vector<Point> Trace(Point from, std::chrono::seconds limit = 60s) {
        std::vector<Point> t{from};
        if (!Until([&] { return Dp(0) != from.x || Dp(1) != from.y; }, limit)) return {};
        const auto end = std::chrono::steady_clock::now() + limit;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < end) {
            ended = Ended();
            const std::uint32_t before = SampleCount();
            const Point p{Dp(0), Dp(1)};
            if (SampleCount() == before) t.push_back(p);
            std::this_thread::sleep_for(100us);
        }
        return ended ? t : std::vector<Point>{};
    }

    void SetIncrementsPerMetre(int a, double incr) {
        const std::span<std::uint8_t> ram = mailbox_->card().ram();
        std::int32_t at;
        std::memcpy(&at, ram.data() + offsetof(zmu::wire::MxiDev, gdcpos), sizeof at);
        const zmu::wire::unitval r{1.0, incr, zmu::wire::kUnitM, 0};
        std::memcpy(ram.data() + at + a * sizeof(GdC) + kMetreRecord, &r, sizeof r);
    }

    void SetUpAxes() {
        for (std::int32_t a = 0; a < 2; ++a) {
            ASSERT_TRUE(Post(cmd::wrslsp, [a](zmu::mxi::Mailbox& m) {
                m.put_int(a);
                m.put_double(kSlits);
            }));
            ASSERT_TRUE(Post(cmd::uf, [a](zmu::mxi::Mailbox& m) {
                m.put_int(a);
                for (double v : {20.0, 0.0, 0.0, 0.0, 0.0, 327.68}) m.put_double(v);
            }));
        }
        // Path positions are in mm (the path unit of a reset) and reach the axes through their
        // increments per metre. A reset's placeholder system data leave that record at one
        // increment; a SYSTEM.DAT download sets it up. Here the host writes it into the axis
        // records as a host library writes axis-record fields: 1000 increments per metre, one
        // per mm like the position unit.
        for (int a = 0; a < 2; ++a) SetIncrementsPerMetre(a, kSlits);
        ASSERT_TRUE(Post(cmd::cl, [this](zmu::mxi::Mailbox& m) { List(m); }));
        for (int a = 0; a < 2; ++a)
            ASSERT_TRUE(Until([&] { return Status(a) & zmu::wire::kAxstCl; })) << board_->output();
    }
};

TEST_F(PathBoard, ALineAndAnArcFromTheHostStayOnTheirGeometry) {
    SetUpAxes();
    const Point start{Dp(0), Dp(1)};
    const Point a{start.x + 4000.0, start.y + 3000.0};
    const double len = std::hypot(a.x - start.x, a.y - start.y);

    // 42: absolute line to a.
    ASSERT_TRUE(Post(cmd::mla, [&](zmu::mxi::Mailbox& m) {
        List(m);
        for (double v : {kAcc, kVel, 0.0, a.x, a.y}) m.put_double(v);
    })) << board_->output();
    const std::vector<Point> line = Trace(start);
    // The start, at least one pair on the way and the end; how many more depends on how often
    // this process gets to run.
    ASSERT_GE(line.size(), 3u) << board_->output();
    for (const Point& p : line) {
        // Distance from the line through start and a, and progress along it.
        const double ux = (a.x - start.x) / len, uy = (a.y - start.y) / len;
        const double along = (p.x - start.x) * ux + (p.y - start.y) * uy;
        const double across = -(p.x - start.x) * uy + (p.y - start.y) * ux;
        ASSERT_LE(std::fabs(across), kStep) << p.x << " " << p.y;
        ASSERT_GE(along, -kStep);
        ASSERT_LE(along, len + kStep);
    }
    EXPECT_NEAR(Dp(0), a.x, 1e-9 * len);
    EXPECT_NEAR(Dp(1), a.y, 1e-9 * len);

    // 44: absolute arc of +90° about c, from a to b.
    const Point c{a.x - 4000.0, a.y};
    const double r = 4000.0;
    const Point b{c.x, c.y + r};
    ASSERT_TRUE(Post(cmd::mca, [&](zmu::mxi::Mailbox& m) {
        List(m);
        for (double v : {kAcc, kVel, 0.0, 90.0, c.x, c.y}) m.put_double(v);
    })) << board_->output();
    const std::vector<Point> arc = Trace(a);
    ASSERT_GE(arc.size(), 3u) << board_->output();
    double last = 0.0;
    for (const Point& p : arc) {
        ASSERT_NEAR(std::hypot(p.x - c.x, p.y - c.y), r, kStep) << p.x << " " << p.y;
        const double angle = std::atan2(p.y - c.y, p.x - c.x);
        ASSERT_GE(angle, last - kStep / r) << "the angle went back at " << p.x << " " << p.y;
        last = std::max(last, angle);
    }
    EXPECT_NEAR(Dp(0), b.x, 1e-9 * r);
    EXPECT_NEAR(Dp(1), b.y, 1e-9 * r);
    // The real positions follow to the end point within one increment.
    for (int ax = 0; ax < 2; ++ax)
        EXPECT_TRUE(Until([&] { return std::fabs(Rp(ax) - Dp(ax)) <= 1.0; }))
            << ax << ": rp " << Rp(ax) << " dp " << Dp(ax);
}

// A chained sequence from the host: three absolute segments queued (48) with look-ahead on, the
// end velocity of the queue raised (122) and the sequence ended at rest again (spooler function
// 2001), then started (53). The axes run through the corners without stopping at a queued end,
// stop exactly on the last point and stay there.
TEST_F(PathBoard, AChainedSequenceEndsAtRestOnItsLastPoint) {
    SetUpAxes();
    ASSERT_TRUE(Post(cmd::wrModeReg, [](zmu::mxi::Mailbox& m) { m.put_int(0x1); }));
    const Point start{Dp(0), Dp(1)};
    const Point points[3] = {{start.x + 3000.0, start.y},
                             {start.x + 3000.0, start.y + 3000.0},
                             {start.x + 6000.0, start.y + 3000.0}};
    for (const Point& p : points)
        ASSERT_TRUE(Post(cmd::smla, [&](zmu::mxi::Mailbox& m) {
            List(m);
            for (double v : {kAcc, kVel, kVel, p.x, p.y}) m.put_double(v);
        })) << board_->output();
    ASSERT_TRUE(Post(cmd::sstvl, [](zmu::mxi::Mailbox& m) {
        m.put_int(2);
        m.put_int(0);
        m.put_int(1);
        m.put_double(kVel * 1e-6);  // path units (m) per sample
    })) << board_->output();
    ASSERT_TRUE(Post(cmd::ssf, [](zmu::mxi::Mailbox& m) {
        m.put_int(2);
        m.put_int(0);
        m.put_int(1);
        m.put_int(2001);
        m.put_double(0.0);
    })) << board_->output();
    ASSERT_TRUE(Post(cmd::ssms, [this](zmu::mxi::Mailbox& m) { List(m); }));
    const std::vector<Point> path = Trace(start);
    ASSERT_GE(path.size(), 3u) << board_->output();
    // Every pair lies on one of the three segments (within one sample's step).
    for (const Point& p : path) {
        const bool first = std::fabs(p.y - start.y) <= kStep && p.x <= points[0].x + kStep;
        const bool second = std::fabs(p.x - points[0].x) <= kStep;
        const bool third = std::fabs(p.y - points[1].y) <= kStep && p.x >= points[1].x - kStep;
        ASSERT_TRUE(first || second || third) << p.x << " " << p.y;
    }
    EXPECT_NEAR(Dp(0), points[2].x, 1e-9 * 6000.0);
    EXPECT_NEAR(Dp(1), points[2].y, 1e-9 * 6000.0);
    const std::uint32_t ended = SampleCount();
    ASSERT_TRUE(Until([&] { return SampleCount() > ended + 20; }));
    EXPECT_NEAR(Dp(0), points[2].x, 1e-9 * 6000.0);
    EXPECT_NEAR(Dp(1), points[2].y, 1e-9 * 6000.0);
}

}  // namespace
