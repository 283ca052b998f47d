// The motor-type table. The motor type of an axis (`motortype` of GdC) decides where its
// position comes from, which encoder and output operations the sample cycle and the special
// commands run for it, how the position loop treats it, and to which groups it belongs for the
// axis controller and the system variables. All of that is one row per motor type in
// motortype.cpp; a new motor type (a new encoder driver, an EtherCAT device) is a new row, and
// code asks the row instead of testing type numbers.
#pragma once

#include <array>
#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::motion {

// The devices whose operations (set the position, read latched positions, reset flags,
// initialise the channel) a motor type routes to. The run-time binds each device to its
// routines in one table.
enum class Device : std::uint8_t {
    None,
    IncEncoder,      // incremental encoder channel of the FPGA
    IncEncoderReal,  // the same, on real (physical) axes only
    Stepper,         // step counter of the axis's own pulse output
    SsiEncoder,      // absolute encoder, SSI
    BisscEncoder,    // absolute encoder, BiSS-C
    AnalogEncoder,   // analog position input
    CiEncoder,       // integer position written by the host
    CdEncoder,       // floating-point position written by the host
    RealPosition,    // no device: `rp` itself is written
    Ds402Drive,      // EtherCAT drive of the DS402 drive layer
    El5101Terminal,  // EtherCAT incremental-encoder terminal
    El3064Terminal,  // EtherCAT analog-input terminal
};
inline constexpr int kDevices = 13;

// The motor output an axis drives.
enum class Output : std::uint8_t {
    None,
    Servo,    // D/A amplitude
    Stepper,  // stepper pulses
    Pwm,      // PWM channel
    Drive,    // output word of an EtherCAT drive
};
inline constexpr int kOutputs = 5;

// What the position loop does with an axis whose loop is closed.
enum class Loop : std::uint8_t {
    None,          // nothing
    Servo,         // servo filter, then the output conversion
    Stepper,       // stepper filter, then the pulse-period limits
    Csp,           // EtherCAT cyclic synchronous position filter
    Simulated,     // `rp` follows the set-point (virtual axis)
    GeometricSum,  // Euclidean length of the motion of the member axes
    Display,       // shows the program-line index of two axes
};

// Groups a motor type belongs to (bits of MotorType::groups).
enum MotorGroup : std::uint32_t {
    // EtherCAT drive or terminal: `ecaxis` and the drive link are set, the output limits are
    // the system data's values unscaled, set home takes no home offset.
    kEtherCatAxis = 1u << 0,
    // EtherCAT drive with a cyclic output (csp, csv, cst): its state machine opens and closes
    // the loop, and the axis is opened before a reset.
    kEtherCatDrive = 1u << 1,
    // A simulated drive that shares the process data of a real one.
    kSimulatedDrive = 1u << 2,
    // The drive closes the position loop itself: no standard filter coefficients.
    kDriveClosesLoop = 1u << 3,
    // A servo-filter type whose output word is a pulse period instead of an amplitude.
    kPulseOutput = 1u << 4,
    // Software limits are not supervised from close loop until the next set home.
    kSwLimitsAfterHome = 1u << 5,
    // With the axis's encoder-feedback bit the latched position is read as counted.
    kDirectLatch = 1u << 6,
    // The latched index position is read as counted.
    kCountedIndexLatch = 1u << 7,
    // Writing the auxiliary position sets the auxiliary encoder (special command 106).
    kAuxThroughEncoder = 1u << 8,
    // Counts encoder increments per revolution (the pulses-per-revolution variable).
    kCountsRevolutions = 1u << 9,
    // With the axis's encoder-feedback bit the profile generator latches the auxiliary position
    // instead of the real one, and the position recording records it as the real side.
    kLatchesAuxiliary = 1u << 10,
    // Polar axes: the set-point is axis 0's position projected at axis 2's angle, by the sine or
    // the cosine.
    kPolarSine = 1u << 11,
    kPolarCosine = 1u << 12,
    // The encoder reader (incremental, SSI, BiSS-C) makes its count the real position `rp`.
    kEncoderGivesRp = 1u << 13,
    // The encoder reader files its count as the auxiliary position `aux` (the incremental
    // encoder does so for every type that reads it without kEncoderGivesRp or
    // kEncoderCountsOnly).
    kEncoderGivesAux = 1u << 14,
    // The incremental encoder only counts; the position loop writes `rp`.
    kEncoderCountsOnly = 1u << 15,
    // The latch input's position is taken on the path of `rp` (turn extension, modulo offset,
    // compensation), not on the auxiliary one.
    kInputLatchOnRp = 1u << 16,
    // The same for the position latched at the index.
    kIndexLatchOnRp = 1u << 17,
    // Absolute-encoder servo: the encoder's error lines share the serial-bus alarm nibble, whose
    // bits 0 and 1 become bit 3.
    kAbsoluteEncoderAlarm = 1u << 18,
    // The serial-bus transceiver drives the axis's fast output.
    kFastOutput = 1u << 19,
    // A stepper output whose direction also sets the outputs of the system data's sign mask.
    kStepperSignOutput = 1u << 20,
    // Position or motor output goes through the axis's FPGA channel or serial-bus D/A: the axis
    // must have channel hardware.
    kBoardChannel = 1u << 21,
    // The recording's output table takes the output word as it is (torque drive).
    kRecordsOutputWord = 1u << 22,
    // The open-loop step output (host command 135) drives the axis's output while the loop is
    // open.
    kOpenLoopStep = 1u << 23,
};

// One row of the table. Device lists run in order; unused places are Device::None.
struct MotorType {
    std::int32_t code;             // `motortype`; -1 for the row of every type not listed
    std::int32_t rpsource;         // index into the position-source table (`enctab`)
    Device zero[2];                // zero position at the cycle's reset (flags of the routines set)
    Device set[2];                 // set position (write real position, set home, reset axis)
    Device aux;                    // set the auxiliary position
    Device latch;                  // read latched positions, every sample
    Device flagreset;              // reset encoder flags (cycle reset, reset-flags command)
    Device channels[2];            // FPGA channel initialisation
    Device channelflags[2];        // flag resets that go with the channel initialisation
    Output initoutput;             // motor output initialisation at the cycle's reset
    Output output;                 // motor output update, every sample
    Loop loop;                     // position-loop treatment
    std::uint8_t alarmnibble;      // serial-bus alarm mask nibble of axes 0 to 7 (0: none)
    std::uint32_t groups;          // MotorGroup bits
    std::uint8_t transceiver = 0;  // 4-bit serial-bus transceiver mode of the axis's channel
};

namespace detail {
inline constexpr std::int32_t kHighestCode = 122;
extern const MotorType kMotorTypeRows[];
extern const std::array<std::uint8_t, kHighestCode + 1> kMotorTypeIndex;
}  // namespace detail

// The row of a motor type; every code without a row (negative ones too) gets the row of code -1,
// which routes to nothing.
inline const MotorType& MotorTypeOf(std::int32_t code) {
    const auto u = static_cast<std::uint32_t>(code);
    return detail::kMotorTypeRows[u <= detail::kHighestCode ? detail::kMotorTypeIndex[u] : 0];
}
inline const MotorType& MotorTypeOf(const wire::GdC& axis) {
    return MotorTypeOf(axis.motortype);
}

inline bool InGroup(const MotorType& t, MotorGroup group) {
    return (t.groups & group) != 0;
}
inline bool InGroup(std::int32_t code, MotorGroup group) {
    return InGroup(MotorTypeOf(code), group);
}

// The stepper types: stepper filter and pulse output. With the axis's encoder-feedback bit
// such an axis takes position and velocity straight from its drive (a direct axis).
inline bool IsStepper(const MotorType& t) {
    return t.loop == Loop::Stepper;
}
// The EtherCAT axes that are not cyclic drives: the indexer drive and the terminals.
inline bool IsEtherCatNonDrive(const MotorType& t) {
    return InGroup(t, kEtherCatAxis) && !InGroup(t, kEtherCatDrive);
}
// The real (not simulated) cyclic synchronous position drive, whose set-point the drive
// applies one sample late.
inline bool IsRealCspDrive(const MotorType& t) {
    return t.loop == Loop::Csp && !InGroup(t, kSimulatedDrive);
}
// Whether the channel initialisation includes `device`.
inline bool UsesChannel(const MotorType& t, Device device) {
    return t.channels[0] == device || t.channels[1] == device;
}
// The cycle's reset clears the incremental count of the axes whose encoder flags are those of
// the incremental encoder.
inline bool ResetsIncPosition(const MotorType& t) {
    return t.flagreset == Device::IncEncoder;
}
// The type needs channel hardware (an FPGA channel, the serial-bus D/A of axes 0 to 7).
inline bool NeedsBoardChannel(const MotorType& t) {
    return InGroup(t, kBoardChannel);
}
// The SSI transfer is started every sample for the axes with an SSI channel.
inline bool StartsSsiTransfer(const MotorType& t) {
    return UsesChannel(t, Device::SsiEncoder);
}

}  // namespace zmu::motion
