// The DS402 drive layer on simulated CiA 402 drives, with the master cycle in simulated board
// time: the enable, disable and fault-reset sequences, requests that never wait on an offline
// drive, the cable pulled and plugged with closed loops, the position across the 32-bit wrap
// and after a re-base, the set-points by mode, names, simulated axes.
#include <atomic>
#include <cmath>

#include "ds402_fixture.h"
#include "task_fixture.h"

namespace ds402_test {
namespace {

constexpr int kAxis = 0;
constexpr int kDrive = 1;  // ring position of the drive behind the coupler

class Ds402Drive : public Ds402 {
  protected:
    void SetUp() override {
        Ds402::SetUp();
        Bus("EK1100\nAKD delay=0\n");
        Plan({{kDrive, kAxis, 100, 3}});
    }
    wire::GdC& g() { return axes[kAxis]; }
    std::uint32_t RequestBit() { return sg.ecaxisreq & g().syncbit; }
};

TEST_F(Ds402Drive, EnableRunsTheSequenceAndReleasesTheRequestOnlyAtOperationEnabled) {
    Run([&] {
        Start();
        EXPECT_EQ(DriveAt(kDrive).state(), 0x40) << "switch on disabled";
        g().axst |= wire::kAxstClosing;
        ec_ds402_close_loop(&g());
        EXPECT_EQ(g().ecstatereq, kEcRequestEnable);
        ASSERT_NE(RequestBit(), 0u);
        std::vector<std::uint16_t> controlwords;
        int samples = 0;
        while ((g().axst & wire::kAxstCl) == 0 && samples < 20) {
            EXPECT_NE(RequestBit(), 0u) << "pending while the drive is not enabled";
            Sample();
            ++samples;
            const std::uint16_t cw = ControlwordOf(kAxis);
            if (controlwords.empty() || controlwords.back() != cw) controlwords.push_back(cw);
        }
        EXPECT_GE(samples, 3);
        EXPECT_EQ(controlwords, (std::vector<std::uint16_t>{0x06, 0x07, 0x0F}));
        EXPECT_NE(g().axst & wire::kAxstCl, 0u);
        EXPECT_EQ(g().axst & wire::kAxstClosing, 0u);
        EXPECT_EQ(g().ecstatereq, 0);
        EXPECT_EQ(RequestBit(), 0u) << "released in the sample the loop closed";
        EXPECT_EQ(DriveAt(kDrive).state(), 0x27);
        EXPECT_EQ(ObjectValue(kDrive, 0x6061), 8) << "cyclic synchronous position";

        // Already enabled: a second request completes in its first sample.
        ec_ds402_close_loop(&g());
        Sample();
        EXPECT_EQ(RequestBit(), 0u);
        EXPECT_EQ(g().ecstatereq, 0);
    });
}

TEST_F(Ds402Drive, DisableWritesDisableVoltageUntilTheDriveFollows) {
    Run([&] {
        Start();
        ASSERT_GT(Close(kAxis), 0);
        g().axst |= wire::kAxstClosing;
        g().axst &= ~wire::kAxstCl;
        ec_ds402_open_loop(&g(), 0);
        EXPECT_EQ(g().ecstatereq, kEcRequestDisable);
        EXPECT_NE(RequestBit(), 0u);
        Sample();
        EXPECT_EQ(ControlwordOf(kAxis), 0x0000);
        for (int i = 0; i < 5 && RequestBit() != 0; ++i) Sample();
        EXPECT_EQ(RequestBit(), 0u);
        EXPECT_EQ(g().ecstatereq, 0);
        EXPECT_EQ(g().axst & (wire::kAxstCl | wire::kAxstClosing), 0u);
        EXPECT_EQ(DriveAt(kDrive).state(), 0x40);
    });
}

TEST_F(Ds402Drive, OpenLoopOutsideTheRunningCycleStatesDoesNothing) {
    Run([&] {
        Start();
        status.ndxrstatus = 12;
        ec_ds402_open_loop(&g(), 0);
        EXPECT_EQ(g().ecstatereq, 0);
        EXPECT_EQ(sg.ecaxisreq, 0u);
    });
}

// A drive that stays in fault: fault resets alternate 0x0000 and 0x0080; the request bit is
// released after the fault-reset limit while the request and the resets go on.
TEST_F(Ds402Drive, FaultResetsPulseAndTheRequestBitIsReleasedAtTheLimit) {
    Run([&] {
        Start();
        DriveAt(kDrive).InjectFault(0x7300);
        Sample(3);
        ASSERT_EQ(DriveAt(kDrive).state() & 0x4F, 0x08);
        EXPECT_NE(g().axst & wire::kAxstToasm, 0u) << "a fault while idle sets toasm";
        after_sample = [&] { DriveAt(kDrive).InjectFault(0x7300); };
        ec_ds402_close_loop(&g());
        // The model's drive leaves the fault at each reset edge and faults again: the resets
        // count in the samples that see the fault.
        std::vector<std::uint16_t> cw;
        int fault_samples = 0, released_after = -1;
        for (int i = 1; i <= 40 && released_after < 0; ++i) {
            Sample();
            std::uint16_t sw;
            std::memcpy(&sw, InImage() + ec_ds402_drive_pdo_offset[kAxis][kPdoStatusword], 2);
            if ((sw & 0x4F) != 0x08) continue;
            ++fault_samples;
            cw.push_back(ControlwordOf(kAxis));
            if (RequestBit() == 0) released_after = fault_samples;
        }
        ASSERT_GE(cw.size(), 2u);
        for (std::size_t i = 0; i < cw.size(); ++i)
            EXPECT_EQ(cw[i], i % 2 == 0 ? 0x0000 : 0x0080) << i;
        EXPECT_EQ(released_after, sg.ecfaultresetlimit + 1);
        EXPECT_EQ(g().ecstatereq, kEcRequestEnable) << "the request stays";
        EXPECT_NE(g().axst & wire::kAxstToasm, 0u);

        // The fault goes away: the resets bring the drive back and the loop closes.
        after_sample = nullptr;
        for (int i = 0; i < 20 && (g().axst & wire::kAxstCl) == 0; ++i) Sample();
        EXPECT_NE(g().axst & wire::kAxstCl, 0u);
        EXPECT_EQ(g().axst & wire::kAxstToasm, 0u);
    });
}

TEST_F(Ds402Drive, DisableOfAnOfflineDriveFinishesAtOnceWithoutWriting) {
    Run([&] {
        Start();
        ASSERT_GT(Close(kAxis), 0);
        ze::InstalledBus()->SetLink(false);
        while ((CP().ecstate & 3) == 0) {
            ec_process_inputs();
            ec_process_outputs();
        }
        std::vector<std::uint8_t> before(OutImage(), OutImage() + 64);
        zb::LogCapture log;
        g().axst |= wire::kAxstClosing;
        g().axst &= ~wire::kAxstCl;
        ec_ds402_open_loop(&g(), 0);
        EXPECT_EQ(RequestBit(), 0u) << "nothing to wait for";
        EXPECT_EQ(g().axst & (wire::kAxstCl | wire::kAxstClosing), 0u);
        EXPECT_EQ(std::vector<std::uint8_t>(OutImage(), OutImage() + 64), before);
        EXPECT_NE(log.text().find("Error in ec_ds402_open_loop: Drive 0 offline! (Err BUS: 3 "
                                  "assigned: 1)"),
                  std::string::npos)
            << log.text();
    });
}

TEST_F(Ds402Drive, EnableOfADriveThatGoesOfflineGivesUpAtTheFaultResetLimit) {
    Run([&] {
        Start();
        ec_ds402_close_loop(&g());
        ASSERT_NE(RequestBit(), 0u);
        ze::InstalledBus()->SetLink(false);
        int samples = 0;
        while (RequestBit() != 0 && samples < 40) {
            Sample();
            ++samples;
        }
        EXPECT_EQ(RequestBit(), 0u);
        EXPECT_LE(samples, sg.ecfaultresetlimit + 5);
        EXPECT_EQ(g().ecstatereq, 0);
        EXPECT_EQ(g().axst & wire::kAxstCl, 0u);
    });
}

// Two drives with closed loops; the cable is pulled: from the third sample the loops open, the
// drives are told to stop, the message comes once, no request bit is ever left set, and the
// state word that raises task event 7 shows the loss. The cable back: the positions are
// re-based, the drives are enabled again through their fault resets and the loops close.
// A task program whose handler of event 7 counts its entries and disables itself (the state
// word stays raised while the cable is out); the main program enables event 7 and idles.
constexpr int kTask = 1;
constexpr std::int32_t kCount = 112;
std::vector<std::uint8_t> Event7Program() {
    namespace op = zmu::wire::op;
    tasks_test::Asm s;
    s.Op(op::Start).Op(op::Reserve, 120);
    const int over = s.Forward(op::Jump);
    const std::uint32_t handler = s.Here();
    s.Op(op::Enter);
    s.Op(op::LoadIntegerGlobal, kCount).PushI(1).Ari(4).Op(op::StoreIntegerGlobal, kCount);
    s.Op(op::DisableEvent, 7);
    s.Op(op::ReturnEvent);
    s.Handler(7, handler);
    s.Resolve(over);
    s.Op(op::Begin).PushI(0).Op(op::StoreIntegerGlobal, kCount);
    s.Op(op::EnableEvent, 7);
    const std::uint32_t loop = s.Here();
    s.PushI(0).Op(op::Release, 4);
    s.Op(op::Jump, static_cast<std::int32_t>(loop));
    return s.File();
}

// Two drives and a task controller whose event 7 is raised by the master's state word.
class Ds402TwoDrives : public Ds402 {
  protected:
    void SetUp() override {
        Ds402::SetUp();
        rig = std::make_unique<tasks_test::Rig>();
        Bus("EK1100\nAKD delay=0\nEL1014\nAKD delay=0\n");
        Plan({{1, 0, 100, 3}, {3, 1, 101, 3}});
        axes[2].motortype = 100;  // a drive axis whose drive is not on the bus
        tasks_test::Rig::Start(kTask, Event7Program());
    }
    void TearDown() override {
        Ds402::TearDown();
        rig.reset();
    }
    std::int32_t Handled() { return tasks_test::Rig::Global<std::int32_t>(kTask, kCount); }
    std::unique_ptr<tasks_test::Rig> rig;
};

TEST_F(Ds402TwoDrives, CablePulledWithClosedLoopsStopsTheAxesAndTheyCloseAgain) {
    Run([&] {
        Start();
        EXPECT_EQ(CycleBusErrorDetected, 0) << "the axis without a drive is no loss";
        ASSERT_GT(Close(0), 0);
        ASSERT_GT(Close(1), 0);
        axes[1].mcp = 5000;  // velocity
        Sample(5);
        tasks_test::Rig::Run(kTask, 200);
        EXPECT_EQ(Handled(), 0) << "nothing raised";
        zb::LogCapture log;
        ze::InstalledBus()->SetLink(false);
        int offline = 0;
        for (int i = 0; i < 12; ++i) {
            Sample();
            EXPECT_EQ(sg.ecaxisreq, 0u) << i;
            if (CP().ecstate & 3) ++offline;
        }
        ASSERT_GE(offline, 3);
        EXPECT_NE(CP().ecstate & 3, 0) << "event 7 is raised by the state word";
        tasks_test::Rig::Run(kTask, 200);
        EXPECT_EQ(Handled(), 1) << "the task's handler of event 7 ran";
        EXPECT_EQ(axes[0].axst & wire::kAxstCl, 0u);
        EXPECT_EQ(axes[1].axst & wire::kAxstCl, 0u);
        EXPECT_EQ(loops_opened, 2);
        EXPECT_EQ(axes[1].mcp, 0) << "the velocity output is zeroed";
        std::int32_t tv;
        std::memcpy(&tv, OutImage() + ec_ds402_drive_pdo_offset[1][kPdoTargetVelocity], 4);
        EXPECT_EQ(tv, 0);
        EXPECT_EQ(ControlwordOf(0) & 4, 0) << "quick stop";
        const std::string text = log.text();
        const std::string stop = "All EtherCAT axis stopped by ZRMOS because Communication errors!";
        ASSERT_NE(text.find(stop), std::string::npos) << text;
        EXPECT_EQ(text.find(stop, text.find(stop) + 1), std::string::npos) << "once";

        ze::InstalledBus()->SetLink(true);
        for (int i = 0; i < 300 && CP().ecstate != 0; ++i) Sample();
        ASSERT_EQ(CP().ecstate, 0);
        EXPECT_NE(log.text().find("Cycles lost: "), std::string::npos);
        EXPECT_EQ(CycleBusErrorDetected, 0);
        Sample(5);
        EXPECT_GT(Close(0), 0);
        EXPECT_GT(Close(1), 0);
        EXPECT_EQ(DriveAt(1).state(), 0x27);
        EXPECT_EQ(DriveAt(3).state(), 0x27);
        EXPECT_EQ(sg.ecaxisreq, 0u);
    });
}

TEST_F(Ds402Drive, OneOrTwoLostSamplesOnlyCount) {
    Run([&] {
        Start();
        ASSERT_GT(Close(kAxis), 0);
        for (const int lost : {1, 2}) {
            zb::LogCapture log;
            CP().ecstate |= 1;  // the input domain's working counter failed
            for (int i = 0; i < lost; ++i) {
                ec_ds402_read_rp(&g());
                ec_ds402_sm_cyclic();
            }
            CP().ecstate &= ~1;
            ec_ds402_read_rp(&g());
            ec_ds402_sm_cyclic();
            EXPECT_NE(g().axst & wire::kAxstCl, 0u) << lost;
            EXPECT_EQ(g().ecstatereq, 0);
            EXPECT_EQ(g().ecoffline, 0) << "not re-based";
            EXPECT_NE(log.text().find("Cycles lost: " + std::to_string(lost) + " - now ok"),
                      std::string::npos)
                << log.text();
        }
    });
}

// The drive's 32-bit position wraps from 0x7FFFFFFF to 0x80000000 as one increment; the axis
// position goes on beyond 2^31.
TEST_F(Ds402Drive, PositionStaysContinuousAcrossTheDrivesWrap) {
    Run([&] {
        Start();
        ASSERT_GT(Close(kAxis), 0);
        std::int64_t target = 0x7FFFFF00;
        before_outputs = [&] {
            g().mcp = static_cast<std::int32_t>(static_cast<std::uint32_t>(target));
        };
        Sample(4);
        const double base = g().rp;
        EXPECT_EQ(base, 2147483392.0);
        target = 0x7FFFFFFF;
        Sample(3);
        EXPECT_EQ(g().rp, 2147483647.0);
        target = 0x80000000;
        Sample(1);
        for (int i = 0; i < 3 && g().rp == 2147483647.0; ++i) Sample();
        EXPECT_EQ(g().rp, 2147483648.0) << "+1";
        EXPECT_EQ(g().rv, 1.0);
        for (int i = 0; i < 100; ++i) {
            target += 0x01000000;
            Sample();
        }
        Sample(3);
        EXPECT_EQ(g().rp, static_cast<double>(target)) << "beyond 2^32";
        EXPECT_EQ(ObjectValue(kDrive, 0x6064) & 0xFFFFFFFF, target & 0xFFFFFFFF);
    });
}

// After three offline samples the position is re-based: encoder mode 0 starts from 0, mode 1
// takes the drive's absolute position.
TEST_F(Ds402Drive, RebaseAfterAnOutageByEncoderMode) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Run([&] {
            if (CP().ecstate != 0x10007 && sg.ecdomain.offset() == 0) Start();
            ASSERT_GT(Close(kAxis), 0);
            before_outputs = [&] { g().mcp = 123456; };
            Sample(5);
            before_outputs = nullptr;
            ec_ds402_set_encoder_mode(kAxis, mode);
            CP().ecstate |= 1;
            for (int i = 0; i < 3; ++i) ec_ds402_read_rp(&g());
            CP().ecstate &= ~1;
            ec_ds402_read_rp(&g());
            EXPECT_EQ(g().rp, mode == 1 ? 123456.0 : 0.0);
            EXPECT_EQ(g().dp, mode == 1 ? 123456.0 : 0.0);
            EXPECT_EQ(g().ecposoffs, mode == 1 ? 0.0 : 123456.0);
        });
    }
}

TEST_F(Ds402Drive, SetPointsByMode) {
    Run([&] {
        Start();
        struct Case {
            std::int32_t motortype;
            std::int32_t mcp;
            std::int32_t stored;
            EcPdoField field;
            std::int64_t written;
            int bytes;
        };
        const Case cases[] = {
            {100, -123456, -123456, kPdoTargetPosition, -123456, 4},
            {101, 70000, 70000, kPdoTargetVelocity, 70000, 4},
            {102, 40000, 32767, kPdoTargetTorque, 32767, 2},
            {102, 32768, 32767, kPdoTargetTorque, 32767, 2},
            {102, -32768, -32767, kPdoTargetTorque, -32767, 2},
            {102, -100, -100, kPdoTargetTorque, -100, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mcp);
            g().motortype = c.motortype;
            g().mcp = c.mcp;
            ec_ds402_update_mcp(&g());
            EXPECT_EQ(g().mcp, c.stored);
            std::int64_t v = 0;
            const std::uint8_t* p = OutImage() + ec_ds402_drive_pdo_offset[kAxis][c.field];
            if (c.bytes == 2) {
                std::int16_t s;
                std::memcpy(&s, p, 2);
                v = s;
            } else {
                std::int32_t s;
                std::memcpy(&s, p, 4);
                v = s;
            }
            EXPECT_EQ(v, c.written);
        }
        // Velocity pre-control of CSP: dv times the factor, limited to the int32 range.
        g().motortype = 100;
        sg.ioflags |= wire::kIoflagEC60B1FF;
        axiscom[kAxis].kfcv = 2.0;
        g().dv = 1500.25;
        ec_ds402_update_mcp(&g());
        std::int32_t vo;
        std::memcpy(&vo, OutImage() + ec_ds402_drive_pdo_offset[kAxis][kPdoVelocityOffset], 4);
        EXPECT_EQ(vo, 3000);
        g().dv = 1e12;
        ec_ds402_update_mcp(&g());
        std::memcpy(&vo, OutImage() + ec_ds402_drive_pdo_offset[kAxis][kPdoVelocityOffset], 4);
        EXPECT_EQ(vo, 2147483647);
    });
}

TEST_F(Ds402Drive, NamesErrorCodesAndStatuswords) {
    Run([&] {
        Start();
        EXPECT_EQ(ec_ds402_get_drive_name(&g()), "KOLLMORGEN AKD - Slave: 0:1");
        ec_ds402_drivetype[kAxis] = 14;
        EXPECT_EQ(ec_ds402_get_drive_name(&g()), "unknown drivetype - Slave: 0:1");
        ec_ds402_drivetype[kAxis] = 3;
        g().ecaxis = 0;
        EXPECT_EQ(ec_ds402_get_drive_name(&g()), "unknown drivetype");
        g().ecaxis = 1;
        DriveAt(kDrive).InjectFault(0x2310);
        Sample(3);
        EXPECT_EQ(ec_ds402_read_error_code(&g()), 0x2310u);
        EXPECT_EQ(getECErrorCode(kAxis), 0x2310);
        EXPECT_EQ(getECStatusWord(kAxis) & 0x4F, 0x08);
        EXPECT_EQ(getECErrorCode(2), -1) << "beyond the two slaves";
        ec_ds402_drivetype[kAxis] = 5;  // a type that reports no error code
        EXPECT_EQ(ec_ds402_read_error_code(&g()), 0u);
        ec_ds402_drivetype[kAxis] = 3;
        zb::LogCapture log;
        display_error = 1;
        Sample();
        EXPECT_NE(log.text().find("EC drive error code - 0x2310 - detected @ axis 0 (ta = "),
                  std::string::npos)
            << log.text();
    });
}

TEST_F(Ds402Drive, ControlObjectAccessors) {
    Run([&] {
        std::int32_t v = 0;
        EXPECT_EQ(ec_ds402_drive_digital_outputs(kAxis, 'r', &v), 1) << "not started: offline";
        Start();
        ec_ds402_drivetype[kAxis] = 1;  // a drive whose outputs the axis does not write
        v = 0x00030000;
        EXPECT_EQ(ec_ds402_drive_digital_outputs(kAxis, 'w', &v), 0);
        Sample(3);
        EXPECT_EQ(ObjectValue(kDrive, 0x60FE, 1), 0x00030000);
        v = 0;
        EXPECT_EQ(ec_ds402_drive_max_profile_velocity(kAxis, 'r', &v), 0);
        DriveAt(kDrive).SetInputs(0x00050003);
        Sample(3);
        EXPECT_EQ(ec_ds402_drive_digital_inputs(kAxis, 'r', &v), 0);
        EXPECT_EQ(v, 0x00050003);
        EXPECT_EQ(ec_ds402_drive_digital_inputs(kAxis, 'w', &v), 3);
        EXPECT_EQ(ec_ds402_drive_digital_inputs(2, 'r', &v), 1) << "no drive on axis 2";
        EXPECT_EQ(ec_ds402_drive_digital_inputs(26, 'r', &v), 2) << "no such axis";
        EXPECT_EQ(ec_ds402_drive_digital_inputs(-1, 'r', &v), 2);
        ec_ds402_drive_pdo_offset[kAxis][kPdoMaxProfileVelocity] = -1;
        EXPECT_EQ(ec_ds402_drive_max_profile_velocity(kAxis, 'r', &v), 2);
    });
}

// A simulated axis shares the position, state, inputs and probes of its reference drive, never
// its Controlword or set-points; one whose reference has no drive stays silent.
TEST_F(Ds402Drive, SimulatedAxisSharesTheReferenceDrivesInputs) {
    Run([&] {
        Start();
        axes[1].motortype = 110;
        axiscom[1].ssvl.uden = kAxis;
        axes[2].motortype = 110;
        axiscom[2].ssvl.uden = 3;  // no drive there
        ec_ds402_setup_simulation();
        EXPECT_EQ(ec_ds402_drivetype[1], 3);
        EXPECT_EQ(ec_ds402_drive_pdo_offset[1][kPdoPositionActual],
                  ec_ds402_drive_pdo_offset[kAxis][kPdoPositionActual]);
        EXPECT_EQ(ec_ds402_drive_pdo_offset[1][kPdoControlword], -1);
        EXPECT_EQ(ec_ds402_drive_pdo_offset[1][kPdoTargetVelocity], -1);
        for (int f = 0; f < kPdoFields; ++f) EXPECT_EQ(ec_ds402_drive_pdo_offset[2][f], -1) << f;
        ec_ds402_close_loop(&axes[1]);
        Sample();
        EXPECT_NE(axes[1].axst & wire::kAxstCl, 0u) << "closed in the next sample";
        EXPECT_EQ(DriveAt(kDrive).state(), 0x40) << "the real drive is not enabled";
        ec_ds402_open_loop(&axes[1], 0);
        Sample();
        EXPECT_EQ(axes[1].axst & wire::kAxstCl, 0u);
        EXPECT_EQ(sg.ecaxisreq, 0u);
        axiscom[3].ssvl.uden = 99;  // out of range: refused
        axes[3].motortype = 111;
        ec_ds402_setup_simulation();
        EXPECT_EQ(ec_ds402_drivetype[3], 0);
    });
}

}  // namespace
}  // namespace ds402_test

namespace ds402_test {
namespace {

// The control object's process-data accesses from a task context against the sample cycle, in
// real time on separate threads: the task writes a running count to the drive's digital outputs
// and reads it back, reads the inputs and the Statusword; every read-back is the value written
// (the accesses take the sample cycle's lock), and the drive sees the count only grow.
TEST_F(Ds402Drive, ControlObjectAccessesAgainstTheSampleCycleInRealTime) {
    kernel.reset();
    zb::KernelConfig kc;
    kc.mode = zb::TimeMode::RealTime;
    kernel = zb::Kernel::create(kc);
    constexpr std::int32_t kWrites = 1000;
    std::atomic<bool> running{false}, done{false};
    std::atomic<int> wrong{0}, backwards{0};
    zb::Context& sampler = kernel->spawn("sample", zb::ContextKind::Sample, [&] {
        Start();
        ec_ds402_drivetype[kAxis] = 1;  // the axis itself writes no outputs
        running = true;
        std::int64_t last = 0;
        while (!done.load()) {
            Sample();
            const std::int64_t seen = ObjectValue(kDrive, 0x60FE, 1);
            if (seen < last) backwards.fetch_add(1);
            last = seen;
            zb::sleep_until(zb::now_ns() + 200'000);  // the next sample; the task runs meanwhile
        }
        ec_master_stop();
        started = false;
    });
    zb::Context& task = kernel->spawn("task", zb::ContextKind::Mailbox, [&] {
        while (!running.load()) zb::cond_resched();
        for (std::int32_t v = 1; v <= kWrites; ++v) {
            std::int32_t w = v, r = 0, in = 0;
            if (ec_ds402_drive_digital_outputs(kAxis, 'w', &w) != 0) wrong.fetch_add(1);
            if (ec_ds402_drive_digital_outputs(kAxis, 'r', &r) != 0 || r != v) wrong.fetch_add(1);
            if (ec_ds402_drive_digital_inputs(kAxis, 'r', &in) != 0) wrong.fetch_add(1);
            if ((getECStatusWord(kAxis) & 0x6F) != 0x40) wrong.fetch_add(1);
            if (v % 64 == 0) zb::cond_resched();
        }
        done = true;
    });
    ASSERT_TRUE(kernel->run_until_done(task));
    ASSERT_TRUE(kernel->run_until_done(sampler));
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
}  // namespace ds402_test
