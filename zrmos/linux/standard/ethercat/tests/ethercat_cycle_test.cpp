// The EtherCAT master cycle against the simulated bus, in simulated board time: start and its
// messages, the failed start without a bus, the supervision timelines of the state word, the
// master-state report, the distributed-clock application time and send hook, resync, stop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_motion.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"

using namespace zmu::ecmaster;

namespace {

namespace ze = zmu::ethercat;
namespace zb = zmu::board;

constexpr const char* kBus =
    "ECSIM V1.0\n"
    "EK1100\n"
    "EL1014 inputs=0x3\n"
    "EL2008\n"
    "AKD\n"
    "AKD\n";

class EcCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
        sg.sampletime = 1000;
        window.reserve(0, 64);  // offset 0 is the null reference
        EcRecords r;
        r.window = &window;
        EcServices s;
        s.ControllerReset = [] { return true; };
        EcAttach(r, s);
        // Every axis a cyclic synchronous position axis, so that the drives of the buses are
        // configured and bound.
        for (std::size_t i = 0; i < axes.size(); ++i) {
            axes[i].an = static_cast<std::int32_t>(i);
            axes[i].motortype = 100;
        }
        // The shared records as the axis controllers (their fake) hold them.
        osinfo.count = 26;
        fake_motion::ctrlr_records.cncp = &cp;
        fake_motion::ctrlr_records.sysglobal = &sg;
        fake_motion::ctrlr_records.gdc = axes.data();
        fake_motion::ctrlr_records.osinfo = &osinfo;
    }
    void TearDown() override {
        kernel.reset();
        ze::InstallBus(nullptr);
        EcAttach(EcRecords{});
        fake_motion::ctrlr_records = {};
    }
    void Bus(const char* text) {
        std::string error;
        auto bus = ze::ParseBusDescription(text, "bus", &error);
        ASSERT_NE(bus, nullptr) << error;
        ze::InstallBus(std::move(bus));
    }
    // Runs `body` in a context of the board kernel until it ends.
    void Run(std::function<void()> body) {
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, std::move(body));
        ASSERT_TRUE(kernel->run_until_done(c));
    }
    // One running sample: the input step, then the output step.
    void Sample(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ec_process_inputs();
            ec_process_outputs();
            ++sg.samplecount;
        }
    }
    // Samples until the input domain's working counter is complete; their number.
    int UntilComplete() {
        for (int i = 1; i <= 50; ++i) {
            Sample();
            ec_ioctl_domain_t_check();
            if (complete_) return i;
        }
        return -1;
    }
    void ec_ioctl_domain_t_check() {
        zmu::wire::ec_ioctl_domain_t d{};
        ec_master_ioctl_domain(ec_process_master(), &d);
        zmu::wire::ec_ioctl_domain_t o{};
        o.index = 1;
        ec_master_ioctl_domain(ec_process_master(), &o);
        complete_ = d.working_counter == d.expected_working_counter && d.working_counter != 0 &&
                    o.working_counter == o.expected_working_counter;
    }
    ze::Slave& At(std::size_t i) { return ze::InstalledBus()->slave(i); }

    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 16);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    zmu::wire::SysGlobal sg{};
    zmu::wire::gcncp cp{};
    std::vector<zmu::wire::GdC> axes = std::vector<zmu::wire::GdC>(26);
    zmu::wire::tosinfos osinfo{};
    std::unique_ptr<zb::Kernel> kernel;
    bool complete_ = false;
};

TEST_F(EcCycle, StartOnABusOfEveryDeviceRow) {
    std::string error;
    auto bus = ze::LoadBusFile(EVERY_ROW_BUS, &error);
    ASSERT_NE(bus, nullptr) << error;
    const std::size_t slaves = bus->size();
    ze::InstallBus(std::move(bus));
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        EXPECT_EQ(cp.ecstate, 3);
        const EcProcess p = ec_process_snapshot();
        EXPECT_EQ(p.cycleNS, 1'000'000u);
        EXPECT_EQ(p.low_ns, 2000);
        EXPECT_EQ(p.high_ns, 50000);
        EXPECT_EQ(p.wc_min_good_cycles, 2000);
        EXPECT_EQ(p.dcTime % 1'000'000, 0u);
        EXPECT_EQ(sg.ecfaultresetlimit, 10);
        EXPECT_NE(sg.ecdomain.offset(), 0u);
        EXPECT_NE(sg.ecdomainout.offset(), 0u);
        // No working counter yet, but the input domain expects one: the query answers.
        EXPECT_EQ(getSlaveAL(0), ze::InstalledBus()->slave(0).al_state());
        const int op = UntilComplete();
        ASSERT_GT(op, 0);
        Sample(1000);  // 2000 good countdowns over both domains
        EXPECT_EQ(cp.ecstate, 0);
        // Configured slaves reach OP; the drives beyond the 26 axes stay unconfigured in PREOP.
        std::size_t configured = 0;
        for (std::size_t i = 0; i < slaves; ++i) {
            const bool sc = ec_get_axis_sc(kEcAxes + static_cast<int>(i)) != nullptr;
            configured += sc;
            EXPECT_EQ(getSlaveAL(static_cast<std::int32_t>(i)), sc ? 8 : 2) << i;
        }
        EXPECT_EQ(configured, slaves - 11) << "eleven drives beyond the 26 axes";
        EXPECT_EQ(getSlaveAL(static_cast<std::int32_t>(slaves)), -1);
        char name[64];
        ASSERT_EQ(getSlaveName(33, name), 0);
        EXPECT_STREQ(name, "Kollmorgen AKD EtherCAT Drive (CoE)");
        EXPECT_EQ(getSlaveCount(), slaves);
        EXPECT_EQ(ec_master_stop(), 0);
        EXPECT_EQ(cp.ecstate, 0x10007);
        EXPECT_EQ(ec_process_snapshot().domain_wcerrs[0], 2u);
        EXPECT_EQ(ec_process_snapshot().domain_wcerrs[1], 2u);
        EXPECT_EQ(sg.ecdomain.offset(), 0u);
    });
    const std::string text = log.text();
    const char* order[] = {"ec_process: Starting...",
                           "ec_process: Registering domain[EC_ZRMOS_DOMAIN_INPUT] ...",
                           "ec_process: Registering domain[EC_ZRMOS_DOMAIN_OUTPUT] ...",
                           "ec_process: Activating master... (tac: 0)",
                           "ec_process: EC-Master Build Rev. 2610 - Started.",
                           "ec_process: Releasing master..."};
    std::size_t at = 0;
    for (const char* m : order) {
        const std::size_t found = text.find(m, at);
        ASSERT_NE(found, std::string::npos) << m << "\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("ec_process: " + std::to_string(slaves) + " slave(s)."), std::string::npos);
    EXPECT_NE(text.find("ec_process: AL states: 0x0A."), std::string::npos) << "OP and PREOP";
}

TEST_F(EcCycle, WithoutABusTheStartFailsAndTheCycleIdles) {
    zb::LogCapture log;
    Run([&] {
        EXPECT_EQ(ec_master_start(), -16);
        EXPECT_EQ(cp.ecstate, 0x10003);
        Sample(5);
        EXPECT_EQ(cp.ecstate, 0x10003);
        EXPECT_EQ(ecrt_attach_master(0), 0);
        EXPECT_EQ(getSlaveAL(0), -1);
        EXPECT_EQ(setDebugLevel(1), -12);
    });
    EXPECT_TRUE(
        log.contains("ec_process: Requesting master 0 failed.\n"
                     "ec_process: Failed to load. Aborting."))
        << log.text();
}

// Fault scripts against the state word, once the bus runs well: samples from the fault on.
TEST_F(EcCycle, SupervisionTimelines) {
    enum Fault { kNone, kLoseFrame, kLinkDown, kLinkUp };
    struct Script {
        const char* name;
        std::vector<Fault> faults;  // per sample, before its output step
        std::vector<int> expected;  // state word after each sample
    };
    // Stable time 5 ms: 10 good countdowns, that is 5 samples of both domains.
    const Script scripts[] = {
        {"one lost frame is not reported", {kLoseFrame, kNone, kNone, kNone}, {0, 0, 0, 0}},
        {"two lost frames are not reported",
         {kLoseFrame, kLoseFrame, kNone, kNone, kNone},
         {0, 0, 0, 0, 0}},
        {"the third incomplete sample sets the bits; good after the counted cycles",
         {kLoseFrame, kLoseFrame, kLoseFrame, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
          kNone},
         {0, 0, 0, 3, 3, 3, 3, 3, 3, 0, 0}},
    };
    Bus(kBus);
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        ASSERT_GT(UntilComplete(), 0);
        Sample(10);
        ASSERT_EQ(cp.ecstate, 0);
        for (const Script& s : scripts) {
            std::vector<int> seen;
            for (std::size_t i = 0; i < s.expected.size(); ++i) {
                const Fault f = i < s.faults.size() ? s.faults[i] : kNone;
                ec_process_inputs();
                if (f == kLoseFrame) ze::InstalledBus()->DropFrames(1);
                ec_process_outputs();
                seen.push_back(cp.ecstate);
            }
            EXPECT_EQ(seen, s.expected) << s.name;
            Sample(12);
            ASSERT_EQ(cp.ecstate, 0) << s.name;
        }
        ec_master_stop();
    });
}

TEST_F(EcCycle, RightAfterTheStartTheFirstIncompleteSampleReports) {
    Bus(kBus);
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        EXPECT_EQ(ec_process_snapshot().domain_wcerrs[0], 2u);
        Sample();  // no frame has come back yet: incomplete
        EXPECT_EQ(ec_process_snapshot().domain_wcerrs[0], 3u);
        EXPECT_EQ(ec_process_snapshot().domain_wcerrs[1], 3u);
        EXPECT_EQ(cp.ecstate, 3);
        // From here the bits stay until a sample begins with the good-cycle count run down.
        bool cleared = false;
        for (int i = 0; i < 40 && !cleared; ++i) {
            const int wait = ec_process_snapshot().wc_wait_cycles;
            Sample();
            cleared = cp.ecstate == 0;
            EXPECT_EQ(cleared, wait == 0) << "sample " << i + 2;
        }
        EXPECT_TRUE(cleared);
        ec_master_stop();
    });
}

TEST_F(EcCycle, CablePulledAndBack) {
    Bus(kBus);
    sg.sampletime = 250;
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        ASSERT_GT(UntilComplete(), 0);
        Sample(300);
        ASSERT_EQ(cp.ecstate, 0);
        ze::InstalledBus()->SetLink(false);
        Sample(300);
        EXPECT_EQ(cp.ecstate, 3);
        EXPECT_EQ(At(3).al_state(), 4) << "the drive's watchdog took it to SAFEOP";
        ze::InstalledBus()->SetLink(true);
        Sample(300);
        EXPECT_EQ(cp.ecstate, 0);
        EXPECT_EQ(At(3).al_state(), 8);
        ec_master_stop();
    });
    const std::string t = log.text();
    const std::size_t down = t.find("ec_process: Link is down.");
    ASSERT_NE(down, std::string::npos) << t;
    const std::size_t none = t.rfind("ec_process: 0 slave(s).", down);
    ASSERT_NE(none, std::string::npos);
    EXPECT_NE(t.find("ec_process: AL states: 0x00.", none), std::string::npos);
    EXPECT_NE(t.find("ec_process: Link is up.", down), std::string::npos);
}

// The report runs every sample-time-in-µs + 1 samples: the counter is reloaded at samples 1,
// 1 + (T + 1), ...
TEST_F(EcCycle, TheMasterStateReportsRate) {
    for (int us : {1000, 250}) {
        Bus(kBus);
        sg.sampletime = us;
        Run([&] {
            ASSERT_EQ(ec_master_start(), 0);
            std::vector<int> reports;
            for (int s = 1; s <= 2 * (us + 1) + 1; ++s) {
                Sample();
                if (ec_process_snapshot().counter == us) reports.push_back(s);
            }
            EXPECT_EQ(reports, (std::vector<int>{1, us + 2, 2 * us + 3})) << us;
            ec_master_stop();
        });
        ze::InstallBus(nullptr);
    }
}

TEST_F(EcCycle, ApplicationTimeSendHookAndResync) {
    Bus(kBus);
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_request_dc_resync(1);  // before the first output step: dropped
        const std::uint64_t t0 = ec_process_snapshot().dcTime;
        Sample();
        EXPECT_EQ(ec_process_snapshot().dc_resync_sm, 0);
        EXPECT_EQ(ec_process_snapshot().dcTime, t0 + 1'000'000);
        // The reference clock (first DC slave, ring position 3) got the time the hook wrote.
        EXPECT_EQ(static_cast<std::uint32_t>(At(3).system_time()),
                  static_cast<std::uint32_t>(t0 + 1'000'000 + 12000));
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t before = ec_process_snapshot().dcTime;
            Sample();
            const std::uint64_t now = ec_process_snapshot().dcTime;
            EXPECT_EQ(now, before + 1'000'000);
            EXPECT_EQ(now % 1'000'000, 0u);
            zmu::wire::ec_ioctl_master_t m{};
            ec_master_ioctl_master(ec_process_master(), &m);
            EXPECT_EQ(m.app_time, now) << "handed to the master each output step";
        }
        ASSERT_GT(UntilComplete(), 0);
        Sample(1100);
        ASSERT_EQ(cp.ecstate, 0);

        // Resync: state 1 (no reference write, hook idle), state 2 (time taken), both domains
        // in error meanwhile.
        // The reference clock jumps by 7.3 cycles; a resync takes its time over.
        ec_request_dc_resync(2);
        At(3).DcJump(7'300'000);
        Sample();
        EXPECT_EQ(ec_process_snapshot().dc_resync_sm, 2);
        EXPECT_EQ(static_cast<std::uint32_t>(At(3).system_time()),
                  static_cast<std::uint32_t>(ec_process_snapshot().dcTime + 12000 + 7'300'000))
            << "no reference write while resynchronising";
        const std::int64_t read = At(3).system_time();  // what this sample's frame read
        Sample();
        EXPECT_EQ(ec_process_snapshot().dc_resync_sm, 0);
        const std::uint64_t synced = ec_process_snapshot().dcTime;
        EXPECT_EQ(synced, static_cast<std::uint64_t>(read) / 1'000'000 * 1'000'000 + 2'000'000);
        EXPECT_EQ(cp.ecstate, 3) << "both domains report an error during the resync";

        // A silent system-time monitor: the warning, and the time counts on from the last good
        // value instead of 0.
        ze::InstalledBus()->SilenceSystemTimeMonitor(true);
        ec_request_dc_resync(1);
        Sample();
        const std::uint64_t before = ec_process_snapshot().dcTime;
        Sample();
        EXPECT_EQ(ec_process_snapshot().dcTime, before + 1'000'000);
        ze::InstalledBus()->SilenceSystemTimeMonitor(false);

        EXPECT_EQ(setDebugLevel(2), 0);
        EXPECT_EQ(ec_master_get_debug_level(ec_process_master()), 0);
        EXPECT_EQ(setDebugLevel(1), 0);
        EXPECT_EQ(ec_master_get_debug_level(ec_process_master()), 1);
        ec_master_stop();
    });
    EXPECT_TRUE(log.contains("ec_process: ec_sync_dist_clock(): no dcTime received!"));
}

}  // namespace

namespace {

// A slave clock that keeps leaving the reference by more than the tolerance while the working
// counters stay complete: after 30000 such domain checks (two per sample) the cycle asks the
// master for a bus rescan, and for the next one only 120000 checks later.
TEST_F(EcCycle, PersistentClockDeviationAsksForABusRescan) {
    Bus(kBus);
    zb::LogCapture log;
    constexpr const char* kMessage =
        "Bus Rescan initiated because timeout in checking domain state";
    auto count = [&] {
        const std::string t = log.text();
        int n = 0;
        for (auto at = t.find(kMessage); at != std::string::npos; at = t.find(kMessage, at + 1))
            ++n;
        return n;
    };
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ASSERT_GT(UntilComplete(), 0);
        // Samples with the drifting clock until the request count reaches `n`; their number.
        auto until = [&](int n, int limit) {
            for (int s = 1; s <= limit; ++s) {
                At(4).DcJump(20000);
                Sample();
                if (count() >= n) return s;
            }
            return -1;
        };
        const int first = until(1, 16000);
        EXPECT_GE(first, 15000) << "not before 30000 checks";
        EXPECT_EQ(ec_master_rescan_requested(ec_process_master()), 1);
        EXPECT_LE(ec_process_snapshot().TimeOut, -89999);
        const int second = until(2, 61000);
        EXPECT_GE(second, 60000) << "not before 120000 more checks";
        EXPECT_EQ(count(), 2);
        ec_master_stop();
    });
}

}  // namespace
