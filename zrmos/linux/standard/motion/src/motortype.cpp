// The rows of the motor-type table (see motortype.h for the columns).
#include "zmu/motion/motortype.h"

#include <array>
#include <cstddef>

namespace zmu::motion::detail {

namespace {

using D = Device;
using O = Output;
using L = Loop;

constexpr D kNo = D::None;
constexpr D kInc = D::IncEncoder;
constexpr D kIncReal = D::IncEncoderReal;
constexpr D kStp = D::Stepper;
constexpr D kSsi = D::SsiEncoder;
constexpr D kBiss = D::BisscEncoder;
constexpr D kAna = D::AnalogEncoder;
constexpr D kCi = D::CiEncoder;
constexpr D kCd = D::CdEncoder;
constexpr D kRp = D::RealPosition;
constexpr D kDs402 = D::Ds402Drive;
constexpr D kEl5101 = D::El5101Terminal;
constexpr D kEl3064 = D::El3064Terminal;

// Group sets that several rows share.
constexpr std::uint32_t kStepperSets = kDirectLatch | kCountedIndexLatch | kAuxThroughEncoder;
constexpr std::uint32_t kCyclicDrive = kEtherCatAxis | kEtherCatDrive | kCountsRevolutions;
constexpr std::uint32_t kEtherCatOther = kEtherCatAxis | kCountsRevolutions;
// Board encoders: the incremental encoder on the path of `rp` with both latches; an absolute
// encoder on the path of `rp`; an encoder count filed as the auxiliary position; a count only.
// Each needs the axis's channel hardware.
constexpr std::uint32_t kIncOnRp =
    kEncoderGivesRp | kInputLatchOnRp | kIndexLatchOnRp | kBoardChannel;
constexpr std::uint32_t kAbsOnRp = kEncoderGivesRp | kBoardChannel;
constexpr std::uint32_t kOnAux = kEncoderGivesAux | kBoardChannel;
constexpr std::uint32_t kCountOnly = kEncoderCountsOnly | kBoardChannel;

}  // namespace

// clang-format off
// code, rpsource, zero, set, aux, latch, flagreset, channels, channelflags,
//   initoutput, output, loop, alarm nibble, groups, serial-bus transceiver mode (0 if omitted)
constexpr MotorType kMotorTypeRows[] = {
    // Every type without a row of its own.
    {-1, 0, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::None, 0, 0},
    // Servo, incremental encoder.
    {0, 1, {kInc, kNo}, {kInc, kNo}, kNo, kInc, kInc, {kInc, kNo}, {kInc, kNo},
     O::Servo, O::Servo, L::Servo, 0, kCountsRevolutions | kIncOnRp | kOpenLoopStep},
    // Stepper, incremental encoder as auxiliary value.
    {1, 2, {kStp, kInc}, {kStp, kNo}, kInc, kStp, kInc, {kStp, kNo}, {kStp, kNo},
     O::Stepper, O::Stepper, L::Stepper, 0x4,
     kSwLimitsAfterHome | kStepperSets | kLatchesAuxiliary | kOnAux, 12},
    // Servo, SSI encoder.
    {2, 3, {kSsi, kNo}, {kSsi, kNo}, kNo, kSsi, kSsi, {kSsi, kNo}, {kSsi, kNo},
     O::Servo, O::Servo, L::Servo, 0x1, kCountsRevolutions | kAbsOnRp | kAbsoluteEncoderAlarm | kOpenLoopStep, 1},
    // Servo with PWM output, incremental encoder.
    {3, 1, {kInc, kNo}, {kInc, kNo}, kNo, kInc, kInc, {kInc, kNo}, {kInc, kNo},
     O::Pwm, O::Pwm, L::Servo, 0, kCountsRevolutions | kIncOnRp | kOpenLoopStep, 12},
    // Stepper, SSI encoder as auxiliary value.
    {4, 4, {kStp, kSsi}, {kStp, kSsi}, kSsi, kSsi, kSsi, {kStp, kSsi}, {kStp, kSsi},
     O::Stepper, O::Stepper, L::Stepper, 0x5,
     kSwLimitsAfterHome | kStepperSets | kLatchesAuxiliary | kOnAux, 13},
    // Analog position input, PWM output.
    {5, 7, {kAna, kNo}, {kAna, kNo}, kAna, kAna, kNo, {kAna, kNo}, {kNo, kNo},
     O::Pwm, O::Pwm, L::Servo, 0, kAuxThroughEncoder | kBoardChannel | kOpenLoopStep, 12},
    // Stepper, incremental encoder as auxiliary value (channel initialised).
    {6, 2, {kStp, kInc}, {kStp, kNo}, kInc, kInc, kInc, {kStp, kInc}, {kInc, kStp},
     O::Stepper, O::Stepper, L::Stepper, 0,
     kSwLimitsAfterHome | kStepperSets | kLatchesAuxiliary | kOnAux | kStepperSignOutput, 8},
    // Analog position input plus incremental auxiliary value.
    {7, 8, {kInc, kAna}, {kAna, kNo}, kAna, kAna, kInc, {kInc, kAna}, {kInc, kNo},
     O::Servo, O::Servo, L::Servo, 0,
     kCountedIndexLatch | kAuxThroughEncoder | kLatchesAuxiliary | kOnAux | kInputLatchOnRp | kOpenLoopStep},
    // Servo types served by the position loop only.
    {11, 0, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Servo, 0, kCountsRevolutions | kEncoderGivesRp | kFastOutput | kOpenLoopStep, 5},
    // Stepper output, position from the incremental encoder.
    {12, 1, {kInc, kNo}, {kInc, kNo}, kNo, kInc, kInc, {kStp, kInc}, {kInc, kStp},
     O::Stepper, O::Stepper, L::Servo, 0, kPulseOutput | kCountsRevolutions | kIncOnRp | kOpenLoopStep, 12},
    // Virtual axis.
    {13, 11, {kRp, kNo}, {kRp, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Simulated, 0, 0},
    // Geometric-sum (dummy) axis.
    {14, 17, {kRp, kNo}, {kRp, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::Servo, L::GeometricSum, 0, kSwLimitsAfterHome},
    // Servo types served by the position loop only, with the transceiver's fast output.
    {15, 0, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::None, 0, 0, 13},
    {16, 0, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Servo, 0x1, kCountsRevolutions | kFastOutput | kOpenLoopStep, 5},
    // Host integer position (CI) plus incremental auxiliary value.
    {20, 9, {kIncReal, kCi}, {kCi, kNo}, kCi, kCi, kInc, {kInc, kCi}, {kInc, kNo},
     O::Servo, O::Servo, L::Servo, 0,
     kCountedIndexLatch | kAuxThroughEncoder | kLatchesAuxiliary | kOnAux | kInputLatchOnRp | kOpenLoopStep},
    // Host floating-point position (CD) plus incremental auxiliary value.
    {21, 10, {kIncReal, kCd}, {kCd, kNo}, kCd, kCd, kInc, {kInc, kCd}, {kInc, kNo},
     O::Servo, O::Servo, L::Servo, 0,
     kCountedIndexLatch | kAuxThroughEncoder | kLatchesAuxiliary | kOnAux | kInputLatchOnRp | kOpenLoopStep},
    // Stepper without position source.
    {22, 15, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::Stepper, L::Stepper, 0x5,
     kSwLimitsAfterHome | kStepperSets | kLatchesAuxiliary | kStepperSignOutput | kBoardChannel},
    {23, 0, {kNo, kNo}, {kNo, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Servo, 0, kCountsRevolutions | kOpenLoopStep},
    // Stepper output, position from the SSI encoder.
    {26, 3, {kSsi, kNo}, {kSsi, kNo}, kNo, kSsi, kSsi, {kStp, kSsi}, {kStp, kSsi},
     O::Stepper, O::Stepper, L::Servo, 0x5, kPulseOutput | kCountsRevolutions | kAbsOnRp | kOpenLoopStep},
    // Stepper output, position from the incremental encoder, channel not initialised.
    {28, 1, {kInc, kNo}, {kInc, kNo}, kNo, kInc, kInc, {kNo, kNo}, {kNo, kNo},
     O::Stepper, O::Stepper, L::Servo, 0,
     kPulseOutput | kDirectLatch | kAuxThroughEncoder | kCountsRevolutions | kIncOnRp |
         kStepperSignOutput | kOpenLoopStep},
    // Display axis.
    {29, 18, {kRp, kNo}, {kRp, kNo}, kNo, kNo, kNo, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Display, 0, kSwLimitsAfterHome},
    // Servo, BiSS-C encoder.
    {31, 19, {kBiss, kNo}, {kBiss, kNo}, kNo, kBiss, kBiss, {kBiss, kNo}, {kBiss, kNo},
     O::Servo, O::Servo, L::Servo, 0x1, kCountsRevolutions | kAbsOnRp | kAbsoluteEncoderAlarm | kOpenLoopStep, 1},
    // Stepper, BiSS-C encoder as auxiliary value.
    {32, 20, {kStp, kBiss}, {kStp, kBiss}, kBiss, kBiss, kBiss, {kStp, kBiss}, {kStp, kBiss},
     O::Stepper, O::Stepper, L::Stepper, 0x5,
     kSwLimitsAfterHome | kStepperSets | kLatchesAuxiliary | kOnAux, 13},
    // Stepper output, position from the BiSS-C encoder.
    {33, 19, {kBiss, kNo}, {kBiss, kNo}, kNo, kBiss, kBiss, {kStp, kBiss}, {kStp, kBiss},
     O::Stepper, O::Stepper, L::Servo, 0x5, kPulseOutput | kCountsRevolutions | kAbsOnRp | kOpenLoopStep},
    // Polar axes: incremental count only, the position loop writes `rp`.
    {34, 1, {kInc, kNo}, {kInc, kNo}, kNo, kNo, kInc, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::None, L::Servo, 0, kCountsRevolutions | kPolarSine | kCountOnly},
    {35, 1, {kInc, kNo}, {kInc, kNo}, kNo, kNo, kInc, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::None, L::Servo, 0, kCountsRevolutions | kPolarCosine | kCountOnly},
    // EtherCAT drives: csp, csv, cst.
    {100, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::None, O::Drive, L::Csp, 0, kCyclicDrive | kDriveClosesLoop | kOpenLoopStep},
    {101, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::Drive, L::Servo, 0, kCyclicDrive | kOpenLoopStep},
    {102, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::Drive, L::Servo, 0, kCyclicDrive | kRecordsOutputWord | kOpenLoopStep},
    // Simulated EtherCAT drives: csp, csv, cst.
    {110, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::None, O::Drive, L::Csp, 0, kCyclicDrive | kSimulatedDrive | kDriveClosesLoop},
    {111, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::Drive, L::Servo, 0, kCyclicDrive | kSimulatedDrive},
    {112, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::Drive, L::Servo, 0, kCyclicDrive | kSimulatedDrive},
    // EtherCAT incremental-encoder terminal.
    {120, 14, {kEl5101, kNo}, {kEl5101, kNo}, kNo, kEl5101, kEl5101, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::None, L::Servo, 0, kEtherCatOther},
    // EtherCAT drive read as an indexer: position, inputs and probes, no set-points.
    {121, 12, {kDs402, kNo}, {kDs402, kNo}, kNo, kDs402, kDs402, {kNo, kNo}, {kNo, kNo},
     O::None, O::None, L::Servo, 0, kEtherCatOther | kDriveClosesLoop},
    // EtherCAT analog-input terminal.
    {122, 13, {kEl3064, kNo}, {kEl3064, kNo}, kNo, kEl3064, kEl3064, {kNo, kNo}, {kNo, kNo},
     O::Servo, O::None, L::Servo, 0, kEtherCatOther},
};
// clang-format on

namespace {

constexpr std::size_t kRows = std::size(kMotorTypeRows);

constexpr bool RowsAreWellFormed() {
    if (kMotorTypeRows[0].code != -1) return false;
    for (std::size_t i = 1; i < kRows; ++i) {
        const std::int32_t c = kMotorTypeRows[i].code;
        if (c < 0 || c > kHighestCode) return false;
        if (c <= kMotorTypeRows[i - 1].code) return false;  // ascending, each code once
    }
    return true;
}
static_assert(RowsAreWellFormed(), "rows: code -1 first, then codes 0..122 ascending, once each");
static_assert(kRows < 256, "the index holds row numbers in a byte");

constexpr std::array<std::uint8_t, kHighestCode + 1> BuildIndex() {
    std::array<std::uint8_t, kHighestCode + 1> index{};  // 0: the row of every other type
    for (std::size_t i = 1; i < kRows; ++i)
        index[static_cast<std::size_t>(kMotorTypeRows[i].code)] = static_cast<std::uint8_t>(i);
    return index;
}

}  // namespace

constexpr std::array<std::uint8_t, kHighestCode + 1> kMotorTypeIndex = BuildIndex();

}  // namespace zmu::motion::detail
