// The GUI-free rules of the online windows, the motion tools, the graphic analysis and the
// filter design: graphic-file checks, unwrap, series, scale factors, filter numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include "zmu/gui/editmodels.h"
#include "zmu/ide/filterdesign.h"
#include "zmu/ide/graphanalysis.h"
#include "zmu/ide/graphfile.h"
#include "zmu/ide/onlinerules.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// Builds a recorded block with known contents. Both positions rise by 0.5 per point and the
// desired one stays 0.01 ahead, so the position error is constant and the velocity error zero. The
// limits 0.0 and 1.0 spread 1000 points at 0.001 apart, the step the velocity checks divide by.
LatchData Block(const char* id, int axis) {
    LatchData d{};
    // The terminator isn't copied. The zeroed block supplies the rest of the id, so the text must
    // fit in the id field.
    std::memcpy(d.id, id, std::strlen(id));
    d.params = {axis, 0.0, 1.0, 0, 0};
    for (int k = 0; k < kGraphPoints; ++k) {
        d.real[k] = k * 0.5;
        d.desired[k] = k * 0.5 + 0.01;
    }
    return d;
}

class GraphFileTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_); }
    // GoogleTest calls this even after a failed ASSERT has left the test body early, so no files
    // stay behind.
    void TearDown() override { fs::remove_all(dir_); }
    // The size is passed separately so that zero bytes, cut-off blocks and an empty file can be
    // written. The stream is closed before the path is returned, so a reader finds all the bytes.
    fs::path write(const std::string& name, const void* bytes, std::size_t size) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        return p;
    }
    fs::path dir_ = fs::temp_directory_path() / ("ide-graphfile-" + std::to_string(getpid()));
};

TEST_F(GraphFileTest, GraphFileAcceptAndRejectCases) {
    struct Case {
        const char* what;
        const char* id;
        int axis;
        std::size_t size;
        int axes;
        GraphFileStatus expected;
    };
    // A block is accepted only with its exact size, one of the two known ids and an axis from 0 up
    // to one less than the axis count. With four axes, axis 3 passes and axis 4 doesn't. The empty
    // file has no id either, but is reported by its size.
    const Case cases[] = {
        {"newer generation", kGraphIdNewer, 0, sizeof(LatchData), 4, GraphFileStatus::accepted},
        {"older generation", kGraphIdOlder, 3, sizeof(LatchData), 4, GraphFileStatus::accepted},
        {"8 bytes too long", kGraphIdNewer, 0, sizeof(LatchData) + 8, 4,
         GraphFileStatus::wrong_size},
        {"one byte short", kGraphIdNewer, 0, sizeof(LatchData) - 1, 4, GraphFileStatus::wrong_size},
        {"empty", kGraphIdNewer, 0, 0, 4, GraphFileStatus::wrong_size},
        {"foreign text", "ZMUT6-Binary-Graphic-File V2.53.2", 0, sizeof(LatchData), 4,
         GraphFileStatus::wrong_id},
        {"other version", "ZMUT5-Binary-Graphic-File V2.53.1", 0, sizeof(LatchData), 4,
         GraphFileStatus::wrong_id},
        {"axis beyond the count", kGraphIdNewer, 4, sizeof(LatchData), 4,
         GraphFileStatus::wrong_axis},
        {"negative axis", kGraphIdNewer, -1, sizeof(LatchData), 4, GraphFileStatus::wrong_axis},
    };
    for (const Case& c : cases) {
        // The extra byte keeps the buffer from being empty when the size is 0. The zero fill also
        // supplies the 8 surplus bytes of the case that is too long.
        std::vector<char> bytes(c.size + 1, 0);
        const LatchData d = Block(c.id, c.axis);
        // Taking the smaller size keeps the copy inside both the block and the buffer: a short
        // case gets only the front of the block.
        std::memcpy(bytes.data(), &d, std::min(c.size, sizeof d));
        const fs::path p = write("case.grb", bytes.data(), c.size);
        LatchData out{};
        EXPECT_EQ(ReadGraphicFile(p, c.axes, out), c.expected) << c.what;
        if (c.expected == GraphFileStatus::accepted) {
            EXPECT_EQ(out.params.axis, c.axis) << c.what;
            // The last point is 999 * 0.5 = 499.5, which binary floating point holds exactly. It
            // arrives only if the array was read to its end.
            EXPECT_EQ(out.real[999], 499.5) << c.what;
        }
    }
    LatchData out{};
    EXPECT_EQ(ReadGraphicFile(dir_ / "missing.grb", 4, out), GraphFileStatus::cannot_open);
}

TEST_F(GraphFileTest, GraphFileWrittenBlockReadsBackByteForByte) {
    // The writer doesn't keep this id. It puts the newer generation's id into the file, which is
    // why the block can be read back.
    LatchData d = Block("anything", 2);
    d.params = {2, 0.25, 1.25, 4, 1};
    for (int k = 0; k < kGraphPoints; ++k) d.command[k] = std::sin(k * 0.01);
    const fs::path p = dir_ / "out.grb";
    ASSERT_TRUE(WriteGraphicFile(p, d));
    // A plain number rather than sizeof, so a change of a member's type or padding that alters the
    // file layout shows up here.
    EXPECT_EQ(fs::file_size(p), 24288u);
    LatchData back{};
    // Axis 2 is the highest one that an axis count of 3 allows.
    ASSERT_EQ(ReadGraphicFile(p, 3, back), GraphFileStatus::accepted);
    EXPECT_EQ(std::memcmp(back.id, kGraphIdNewer, kGraphIdLength), 0);
    EXPECT_EQ(std::memcmp(&back.params, &d.params, sizeof d.params), 0);
    EXPECT_EQ(std::memcmp(back.command, d.command, sizeof d.command), 0);
}

// A difference larger than half a period is moved by one period towards zero: -358 + 360 = 2 and
// 181 - 360 = -179. Exactly half a period keeps its sign, so 180 and -180 stay. A period of 0
// turns the folding off.
TEST(GraphUnwrap, DifferencesFoldIntoHalfAPeriod) {
    struct Case {
        double d, period, expected;
    };
    const Case cases[] = {
        {-358, 360, 2},
        {358, 360, -2},
        {180, 360, 180},
        {-180, 360, -180},
        {181, 360, -179},
        {0.9, 1, -0.1},
        {-6.0, 2 * kPi, -6.0 + 2 * kPi},
        {-358, 0, -358},
        {5, 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(UnwrapDifference(c.d, c.period), c.expected, 1e-12) << c.d << " " << c.period;
    // The period is one full turn in the axis unit. A length unit has none and gives 0, and so do
    // degrees when the second argument is 1.
    EXPECT_EQ(ModuloPeriod(wire::kUnitDeg, 0), 360.0);
    EXPECT_EQ(ModuloPeriod(wire::kUnitRev, 0), 1.0);
    EXPECT_EQ(ModuloPeriod(wire::kUnitRad, 0), 2 * kPi);
    EXPECT_EQ(ModuloPeriod(wire::kUnitDeg, 1), 0.0);
    EXPECT_EQ(ModuloPeriod(wire::kUnitMm, 0), 0.0);
}

TEST(GraphSeries, RotaryAxisAcrossZeroShowsThePositiveRate) {
    LatchData d = Block(kGraphIdNewer, 0);
    d.params = {0, 0.0, 1.0, wire::kUnitDeg, 0};
    // The position steps by 2 degrees and wraps at 360, so it runs 359, 1, 3 and so on. The first
    // difference is -358, which folds back to 2.
    for (int k = 0; k < kGraphPoints; ++k)
        d.real[k] = d.desired[k] = std::fmod(359.0 + 2.0 * k, 360.0);
    const GraphSeries s =
        BuildGraphSeries(kModeStandard, d, GraphShow{}, ModuloPeriod(wire::kUnitDeg, 0));
    // A velocity needs two neighbouring points, so 1000 positions give 999 values.
    ASSERT_EQ(s.series[2].size(), 999u);
    // Each value is 2 degrees in 0.001, that is 2000. ASSERT ends the test at the first wrong
    // point instead of reporting hundreds.
    for (const GraphPoint& p : s.series[2]) ASSERT_NEAR(p.y, 2.0 / 0.001, 1e-6);
    // Without modulo the wrap shows as a jump.
    const GraphSeries raw = BuildGraphSeries(kModeStandard, d, GraphShow{}, 0.0);
    EXPECT_NEAR(raw.series[2][0].y, -358.0 / 0.001, 1e-6);
}

TEST(GraphSeries, ModesFillTheirSeriesAndMarks) {
    LatchData d = Block(kGraphIdNewer, 0);
    for (int k = 0; k < kGraphPoints; ++k) d.command[k] = 1.5;
    // The sizes show which series a mode fills and how. Velocities have 999 points, positions and
    // motor commands one per sample, and a series that the mode doesn't use has none.
    struct Case {
        int mode;
        std::array<std::size_t, 4> sizes;
        std::vector<std::string> marks;
    };
    const Case cases[] = {
        {kModeStandard,
         {1000, 1000, 999, 999},
         {"Real Position", "Desired Position", "Real Velocity", "Desired Velocity"}},
        {kModePositionError, {1000, 1000, 999, 1000}, {"Position Error", "Velocity Error"}},
        {kModeMotorCommand,
         {1000, 1000, 1000, 1000},
         {"Real Position", "Desired Position", "MotorCommand"}},
        {kModeISense, {1000, 0, 0, 0}, {"I-Sense"}},
        {kModeMcpOverVel,
         {1000, 1000, 999, 999},
         {"MotorCommand", "Real Velocity", "Desired Velocity"}},
    };
    for (const Case& c : cases) {
        const GraphSeries s = BuildGraphSeries(c.mode, d, GraphShow{}, 0.0);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(s.series[i].size(), c.sizes[i]) << c.mode << " series " << i;
        // The marks are compared as a list, so their order counts as well as their texts.
        std::vector<std::string> marks;
        for (const GraphMark& m : s.marks) marks.push_back(m.text);
        EXPECT_EQ(marks, c.marks) << c.mode;
    }
    // Position error: desired - real, velocity error 0 for equal rates; the x values run on h.
    const GraphSeries e = BuildGraphSeries(kModePositionError, d, GraphShow{}, 0.0);
    EXPECT_NEAR(e.series[0][10].y, 0.01, 1e-12);
    // Rounding in the positions is divided by 0.001 and so grows a thousandfold, which is why this
    // tolerance is wider than the one for the position error.
    EXPECT_NEAR(e.series[2][10].y, 0.0, 1e-9);
    // Point 500 lies at 500 * 0.001 = 0.5.
    EXPECT_NEAR(e.series[0][500].x, 0.5, 1e-12);
    // Without the marks flag only the modes that always mark keep them.
    GraphShow no_marks;
    no_marks.marks = false;
    EXPECT_TRUE(BuildGraphSeries(kModeStandard, d, no_marks, 0.0).marks.empty());
    EXPECT_EQ(BuildGraphSeries(kModeISense, d, no_marks, 0.0).marks.size(), 1u);
    // Hidden series stay empty.
    GraphShow only_rp;
    // The flags left on are the real position and the marks, so only the first series may be
    // filled.
    only_rp.dp = only_rp.rv = only_rp.dv = false;
    const GraphSeries r = BuildGraphSeries(kModeStandard, d, only_rp, 0.0);
    EXPECT_EQ(r.series[0].size(), 1000u);
    EXPECT_TRUE(r.series[1].empty() && r.series[2].empty() && r.series[3].empty());
}

TEST(GraphTitles, AxisTitlesPerMode) {
    const GraphShow all;
    auto t = GraphAxisTitles(kModeStandard, wire::kUnitMm, wire::kTimeSec, all, false);
    EXPECT_EQ(t.x, "Time [sec]");
    EXPECT_EQ(t.y1, "Position [mm]");
    EXPECT_EQ(t.y2, "Velocity [mm/sec]");
    t = GraphAxisTitles(kModePositionError, wire::kUnitDeg, wire::kTimeMin, all, false);
    EXPECT_EQ(t.y1, "Position Error [deg]");
    EXPECT_EQ(t.y2, "Velocity Error [deg/min]");
    // The last argument picks the unit of the motor command, digits or volts. The position and
    // time units play no part in this title.
    EXPECT_EQ(GraphAxisTitles(kModeMotorCommand, 0, 0, all, true).y2, "MotorCommand [dig]");
    EXPECT_EQ(GraphAxisTitles(kModeMotorCommand, 0, 0, all, false).y2, "MotorCommand [V]");
    EXPECT_EQ(GraphAxisTitles(kModeISense, 0, 2, all, false).y1, "I-Sense [A]");
    EXPECT_EQ(GraphAxisTitles(kModeMcpOverVel, 3, 2, all, false).y1, "MotorCommand [V]");
    // The bare numbers 3 and 2 are unit codes for position and time, and come out as revolutions
    // per sample time.
    EXPECT_EQ(GraphAxisTitles(kModeMcpOverVel, 3, 2, all, false).y2, "Velocity [rev/tsample]");
    GraphShow pos_only;
    pos_only.rv = pos_only.dv = false;
    // With both velocities hidden there is nothing on the second axis, so its title is empty
    // instead of naming a missing curve.
    EXPECT_EQ(GraphAxisTitles(kModeStandard, 0, 0, pos_only, false).y2, "");
}

TEST(GraphScale, PositionAndTimeFactors) {
    wire::AXISCOM a{};
    // Slits count four times: 1000 slits give 4000 increments per turn. When the same number is
    // given as pulses further down, it is used as it is.
    a.slsp = {1000.0, 0, wire::kSlspSlits, 0};
    a.gf = {5.0, 0, wire::kUnitMm, 0};
    // 4000 increments per 5 mm: 800 per mm, 800000 per m, 20320 per inch.
    EXPECT_NEAR(PositionFactor(a, wire::kUnitMm), 800.0, 1e-9);
    EXPECT_NEAR(PositionFactor(a, wire::kUnitM), 800000.0, 1e-6);
    EXPECT_NEAR(PositionFactor(a, wire::kUnitInch), 20320.0, 1e-6);
    // Counts are already increments, so neither encoder nor gear enters the factor.
    EXPECT_EQ(PositionFactor(a, wire::kUnitCounts), 1.0);
    a.slsp.uden = wire::kSlspPulses;
    a.gf = {360.0, 0, wire::kUnitDeg, 0};
    // One turn is 360 degrees here, so 1000 pulses give about 2.78 increments per degree. In
    // radians the same turn is 2 * pi.
    EXPECT_NEAR(PositionFactor(a, wire::kUnitDeg), 1000.0 / 360.0, 1e-12);
    EXPECT_NEAR(PositionFactor(a, wire::kUnitRad), 1000.0 / (2 * kPi), 1e-9);
    EXPECT_EQ(TimeFactor(wire::kTimeSec, 0.001), 1.0);
    EXPECT_EQ(TimeFactor(wire::kTimeMin, 0.001), 1.0 / 60.0);
    // A rate per sample is turned into one per second by the sample time: 1 / 0.0005 = 2000. The
    // factors for seconds and minutes don't use that argument.
    EXPECT_EQ(TimeFactor(wire::kTimeSample, 0.0005), 2000.0);
    // With the flag set, a time in microseconds inside the limits is used directly: 500 gives
    // 0.0005 s. Otherwise the last argument decides, and 2 gives 0.002 s.
    EXPECT_EQ(SampleInterval(true, 500, 0, 1), 500e-6);
    EXPECT_EQ(SampleInterval(true, 100, 0, 2), 0.002);   // not above 100 µs
    EXPECT_EQ(SampleInterval(true, 5001, 0, 2), 0.002);  // above 5000 µs
    EXPECT_EQ(SampleInterval(false, 500, 0, 2), 0.002);
}

// Tick labels: the format for a range, and every label printed with it short and telling the
// ticks apart.
TEST(GraphScale, AxisLabelFormats) {
    // The decimals follow the distance between ticks, not the size of the numbers. From 0.1 to
    // 0.122 five ticks lie 0.0055 apart and need four decimals. The exponent form comes in where
    // plain digits would be too long, as for the full 32-bit range, or too small to show.
    struct Row {
        double min, max;
        const char* want;
    } rows[] = {
        {0.0, 1.0, "%.2f"},
        {-33.0, 33.0, "%.1f"},
        {0.1, 0.122, "%.4f"},
        {-1.0, 21.3, "%.1f"},
        {0.0, 99900.0, "%.0f"},
        {-13580208.6, 13580239.9, "%.0f"},
        {-2147483648.0, 2147483647.0, "%.1e"},
        {-1.35e-5, 1.35e-5, "%.2e"},
        {1000000.0, 1000004.0, "%.0f"},
        {123456789.0, 123456793.0, "%.0f"},
        {-0.01, 0.999, "%.2f"},
    };
    for (const Row& r : rows) {
        const std::string format = AxisLabelFormat(r.min, r.max, 5);
        EXPECT_EQ(format, r.want) << r.min << " .. " << r.max;
        std::vector<std::string> labels;
        for (int k = 0; k < 5; ++k) {
            char text[64];
            // Five ticks enclose four steps, hence the division by 4. The returned text is used
            // directly as a printf format, so it must hold exactly one conversion for a double.
            std::snprintf(text, sizeof text, format.c_str(), r.min + k * (r.max - r.min) / 4);
            labels.push_back(text);
            // Nine characters is the widest label allowed, and "123456789" uses them all.
            EXPECT_LE(labels.back().size(), 9u) << labels.back();
        }
        // A set drops equal texts, so the sizes match only if no two ticks print alike.
        EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size())
            << format;
    }
    EXPECT_EQ(AxisLabelFormat(5.0, 5.0, 5), "%g");  // no step: the general form
}

TEST(GraphState, TransitionsOfKeysMouseAndLatches) {
    using namespace graph_state;
    // The states used here form three rows, three apart: 3 to 5 before a line, 6 to 8 at its
    // start, 9 to 11 while it is drawn. Starting a line adds 3, drawing it adds 3 more, and
    // letting go of Alt takes 6 off, so 5 goes to 8, 11 and back to 5.
    EXPECT_EQ(AfterLatchRead(2), 5);
    EXPECT_EQ(AfterLatchRead(11), 5);
    EXPECT_EQ(AfterLatchRead(1), 3);
    EXPECT_EQ(AtLineStart(5), 8);
    EXPECT_EQ(AtLineStart(4), 7);
    EXPECT_EQ(AtLineStart(3), 6);
    EXPECT_EQ(WhileLineDrawn(8), 11);
    EXPECT_EQ(WhileLineDrawn(6), 9);
    EXPECT_EQ(AfterAltKeyUp(11), 5);
    EXPECT_EQ(AfterAltKeyUp(10), 4);
    EXPECT_EQ(AfterFilterDialog(1), 0);
    // The result depends on both arguments: a 1 takes state 3 to 1 but state 5 to 4.
    EXPECT_EQ(AfterMotionLatch(3, 2), 2);
    EXPECT_EQ(AfterMotionLatch(5, 1), 4);
    EXPECT_EQ(AfterMotionLatch(3, 1), 1);
}

// An open-loop step recorded as a velocity ramp: the plant answers u volts with an acceleration
// of K·u·3276.8 increments/s². The line drawn on the ramp gives back K and the filter.
TEST(FilterDesign, FilterNumbersFromARecordedStep) {
    // With these numbers the plant accelerates at 37.5 * 0.8 * 3276.8 = 98304 increments/s², which
    // at 800 increments per mm is 122.88 mm/s².
    const double K = 37.5, u = 0.8, posfactor = 800.0, dt = 0.0005;
    LatchData d = Block(kGraphIdNewer, 0);
    // The range 0 to 0.5 over 1000 points gives the spacing of 0.0005 that h uses below. The two
    // must agree, or the velocities come out scaled.
    d.params = {0, 0.0, 0.5, wire::kUnitMm, wire::kTimeSec};
    const double accel_user = K * u * 3276.8 / posfactor;  // mm/s²
    const double h = 0.0005;
    for (int k = 0; k < kGraphPoints; ++k)
        d.real[k] = d.desired[k] = 0.5 * accel_user * (k * h) * (k * h);
    const GraphSeries s = BuildGraphSeries(kModeStandard, d, GraphShow{}, 0.0);
    // Two points 700 samples apart stand in for the line a user draws. A long line keeps the
    // effect of rounding on the slope small.
    const GraphPoint p1 = s.series[2][99], p2 = s.series[2][799];

    FilterMeasurement m;
    m.x1 = p1.x, m.y1 = p1.y, m.x2 = p2.x, m.y2 = p2.y;
    m.position_factor = posfactor;
    m.time_factor = TimeFactor(wire::kTimeSec, dt);
    m.state = 11;
    m.effective_output = u;
    // The call also changes m: the state falls from 11 to 5, so a second design from the same
    // measurement needs its state set again.
    const FilterDesignResult r = DesignFromStep(m, true, 0, 0.0, 0.0, "mm");
    ASSERT_TRUE(r.ok_enabled);
    EXPECT_EQ(m.state, 5);
    // The slope of the line in increments: user units are multiplied by the position factor. The
    // gain is checked against this slope and, more loosely, against the K that made the data.
    const double a = (p2.y - p1.y) * posfactor / (p2.x - p1.x);
    EXPECT_NEAR(r.accel, a, 1e-6);
    EXPECT_NEAR(r.gain, a / (u * 3276.8), 1e-9);
    EXPECT_NEAR(r.gain, K, 1e-6);
    EXPECT_EQ(r.accel_text, FormatWhole(a) + " dig/s**2");
    EXPECT_EQ(r.accel_user_text, FormatWhole(a / posfactor) + " mm/s**2");

    // A 12-bit D/A gives a 16 times larger gain.
    FilterMeasurement m12 = m;
    // The copy was taken after the first call had already moved the state to 5. It has to be a
    // drawn line again for a gain to be computed.
    m12.state = 11;
    EXPECT_NEAR(DesignFromStep(m12, false, 0, 0, 0, "mm").gain, 16.0 * r.gain, 1e-9);

    // Track bar 1000: f = 10 Hz; the filter from the Part's formulas.
    const double f = std::stod(CutoffText(CutoffFrequency(1000)));
    EXPECT_EQ(CutoffText(CutoffFrequency(1000)), "10.0");
    const FilterValues v = DesignFilter(r.gain, f, dt);
    // With f = 10 and K = 37.5 the divisor 2.24 * K is 84, which gives a kp of about 47.0 and a kd
    // of about 1.50.
    EXPECT_NEAR(v.kp, (20 * kPi) * (20 * kPi) / (2.24 * r.gain), 1e-9);
    EXPECT_NEAR(v.kd, 4 * kPi * 10 / (2.24 * r.gain), 1e-12);
    // The acceleration feed-forward depends only on gain and sample time: 1 / (37.5 * 0.0005²) is
    // about 106667.
    EXPECT_NEAR(v.kfca, 1 / (r.gain * dt * dt), 1e-6);
    // ki is derived from kp as displayed, rounded by the mask. Working from the unrounded kp would
    // miss the tight comparison that follows.
    const double kp_shown = std::stod(gui::FormatFloat(kFilterMask, v.kp));
    EXPECT_DOUBLE_EQ(v.ki, kp_shown * kPi * 10 * 0.2);
    EXPECT_EQ(v.kpl, 0.0);
    EXPECT_EQ(v.kfcv, 0.0);
}

TEST(FilterDesign, OffsetsPhaseAndDisabledOk) {
    FilterMeasurement m;
    m.x1 = 0, m.y1 = 0, m.x2 = 1, m.y2 = -10;  // measured downwards after a positive step
    m.state = 10;
    m.effective_output = 1.0;
    // A falling line after a positive output gives a negative gain. The result still carries that
    // gain, but flags the phase and disables OK. The state steps back from 10 to 4 all the same.
    FilterDesignResult r = DesignFromStep(m, true, 0, 0, 0, "mm");
    EXPECT_TRUE(r.out_of_phase);
    EXPECT_FALSE(r.ok_enabled);
    EXPECT_LT(r.gain, 0);
    EXPECT_EQ(m.state, 4);
    // The offset changed since the step: u loses the change, the new value is remembered.
    m = {};
    m.x2 = 1, m.y2 = 10, m.state = 11, m.effective_output = 1.0, m.remembered_mcpcp = 0.1;
    // The offset went from 0.1 to 0.3, so u is 1.0 - 0.2 = 0.8. The position and time factors are
    // left at their defaults, which leave the slope of 10 unchanged.
    r = DesignFromStep(m, true, 0, 0.3, 0, "mm");
    EXPECT_NEAR(r.gain, 10.0 / (0.8 * 3276.8), 1e-12);
    EXPECT_EQ(m.remembered_mcpcp, 0.3);
    // Cyclic torque: D/A factor 1. State 9 or a zero output: OK disabled, no gain.
    m = {};
    m.x2 = 1, m.y2 = 10, m.state = 11, m.effective_output = 2.0;
    EXPECT_NEAR(DesignFromStep(m, true, 102, 0, 0, "mm").gain, 5.0, 1e-12);
    // In state 9 the rest of the measurement is still good, so the state alone disables OK. It
    // also goes back by 6, to 3.
    m.state = 9;
    EXPECT_FALSE(DesignFromStep(m, true, 0, 0, 0, "mm").ok_enabled);
    EXPECT_EQ(m.state, 3);
    // A zero output would mean dividing by zero in the gain, so it is refused even with a drawn
    // line.
    m.state = 11, m.effective_output = 0;
    EXPECT_FALSE(DesignFromStep(m, true, 0, 0, 0, "mm").ok_enabled);
    EXPECT_EQ(CutoffText(CutoffFrequency(kCutoffTrackStart)), "30.0");
    // The track bar is logarithmic, with f = 10 to the power of position / 1000: -1000 gives 0.1
    // Hz and 2500 gives 316.2 Hz. The low value is shown with two decimals, the others with one.
    EXPECT_EQ(CutoffText(CutoffFrequency(-1000)), "0.10");
    EXPECT_EQ(CutoffText(CutoffFrequency(2500)), "316.2");
}

TEST(OnlineRules, OutputNamesLampsAndToggles) {
    IoNames names;
    // Each name carries its own table index, so a returned text tells directly which entry was
    // picked.
    for (int i = 0; i < kOutputNames; ++i)
        names.OutputNames[static_cast<std::size_t>(i)] = "O" + std::to_string(i);
    const IoLayout zmu7100{32};
    const IoLayout zmu9{2};
    const IoLayout zmu7400{16};
    struct Case {
        IoLayout l;
        int axis;
        bool ec;
        int base;
    };
    // The base is the table index of an axis's first output. Models 2 and 8 have nine outputs per
    // axis, so axis 3 starts at 27 and axis 2 at 18. On the other models neighbouring axes can
    // share a block, and the option flags move its start.
    const Case cases[] = {
        {{4, false, true}, 5, false, 12},
        {{4, false, false, false, true}, 4, false, 8},
        {{32, false, false, false, true}, 7, false, 16},
        {{4}, 4, false, 8},
        {zmu7100, 4, true, 0},
        {zmu7100, 4, false, 8},
        {{1, true}, 4, false, 12},
        {{1}, 2, false, 0},
        {zmu7400, 9, false, 24},
        {zmu9, 3, false, 27},
        {{8}, 2, false, 18},
        {{0}, 3, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputNameBase(c.l, c.axis, c.ec), c.base) << int(c.l.model) << " " << c.axis;
    EXPECT_TRUE(OutputShown(zmu7100, 8));
    EXPECT_FALSE(OutputShown(zmu7100, 9));
    EXPECT_TRUE(OutputShown(zmu7400, 12));
    EXPECT_TRUE(OutputShown(zmu9, 9));
    EXPECT_FALSE(OutputShown(zmu9, 10));
    // With the flag set the text is made from axis and button, both counted from 1, and the name
    // table isn't used.
    EXPECT_EQ(OutputButtonText(zmu7100, names, 1, true, 3), "O02_03");
    // Axis 4 has base 8 and button 3 is the third from there: 8 + 3 - 1 = 10.
    EXPECT_EQ(OutputButtonText(zmu7100, names, 4, false, 3), "O10");
    EXPECT_EQ(OutputButtonText(zmu9, names, 30, false, 1), "");  // beyond the table
    // A ZMU-9 button with tag 7 toggles bit 8; its lamp shows bit 8.
    EXPECT_EQ(OutputToggle(zmu9, 7) - 1, 8);
    // OutputToggle counts bits from 1 and OutputLampBit from 0, hence the minus one above. Both
    // must come to the same bit, or a button would switch one output and light the lamp of
    // another.
    EXPECT_EQ(OutputLampBit(zmu9, 7), 8);
    EXPECT_EQ(OutputToggle(zmu7100, 7) - 1, 6);
    EXPECT_EQ(OutputLampBit(zmu7100, 7), 6);
    EXPECT_EQ(LampColor(LampKind::output, true).b, 255);
    EXPECT_EQ(LampColor(LampKind::output, false).g, 85);
    EXPECT_EQ(LampColor(LampKind::error, false).r, 66);
}

TEST(OnlineRules, InputLabelsAndPanels) {
    IoNames names;
    for (int i = 0; i < kInputNames; ++i)
        names.InputNames[static_cast<std::size_t>(i)] = "I" + std::to_string(i);
    names.IndexInputName = "NDX";
    const IoLayout zmu7100{32};
    EXPECT_EQ(InputNameBase(zmu7100, 4, false), 16);
    EXPECT_EQ(InputNameBase(zmu7100, 4, true), 400);
    // Labels count from 1, so label 1 is the entry at the base itself, here 16. Label 17, after
    // the sixteen general inputs, is the index input.
    EXPECT_EQ(*InputLabelText(zmu7100, names, 4, false, 1), "I16");
    EXPECT_EQ(*InputLabelText(zmu7100, names, 1, true, 5), "I02_05");
    EXPECT_EQ(*InputLabelText(zmu7100, names, 0, false, 17), "NDX");
    EXPECT_EQ(*InputLabelText(zmu7100, names, 0, false, 18), "EE (Encoder Error) ");
    EXPECT_EQ(*InputLabelText(zmu7100, names, 0, false, 21), "AEA (Alarm Error Channel A)");
    // Label 21 has a text on this model, but not with the flag set. No value is returned then, so
    // callers must test the result before using it.
    EXPECT_FALSE(InputLabelText(zmu7100, names, 0, true, 21));
    EXPECT_FALSE(InputLabelText(zmu7100, names, 0, false, 25));
    EXPECT_TRUE(InputPanelShown(zmu7100, 21, false));
    EXPECT_FALSE(InputPanelShown(zmu7100, 21, true));
    EXPECT_FALSE(InputPanelShown(zmu7100, 25, false));
    const IoLayout kvu{4, false, true};
    // The panel rule has to agree with the label rule. This layout adds inputs from label 25 on
    // and ends at 27.
    EXPECT_TRUE(InputPanelShown(kvu, 27, false));
    EXPECT_FALSE(InputPanelShown(kvu, 28, false));
    EXPECT_EQ(*InputLabelText(kvu, names, 4, false, 25), "I43");  // (4/4)·23 + 20
    EXPECT_EQ(*InputLabelText(IoLayout{16}, names, 0, false, 25), "I16");
    const IoLayout zmu9000{8};
    // Model 8 has eight inputs per axis, so axis 2 starts at 2 * 8 = 16 and the index input
    // follows as label 9. Label 10 exists here but not on model 2.
    EXPECT_EQ(*InputLabelText(zmu9000, names, 2, false, 1), "I16");
    EXPECT_EQ(*InputLabelText(zmu9000, names, 2, false, 9), "NDX");
    EXPECT_EQ(*InputLabelText(zmu9000, names, 2, false, 10), "NDXL (CH0/NDX latched pos.)");
    EXPECT_FALSE(InputLabelText(IoLayout{2}, names, 2, false, 10));
    EXPECT_TRUE(InputPanelShown(zmu9000, 10, false));
    EXPECT_FALSE(InputPanelShown(IoLayout{2}, 10, false));
}

TEST(OnlineRules, ActualValueTexts) {
    // The number is padded on the left and a plus sign is written out, so values stay aligned when
    // the sign changes. With 0 decimals the point goes too.
    EXPECT_EQ(FormatPosition(12.5, 3), "                  +12.500");
    EXPECT_EQ(FormatPosition(-1, 0), "                       -1");
    EXPECT_EQ(FormatAxst(0x2000), "00002000");
    // A negative status word is shown by its bit pattern in eight hex digits, not with a minus
    // sign.
    EXPECT_EQ(FormatAxst(-1), "FFFFFFFF");
    EXPECT_EQ(FormatLsm(4096), "    4096");
    const char eleven[16] = "ZMU7100-0001";
    EXPECT_EQ(BoardIdText(eleven, sizeof eleven), "not valid");  // 12 characters
    // Eleven characters and the terminator fill the 12 bytes exactly, and this text is accepted.
    EXPECT_EQ(BoardIdText("ZMU7100-001", 12), "ZMU7100-001");
}

TEST(MotionToolsRules, LayoutUnitsJogBackAndOutput) {
    struct Case {
        std::int32_t mt;
        bool ol, kp, ki, kpl;
        const char* caption;
    };
    // The type code decides which tab and gain fields are offered. Of these, only 102 is labelled
    // as a value instead of a voltage, matching its unit of digits.
    const Case cases[] = {
        {0, true, true, true, true, "Output Voltage {mcp}:"},
        {101, true, true, true, true, "Output Voltage {mcp}:"},
        {102, true, true, true, true, "Output Value {mcp}:"},
        {100, true, false, false, true, "Output Voltage {mcp}:"},
        {1, false, true, false, false, "Output Voltage {mcp}:"},
        {110, false, true, false, false, "Output Voltage {mcp}:"},
    };
    for (const Case& c : cases) {
        const MotionLayout l = MotionLayoutFor(c.mt);
        EXPECT_EQ(l.ol_tab, c.ol) << c.mt;
        EXPECT_EQ(l.kp, c.kp) << c.mt;
        EXPECT_EQ(l.ki, c.ki) << c.mt;
        EXPECT_EQ(l.kpl, c.kpl) << c.mt;
        // Captions are plain C strings, so the texts have to be compared. EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(l.mcp_caption, c.caption) << c.mt;
    }
    EXPECT_STREQ(MotionLayoutFor(102).mcp_unit, "dig");
    wire::AXISCOM a{};
    // The three entries have different time units, so a label built from the wrong entry would
    // show. Acceleration has its time unit squared.
    a.jac = {1, 0, wire::kUnitMm, wire::kTimeSec};
    a.jvl = {1, 0, wire::kUnitMm, wire::kTimeMin};
    a.jtvl = {1, 0, wire::kUnitDeg, wire::kTimeSample};
    const MotionUnits u = MotionUnitLabels(a);
    EXPECT_EQ(u.jac, "mm / sec²");
    EXPECT_EQ(u.jvl, "mm / min");
    EXPECT_EQ(u.jtvl, "deg / tsample");
    EXPECT_EQ(u.tp, "mm");
    EXPECT_EQ(u.dist, "mm");
    // With false the first number is judged against zero and the second doesn't matter: 0 gives
    // no, 1 gives yes. With true the two are compared: 5 and 5 give no, 6 and 5 give yes.
    EXPECT_FALSE(JogBackAfterStart(false, 0.0, 5.0));
    EXPECT_TRUE(JogBackAfterStart(false, 1.0, 5.0));
    EXPECT_FALSE(JogBackAfterStart(true, 5.0, 5.0));
    EXPECT_TRUE(JogBackAfterStart(true, 6.0, 5.0));
    // The offset taken off depends on the sign of the output: 2.0 - 0.25 = 1.75, but -2.0 - (-0.5)
    // = -1.5. Zero has no direction and stays zero. The values are exact in binary, so plain
    // equality works.
    EXPECT_EQ(EffectiveOutput(2.0, 0.25, -0.5), 1.75);
    EXPECT_EQ(EffectiveOutput(-2.0, 0.25, -0.5), -1.5);
    EXPECT_EQ(EffectiveOutput(0.0, 0.25, -0.5), 0.0);
}

}  // namespace
}  // namespace zmu::ide
