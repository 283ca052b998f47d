/*
 * Gives numbered access to axis and system variables. A caller passes a number and an axis; the
 * entry functions check the axis, then hand over to one of four switch tables (double or integer,
 * read or write), and a table answering false makes the entry function log the number, with a read
 * yielding 0. Positions, velocities and similar values are kept in increments and scaled by
 * per-axis factors on the way in and out. The state lives in records shared with the rest of the
 * runtime, so position shifts run under zrmos_rt_mutex and single flag bits are changed
 * atomically. The indexed variants work without the tables and return a status code instead.
 */
#include "sysvar.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "boarddev.h"
#include "mf.h"
#include "module.h"
#include "records.h"
#include "specialcmd.h"
#include "taskcmd.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/tasks/ethercat.h"
#include "zmu/wire/truncate.h"

using zmu::board::printk;
using zmu::wire::AXISCOM;
using GdCRecord = zmu::wire::GdC;

// Set by write number 3011, index 0. Read number 3010, index 0, gives the OS version and not this
// value.
std::int32_t SysTagInt = 0;
// Written through number 3013 and read back through 3012, index 0 in both.
double SysTagDbl = 0.0;

namespace {

namespace motion = zmu::motion;

// ---- Motor-type groups and axis properties ---------------------------------------------------

using motion::InGroup;
using motion::MotorTypeOf;
using zmu::wire::TruncateToInt32;

// Bit 4 of the axis configuration word: the drive reports position and velocity itself.
bool DirectBit(int axis) {
    return (SysGlobal->axcfg[axis] & 0x10) != 0;
}
// A stepper axis that takes position and velocity straight from its drive.
bool DirectAxis(const GdCRecord& g, int axis) {
    return motion::IsStepper(MotorTypeOf(g)) && DirectBit(axis);
}
// An axis whose latched position is read as counted.
bool DirectLatch(const GdCRecord& g, int axis) {
    return InGroup(g.motortype, motion::kDirectLatch) && DirectBit(axis);
}

// Decides whether a coupling to the desired side may start and whether a new set-point offset has
// to be approached at its rate.
bool LoopClosed(const GdCRecord& g) {
    return (g.axst & zmu::wire::kAxstCl) != 0;
}

// Wraps a plain word of a shared record so that setting or clearing one bit cannot lose a change
// made atomically to another bit of the same word at the same moment.
std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word);
}

// The mask of a Bool function's bit number (1 to 32; 0 selects none).
std::uint32_t BitMask(std::int32_t bit) {
    // Bit 1 gives 0x1, bit 5 gives 0x10 and bit 32 gives 0x80000000. The range test also keeps the
    // shift count below 32, beyond which the shift would be undefined.
    return bit >= 1 && bit <= 32 ? 1u << (bit - 1) : 0u;
}
// Admits 0 although it names no bit: with its empty mask a word read gives 0 and an output write
// changes nothing, and neither is logged as an error.
bool IsBitNumber(std::int32_t bit) {
    return bit >= 0 && bit <= 32;
}

// ---- Units ------------------------------------------------------------------------------------

// Output-stage units of a +-10 V output and volts.
double ToVolt(const GdCRecord& g, double out) {
    // Half of `outscale` stands for 10 V: with an outscale of 4000, an output of 1000 gives 1000 *
    // 10 / 2000 = 5 V.
    return out * 10.0 / (g.outscale * 0.5);
}
// The inverse of ToVolt: 5 V at an outscale of 4000 gives 1000 output units.
double FromVolt(const GdCRecord& g, double volt) {
    return volt * g.outscale * 0.5 / 10.0;
}

// The length factor L(u) of a unit index 0 to 7, or nothing (unit error raised) for another.
bool LengthFactor(std::int32_t unit, double& factor) {
    // `factor` stays untouched on failure, so a caller must test the result before it divides or
    // multiplies by it.
    if (unit < 0 || unit > 7) {
        gcncp.ERRORREG |= zmu::wire::kErrorregUnit;
        return false;
    }
    // The length factors start at entry 2 of the table: unit 0 uses entry 2, unit 3 (the
    // revolution) entry 5 and unit 7 entry 9.
    factor = SysGlobal->unitfactor[2 + unit];
    return true;
}
// The time factor T1(u) of a time-unit index 0 to 2, or nothing (unit error raised).
bool TimeFactor(std::int32_t unit, double& factor) {
    if (unit < 0 || unit > 2) {
        gcncp.ERRORREG |= zmu::wire::kErrorregUnit;
        return false;
    }
    factor = SysGlobal->timefactor[unit];
    return true;
}

// Hands a command code for one axis to the motion services. The writers that use it store the new
// value in the axis records first and pass a code equal to the variable number; the latch read
// uses code 251.
void AxisCommand(std::int32_t code, std::int32_t axis) {
    MfServicesOf().CTRLRCmd_as(code, axis);
}

// ---- Reads ------------------------------------------------------------------------------------

// Encoder increments per revolution: slits (or pulses) per revolution times the slit multiplier,
// for the motor types whose position comes from an encoder counting in `slsp`.
double PulsesPerRevolution(const GdCRecord& g, const AXISCOM& a) {
    // Applies only when the slit value is given per revolution; any other unit, motor group or
    // multiplier index gives 0.
    constexpr std::int32_t kRevolution = 3;
    if (a.slsp.unum != kRevolution) return 0.0;
    if (!InGroup(g.motortype, motion::kCountsRevolutions)) return 0.0;
    // `uden` picks one of the first two entries of the unit table, which lie before the length
    // factors. With a value of 1000 and a multiplier entry of 4 the result is 4000 increments per
    // revolution.
    if (a.slsp.uden < 0 || a.slsp.uden > 1) return 0.0;
    // The revolution's own entry of the unit table (1.0).
    return a.slsp.val * SysGlobal->unitfactor[a.slsp.uden] / SysGlobal->unitfactor[5];
}

// The maximum velocity of the axis's segment in work, in the path's velocity unit.
double SegmentVelocity(const GdCRecord& g) {
    // A bad time or length unit gives 0 and raises the unit error, while the read itself still
    // counts as handled. So 0 is not proof of a standstill; the error register tells the two
    // apart.
    double t = 0.0;
    double l = 0.0;
    if (!TimeFactor(gcncp.TU, t) || !LengthFactor(gcncp.PU, l)) return 0.0;
    return g.vmax / (t * l);
}

// Converts the stored radius into the path unit; write number 2038 does the reverse with the same
// factor. A bad path unit gives 0.
double EffectiveRadius(int axis) {
    double l = 0.0;
    if (!LengthFactor(gcncp.pathunit, l)) return 0.0;
    return motion::CtrlrAxisOf(axis).effradius / l;
}

// The stall monitor's duration in seconds.
double StallSeconds(const GdCRecord& g) {
    // The sample time is in microseconds: 500 samples of 1000 µs give 0.5 s. Write number 2611
    // converts the other way.
    return g.stallsamples * static_cast<double>(SysGlobal->sampletime) / 1000000.0;
}

// Returns false only for a number this table does not have, and then leaves `v` alone. A number
// has its own meaning in each table: 2000 reads the real velocity here but writes the position
// offset in WriteDouble, and 2024 is a velocity jump here but a segment count in ReadInt.
bool ReadDouble(std::int32_t n, std::int32_t axis, double& v) {
    GdCRecord& g = GdC[axis];
    const AXISCOM& a = axiscom[axis];
    // clang-format off
    switch (n) {
        case 12: case 182: v = g.rp / g.rpfactor; return true;
        case 13: case 183: v = g.dp / g.dpfactor; return true;
        case 14: case 184: v = g.tp / g.tpfactor; return true;
        case 15: case 185: v = g.dv / g.dvfactor; return true;
        // The numbers 129 to 131 give the same three positions as 12 to 14, scaled by a second set
        // of factors.
        case 129: v = g.rp / g.rpfactor2; return true;
        case 130: v = g.dp / g.dpdfactor; return true;
        case 131: v = g.tp / g.tpdfactor; return true;
        case 26: case 198: v = a.jac.val; return true;
        case 27: case 199: v = a.jvl.val; return true;
        case 28: case 200: v = a.jtvl.val; return true;
        case 29: case 201: v = a.hac.val; return true;
        case 30: case 202: v = a.hvl.val; return true;
        case 86: case 219: v = a.sll.val; return true;
        case 88: case 220: v = a.slr.val; return true;
        case 90: case 221: v = a.ipw.val; return true;
        case 92: case 222: v = a.mpe.val; return true;
        case 94: case 223: v = a.sdec.val; return true;
        case 98: case 224: v = a.gf.val; return true;
        case 170: v = a.kp; return true;
        case 171: v = a.ki; return true;
        case 172: v = a.kd; return true;
        case 173: v = a.kpl; return true;
        case 174: v = a.kfca; return true;
        case 175: v = a.kfcv; return true;
        case 80: case 218: v = g.jovr; return true;
        case 100: case 225:
            AxisCommand(251, axis);  // fetch the latched position first
            v = DirectLatch(g, axis) ? g.lp : g.lp / g.lpfactor;
            return true;
        case 105: case 230: v = g.aux; return true;
        case 109: case 231:
            // Axes of the counted group get the index latch unscaled; the others get it in
            // position units.
            v = InGroup(g.motortype, motion::kCountedIndexLatch) ? g.lpndx : g.lpndx / g.rpfactor;
            return true;
        case 117: case 236: v = g.jerkrel; return true;
        case 119: case 237: v = motion::LoadUnitRecord(g, motion::gdcrec::kJerk).val; return true;
        // A direct axis reports its velocity through `auxinc`, without scaling; other axes use the
        // measured velocity and its factor.
        case 2005: case 2000: v = DirectAxis(g, axis) ? g.auxinc : g.rv / g.rvfactor; return true;
        case 2006: case 2001: v = g.perr / g.rpfactor; return true;
        case 2023: case 2024: v = g.vjump.val; return true;
        case 2026: case 2029: v = g.pathvmax.val; return true;
        case 2034: case 2035: v = g.pathamax.val; return true;
        case 2031: case 2032: v = g.spoffs / g.dpfactor; return true;
        case 2037: case 2036: v = EffectiveRadius(axis); return true;
        case 2049: case 2050: v = g.posoffs / g.dpfactor; return true;
        case 2054: case 2055: v = a.slsp.val; return true;
        case 2063: case 2064: v = g.pend / g.tpfactor; return true;
        case 2067: case 2068: v = g.gfaux; return true;
        // Takes the real position and `aux` under one lock and parks `aux` in `auxsync`. To get a
        // matching pair, read 2085 first and then 2086; reading 2086 alone gives the value of the
        // last 2085.
        case 2085: {
            zmu::board::MutexGuard lock(zrmos_rt_mutex);
            g.auxsync = g.aux;
            v = g.rp / g.rpfactor;
            return true;
        }
        case 2086: v = g.auxsync; return true;
        case 2088: case 2089: v = g.spoffsrate / g.dvfactor; return true;
        case 2079: case 2080: v = g.backlash / g.dpfactor; return true;
        case 2121: case 2122: v = g.cornerdist; return true;
        case 2041: v = PulsesPerRevolution(g, a); return true;
        case 2011: v = SegmentVelocity(g); return true;
        case 2066: v = gcncp.dtv0; return true;
        case 2076: v = g.filtpos / g.dpfactor; return true;
        case 2081: v = g.homeoffset / g.dpfactor; return true;
        case 2083: v = g.stppos / g.dpfactor; return true;
        case 2091: v = g.rpcompoffs / g.dpfactor; return true;
        case 2096: case 2097: v = g.initpos / g.dpfactor; return true;
        case 3000: v = g.dphist[0] / g.dpfactor; return true;
        case 3016: v = g.dpdelay / g.dpfactor; return true;
        // Gives the volts held in the host record. PulseClamp and BoundLimit change only `mcphi`
        // and `mcplo`, so the limit in force can be tighter than what is read here.
        case 2093: v = a.mcpmax; return true;
        case 2094: v = a.mcpmin; return true;
        case 2099: v = ToVolt(g, g.mcpcpo); return true;
        case 2602: v = ToVolt(g, g.mcpcno); return true;
        case 2610: v = ToVolt(g, g.stallout); return true;
        case 2612: v = StallSeconds(g); return true;
        case 2614: v = g.stallmove / g.dpfactor; return true;
        default: return false;
    }
    // clang-format on
}

// The PLD version: the byte at register 0x8003 times 256 plus the byte at 0x8002.
std::int32_t PldVersion() {
    // Without a mapped chip the version is 0, and no register is touched.
    if (!EpmChip) return 0;
    return EpmChip.read8(0x8003) * 256 + EpmChip.read8(0x8002);
}

// The numbers of digital inputs (low half) and outputs (high half).
std::int32_t NumDigIO() {
    // The casts to 16 bits keep one count from spilling into the other half. With 32 inputs and 16
    // outputs the result is 16 * 65536 + 32 = 1048608.
    const auto inputs = static_cast<std::uint16_t>(SysGlobal->numdiginp);
    const auto outputs = static_cast<std::uint16_t>(SysGlobal->numdigoutp);
    return static_cast<std::int32_t>(inputs | static_cast<std::uint32_t>(outputs) << 16);
}

// Follows the same contract as ReadDouble. Not every read is passive: numbers 18 and 192 run
// MFUpdateAsmsIfs for the axis and return its result.
bool ReadInt(std::int32_t n, std::int32_t axis, std::int32_t& v) {
    GdCRecord& g = GdC[axis];
    // clang-format off
    switch (n) {
        case 16: case 190: v = static_cast<std::int32_t>(g.digi); return true;
        case 18: case 192: v = static_cast<std::int32_t>(MFUpdateAsmsIfs(axis)); return true;
        case 20: case 194: v = SysGlobal->epc; return true;
        case 21: case 195: v = static_cast<std::int32_t>(AxisDigoWord(g)); return true;
        case 23: case 189: v = g.lsm; return true;
        case 24: case 186: v = static_cast<std::int32_t>(g.axst); return true;
        case 68: case 197: v = g.mcp; return true;
        // Accepted numbers with a fixed answer of 0, so they do not end in the unknown-number
        // message.
        case 141: case 207: v = 0; return true;
        // The four numbers map straight to the analog inputs: 226 reads `ain[0]` and 229 reads
        // `ain[3]`.
        case 226: case 227: case 228: case 229: v = g.ain[n - 226]; return true;
        case 248: case 249: v = g.sf; return true;
        case 2007: case 2002: v = g.gearon; return true;
        case 2015: case 2003: v = g.specfunc; return true;
        case 2024: case 2025: v = g.npathseg; return true;
        case 2045: case 2047: v = static_cast<std::int32_t>(g.cflags); return true;
        case 3005: v = g.pcapndx; return true;
        case 2021: v = gcncp.MODEREG; return true;
        case 2039: v = gcncp.NFRAX; return true;
        case 2043: v = static_cast<std::int32_t>(gcncp.ERRORREG); return true;
        case 2044: v = gcncp.OSVERSION; return true;
        case 2065: v = gcncp.pir(); return true;
        case 2071: v = gcncp.splineblocksize; return true;
        case 2072: v = gcncp.EXPANDSAMPLETIME; return true;
        case 2060: v = NumDigIO(); return true;
        case 2027: v = PldVersion(); return true;
        default: return false;
    }
    // clang-format on
}

// ---- Writes -----------------------------------------------------------------------------------

// The range a pulse output can produce: with T system-clock ticks per 50 µs period and the axis's
// output offset c, the upper limit stays at most T - 1 - c and the lower limit at least
// c - T + 1 (an offset below half the period) or -c.
void PulseClamp(GdCRecord& g, int axis, bool upper, bool lower) {
    // 20000 periods of 50 µs make one second, so a 100 MHz clock gives t = 5000. An offset of 100
    // then allows 4899 down to -4899, while an offset of 3000, beyond half the period, allows 1999
    // down to -3000.
    const std::int64_t t = zmu::board::txx9_sys_clock() / 20000;
    const std::int64_t c = SysGlobal->hostparams.outoffs[axis];
    // Limits are only pulled in here, not widened; a limit already inside the range stays as it
    // is.
    if (upper && g.mcphi > static_cast<double>(t - 1 - c)) g.mcphi = static_cast<float>(t - 1 - c);
    if (lower) {
        const std::int64_t floor = c < (t - 1) / 2 ? c - t + 1 : -c;
        if (g.mcplo < static_cast<double>(floor)) g.mcplo = static_cast<float>(floor);
    }
}

// A limit beyond +-2^31 is set to the bound and raises the output-limit error.
void BoundLimit(float& limit) {
    // The bound is 2^31 itself, which a float holds exactly. A limit equal to the bound passes
    // without raising the error.
    constexpr double kBound = 2147483648.0;
    if (limit > kBound || limit < -kBound) {
        limit = static_cast<float>(limit > 0 ? kBound : -kBound);
        gcncp.ERRORREG |= zmu::wire::kErrorregOutputLimit;
    }
}

// Maximum (2093) and minimum (2094) output in volts.
void WriteOutputLimit(GdCRecord& g, AXISCOM& a, int axis, bool upper, double v) {
    // Keeps the volts in the host record and the output units, moved one unit towards zero, in the
    // axis record. With an outscale of 4000, +10 V gives 2000 units and an `mcphi` of 1999.
    const double out = FromVolt(g, v);
    const double clock_per_period = g.sclkhalf / (g.tsample * 2000000.0);
    if (upper) {
        a.mcpmax = v;
        g.mcphi = static_cast<float>(out - 1.0);
        // The shortest pulse period at this limit, rounded to the nearest clock count and held at
        // 1 or more. With an outscale of 4000 and 100 clocks per period, an `mcphi` of 1999 gives
        // 100 and an `mcphi` of 999 gives 200. It needs `mcphi` to be set already.
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcphi * clock_per_period + 0.5);
        g.minperpos = p < 1 ? 1 : p;
    } else {
        a.mcpmin = v;
        g.mcplo = static_cast<float>(out + 1.0);
        // The mirror image for the negative side: subtracting 0.5 rounds a negative quotient to
        // the nearest count, and the result is held at -1 or below, so the sign keeps telling the
        // direction.
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcplo * clock_per_period - 0.5);
        g.minperneg = p > -1 ? -1 : p;
    }
    // Clamps only the side just written. It comes after the period calculation, so `minperpos` and
    // `minperneg` follow from the limit before clamping.
    if (MotorTypeOf(g).output == motion::Output::Pwm) PulseClamp(g, axis, upper, !upper);
    BoundLimit(upper ? g.mcphi : g.mcplo);
}

// The motor type decides what the value means: an encoder value handed on through NDXRwraux, a
// pair of output limits, or a plain stored number. Only the last two set `aux` before returning.
void WriteAux(GdCRecord& g, int axis, double v) {
    const motion::MotorType& t = MotorTypeOf(g);
    if (InGroup(t, motion::kAuxThroughEncoder)) {
        NDXRwraux(axis, v);  // the sample cycle sets the encoder and `aux`
    } else if (t.output == motion::Output::Pwm) {
        // The PWM servo: the value sets the output limits.
        if (v > 0) {
            // A positive value sets both limits, zero or a negative one only the lower. Writing
            // 500 gives +500 and -500; writing -200 afterwards leaves +500 and sets -200.
            g.mcphi = static_cast<float>(v);
            g.mcplo = static_cast<float>(-v);
        } else {
            g.mcplo = static_cast<float>(v);
        }
        // Keeps the value as written, while the clamp that follows may tighten the limits derived
        // from it.
        g.aux = v;
        PulseClamp(g, axis, true, true);
    } else {
        g.aux = v;
    }
}

// Backlash in increments, rounded half away from zero to an even number.
double EvenIncrements(double x) {
    // Halving, rounding and doubling again gives the even result: 2.9 becomes 2, 3 becomes 4 and
    // -3 becomes -4.
    return x >= 0 ? 2.0 * std::trunc(x / 2.0 + 0.5) : 2.0 * std::trunc(x / 2.0 - 0.5);
}

// Desired positions := real position (the set-point offset and velocity kept).
void RealToDesired(GdCRecord& g) {
    // shiftDP takes a distance, not a target, so the current `dphist[1]` is subtracted. With rp
    // 1000, spoffs 20, dv 5 and dphist[1] 900 the shift is 985 - 900 = 85. The lock covers reading
    // the terms as well as the shift, so they belong together.
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    shiftDP(g, (g.rp - g.spoffs + g.dv) - g.dphist[1]);
}

// Run after each change of a stall parameter, so that samples counted under the old setting do not
// add to a stall judged by the new one.
void ResetStall(GdCRecord& g) {
    Atomic(g.axst).fetch_and(~zmu::wire::kAxstStall);
    g.stallcount = 0;
}

// A unit record's value, with its increments recomputed by `convert`.
void SetUnitValue(GdCRecord& g, AXISCOM& a, zmu::wire::unitval& r, double v,
                  void (*convert)(GdCRecord&, AXISCOM&, zmu::wire::unitval&)) {
    r.val = v;
    convert(g, a, r);
}

// True means the number is known, not that the value was taken: 2053 with a value of 0 or less and
// 2038 with a bad path unit change nothing and still return true. The cases rely on MFaqwDouble
// having refused infinities and NaN.
bool WriteDouble(std::int32_t n, std::int32_t axis, double v) {
    GdCRecord& g = GdC[axis];
    AXISCOM& a = axiscom[axis];
    // clang-format off
    switch (n) {
        case 2:
            // A negative value changes the deceleration alone. Writing 5 sets both to 5; writing
            // -3 afterwards leaves the acceleration at 5 and makes the deceleration 3.
            if (v >= 0) a.jac.val = v;
            g.jdec.val = std::fabs(v);
            AxisCommand(2, axis);
            return true;
        case 3: a.jvl.val = v; AxisCommand(n, axis); return true;
        case 4: a.jtvl.val = v; AxisCommand(n, axis); return true;
        case 5: a.hac.val = v; AxisCommand(n, axis); return true;
        case 6: a.hvl.val = v; AxisCommand(n, axis); return true;
        case 87: a.sll.val = v; AxisCommand(n, axis); return true;
        case 89: a.slr.val = v; AxisCommand(n, axis); return true;
        case 91: a.ipw.val = v; AxisCommand(n, axis); return true;
        case 93: a.mpe.val = v; AxisCommand(n, axis); return true;
        case 95: a.sdec.val = v; AxisCommand(n, axis); return true;
        case 97: a.gf.val = v; AxisCommand(n, axis); return true;
        // The six controller gains are only stored; unlike the values above, no axis command
        // follows.
        case 176: a.kp = v; return true;
        case 177: a.ki = v; return true;
        case 178: a.kd = v; return true;
        case 179: a.kpl = v; return true;
        case 180: a.kfca = v; return true;
        case 181: a.kfcv = v; return true;
        case 7:
            // This is the flag that Bool numbers 3001 and 3002 set and read. Setting a real
            // position drops it, so 3002 gives 0 until the flag is set again.
            Atomic(g.ctrlrflags).fetch_and(~0x2u);
            NDXRwrrp(axis, v * g.rpfactor);
            return true;
        case 8: {
            // The present position is read and shifted under one lock, since the distance holds
            // only as long as `dp` does not change in between. With a factor of 1000 and dp at
            // 5000, writing 7 shifts by 2000.
            zmu::board::MutexGuard lock(zrmos_rt_mutex);
            shiftDP(g, v * g.dpfactor - g.dp);
            return true;
        }
        case 128: g.tp = v * g.tpfactor; return true;
        case 101: NDXRwrlp(axis, v * g.rpfactor); return true;
        case 110: NDXRwrlpndx(axis, v * g.rpfactor); return true;
        case 106: WriteAux(g, axis, v); return true;
        case 79:
            // Keeps the override away from zero without losing its sign: 0 becomes 1e-100 and a
            // tiny negative value becomes -1e-100, so it can still serve as a divisor.
            g.jovr = std::fabs(v) >= 1e-100 ? v : (v >= 0 ? 1e-100 : -1e-100);
            return true;
        case 81: gcncp.TROVR = v; return true;
        case 2075: gcncp.TROVRST = v; return true;
        case 2123: gcncp.SHORTPROFILE = v; return true;
        case 2603: gcncp.TRAC = v; return true;
        case 2605: gcncp.TRVL = v; return true;
        case 2607: gcncp.TRTVL = v; return true;
        // Holds the relative jerk at 1 or below: 1.7 is stored as 1. A negative value keeps the
        // present setting, capping that at 1 as well.
        case 116: g.jerkrel = v >= 0 ? std::fmin(v, 1.0) : std::fmin(g.jerkrel, 1.0); return true;
        case 118:
            if (v >= 0) {
                // `r` is a local copy, so the changed record has to be stored back. A negative
                // value skips this and only issues the command with the jerk already set.
                zmu::wire::unitval r = motion::LoadUnitRecord(g, motion::gdcrec::kJerk);
                r.val = v;
                motion::StoreUnitRecord(g, motion::gdcrec::kJerk, r);
            }
            AxisCommand(118, axis);
            return true;
        case 2000: case 2009: case 2051: g.posoffs = v * g.dpfactor; return true;
        case 2010: {
            // Adds to the offset instead of replacing it. The lock keeps the read and the write of
            // the sum together.
            zmu::board::MutexGuard lock(zrmos_rt_mutex);
            g.posoffs += v * g.dpfactor;
            return true;
        }
        case 2022: SetUnitValue(g, a, g.vjump, v, motion::CalcVelFactor); return true;
        case 2025: SetUnitValue(g, a, g.pathvmax, v, motion::CalcVelFactor); return true;
        case 2033: SetUnitValue(g, a, g.pathamax, v, motion::CalcAccFactor); return true;
        case 2038: {
            double l = 0.0;
            // With a bad path unit the old radius stays and the unit error is raised.
            if (LengthFactor(gcncp.pathunit, l)) motion::CtrlrAxisOf(axis).effradius = v * l;
            return true;
        }
        case 2030:
            g.spoffstgt = v * g.dpfactor;
            // Without a rate, or with the loop open, the offset takes its target at once.
            // Otherwise only the target is set here and the offset in force stays as it is.
            if (g.spoffsrate == 0.0 || !LoopClosed(g)) g.spoffs = g.spoffstgt;
            return true;
        case 2087: g.spoffsrate = v * g.dvfactor; return true;
        case 2053:
            // The slit value feeds the encoder scaling, so zero and negative values are refused
            // with a message and no command is issued.
            if (v > 0) {
                a.slsp.val = v;
                AxisCommand(2053, axis);
            } else {
                printk(KERN_ERR "WRSLSP: Value not allowed!\n");
            }
            return true;
        case 2069: g.gfaux = v; return true;
        case 2120: g.cornerdist = v; return true;
        case 2078: g.backlash = EvenIncrements(v * g.dpfactor); return true;
        case 2090: RealToDesired(g); return true;
        case 2092: g.rpcompoffs = v * g.dpfactor; return true;
        case 2095: g.initpos = v * g.dpfactor; return true;
        case 2098: g.mcpcpo = static_cast<float>(FromVolt(g, v)); return true;
        case 2601: g.mcpcno = static_cast<float>(FromVolt(g, v)); return true;
        case 2093: WriteOutputLimit(g, a, axis, true, v); return true;
        case 2094: WriteOutputLimit(g, a, axis, false, v); return true;
        case 2609: g.stallout = FromVolt(g, v); ResetStall(g); return true;
        case 2611:
            // The fraction of a sample is dropped: 0.0129 s at a sample time of 1000 µs is 12.9
            // samples and is stored as 12.
            g.stallsamples = TruncateToInt32(v * 1000000.0 / SysGlobal->sampletime);
            ResetStall(g);
            return true;
        case 2613: g.stallmove = v * g.dpfactor; ResetStall(g); return true;
        default: return false;
    }
    // clang-format on
}

// Shifts the desired positions of every axis geared to `master` by its share of the collected
// coupling offset and takes that share off its gear set-point component; the master's offset
// and component then start from zero. Called with zrmos_rt_mutex held.
void Distribute(int master) {
    GdCRecord& m = GdC[master];
    for (int i = 0; i < AxisCount(); ++i) {
        // The master number also indexes `gearratio`, so a master beyond that range shares
        // nothing; its offset and component are still cleared below.
        if (i == master || master >= zmu::wire::kGearMasters) continue;
        GdCRecord& s = GdC[i];
        const double k = s.gearratio[master].ratio;
        if (k == 0.0) continue;
        // The ratio of the two position factors converts the master's increments into those of the
        // coupled axis. With factors 2000 and 1000, a ratio of 0.5 and an offset of 100 the share
        // is 2 * 0.5 * 100 = 100.
        const double share = (s.dpfactor / m.dpfactor) * k * m.gearoffs;
        shiftDP(s, share);
        // What the desired position gains is taken off the gear component, so the sum of the two
        // stays the same and the axis does not move.
        s.spadd -= share;
    }
    // Cleared only after the loop, because each share is computed from the full offset.
    m.gearoffs = 0.0;
    m.spadd = 0.0;
}

// The coupling register: switching between no coupling (0), coupling on the desired side (1)
// and on the encoder side (2) carries the offset collected so far over to the new side, so the
// coupled axes do not jump.
void WriteCouplingRegister(GdCRecord& g, int axis, std::int32_t n) {
    // The rule in each switch is that the coupled value, the side's position less `gearoffs`,
    // stays the same. While uncoupled, `gearoffs` holds that value itself. Example: uncoupled with
    // 300 and a desired side at 1000, coupling gives an offset of 700; going on to an encoder side
    // at 1010 makes it 710, and 1010 - 710 is still 300.
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    // The position on the encoder side: a direct axis takes it from `aux` and its factor, any
    // other from the real position plus the encoder offset. The desired side is `h + o`.
    const double p = DirectAxis(g, axis) ? g.aux * g.gfaux : g.rp + g.encoffs;
    const double h = g.dphist[1];
    const double o = g.spoffs;
    const bool closed = LoopClosed(g);
    switch (g.gearon) {
        case 1:
            // Writing the state already in force must not recompute the offset, so it leaves
            // everything alone.
            if (n == 1) break;
            if (n == 2) {
                g.gearoffs += p - h - o;
                g.gearon = 2;
            } else {
                // Any value other than 1 or 2 ends the coupling, -1 included; no offset is
                // distributed from this state.
                g.gearoffs = h + o - g.gearoffs;
                g.gearon = 0;
            }
            break;
        case 2:
            if (n == 1) {
                // The desired side can be coupled only with the loop closed. With it open the
                // request is dropped and the encoder coupling stays in force, whereas the same
                // request from the uncoupled state ends in 0.
                if (closed) {
                    g.gearoffs += h - p + o;
                    g.gearon = 1;
                }
            } else if (n != 2) {
                g.gearoffs = p - g.gearoffs;
                g.gearon = 0;
            }
            break;
        // Covers 0 and any other value stored by the last branch below; all of them count as
        // uncoupled.
        default:
            if (n == 1) {
                if (closed) {
                    g.gearoffs = h + o - g.gearoffs;
                    g.gearon = 1;
                } else {
                    g.gearon = 0;
                }
            } else if (n == 2) {
                g.gearoffs = p - g.gearoffs;
                g.gearon = 2;
            } else if (n == -1) {
                // Reached only from the uncoupled state, so a coupled axis has to be set to 0
                // first and then to -1 to have its offset distributed.
                Distribute(axis);
                g.gearon = 0;
            } else {
                // Any other value, 0 included, is stored as given and the kept value in `gearoffs`
                // stays.
                g.gearon = n;
            }
            break;
    }
}

// `mcp` as the host sets it; an axis that drives its output as two digital outputs (outmode bit
// 0x40) gets the sign on the outputs and the magnitude in `mcp`.
void WriteMotorCommand(GdCRecord& g, std::int32_t value) {
    g.mcp = value;
    if ((g.outmode & 0x40) == 0) return;
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    std::uint32_t& digo = AxisDigoWord(g);
    const auto pos = static_cast<std::uint32_t>(g.signoutpos);
    const auto neg = static_cast<std::uint32_t>(g.signoutneg);
    // Clears one sign output and sets the other in a single assignment, with zero counting as
    // positive. With outputs 0x1 and 0x2 and a value of -300, bit 0x2 is set, 0x1 is cleared and
    // `mcp` becomes 300.
    digo = value >= 0 ? (digo & ~neg) | pos : (digo & ~pos) | neg;
    // Taken in 64 bits because the magnitude of the smallest 32-bit value does not fit in 32; that
    // value ends up as 2147483647.
    const std::int64_t magnitude = std::llabs(static_cast<long long>(value));
    g.mcp = static_cast<std::int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

// Follows the contract of WriteDouble: false means only that the number is unknown.
bool WriteInt(std::int32_t n, std::int32_t axis, std::int32_t v) {
    GdCRecord& g = GdC[axis];
    // clang-format off
    switch (n) {
        // Replaces all 32 outputs of the word at once; a single output is set through number 11 of
        // MFaqwBool.
        case 10: AxisDigoWord(g) = static_cast<std::uint32_t>(v); return true;
        case 69: WriteMotorCommand(g, v); return true;
        // For 107 and 108 the value is ignored; the write itself is the request.
        case 107: NDXRrasms(axis); return true;
        case 108: NDXRrdigi(axis); return true;
        case 247: g.sf = v; return true;
        case 2008: WriteCouplingRegister(g, axis, v); return true;
        case 2016: g.specfunc = v; return true;
        case 2046: g.cflags = static_cast<std::uint32_t>(v); return true;
        case 2020: gcncp.MODEREG = v; return true;
        case 2040: gcncp.NFRAX = v; return true;
        case 2042: gcncp.ERRORREG = static_cast<std::uint32_t>(v); return true;
        case 2070: gcncp.splineblocksize = v; return true;
        case 2073: gcncp.EXPANDSAMPLETIME = v; return true;
        default: return false;
    }
    // clang-format on
}

// ---- Arguments --------------------------------------------------------------------------------

bool AxisInRange(const char* function, std::int32_t number, std::int32_t axis) {
    // Must pass before the switch tables run, since they form the references to the axis records
    // first. So even a number for a system-wide variable needs an axis in range. The message shows
    // the axis counted from 0.
    if (axis >= 0 && axis < kMaxAxes) return true;
    printk(KERN_ERR "%s: axis %i out of range (number %i)\n", function, axis, number);
    return false;
}

// The task information word of the task named in the axis argument (numbers 3014, 3015).
std::int32_t* TaskInfoOf(const char* function, std::int32_t number, std::int32_t task) {
    // TaskInfoWord judges the range here, not AxisInRange, because a task number is not an axis
    // number. Null means out of range, already logged, and callers must test for it.
    std::int32_t* info = TaskInfoWord(task);
    if (info == nullptr)
        printk(KERN_ERR "%s: task %i out of range (number %i)\n", function, task, number);
    return info;
}

constexpr std::int32_t kTaskOptionBit = 0x8;  // bit 3 of the task information word

// ---- Indexed variables ------------------------------------------------------------------------

// SysVarInt index 1: waits until the sample counter has moved on by the delay set with write
// index 1 and returns the counter. The wait holds mxi_mutex, so it ends after
// kSampleDelayLimitNs whatever the delay (and also when the sample cycle stands still).
std::int32_t WaitSampleDelay() {
    // The atomic load makes each turn of the wait loop look at the counter afresh; a plain read
    // could be moved out of the loop by the compiler.
    const auto count = [] {
        return std::atomic_ref<std::uint32_t>(SysGlobal->samplecount)
            .load(std::memory_order_acquire);
    };
    const std::uint32_t start = count();
    // A negative delay counts as 0, so the wait ends at once.
    const std::uint32_t delay = SysGlobal->sampledelay > 0 ? SysGlobal->sampledelay : 0;
    const std::int64_t give_up = zmu::board::now_ns() + kSampleDelayLimitNs;
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 3 it gives 5
    // samples.
    while (count() - start < delay) {
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "SYSVARINT[1]: %u samples not reached within the wait limit\n", delay);
            break;
        }
        zmu::board::cpu_relax();
    }
    // Reads the counter once more, so the result may be past the requested sample. After a timeout
    // the caller gets the count as well, with the log message as the only sign.
    return static_cast<std::int32_t>(count());
}

}  // namespace

// The output word is either one reached through the window or the record's own `digo` when there
// is none. Returning a reference makes reads and writes hit the same word, so code should go
// through here and not use `digo` directly.
std::uint32_t& AxisDigoWord(GdCRecord& g) {
    std::uint32_t* word = WindowPtr(g.digoptr);
    return word != nullptr ? *word : g.digo;
}

// Does no range check; the axis must already be valid.
bool IsDirectAxis(int axis) {
    return DirectAxis(GdC[axis], axis);
}

// ---- The ten functions ------------------------------------------------------------------------

double MFaqrDouble(std::int32_t number, std::int32_t axis) {
    // A failed read gives 0.0, which looks like a real zero to the caller; only the log shows the
    // difference. A bad axis is logged twice, first by the range check and then here.
    double v = 0.0;
    if (AxisInRange("MFaqrDouble", number, axis) && ReadDouble(number, axis, v)) return v;
    printk(KERN_ERR "Error MFaqrDouble() = %i\n", number);
    return 0.0;
}

std::int32_t MFaqrInt(std::int32_t number, std::int32_t axis) {
    std::int32_t v = 0;
    if (AxisInRange("MFaqrInt", number, axis) && ReadInt(number, axis, v)) return v;
    printk(KERN_ERR "Error MFaqrInt() = %i\n", number);
    return 0;
}

std::int32_t MFaqrBool(std::int32_t number, std::int32_t axis, std::int32_t bit) {
    // Handled before the range check because `axis` is a task number here; `bit` is not used.
    if (number == 3014) {
        const std::int32_t* info = TaskInfoOf("MFaqrBool", number, axis);
        return info != nullptr && (*info & kTaskOptionBit) != 0 ? 1 : 0;
    }
    if (!AxisInRange("MFaqrBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
        return 0;
    }
    GdCRecord& g = GdC[axis];
    const std::uint32_t mask = BitMask(bit);
    std::uint32_t word = 0;
    switch (number) {
        case 17:
        case 191:
            word = g.digi & mask;
            break;
        case 19:
        case 193:
            word = MFUpdateAsmsIfs(axis) & mask;
            break;
        case 22:
        case 196:
            word = AxisDigoWord(g) & mask;
            break;
        case 25:
        case 187:
            word = g.axst & mask;
            break;
        // Numbers 3002 and 3018 test one fixed flag and ignore the bit number, which must still be
        // from 0 to 32.
        case 3002:
            word = g.ctrlrflags & 0x2u;
            break;
        case 3018:
            word = g.mcpmode & 0x2u;
            break;
        default:
            printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
            return 0;
    }
    // Reduces the masked word to 1 or 0, as the bit found may be as high as 0x80000000.
    return word != 0 ? 1 : 0;
}

void MFaqwDouble(std::int32_t number, std::int32_t axis, double value) {
    // Not a number or infinite: no variable keeps it (limits, targets and offsets would turn
    // into set-points that run away).
    if (!std::isfinite(value)) {
        printk(KERN_ERR "System variable %i of axis %i: %g refused, not a finite number\n", number,
               axis + 1, value);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
        return;
    }
    if (AxisInRange("MFaqwDouble", number, axis) && WriteDouble(number, axis, value)) return;
    printk(KERN_ERR "Error MFaqwDouble() = %i\n", number);
}

void MFaqwInt(std::int32_t number, std::int32_t axis, std::int32_t value) {
    if (AxisInRange("MFaqwInt", number, axis) && WriteInt(number, axis, value)) return;
    printk(KERN_ERR "opcode in MFaqwInt: %i\n", number);
}

void MFaqwBool(std::int32_t number, std::int32_t axis, std::int32_t bit, std::int32_t value) {
    if (number == 3015) {
        if (std::int32_t* info = TaskInfoOf("MFaqwBool", number, axis))
            *info = (value & 1) != 0 ? *info | kTaskOptionBit : *info & ~kTaskOptionBit;
        return;
    }
    if (!AxisInRange("MFaqwBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
        return;
    }
    GdCRecord& g = GdC[axis];
    switch (number) {
        // Any value other than 0 sets the output, and bit number 0 leaves the word as it is. The
        // lock is the one WriteMotorCommand takes for its sign outputs in the same word, so
        // neither loses the other's change.
        case 11: {
            zmu::board::MutexGuard lock(zrmos_rt_mutex);
            std::uint32_t& digo = AxisDigoWord(g);
            digo = value != 0 ? digo | BitMask(bit) : digo & ~BitMask(bit);
            return;
        }
        case 3001:
            // Only the lowest bit of the value counts here, as for 3015: writing 2 clears the
            // flag, while for number 11 it would set the output.
            if ((value & 1) != 0)
                Atomic(g.ctrlrflags).fetch_or(0x2u);
            else
                Atomic(g.ctrlrflags).fetch_and(~0x2u);
            return;
        default:
            printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
            return;
    }
}

std::int32_t MFaqrIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t* result) {
    *result = 0;
    // The result is 0 before anything is looked up, so a failure leaves a defined value and the
    // returned code tells whether the number or the index was unknown.
    switch (number) {
        case 3010:
            switch (index) {
                case 0:
                    *result = gcncp.OSVERSION;
                    return kNdxOk;
                // This read blocks: it busy-waits for the set sample delay or the time limit.
                case 1:
                    *result = WaitSampleDelay();
                    return kNdxOk;
                case 2:
                    *result = static_cast<std::int32_t>(ZmuStatus->sampleperiodmax);
                    return kNdxOk;
                case 601:
                    *result = gcncp.ecstate & 3;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        case 3006:
            // An axis out of range is reported as an unknown number, not as an unknown index.
            if (!AxisInRange("MFaqrIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    *result = GdC[axis].varint;
                    return kNdxOk;
                case 1:
                    *result = (GdC[axis].mcpmode & 0x2u) != 0 ? 1 : 0;
                    return kNdxOk;
                // State 8 is Operational in EtherCAT. In any other state the drive's error code is
                // not fetched and the result is -1.
                case 602:
                    // The axis's drive is the slave of the same number.
                    *result = getSlaveAL(axis) == 8 ? getECErrorCode(axis) : -1;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Error MFaqrIntNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqwIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t value) {
    // Each write number is one above its read partner: 3011 to 3010 and 3007 to 3006. The indexes
    // do not all pair up, though: index 2 writes the debug level here but reads the longest sample
    // period there.
    switch (number) {
        case 3011:
            switch (index) {
                case 0:
                    SysTagInt = value;
                    return kNdxOk;
                case 1:
                    // Only stores the delay; the waiting happens in the read of number 3010, index
                    // 1.
                    SysGlobal->sampledelay = value;
                    return kNdxOk;
                case 2:
                case 3:
                    setDebugLevel(value);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        case 3007:
            if (!AxisInRange("MFaqwIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    GdC[axis].varint = value;
                    return kNdxOk;
                case 1:
                    // The same flag is read by Bool number 3018 and by number 3006, index 1. It is
                    // changed atomically because `mcpmode` holds other bits too.
                    if (value != 0)
                        Atomic(GdC[axis].mcpmode).fetch_or(0x2u);
                    else
                        Atomic(GdC[axis].mcpmode).fetch_and(~0x2u);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Unknown opcode in MFaqwIntNdx: %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqrDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double* result) {
    *result = 0.0;
    // Only index 0 exists for both numbers. As in the integer variant, the result is 0.0 on any
    // failure and a bad axis counts as an unknown number.
    switch (number) {
        case 3012:
            if (index == 0) {
                *result = SysTagDbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        case 3008:
            if (!AxisInRange("MFaqrDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                *result = GdC[axis].vardbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqrDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqwDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double value) {
    // Both targets are plain storage without scaling: 3013 is read back through 3012 and 3009
    // through 3008.
    switch (number) {
        case 3013:
            if (index == 0) {
                SysTagDbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        case 3009:
            if (!AxisInRange("MFaqwDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                GdC[axis].vardbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqwDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}
