// The DS402 drive layer: the online test, the per-sample power state machine of every drive
// axis, the enable and disable requests of the axis control, the set-points, the position read
// and set, the simulated drive axes, the drive names and error codes, and the process-data
// accessors of the control object.
#include <cstdio>
#include <limits>

#include "ds402_internal.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/drive.h"

namespace zmu::ecmaster {

namespace wire = zmu::wire;
using namespace zmu::ecmaster::ds402;
using zmu::board::printk;

std::int32_t CycleBusErrorDetected = 0;

namespace {

// The bus has run with complete working counters since the master started.
bool bus_was_up = false;

constexpr std::uint32_t kFlagOpenLoopOutput = 0x80;      // axis flags bit 7
constexpr std::uint32_t kFlagRebased = 0x2;              // axis flags bit 1, cleared on a re-base
constexpr std::int32_t kPositionSimulation = 0x1000000;  // MODEREG
constexpr double kTwo30 = 1073741824.0;
constexpr double kTwo32 = 4294967296.0;

// A lock on the sample cycle's lock of the axis controllers (zrmos_rt_mutex) unless the caller
// holds it (or nothing else runs the sample cycle).
class RtLock {
  public:
    explicit RtLock(bool take = true)
        : m_(take ? zmu::motion::CtrlrServicesOf().rt_mutex : nullptr) {
        if (m_ != nullptr) m_->lock();
    }
    ~RtLock() {
        if (m_ != nullptr) m_->unlock();
    }
    RtLock(const RtLock&) = delete;
    RtLock& operator=(const RtLock&) = delete;

  private:
    zmu::board::Mutex* m_;
};

bool BusUp() {
    return Shared().cncp != nullptr && (Shared().cncp->ecstate & 0x3) == 0;
}

std::uint16_t Statusword(int axis) {
    return In<std::uint16_t>(axis, kPdoStatusword);
}
void Controlword(int axis, std::uint16_t cw) {
    Out<std::uint16_t>(axis, kPdoControlword, cw);
}

// Ends a disable: counter, request and request bit, loop and opening flag.
void Finish(wire::GdC& g) {
    g.ecfaultresets = 0;
    g.ecstatereq = 0;
    ClearRequestBit(g);
    ClearBits(g.axst, wire::kAxstCl | wire::kAxstClosing);
}

// Ends an enable: the loop is closed unless the axis drives its output word open-loop; an
// encoder offset that changed while closing moves the position along.
void EnableDone(wire::GdC& g) {
    if ((g.ctrlrflags & kFlagOpenLoopOutput) == 0) {
        SetBits(g.axst, wire::kAxstCl);
        ClearBits(g.axst, wire::kAxstClosing);
        const double d = g.encoffs - g.encoffsclose;
        g.encoffsclose = 0.0;
        g.ecfaultresets = 0;
        g.rp += d;
        g.enccount += d;
    }
    ClearBits(g.axst, wire::kAxstToasm);
    g.ecstatereq = 0;
    ClearRequestBit(g);
}

// A request that finds the drive offline does not wait for it: the request bit is released so
// that host commands and task steps go on. An enable gives up after the fault-reset limit; a
// disable finishes at once and stays posted (without its bit) for the drive's return.
void OfflineRequest(wire::GdC& g) {
    if (g.ecstatereq == kEcRequestDisable) {
        ClearRequestBit(g);
        ClearBits(g.axst, wire::kAxstCl | wire::kAxstClosing);
        g.ecfaultresets = 0;
        return;
    }
    const std::int32_t limit =
        Shared().sysglobal != nullptr ? Shared().sysglobal->ecfaultresetlimit : 0;
    if (g.ecfaultresets < limit) {
        ++g.ecfaultresets;
        return;
    }
    g.ecfaultresets = 0;
    g.ecstatereq = 0;
    ClearRequestBit(g);
    ClearBits(g.axst, wire::kAxstClosing);
}

// The Controlword that moves the drive one step towards "operation enabled", by the state bits
// of its Statusword (mask 0x6F); 0 where the state needs no command.
struct EnableStep {
    std::uint8_t state;
    std::uint16_t controlword;
};
constexpr EnableStep kEnableSteps[] = {
    {0x40, 0x0006},  // switch on disabled: shutdown
    {0x60, 0x0006},
    {0x21, 0x0007},  // ready to switch on: switch on
    {0x23, 0x000F},  // switched on: enable operation
};

void FaultReset(wire::GdC& g, int axis) {
    SetBits(g.axst, wire::kAxstToasm);
    Controlword(axis, static_cast<std::uint16_t>((g.ecfaultresets & 1) << 7));
    const std::int32_t limit = Shared().sysglobal->ecfaultresetlimit;
    if (g.ecfaultresets < limit) {
        ++g.ecfaultresets;
    } else {
        g.ecfaultresets = 0;
        ClearRequestBit(g);  // the request stays and the fault resets go on
    }
}

void EnableReal(wire::GdC& g, int axis) {
    if (ec_ds402_drive_online(&g)) Out<std::int8_t>(axis, kPdoModesOfOperation, SetPointOf(g).mode);
    if (!ec_ds402_drive_online(&g)) {
        OfflineRequest(g);
        return;
    }
    const std::uint8_t state = Statusword(axis) & 0x6F;
    for (const EnableStep& s : kEnableSteps)
        if (s.state == state) return Controlword(axis, s.controlword);
    if (state == 0x27) return EnableDone(g);
    if (state == 0x08 || state == 0x28) FaultReset(g, axis);
}

void EnableSimulated(wire::GdC& g) {
    const double d = g.encoffs - g.encoffsclose;
    g.rp += d;
    g.enccount += d;
    g.ecstatereq = 0;
    ClearRequestBit(g);
    SetBits(g.axst, wire::kAxstCl);
    ClearBits(g.axst, wire::kAxstClosing);
}

// No request pending: supervision of the drive (following error, fault).
void IdleReal(wire::GdC& g, int axis) {
    if (!ec_ds402_drive_online(&g)) {
        // A closed loop rides out a short loss (the stop comes in the third sample); an open
        // one is disabled when the drive returns.
        if ((g.axst & wire::kAxstCl) == 0 && g.ecstatereq == 0) g.ecstatereq = kEcRequestDisable;
        ClearRequestBit(g);
        return;
    }
    const std::uint16_t sw = Statusword(axis);
    if (IsCsp(g) && (g.axst & wire::kAxstCl) && (g.ecdrivempe & 1)) {
        if (sw & 0x2000)
            SetBits(g.axst, wire::kAxstMpe);
        else
            ClearBits(g.axst, wire::kAxstMpe);
    }
    if ((sw & 0x4F) == 0x08) ec_ds402_sm_operation_disable(&g);
    ClearRequestBit(g);
}

struct CycleFlags {
    bool outputs_reset = false;
    bool bus_error = false;
    bool axes_stopped = false;
};

void ResetOutputs(wire::GdC& g, int axis) {
    const EcRecords& r = Rec();
    const wire::SysGlobal* sg = Shared().sysglobal;
    if (r.window == nullptr || sg == nullptr) return;
    const std::span<std::byte> window(reinterpret_cast<std::byte*>(r.window->base()),
                                      r.window->size());
    if (std::uint32_t* word = g.digoptr.resolve(window))
        std::atomic_ref<std::uint32_t>(*word).store(static_cast<std::uint32_t>(sg->defout[axis]));
}

// The third sample in a row without the drive: the loop opens, the drive is asked for a quick
// stop, velocity and torque set-points and the output word go to 0.
void StopOnBusLoss(wire::GdC& g, int axis) {
    zmu::motion::ctrlrOL(g);
    if (Mapped(axis, kPdoControlword))
        Controlword(axis, OutValue<std::uint16_t>(axis, kPdoControlword) & ~std::uint16_t{4});
    const SetPoint sp = SetPointOf(g);
    if (sp.field == kPdoTargetVelocity) Out<std::int32_t>(axis, kPdoTargetVelocity, 0);
    if (sp.field == kPdoTargetTorque) Out<std::int16_t>(axis, kPdoTargetTorque, 0);
    ClearBits(g.ctrlrflags, kFlagOpenLoopOutput);
    if (!IsCsp(g)) g.mcp = 0;
}

void AxisCycle(wire::GdC& g, int axis, CycleFlags& f) {
    if (CycleBusErrorDetected == 2) {
        ResetOutputs(g, axis);
        f.outputs_reset = true;
    }
    if (!ec_ds402_drive_online(&g)) {
        // Only a bound drive that drops out is a communication loss: an axis without a drive
        // would otherwise keep the count up and hide the loss of the others.
        // Before the bus first came up the drive is still on its way to OP.
        if (ec_slave_device_info[axis].online != 0 && bus_was_up) f.bus_error = true;
        if ((g.axst & wire::kAxstCl) && CycleBusErrorDetected == 2) {
            StopOnBusLoss(g, axis);
            f.axes_stopped = true;
        }
    }
    const bool real = IsRealDrive(g);
    switch (g.ecstatereq) {
        case kEcRequestEnable:
            return real ? EnableReal(g, axis) : EnableSimulated(g);
        case kEcRequestDisable:
            if (real) return ec_ds402_sm_operation_disable(&g);
            ClearBits(g.axst, wire::kAxstCl | wire::kAxstClosing);
            g.ecstatereq = 0;
            return ClearRequestBit(g);
        default:
            if (real) return IdleReal(g, axis);
            return ClearRequestBit(g);
    }
}

// The layer's own reading of the 32-bit signed position.
std::int32_t RawPosition(int axis) {
    return In<std::int32_t>(axis, kPdoPositionActual);
}

void Rebase(wire::GdC& g, int axis, std::int32_t raw) {
    if (ec_ds402_get_encoder_mode(axis) == 1) {
        g.enccount = g.dp = raw;
        g.ecposoffs = 0.0;
    } else {
        g.enccount = g.dp = 0.0;
        g.ecposoffs = raw;
    }
    g.encraw = raw;
    ClearBits(g.ctrlrflags, kFlagRebased);
    g.rpwrapext = g.encoffs = g.encoffsclose = 0.0;
    g.ecoffline = 0;
}

// Drive names by drive type; types without a name of their own are "unknown drivetype".
constexpr const char* kDriveNames[] = {
    nullptr,
    "Copley Controls AEP-180-18",
    "Copley Controls XEL-230-18",
    "KOLLMORGEN AKD",
    "HIWIN D1-N",
    "LTi ServoOne-SO22.003",
    "Omron R88D-KN01H-ECT",
    "Omron R88D-KN04H-ECT",
    "Omron R88D-KN08H-ECT",
    "Omron R88D-KN15F-ECT",
    "Omron R88D-KN20F-ECT",
    "Omron R88D-KN30F-ECT",
    "Omron R88D-1SN01H-ECT",
    "IndraDrive CS HSC01",
    nullptr,  // Beckhoff EL7211
    "Beckhoff EL3064 analog input terminal",
    "Beckhoff EL5101 inc. encoder",
    "Veltrona KX-5512",
    "Panasonic MINAS A5B",
    "Panasonic MINAS A6B",
    nullptr,  // Trinamic TMCM-1310
    "DELTA ASDA-B3",
    "Mitsubishi MelServo",
};
constexpr int kDriveTypes = sizeof kDriveNames / sizeof kDriveNames[0];

const char* DriveName(std::int32_t type) {
    const char* name = type > 0 && type < kDriveTypes ? kDriveNames[type] : nullptr;
    return name != nullptr ? name : "unknown drivetype";
}

// Drive types whose Error code (0x603F) is read: 1-4, 6-13, 18, 19, 21.
bool ReportsErrorCode(std::int32_t type) {
    return (type >= 1 && type <= 4) || (type >= 6 && type <= 13) || type == 18 || type == 19 ||
           type == 21;
}

// The fields a simulated axis shares with its reference axis: the position, the set-point
// position, the state, the inputs and the probes (never the power stage's outputs).
constexpr EcPdoField kSharedFields[] = {
    kPdoPositionActual,      kPdoTargetPosition,      kPdoStatusword,
    kPdoDigitalInputs,       kPdoTouchProbeFunction,  kPdoTouchProbeStatus,
    kPdoTouchProbe1Positive, kPdoTouchProbe2Positive, kPdoTouchProbe1Negative,
    kPdoTouchProbe2Negative,
};

// A 32-bit access of the control object to a drive field, under the sample cycle's lock; 0 done,
// 1 offline, 2 not mapped, 3 a write to an input.
int ControlAccess(int axis, EcPdoField f, Image image, char access, std::int32_t* value) {
    if (axis < 0 || axis >= kEcAxes || value == nullptr) return 2;
    RtLock lock;
    if (!BusUp() || !ec_slave_device_info[axis].online) return 1;
    const std::int32_t offset = Field(axis, f);
    if (offset < 0 || At(image, offset, 4) == nullptr) return 2;
    if (access != 'r' && image == Image::In) return 3;
    if (access == 'r')
        *value = Load<std::int32_t>(image, offset);
    else
        Store<std::int32_t>(image, offset, *value);
    return 0;
}

}  // namespace

// ---- Online test --------------------------------------------------------------------------------

bool ec_ds402_drive_online(wire::GdC* axis) {
    const int a = AxisOf(*axis);
    const bool online = a >= 0 && BusUp() && ec_slave_device_info[a].online != 0 &&
                        View(Image::In).data != nullptr && View(Image::Out).data != nullptr;
    const bool inputs_ready = (axis->digi & axis->drmask) == axis->drmask;
    const bool dnr = axis->ecinp < 0 ? !online : (!online || !inputs_ready);
    if (dnr)
        SetBits(axis->axst, wire::kAxstDnr);
    else
        ClearBits(axis->axst, wire::kAxstDnr);
    return online;
}

// ---- State machines -----------------------------------------------------------------------------

void ec_ds402_bus_starting() {
    bus_was_up = false;
    CycleBusErrorDetected = 0;
}

void ec_ds402_sm_cyclic() {
    if (BusUp()) bus_was_up = true;
    CycleFlags f;
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) {
        wire::GdC& g = Axis(a);
        if (AxisOf(g) != a) continue;
        if (IsRealDrive(g) || IsSimulatedDrive(g)) AxisCycle(g, a, f);
    }
    if (f.axes_stopped)
        printk(
            "\nAll EtherCAT axis stopped by ZRMOS because Communication errors!\n"
            "Check for errors in cabling and restart system!\n\n");
    else if (f.outputs_reset)
        printk(
            "\nAll EtherCAT axis Outputs reset by ZRMOS because Communication errors!\n"
            "Check for errors in cabling and restart system!\n\n");
    if (f.bus_error) {
        if (CycleBusErrorDetected < std::numeric_limits<std::int32_t>::max())
            ++CycleBusErrorDetected;
    } else if (CycleBusErrorDetected > 0) {
        printk("Cycles lost: %i - now ok\n", CycleBusErrorDetected);
        CycleBusErrorDetected = 0;
    }
}

void ec_ds402_sm_operation_disable(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return OfflineRequest(g);
    switch (Statusword(a) & 0x6F) {
        case 0x27:
        case 0x23:
        case 0x07:
            Controlword(a, 0x0000);  // disable voltage
            break;
        case 0x21:
            ClearBits(g.axst, wire::kAxstToasm);
            Finish(g);
            Controlword(a, 0x0000);
            break;
        case 0x40:
        case 0x60:
            ClearBits(g.axst, wire::kAxstToasm);
            Finish(g);
            break;
        case 0x08:
        case 0x28:
            SetBits(g.axst, wire::kAxstToasm);
            Finish(g);
            break;
        default:
            break;
    }
}

void ec_ds402_close_loop(wire::GdC* axis) {
    if (AxisOf(*axis) < 0) return;
    RtLock lock;
    if (!ec_ds402_drive_online(axis)) return;
    axis->ecfaultresets = 0;
    axis->ecstatereq = kEcRequestEnable;
    SetRequestBit(*axis);
}

void ec_ds402_open_loop(wire::GdC* axis, int caller_holds_lock) {
    const int a = AxisOf(*axis);
    if (a < 0) return;
    const std::uint32_t state = Shared().status != nullptr ? Shared().status->ndxrstatus : 0;
    if (state < 13 || state > 15) return;
    bool online;
    {
        RtLock lock(caller_holds_lock == 0);
        online = ec_ds402_drive_online(axis);
        if (online) {
            axis->ecstatereq = kEcRequestDisable;
            SetRequestBit(*axis);
        } else {
            // Nothing to wait for: the loop is open at once, and the drive is disabled when it
            // returns.
            ClearBits(axis->axst, wire::kAxstCl | wire::kAxstClosing);
            if (axis->ecstatereq == 0) axis->ecstatereq = kEcRequestDisable;
        }
    }
    if (!online)
        printk("Error in ec_ds402_open_loop: Drive %i offline! (Err BUS: %i assigned: %i)\n", a,
               Shared().cncp != nullptr ? Shared().cncp->ecstate : -1,
               ec_slave_device_info[a].online);
}

// ---- Set-points and positions -------------------------------------------------------------------

void ec_ds402_update_mcp(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return;
    if (!IsRealDrive(g)) return;
    const SetPoint sp = SetPointOf(g);
    if (sp.field == kPdoTargetVelocity) return Out<std::int32_t>(a, kPdoTargetVelocity, g.mcp);
    if (sp.field == kPdoTargetTorque) {
        g.mcp = g.mcp > 32767 ? 32767 : (g.mcp < -32767 ? -32767 : g.mcp);
        return Out<std::int16_t>(a, kPdoTargetTorque, static_cast<std::int16_t>(g.mcp));
    }
    Out<std::int32_t>(a, kPdoTargetPosition, g.mcp);
    const wire::AXISCOM* ac = SysData(a);
    if ((Shared().sysglobal->ioflags & wire::kIoflagEC60B1FF) && Mapped(a, kPdoVelocityOffset) &&
        ac != nullptr) {
        double v = g.dv * ac->kfcv;
        v = v > 2147483647.0 ? 2147483647.0 : (v < -2147483648.0 ? -2147483648.0 : v);
        Out<std::int32_t>(a, kPdoVelocityOffset, static_cast<std::int32_t>(v));
    }
}

void ec_ds402_read_rp(wire::GdC* axis) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) {
        ++g.ecoffline;
        return;
    }
    const std::int32_t raw = RawPosition(a);
    if (g.ecoffline != 0) {
        if (g.ecoffline == 1 || g.ecoffline == 2)
            g.ecoffline = 0;
        else
            Rebase(g, a, raw);
    }
    const auto inc = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) -
                                               static_cast<std::uint32_t>(g.encraw));
    g.encraw = raw;
    g.enccount += inc;
    double pos = g.enccount;
    if (!OffsetFree(g)) pos -= g.encoffs;
    g.rv = inc;
    if (pos > kTwo30 && g.rpwrapprev < -kTwo30) g.rpwrapext -= kTwo32;
    if (pos < -kTwo30 && g.rpwrapprev > kTwo30) g.rpwrapext += kTwo32;
    g.rpwrapprev = pos;
    if ((Shared().cncp->MODEREG & kPositionSimulation) == 0)
        g.rp = pos + g.rpwrapext - g.rpcompoffs;
}

// ---- The axis controllers' drive ----------------------------------------------------------------

namespace {

class Ds402Drive final : public zmu::motion::Drive {
  public:
    void ReadPosition(wire::GdC& axis) override { ec_ds402_read_rp(&axis); }
    void WriteSetPoint(wire::GdC& axis) override { ec_ds402_update_mcp(&axis); }
    void OpenLoop(wire::GdC& axis, int caller_holds_lock) override {
        ec_ds402_open_loop(&axis, caller_holds_lock);
    }
    void CloseLoop(wire::GdC& axis) override { ec_ds402_close_loop(&axis); }
};

Ds402Drive ds402_drive;

}  // namespace

zmu::motion::Drive& ec_ds402_drive() {
    return ds402_drive;
}

void ec_ds402_register_drives() {
    for (int a = 0; a < wire::kMaxAxes; ++a) zmu::motion::RegisterDrive(a, ds402_drive);
}

void ec_ds402_set_rp(wire::GdC* axis, double pos, std::int32_t from_drive) {
    wire::GdC& g = *axis;
    const int a = AxisOf(g);
    if (!ec_ds402_drive_online(axis)) return;
    const std::int32_t raw = RawPosition(a);
    if (ec_ds402_get_encoder_mode(a) == 1 && from_drive == 1) pos = raw;
    const double accumulator = pos + g.spadd + g.rpcompoffs;
    g.ecposoffs -= accumulator - g.enccount;
    g.enccount = accumulator;
    g.encraw = raw;
}

// ---- Simulated axes, names, error codes ---------------------------------------------------------

void ec_ds402_setup_simulation() {
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) {
        const wire::GdC& g = Axis(a);
        const wire::AXISCOM* ac = SysData(a);
        if (!IsSimulatedDrive(g) || ac == nullptr) continue;
        const std::int32_t ref = ac->ssvl.uden;
        if (ref < 0 || ref >= n || ref == a) continue;
        ec_ds402_drivetype[a] = ec_ds402_drivetype[ref];
        for (const EcPdoField f : kSharedFields)
            ec_ds402_drive_pdo_offset[a][f] = ec_ds402_drive_pdo_offset[ref][f];
        // The simulated axis reads what its reference drive reports while that one is bound.
        ec_slave_device_info[a] = ec_slave_device_info[ref];
    }
}

std::string ec_ds402_get_drive_name(const wire::GdC* axis) {
    const int a = AxisOf(*axis);
    if (axis->ecaxis == 0 || a < 0) return "unknown drivetype";
    char driveinfo[100];
    const ec_slave_config_t* sc = ec_slave_device_info[a].sc;
    if (sc != nullptr)
        std::snprintf(driveinfo, sizeof driveinfo, "%s - Slave: %u:%u",
                      DriveName(ec_ds402_drivetype[a]), 0u,
                      static_cast<unsigned>(ec_slave_config_position(sc)));
    else
        std::snprintf(driveinfo, sizeof driveinfo, "%s", DriveName(ec_ds402_drivetype[a]));
    return driveinfo;
}

std::uint32_t ec_ds402_read_error_code(wire::GdC* axis) {
    const int a = AxisOf(*axis);
    if (!ec_ds402_drive_online(axis) || !ReportsErrorCode(ec_ds402_drivetype[a]) ||
        !Mapped(a, kPdoErrorCode))
        return 0;
    return In<std::uint16_t>(a, kPdoErrorCode);
}

// Both answer for the drive entries only: an index beyond the 26 drive records reads nothing.
std::int32_t getECErrorCode(std::int32_t index) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= getSlaveCount() || index >= kEcAxes)
        return -1;
    RtLock lock;
    return In<std::uint16_t>(index, kPdoErrorCode);
}

std::int32_t getECStatusWord(std::int32_t index) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= getSlaveCount() || index >= kEcAxes)
        return -1;
    RtLock lock;
    return In<std::uint16_t>(index, kPdoStatusword);
}

void t_sbddelay(int us) {
    if (us > 0) zmu::board::udelay(static_cast<std::uint32_t>(us));
}

// ---- Control object ---------------------------------------------------------------------------

int ec_ds402_drive_max_profile_velocity(int axis, char access, std::int32_t* value) {
    return ControlAccess(axis, kPdoMaxProfileVelocity, Image::Out, access, value);
}

int ec_ds402_drive_digital_outputs(int axis, char access, std::int32_t* value) {
    return ControlAccess(axis, kPdoDigitalOutputs, Image::Out, access, value);
}

int ec_ds402_drive_digital_inputs(int axis, char access, std::int32_t* value) {
    return ControlAccess(axis, kPdoDigitalInputs, Image::In, access, value);
}

}  // namespace zmu::ecmaster
