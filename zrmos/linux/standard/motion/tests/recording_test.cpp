// Position recording: the request's delay and end in samples and the header read back, the
// sampling of the three tables (start delay, period, 1000 entries, a period of 0), the units of
// the real side, the start of a listed recording by the profile generator, and the tables by
// read-back code.
#include <gtest/gtest.h>

#include <cstring>

#include "world.h"
#include "zmu/motion/profile.h"

namespace zmu::motion::test {
namespace {

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ControllerReset());
        w.LeadScrewAxis(0);  // 800 increments per mm, 1 ms samples
        SetUpAxisFromSystemData(g, ac);
    }
    // The 24 bytes of the recording record from its delay field on.
    static void Request(std::int32_t code, int axis, double delay, double end, std::int32_t unit,
                        std::int32_t tu) {
        std::byte r[24];
        std::memcpy(r, &delay, 8);
        std::memcpy(r + 8, &end, 8);
        std::memcpy(r + 16, &unit, 4);
        std::memcpy(r + 20, &tu, 4);
        CTRLRlpr_as(code, axis, r);
    }

    World w;
    wire::GdC& g = w.gdc[0];
    wire::AXISCOM& ac = w.ac[0];
};

TEST_F(Recording, DelayAndEndInSamplesAndTheHeaderReadBack) {
    struct Case {
        const char* name;
        double delay, end;
        std::int32_t tu;
        std::int32_t recdelay, recperiod;
        double start, stop;  // the header read back
    };
    const Case cases[] = {
        {"seconds", 0.1, 1.1, wire::kTimeSec, 100, 1, 0.1, 1.1},
        {"two samples a point", 0.0, 2.0, wire::kTimeSec, 0, 2, 0.0, 2.0},
        {"negative delay", -1.0, 1.0, wire::kTimeSec, 0, 1, 0.0, 1.0},
        {"end before the delay: one entry", 0.5, 0.2, wire::kTimeSec, 500, 0, 0.5, 1.5},
        {"no end", 0.0, 0.0, wire::kTimeSec, 0, 0, 0.0, 1.0},
        {"minutes", 0.001, 0.1, wire::kTimeMin, 60, 6, 0.001, 0.101},
        {"samples", 10, 3010, wire::kTimeSample, 10, 3, 10, 3010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request(132, 0, c.delay, c.end, wire::kUnitMm, c.tu);
        EXPECT_EQ(g.recdelay, c.recdelay);
        EXPECT_EQ(g.recperiod, c.recperiod);
        EXPECT_EQ(g.recstart, c.delay > 0 ? c.delay : 0.0);
        EXPECT_EQ(g.ctrlrflags & 0xC00, 0xC00u) << "132 starts at once";
        RecordingHeader h{};
        EXPECT_NE(CTRLRrdl_as(133, 0, &h), nullptr);
        EXPECT_NEAR(h.start, c.start, 1e-12);
        EXPECT_NEAR(h.end, c.stop, 1e-12);
        EXPECT_EQ(h.unit, wire::kUnitMm);
        EXPECT_EQ(h.timeunit, c.tu);
        EXPECT_GE(g.recperiod, 1) << "the read-back makes a period of 0 one sample";
    }
}

// Entries after the delay, one per period, in user units; 1000 of them, then the recording ends.
TEST_F(Recording, EntriesEveryPeriodAfterTheDelay) {
    Request(132, 0, 0.003, 2.003, wire::kUnitMm, wire::kTimeSec);  // delay 3, period 2
    ASSERT_EQ(g.recdelay, 3);
    ASSERT_EQ(g.recperiod, 2);
    g.spoffs = 0.0;
    g.outscale = 2.0;
    for (int sample = 0; sample < 2100; ++sample) {
        g.rp = 800.0 * sample;  // sample mm
        g.dpdelay1 = g.dpdelay2 = 400.0 * sample;
        g.mcp = sample;
        RecordSample(g);
    }
    EXPECT_EQ(g.reccount, 1000);
    EXPECT_EQ(g.ctrlrflags & 0x800, 0u) << "done after 1000 entries";
    // Entry k of sample 2 + 2k (the countdown of 3 ends in the third sample).
    for (int k : {0, 1, 500, 999}) {
        SCOPED_TRACE(k);
        const int sample = 2 + 2 * k;
        EXPECT_DOUBLE_EQ(g.rectab[0][k], sample);
        EXPECT_DOUBLE_EQ(g.rectab[1][k], sample / 2.0);
        EXPECT_DOUBLE_EQ(g.rectab[2][k], sample / 2.0 * 20.0);
    }
    RecordingHeader h{};
    EXPECT_EQ(CTRLRrdl_as(133, 0, &h), &g.rectab[0][0]);
    EXPECT_EQ(CTRLRrdl_as(134, 0, &h), &g.rectab[1][0]);
    EXPECT_EQ(CTRLRrdl_as(2048, 0, &h), &g.rectab[2][0]);
    EXPECT_EQ(CTRLRrdl_as(135, 0, &h), nullptr);
    EXPECT_EQ(CTRLRrdl_as(133, kAxisRecords, &h), nullptr);

    // A new request empties the tables.
    Request(132, 0, 0.0, 1.0, wire::kUnitMm, wire::kTimeSec);
    EXPECT_EQ(g.reccount, 0);
    EXPECT_EQ(g.rectab[0][1], 0.0);
}

TEST_F(Recording, APeriodOf0RecordsOneEntry) {
    Request(132, 0, 0.002, 0.001, wire::kUnitMm, wire::kTimeSec);
    ASSERT_EQ(g.recperiod, 0);
    for (int sample = 0; sample < 50; ++sample) {
        g.rp = 8.0 * (sample + 1);
        RecordSample(g);
    }
    EXPECT_EQ(g.reccount, 1);
    EXPECT_DOUBLE_EQ(g.rectab[0][0], 0.02);
}

// The real side in the recording's unit; an angle unit on a translatoric axis gives way to the
// axis's own unit.
TEST_F(Recording, UnitsOfTheRealSide) {
    g.rp = 8000.0;  // 10 mm
    Request(132, 0, 0.0, 1.0, wire::kUnitM, wire::kTimeSec);
    RecordSample(g);
    EXPECT_DOUBLE_EQ(g.rectab[0][0], 0.01);
    Request(132, 0, 0.0, 1.0, wire::kUnitDeg, wire::kTimeSec);
    RecordSample(g);
    EXPECT_DOUBLE_EQ(g.rectab[0][0], 10.0);
    RecordingHeader h{};
    CTRLRrdl_as(133, 0, &h);
    EXPECT_EQ(h.unit, wire::kUnitMm);
}

// 142 waits for the profile generator, which starts every posted axis in the same sample.
TEST_F(Recording, AListedRecordingStartsWhenTheProfileGeneratorTakesIt) {
    SetUpAxisFromSystemData(w.gdc[1], w.ac[1]);
    w.LeadScrewAxis(1);
    SetUpAxisFromSystemData(w.gdc[1], w.ac[1]);
    const std::int32_t list[2] = {0, 1};
    CTRLRWaitSyncSema(2, list);
    Request(142, 0, 0.0, 1.0, wire::kUnitMm, wire::kTimeSec);
    Request(142, 1, 0.0, 1.0, wire::kUnitMm, wire::kTimeSec);
    EXPECT_EQ(g.ctrlrflags & 0x800, 0u);
    CTRLRProfs();  // no sync bit yet: nothing starts, nothing is recorded
    EXPECT_EQ(w.gdc[1].ctrlrflags & 0x800, 0u);
    CTRLRSetSyncSema(2, list);
    g.rp = 800.0;
    w.gdc[1].rp = 1600.0;
    CTRLRProfs();
    EXPECT_EQ(g.reccount, 1);
    EXPECT_EQ(w.gdc[1].reccount, 1);
    EXPECT_DOUBLE_EQ(g.rectab[0][0], 1.0);
    EXPECT_DOUBLE_EQ(w.gdc[1].rectab[0][0], 2.0);
}

}  // namespace
}  // namespace zmu::motion::test
