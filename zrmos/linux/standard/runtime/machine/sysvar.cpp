#include "machine/sysvar.h"

#include <atomic>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "board/boarddev.h"
#include "machine/mf.h"
#include "machine/sysvar_rows.h"
#include "module.h"
#include "ground/records.h"
#include "mailbox/routes.h"
#include "cycle/specialcmd.h"
#include "machine/taskcmd.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/axisvalues.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/truncate.h"

namespace zmu::runtime {

using zmu::board::printk;
using zmu::wire::AXISCOM;
using GdCRecord = zmu::wire::GdC;

namespace {

namespace motion = zmu::motion;
namespace cmd = zmu::wire::cmd;
namespace sv = zmu::wire::sysvar;
using mxiroute::ValueKind;
using sysvarrows::AxisInRange;
using sysvarrows::FindRow;
using sysvarrows::IndexAgrees;
using sysvarrows::LookUpRow;
using sysvarrows::R;
using sysvarrows::W;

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

bool LoopClosed(const GdCRecord& g) {
    return (g.axst & zmu::wire::kAxstCl) != 0;
}

std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word);
}

// The mask of a Bool function's bit number (1 to 32; 0 selects none).
std::uint32_t BitMask(std::int32_t bit) {
    return bit >= 1 && bit <= 32 ? 1u << (bit - 1) : 0u;
}
bool IsBitNumber(std::int32_t bit) {
    return bit >= 0 && bit <= 32;
}

// ---- Units ------------------------------------------------------------------------------------

// Output-stage units of a +-10 V output and volts.
double ToVolt(const GdCRecord& g, double out) {
    return out * 10.0 / (g.outscale * 0.5);
}
double FromVolt(const GdCRecord& g, double volt) {
    return volt * g.outscale * 0.5 / 10.0;
}

// The length factor L(u) of a unit index 0 to 7, or nothing (unit error raised) for another.
bool LengthFactor(std::int32_t unit, double& factor) {
    if (unit < 0 || unit > 7) {
        gcncp.ERRORREG |= zmu::wire::kErrorregUnit;
        return false;
    }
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

void AxisCommand(std::int32_t code, std::int32_t axis) {
    zmu::motion::CTRLRCmd_as(code, axis);
}

// ---- Reads ------------------------------------------------------------------------------------

// Encoder increments per revolution: slits (or pulses) per revolution times the slit multiplier,
// for the motor types whose position comes from an encoder counting in `slsp`.
double PulsesPerRevolution(const GdCRecord& g, const AXISCOM& a) {
    constexpr std::int32_t kRevolution = 3;
    if (a.slsp.unum != kRevolution) return 0.0;
    if (!InGroup(g.motortype, motion::kCountsRevolutions)) return 0.0;
    if (a.slsp.uden < 0 || a.slsp.uden > 1) return 0.0;
    // The revolution's own entry of the unit table (1.0).
    return a.slsp.val * SysGlobal->unitfactor[a.slsp.uden] / SysGlobal->unitfactor[5];
}

// The maximum velocity of the axis's segment in work, in the path's velocity unit.
double SegmentVelocity(const GdCRecord& g) {
    double t = 0.0;
    double l = 0.0;
    if (!TimeFactor(gcncp.TU, t) || !LengthFactor(gcncp.PU, l)) return 0.0;
    return g.vmax / (t * l);
}

double EffectiveRadius(int axis) {
    double l = 0.0;
    if (!LengthFactor(gcncp.pathunit, l)) return 0.0;
    return motion::CtrlrAxisOf(axis).effradius / l;
}

// The stall monitor's duration in seconds.
double StallSeconds(const GdCRecord& g) {
    return g.stallsamples * static_cast<double>(SysGlobal->sampletime) / 1000000.0;
}

// ---- Doubles by number ------------------------------------------------------------------------

// The axis a system variable is read or written for.
struct AxisVar {
    GdCRecord& g;
    AXISCOM& a;
    std::int32_t axis;
};

// A double the host or a task reads: its numbers (further numbers read the same value) and the
// value in the host's unit.
struct DoubleRead {
    std::array<std::int32_t, 3> numbers;
    double (*read)(AxisVar& x);
};

// A double the host or a task writes: its numbers, the value stored in the record's unit, and
// whether the axis controller then takes it with the axis command of the same number.
struct DoubleWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, double v);
    bool axisCommand;
};

// clang-format off
constexpr DoubleRead kDoubleReads[] = {
    {R("rp"), [](AxisVar& x) { return x.g.rp / x.g.rpfactor; }},
    {R("dp"), [](AxisVar& x) { return x.g.dp / x.g.dpfactor; }},
    {R("tp"), [](AxisVar& x) { return x.g.tp / x.g.tpfactor; }},
    {R("dv"), [](AxisVar& x) { return x.g.dv / x.g.dvfactor; }},
    {{cmd::rdrpd}, [](AxisVar& x) { return x.g.rp / x.g.rpfactor2; }},
    {{cmd::rddpd}, [](AxisVar& x) { return x.g.dp / x.g.dpdfactor; }},
    {{cmd::rdtpd}, [](AxisVar& x) { return x.g.tp / x.g.tpdfactor; }},
    {R("kp"), [](AxisVar& x) { return x.a.kp; }},
    {R("ki"), [](AxisVar& x) { return x.a.ki; }},
    {R("kd"), [](AxisVar& x) { return x.a.kd; }},
    {R("kpl"), [](AxisVar& x) { return x.a.kpl; }},
    {R("kfca"), [](AxisVar& x) { return x.a.kfca; }},
    {R("kfcv"), [](AxisVar& x) { return x.a.kfcv; }},
    {R("jovr"), [](AxisVar& x) { return x.g.jovr; }},
    {R("lp"), [](AxisVar& x) {
        AxisCommand(251, x.axis);  // fetch the latched position first
        return DirectLatch(x.g, x.axis) ? x.g.lp : x.g.lp / x.g.lpfactor;
    }},
    {R("aux"), [](AxisVar& x) { return x.g.aux; }},
    {R("lpndx"), [](AxisVar& x) {
        return InGroup(x.g.motortype, motion::kCountedIndexLatch) ? x.g.lpndx : x.g.lpndx / x.g.rpfactor;
    }},
    {R("jerkrel"), [](AxisVar& x) { return x.g.jerkrel; }},
    {R("jerk"), [](AxisVar& x) { return motion::LoadUnitRecord(x.g, motion::gdcrec::kJerk).val; }},
    {R("rv"), [](AxisVar& x) {
        return DirectAxis(x.g, x.axis) ? x.g.auxinc : x.g.rv / x.g.rvfactor;
    }},
    {R("poserr"), [](AxisVar& x) { return x.g.perr / x.g.rpfactor; }},
    {R("mdvel"), [](AxisVar& x) { return x.g.vjump.val; }},
    {R("maxvel"), [](AxisVar& x) { return x.g.pathvmax.val; }},
    {R("maxacc"), [](AxisVar& x) { return x.g.pathamax.val; }},
    {R("dpoffset"), [](AxisVar& x) { return x.g.spoffs / x.g.dpfactor; }},
    {R("effradius"), [](AxisVar& x) { return EffectiveRadius(x.axis); }},
    {R("zerooffset"), [](AxisVar& x) { return x.g.posoffs / x.g.dpfactor; }},
    {R("slsp"), [](AxisVar& x) { return x.a.slsp.val; }},
    {R("ptp"), [](AxisVar& x) { return x.g.pend / x.g.tpfactor; }},
    {R("gfaux"), [](AxisVar& x) { return x.g.gfaux; }},
    {{cmd::rdrpsync}, [](AxisVar& x) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        x.g.auxsync = x.g.aux;
        return x.g.rp / x.g.rpfactor;
    }},
    {{cmd::rdauxsync}, [](AxisVar& x) { return x.g.auxsync; }},
    {R("dvoffset"), [](AxisVar& x) { return x.g.spoffsrate / x.g.dvfactor; }},
    {R("backlash"), [](AxisVar& x) { return x.g.backlash / x.g.dpfactor; }},
    {R("vberror"), [](AxisVar& x) { return x.g.cornerdist; }},
    {R("pprev"), [](AxisVar& x) { return PulsesPerRevolution(x.g, x.a); }},
    {R("segvel"), [](AxisVar& x) { return SegmentVelocity(x.g); }},
    {R("dtv0"), [](AxisVar&) { return gcncp.dtv0; }},
    {R("filtpos"), [](AxisVar& x) { return x.g.filtpos / x.g.dpfactor; }},
    {R("homeoffset"), [](AxisVar& x) { return x.g.homeoffset / x.g.dpfactor; }},
    {R("stoppos"), [](AxisVar& x) { return x.g.stppos / x.g.dpfactor; }},
    {R("rpcompoffset"), [](AxisVar& x) { return x.g.rpcompoffs / x.g.dpfactor; }},
    {R("initpos"), [](AxisVar& x) { return x.g.initpos / x.g.dpfactor; }},
    {R("dphist"), [](AxisVar& x) { return x.g.dphist[0] / x.g.dpfactor; }},
    {R("dpdelay"), [](AxisVar& x) { return x.g.dpdelay / x.g.dpfactor; }},
    {R("mcpmax"), [](AxisVar& x) { return x.a.mcpmax; }},
    {R("mcpmin"), [](AxisVar& x) { return x.a.mcpmin; }},
    {R("mcppositive"), [](AxisVar& x) { return ToVolt(x.g, x.g.mcpcpo); }},
    {R("mcpnegative"), [](AxisVar& x) { return ToVolt(x.g, x.g.mcpcno); }},
    {R("stallout"), [](AxisVar& x) { return ToVolt(x.g, x.g.stallout); }},
    {R("stalltime"), [](AxisVar& x) { return StallSeconds(x.g); }},
    {R("stallmove"), [](AxisVar& x) { return x.g.stallmove / x.g.dpfactor; }},
};
// clang-format on

// The axis values the axis controller takes with an axis command are its rows
// (zmu/motion/axisvalues.h); the rows here read and write the rest.
bool ReadDouble(std::int32_t n, std::int32_t axis, double& v) {
    if (motion::ReadAxisValue(n, axis, v)) return true;
    const DoubleRead* row = LookUpRow<kDoubleReads>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    v = row->read(x);
    return true;
}

// The PLD version: the byte at register 0x8003 times 256 plus the byte at 0x8002.
std::int32_t PldVersion() {
    if (!EpmChip) return 0;
    return EpmChip.read8(0x8003) * 256 + EpmChip.read8(0x8002);
}

// The numbers of digital inputs (low half) and outputs (high half).
std::int32_t NumDigIO() {
    const auto inputs = static_cast<std::uint16_t>(SysGlobal->numdiginp);
    const auto outputs = static_cast<std::uint16_t>(SysGlobal->numdigoutp);
    return static_cast<std::int32_t>(inputs | static_cast<std::uint32_t>(outputs) << 16);
}

// An integer the host or a task reads: its numbers and the value.
struct IntRead {
    std::array<std::int32_t, 3> numbers;
    std::int32_t (*read)(AxisVar& x);
};

// clang-format off
constexpr IntRead kIntReads[] = {
    {R("digi"), [](AxisVar& x) { return static_cast<std::int32_t>(x.g.digi); }},
    {R("ifs"), [](AxisVar& x) { return static_cast<std::int32_t>(MFUpdateAsmsIfs(x.axis)); }},
    {R("epc"), [](AxisVar&) { return SysGlobal->epc; }},
    {R("digo"), [](AxisVar& x) { return static_cast<std::int32_t>(AxisDigoWord(x.g)); }},
    {R("lsm"), [](AxisVar& x) { return x.g.lsm; }},
    {R("axst"), [](AxisVar& x) { return static_cast<std::int32_t>(x.g.axst); }},
    {R("mcp"), [](AxisVar& x) { return x.g.mcp; }},
    {R("asmecs"), [](AxisVar&) { return 0; }},
    {R("ain0"), [](AxisVar& x) { return x.g.ain[0]; }},
    {R("ain1"), [](AxisVar& x) { return x.g.ain[1]; }},
    {R("ain2"), [](AxisVar& x) { return x.g.ain[2]; }},
    {R("ain3"), [](AxisVar& x) { return x.g.ain[3]; }},
    {R("sf"), [](AxisVar& x) { return x.g.sf; }},
    {R("gcr"), [](AxisVar& x) { return x.g.gearon; }},
    {R("specfunc"), [](AxisVar& x) { return x.g.specfunc; }},
    {R("mcis"), [](AxisVar& x) { return x.g.npathseg; }},
    {R("cflags"), [](AxisVar& x) { return static_cast<std::int32_t>(x.g.cflags); }},
    {{cmd::rdPcapIndex}, [](AxisVar& x) { return x.g.pcapndx; }},
    {R("MODEREG"), [](AxisVar&) { return gcncp.MODEREG; }},
    {R("NFRAX"), [](AxisVar&) { return gcncp.NFRAX; }},
    {R("ERRORREG"), [](AxisVar&) { return static_cast<std::int32_t>(gcncp.ERRORREG); }},
    {R("OSVERSION"), [](AxisVar&) { return gcncp.OSVERSION; }},
    {R("pir"), [](AxisVar&) { return gcncp.pir(); }},
    {R("splineblocksize"), [](AxisVar&) { return gcncp.splineblocksize; }},
    {R("EXPANDSAMPLETIME"), [](AxisVar&) { return gcncp.EXPANDSAMPLETIME; }},
    {{cmd::rdNumDigIO}, [](AxisVar&) { return NumDigIO(); }},
    {{cmd::rdPldVersion}, [](AxisVar&) { return PldVersion(); }},
};
// clang-format on

bool ReadInt(std::int32_t n, std::int32_t axis, std::int32_t& v) {
    const IntRead* row = LookUpRow<kIntReads>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    v = row->read(x);
    return true;
}

// ---- Writes -----------------------------------------------------------------------------------

// The range a pulse output can produce: with T system-clock ticks per 50 µs period and the axis's
// output offset c, the upper limit stays at most T - 1 - c and the lower limit at least
// c - T + 1 (an offset below half the period) or -c.
void PulseClamp(GdCRecord& g, int axis, bool upper, bool lower) {
    const std::int64_t t = zmu::board::txx9_sys_clock() / 20000;
    const std::int64_t c = SysGlobal->hostparams.outoffs[axis];
    if (upper && g.mcphi > static_cast<double>(t - 1 - c)) g.mcphi = static_cast<float>(t - 1 - c);
    if (lower) {
        const std::int64_t floor = c < (t - 1) / 2 ? c - t + 1 : -c;
        if (g.mcplo < static_cast<double>(floor)) g.mcplo = static_cast<float>(floor);
    }
}

// A limit beyond +-2^31 is set to the bound and raises the output-limit error.
void BoundLimit(float& limit) {
    constexpr double kBound = 2147483648.0;
    if (limit > kBound || limit < -kBound) {
        limit = static_cast<float>(limit > 0 ? kBound : -kBound);
        gcncp.ERRORREG |= zmu::wire::kErrorregOutputLimit;
    }
}

// Maximum (2093) and minimum (2094) output in volts.
void WriteOutputLimit(GdCRecord& g, AXISCOM& a, int axis, bool upper, double v) {
    const double out = FromVolt(g, v);
    const double clock_per_period = g.sclkhalf / (g.tsample * 2000000.0);
    if (upper) {
        a.mcpmax = v;
        g.mcphi = static_cast<float>(out - 1.0);
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcphi * clock_per_period + 0.5);
        g.minperpos = p < 1 ? 1 : p;
    } else {
        a.mcpmin = v;
        g.mcplo = static_cast<float>(out + 1.0);
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcplo * clock_per_period - 0.5);
        g.minperneg = p > -1 ? -1 : p;
    }
    if (MotorTypeOf(g).output == motion::Output::Pwm) PulseClamp(g, axis, upper, !upper);
    BoundLimit(upper ? g.mcphi : g.mcplo);
}

void WriteAux(GdCRecord& g, int axis, double v) {
    const motion::MotorType& t = MotorTypeOf(g);
    if (InGroup(t, motion::kAuxThroughEncoder)) {
        NDXRwraux(axis, v);  // the sample cycle sets the encoder and `aux`
    } else if (t.output == motion::Output::Pwm) {
        // The PWM servo: the value sets the output limits.
        if (v > 0) {
            g.mcphi = static_cast<float>(v);
            g.mcplo = static_cast<float>(-v);
        } else {
            g.mcplo = static_cast<float>(v);
        }
        g.aux = v;
        PulseClamp(g, axis, true, true);
    } else {
        g.aux = v;
    }
}

// Backlash in increments, rounded half away from zero to an even number.
double EvenIncrements(double x) {
    return x >= 0 ? 2.0 * std::trunc(x / 2.0 + 0.5) : 2.0 * std::trunc(x / 2.0 - 0.5);
}

// Desired positions := real position (the set-point offset and velocity kept).
void RealToDesired(GdCRecord& g) {
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    shiftDP(g, (g.rp - g.spoffs + g.dv) - g.dphist[1]);
}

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

// clang-format off
constexpr DoubleWrite kDoubleWrites[] = {
    {W("kp"), [](AxisVar& x, double v) { x.a.kp = v; }, false},
    {W("ki"), [](AxisVar& x, double v) { x.a.ki = v; }, false},
    {W("kd"), [](AxisVar& x, double v) { x.a.kd = v; }, false},
    {W("kpl"), [](AxisVar& x, double v) { x.a.kpl = v; }, false},
    {W("kfca"), [](AxisVar& x, double v) { x.a.kfca = v; }, false},
    {W("kfcv"), [](AxisVar& x, double v) { x.a.kfcv = v; }, false},
    {W("rp"), [](AxisVar& x, double v) {
        Atomic(x.g.ctrlrflags).fetch_and(~0x2u);
        NDXRwrrp(x.axis, v * x.g.rpfactor);
    }, false},
    {W("dp"), [](AxisVar& x, double v) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        shiftDP(x.g, v * x.g.dpfactor - x.g.dp);
    }, false},
    {W("tp"), [](AxisVar& x, double v) { x.g.tp = v * x.g.tpfactor; }, false},
    {W("lp"), [](AxisVar& x, double v) { NDXRwrlp(x.axis, v * x.g.rpfactor); }, false},
    {W("lpndx"), [](AxisVar& x, double v) { NDXRwrlpndx(x.axis, v * x.g.rpfactor); }, false},
    {W("aux"), [](AxisVar& x, double v) { WriteAux(x.g, x.axis, v); }, false},
    {W("jovr"), [](AxisVar& x, double v) {
        x.g.jovr = std::fabs(v) >= 1e-100 ? v : (v >= 0 ? 1e-100 : -1e-100);
    }, false},
    {W("TROVR"), [](AxisVar&, double v) { gcncp.TROVR = v; }, false},
    {W("TROVRST"), [](AxisVar&, double v) { gcncp.TROVRST = v; }, false},
    {W("SHORTPROFILE"), [](AxisVar&, double v) { gcncp.SHORTPROFILE = v; }, false},
    {W("TRAC"), [](AxisVar&, double v) { gcncp.TRAC = v; }, false},
    {W("TRVL"), [](AxisVar&, double v) { gcncp.TRVL = v; }, false},
    {W("TRTVL"), [](AxisVar&, double v) { gcncp.TRTVL = v; }, false},
    {W("jerkrel"), [](AxisVar& x, double v) {
        x.g.jerkrel = v >= 0 ? std::fmin(v, 1.0) : std::fmin(x.g.jerkrel, 1.0);
    }, false},
    {W("jerk"), [](AxisVar& x, double v) {
        if (v >= 0) {
            zmu::wire::unitval r = motion::LoadUnitRecord(x.g, motion::gdcrec::kJerk);
            r.val = v;
            motion::StoreUnitRecord(x.g, motion::gdcrec::kJerk, r);
        }
    }, true},
    {W("zerooffset", cmd::szp), [](AxisVar& x, double v) { x.g.posoffs = v * x.g.dpfactor; }, false},
    {{cmd::szpr}, [](AxisVar& x, double v) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        x.g.posoffs += v * x.g.dpfactor;
    }, false},
    {W("mdvel"), [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.vjump, v, motion::CalcVelFactor);
    }, false},
    {W("maxvel"), [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.pathvmax, v, motion::CalcVelFactor);
    }, false},
    {W("maxacc"), [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.pathamax, v, motion::CalcAccFactor);
    }, false},
    {W("effradius"), [](AxisVar& x, double v) {
        double l = 0.0;
        if (LengthFactor(gcncp.pathunit, l)) motion::CtrlrAxisOf(x.axis).effradius = v * l;
    }, false},
    {W("dpoffset"), [](AxisVar& x, double v) {
        x.g.spoffstgt = v * x.g.dpfactor;
        if (x.g.spoffsrate == 0.0 || !LoopClosed(x.g)) x.g.spoffs = x.g.spoffstgt;
    }, false},
    {W("dvoffset"), [](AxisVar& x, double v) { x.g.spoffsrate = v * x.g.dvfactor; }, false},
    {W("slsp"), [](AxisVar& x, double v) {
        if (v > 0) {
            x.a.slsp.val = v;
            AxisCommand(cmd::wrslsp, x.axis);
        } else {
            printk(KERN_ERR "WRSLSP: Value not allowed!\n");
        }
    }, false},
    {W("gfaux"), [](AxisVar& x, double v) { x.g.gfaux = v; }, false},
    {W("vberror"), [](AxisVar& x, double v) { x.g.cornerdist = v; }, false},
    {W("backlash"), [](AxisVar& x, double v) { x.g.backlash = EvenIncrements(v * x.g.dpfactor); }, false},
    {{cmd::RPtoDP}, [](AxisVar& x, double) { RealToDesired(x.g); }, false},
    {W("rpcompoffset"), [](AxisVar& x, double v) { x.g.rpcompoffs = v * x.g.dpfactor; }, false},
    {W("initpos"), [](AxisVar& x, double v) { x.g.initpos = v * x.g.dpfactor; }, false},
    {W("mcppositive"), [](AxisVar& x, double v) {
        x.g.mcpcpo = static_cast<float>(FromVolt(x.g, v));
    }, false},
    {W("mcpnegative"), [](AxisVar& x, double v) {
        x.g.mcpcno = static_cast<float>(FromVolt(x.g, v));
    }, false},
    {W("mcpmax"), [](AxisVar& x, double v) { WriteOutputLimit(x.g, x.a, x.axis, true, v); }, false},
    {W("mcpmin"), [](AxisVar& x, double v) { WriteOutputLimit(x.g, x.a, x.axis, false, v); }, false},
    {W("stallout"), [](AxisVar& x, double v) { x.g.stallout = FromVolt(x.g, v); ResetStall(x.g); }, false},
    {W("stalltime"), [](AxisVar& x, double v) {
        x.g.stallsamples = TruncateToInt32(v * 1000000.0 / SysGlobal->sampletime);
        ResetStall(x.g);
    }, false},
    {W("stallmove"), [](AxisVar& x, double v) {
        x.g.stallmove = v * x.g.dpfactor; ResetStall(x.g);
    }, false},
};
// clang-format on

bool WriteDouble(std::int32_t n, std::int32_t axis, double v) {
    if (const motion::AxisValue* value = motion::StoreAxisValue(n, axis, v)) {
        AxisCommand(value->command, axis);
        return true;
    }
    const DoubleWrite* row = LookUpRow<kDoubleWrites>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, v);
    if (row->axisCommand) AxisCommand(n, axis);
    return true;
}

// Shifts the desired positions of every axis geared to `master` by its share of the collected
// coupling offset and takes that share off its gear set-point component; the master's offset
// and component then start from zero. Called with zrmos_rt_mutex held.
void Distribute(int master) {
    GdCRecord& m = GdC[master];
    for (int i = 0; i < AxisCount(); ++i) {
        if (i == master || master >= zmu::wire::kGearMasters) continue;
        GdCRecord& s = GdC[i];
        const double k = s.gearratio[master].ratio;
        if (k == 0.0) continue;
        const double share = (s.dpfactor / m.dpfactor) * k * m.gearoffs;
        shiftDP(s, share);
        s.spadd -= share;
    }
    m.gearoffs = 0.0;
    m.spadd = 0.0;
}

// The coupling register: switching between no coupling (0), coupling on the desired side (1)
// and on the encoder side (2) carries the offset collected so far over to the new side, so the
// coupled axes do not jump.
void WriteCouplingRegister(GdCRecord& g, int axis, std::int32_t n) {
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    const double p = DirectAxis(g, axis) ? g.aux * g.gfaux : g.rp + g.encoffs;
    const double h = g.dphist[1];
    const double o = g.spoffs;
    const bool closed = LoopClosed(g);
    switch (g.gearon) {
        case 1:
            if (n == 1) break;
            if (n == 2) {
                g.gearoffs += p - h - o;
                g.gearon = 2;
            } else {
                g.gearoffs = h + o - g.gearoffs;
                g.gearon = 0;
            }
            break;
        case 2:
            if (n == 1) {
                if (closed) {
                    g.gearoffs += h - p + o;
                    g.gearon = 1;
                }
            } else if (n != 2) {
                g.gearoffs = p - g.gearoffs;
                g.gearon = 0;
            }
            break;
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
                Distribute(axis);
                g.gearon = 0;
            } else {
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
    digo = value >= 0 ? (digo & ~neg) | pos : (digo & ~pos) | neg;
    const std::int64_t magnitude = std::llabs(static_cast<long long>(value));
    g.mcp = static_cast<std::int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

// An integer the host or a task writes: its numbers and how the value is stored.
struct IntWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, std::int32_t v);
};

// clang-format off
constexpr IntWrite kIntWrites[] = {
    {W("digo"), [](AxisVar& x, std::int32_t v) { AxisDigoWord(x.g) = static_cast<std::uint32_t>(v); }},
    {W("mcp"), [](AxisVar& x, std::int32_t v) { WriteMotorCommand(x.g, v); }},
    {W("ifs"), [](AxisVar& x, std::int32_t) { NDXRrasms(x.axis); }},
    {W("digi"), [](AxisVar& x, std::int32_t) { NDXRrdigi(x.axis); }},
    {W("sf"), [](AxisVar& x, std::int32_t v) { x.g.sf = v; }},
    {W("gcr"), [](AxisVar& x, std::int32_t v) { WriteCouplingRegister(x.g, x.axis, v); }},
    {W("specfunc"), [](AxisVar& x, std::int32_t v) { x.g.specfunc = v; }},
    {W("cflags"), [](AxisVar& x, std::int32_t v) { x.g.cflags = static_cast<std::uint32_t>(v); }},
    {W("MODEREG"), [](AxisVar&, std::int32_t v) { gcncp.MODEREG = v; }},
    {W("NFRAX"), [](AxisVar&, std::int32_t v) { gcncp.NFRAX = v; }},
    {W("ERRORREG"), [](AxisVar&, std::int32_t v) { gcncp.ERRORREG = static_cast<std::uint32_t>(v); }},
    {W("splineblocksize"), [](AxisVar&, std::int32_t v) { gcncp.splineblocksize = v; }},
    {W("EXPANDSAMPLETIME"), [](AxisVar&, std::int32_t v) { gcncp.EXPANDSAMPLETIME = v; }},
};
// clang-format on

bool WriteInt(std::int32_t n, std::int32_t axis, std::int32_t v) {
    const IntWrite* row = LookUpRow<kIntWrites>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, v);
    return true;
}

// A bit the host or a task reads: its numbers and the word whose masked bit is read (some
// numbers read a fixed bit whatever the mask).
struct BoolRead {
    std::array<std::int32_t, 3> numbers;
    std::uint32_t (*read)(AxisVar& x, std::uint32_t mask);
};

// clang-format off
constexpr BoolRead kBoolReads[] = {
    {R("digib"), [](AxisVar& x, std::uint32_t mask) { return x.g.digi & mask; }},
    {R("ifsb"), [](AxisVar& x, std::uint32_t mask) { return MFUpdateAsmsIfs(x.axis) & mask; }},
    {R("digob"), [](AxisVar& x, std::uint32_t mask) { return AxisDigoWord(x.g) & mask; }},
    {R("axstb"), [](AxisVar& x, std::uint32_t mask) { return x.g.axst & mask; }},
    {R("ctrlrflag2"), [](AxisVar& x, std::uint32_t) { return x.g.ctrlrflags & 0x2u; }},
    {R("mcpdirect"), [](AxisVar& x, std::uint32_t) { return x.g.mcpmode & 0x2u; }},
};
// clang-format on

// A bit the host or a task writes.
struct BoolWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, std::int32_t bit, std::int32_t value);
};

// clang-format off
constexpr BoolWrite kBoolWrites[] = {
    {W("digob"), [](AxisVar& x, std::int32_t bit, std::int32_t value) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        std::uint32_t& digo = AxisDigoWord(x.g);
        digo = value != 0 ? digo | BitMask(bit) : digo & ~BitMask(bit);
    }},
    {W("ctrlrflag2"), [](AxisVar& x, std::int32_t, std::int32_t value) {
        if ((value & 1) != 0)
            Atomic(x.g.ctrlrflags).fetch_or(0x2u);
        else
            Atomic(x.g.ctrlrflags).fetch_and(~0x2u);
    }},
};
// clang-format on

// Every value command of the dispatcher's routes has its row among the variables of its kind.
constexpr bool HasRow(ValueKind kind, std::int32_t n) {
    switch (kind) {
        case ValueKind::ReadDouble:
            return FindRow(kDoubleReads, n) != nullptr || motion::AxisValueIndex(n, false) >= 0;
        case ValueKind::WriteDouble:
        case ValueKind::WriteSystemDouble:
            return FindRow(kDoubleWrites, n) != nullptr || motion::AxisValueIndex(n, true) >= 0;
        case ValueKind::ReadInt:
            return FindRow(kIntReads, n) != nullptr;
        case ValueKind::WriteInt:
            return FindRow(kIntWrites, n) != nullptr;
        case ValueKind::ReadBool:
            return FindRow(kBoolReads, n) != nullptr;
        case ValueKind::WriteBool:
            return FindRow(kBoolWrites, n) != nullptr;
        case ValueKind::None:
            return true;
    }
    return false;
}
constexpr bool EveryValueRouteHasItsRow() {
    for (const mxiroute::Route& route : mxiroute::kRoutes)
        if (!HasRow(route.kind, route.number)) return false;
    return true;
}
static_assert(EveryValueRouteHasItsRow(), "a value command without its system-variable row");
static_assert(IndexAgrees<kDoubleReads>() && IndexAgrees<kDoubleWrites>() &&
                  IndexAgrees<kIntReads>() && IndexAgrees<kIntWrites>() &&
                  IndexAgrees<kBoolReads>() && IndexAgrees<kBoolWrites>(),
              "the sorted numbers of a row table find another row than the table itself");

// ---- Arguments --------------------------------------------------------------------------------

// The task information word of the task named in the axis argument (`taskoption`).
std::int32_t* TaskInfoOf(const char* function, std::int32_t number, std::int32_t task) {
    std::int32_t* info = TaskInfoWord(task);
    if (info == nullptr)
        printk(KERN_ERR "%s: task %i out of range (number %i)\n", function, task, number);
    return info;
}

constexpr std::int32_t kTaskOptionBit = 0x8;  // bit 3 of the task information word

// The task option bit has functions of its own.
constexpr const sv::Var& kTaskOption = sv::Named("taskoption");

}  // namespace

bool sysvarrows::AxisInRange(const char* function, std::int32_t number, std::int32_t axis) {
    if (axis >= 0 && axis < kMaxAxes) return true;
    printk(KERN_ERR "%s: axis %i out of range (number %i)\n", function, axis, number);
    return false;
}

std::uint32_t& AxisDigoWord(GdCRecord& g) {
    std::uint32_t* word = WindowPtr(g.digoptr);
    return word != nullptr ? *word : g.digo;
}

bool IsDirectAxis(int axis) {
    return DirectAxis(GdC[axis], axis);
}

// ---- The ten functions ------------------------------------------------------------------------

double MFaqrDouble(std::int32_t number, std::int32_t axis) {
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
    if (number == kTaskOption.read) {
        const std::int32_t* info = TaskInfoOf("MFaqrBool", number, axis);
        return info != nullptr && (*info & kTaskOptionBit) != 0 ? 1 : 0;
    }
    if (!AxisInRange("MFaqrBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
        return 0;
    }
    const BoolRead* row = LookUpRow<kBoolReads>(number);
    if (row == nullptr) {
        printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
        return 0;
    }
    AxisVar x{GdC[axis], axiscom[axis], axis};
    return row->read(x, BitMask(bit)) != 0 ? 1 : 0;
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
    if (number == kTaskOption.write) {
        if (std::int32_t* info = TaskInfoOf("MFaqwBool", number, axis))
            *info = (value & 1) != 0 ? *info | kTaskOptionBit : *info & ~kTaskOptionBit;
        return;
    }
    if (!AxisInRange("MFaqwBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
        return;
    }
    const BoolWrite* row = LookUpRow<kBoolWrites>(number);
    if (row == nullptr) {
        printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
        return;
    }
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, bit, value);
}

}  // namespace zmu::runtime
