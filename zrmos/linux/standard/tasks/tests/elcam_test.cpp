// Electronic cams through the object interface (object type 1200): the interpolation of the
// sample step against worked values, continuity across master periods, spindle compensation,
// and the table checks that keep a broken table out of the sample cycle.
#include "zmu/tasks/elcam.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "task_fixture.h"
#include "zmu/board/iomap.h"
#include "zmu/simboard/hostwindows.h"
#include "zmu/tasks/objects.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::tasks::ElCamData;
using zmu::wire::ATDescriptor;
using zmu::wire::GdC;

constexpr std::int32_t kDtInt = 3, kDtDouble = 4;

// Three axes (master 0, slave 1, segment 2) bound as the run-time binds them, and the cam list.
struct CamRig : Rig {
    explicit CamRig(std::uint32_t buffer = 0) : records(3) {
        base = records.data();
        zmu::tasks::TaskRecords r = zmu::tasks::TaskRecordsOf();
        r.prog_status_low = &progress;
        zmu::tasks::TaskAttach(r, zmu::tasks::TaskServicesOf());
        for (int i = 0; i < 3; ++i) {
            records[i].an = i;
            records[i].dpfactor = 1.0;
            records[i].rpfactor = 1.0;
        }
        records[1].dpfactor = 10.0;  // the slave's set position in increments of 0.1
        if (buffer == 0) {
            ElCamObjListInit();
        } else {
            zmu::tasks::ListElCamObjects = new zmu::tasks::ListElCamObj(buffer);
        }
    }
    ~CamRig() { ElCamObjListExit(); }

    static ATDescriptor D(std::int32_t at, std::int32_t dn, std::int32_t i, std::int32_t si,
                          std::int32_t dt) {
        return {0, at, dt, zmu::wire::kBnElCam, dn, i, si};
    }
    std::int32_t W(std::int32_t cam, std::int32_t si, std::int32_t v) {
        ATDescriptor d = D(zmu::wire::kAtWrite, 1, cam, si, kDtInt);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t Wd(std::int32_t cam, std::int32_t si, double v) {
        ATDescriptor d = D(zmu::wire::kAtWrite, 1, cam, si, kDtDouble);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t R(std::int32_t cam, std::int32_t si) {
        ATDescriptor d = D(zmu::wire::kAtRead, 1, cam, si, kDtInt);
        std::int32_t v = -7;
        EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4) << "SI " << si;
        return v;
    }
    double Rd(std::int32_t cam, std::int32_t si) {
        ATDescriptor d = D(zmu::wire::kAtRead, 1, cam, si, kDtDouble);
        double v = -7;
        EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4) << "SI " << si;
        return v;
    }
    // A cam of master 0 and slave 1 with the table's points.
    void Load(std::int32_t cam, const std::vector<double>& m, const std::vector<double>& s,
              std::int32_t size = 0) {
        ASSERT_EQ(W(cam, 3, size != 0 ? size : static_cast<std::int32_t>(m.size())), 4);
        ASSERT_EQ(W(cam, 5, 0), 4);
        ASSERT_EQ(W(cam, 4, 1), 4);
        for (double v : m) ASSERT_EQ(Wd(cam, 11, v), 4);
        for (double v : s) ASSERT_EQ(Wd(cam, 12, v), 4);
    }
    // One sample of the slave axis with the master at x: the slave's set position in user units.
    double Step(double x) {
        records[0].dp = x;
        zmu::tasks::ElCamExecute(zmu::tasks::kCamSample, &records[1], nullptr);
        return records[1].dp / records[1].dpfactor;
    }

    std::vector<GdC> records;
    GdC*& base = fake_motion::ctrlr_records.gdc;  // the axis records the axis controllers hold
    std::uint32_t progress = 0;
};

// The value of a cam table at master position x, worked out on its own: whole periods of the
// master add the slave's travel, inside a period the points are interpolated linearly.
double TableValue(const std::vector<double>& m, const std::vector<double>& s, double x) {
    const double P = m.back() - m.front(), S = s.back() - s.front();
    const double periods = std::floor((x - m.front()) / P);
    const double u = x - periods * P;
    std::size_t i = 0;
    while (i + 2 < m.size() && u >= m[i + 1]) ++i;
    return s[i] + (u - m[i]) / (m[i + 1] - m[i]) * (s[i + 1] - s[i]) + periods * S;
}

const std::vector<double> kMaster{0, 10, 20}, kSlave{0, 5, 20};

// A table loaded through two descriptors in turn (a master and a slave value, as a program's two
// variables do in a loop): the cam found by its number through the second keeps the handle the
// first one holds, so every point is taken.
TEST(ElCam, TwoDescriptorsLoadOneTableInTurn) {
    CamRig rig;
    ASSERT_EQ(rig.W(4, 3, 5), 4);
    ATDescriptor m = CamRig::D(zmu::wire::kAtWrite, 1, 4, 11, kDtDouble);
    ATDescriptor s = CamRig::D(zmu::wire::kAtWrite, 1, 4, 12, kDtDouble);
    for (int k = 0; k < 5; ++k) {
        double x = k, y = 2.0 * k;
        ASSERT_EQ(HandleATDescriptor(&m, &x, sizeof x, 0), 4) << "pass " << k << "\n"
                                                              << rig.log.text();
        ASSERT_EQ(HandleATDescriptor(&s, &y, sizeof y, 0), 4) << "pass " << k << "\n"
                                                              << rig.log.text();
    }
    EXPECT_EQ(m.handle, s.handle);
    EXPECT_EQ(rig.R(4, 13), 5);
    EXPECT_EQ(rig.R(4, 14), 5);
    EXPECT_EQ(rig.log.text().find("No valid Handle"), std::string::npos) << rig.log.text();
}

TEST(ElCam, WorkedValuesOfTheTable) {
    CamRig rig;
    rig.Load(1, kMaster, kSlave);
    ASSERT_EQ(rig.Wd(1, 6, 2.0), 4);  // slave scale
    ASSERT_EQ(rig.W(1, 10, 1), 4);
    ASSERT_EQ(rig.R(1, 10) & 1, 1) << rig.log.text();
    // The slave travels 20 per master period of 20: one period more adds 20 (times the scale).
    const struct {
        double master, slave;
    } cases[] = {
        {0, 0},     {5, 2.5}, {10, 5},    {15, 12.5}, {20, 20},     {25, 22.5},
        {35, 32.5}, {40, 40}, {-5, -7.5}, {-20, -20}, {12.5, 8.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rig.Step(c.master), 2.0 * c.slave) << "master " << c.master;
    // The set velocity: the mean of the last step (in increments) and the velocity before it.
    const double t0 = rig.records[1].dp, v0 = rig.records[1].dv;
    rig.Step(15.0);
    EXPECT_DOUBLE_EQ(rig.records[1].dv, ((2.0 * 12.5 * 10.0 - t0) + v0) * 0.5);
    EXPECT_DOUBLE_EQ(t0, 2.0 * 8.75 * 10.0);
}

TEST(ElCam, SlaveIsContinuousAcrossMasterPeriods) {
    CamRig rig;
    rig.Load(2, kMaster, kSlave);
    ASSERT_EQ(rig.W(2, 10, 1), 4);
    // The master runs forward over four periods and back, in steps of 0.01.
    double before = rig.Step(0.0);
    double largest = 0;
    for (int k = 1; k <= 8000; ++k) {
        const double x = k <= 4000 ? k * 0.01 : (8000 - k) * 0.01;
        const double s = rig.Step(x);
        largest = std::fmax(largest, std::fabs(s - before));
        before = s;
    }
    // The steepest interval rises 15 per 10: a step of 0.01 moves the slave at most 0.015.
    EXPECT_LE(largest, 0.015 + 1e-9);
    EXPECT_NEAR(before, 0.0, 1e-9) << "back at the start";
    EXPECT_NEAR(rig.Step(80.0), 80.0, 1e-9) << "four periods of slave travel";
}

TEST(ElCam, ScaleChangeKeepsTheSlaveWhereItIs) {
    CamRig rig;
    rig.Load(3, kMaster, kSlave);
    ASSERT_EQ(rig.W(3, 10, 1), 4);
    const double at = rig.Step(15.0);
    ASSERT_EQ(rig.Wd(3, 6, 3.0), 4);
    EXPECT_DOUBLE_EQ(rig.Step(15.0), at) << "the scale offset takes the change";
    // From there the slave moves three times as fast.
    EXPECT_NEAR(rig.Step(16.0) - at, 3.0 * 1.5, 1e-9);
}

TEST(ElCam, SpindleCompensationIsTheSumOfTheCamOutputs) {
    CamRig rig;
    rig.Load(4, kMaster, kSlave);
    rig.Load(5, {0, 4, 8}, {1, 2, 1});
    for (std::int32_t cam : {4, 5}) ASSERT_EQ(rig.W(cam, 30, 1), 4);
    ASSERT_EQ(rig.Wd(5, 8, 0.25), 4);  // slave offset of the second cam
    ATDescriptor mode = CamRig::D(zmu::wire::kAtWrite, 0, 30, 0, kDtInt);
    std::int32_t on = 1;
    ASSERT_EQ(HandleATDescriptor(&mode, &on, sizeof on, 1), 4);
    for (double x : {0.0, 3.0, 7.5, 13.0, 31.0}) {
        rig.records[0].dp = x;
        // Each cam's own output, computed on request (SI 19: in user units of the slave).
        const double r4 = TableValue(kMaster, kSlave, x);
        const double r5 = TableValue({0, 4, 8}, {1, 2, 1}, x) + 0.25;
        rig.records[1].rpcompoffs = 123.0;  // whatever the last sample left
        zmu::tasks::ElCamSpindelCompensation();
        EXPECT_NEAR(rig.records[1].rpcompoffs, (r4 + r5) * rig.records[1].dpfactor, 1e-9)
            << "master " << x;
    }
    EXPECT_DOUBLE_EQ(rig.records[0].rpcompoffs, 0.0) << "other axes cleared";
    on = 0;
    ASSERT_EQ(HandleATDescriptor(&mode, &on, sizeof on, 1), 4);
    rig.records[1].rpcompoffs = 5.0;
    zmu::tasks::ElCamSpindelCompensation();
    EXPECT_DOUBLE_EQ(rig.records[1].rpcompoffs, 5.0) << "mode off: untouched";
}

// Values that are not numbers never enter a cam, nor values beyond what an axis reaches: the
// scale, the offsets, the segment range and the table points are refused (points of 2^63 or
// more, offsets whose positions in increments of their axis leave the reachable range: the slave
// counts 10 increments per unit, the master 1), the log names the cam and a value beyond reach,
// and the cam keeps what it had.
TEST(ElCam, ValuesThatAreNotNumbersOrBeyondReachAreRefused) {
    CamRig rig;
    rig.Load(3, kMaster, kSlave, 4);
    struct Case {
        std::int32_t si;
        double value;
        std::int32_t answer;
        bool logged;
    };
    std::vector<Case> cases;
    for (std::int32_t si : {6, 7, 8, 16, 17, 11, 12})
        for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL})
            cases.push_back({si, v, 16, si == 11 || si == 12});
    const Case far[] = {
        {11, 1e300, 16, true},  {11, -9.3e18, 16, true}, {12, 1e300, 16, true},
        {12, 9.3e18, 16, true}, {7, 1e300, 16, true},    {7, -1e300, 16, true},
        {7, 9.3e18, 16, true},  {7, 9e18, 4, false},     {8, 1e300, 16, true},
        {8, -1e300, 16, true},  {8, 1e18, 16, true},     {8, -9.3e17, 16, true},
        {8, 9e17, 4, false},    {8, 0.25, 4, false},     {7, 5.0, 4, false},
    };
    cases.insert(cases.end(), std::begin(far), std::end(far));
    for (const Case& c : cases) {
        rig.log.clear();
        EXPECT_EQ(rig.Wd(3, c.si, c.value), c.answer) << "SI " << c.si << " value " << c.value;
        EXPECT_EQ(rig.Logged("ElCam 3: "), c.logged)
            << "SI " << c.si << " value " << c.value << "\n"
            << rig.log.text();
    }
    EXPECT_EQ(rig.R(3, 13), 3) << "no master point added";
    EXPECT_EQ(rig.R(3, 14), 3) << "no slave point added";
    EXPECT_EQ(rig.Rd(3, 6), 1.0);
    EXPECT_EQ(rig.Rd(3, 7), 5.0);
    EXPECT_EQ(rig.Rd(3, 8), 0.25);
}

// A master offset of any reachable size, more periods than a loop could count included, wraps
// into the table in one step: the result read and the sample with the cam active both end, and
// whole periods add whole slave travels.
TEST(ElCam, AnOffsetOfManyPeriodsWrapsInOneStep) {
    CamRig rig;
    rig.Load(3, kMaster, kSlave);
    const struct {
        double offset, result;
    } cases[] = {{5.0, 2.5},
                 {5.0 - 2000.0, 2.5 - 2000.0},
                 {5.0 + 2e6, 2.5 + 2e6},
                 {-1e18, NAN},
                 {9e18, NAN}};
    for (const auto& c : cases) {
        ASSERT_EQ(rig.Wd(3, 7, c.offset), 4);
        const double result = rig.Rd(3, 19);
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isfinite(result)) << c.offset;
        else
            EXPECT_DOUBLE_EQ(result, c.result) << c.offset;
    }
    ASSERT_EQ(rig.W(3, 10, 1), 4);
    ASSERT_EQ(rig.R(3, 10) & 1, 1) << rig.log.text();
    EXPECT_TRUE(std::isfinite(rig.Step(7.0)));
}

// The counts the host commits after it wrote a table into the cam's room (SI 21): a table with
// a point that is not a motion value is refused with 16 and leaves the cam without points, so it
// cannot start on it (0x200); the axis is never driven to a position that is not a number.
TEST(ElCam, ACommittedTableWithPointsThatAreNotNumbersIsRefused) {
    CamRig rig;
    ASSERT_EQ(rig.W(5, 3, 3), 4);
    ASSERT_EQ(rig.W(5, 5, 0), 4);
    ASSERT_EQ(rig.W(5, 4, 1), 4);
    const auto at = static_cast<std::uint32_t>(rig.R(5, 20)) & 0xFFFFFFu;
    auto* table = reinterpret_cast<std::uint8_t*>(Rig::Window().data()) + at;
    const double good[] = {0, 0, 10, 5, 20, 20};
    std::memcpy(table, good, sizeof good);
    ASSERT_EQ(rig.W(5, 21, 3), 4);
    ASSERT_EQ(rig.R(5, 13), 3);
    const double inf = HUGE_VAL;
    const struct {
        const char* what;
        std::size_t slot;  // the double of the table that is spoilt
        double value;
    } cases[] = {
        {"master NaN", 2, std::nan("")}, {"slave NaN", 3, std::nan("")},
        {"master infinite", 4, inf},     {"slave minus infinite", 5, -inf},
        {"slave of 1e300", 1, 1e300},
    };
    for (const auto& c : cases) {
        double spoilt[6];
        std::memcpy(spoilt, good, sizeof good);
        spoilt[c.slot] = c.value;
        std::memcpy(table, spoilt, sizeof spoilt);
        rig.log.clear();
        EXPECT_EQ(rig.W(5, 21, 3), 16) << c.what;
        EXPECT_TRUE(rig.Logged("ElCam 5: table point " + std::to_string(c.slot / 2)))
            << c.what << "\n"
            << rig.log.text();
        EXPECT_EQ(rig.R(5, 13), 0) << c.what;
        EXPECT_EQ(rig.R(5, 14), 0) << c.what;
        EXPECT_EQ(rig.W(5, 10, 1), 4);
        EXPECT_EQ(rig.R(5, 10) & 1, 0) << c.what;
        EXPECT_NE(rig.R(5, 1) & 0x200, 0) << c.what;
    }
    // The good table again: taken and run.
    std::memcpy(table, good, sizeof good);
    ASSERT_EQ(rig.W(5, 21, 3), 4);
    ASSERT_EQ(rig.W(5, 1, 0), 4);
    ASSERT_EQ(rig.W(5, 10, 1), 4);
    ASSERT_EQ(rig.R(5, 10) & 1, 1) << std::hex << rig.R(5, 1);
    EXPECT_DOUBLE_EQ(rig.Step(15.0), 12.5);
}

// The set-point history and velocity memory of the cam step are the slave axis's: a cam that
// starts takes them from where the axis stands (history = set position, velocity 0), every sample
// stores its target and set velocity there, and when a second cam takes the axis over (and the
// first one back) each begins from the axis's set position at its start.
TEST(ElCam, HistoryAndVelocityMemoryAreTheSlaveAxiss) {
    CamRig rig;
    rig.Load(1, kMaster, kSlave);
    rig.Load(2, {0, 10, 20}, {0, 10, 20});
    GdC& slave = rig.records[1];
    slave.dp = 7.0;
    slave.camtarget = -1.0;
    slave.camvel = 3.0;
    ASSERT_EQ(rig.W(1, 10, 1), 4);
    EXPECT_EQ(slave.camtarget, 7.0);
    EXPECT_EQ(slave.camvel, 0.0);
    EXPECT_DOUBLE_EQ(rig.Step(5.0), 2.5);  // 25 increments
    EXPECT_DOUBLE_EQ(slave.dv, (25.0 - 7.0) * 0.5);
    EXPECT_DOUBLE_EQ(slave.camtarget, 25.0);
    EXPECT_DOUBLE_EQ(slave.camvel, slave.dv);
    EXPECT_DOUBLE_EQ(rig.Step(10.0), 5.0);  // 50 increments
    EXPECT_DOUBLE_EQ(slave.dv, ((50.0 - 25.0) + 9.0) * 0.5);
    // The second cam takes the axis over from where it stands.
    ASSERT_EQ(rig.W(2, 10, 1), 4);
    EXPECT_EQ(rig.R(1, 10) & 1, 0) << "the first cam stopped";
    EXPECT_EQ(slave.camtarget, 50.0);
    EXPECT_EQ(slave.camvel, 0.0);
    EXPECT_DOUBLE_EQ(rig.Step(10.0), 10.0);  // 100 increments
    EXPECT_DOUBLE_EQ(slave.dv, (100.0 - 50.0) * 0.5);
    // And the first one back.
    ASSERT_EQ(rig.W(1, 10, 1), 4);
    EXPECT_EQ(slave.camtarget, 100.0);
    EXPECT_EQ(slave.camvel, 0.0);
    EXPECT_DOUBLE_EQ(rig.Step(10.0), 5.0);
    EXPECT_DOUBLE_EQ(slave.dv, (50.0 - 100.0) * 0.5);
    EXPECT_DOUBLE_EQ(slave.camvel, slave.dv);
}

TEST(ElCam, BrokenTablesAreNeverActivated) {
    CamRig rig;
    // A master value equal to the one before.
    rig.Load(6, {0, 0, 10}, {0, 1, 2}, 3);
    EXPECT_NE(rig.R(6, 1) & 0x2000, 0);
    EXPECT_EQ(rig.R(6, 13), 2);
    // Different counts: the activation is refused with 0x200.
    rig.Load(7, {0, 10, 20}, {0, 5}, 3);
    EXPECT_EQ(rig.W(7, 10, 1), 4);
    EXPECT_EQ(rig.R(7, 10) & 1, 0);
    EXPECT_NE(rig.R(7, 1) & 0x200, 0);
    // A period of zero, loaded through the counts as the host loads tables.
    ASSERT_EQ(rig.W(8, 3, 2), 4);
    ASSERT_EQ(rig.W(8, 5, 0), 4);
    ASSERT_EQ(rig.W(8, 4, 1), 4);
    ASSERT_EQ(rig.W(8, 21, 2), 4);  // the zeroed table: master 0 and 0
    EXPECT_EQ(rig.W(8, 10, 1), 4);
    EXPECT_EQ(rig.R(8, 10) & 1, 0);
    EXPECT_NE(rig.R(8, 1) & 0x2000, 0);
    EXPECT_EQ(rig.W(8, 21, 3), 16) << "more points than the table has";
    // Axis numbers outside the configured axes are refused; no master: 0x1000.
    EXPECT_EQ(rig.W(9, 5, 3), 16);
    EXPECT_EQ(rig.W(9, 4, -1), 16);
    EXPECT_EQ(rig.W(9, 15, 26), 16);
    ASSERT_EQ(rig.W(9, 3, 2), 4);
    EXPECT_EQ(rig.W(9, 10, 1), 4);
    EXPECT_NE(rig.R(9, 1) & 0x1000, 0);
    // Nothing of these reached the slave axis.
    rig.records[1].dp = 42.0;
    rig.Step(5.0);
    EXPECT_DOUBLE_EQ(rig.records[1].dp, 42.0);
}

TEST(ElCam, TableSizesFitTheBuffer) {
    CamRig rig(1000);  // 62 double points, 125 float points
    std::int32_t cam = 10;
    for (std::int32_t bad : {0, -3, 63, 1 << 30}) {
        EXPECT_EQ(rig.W(cam, 3, bad), 4);
        EXPECT_NE(rig.R(cam, 1) & 0x100, 0) << bad;
        EXPECT_EQ(rig.R(cam, 3), -1) << "a failed size for " << bad;
        EXPECT_EQ(rig.R(cam, 20), 0) << "nothing allocated for " << bad;
        EXPECT_EQ(rig.W(cam, 3, 2), 16) << "the size is set once, failed or not";
        ++cam;
    }
    ASSERT_EQ(rig.W(2, 10, 0x10), 4);  // float table
    EXPECT_EQ(rig.W(2, 3, 100), 4);
    EXPECT_EQ(rig.R(2, 3), 100);
    EXPECT_EQ(rig.W(2, 3, 100), 4) << "the same size again";
    EXPECT_EQ(rig.W(2, 3, 5), 16) << "only once";
    EXPECT_EQ(rig.W(2, 10, 0), 16) << "the format stays once there is a table";
    EXPECT_EQ(rig.W(3, 3, 12), 4) << "192 of the 200 bytes that remain";
    EXPECT_EQ(rig.R(3, 1) & 0x100, 0);
    EXPECT_EQ(rig.W(4, 3, 1), 4);
    EXPECT_NE(rig.R(4, 1) & 0x100, 0) << "the buffer is used up";
    // The table addresses lie in the board window, one behind the other.
    const std::uint32_t a2 = static_cast<std::uint32_t>(rig.R(2, 20));
    const std::uint32_t a3 = static_cast<std::uint32_t>(rig.R(3, 20));
    EXPECT_EQ(a2 & 0x80000000u, 0x80000000u);
    EXPECT_EQ(a3 - a2, 800u);
    EXPECT_EQ(a2 & 0xFFFFFFu, zmu::tasks::zrmos_elcambuffer_get_ptr() & 0xFFFFFFu);
}

TEST(ElCam, HandlesOfCleanedCamsAreRefused) {
    CamRig rig;
    ATDescriptor d = CamRig::D(zmu::wire::kAtWrite, 1, 3, 4, kDtInt);
    std::int32_t v = 1;
    ASSERT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4);
    ASSERT_NE(d.handle, 0);
    const std::int32_t handle = d.handle;
    ATDescriptor clean = CamRig::D(zmu::wire::kAtWrite, 0, 1, 0, kDtInt);
    ASSERT_EQ(HandleATDescriptor(&clean, &v, sizeof v, 1), 4);
    d.handle = handle;
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 512);
    EXPECT_TRUE(rig.Logged("No valid Handle found at ELCam ObjectInterfaceCall (Cleaned?)\n"))
        << "a host that kept the handle of a cleaned cam";
    // A forged handle (its slot holds no object), and one of another cam's index.
    auto forged = [](std::uint32_t slot) { return static_cast<std::int32_t>(0x7FFFF000u | slot); };
    std::uint32_t slot = 0;
    while (slot + 1 < zmu::tasks::kHandleSlots &&
           zmu::tasks::HandleTableFormer(forged(slot)) != nullptr)
        ++slot;
    d.handle = forged(slot);
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 512);
    EXPECT_TRUE(rig.Logged("No valid Handle (0x7ffff")) << "a handle that never named a cam";
    ATDescriptor other = CamRig::D(zmu::wire::kAtWrite, 1, 4, 4, kDtInt);
    ASSERT_EQ(HandleATDescriptor(&other, &v, sizeof v, 1), 4);
    d.handle = other.handle;
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 512);
    EXPECT_TRUE(rig.Logged("(Redefined Data?)"));
}

// The one look of the sample before it steps the axes: true while some cam is bound to a slave
// axis, false once every binding was given up (stopped, replaced and stopped, list cleaned).
TEST(ElCam, TheSampleLooksForBoundCamsOnce) {
    CamRig rig;
    rig.Load(1, kMaster, kSlave);
    rig.Load(2, kMaster, kSlave);
    ATDescriptor clean = CamRig::D(zmu::wire::kAtWrite, 0, 1, 0, kDtInt);
    std::int32_t v = 1;
    const struct {
        const char* what;
        std::function<void()> act;
        bool bound;
    } steps[] = {
        {"loaded, not active", [] {}, false},
        {"cam 1 active", [&] { ASSERT_EQ(rig.W(1, 10, 1), 4); }, true},
        {"cam 1 active again", [&] { ASSERT_EQ(rig.W(1, 10, 1), 4); }, true},
        {"cam 1 stopped", [&] { ASSERT_EQ(rig.W(1, 10, 0), 4); }, false},
        {"cam 1, then cam 2 on the same slave",
         [&] {
             ASSERT_EQ(rig.W(1, 10, 1), 4);
             ASSERT_EQ(rig.W(2, 10, 1), 4);
         },
         true},
        {"cam 2 stopped", [&] { ASSERT_EQ(rig.W(2, 10, 0), 4); }, false},
        {"cam 2 active", [&] { ASSERT_EQ(rig.W(2, 10, 1), 4); }, true},
        {"list cleaned", [&] { ASSERT_EQ(HandleATDescriptor(&clean, &v, sizeof v, 1), 4); }, false},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(zmu::tasks::ElCamAnyBound(), s.bound) << s.what;
    }
}

TEST(ElCam, SegmentAxisSelectsTheSegment) {
    CamRig rig;
    // Two segments of three points: the second moves the slave twice as far.
    rig.Load(1, {0, 10, 20, 0, 10, 20}, {0, 5, 10, 0, 10, 20}, 6);
    ASSERT_EQ(rig.W(1, 18, 2), 4);
    // A master restart is only taken with segments: reload the masters.
    ASSERT_EQ(rig.W(1, 2, 1), 4);
    ASSERT_EQ(rig.W(1, 18, 2), 4);
    for (double m : {0.0, 10.0, 20.0, 0.0, 10.0, 20.0}) ASSERT_EQ(rig.Wd(1, 11, m), 4);
    for (double s : {0.0, 5.0, 10.0, 0.0, 10.0, 20.0}) ASSERT_EQ(rig.Wd(1, 12, s), 4);
    ASSERT_EQ(rig.W(1, 15, 2), 4);
    ASSERT_EQ(rig.Wd(1, 16, 0.0), 4);
    ASSERT_EQ(rig.Wd(1, 17, 100.0), 4);
    ASSERT_EQ(rig.W(1, 10, 1), 4);
    ASSERT_EQ(rig.R(1, 10) & 1, 1) << std::hex << rig.R(1, 1);
    rig.records[2].dp = 10.0;
    EXPECT_DOUBLE_EQ(rig.Step(5.0), 2.5);
    rig.records[2].dp = 60.0;
    EXPECT_DOUBLE_EQ(rig.Step(5.0), 5.0);
}

// A table in host memory (SI 300): loaded and read through the host memory window, it takes no
// cam buffer space and drives the slave like a table in the buffer.
TEST(ElCam, HostTableDrivesTheSlave) {
    constexpr std::uint32_t kHostBase = 0x07FF0000;
    struct Host : zmu::simboard::HostMemory {
        std::uint8_t* at(std::uint32_t bus, std::uint32_t length) override {
            if (bus < kHostBase || std::uint64_t{bus} - kHostBase + length > bytes.size())
                return nullptr;
            return bytes.data() + (bus - kHostBase);
        }
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x1000, 0);
    } host;
    zmu::simboard::HostMemoryWindow window(host);
    zmu::simboard::PciControllerRegs pcic(window);
    ASSERT_TRUE(zmu::board::map_registers(zmu::simboard::kHostWindowAddress, window));
    ASSERT_TRUE(zmu::board::map_registers(zmu::simboard::kPciControllerAddress, pcic));
    {
        CamRig rig;
        // The host's own table: three double points at the start of its block.
        const double points[] = {0, 0, 10, 5, 20, 20};
        std::memcpy(host.bytes.data(), points, sizeof points);
        ASSERT_EQ(rig.W(1, 300, static_cast<std::int32_t>(kHostBase)), 4);
        EXPECT_EQ(rig.R(1, 300), static_cast<std::int32_t>(kHostBase));
        ASSERT_EQ(rig.W(1, 3, 3), 4);
        ASSERT_EQ(rig.W(1, 5, 0), 4);
        ASSERT_EQ(rig.W(1, 4, 1), 4);
        ASSERT_EQ(rig.W(1, 21, 3), 4);
        ASSERT_EQ(rig.W(1, 10, 1), 4);
        ASSERT_EQ(rig.R(1, 10) & 1, 1) << std::hex << rig.R(1, 1);
        EXPECT_EQ(rig.R(1, 20), 0) << "no table in the cam buffer";
        EXPECT_DOUBLE_EQ(rig.Step(15.0), 12.5);
        EXPECT_DOUBLE_EQ(rig.Step(25.0), 22.5);
        // The host changes its table: the next sample follows.
        const double steeper = 40;
        std::memcpy(host.bytes.data() + 40, &steeper, 8);
        EXPECT_DOUBLE_EQ(rig.Step(15.0), 22.5);
        // A float table loaded point by point lands in host memory.
        ASSERT_EQ(rig.W(2, 10, 0x10), 4);
        ASSERT_EQ(rig.W(2, 300, static_cast<std::int32_t>(kHostBase + 0x100)), 4);
        rig.records[2].dp = 0;
        ASSERT_EQ(rig.W(2, 3, 2), 4);
        ASSERT_EQ(rig.Wd(2, 11, 1.5), 4);
        ASSERT_EQ(rig.Wd(2, 12, -2.0), 4);
        float f[2];
        std::memcpy(f, host.bytes.data() + 0x100, sizeof f);
        EXPECT_EQ(f[0], 1.5f);
        EXPECT_EQ(f[1], -2.0f);
    }
    zmu::board::unmap_registers(pcic);
    zmu::board::unmap_registers(window);
}

// Flag bits 7 and 8: the drive's position value (drive counts times their gear factor) in place
// of the actual position, for drive motor types only.
TEST(ElCam, DriveBitsTakeTheDrivePositionOfDriveTypes) {
    CamRig rig;
    rig.Load(1, kMaster, kSlave);
    GdC& m = rig.records[0];
    m.rp = 100.0;
    m.aux = 3.0;
    m.gfaux = 5.0;
    m.rpfactor = 2.0;
    m.rpfactor2 = 7.0;  // a display-unit factor: never the cam's
    const struct {
        std::int32_t motortype;
        std::uint32_t flags;
        double master;  // the master position the cam sees
    } cases[] = {
        {1, 0x1 | 0x2 | 0x80, 7.5},  {32, 0x1 | 0x2 | 0x80, 7.5}, {22, 0x1 | 0x2 | 0x80, 7.5},
        {0, 0x1 | 0x2 | 0x80, 50.0}, {1, 0x1 | 0x2, 50.0},        {1, 0x1 | 0x80, 4.0},
    };
    for (const auto& c : cases) {
        m.motortype = c.motortype;
        ASSERT_EQ(rig.W(1, 10, 0), 4);
        ASSERT_EQ(rig.W(1, 10, static_cast<std::int32_t>(c.flags)), 4);
        m.dp = 4.0;
        zmu::tasks::ElCamExecute(zmu::tasks::kCamSample, &rig.records[1], nullptr);
        EXPECT_DOUBLE_EQ(rig.records[1].dp / 10.0, TableValue(kMaster, kSlave, c.master))
            << "motor type " << c.motortype << " flags " << c.flags;
    }
}

// The progress word: the kind of the table while the cam runs, its low half cleared after.
TEST(ElCam, ProgressWordTracesAnExecution) {
    CamRig rig;
    rig.Load(1, kMaster, kSlave);
    ASSERT_EQ(rig.W(1, 10, 1), 4);
    rig.progress = 0xABCD1234u;
    rig.Step(5.0);
    EXPECT_EQ(rig.progress, 0xABCD0000u);
}

}  // namespace
}  // namespace tasks_test
