// SYNC0 in the simulated bus: a distributed-clock slave takes the outputs of a cycle's frame at
// its SYNC0 event. A frame that passes the slave after the event leaves the previous outputs in
// force and counts a sync error; past the counter's limit the slave leaves OP with AL status
// code 0x001A and refuses OP while its frames keep coming late. Without SYNC0 the outputs are
// taken with the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ec_fixture.h"
#include "zmu/ethercat/drive402.h"

namespace zmu::ethercat::testing {
namespace {

constexpr std::uint16_t kNoDc = 0xFFFF;

class Sync0 : public Ec {
  protected:
    // Drives at every position of `drives`, each with its control word and target position
    // registered and the DC set-up `assign`/`shift` (kNoDc: no DC set-up at all).
    void Start(const std::string& bus, std::initializer_list<std::uint16_t> drives,
               std::uint16_t assign, std::int32_t shift) {
        Load(bus);
        for (std::uint16_t p : drives) {
            ec_slave_config_t* sc = Config(p);
            target[p] = ecrt_slave_config_reg_pdo_entry(sc, 0x607A, 0, out, nullptr);
            ASSERT_GE(target[p], 0);
            ASSERT_GE(ecrt_slave_config_reg_pdo_entry(sc, 0x6041, 0, in, nullptr), 0);
            if (assign != kNoDc) ecrt_slave_config_dc(sc, assign, kCycle, shift, 0, 0);
        }
        Activate();
        Cycle(10);
    }
    void SetTarget(std::uint16_t p, std::int32_t v) {
        std::memcpy(ecrt_domain_data(out) + target[p], &v, 4);
    }
    std::int32_t DriveTarget(std::uint16_t p) {
        return static_cast<std::int32_t>(At(p).Find(0x607A, 0)->value);
    }
    std::uint16_t AlStatusCode(std::uint16_t p) {
        std::uint8_t b[2] = {};
        EXPECT_TRUE(At(p).ReadRegisters(0x0134, b, 2));
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    // The drive follows a new target one cycle after the frame that carries it.
    bool Follows(std::uint16_t p, std::int32_t v) {
        SetTarget(p, v);
        Cycle();
        return DriveTarget(p) == v;
    }

    int target[8] = {};
};

// A small bus: the frame leaves about 12 µs after the cycle's start and has passed the drive of
// position 1 some 10 µs later.
struct Case {
    const char* what;
    const char* bus;
    std::uint16_t assign;
    std::int32_t shift;
    bool in_time;
};
constexpr Case kCases[] = {
    {"SYNC0 well after the frame", "EK1100\nAKD\n", 0x0300, 400'000, true},
    {"SYNC0 at the cycle's end (shift 0)", "EK1100\nAKD\n", 0x0300, 0, true},
    {"shift of one cycle less 100 us", "EK1100\nAKD\n", 0x0300, 900'000, true},
    {"shift of two cycles plus 400 us", "EK1100\nAKD\n", 0x0300, 2'400'000, true},
    {"shift too small for the frame", "EK1100\nAKD\n", 0x0300, 15'000, false},
    {"a negative shift that leaves 15 us", "EK1100\nAKD\n", 0x0300, -985'000, false},
    {"a long line before the drive", "EK1100\nAKD wire_delay=500000\n", 0x0300, 400'000, false},
    {"a long line before the coupler", "EK1100 wire_delay=395000\nAKD\n", 0x0300, 400'000, false},
    {"cyclic unit on, SYNC0 off", "EK1100\nAKD\n", 0x0100, 15'000, true},
    {"no DC set-up", "EK1100\nAKD wire_delay=500000\n", kNoDc, 0, true},
};

TEST_F(Sync0, TheFrameMustPassTheSlaveBeforeItsSync0Event) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Start(c.bus, {1}, c.assign, c.shift);
        if (c.in_time) {
            EXPECT_EQ(At(1).al_state(), EC_AL_STATE_OP);
            EXPECT_TRUE(Follows(1, 1000));
            EXPECT_TRUE(Follows(1, -2000));
            EXPECT_EQ(At(1).sync_errors(), 0u);
            EXPECT_EQ(State(out).wc_state, EC_WC_COMPLETE);
        } else {
            // SYNC0 comes before the outputs in every cycle: OP is refused with a sync error.
            EXPECT_EQ(At(1).al_state(), EC_AL_STATE_SAFEOP);
            EXPECT_GT(At(1).sync_errors(), 5u);
            EXPECT_FALSE(Follows(1, 1000));
            EXPECT_NE(State(out).wc_state, EC_WC_COMPLETE);
            EXPECT_EQ(AlStatusCode(1), 0x001A);
        }
        TearDown();
        master = nullptr;
    }
}

// Every slave's frame arrives later than the one before it: the drive behind a long line misses
// its SYNC0, the one before it does not.
TEST_F(Sync0, ArrivalFollowsTheRingPosition) {
    Start("EK1100\nAKD\nEK1100 wire_delay=200000\nAKD\n", {1, 3}, 0x0300, 150'000);
    EXPECT_EQ(At(1).al_state(), EC_AL_STATE_OP);
    EXPECT_EQ(At(3).al_state(), EC_AL_STATE_SAFEOP);
    EXPECT_TRUE(Follows(1, 77));
    EXPECT_EQ(At(1).sync_errors(), 0u);
    EXPECT_GT(At(3).sync_errors(), 0u);
}

// A drive in OP whose frames start to come late: it keeps the previous outputs, counts, and
// after the count leaves OP as the master reads it; when the frames are in time again it comes
// back to OP and follows.
TEST_F(Sync0, LateFramesKeepThePreviousOutputsUntilTheSlaveLeavesOp) {
    Start("EK1100\nAKD\n", {1}, 0x0300, 400'000);
    ASSERT_EQ(At(1).al_state(), EC_AL_STATE_OP);
    ASSERT_TRUE(Follows(1, 500));

    At(1).SetWireDelay(450'000);
    int late_in_op = 0;
    for (std::int32_t v = 600; At(1).al_state() == EC_AL_STATE_OP && late_in_op < 20; v += 100) {
        EXPECT_FALSE(Follows(1, v)) << "frame " << late_in_op;
        EXPECT_EQ(DriveTarget(1), 500) << "the previous outputs stay in force";
        ++late_in_op;
    }
    EXPECT_EQ(late_in_op, 3) << "the counter's limit is passed at the third late event";
    EXPECT_EQ(At(1).sync_errors(), 3u);

    ec_slave_info_t info{};
    ASSERT_EQ(ecrt_master_get_slave(master, 1, &info), 0);
    EXPECT_EQ(info.al_state, EC_AL_STATE_SAFEOP);
    EXPECT_EQ(info.error_flag, 1);
    EXPECT_EQ(AlStatusCode(1), 0x001A);
    Cycle(10);
    EXPECT_EQ(At(1).al_state(), EC_AL_STATE_SAFEOP) << "OP is refused while SYNC0 comes first";
    EXPECT_NE(State(out).wc_state, EC_WC_COMPLETE);

    At(1).SetWireDelay(0);
    Cycle(6);
    EXPECT_EQ(At(1).al_state(), EC_AL_STATE_OP);
    EXPECT_FALSE(At(1).error_flag());
    EXPECT_EQ(AlStatusCode(1), 0);
    EXPECT_TRUE(Follows(1, 4242));
}

// Single late events now and then do not pass the limit: good events count the counter down.
TEST_F(Sync0, ScatteredLateEventsAreWorkedOff) {
    Start("EK1100\nAKD\n", {1}, 0x0300, 400'000);
    ASSERT_EQ(At(1).al_state(), EC_AL_STATE_OP);
    for (int round = 0; round < 10; ++round) {
        At(1).SetWireDelay(450'000);
        Cycle();
        At(1).SetWireDelay(0);
        Cycle(3);
        ASSERT_EQ(At(1).al_state(), EC_AL_STATE_OP) << round;
    }
    EXPECT_EQ(At(1).sync_errors(), 10u);
}

}  // namespace
}  // namespace zmu::ethercat::testing
