/*
 * Turns the devices and the output that the motor-type table names for an axis into calls of
 * driver routines. Two constant tables hold one row per enumeration value, and that value is the
 * row index, so their order is checked at build time. A null routine means that the step has
 * nothing to do for this device or output, and the callers pass over it. ZeroAxis and SetPosition
 * walk a list of devices, while the other steps look up a single one.
 */
#include "cycle/axisdevices.h"

#include <iterator>

#include "zmu/ecmaster/ethercat.h"
#include "zmu/motion/motortype.h"
#include "zmu/wire/truncate.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_ds402_read_lp;
using zmu::ecmaster::ec_ds402_reset_encoder_flags;
using zmu::ecmaster::ec_ds402_set_rp;
using zmu::ecmaster::ec_el3064_read_lp;
using zmu::ecmaster::ec_el3064_reset_encoder_flags;
using zmu::ecmaster::ec_el3064_set_rp;
using zmu::ecmaster::ec_el5101_read_lp;
using zmu::ecmaster::ec_el5101_reset_encoder_flags;
using zmu::ecmaster::ec_el5101_set_rp;

namespace {

using zmu::motion::Device;
using zmu::motion::MotorType;
using zmu::motion::MotorTypeOf;
using zmu::motion::Output;
using zmu::wire::TruncateToInt32;

// The routines of one device.
struct DeviceRoutines {
    // Repeats the row's index; only the order check reads it.
    Device device;
    // Sets the position; `reset` is the routine's reset flag where it has one.
    void (*set)(AxisRecord*, double value, int reset);
    // Honoured by SetPosition alone. ZeroAxis passes 1 to every routine, so the analog encoder,
    // for example, gets 1 at the cycle's reset and 0 from SetPosition.
    bool takes_reset;     // the special commands pass their reset flag (otherwise 0)
    // Tested in ZeroAxis, which is told whether the axis is real. It is the one difference between
    // the two incremental encoder rows.
    bool real_axes_only;  // never touched on a virtual axis
    void (*read_latched)(AxisRecord*);
    void (*reset_flags)(AxisRecord*);
};

// Integer routines get the position truncated.
std::int32_t Whole(double v) {
    // A position of 12.9 reaches an integer routine as 12; the fraction is dropped, not rounded.
    return TruncateToInt32(v);
}

// clang-format off
constexpr DeviceRoutines kDeviceRoutines[] = {
    {Device::None, nullptr, false, false, nullptr, nullptr},
    {Device::IncEncoder,
     [](AxisRecord* g, double v, int) { SetRpIncEncoder(g, v); },
     false, false, ReadLpIncEncoder, ResetEncoderFlags},
    {Device::IncEncoderReal,
     [](AxisRecord* g, double v, int) { SetRpIncEncoder(g, v); },
     false, true, ReadLpIncEncoder, ResetEncoderFlags},
    {Device::Stepper,
     [](AxisRecord* g, double v, int) { SetRpStepper(g, Whole(v)); },
     false, false, ReadLpStepper, ResetStepperFlags},
    {Device::SsiEncoder,
     [](AxisRecord* g, double v, int r) { SetRpSSIEncoder(g, Whole(v), r); },
     true, false, ReadLpSSIEncoder, ResetSSIFlags},
    {Device::BisscEncoder,
     [](AxisRecord* g, double v, int r) { SetRpBISSCEncoder(g, Whole(v), r); },
     true, false, ReadLpBISSCEncoder, ResetBISSCFlags},
    {Device::AnalogEncoder,
     [](AxisRecord* g, double v, int r) { SetRpAnalogEncoder(g, Whole(v), r); },
     false, false, ReadLpAnalogEncoder, nullptr},
    {Device::CiEncoder,
     [](AxisRecord* g, double v, int r) { SetCiEncoder(g, Whole(v), r); },
     false, false, ReadLpCiEncoder, nullptr},
    {Device::CdEncoder,
     [](AxisRecord* g, double v, int r) { SetCdEncoder(g, v, r); },
     false, false, ReadLpCdEncoder, nullptr},
    {Device::RealPosition,
     [](AxisRecord* g, double v, int) { g->rp = v; },
     false, false, nullptr, nullptr},
    {Device::Ds402Drive,
     [](AxisRecord* g, double v, int r) { ec_ds402_set_rp(g, v, r); },
     true, false, ec_ds402_read_lp, ec_ds402_reset_encoder_flags},
    {Device::El5101Terminal,
     [](AxisRecord* g, double v, int) { ec_el5101_set_rp(g, v); },
     false, false, ec_el5101_read_lp, ec_el5101_reset_encoder_flags},
    {Device::El3064Terminal,
     [](AxisRecord* g, double v, int r) { ec_el3064_set_rp(g, v, r); },
     true, false, ec_el3064_read_lp, ec_el3064_reset_encoder_flags},
};
// clang-format on

struct OutputRoutines {
    Output output;
    // Run by InitAxisOutput at the cycle's reset; `update` runs in every good sample after the
    // position loops.
    void (*init)(AxisRecord*);
    void (*update)(AxisRecord*);
};

constexpr OutputRoutines kOutputRoutines[] = {
    {Output::None, nullptr, nullptr},
    {Output::Servo, InitMcpServo, UpdateMcpServo},
    {Output::Stepper, InitMcpStepper, UpdateMcpStepper},
    {Output::Pwm, InitMcpPwm, UpdateMcpPwm},
    {Output::Drive, nullptr, nullptr},  // the sample cycle's drive step writes it
};

constexpr bool DevicesInOrder() {
    // The size is compared first, so the loop cannot index past a table that is too short, and a
    // table with surplus rows fails as well.
    if (static_cast<int>(std::size(kDeviceRoutines)) != zmu::motion::kDevices) return false;
    for (int i = 0; i < zmu::motion::kDevices; ++i)
        if (static_cast<int>(kDeviceRoutines[i].device) != i) return false;
    return true;
}
constexpr bool OutputsInOrder() {
    if (static_cast<int>(std::size(kOutputRoutines)) != zmu::motion::kOutputs) return false;
    for (int i = 0; i < zmu::motion::kOutputs; ++i)
        if (static_cast<int>(kOutputRoutines[i].output) != i) return false;
    return true;
}
// Without these checks two swapped rows would still compile, and an axis would then be served by
// the routines of another device.
static_assert(DevicesInOrder(), "one routine entry per device, in the order of the enumeration");
static_assert(OutputsInOrder(), "one routine entry per output, in the order of the enumeration");

// There is no range check: the argument has to be a value of the enumeration, for which the
// static_assert guarantees a row.
const DeviceRoutines& Routines(Device d) {
    return kDeviceRoutines[static_cast<int>(d)];
}
const OutputRoutines& Routines(Output o) {
    return kOutputRoutines[static_cast<int>(o)];
}

void Call(void (*fn)(AxisRecord*), AxisRecord* axis) {
    if (fn != nullptr) fn(axis);
}

}  // namespace

// Every device in the list is handled on its own, so one that is skipped, such as Device::None or
// a real-only device on a virtual axis, does not stop the rest.
void ZeroAxis(AxisRecord* axis, bool real) {
    for (const Device d : MotorTypeOf(*axis).zero) {
        const DeviceRoutines& r = Routines(d);
        if (r.set == nullptr || (r.real_axes_only && !real)) continue;
        r.set(axis, 0.0, 1);
    }
}

// All devices in the list get the same untruncated value; each row converts it as its routine
// needs, so the whole number for one device leaves the fraction for the next.
void SetPosition(AxisRecord* axis, double value, int reset) {
    for (const Device d : MotorTypeOf(*axis).set) {
        const DeviceRoutines& r = Routines(d);
        if (r.set != nullptr) r.set(axis, value, r.takes_reset ? reset : 0);
    }
}

void SetAuxEncoder(AxisRecord* axis, double value) {
    const DeviceRoutines& r = Routines(MotorTypeOf(*axis).aux);
    if (r.set != nullptr) r.set(axis, value, 0);
}

void ResetAxisEncoderFlags(AxisRecord* axis) {
    Call(Routines(MotorTypeOf(*axis).flagreset).reset_flags, axis);
}

// The motor type alone decides here, through a predicate of the motion library; the routine tables
// are not consulted.
void ResetAxisEncoderPosition(AxisRecord* axis) {
    if (zmu::motion::ResetsIncPosition(MotorTypeOf(*axis))) ResetEncoderPosition(axis);
}

void InitAxisOutput(AxisRecord* axis) {
    Call(Routines(MotorTypeOf(*axis).initoutput).init, axis);
}

// Only starts the transfers. RunningSample calls it first, ahead of the bus inputs and the reading
// of positions.
void StartSsiTransfers(AxisRecord* axes, int count) {
    for (int a = 0; a < count; ++a)
        if (zmu::motion::StartsSsiTransfer(MotorTypeOf(axes[a]))) StartSSIEncoder(&axes[a]);
}

void ReadLatchedPositions(AxisRecord* axes, int count) {
    for (int a = 0; a < count; ++a)
        Call(Routines(MotorTypeOf(axes[a]).latch).read_latched, &axes[a]);
}

// `axes` must hold at least `count` records. Types with Output::None or Output::Drive have no
// update routine and are left alone.
void UpdateOutputs(AxisRecord* axes, int count) {
    for (int a = 0; a < count; ++a) Call(Routines(MotorTypeOf(axes[a]).output).update, &axes[a]);
}

}  // namespace zmu::runtime
