// What the master's query records tell of the bus: the cabling of every port on a bus with a
// junction and branches, the frame and byte rates, the process data's names as the devices
// carry them, and the E-Bus currents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ec_fixture.h"

namespace zmu::ethercat::testing {
namespace {

namespace wire = zmu::wire;

// 0 EK1100 ─B─ 1 EL1014 ─B─ 2 EL2004
//          └C─ 3 EK1122 ─D─ 4 EK1100 ─B─ 5 EL1809
//                       └C─ 6 AKD ─B─ 7 AKD
constexpr const char* kTreeBus =
    "EK1100\n"
    "EL1014\n"
    "EL2004\n"
    "EK1122 on=0:C\n"
    "EK1100 on=3:D\n"
    "EL1809\n"
    "AKD on=3:C\n"
    "AKD\n";

wire::ec_ioctl_slave_t SlaveRecord(ec_master_t* master, std::uint16_t position) {
    wire::ec_ioctl_slave_t r{};
    r.position = position;
    EXPECT_EQ(ec_master_ioctl_slave(master, &r), 0) << position;
    return r;
}

TEST_F(Ec, PortsNameTheUpstreamAndTheSlavesOnEachPort) {
    Load(kTreeBus);
    constexpr std::uint16_t kNone = 0xFFFF;
    const struct {
        std::uint16_t position;
        std::uint16_t next[4];  // port 0: upstream; ports 1 to 3: the slave on it
        std::uint8_t link[4];
    } cases[] = {
        {0, {kNone, 1, 3, kNone}, {1, 1, 1, 0}},  // port 0 to the master
        {1, {0, 2, kNone, kNone}, {1, 1, 0, 0}},     {2, {1, kNone, kNone, kNone}, {1, 0, 0, 0}},
        {3, {0, kNone, 6, 4}, {1, 0, 1, 1}},         {4, {3, 5, kNone, kNone}, {1, 1, 0, 0}},
        {5, {4, kNone, kNone, kNone}, {1, 0, 0, 0}}, {6, {3, 7, kNone, kNone}, {1, 1, 0, 0}},
        {7, {6, kNone, kNone, kNone}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const wire::ec_ioctl_slave_t r = SlaveRecord(master, c.position);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(r.ports[p].next_slave, c.next[p]) << "slave " << c.position << " port " << p;
            EXPECT_EQ(r.ports[p].link_up, c.link[p]) << "slave " << c.position << " port " << p;
            EXPECT_EQ(r.ports[p].signal_detected, c.link[p])
                << "slave " << c.position << " port " << p;
        }
    }
    // Ports a device does not have are not implemented; an open port it has closes the loop.
    const wire::ec_ioctl_slave_t terminal = SlaveRecord(master, 2);
    EXPECT_EQ(terminal.ports[1].loop_closed, 1);
    EXPECT_EQ(terminal.ports[2].desc, 0u);
    EXPECT_EQ(terminal.ports[2].loop_closed, 0);
    EXPECT_NE(SlaveRecord(master, 3).ports[3].desc, 0u) << "the junction has port D";
}

TEST_F(Ec, CouplersSupplyTheEbusAndTerminalsDrawFromIt) {
    Load(kTreeBus);
    EXPECT_EQ(SlaveRecord(master, 0).current_on_ebus, -2000);
    EXPECT_GT(SlaveRecord(master, 1).current_on_ebus, 0);
    EXPECT_GT(SlaveRecord(master, 3).current_on_ebus, 0) << "the junction draws";
    EXPECT_EQ(SlaveRecord(master, 6).current_on_ebus, 0) << "a drive is not on the E-Bus";
}

TEST_F(Ec, ProcessDataCarriesTheDevicesNames) {
    Load(kTreeBus);
    const struct {
        std::uint16_t position;
        std::uint32_t sync, pdo;
        int entry;  // -1: the PDO's name
        const char* name;
    } cases[] = {
        {1, 0, 0, -1, "Channel 1"},      {1, 0, 3, -1, "Channel 4"},
        {1, 0, 2, 0, "Input"},           {2, 0, 1, 0, "Output"},
        {6, 3, 0, 0, "Statusword"},      {6, 3, 0, 1, "Position actual value"},
        {6, 2, 0, 1, "Target position"}, {6, 2, 0, 5, ""},  // a gap has no name
    };
    for (const auto& c : cases) {
        std::string name;
        if (c.entry < 0) {
            wire::ec_ioctl_slave_sync_pdo_t r{};
            r.slave_position = c.position, r.sync_index = c.sync, r.pdo_pos = c.pdo;
            ASSERT_EQ(ec_master_ioctl_slave_sync_pdo(master, &r), 0);
            name.assign(r.name, strnlen(r.name, sizeof r.name));
        } else {
            wire::ec_ioctl_slave_sync_pdo_entry_t r{};
            r.slave_position = c.position, r.sync_index = c.sync, r.pdo_pos = c.pdo;
            r.entry_pos = static_cast<std::uint32_t>(c.entry);
            ASSERT_EQ(ec_master_ioctl_slave_sync_pdo_entry(master, &r), 0);
            name.assign(r.name, strnlen(r.name, sizeof r.name));
        }
        EXPECT_EQ(name, c.name) << "slave " << c.position << " sync " << c.sync << " pdo " << c.pdo
                                << " entry " << c.entry;
    }
}

// One second of bus time at 1 ms per cycle with the domains, the clocks and the monitor in
// frames: the 1 s rates show the frames and bytes of that second, the longer means less.
TEST_F(Ec, RatesFollowTheFramesOfEachSecondOfBusTime) {
    Load(kTreeBus);
    ASSERT_EQ(ecrt_slave_config_reg_pdo_entry(Config(1), 0x3101, 1, in, nullptr), 0);
    Activate();
    wire::ec_ioctl_master_t mr{};
    Cycle(999);
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    EXPECT_EQ(mr.tx_frame_rates[0], 0) << "no full second yet";
    Cycle(1);
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    const std::uint64_t tx0 = mr.tx_count, bytes0 = mr.tx_bytes;
    Cycle(1000);
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    const auto frames = static_cast<std::int64_t>(mr.tx_count - tx0);
    const auto bytes = static_cast<std::int64_t>(mr.tx_bytes - bytes0);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(mr.tx_frame_rates[0], frames * 1000);
    EXPECT_EQ(mr.rx_frame_rates[0], frames * 1000) << "every frame came back";
    EXPECT_EQ(mr.tx_byte_rates[0], bytes);
    EXPECT_EQ(mr.rx_byte_rates[0], bytes);
    EXPECT_EQ(mr.loss_rates[0], 0);
    EXPECT_GT(mr.tx_frame_rates[1], 0);
    EXPECT_LT(mr.tx_frame_rates[1], mr.tx_frame_rates[0]) << "the 10 s mean lags";
    EXPECT_LT(mr.tx_frame_rates[2], mr.tx_frame_rates[1]) << "the 60 s mean lags more";
    EXPECT_EQ(mr.dev_tx_frame_rates[0], mr.tx_frame_rates[0]);

    // Frames lost on the wire show as a loss rate in the next second.
    InstalledBus()->DropFrames(50);
    Cycle(1000);
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    EXPECT_EQ(mr.loss_rates[0], 50 * 1000);
    EXPECT_EQ(mr.rx_frame_rates[0], mr.tx_frame_rates[0] - 50 * 1000);
}

}  // namespace
}  // namespace zmu::ethercat::testing
