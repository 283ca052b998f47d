// AXISCOM: the 680-byte per-axis system-data record.
//
// The same bytes are the per-axis records of SYSTEM.DAT (26 of them after the 1024-byte header
// area) and, in controller memory, each axis's system data `axiscom`: the controller copies the
// records of a downloaded SYSTEM.DAT unchanged. Little-endian, IEEE 754 doubles; every double
// lies on an 8-byte boundary, so the record has its natural layout without packing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace zmu::wire {

static_assert(std::endian::native == std::endian::little);

// A physical value with its units: value in the user's unit, the same value in internal units
// (written 0 in SYSTEM.DAT, filled by the controller's unit conversion), the distance or angle
// unit code and the time unit code.
struct unitval {
    double val;
    double incr;
    std::int32_t uden;  // 0 mm, 1 inch, 2 m, 3 rev, 4 deg, 5 rad, 6 counts, 7 steps
    std::int32_t unum;  // 0 sec, 1 min, 2 tsample (squared for accelerations)
};
static_assert(sizeof(unitval) == 24);
static_assert(offsetof(unitval, val) == 0);
static_assert(offsetof(unitval, incr) == 8);
static_assert(offsetof(unitval, uden) == 16);
static_assert(offsetof(unitval, unum) == 20);

// Distance unit codes (`uden`); 6 and 7 occur only as position display units (`prdu`).
enum : std::int32_t {
    kUnitMm = 0,
    kUnitInch = 1,
    kUnitM = 2,
    kUnitRev = 3,
    kUnitDeg = 4,
    kUnitRad = 5,
    kUnitCounts = 6,
    kUnitSteps = 7,
};

// Time unit codes (`unum`).
enum : std::int32_t {
    kTimeSec = 0,
    kTimeMin = 1,
    kTimeSample = 2,
};

// `slsp.uden` (shown as `essp_uden`): what `slsp` counts.
enum : std::int32_t {
    kSlspSlits = 0,   // encoder slits
    kSlspPulses = 1,  // step pulses
};

// Bits of `axflags`.
enum : std::uint8_t {
    kAxflagStepper = 1u << 0,
    kAxflagCountDirInverted = 1u << 1,
    kAxflagMotorCommandInverted = 1u << 2,
    kAxflagIndexNegative = 1u << 3,
    kAxflagStepperUsesEncoder = 1u << 4,
    kAxflagLatchInverted = 1u << 6,
};

// Indices into `sfi`, the 32 input special-function entries at offset 540.
inline constexpr int kSfiInput8 = 8;     // SFI8..SFI15 (models ZMU-7T, -7000, -7400, -7100)
inline constexpr int kSfiNdxNarrow = 8;  // SFNDX at 572 (models ZMU-9, ZMU-9000)
inline constexpr int kSfiNdxWide = 16;   // SFNDX at 604 (models ZMU-7T, -7000, -7400, -7100)
inline constexpr int kSfiExtended = 20;  // twelve model-specific entries at 620..667
inline constexpr int kSfiCount = 32;

// Special functions of an input (`sfi` entries).
enum : std::int32_t {
    kSfiNofunc = 0,
    kSfiRef = 1,     // home switch
    kSfiLslTom = 2,  // left limit switch, stop modes TOM, SMA, SMD
    kSfiLslSma = 3,
    kSfiLslSmd = 4,
    kSfiLsrTom = 5,  // right limit switch
    kSfiLsrSma = 6,
    kSfiLsrSmd = 7,
    kSfiEo = 8,
    kSfiDr = 9,
    kSfiUi = 10,
    kSfiLp = 11,
};

// Stop mode at a software limit (`sll_swt`, `slr_swt`).
enum : std::int32_t {
    kSwtNofunc = 0,
    kSwtTom = 1,
    kSwtSma = 2,
    kSwtSmd = 3,
};

struct AXISCOM {
    double kp;  // filter parameters; for steppers and EtherCAT csv/cst axes the same fields
    double ki;
    double kd;
    double kpl;
    double kfca;   // forward compensation of acceleration
    double kfcv;   // forward compensation of velocity
    unitval gf;    // gear factor: gf.val units of gf.uden per one gf.unum (both distance codes)
    unitval slsp;  // encoder slits or step pulses per one slsp.unum; slsp.uden is `essp_uden`
    unitval jac;   // maximum jog acceleration
    unitval jvl;   // maximum jog velocity
    unitval jtvl;  // jog target velocity
    unitval hac;   // maximum home acceleration
    unitval hvl;   // maximum home velocity
    unitval mpe;   // maximum position error
    unitval sdec;  // stop deceleration
    unitval sll;   // software limit left
    unitval slr;   // software limit right
    unitval ipw;   // in-position window
    unitval ssvl;  // stepper start/stop velocity; for motor types 110..112 ssvl.uden holds
                   // `ECSimReferenceAxis`, the 0-based reference axis of the simulated drive
    unitval zo0;   // zero offsets; zo0.uden (`zo01234_uden`) is the unit of all five
    unitval zo1;
    unitval zo2;
    unitval zo3;
    unitval zo4;
    double mcpmax;      // maximum motor command (servo volts, stepper frequency, csv velocity, ...)
    double mcpmin;      // minimum motor command
    double mcpcp;       // compensation of the positive output
    double mcpcn;       // compensation of the negative output
    std::int16_t prdu;  // position register display unit (0..7, see the unit codes)
    std::uint8_t norangelimit;  // 1: a rotary axis is not limited to one revolution
    std::uint8_t reserved515;
    std::uint8_t axflags;  // kAxflag... bits; the int32 at 516 is the axis configuration word
    std::uint8_t reserved517;
    std::int16_t mtcopy;          // copy of the motor type `mt`; 0 or less: not given
    std::uint32_t dinvbits;       // bit n: input n inverted
    std::uint32_t doinitbits;     // bit n: output n set in the reset state
    std::uint32_t dopaebits;      // bit n: output n has function "PAE" (enabled at close loop)
    std::uint32_t doipbits;       // bit n: output n has function "IP" (in position)
    std::uint32_t dompebits;      // bit n: output n has function "MPE" (position error)
    std::int32_t sfi[kSfiCount];  // input special functions, see kSfi... indices
    std::int32_t sll_swt;         // stop mode at the left software limit
    std::int32_t slr_swt;         // stop mode at the right software limit
    std::uint32_t dosignbits;     // bit n: output n has function "SIGN SPEC"
};

inline constexpr std::size_t kAxiscomAxisConfigWord = 516;  // int32: axflags, 0, mtcopy

static_assert(sizeof(AXISCOM) == 680);
static_assert(offsetof(AXISCOM, kp) == 0);
static_assert(offsetof(AXISCOM, ki) == 8);
static_assert(offsetof(AXISCOM, kd) == 16);
static_assert(offsetof(AXISCOM, kpl) == 24);
static_assert(offsetof(AXISCOM, kfca) == 32);
static_assert(offsetof(AXISCOM, kfcv) == 40);
static_assert(offsetof(AXISCOM, gf) == 48);
static_assert(offsetof(AXISCOM, gf) + offsetof(unitval, uden) == 64);
static_assert(offsetof(AXISCOM, gf) + offsetof(unitval, unum) == 68);
static_assert(offsetof(AXISCOM, slsp) == 72);
static_assert(offsetof(AXISCOM, jac) == 96);
static_assert(offsetof(AXISCOM, jvl) == 120);
static_assert(offsetof(AXISCOM, jtvl) == 144);
static_assert(offsetof(AXISCOM, hac) == 168);
static_assert(offsetof(AXISCOM, hvl) == 192);
static_assert(offsetof(AXISCOM, mpe) == 216);
static_assert(offsetof(AXISCOM, sdec) == 240);
static_assert(offsetof(AXISCOM, sll) == 264);
static_assert(offsetof(AXISCOM, slr) == 288);
static_assert(offsetof(AXISCOM, ipw) == 312);
static_assert(offsetof(AXISCOM, ssvl) == 336);
static_assert(offsetof(AXISCOM, ssvl) + offsetof(unitval, uden) == 352);
static_assert(offsetof(AXISCOM, zo0) == 360);
static_assert(offsetof(AXISCOM, zo0) + offsetof(unitval, uden) == 376);
static_assert(offsetof(AXISCOM, zo1) == 384);
static_assert(offsetof(AXISCOM, zo2) == 408);
static_assert(offsetof(AXISCOM, zo3) == 432);
static_assert(offsetof(AXISCOM, zo4) == 456);
static_assert(offsetof(AXISCOM, mcpmax) == 480);
static_assert(offsetof(AXISCOM, mcpmin) == 488);
static_assert(offsetof(AXISCOM, mcpcp) == 496);
static_assert(offsetof(AXISCOM, mcpcn) == 504);
static_assert(offsetof(AXISCOM, prdu) == 512);
static_assert(offsetof(AXISCOM, norangelimit) == 514);
static_assert(offsetof(AXISCOM, reserved515) == 515);
static_assert(offsetof(AXISCOM, axflags) == kAxiscomAxisConfigWord);
static_assert(offsetof(AXISCOM, reserved517) == 517);
static_assert(offsetof(AXISCOM, mtcopy) == 518);
static_assert(offsetof(AXISCOM, dinvbits) == 520);
static_assert(offsetof(AXISCOM, doinitbits) == 524);
static_assert(offsetof(AXISCOM, dopaebits) == 528);
static_assert(offsetof(AXISCOM, doipbits) == 532);
static_assert(offsetof(AXISCOM, dompebits) == 536);
static_assert(offsetof(AXISCOM, sfi) == 540);
static_assert(offsetof(AXISCOM, sfi) + 4 * kSfiNdxNarrow == 572);
static_assert(offsetof(AXISCOM, sfi) + 4 * kSfiNdxWide == 604);
static_assert(offsetof(AXISCOM, sfi) + 4 * kSfiExtended == 620);
static_assert(offsetof(AXISCOM, sll_swt) == 668);
static_assert(offsetof(AXISCOM, slr_swt) == 672);
static_assert(offsetof(AXISCOM, dosignbits) == 676);

}  // namespace zmu::wire
