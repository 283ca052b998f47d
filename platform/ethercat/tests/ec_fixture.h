// A bus with a master 0 for the master's tests: built from a description, requested, and
// cycled the way the controller's sample does (receive, process, application time, clocks,
// queue, monitor, send).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/ecrt.h"
#include "zmu/ethercat/sim.h"

namespace zmu::ethercat::testing {

// Installs a simulated bus from a textual description and requests the master whose two domains
// and application time the tests share. A test calls Load first, makes its configurations and
// registrations, then calls Activate and after that Cycle. Activate leaves app_time at the value
// it gave the clock setup, and Cycle counts on from there. TearDown releases the master before it
// removes the bus.
class Ec : public ::testing::Test {
  protected:
    void Load(const std::string& slaves) {
        std::string error;
        auto bus = ParseBusDescription("ECSIM V1.0\n" + slaves, "test.ecbus", &error);
        ASSERT_NE(bus, nullptr) << error;
        InstallBus(std::move(bus));
        master = ecrt_request_master(0);
        ASSERT_NE(master, nullptr);
        in = ecrt_master_create_domain(master);
        out = ecrt_master_create_domain(master);
    }
    void TearDown() override {
        // A test that has released the master itself sets the pointer to null, which prevents a
        // second release here.
        if (master != nullptr) ecrt_release_master(master);
        InstallBus(nullptr);
    }
    ec_slave_config_t* Config(std::uint16_t position) {
        ec_slave_info_t info;
        EXPECT_EQ(ecrt_master_get_slave(master, position, &info), 0);
        return ecrt_master_slave_config(master, 0, position, info.vendor_id, info.product_code);
    }
    void Activate() {
        ASSERT_EQ(ecrt_master_setup_distributed_clock(master, 1000 * kCycle, 0, 1000), 0);
        ASSERT_EQ(ecrt_master_activate(master), 0);
        app_time = 1000 * kCycle;
    }
    void Cycle(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ecrt_master_receive(master);
            // Evaluates the monitor datagram queued by the previous cycle, so it has to follow the
            // receive.
            deviation = ecrt_master_sync_monitor_process(master);
            ecrt_domain_process(in);
            ecrt_domain_process(out);
            // Advanced before it is handed over: the first cycle after Activate reports 1001 *
            // kCycle, and app_time still holds the last value sent when Cycle returns.
            app_time += kCycle;
            ecrt_master_application_time(master, app_time);
            ecrt_master_sync_reference_clock(master);
            ecrt_master_sync_slave_clocks(master);
            ecrt_domain_queue(in);
            ecrt_domain_queue(out);
            ecrt_master_sync_monitor_queue(master);
            ecrt_master_send(master);
        }
    }
    ec_domain_state_t State(ec_domain_t* d) {
        ec_domain_state_t s{};
        ecrt_domain_state(d, &s);
        return s;
    }
    Slave& At(std::size_t i) { return InstalledBus()->slave(i); }

    static constexpr std::uint64_t kCycle = 1'000'000;
    ec_master_t* master = nullptr;
    ec_domain_t* in = nullptr;
    ec_domain_t* out = nullptr;
    std::uint64_t app_time = 0;
    std::uint32_t deviation = 0;  // of the last cycle's receive
};

}  // namespace zmu::ethercat::testing
