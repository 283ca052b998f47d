// The object interface end to end: this process is the host.
//
// Scanner: channels on resources of the board, recorded continuously into a small ring that wraps
// many times while the host copies the records out with rdScannerBuffer; every record is one
// sample (the sample counter rises by one from record to record), and the bytes the host took
// are the scans the controller counted times the record length.
//
// Resources: the host's object reads of the axis status, the CI and CD variables and a task's
// source line equal what the dedicated commands read, and indices outside the tables are refused.
//
// An electronic cam: through libzmut5.so the host creates a cam on the board program's card
// (slave axis 1, master axis 0), loads its table with wrElCamTable64, activates it, records the
// set-points of both axes (lprs) and jogs the master over more than one table period. Every
// recorded slave set-point must be the table's value at the master set-point of the same sample
// (the cam runs in the sample cycle), across the period boundaries, and the slave's plant must
// follow. A second cam reads its table from a block of host memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <thread>
#include <vector>

#include "board_session.h"
#include "scanner_access.h"

namespace {

using namespace zmut5_test;

constexpr double kSlits = 1000.0;
constexpr double kAcc = 2e4;
constexpr double kRecordSamples = 1000.0;  // one entry per sample
constexpr std::int32_t kTimeSamples = 2;
constexpr std::int32_t kCam = 3;

// The table: one period of 20 master units moves the slave 12 units.
const double kMaster[] = {0, 4, 10, 15, 20};
const double kSlave[] = {0, 1, 8, 9, 12};
constexpr int kPoints = 5;

// The table's value at master position x, continued periodically.
double Table(double x) {
    const double P = kMaster[kPoints - 1] - kMaster[0], S = kSlave[kPoints - 1] - kSlave[0];
    const double k = std::floor((x - kMaster[0]) / P);
    const double u = x - k * P;
    int j = 0;
    while (j + 2 < kPoints && u >= kMaster[j + 1]) ++j;
    return kSlave[j] +
           (u - kMaster[j]) / (kMaster[j + 1] - kMaster[j]) * (kSlave[j + 1] - kSlave[j]) + S * k;
}

bool Eventually(const std::function<bool()>& ok, int seconds = 30) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool SetUpAxes(ZmuAxisRecord* r, double velocity) {
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        r[a].jac = kAcc;
        r[a].jvl = velocity;
        r[a].kp = 20.0;
        r[a].ki = r[a].kd = r[a].kpl = r[a].kfca = 0.0;
        r[a].kfcv = 327.68;
        if (wrslsp(a, kSlits) != 1 || wrjac(&r[a]) != 1 || wrjvl(&r[a]) != 1 || uf(&r[a]) != 1)
            return false;
    }
    std::int32_t axes[3] = {2, 0, 1};
    if (cl(axes) != 1) return false;
    for (int a = 0; a < 2; ++a)
        if (!Eventually([&] { return rdaxstf(&r[a]) == 1 && (r[a].axst & 0x2000); })) return false;
    return true;
}

std::int32_t CamWrite(std::int32_t si, std::int32_t v) {
    ATDescriptor d{0, 2, 3, 1200, 1, kCam, si};
    return wrOptionInt(&d, &v);
}
std::int32_t CamWriteDouble(std::int32_t si, double v) {
    ATDescriptor d{0, 2, 4, 1200, 1, kCam, si};
    return wrOptionDbl(&d, &v);
}
std::int32_t CamRead(std::int32_t si) {
    ATDescriptor d{0, 1, 3, 1200, 1, kCam, si};
    std::int32_t v = -1;
    return rdOptionInt(&d, &v) == 4 ? v : -1;
}

// The cam: table room, master axis 0 and slave axis 1, the table through the window.
bool LoadCam(double (&table)[2 * kPoints]) {
    for (int j = 0; j < kPoints; ++j) table[2 * j] = kMaster[j], table[2 * j + 1] = kSlave[j];
    return CamWrite(3, kPoints) == 4 && CamWrite(5, 0) == 4 && CamWrite(4, 1) == 4 &&
           wrElCamTable64(table, sizeof table, kCam) == 0;
}

TEST(ElCamOnTheBoard, SlaveFollowsTheTableSampleBySample) {
    BoardSession board("NumberAxis=2\nGraphDispDesiredDefault0=3\nGraphDispDesiredDefault1=3\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    std::int32_t us = 0;
    ASSERT_EQ(rdSampleTime(&us), 1);
    ASSERT_GT(us, 0);
    // The jog of 50 units lasts longer than the recording of 1000 samples.
    const double span = kRecordSamples * us * 1e-6;
    static ZmuAxisRecord r[26];
    ASSERT_TRUE(SetUpAxes(r, 50.0 / (1.3 * span))) << board.log();
    for (int a = 0; a < 2; ++a) ASSERT_EQ(rddp(&r[a]), 1);

    // The cam, and the offset that keeps the slave where it stands.
    double table[2 * kPoints];
    ASSERT_TRUE(LoadCam(table));
    EXPECT_EQ(CamRead(13), kPoints);
    EXPECT_EQ(CamRead(14), kPoints);
    const double offset = r[1].dp - Table(r[0].dp);
    ASSERT_EQ(CamWriteDouble(8, offset), 4);
    ASSERT_EQ(CamWrite(10, 1), 4);
    ASSERT_EQ(CamRead(10) & 1, 1) << "error status " << std::hex << CamRead(1);
    EXPECT_EQ(wrElCamTable64(table, sizeof table, kCam), 1) << "no load into an active cam";

    std::int32_t axes[3] = {2, 0, 1};
    LatchParams rec{0, 0.0, kRecordSamples, 0, kTimeSamples};
    ASSERT_EQ(lprs(axes, &rec), 1);
    std::int32_t master[2] = {1, 0};
    r[0].tp = 50.0;
    ASSERT_EQ(jr(master, r), 1);
    const double end = r[0].dp + 50.0;
    ASSERT_TRUE(Eventually([&] {
        return rddp(&r[0]) == 1 && rdaxstf(&r[0]) == 1 && (r[0].axst & 0x1000) && r[0].dp == end;
    })) << board.log();

    static double recorded[2][ZMUT5_RECORDING_POINTS];
    for (int a = 0; a < 2; ++a) {
        LatchParams got{a, 0, 0, 0, 0};
        ASSERT_EQ(rdldpr(&got, recorded[a]), 1);
    }
    int moving = 0;
    double lowest = 1e300, highest = -1e300;
    for (int k = 0; k < ZMUT5_RECORDING_POINTS; ++k) {
        const double x = recorded[0][k];
        EXPECT_NEAR(recorded[1][k], Table(x) + offset, 1e-6) << "entry " << k << " master " << x;
        if (k > 0 && x != recorded[0][k - 1]) ++moving;
        lowest = std::fmin(lowest, x), highest = std::fmax(highest, x);
    }
    EXPECT_GT(moving, 500) << "the recording saw the jog";
    EXPECT_GT(highest - lowest, 25.0) << "more than one period";

    // The slave rests on the table's value at the master's end, and its drive followed.
    ASSERT_TRUE(Eventually([&] {
        return rddp(&r[1]) == 1 && rdrp(&r[1]) == 1 && std::fabs(r[1].rp - r[1].dp) <= 0.01;
    })) << std::setprecision(17)
        << r[1].dp << " " << r[1].rp;
    EXPECT_NEAR(r[1].dp, Table(end) + offset, 1e-6);
}

double CamReadDouble(std::int32_t si, std::int32_t& answer) {
    ATDescriptor d{0, 1, 4, 1200, 1, kCam, si};
    double v = -1;
    answer = rdOptionDbl(&d, &v);
    return v;
}

// Hostile cam values: a master offset of -1e12 (more periods than a loop could count) is taken
// and wraps in one step, in the result read and in the sample cycle; values that are not numbers
// and offsets whose positions leave what an axis reaches (±1e300) are refused. The controller
// keeps answering, and the board stops on SIGTERM.
TEST(ElCamOnTheBoard, AnOffsetOfAnySizeNeverHoldsTheController) {
    BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    double table[2 * kPoints];
    ASSERT_TRUE(LoadCam(table));
    for (const std::int32_t si : {6, 7, 8, 16, 17})
        for (const double bad : {std::nan(""), -HUGE_VAL, HUGE_VAL})
            EXPECT_NE(CamWriteDouble(si, bad), 4) << si;
    for (const std::int32_t si : {7, 8})
        for (const double far : {-1e300, 1e300})
            EXPECT_EQ(CamWriteDouble(si, far), 16) << si << " " << far;
    ASSERT_EQ(CamWriteDouble(7, -1e12), 4);
    std::int32_t answer = 0;
    const double result = CamReadDouble(19, answer);
    EXPECT_EQ(answer, 4);
    EXPECT_TRUE(std::isfinite(result)) << result;
    ASSERT_EQ(CamWrite(10, 1), 4);
    EXPECT_EQ(CamRead(10) & 1, 1) << "error status " << std::hex << CamRead(1);
    static ZmuAxisRecord r[26];
    r[1].an = 1;
    EXPECT_TRUE(Eventually([&] { return rddp(&r[1]) == 1; }))
        << "the controller answers with the cam running";
    EXPECT_EQ(CamWrite(10, 0), 4);
    EXPECT_TRUE(board.EndsOnSigterm(30000)) << board.log();
}

// A table with a point that is not a number, or an infinite one, is refused by wrElCamTable64
// with 6 before anything is copied: the cam keeps its table, starts on it and drives the slave
// to finite positions.
TEST(ElCamOnTheBoard, ATableWithPointsThatAreNotNumbersIsRefused) {
    BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    double table[2 * kPoints];
    ASSERT_TRUE(LoadCam(table));
    std::int32_t answer = 0;
    const double before = CamReadDouble(19, answer);
    ASSERT_EQ(answer, 4);
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        for (const int slot : {0, 3, 2 * kPoints - 1}) {
            double spoilt[2 * kPoints];
            std::memcpy(spoilt, table, sizeof table);
            spoilt[slot] = bad;
            EXPECT_EQ(wrElCamTable64(spoilt, sizeof spoilt, kCam), 6) << bad << " at " << slot;
        }
    }
    EXPECT_EQ(CamRead(13), kPoints);
    EXPECT_EQ(CamRead(14), kPoints);
    EXPECT_EQ(CamReadDouble(19, answer), before) << "the table the cam had";
    ASSERT_EQ(CamWrite(10, 1), 4);
    EXPECT_EQ(CamRead(10) & 1, 1) << "error status " << std::hex << CamRead(1);
    static ZmuAxisRecord r[26];
    r[1].an = 1;
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(rddp(&r[1]), 1);
        EXPECT_TRUE(std::isfinite(r[1].dp)) << r[1].dp;
        ASSERT_EQ(rdaxst(&r[1]), 1);
        EXPECT_EQ(r[1].axst & 0x100, 0) << "no drive error";
    }
    EXPECT_EQ(CamWrite(10, 0), 4);
    EXPECT_TRUE(board.EndsOnSigterm(30000)) << board.log();
}

// A cam whose table lies in a block of host memory the library allocated (its bus address in
// SI 300): the controller reads the points from the host's block through the board's window
// when the host asks for the result, sees the host's later change of a point, and drives the
// slave from that table in the sample cycle once active.
TEST(ElCamOnTheBoard, TableInHostMemory) {
    BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    void* block = nullptr;
    std::uint32_t bus = 0;
    ASSERT_EQ(allocPhysMem(&block, &bus, 4096), 0);
    double points[] = {0, 0, 10, 5, 20, 20};  // master, slave: period 20, travel 20
    std::memcpy(block, points, sizeof points);
    auto at = [&](double x) {  // the table's value at x, continued periodically
        const double k = std::floor(x / 20.0), u = x - 20.0 * k;
        const int j = u < 10.0 ? 0 : 1;
        const double* p = points + 2 * j;
        return p[1] + (u - p[0]) / (p[2] - p[0]) * (p[3] - p[1]) + 20.0 * k;
    };
    constexpr std::int32_t kHostCam = 6;
    auto w = [](std::int32_t si, std::int32_t v) {
        ATDescriptor d{0, 2, 3, 1200, 1, kHostCam, si};
        return wrOptionInt(&d, &v);
    };
    auto r = [](std::int32_t si) {
        ATDescriptor d{0, 1, 3, 1200, 1, kHostCam, si};
        std::int32_t v = -1;
        return rdOptionInt(&d, &v) == 4 ? v : -1;
    };
    auto wd = [](std::int32_t si, double v) {
        ATDescriptor d{0, 2, 4, 1200, 1, kHostCam, si};
        return wrOptionDbl(&d, &v);
    };
    auto result = [] {
        ATDescriptor d{0, 1, 4, 1200, 1, kHostCam, 19};
        double v = -1;
        return rdOptionDbl(&d, &v) == 4 ? v : NAN;
    };
    ASSERT_EQ(w(300, static_cast<std::int32_t>(bus)), 4);
    EXPECT_EQ(r(300), static_cast<std::int32_t>(bus));
    ASSERT_EQ(w(3, 3), 4);
    ASSERT_EQ(w(5, 0), 4);
    ASSERT_EQ(w(4, 1), 4);
    ASSERT_EQ(w(21, 3), 4);
    EXPECT_EQ(r(20), 0) << "no table in the cam buffer";
    static ZmuAxisRecord ax[26];
    ax[0].an = 0, ax[1].an = 1;
    ASSERT_EQ(rddp(&ax[0]), 1);
    const double x = ax[0].dp;  // the master stands
    for (const double offset : {0.0, 3.0, 15.0, 27.5}) {
        ASSERT_EQ(wd(7, offset), 4);
        EXPECT_NEAR(result(), at(x + offset), 1e-9) << "master offset " << offset;
    }
    points[3] = 40;  // the host moves its second point
    std::memcpy(block, points, sizeof points);
    EXPECT_NEAR(result(), at(x + 27.5), 1e-9) << "the changed table";
    ASSERT_EQ(w(10, 1), 4);
    ASSERT_EQ(r(10) & 1, 1) << "error status " << std::hex << r(1);
    EXPECT_TRUE(Eventually([&] {
        return rddp(&ax[1]) == 1 && std::fabs(ax[1].dp - at(x + 27.5)) < 1e-9;
    })) << ax[1].dp
        << " " << at(x + 27.5);
    EXPECT_EQ(w(10, 0), 4);
    EXPECT_EQ(freePhysMem(block), 0);
}

// The synchronisation parameters of an axis: resource 7000, I the parameter, SI the axis.
std::int32_t SyncWrite(std::int32_t parameter, std::int32_t axis, std::int32_t v) {
    ATDescriptor d{0, 2, 3, 1000, 7000, parameter, axis};
    return wrOptionInt(&d, &v);
}
std::int32_t SyncWriteDouble(std::int32_t parameter, std::int32_t axis, double v) {
    ATDescriptor d{0, 2, 4, 1000, 7000, parameter, axis};
    return wrOptionDbl(&d, &v);
}
double SyncReadDouble(std::int32_t parameter, std::int32_t axis) {
    ATDescriptor d{0, 1, 4, 1000, 7000, parameter, axis};
    double v = -1;
    return rdOptionDbl(&d, &v) == 4 ? v : -1;
}

// Slave 1 on master 0's set position: the move of `move` units starts when the master reaches
// `start`; at the master's jog velocity `velocity` the slave's time runs at its own pace.
bool CoupleAndJog(ZmuAxisRecord* r, double start, double velocity, double move) {
    if (SyncWrite(2, 1, 0) != 4 || SyncWrite(3, 1, 0) != 4 || SyncWriteDouble(4, 1, start) != 4 ||
        SyncWriteDouble(5, 1, 0.0) != 4 || SyncWriteDouble(6, 1, velocity) != 4 ||
        SyncWrite(1, 1, 1) != 4)
        return false;
    std::int32_t slave[2] = {1, 1};
    r[1].tp = move;
    return jr(slave, r) == 1;
}

// Jogs the master (axis 0) by `by` from its position last read and waits until it stands there.
bool MoveMaster(ZmuAxisRecord* r, double by) {
    std::int32_t master[2] = {1, 0};
    const double to = r[0].dp + by;
    r[0].tp = by;
    if (jr(master, r) != 1) return false;
    return Eventually([&] {
        return rdaxstf(&r[0]) == 1 && (r[0].axst & 0x1000) && rddp(&r[0]) == 1 && r[0].dp == to;
    });
}

// Two axes on a board, slave 1 coupled to master 0 and its jog of kMove units started: the move
// starts when the master is kLead ahead; at the master's jog velocity the slave's time runs at
// its own pace.
class SyncOnTheBoard : public testing::Test {
  protected:
    static constexpr double kVelocity = 20.0, kMove = 10.0, kLead = 5.0;
    void SetUp() override {
        ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
        ASSERT_TRUE(SetUpAxes(r, kVelocity)) << board.log();
        for (int a = 0; a < 2; ++a) ASSERT_EQ(rddp(&r[a]), 1);
        master0 = r[0].dp;
        slave0 = r[1].dp;
        ASSERT_TRUE(CoupleAndJog(r, master0 + kLead, kVelocity, kMove));
    }
    BoardSession board{"NumberAxis=2\n"};
    ZmuAxisRecord r[26] = {};
    double master0 = 0.0, slave0 = 0.0;
};

// An axis coupled to its master through the synchronisation parameters: its jog waits while the
// master stands before the start offset, runs while the master moves past it, holds in the
// middle of the move when the master stops, and ends by itself once decoupled.
TEST_F(SyncOnTheBoard, AnAxisRunsItsMoveInItsMastersTime) {
    EXPECT_GT(SyncReadDouble(7, 1), 0.0) << "the master's position factor";
    EXPECT_EQ(SyncWrite(1, 0, 1), 16) << "an axis coupled to itself";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(rddp(&r[1]), 1);
    EXPECT_EQ(double{r[1].dp}, slave0) << "waits while the master stands";

    // The master moves kLead + 4 units: the slave runs 4 units of the master's way and holds.
    ASSERT_TRUE(MoveMaster(r, kLead + 4.0)) << board.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(rddp(&r[1]), 1);
    const double held = r[1].dp;
    EXPECT_GT(held, slave0 + 0.5);
    EXPECT_LT(held, slave0 + kMove - 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(rddp(&r[1]), 1);
    EXPECT_EQ(double{r[1].dp}, held) << "holds while the master holds";
    ASSERT_EQ(rdaxstf(&r[1]), 1);
    EXPECT_TRUE((r[1].axst & 0x1000) == 0) << "the move has not ended";

    // Decoupled, it ends the move at its own pace.
    ASSERT_EQ(SyncWrite(1, 1, 0), 4);
    EXPECT_TRUE(Eventually([&] {
        return rddp(&r[1]) == 1 && rdaxstf(&r[1]) == 1 && (r[1].axst & 0x1000) &&
               r[1].dp == slave0 + kMove;
    })) << r[1].dp
        << "\n"
        << board.log();
}

// A new scale written while the slave is coupled: taken at once without a jump (the slave stays
// where it held), and from there the slave runs at twice the rate, so half the master's way ends
// its move.
TEST_F(SyncOnTheBoard, AScaleWrittenWhileCoupledSetsTheRateWithoutAJump) {
    // The slave runs 4 of its 10 units and holds.
    ASSERT_TRUE(MoveMaster(r, kLead + 4.0)) << board.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(rddp(&r[1]), 1);
    const double held = r[1].dp;
    ASSERT_NEAR(held, slave0 + 4.0, 0.5);

    ASSERT_EQ(SyncWriteDouble(6, 1, kVelocity / 2), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(rddp(&r[1]), 1);
    EXPECT_NEAR(double{r[1].dp}, held, 1e-6) << "no jump";
    // 3.5 units of the master's way: 7 of the slave's time, more than the 6 left.
    ASSERT_TRUE(MoveMaster(r, 3.5)) << board.log();
    EXPECT_TRUE(Eventually([&] {
        return rddp(&r[1]) == 1 && rdaxstf(&r[1]) == 1 && (r[1].axst & 0x1000) &&
               r[1].dp == slave0 + kMove;
    })) << r[1].dp
        << "\n"
        << board.log();
}

// A channel on a resource (read through the host's resource list): the resource's answer.
std::int32_t ScannerChannel(std::int32_t dn, std::int32_t i, std::int32_t dt) {
    ATDescriptor r{0, 1, dt, 1000, dn, i, 0};
    double v = 0;
    const std::int32_t got =
        dt == 4 ? rdOptionDbl(&r, &v) : rdOptionInt(&r, reinterpret_cast<std::int32_t*>(&v));
    if (got != 4) return got;
    ATDescriptor c{0, 3, 3, 1100, 1, 1, r.handle};
    std::int32_t w = 0;
    return rdOptionInt(&c, &w);
}

TEST(ScannerOnTheBoard, RecordsReadByTheHostAcrossWraps) {
    BoardSession board("NumberAxis=2\nSZSCANBUFFER=24000\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    ASSERT_EQ(ScannerValue(5), 24000);
    ASSERT_EQ(ScannerChannel(5, 0, 3), 4);   // the running samples, 4 bytes
    ASSERT_EQ(ScannerChannel(13, 5, 4), 4);  // CD[5], 8 bytes
    constexpr std::int32_t kRecord = 12;
    constexpr std::int32_t kScans = 5000;
    ASSERT_EQ(ScannerControl(7, kScans), 4);
    ASSERT_EQ(ScannerControl(2, 1), 4);
    ASSERT_EQ(ScannerValue(9), kRecord);
    static double cd[ZMUT5_COMMON_VARIABLES];
    cd[5] = 1.0;
    ASSERT_EQ(wrcd(5, cd), 1);
    ASSERT_EQ(ScannerControl(3, 1), 4);
    std::vector<std::uint8_t> taken;
    std::vector<std::uint8_t> chunk(4096);
    // 5000 scans wrap the ring (2000 records a lap) twice. A host that fell more than a lap behind
    // would stop the recording with an overflow; the bytes it took still add up then.
    for (int k = 0; k < 100000; ++k) {
        const std::int32_t n = rdScannerBuffer(chunk.data(), k % 2 ? 500 : 4096);
        ASSERT_GE(n, 0);
        taken.insert(taken.end(), chunk.begin(), chunk.begin() + n);
        if (k % 50 == 0) {
            cd[5] += 1.0;
            ASSERT_EQ(wrcd(5, cd), 1);
        }
        if (n == 0 && (ScannerValue(4) & 0x4) == 0) break;  // finished or stopped
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int k = 0; k < 5; ++k) {  // what the last scans wrote
        const std::int32_t n = rdScannerBuffer(chunk.data(), 4096);
        ASSERT_GE(n, 0);
        taken.insert(taken.end(), chunk.begin(), chunk.begin() + n);
    }
    const std::int32_t status = ScannerValue(4);
    EXPECT_TRUE((status & 0x2) || (status & 0x200)) << "finished, or stopped by an overflow";
    EXPECT_EQ(status & 0x1000, 0) << "no bad release";
    EXPECT_EQ(ScannerValue(10), 24000) << "all taken";
    EXPECT_GT(ScannerValue(8), 2000) << "more than one lap";
    const std::int32_t scans = ScannerValue(8);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(scans) * kRecord) << "bytes conserved";
    std::uint32_t before = 0;
    double value_before = 0;
    for (std::size_t at = 0; at < taken.size(); at += kRecord) {
        std::uint32_t sample;
        double value;
        std::memcpy(&sample, &taken[at], 4);
        std::memcpy(&value, &taken[at + 4], 8);
        if (at > 0) {
            EXPECT_EQ(sample, before + 1) << "record " << at / kRecord;
        }
        EXPECT_GE(value, value_before);
        EXPECT_LE(value, cd[5]);
        before = sample;
        value_before = value;
    }
    EXPECT_GE(value_before, 2.0) << "the records saw the values change";
}

// The scanner's unread data copied by the controller into the host-memory block of the library
// (resource 82 through the board's window onto host memory) and from there to the caller.
TEST(ScannerOnTheBoard, UnreadDataThroughHostMemory) {
    BoardSession board("NumberAxis=2\nSZSCANBUFFER=4800\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    ASSERT_EQ(ScannerChannel(5, 0, 3), 4);  // the running samples
    ASSERT_EQ(ScannerControl(7, 200), 4);   // 200 scans, then finished
    ASSERT_EQ(ScannerControl(2, 1), 4);
    ASSERT_EQ(ScannerControl(3, 1), 4);
    std::vector<std::uint8_t> taken;
    std::vector<std::uint8_t> chunk(4096);
    for (int k = 0; taken.size() < 800u && k < 20000; ++k) {
        const std::int32_t n = SendReqScannerBuffer(chunk.data(), 300);
        ASSERT_GE(n, 0) << std::hex << n;
        ASSERT_LE(n, 300);
        taken.insert(taken.end(), chunk.begin(), chunk.begin() + n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(taken.size(), 800u) << "200 records of 4 bytes";
    EXPECT_NE(ScannerValue(4) & 0x2, 0) << "finished";
    EXPECT_EQ(ScannerValue(10), 4800) << "all released";
    std::uint32_t first;
    std::memcpy(&first, taken.data(), 4);
    for (std::uint32_t k = 0; k < 200; ++k) {
        std::uint32_t sample;
        std::memcpy(&sample, &taken[4 * k], 4);
        EXPECT_EQ(sample, first + k) << "record " << k;
    }
    CleanServiceData();
}

TEST(ResourcesOnTheBoard, ObjectReadsEqualTheDedicatedCommands) {
    BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    static ZmuAxisRecord r[26];
    auto read_int = [](std::int32_t dn, std::int32_t i, std::int32_t& v) {
        ATDescriptor d{0, 1, 3, 1000, dn, i, 0};
        v = -1;
        return rdOptionInt(&d, &v);
    };
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        ASSERT_EQ(rdaxst(&r[a]), 1);
        std::int32_t v = 0;
        ASSERT_EQ(read_int(3, a, v), 4);
        EXPECT_EQ(v, r[a].axst) << "axis " << a;
    }
    // CI and CD (the exports take the whole area, the index selects the entry): written one way,
    // read the other.
    static std::int32_t ci[ZMUT5_COMMON_VARIABLES];
    static double cd[ZMUT5_COMMON_VARIABLES];
    ci[417] = 123456;
    ASSERT_EQ(wrci(417, ci), 1);
    std::int32_t v = 0;
    ASSERT_EQ(read_int(12, 417, v), 4);
    EXPECT_EQ(v, 123456);
    ATDescriptor wd{0, 2, 4, 1000, 13, 999, 0};
    double d = -3.75;
    ASSERT_EQ(wrOptionDbl(&wd, &d), 4);
    ASSERT_EQ(rdcd(999, cd), 1);
    EXPECT_EQ(cd[999], -3.75);
    ATDescriptor rd{0, 1, 4, 1000, 13, 999, 0};
    d = 0;
    ASSERT_EQ(rdOptionDbl(&rd, &d), 4);
    EXPECT_EQ(d, -3.75);
    ATDescriptor wi{0, 2, 3, 1000, 12, 3, 0};
    std::int32_t seven = 7;
    ASSERT_EQ(wrOptionInt(&wi, &seven), 4);
    ASSERT_EQ(rdci(3, ci), 1);
    EXPECT_EQ(ci[3], 7);
    // A task's source line (command 139).
    for (std::int32_t task = 0; task < 4; ++task) {
        std::int32_t line = -1;
        ASSERT_EQ(getcnctsrclinenr(task, &line), 1);
        ASSERT_EQ(read_int(24, task, v), 4);
        EXPECT_EQ(v, line) << "task " << task;
    }
    // Outside the tables: nothing read, nothing made.
    EXPECT_EQ(read_int(3, 2, v), 2048) << "axis 2 of two";
    EXPECT_EQ(read_int(12, 1000, v), 16);
    EXPECT_EQ(read_int(24, 4, v), 16);
    ATDescriptor big{0, 1, 8, 1000, 12, 0, 400};
    EXPECT_EQ(rdOptionInt(&big, &v), 16) << "a block through the integer access";
}

}  // namespace

namespace {

// A killed board leaves its memory mapped: once its commands time out, the variable reads and
// writes report the failure instead of the values the dead controller left behind.
TEST(VariablesOnTheBoard, AKilledBoardsVariablesAreNoValues) {
    BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    std::int32_t ci[1000] = {};
    double cd[1000] = {};
    ci[5] = 55, cd[5] = 5.5;
    ASSERT_EQ(wrci(5, ci), 1);
    ASSERT_EQ(wrcd(5, cd), 1);
    ASSERT_EQ(rdci(5, ci), 1);
    ASSERT_EQ(rdcd(5, cd), 1);
    board.Signal(SIGKILL);
    // A command through the mailbox (the CI variable as an object) times out once the board is
    // gone.
    ASSERT_TRUE(Eventually(
        [] {
            ATDescriptor d{0, 1, 3, 1000, 12, 5, 0};
            std::int32_t v = 0;
            return rdOptionInt(&d, &v) != 4;
        },
        120))
        << "a command to a killed board times out";
    ci[5] = 0, cd[5] = 0;
    EXPECT_NE(rdci(5, ci), 1);
    EXPECT_NE(rdcd(5, cd), 1);
    EXPECT_NE(wrci(5, ci), 1);
    EXPECT_NE(wrcd(5, cd), 1);
    EXPECT_NE(rdci(100, ci), 1);
    EXPECT_EQ(ci[5], 0);
    EXPECT_EQ(cd[5], 0.0);
}

}  // namespace
