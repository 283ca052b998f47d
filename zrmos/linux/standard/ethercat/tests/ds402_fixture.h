// A small controller around the DS402 drive layer: axis records and system data of its own, the
// master cycle over a simulated bus in simulated board time, and a slave configuration that
// binds the bus's drives to axes with one PDO layout that maps every object of a drive record.
// Terminals get every entry of their default mapping and their first offset in the offset list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/drive402.h"
#include "zmu/ethercat/sim.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"

namespace ds402_test {

using namespace zmu::ecmaster;

namespace ze = zmu::ethercat;
namespace zb = zmu::board;
namespace wire = zmu::wire;

// A drive on the bus bound to an axis: its ring position, the axis, motor and drive type.
struct DrivePlan {
    int position;
    int axis;
    std::int32_t motortype;
    std::int32_t drivetype;
};

// The drive layout: each drive-record field with its object and width.
struct FieldObject {
    EcPdoField field;
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint8_t bits;
};
inline constexpr FieldObject kOutputs[] = {
    {kPdoControlword, 0x6040, 0, 16},
    {kPdoModesOfOperation, 0x6060, 0, 8},
    {kPdoFields, 0, 0, 8},
    {kPdoTargetTorque, 0x6071, 0, 16},
    {kPdoTargetPosition, 0x607A, 0, 32},
    {kPdoMaxProfileVelocity, 0x607F, 0, 32},
    {kPdoTouchProbeFunction, 0x60B8, 0, 16},
    {kPdoDigitalOutputs, 0x60FE, 1, 32},
    {kPdoTargetVelocity, 0x60FF, 0, 32},
    {kPdoVelocityOffset, 0x60B1, 0, 32},
};
inline constexpr FieldObject kInputs[] = {
    {kPdoErrorCode, 0x603F, 0, 16},
    {kPdoStatusword, 0x6041, 0, 16},
    {kPdoModesOfOperationDisplay, 0x6061, 0, 8},
    {kPdoFields, 0, 0, 8},
    {kPdoPositionActual, 0x6064, 0, 32},
    {kPdoVelocityActual, 0x606C, 0, 32},
    {kPdoTorqueActual, 0x6077, 0, 16},
    {kPdoTouchProbeStatus, 0x60B9, 0, 16},
    {kPdoTouchProbe1Positive, 0x60BA, 0, 32},
    {kPdoTouchProbe2Positive, 0x60BC, 0, 32},
    {kPdoTouchProbe1Negative, 0x60BB, 0, 32},
    {kPdoTouchProbe2Negative, 0x60BD, 0, 32},
    {kPdoDigitalInputs, 0x60FD, 0, 32},
};

class Ds402 : public ::testing::Test {
  protected:
    static constexpr int kAxes = 4;

    void SetUp() override {
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
        window.reserve(0, 64);
        sg.sampletime = 1000;
        status.ndxrstatus = 13;
        axes = axis_store.data();
        for (int a = 0; a < kEcAxes; ++a) {
            wire::GdC& g = axes[a];
            std::memset(&g, 0, sizeof g);
            g.an = a;
            g.syncbit = 1u << a;
            g.ecinp = g.ecout = -1;
        }
        ec_ds402_drive_invalidate_pdo_offsets();
        std::memset(ec_slave_device_info, 0, sizeof ec_slave_device_info);
        std::memset(ec_pdo_slave_offsets, 0xFF, sizeof ec_pdo_slave_offsets);
        std::memset(ec_ds402_drivetype, 0, sizeof ec_ds402_drivetype);
        std::memset(encoder_mode, 0, sizeof encoder_mode);
        std::memset(ds402_tpf, 0, sizeof ds402_tpf);
        std::memset(ds402_tps, 0, sizeof ds402_tps);
        CycleBusErrorDetected = 0;
        current = this;
        EcRecords r;
        r.window = &window;
        r.display_error = &display_error;
        r.SlavesConfigure = [](ec_master_t* m, ec_domain_t** d) {
            return current->Configure(m, d);
        };
        EcServices s;
        s.ControllerReset = [] { return true; };
        EcAttach(r, s);
        // The axis controllers hold the fixture's shared records (axis records, system data, axis
        // count, common parameters, global record, status block) and lock; the drive of every axis
        // is the DS402 layer, through a drive that counts the loops opened from the sample cycle.
        osinfo.count = kAxes;
        zmu::motion::CtrlrRecords cr;
        cr.sysglobal = &sg;
        cr.gdc = axes;
        cr.cncp = &cp;
        cr.osinfo = &osinfo;
        cr.axiscom = axiscom.data();
        cr.status = &status;
        zmu::motion::CtrlrServices cs;
        cs.rt_mutex = &rt_mutex;
        zmu::motion::CtrlrAttach(cr, cs);
        for (int a = 0; a < kEcAxes; ++a) zmu::motion::RegisterDrive(a, counting_drive);
    }
    void TearDown() override {
        if (started) Run([] { ec_master_stop(); });
        kernel.reset();
        ze::InstallBus(nullptr);
        EcRecords r;
        EcAttach(r);
        for (int a = 0; a < kEcAxes; ++a) zmu::motion::UnregisterDrive(a, counting_drive);
        zmu::motion::CtrlrAttach({}, {});
        current = nullptr;
    }

    // The DS402 layer as the axes' drive, counting the loops it opens from the sample cycle.
    struct CountingDrive : zmu::motion::Drive {
        void ReadPosition(wire::GdC& g) override { ec_ds402_drive().ReadPosition(g); }
        void WriteSetPoint(wire::GdC& g) override { ec_ds402_drive().WriteSetPoint(g); }
        void OpenLoop(wire::GdC& g, int caller_holds_lock) override {
            if (caller_holds_lock != 0) ++current->loops_opened;
            ec_ds402_drive().OpenLoop(g, caller_holds_lock);
        }
        void CloseLoop(wire::GdC& g) override { ec_ds402_drive().CloseLoop(g); }
    };

    void Bus(const std::string& slaves) {
        std::string error;
        auto bus = ze::ParseBusDescription("ECSIM V1.0\n" + slaves, "bus", &error);
        ASSERT_NE(bus, nullptr) << error;
        ze::InstallBus(std::move(bus));
    }
    void Plan(std::vector<DrivePlan> p) {
        plan = std::move(p);
        for (const DrivePlan& d : plan) axes[d.axis].motortype = d.motortype;
    }

    // Runs `body` in a context of the board kernel until it ends.
    void Run(std::function<void()> body) {
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, std::move(body));
        ASSERT_TRUE(kernel->run_until_done(c));
    }

    // One running sample in the run-time's order: EtherCAT inputs, positions and latches,
    // the set-point step (`before_outputs`), the drive outputs, the EtherCAT outputs.
    void Sample(int n = 1) {
        for (int i = 0; i < n; ++i) {
            zb::MutexGuard lock(rt_mutex);
            ec_process_inputs();
            for (const DrivePlan& d : plan) {
                ec_ds402_read_rp(&axes[d.axis]);
                if (read_latches) ec_ds402_read_lp(&axes[d.axis]);
            }
            if (before_outputs) before_outputs();
            for (const DrivePlan& d : plan)
                if (axes[d.axis].axst & wire::kAxstCl) ec_ds402_update_mcp(&axes[d.axis]);
            ec_process_outputs();
            ++sg.samplecount;
            if (after_sample) after_sample();
        }
    }
    // Starts the master and runs until the bus is good.
    void Start() {
        ASSERT_EQ(ec_master_start(), 0);
        started = true;
        ec_set_wc_dc_stable_time(0.005);
        for (int i = 0; i < 200 && CP().ecstate != 0; ++i) Sample();
        ASSERT_EQ(CP().ecstate, 0);
        Sample(5);
    }
    // Closes the loop the way the axis controller does and runs until it is closed; samples.
    int Close(int axis, int limit = 50) {
        axes[axis].axst |= wire::kAxstClosing;
        ec_ds402_close_loop(&axes[axis]);
        for (int i = 1; i <= limit; ++i) {
            Sample();
            if (axes[axis].axst & wire::kAxstCl) return i;
        }
        return -1;
    }

    // The common parameters the master cycle keeps its state word in.
    wire::gcncp& CP() { return *zmu::motion::CtrlrRecordsOf().cncp; }
    ze::Slave& At(int position) {
        return ze::InstalledBus()->slave(static_cast<std::size_t>(position));
    }
    ze::Drive402& DriveAt(int position) { return *At(position).drive(); }
    std::int64_t ObjectValue(int position, std::uint16_t index, std::uint8_t sub = 0) {
        return static_cast<std::int64_t>(At(position).Find(index, sub)->value);
    }
    std::uint8_t* OutImage() { return window.base() + sg.ecdomainout.offset(); }
    std::uint8_t* InImage() { return window.base() + sg.ecdomain.offset(); }
    std::uint16_t ControlwordOf(int axis) {
        std::uint16_t cw;
        std::memcpy(&cw, OutImage() + ec_ds402_drive_pdo_offset[axis][kPdoControlword], 2);
        return cw;
    }

    int Configure(ec_master_t* master, ec_domain_t** domains);

    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 18);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    wire::SysGlobal sg{};
    wire::gcncp cp{};
    wire::ZmuStatus status{};
    std::vector<wire::GdC> axis_store = std::vector<wire::GdC>(kEcAxes);
    wire::GdC* axes = nullptr;
    std::vector<wire::AXISCOM> axiscom = std::vector<wire::AXISCOM>(kEcAxes);
    zb::Mutex rt_mutex{"zrmos_rt_mutex"};
    wire::tosinfos osinfo{};
    CountingDrive counting_drive;
    int display_error = 0;
    std::unique_ptr<zb::Kernel> kernel;
    std::vector<DrivePlan> plan;
    bool read_latches = false;
    std::function<void()> before_outputs;
    std::function<void()> after_sample;
    int loops_opened = 0;
    bool started = false;

    static inline Ds402* current = nullptr;
};

namespace detail {

inline std::vector<ec_pdo_entry_info_t> Entries(const FieldObject* f, std::size_t n) {
    std::vector<ec_pdo_entry_info_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back({f[i].index, f[i].subindex, f[i].bits});
    return v;
}

// Registers every entry of the slave's sync manager `sm` (a terminal's default mapping); the
// first offset goes to word 0 of the slave's offset list.
inline void RegisterTerminal(ec_master_t* master, ec_slave_config_t* sc, std::uint16_t position,
                             std::uint32_t sm, ec_domain_t** domains) {
    wire::ec_ioctl_slave_sync_t sync{};
    sync.slave_position = position;
    sync.sync_index = sm;
    if (ec_master_ioctl_slave_sync(master, &sync) != 0) return;
    ec_domain_t* d = domains[(sync.control_register & 0x04) ? 1 : 0];
    for (std::uint32_t p = 0; p < sync.pdo_count; ++p) {
        wire::ec_ioctl_slave_sync_pdo_t pdo{};
        pdo.slave_position = position, pdo.sync_index = sm, pdo.pdo_pos = p;
        if (ec_master_ioctl_slave_sync_pdo(master, &pdo) != 0) continue;
        for (std::uint32_t e = 0; e < pdo.entry_count; ++e) {
            wire::ec_ioctl_slave_sync_pdo_entry_t entry{};
            entry.slave_position = position, entry.sync_index = sm, entry.pdo_pos = p;
            entry.entry_pos = e;
            if (ec_master_ioctl_slave_sync_pdo_entry(master, &entry) != 0 || entry.index == 0)
                continue;
            unsigned bit = 0;
            const int off =
                ecrt_slave_config_reg_pdo_entry(sc, entry.index, entry.subindex, d, &bit);
            if (off >= 0 && ec_pdo_slave_offsets[position][0] < 0)
                ec_pdo_slave_offsets[position][0] = off;
        }
    }
}

}  // namespace detail

inline int Ds402::Configure(ec_master_t* master, ec_domain_t** domains) {
    const std::uint32_t count = ec_master_slave_count(master);
    for (std::uint32_t p = 0; p < count; ++p) {
        ec_slave_info_t info{};
        EXPECT_EQ(ecrt_master_get_slave(master, static_cast<std::uint16_t>(p), &info), 0);
        ec_slave_config_t* sc = ecrt_master_slave_config(master, 0, static_cast<std::uint16_t>(p),
                                                         info.vendor_id, info.product_code);
        if (sc == nullptr) continue;
        const DrivePlan* drive = nullptr;
        for (const DrivePlan& d : plan)
            if (d.position == static_cast<int>(p)) drive = &d;
        if (drive == nullptr) {
            for (std::uint32_t sm = 0; sm < info.sync_count; ++sm)
                detail::RegisterTerminal(master, sc, static_cast<std::uint16_t>(p), sm, domains);
            continue;
        }
        const auto out = detail::Entries(kOutputs, std::size(kOutputs));
        const auto in = detail::Entries(kInputs, std::size(kInputs));
        const ec_pdo_info_t rx[] = {{0x1600, static_cast<unsigned>(out.size()), out.data()}};
        const ec_pdo_info_t tx[] = {{0x1A00, static_cast<unsigned>(in.size()), in.data()}};
        const ec_sync_info_t syncs[] = {{2, EC_DIR_OUTPUT, 1, rx, EC_WD_ENABLE},
                                        {3, EC_DIR_INPUT, 1, tx, EC_WD_ENABLE},
                                        {0xFF, EC_DIR_INPUT, 0, nullptr, EC_WD_DEFAULT}};
        EXPECT_EQ(ecrt_slave_config_pdos(sc, 3, syncs), 0);
        auto reg = [&](const FieldObject& f, ec_domain_t* d) {
            if (f.index == 0) return;
            const int off = ecrt_slave_config_reg_pdo_entry(sc, f.index, f.subindex, d, nullptr);
            EXPECT_GE(off, 0) << std::hex << f.index;
            ec_ds402_drive_pdo_offset[drive->axis][f.field] = off;
        };
        for (const FieldObject& f : kOutputs) reg(f, domains[1]);
        for (const FieldObject& f : kInputs) reg(f, domains[0]);
        ec_ds402_drivetype[drive->axis] = drive->drivetype;
        ec_slave_set_axis_assignment(drive->axis, sc);
        axes[drive->axis].ecaxis = 1;
    }
    return 0;
}

}  // namespace ds402_test
