// Path elements of one axis: chained segments with their corner blending, the decoder's rules
// for the segment velocities, the stop of the current motion, and program lines.
#include <gtest/gtest.h>

#include "profile_world.h"
#include "zmu/board/log.h"

namespace zmu::motion::test {
namespace {

wire::PathHeader Header(std::int32_t op, double len, double dir, double vstart, double vend,
                        double vmax = 10, double acc = 0.01) {
    return {op, {}, acc, vmax, vend, vstart, len, dir, 1.0, 0.0, {}, 0, -1, 0};
}

// Two chained segments written as the look-ahead links them: the first names the second.
void TwoChained(ProfileWorld& w, double cornerdist) {
    wire::GdC& g = w.g(0);
    const std::uint32_t first = g.spwr.offset();
    wire::LineElement a{Header(wire::kOpLineSeq, 1000, 1.0, 0, 5), cornerdist, 0.0};
    a.h.next = wire::Ref32<std::uint8_t>(first + wire::kLineElementBytes);
    wire::LineElement b{Header(wire::kOpLineSeq, 1000, 0.5, 5, 0), 0.0, 0.0};
    b.h.prev = wire::Ref32<std::uint8_t>(first);
    w.Put(0, a);
    w.Put(0, b);
}

// Corner blending spreads the velocity step of the axis at the corner over the blend time;
// a corner distance whose blend time is below 0.1 samples switches it off.
TEST(Path, CornerBlending) {
    struct Case {
        const char* name;
        double cornerdist;
        bool smooth;
    };
    const Case cases[] = {
        {"no corner distance", 0.0, false},
        {"blend time below 0.1 samples", 0.05, false},
        {"corner distance 50", 50.0, true},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        TwoChained(w, c.cornerdist);
        std::vector<double> dp{0.0};
        const int n = w.RunToEnd(0, 100000, [&](int) { dp.push_back(w.g(0).dp); });
        ASSERT_GT(n, 0) << c.name;
        double jolt = 0;  // the largest change of the axis velocity in one sample
        for (std::size_t k = 1; k + 1 < dp.size(); ++k)
            jolt = std::max(jolt, std::fabs(dp[k + 1] - 2 * dp[k] + dp[k - 1]));
        EXPECT_EQ(w.g(0).dp, 1500.0) << c.name;
        if (c.smooth)
            EXPECT_LT(jolt, 0.1) << c.name;
        else
            EXPECT_GT(jolt, 1.0) << c.name;  // the step of 2.2 per sample, within two samples
        EXPECT_EQ(w.g(0).blend2time, 0.0) << c.name;
        EXPECT_EQ(w.g(0).blendtime > 0, c.smooth) << c.name;
    }
}

// The overshoot of a segment's last sample is carried into the next one: chained segments
// without a corner run as one motion.
TEST(Path, ChainedSegmentsRunAsOneMotion) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    const std::uint32_t first = g.spwr.offset();
    // The first reaches 10 per sample at its end, the second brakes from there.
    wire::LineElement a{Header(wire::kOpLineSeq, 5000, 1.0, 0, 10), 0.0, 0.0};
    a.h.next = wire::Ref32<std::uint8_t>(first + wire::kLineElementBytes);
    const wire::LineElement b{Header(wire::kOpLineSeq, 5000, 1.0, 10, 0), 0.0, 0.0};
    w.Put(0, a);
    w.Put(0, b);
    std::vector<double> dp{0.0};
    const int n = w.RunToEnd(0, 100000, [&](int) { dp.push_back(g.dp); });
    // As one move of 10000 at 10 per sample with ramps of 1000 samples: 2000 samples.
    EXPECT_EQ(n, 2000);
    for (std::size_t k = 1; k + 1 < dp.size(); ++k)
        ASSERT_LT(std::fabs(dp[k + 1] - 2 * dp[k] + dp[k - 1]), 0.0100001) << k;
    EXPECT_EQ(g.dp, 10000.0);
}

TEST(Path, SegmentVelocityRules) {
    struct Case {
        const char* name;
        std::int32_t modereg;
        wire::PathHeader h;
        double vmax;  // after the decoder
    };
    auto flagged = [](wire::PathHeader h) {
        h.flags = wire::kPathFlagKeepVmax;
        return h;
    };
    const Case cases[] = {
        {"vmax kept between start and end", 0, flagged(Header(wire::kOpLine, 1000, 1, 2, 6, 9)), 6},
        {"vmax raised to the start velocity", 0, flagged(Header(wire::kOpLine, 1000, 1, 4, 1, 0.5)),
         4},
        // SHORTPROFILE 5 mm of the path unit (metres): 0.005
        {"short chained segment keeps the corner velocity", 0x41,
         Header(wire::kOpLineSeq, 0.003, 1, 2, 3, 9), 3},
        {"corner rule by the reachable velocity", 0x10041, Header(wire::kOpLineSeq, 3, 1, 2, 3, 9),
         3},
        {"never below 1 % of vmax", 0x41, Header(wire::kOpLineSeq, 0.003, 1, 0.01, 0.02, 9), 0.09},
        {"long segments keep their vmax", 0x41, Header(wire::kOpLineSeq, 5000, 1, 2, 3, 9), 9},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        w.cp.MODEREG = c.modereg;
        w.Put(0, wire::LineElement{c.h, 0.0, 0.0});
        GetSpoolerData(w.g(0), w.ac[0]);
        EXPECT_NEAR(w.g(0).vmax, c.vmax, 1e-12) << c.name;
    }
}

// Segments shorter than a sample, twice in a row, are recorded for the report.
TEST(Path, ShortSegmentsAreRecorded) {
    ProfileWorld w;
    w.Axis(0);
    for (int i = 0; i < 3; ++i) {
        wire::LineElement e{Header(wire::kOpLine, 0.5, 1, 1, 1, 1), 0.0, 0.0};
        e.h.pcap = 40 + i;
        w.Put(0, e);
    }
    for (int k = 0; k < 10; ++k) w.Sample();
    EXPECT_TRUE(w.cp.ERRORREG & 0x20);
    EXPECT_EQ(w.sg->spoolinfo0, 41);
    EXPECT_EQ(w.sg->spoolinfo1, 2);
}

// Program lines of host segments must follow each other with MODEREG 0x4000.
TEST(Path, ProgramLinesOutOfSequence) {
    for (const bool gap : {false, true}) {
        ProfileWorld w;
        w.Axis(0);
        w.cp.MODEREG = 0x4000;
        for (std::int32_t line : {1, 2, gap ? 4 : 3}) {
            wire::LineElement e{Header(wire::kOpLine, 10, 1, 0, 0), 0.0, 0.0};
            e.h.pcap = line;
            w.Put(0, e);
        }
        w.RunToEnd(0);
        EXPECT_EQ((w.g(0).axst & wire::kAxstPions) != 0, gap);
        EXPECT_EQ(w.g(0).pcapout, gap ? 2 : 3);
    }
}

// A linear segment ending at an absolute position takes its direction from where the axis is.
TEST(Path, SegmentToAnAbsolutePosition) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).dp = 100;
    wire::LineAbsElement e{Header(wire::kOpLineAbsolute, 400, 1, 0, 0), 0.0, 0.0, -300};
    w.Put(0, e);
    w.Sample();
    EXPECT_EQ(w.g(0).dir, -1.0);
    EXPECT_EQ(w.g(0).tp, -300.0);
    w.RunToEnd(0);
    EXPECT_EQ(w.g(0).dp, -300.0);
}

// Stop the current motion (168, written after direct mode): the axis brakes from where it is,
// along its element.
TEST(Path, StopCurrentMotion) {
    struct Case {
        const char* name;
        std::function<void(ProfileWorld&)> start;
        double override_;
        int run;            // samples before the stop
        int brake_samples;  // at 0.01 per sample squared in real time
    };
    const Case cases[] = {
        {"jog: the jog's deceleration", [](ProfileWorld& w) { w.Jog(0, 36, 1e6, 0.01, 10); }, 1.0,
         1100, 1000},
        {"path element at override 0.5: its deceleration in real time",
         [](ProfileWorld& w) {
             // A stop deceleration unlike the path's: the stop brakes along the path.
             w.ac[0].sdec.incr = 0.1;
             w.Put(0, wire::LineElement{Header(wire::kOpLine, 1e6, 1, 0, 0, 10, 0.01), 0, 0});
         },
         0.5, 2200, 500},
        // A block leaves no profile velocity: its motion ends at once.
        {"block: ends at once",
         [](ProfileWorld& w) {
             std::vector<double> v(1000);
             for (int i = 0; i < 1000; ++i) v[static_cast<std::size_t>(i)] = 10.0 * (i + 1);
             MFspda(0, 1000, 1, v.data());
             w.g(0).ctrlrflags |= 0x20;
             w.cp.MODEREG = 0x8000;
             w.cp.TRAC = 0.01;
             w.cp.accunit = 2;  // metres: 1.0
             w.cp.acctime = 2;  // per sample: 1.0
         },
         1.0, 500, 1},
        {"after the motion ended moving: the stop deceleration",
         [](ProfileWorld& w) { w.Jog(0, 36, 5000, 0.01, 10, 10); }, 1.0, 1100, 1000},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        w.g(0).povr = w.g(0).jovr = c.override_;
        c.start(w);
        for (int k = 0; k < c.run; ++k) w.Sample();
        ASSERT_NEAR(w.g(0).dv, 10.0, 1e-9) << c.name;
        switch_to_direct_mode(w.g(0));  // as the stop command does before it writes the element
        w.Put(0, wire::StopCurrentElement{wire::kOpStopCurrent, 0});
        const int n = w.RunToEnd(0, 100000);
        EXPECT_NEAR(n, c.brake_samples, 2) << c.name;
        EXPECT_EQ(w.g(0).dv, 0.0) << c.name;
    }
}

}  // namespace
}  // namespace zmu::motion::test
