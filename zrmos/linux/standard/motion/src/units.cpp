// Unit factors (user units to increments and samples), output limits and the set-up of an axis
// from its system data.
#include <atomic>
#include <cfloat>
#include <cstring>
#include <numbers>

#include "ctrlr_internal.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

static_assert(gdcrec::kRp + 8 == offsetof(GdC, rpfactor));
static_assert(gdcrec::kRpDisplay + 8 == offsetof(GdC, rpfactor2));
static_assert(gdcrec::kDp + 8 == offsetof(GdC, dpfactor));
static_assert(gdcrec::kDpDisplay + 8 == offsetof(GdC, dpdfactor));
static_assert(gdcrec::kTp + 8 == offsetof(GdC, tpfactor));
static_assert(gdcrec::kTpDisplay + 8 == offsetof(GdC, tpdfactor));
static_assert(gdcrec::kLp + 8 == offsetof(GdC, lpfactor));
static_assert(gdcrec::kRev + 8 == offsetof(GdC, modrange));
static_assert(gdcrec::kDv + 8 == offsetof(GdC, dvfactor));
static_assert(gdcrec::kRv + 8 == offsetof(GdC, rvfactor));
static_assert(gdcrec::kJerk + 8 == offsetof(GdC, jerk));
static_assert(gdcrec::kMetre + 24 == gdcrec::kRev && gdcrec::kRev + 24 == gdcrec::kCounts);
static_assert(gdcrec::kCounts + 24 == offsetof(GdC, jdec));
static_assert(sizeof(unitval) == 24);

void SetUnitTables(wire::SysGlobal& sg) {
    const double unit[10] = {
        4.0, 1.0, 0.001, 0.0254, 1.0, 1.0, 1.0 / 360.0, 1.0 / (2.0 * std::numbers::pi), 1.0, 1.0};
    std::memcpy(sg.unitfactor, unit, sizeof unit);
    const double t = sg.sampletime / 1000000.0;
    const double tf[3] = {t, t / 60.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        sg.timefactor[i] = tf[i];
        sg.timefactor2[i] = tf[i] * tf[i];
        sg.timefactor3[i] = tf[i] * tf[i] * tf[i];
    }
}

unitval LoadUnitRecord(const GdC& g, std::size_t offset) {
    return wire::load<unitval>(&g, offset);
}
void StoreUnitRecord(GdC& g, std::size_t offset, const unitval& r) {
    wire::store(&g, offset, r);
}

namespace {

// Slit multiplier E(s) = unitfactor[s]: 4 for encoder slits (fourfold evaluation), 1 for step
// pulses. The reset's placeholder system data use index 2, which reads on into the table.
bool ValidSlitUnit(std::int32_t s) {
    return s >= 0 && s < 10;
}

// The position conversion of CalcPosFactor; true when r.incr was written. A unit index that
// would read outside the factor tables counts as an invalid unit.
bool ConvertPosition(GdC& g, AXISCOM& ac, unitval& r) {
    unitval& gf = ac.gf;
    const unitval& s = ac.slsp;
    if (gf.val == 0.0) {
        board::printk(KERN_WARNING "GearFactor of Axis A%i may not be Zero!\n", AxisOf(g) + 1);
        RaiseError(wire::kErrorregCommand);
        gf.val = 1e-10;
    }
    const std::int32_t u = r.uden;
    const bool encoder_ok =
        ValidSlitUnit(s.uden) && ValidLengthUnit(s.unum) && ValidLengthUnit(gf.unum);
    // Increments per user unit on the motor side, and behind the gear.
    auto motor_side = [&] { return r.val * L(u) * SG().unitfactor[s.uden] * s.val * L(s.unum); };
    auto geared = [&] { return motor_side() / (L(gf.uden) * gf.val * L(gf.unum)); };

    if (gf.uden >= wire::kUnitMm && gf.uden <= wire::kUnitM) {  // translatoric axis
        SetBits(g.ctrlrflags, kCfTranslatoric);
        if (u < 0) {
            RaiseError(wire::kErrorregUnit);
            return false;
        }
        if (u <= wire::kUnitRad) {  // a length or an angle: needs the encoder units
            if (!encoder_ok) {
                RaiseError(wire::kErrorregUnit);
                return false;
            }
            r.incr = (u <= wire::kUnitM) ? geared() : motor_side();
            return true;
        }
        r.incr = r.val;  // counts, steps and beyond: taken as they are
        return true;
    }
    if (gf.uden >= wire::kUnitRev && gf.uden <= wire::kUnitRad) {  // rotary axis
        ClearBits(g.ctrlrflags, kCfTranslatoric);
        if (u >= wire::kUnitRev && u <= wire::kUnitRad) {
            if (!encoder_ok) {
                RaiseError(wire::kErrorregUnit);
                return false;
            }
            r.incr = geared();
            return true;
        }
        r.incr = r.val;
        return true;
    }
    RaiseError(wire::kErrorregUnit);
    return false;
}

// A position conversion followed by the time factor of r.unum.
void ConvertPerTime(GdC& g, AXISCOM& ac, unitval& r, const double (&factor)[3]) {
    const double before = r.incr;
    if (!ConvertPosition(g, ac, r)) return;
    if (r.unum < 0 || r.unum > 2) {
        r.incr = before;
        RaiseError(wire::kErrorregUnit);
        return;
    }
    r.incr *= factor[r.unum];
}

}  // namespace

void CalcPosFactor(GdC& g, AXISCOM& ac, unitval& r) {
    ConvertPosition(g, ac, r);
}
void CalcVelFactor(GdC& g, AXISCOM& ac, unitval& r) {
    ConvertPerTime(g, ac, r, SG().timefactor);
}
void CalcAccFactor(GdC& g, AXISCOM& ac, unitval& r) {
    ConvertPerTime(g, ac, r, SG().timefactor2);
}
void CalcJerkFactor(GdC& g, AXISCOM& ac, unitval& r) {
    ConvertPerTime(g, ac, r, SG().timefactor3);
}

void CalcFactors(GdC& g, AXISCOM& ac) {
    CtrlrAxis& x = Ext(g);
    auto at = [&](std::size_t offset, void (*convert)(GdC&, AXISCOM&, unitval&)) {
        unitval r = LoadUnitRecord(g, offset);
        convert(g, ac, r);
        StoreUnitRecord(g, offset, r);
    };
    // The twelve position records.
    at(gdcrec::kRp, CalcPosFactor);
    at(gdcrec::kDp, CalcPosFactor);
    at(gdcrec::kTp, CalcPosFactor);
    at(gdcrec::kLp, CalcPosFactor);
    at(gdcrec::kRpDisplay, CalcPosFactor);
    at(gdcrec::kDpDisplay, CalcPosFactor);
    at(gdcrec::kTpDisplay, CalcPosFactor);
    at(gdcrec::kMetre, CalcPosFactor);
    at(gdcrec::kRev, CalcPosFactor);
    at(gdcrec::kCounts, CalcPosFactor);
    CalcPosFactor(g, ac, g.posunit);
    CalcPosFactor(g, ac, x.recpos);
    CalcVelFactor(g, ac, x.recvel);
    CalcAccFactor(g, ac, x.recacc);
    CalcVelFactor(g, ac, g.vunit);
    CalcAccFactor(g, ac, g.jdec);
    // The motion parameters of the system data.
    CalcAccFactor(g, ac, ac.jac);
    CalcVelFactor(g, ac, ac.jvl);
    CalcVelFactor(g, ac, ac.jtvl);
    CalcAccFactor(g, ac, ac.hac);
    CalcVelFactor(g, ac, ac.hvl);
    CalcAccFactor(g, ac, ac.sdec);
    CalcPosFactor(g, ac, ac.sll);
    CalcPosFactor(g, ac, ac.slr);
    CalcPosFactor(g, ac, ac.mpe);
    CalcPosFactor(g, ac, ac.ipw);
    // Velocity, path and jerk records.
    at(gdcrec::kRv, CalcVelFactor);
    at(gdcrec::kDv, CalcVelFactor);
    CalcVelFactor(g, ac, g.vjump);
    CalcVelFactor(g, ac, g.pathvmax);
    CalcAccFactor(g, ac, g.pathamax);
    at(gdcrec::kJerk, CalcJerkFactor);
    // Zero offsets: the unit field of zo0 is the unit of all five (the other four have none
    // of their own in the system data).
    for (unitval* zo : {&ac.zo1, &ac.zo2, &ac.zo3, &ac.zo4}) zo->uden = ac.zo0.uden;
    for (unitval* zo : {&ac.zo0, &ac.zo1, &ac.zo2, &ac.zo3, &ac.zo4}) CalcPosFactor(g, ac, *zo);
}

void UpDateDAPORT(GdC& g, AXISCOM& ac) {
    const double k = g.outscale;
    const int axis = AxisOf(g);
    g.mcplo = static_cast<float>(k * ac.mcpmin * 0.5 / 10 + 1.0);
    g.mcphi = static_cast<float>(k * ac.mcpmax * 0.5 / 10 - 1.0);
    g.mcpcpo = static_cast<float>(k * ac.mcpcp * 0.5 / 10);
    g.mcpcno = static_cast<float>(k * ac.mcpcn * 0.5 / 10);

    const double clock_per_period = g.sclkhalf / (g.tsample * 2000000.0);
    g.minperpos = TruncateToInt32(k * 0.5 / g.mcphi * clock_per_period + 0.5);
    if (g.minperpos < 1) g.minperpos = 1;
    g.minperneg = TruncateToInt32(k * 0.5 / g.mcplo * clock_per_period - 0.5);
    if (g.minperneg > -1) g.minperneg = -1;

    const MotorType& mt = MotorTypeOf(g);
    if (mt.output == Output::Pwm) {
        // PWM: output plus the axis's output offset must stay inside the PWM period c.
        const std::uint32_t c = board::txx9_sys_clock() / 20000;
        const std::int64_t b = SG().hostparams.outoffs[axis];
        const std::uint32_t hi = c - 1 - static_cast<std::uint32_t>(b);
        if (static_cast<double>(hi) < g.mcphi) g.mcphi = static_cast<float>(hi);
        // The offset is compared with its sign: taken as unsigned, a negative offset would make
        // the lower limit positive and the axis could not move backwards.
        if (b < static_cast<std::int64_t>((c - 1) / 2)) {
            const std::int64_t lo = b - c + 1;
            if (static_cast<double>(lo) > g.mcplo) g.mcplo = static_cast<float>(lo);
        } else if (static_cast<double>(-b) > g.mcplo) {
            g.mcplo = static_cast<float>(-b);
        }
    } else if (InGroup(mt, kEtherCatAxis)) {
        g.mcplo = static_cast<float>(ac.mcpmin);
        g.mcphi = static_cast<float>(ac.mcpmax);
        g.mcpcpo = static_cast<float>(ac.mcpcp);
        g.mcpcno = static_cast<float>(ac.mcpcn);
    }

    constexpr double kBound = 2147483648.0;  // 2^31
    for (float* f : {&g.mcphi, &g.mcplo, &g.mcpcpo, &g.mcpcno}) {
        if (*f > kBound) {
            *f = static_cast<float>(kBound);
            RaiseError(wire::kErrorregOutputLimit);
        } else if (*f < -kBound) {
            *f = static_cast<float>(-kBound);
            RaiseError(wire::kErrorregOutputLimit);
        }
    }
}

namespace {

// The serial I/O bus's fast-input (latch) configuration words: the first serves axes 0..2 (bus 1),
// the second axes 3 and up (bus 2). Set-up only adds bits; the download clears both words before
// it sets the axes up. The sample cycle reads them, so the bits are added atomically.
constexpr std::uint32_t kLatchInputConfigured = 0x2;

void AddLatchConfig(const GdC& g, std::uint32_t bits) {
    wire::SysGlobal& sg = SG();
    std::atomic_ref<std::uint32_t>(AxisOf(g) < 3 ? sg.fdigicgf0 : sg.fdigicgf1).fetch_or(bits);
}

// The axis's own latch bit in its word: the sync bit times 4 on bus 1, half of it on bus 2.
std::uint32_t AxisLatchBit(const GdC& g) {
    return AxisOf(g) < 3 ? g.syncbit * 4u : g.syncbit / 2u;
}

}  // namespace

void SetUpAxisFromSystemData(GdC& g, AXISCOM& ac) {
    CtrlrAxis& x = Ext(g);
    const std::int32_t axis_unit = ac.gf.uden;

    // 1. Unit records: reset, units, factors.
    const unitval one{1.0, 1.0, wire::kUnitM, wire::kTimeSec};
    for (std::size_t off :
         {gdcrec::kRp, gdcrec::kDp, gdcrec::kTp, gdcrec::kRpDisplay, gdcrec::kDpDisplay,
          gdcrec::kTpDisplay, gdcrec::kLp, gdcrec::kMetre, gdcrec::kRev, gdcrec::kCounts})
        StoreUnitRecord(g, off, one);
    g.posunit = one;
    x.recpos = x.recvel = x.recacc = one;
    g.jdec = ac.jac;
    g.pathamax = ac.jac;
    unitval vel = ac.jvl;
    vel.val = vel.incr = 1.0;
    g.vunit = vel;
    StoreUnitRecord(g, gdcrec::kDv, vel);
    StoreUnitRecord(g, gdcrec::kRv, vel);
    g.vjump = g.pathvmax = ac.jvl;
    for (unitval* r : {&g.vjump, &g.pathvmax, &g.pathamax}) r->val = r->incr = 0.0;

    auto set_unit = [&](std::size_t off, std::int32_t unit) {
        unitval r = LoadUnitRecord(g, off);
        r.uden = unit;
        StoreUnitRecord(g, off, r);
    };
    for (std::size_t off : {gdcrec::kRp, gdcrec::kDp, gdcrec::kTp, gdcrec::kLp})
        set_unit(off, axis_unit);
    g.posunit.uden = axis_unit;
    set_unit(gdcrec::kMetre, wire::kUnitM);
    set_unit(gdcrec::kRev, wire::kUnitRev);
    set_unit(gdcrec::kCounts, wire::kUnitCounts);
    for (std::size_t off : {gdcrec::kRpDisplay, gdcrec::kDpDisplay, gdcrec::kTpDisplay})
        set_unit(off, ac.prdu);
    x.effradius = (axis_unit >= wire::kUnitRev && axis_unit <= wire::kUnitRad) ? L(axis_unit) : 1.0;
    CalcFactors(g, ac);
    // A rotary axis wraps its positions into one revolution: without a revolution length it is
    // refused that range limitation (the profile generator never wraps it).
    if (!(g.ctrlrflags & kCfTranslatoric) && ac.norangelimit == 0 && !(g.modrange > 0)) {
        board::printk(KERN_WARNING "A%i: rotary axis without a revolution length (%g)\n",
                      AxisOf(g) + 1, g.modrange);
        RaiseError(wire::kErrorregUnit);
    }

    // 2. Input and limit masks from the special functions of the inputs.
    g.homemask = g.lslmask = g.lsrmask = 0;
    g.eomask = g.drmask = g.uimask = g.lpmask = 0;
    g.swlmask = g.swrmask = 0;
    for (std::uint32_t& m : g.lstommask) m = 0;
    for (std::uint32_t& m : g.swtom) m = 0;
    // lstommask and swtom order: left TOM, right TOM, left SMA, right SMA, left SMD, right SMD.
    for (int i = 0; i < wire::kSfiCount; ++i) {
        const std::uint32_t bit = 1u << i;
        const std::int32_t code = ac.sfi[i];
        if (code >= wire::kSfiLslTom && code <= wire::kSfiLslSmd) {
            g.lslmask |= bit;
            g.lstommask[2 * (code - wire::kSfiLslTom)] |= bit;
        } else if (code >= wire::kSfiLsrTom && code <= wire::kSfiLsrSmd) {
            g.lsrmask |= bit;
            g.lstommask[2 * (code - wire::kSfiLsrTom) + 1] |= bit;
        } else if (code == wire::kSfiRef) {
            g.homemask |= bit;
        } else if (code == wire::kSfiEo) {
            g.eomask |= bit;
        } else if (code == wire::kSfiDr) {
            g.drmask |= bit;
        } else if (code == wire::kSfiUi) {
            g.uimask |= bit;
        } else if (code == wire::kSfiLp) {
            g.lpmask |= bit;
            AddLatchConfig(g, kLatchInputConfigured);
        }
    }

    // 3. Latching by the interface board: the hardware-latch bit of the axis configuration word.
    if (ac.axflags & wire::kAxflagLatchInverted) AddLatchConfig(g, AxisLatchBit(g));

    // 4. Software limits with a stop mode: bit 0x1 left, 0x2 right.
    if (ac.sll_swt >= wire::kSwtTom && ac.sll_swt <= wire::kSwtSmd) {
        g.swlmask |= 0x1;
        g.swtom[2 * (ac.sll_swt - wire::kSwtTom)] |= 0x1;
    }
    if (ac.slr_swt >= wire::kSwtTom && ac.slr_swt <= wire::kSwtSmd) {
        g.swrmask |= 0x2;
        g.swtom[2 * (ac.slr_swt - wire::kSwtTom) + 1] |= 0x2;
    }

    // 5. Limits in increments.
    g.sllincr = ac.sll.incr;
    g.slrincr = ac.slr.incr;
    g.mpeincr = ac.mpe.incr;
    if (g.mpeincr > 0)
        SetBits(g.ctrlrflags, kCfMpeArmed);
    else
        ClearBits(g.ctrlrflags, kCfMpeArmed);
    g.ipwincr = ac.ipw.incr > 0 ? ac.ipw.incr : DBL_MAX;
    g.lshwmask = g.lslmask | g.lsrmask;
    g.lsswmask = g.swlmask | g.swrmask;
    g.pcapinc = 1;

    // 6. Output limits.
    UpDateDAPORT(g, ac);
    SetBits(g.ctrlrflags, kCfSetUp);
}

}  // namespace zmu::motion
