// A host program inspects a running card's EtherCAT bus through libzmut5.so: the board program
// runs a simulated bus with one device of every row of the device table; every record the
// exports bring back equals what the same bus, configured the same way in this test process,
// holds.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "board_session.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/ecrt.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmut5.h"

using zmu::ecmaster::ec_get_axis_sc;
using zmu::ecmaster::ec_slaves_configure;
using zmu::ecmaster::kEcAxes;
using zmu::ecmaster::kEcDomains;

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;
namespace ze = zmu::ethercat;

// The bus of the board, configured in this process as the controller's start does it.
class Replica {
  public:
    Replica() {
        std::string error;
        auto bus = ze::LoadBusFile(EVERY_ROW_BUS, &error);
        EXPECT_NE(bus, nullptr) << error;
        ze::InstallBus(std::move(bus));
        master = ecrt_request_master(0);
        domains[0] = ecrt_master_create_domain(master);
        domains[1] = ecrt_master_create_domain(master);
        ec_slaves_configure(master, domains);
        ecrt_master_setup_distributed_clock(master, 1'000'000'000, 0, 1000);
        ecrt_master_activate(master);
        // The configured slaves take their PDO configuration on the way to OP, as on the board.
        for (int i = 0; i < 300; ++i) {
            ecrt_master_receive(master);
            for (int d = 0; d < 2; ++d)
                ecrt_domain_process(domains[d]), ecrt_domain_queue(domains[d]);
            ecrt_master_send(master);
        }
    }
    ~Replica() {
        ecrt_release_master(master);
        ze::InstallBus(nullptr);
    }
    ec_master_t* master;
    ec_domain_t* domains[kEcDomains] = {};
};

template <class T>
bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class EcBoard : public testing::Test {
  protected:
    EcBoard() : session("", {"--ecbus", EVERY_ROW_BUS}) {}

    // The option probe waits only about 3 ms (a kernel without it must not hold the host up); on
    // a loaded machine the controller may answer later, so a host asks again.
    static bool OptionAnswers() {
        for (int i = 0; i < 100; ++i)
            if (ec_chk_option() == 1) return true;
        return false;
    }

    // Waits until both domains' working counters are complete.
    bool UntilOperational(std::int32_t h) {
        for (int i = 0; i < 500; ++i) {
            wire::ec_ioctl_domain_t in{}, out{};
            if (ec_mxi_ioctl_domain(h, 0, &in) == 0 && ec_mxi_ioctl_domain(h, 1, &out) == 0 &&
                in.working_counter == in.expected_working_counter && in.working_counter != 0 &&
                out.working_counter == out.expected_working_counter)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    BoardSession session;
};

TEST_F(EcBoard, TheHostSeesTheBusAsTheMasterHoldsIt) {
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    ASSERT_TRUE(OptionAnswers());
    const std::int32_t h = ec_mxi_attach_master(0);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(UntilOperational(h)) << session.log();
    const std::string log = session.log();
    for (const char* m : {"ec_process: Starting...", "ec_process: Activating master...",
                          "ec_process: EC-Master Build Rev. 2610 - Started."})
        EXPECT_NE(log.find(m), std::string::npos) << m;

    Replica r;
    wire::ec_ioctl_master_t mr{};
    ASSERT_EQ(ec_mxi_ioctl_master(h, &mr), 0);
    const std::uint32_t n = ec_master_slave_count(r.master);
    EXPECT_EQ(mr.slave_count, n);
    EXPECT_EQ(mr.domain_count, 2u);
    EXPECT_EQ(mr.link_state, 1);

    for (std::uint32_t i = 0; i < n; ++i) {
        wire::ec_ioctl_slave_t host{}, own{};
        ASSERT_EQ(ec_mxi_ioctl_slave(h, static_cast<std::int32_t>(i), &host), 0) << i;
        own.position = static_cast<std::uint16_t>(i);
        ASSERT_EQ(ec_master_ioctl_slave(r.master, &own), 0);
        // Configured slaves run in OP; the drives without an axis of the card stay in PREOP.
        EXPECT_EQ(host.al_state, ec_get_axis_sc(kEcAxes + static_cast<int>(i)) != nullptr ? 8 : 2)
            << i;
        own.al_state = host.al_state;
        EXPECT_TRUE(Same(host, own)) << "slave " << i << " " << own.name;
        for (std::uint32_t s = 0; s < own.sync_count; ++s) {
            wire::ec_ioctl_slave_sync_t hs{}, os{};
            os.slave_position = own.position, os.sync_index = s;
            ASSERT_EQ(ec_mxi_ioctl_slave_sync(h, i, s, &hs), 0);
            ASSERT_EQ(ec_master_ioctl_slave_sync(r.master, &os), 0);
            EXPECT_TRUE(Same(hs, os)) << i << " sm " << s;
            for (std::uint32_t p = 0; p < os.pdo_count; ++p) {
                wire::ec_ioctl_slave_sync_pdo_t hp{}, op{};
                op.slave_position = own.position, op.sync_index = s, op.pdo_pos = p;
                ASSERT_EQ(ec_mxi_ioctl_slave_sync_pdo(h, i, s, p, &hp), 0);
                ASSERT_EQ(ec_master_ioctl_slave_sync_pdo(r.master, &op), 0);
                EXPECT_TRUE(Same(hp, op)) << i << " pdo " << p;
                for (std::uint32_t e = 0; e < op.entry_count; ++e) {
                    wire::ec_ioctl_slave_sync_pdo_entry_t he{}, oe{};
                    oe.slave_position = own.position, oe.sync_index = s, oe.pdo_pos = p;
                    oe.entry_pos = e;
                    ASSERT_EQ(ec_mxi_ioctl_slave_sync_pdo_entry(h, i, s, p, e, &he), 0);
                    ASSERT_EQ(ec_master_ioctl_slave_sync_pdo_entry(r.master, &oe), 0);
                    EXPECT_TRUE(Same(he, oe)) << i << " entry " << e;
                }
            }
        }
    }
    wire::ec_ioctl_slave_t beyond{};
    beyond.position = 0xEEEE;
    EXPECT_EQ(ec_mxi_ioctl_slave(h, static_cast<std::int32_t>(n), &beyond), -22);
    EXPECT_EQ(beyond.position, 0xEEEE) << "the caller's buffer stays as it was";

    for (std::uint32_t d = 0; d < 2; ++d) {
        wire::ec_ioctl_domain_t hd{}, od{};
        od.index = d;
        ASSERT_EQ(ec_mxi_ioctl_domain(h, d, &hd), 0);
        ASSERT_EQ(ec_master_ioctl_domain(r.master, &od), 0);
        od.working_counter = hd.working_counter;
        EXPECT_TRUE(Same(hd, od)) << "domain " << d;
        for (std::uint32_t f = 0; f < od.fmmu_count; ++f) {
            wire::ec_ioctl_domain_fmmu_t hf{}, of{};
            of.domain_index = d, of.fmmu_index = f;
            ASSERT_EQ(ec_mxi_ioctl_domain_fmmu(h, d, f, &hf), 0);
            ASSERT_EQ(ec_master_ioctl_domain_fmmu(r.master, &of), 0);
            EXPECT_TRUE(Same(hf, of)) << d << " fmmu " << f;
            // The EL1014 at ring position 3 shows its inputs 0x5 in the process data.
            if (d == 0 && of.slave_config_position == 3) {
                std::vector<std::uint8_t> data(od.data_size);
                ASSERT_EQ(ec_mxi_ioctl_domain_data(h, 0, static_cast<std::int32_t>(od.data_size),
                                                   data.data()),
                          0);
                EXPECT_EQ(data[of.logical_address - od.logical_base_address] & 0x0F, 0x5);
                std::vector<std::uint8_t> wrong(od.data_size + 1, 0xEE);
                EXPECT_EQ(ec_mxi_ioctl_domain_data(
                              h, 0, static_cast<std::int32_t>(od.data_size + 1), wrong.data()),
                          -75)
                    << "the master takes only the domain's size";
                EXPECT_EQ(wrong, std::vector<std::uint8_t>(od.data_size + 1, 0xEE));
            }
        }
    }

    // A handle the controller did not hand out is refused and nothing is touched.
    std::vector<std::uint8_t> untouched(240, 0x77);
    EXPECT_EQ(ec_mxi_ioctl_master(h + 1, untouched.data()), -22);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(240, 0x77));

    // A slave asked for PREOP goes there; then back to OP (the EL2008 at ring position 8).
    EXPECT_EQ(ec_mxi_ioctl_slave_state(h, 8, 2), 0);
    auto state_of = [&](std::int32_t pos) {
        wire::ec_ioctl_slave_t s{};
        ec_mxi_ioctl_slave(h, pos, &s);
        return s.al_state;
    };
    for (int i = 0; i < 200 && state_of(8) != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state_of(8), 2);
    EXPECT_EQ(ec_mxi_ioctl_salve_state(h, 8, 8), 0);
    for (int i = 0; i < 200 && state_of(8) != 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state_of(8), 8);
    EXPECT_EQ(ec_mxi_ioctl_slave_state(h, 8, 5), -22) << "no such AL state";
}

// The cable pulled with the bus running: the master sees the link go, the working counters
// drop, the controller reports it and keeps answering host commands; plugged in again, the bus
// returns to OP with complete working counters.
TEST_F(EcBoard, CablePulledAndPluggedIn) {
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    const std::int32_t h = ec_mxi_attach_master(0);
    ASSERT_TRUE(UntilOperational(h)) << session.log();
    session.Signal(SIGUSR1);
    bool down = false;
    for (int i = 0; i < 500 && !down; ++i) {
        wire::ec_ioctl_master_t m{};
        wire::ec_ioctl_domain_t d{};
        ASSERT_EQ(ec_mxi_ioctl_master(h, &m), 0) << "the controller keeps answering";
        ASSERT_EQ(ec_mxi_ioctl_domain(h, 0, &d), 0);
        down = m.link_state == 0 && d.working_counter == 0;
        if (!down) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(down);
    EXPECT_TRUE(OptionAnswers());
    std::int32_t sample = 0;
    EXPECT_EQ(rdSampleTime(&sample), 1) << "an ordinary command answers";
    // The master-state report follows within about a second of board time.
    EXPECT_TRUE(session.WaitForLog("ec_process: Link is down.", 10000)) << session.log();
    session.Signal(SIGUSR2);
    EXPECT_TRUE(UntilOperational(h)) << session.log();
    wire::ec_ioctl_slave_t s{};
    // The EL2008 (its sync manager watchdog took it out of OP while the cable was out).
    ASSERT_EQ(ec_mxi_ioctl_slave(h, 8, &s), 0);
    EXPECT_EQ(s.al_state, 8) << "the terminal is back in OP";
}

// A healthy bus starts quietly: every device of the device table is found by its slave type
// (the drives that no axis takes are named as unused), and the master's start loses no cycle.
TEST_F(EcBoard, EveryDeviceIsFoundByItsSlaveType) {
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    const std::int32_t h = ec_mxi_attach_master(0);
    ASSERT_TRUE(UntilOperational(h)) << session.log();
    const std::string log = session.log();
    EXPECT_EQ(log.find("No Slave Type found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown EtherCAT Device"), std::string::npos) << log;
    // The drives that no axis takes, in one line.
    const std::string line = "EtherCAT: no axis takes the drives at positions ";
    const std::size_t unused = log.find(line);
    EXPECT_NE(unused, std::string::npos) << log;
    EXPECT_EQ(log.find("no axis takes", unused + line.size()), std::string::npos) << log;
}

// Two axes on drives: the first cycles, while the slaves are on their way to OP, are no
// communication loss.
TEST(EcBoardStart, DrivesOnTheirWayToOpAreNoLostCycles) {
    BoardSession session("MT0=100\nMT1=100\n", {"--ecbus", DRIVES_BUS});
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    ASSERT_TRUE(session.WaitForLog("ec_process: AL states: 0x08.", 30000)) << session.log();
    // The cycles after OP: the drives answer; a loss would be counted and reported by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string log = session.log();
    EXPECT_EQ(log.find("Communication errors"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cycles lost"), std::string::npos) << log;
}

// A drive whose frames pass it only after its SYNC0 event: the host reads it in SAFEOP with the
// error flag while the drive before it runs in OP, and the EtherCAT state word reports the output
// domain's working counter as faulty.
TEST(EcBoardStart, ADriveThatGetsItsFramesAfterSync0StaysOutOfOp) {
    BoardSession session("MT0=100\nMT1=100\n", {"--ecbus", LATE_SYNC0_BUS});
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    std::int32_t h = 0;
    for (int i = 0; i < 500 && h == 0; ++i) {
        if (ec_chk_option() == 1) h = ec_mxi_attach_master(0);
        if (h == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(h, 0) << session.log();
    bool first_op = false, second_op = false, second_refused = false, output_fault = false;
    for (int i = 0; i < 1000 && !(first_op && second_refused && output_fault); ++i) {
        wire::ec_ioctl_slave_t first{}, second{};
        ASSERT_EQ(ec_mxi_ioctl_slave(h, 1, &first), 0);
        ASSERT_EQ(ec_mxi_ioctl_slave(h, 2, &second), 0);
        first_op = first_op || (first.al_state == 8 && first.error_flag == 0);
        second_op = second_op || second.al_state == 8;
        second_refused = second_refused || (second.al_state == 4 && second.error_flag == 1);
        std::int32_t state = 0;
        ASSERT_EQ(rdSysVarInt(601, &state), 0);
        output_fault = output_fault || (state & 0x2) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(first_op) << session.log();
    EXPECT_FALSE(second_op) << "the late drive never reaches OP";
    EXPECT_TRUE(second_refused) << session.log();
    EXPECT_TRUE(output_fault) << "output domain in working-counter error";
}

// A board started without a bus is a controller without the EtherCAT option: no master start,
// state word 0 (no event 7), no interface error, the error register clear, no master to attach.
TEST(EcBoardStart, WithoutABusThereIsNoEtherCat) {
    BoardSession session("");
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    std::int32_t state = -1;
    ASSERT_EQ(rdSysVarInt(601, &state), 0);
    EXPECT_EQ(state, 0) << "the EtherCAT state word's error bits (event 7)";
    std::int32_t reg = -1;
    ASSERT_EQ(rdErrorReg(&reg), 1);
    EXPECT_EQ(reg, 0);
    EXPECT_EQ(ec_mxi_attach_master(0), 0);
    const std::string log = session.log();
    for (const char* text : {"ec_process", "Error in IFS Register", "Communication errors"})
        EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
}

}  // namespace
