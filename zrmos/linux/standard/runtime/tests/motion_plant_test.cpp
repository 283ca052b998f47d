// Axis commands on the plant of the simulated board, through the mailbox as a host sends them:
// a jog into a hardware limit switch stops the axis with the limit's event (SMD: braked at the
// stop deceleration; SMA: the set-point held at the switch), and a position recording read back
// with command 133 equals the real positions of the samples it was taken in, one every
// recording period. The board program's plant takes its limit switches and its encoder trace
// from its options.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "drivers_fixture.h"
#include "module.h"
#include "machine/mf.h"
#include "mxi_test_host.h"
#include "ground/records.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

// A velocity-mode drive of about one count per second per D/A code, at count 0.4.
Plant::Axis Drive(double upper_limit) {
    Plant::Axis a;
    a.channel = 0;
    a.gain = 3276.8;
    a.tau = 0.005;
    a.counts_per_rev = 0;
    a.position = 0.4;
    a.upper_limit = upper_limit;
    return a;
}

// 800 increments per mm; jogs at 2.5 mm/s (2 increments per sample) and 62.5 mm/s² (0.05 per
// sample squared); stops at the same deceleration. Input 0 (the plant's limit+) is the right
// limit switch with `mode` (sfi code 5 TOM, 6 SMA, 7 SMD).
void SetUpAxis(std::int32_t mode) {
    wire::AXISCOM& ac = axiscom[0];
    ac.gf = {5.0, 0.0, wire::kUnitMm, wire::kUnitRev};
    ac.slsp = {1000.0, 0.0, wire::kSlspSlits, wire::kUnitRev};
    ac.jvl = {2.5, 0.0, wire::kUnitMm, wire::kTimeSec};
    ac.jac = {62.5, 0.0, wire::kUnitMm, wire::kTimeSec};
    ac.sdec = {62.5, 0.0, wire::kUnitMm, wire::kTimeSec};
    ac.kp = 50;
    ac.ki = 500;
    ac.kfcv = 1000;
    ac.mcpmax = 10.0;
    ac.mcpmin = -10.0;
    ac.sfi[0] = mode;
}

class MotionPlant : public testing::Test {
  protected:
    void Start(std::int32_t mode, double upper_limit) {
        t = std::make_unique<DriverBoard>(
            DriverBoardOptions{{{"NumberAxis", "1"}, {"MT0", "0"}}, {Drive(upper_limit)}, {}, {}});
        ASSERT_EQ(t->b.Load(), 0);
        host = std::make_unique<TestHost>(t->b);
        t->b.RunForMs(20);
        SetUpAxis(mode);
        for (std::int32_t code : {146, 2, 3, 95, 0}) {
            ASSERT_TRUE(t->b.Run([code] {
                zmu::board::MutexGuard g(mxi_mutex);
                zmu::motion::CTRLRCmd_as(code, 0);
            }));
        }
        host->Begin().Int(1).Int(0);
        host->Run(cmd::cl);
        ASSERT_TRUE(GdC[0].axst & wire::kAxstCl);
        t->b.RunForMs(500);
    }
    void JogTo(double mm) {
        host->Begin().Int(1).Int(0).Double(mm);
        host->Run(cmd::ja);
    }

    std::unique_ptr<DriverBoard> t;
    std::unique_ptr<TestHost> host;
};

// The switch is at count 1200; a jog to 4 mm (3200 increments) runs into it.
TEST_F(MotionPlant, LimitSwitchStopsTheAxisWithItsEvent) {
    struct Case {
        std::int32_t mode;
        std::uint32_t event;
        bool brakes;  // SMD brakes the profile; SMA holds the loop's set-point at the switch
    };
    for (const Case c : {Case{7, 0x400, true}, Case{6, 0x40, false}}) {
        SCOPED_TRACE(c.mode);
        Start(c.mode, 1200.0);
        wire::GdC& g = GdC[0];
        EXPECT_EQ(g.lsrmask, 0x1u);
        JogTo(4.0);
        int k = 0;
        for (; k < 5000 && (g.emergev & c.event) == 0; ++k) t->b.RunForMs(1);
        ASSERT_EQ(g.emergev & c.event, c.event) << "dp " << g.dp << " rp " << g.rp;
        EXPECT_GE(t->plant().axis(0).position, 1200.0);
        t->b.RunForMs(1500);
        EXPECT_EQ(g.dv, 0.0);
        // Stopped within the braking distance of 2 increments per sample at 0.05 (40) and the
        // loop's lag, far from the target.
        if (c.brakes)
            EXPECT_LT(g.dp, 1200.0 + 100.0) << "dp " << g.dp;
        else
            EXPECT_EQ(g.dp, 3200.0) << "the profile ran on, the loop held at the switch";
        EXPECT_LT(t->plant().axis(0).position, 1200.0 + 120.0);
        EXPECT_TRUE(GdC[0].axstpub & wire::kAxstLsrh);
        EXPECT_TRUE(g.axst & wire::kAxstCl);
        EXPECT_EQ(gcncp.eventerr[3], 1) << "the limit-switch event of the tasks";
        // Away from the switch: the axis moves back and the event clears once it is off it.
        JogTo(0.0);
        for (k = 0; k < 5000 && g.dp != g.tp; ++k) t->b.RunForMs(1);
        t->b.RunForMs(500);
        EXPECT_EQ(g.dp, 0.0);
        EXPECT_EQ(g.emergev, 0u);
        EXPECT_FALSE(g.axst & wire::kAxstLsrh);
        t.reset();
    }
}

// A recording of 2 s (period 2 samples) in mm during a jog of 2.5 mm: every entry of the real
// side is the real position of its sample over 800.
TEST_F(MotionPlant, RecordingReadBackEqualsThePositionsOfItsSamples) {
    Start(0, 1e12);
    wire::GdC& g = GdC[0];
    const MfRecordingRequest r{0, 0.0, 2.0, wire::kUnitMm, wire::kTimeSec};
    const std::uint32_t first = SysGlobal->samplecount;
    host->Begin().Bytes(&r, sizeof r, 4);
    host->Run(cmd::lpr);
    std::map<std::uint32_t, double> seen;  // real position after each sample
    seen[SysGlobal->samplecount] = g.rp;
    JogTo(2.5);
    seen[SysGlobal->samplecount] = g.rp;
    for (int k = 0; k < 2100 && g.reccount < zmu::motion::kRecordingEntries; ++k) {
        t->b.RunForMs(1);
        seen[SysGlobal->samplecount] = g.rp;
    }
    ASSERT_EQ(g.reccount, zmu::motion::kRecordingEntries);
    EXPECT_EQ(g.recperiod, 2);

    host->Begin().Int(0);
    ASSERT_EQ(host->Run(cmd::rdlrpr), cmd::rdlrpr);
    EXPECT_EQ(host->ReplyDouble(), 0.0);           // start
    EXPECT_NEAR(host->ReplyDouble(), 2.0, 1e-12);  // end: 1000 entries of 2 samples
    EXPECT_EQ(host->ReplyInt(), wire::kUnitMm);
    EXPECT_EQ(host->ReplyInt(), wire::kTimeSec);
    std::vector<double> table(zmu::motion::kRecordingEntries);
    for (double& v : table) v = host->ReplyDouble();

    // The sample of the first entry: the one whose positions match the whole table.
    int matched = 0;
    std::uint32_t start = 0;
    for (std::uint32_t s0 = first; s0 < first + 50 && matched == 0; ++s0) {
        int m = 0, compared = 0;
        for (int k = 0; k < zmu::motion::kRecordingEntries; ++k) {
            const auto it = seen.find(s0 + 2u * static_cast<std::uint32_t>(k));
            if (it == seen.end()) continue;
            compared += 1;
            if (table[static_cast<std::size_t>(k)] == it->second / 800.0) m += 1;
        }
        if (m == compared && compared > 900) {
            matched = m;
            start = s0;
        }
    }
    EXPECT_GT(matched, 900) << "no start sample matches the recorded table";
    EXPECT_LE(start - first, 10u) << "the first entry is taken once the command is in";
    // The axis moved during the recording.
    EXPECT_LT(table.front(), 0.01);
    EXPECT_NEAR(table.back(), 2.5, 0.01);
}

// The board program's own plant, as its options give it: limit switches on the channels they
// name, and the encoder trace, one call per sample and channel with the position the controller
// read in that sample.
TEST(BoardPlant, LimitSwitchesAndTheEncoderTraceComeFromTheOptions) {
    struct Read {
        std::uint32_t sample;
        int channel;
        std::int64_t counts;
    };
    std::vector<Read> reads;
    zmuboard::SimCardOptions o;
    o.env.set("NumberAxis", "2");
    o.plant_axes = 2;
    o.plant_limits = {{1, -500.0, 700.0}};
    o.encoder_trace = [&reads](std::uint32_t s, int ch, std::int64_t c) {
        reads.push_back({s, ch, c});
    };
    Board b(std::move(o));
    Plant& plant = b.card->plant();
    EXPECT_EQ(plant.axis(0).upper_limit, 1e12);
    EXPECT_EQ(plant.axis(1).lower_limit, -500.0);
    EXPECT_EQ(plant.axis(1).upper_limit, 700.0);
    ASSERT_EQ(b.Load(), 0);
    b.RunForMs(100);

    // Channel 1's switches on its inputs 4 (upper) and 5 (lower), which axis 1 reads; channel 0
    // has none.
    struct Case {
        double position0, position1;
        std::uint32_t inputs;  // digi bits 0..5 of axis 1
    };
    for (const Case c : {Case{2e6, 650.0, 0x0}, Case{-2e6, 700.0, 0x10}, Case{0.0, -500.5, 0x20},
                         Case{1234.6, -499.0, 0x0}}) {
        SCOPED_TRACE(c.position1);
        plant.axis(0).position = c.position0;
        plant.axis(1).position = c.position1;
        reads.clear();
        b.RunForMs(20);
        EXPECT_EQ(GdC[1].digi & 0x3F, c.inputs);
        // Every sample once per channel, with the position the controller saw.
        ASSERT_GE(reads.size(), 30u);
        std::map<int, std::uint32_t> last;
        for (const Read& r : reads) {
            if (last.count(r.channel) != 0) {
                EXPECT_EQ(r.sample, last[r.channel] + 1) << r.channel;
            }
            last[r.channel] = r.sample;
        }
        EXPECT_EQ(last.size(), 2u);
        const Read& end = reads.back();
        EXPECT_EQ(end.counts, static_cast<std::int64_t>(
                                  std::floor(end.channel == 0 ? c.position0 : c.position1)));
    }
}

}  // namespace
}  // namespace runtime_test
