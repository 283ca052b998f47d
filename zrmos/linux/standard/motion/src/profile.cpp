// The phases of a move: accelerating (2), constant velocity (3) and braking (4), each one sample
// at profile time `ptime`, with jerk limitation (MODEREG bit 0x2) as a jerk-ratio S ramp: the
// ramp takes Δv/acc as without jerk limitation, its peak acceleration is acc·(1 + jerkrel), and
// it rises, holds and falls symmetrically.
#include <algorithm>
#include <bit>

#include "profile_internal.h"

namespace zmu::motion {

using namespace detail;

namespace {

bool JerkLimited() {
    return (CP().MODEREG & kModeregJerk) != 0;
}

// The S-ramp records of a ramp from `vstart` by `dv` at acceleration `a` (signed), starting at
// position `pstart`: peak acceleration, jerk and the three part ends.
void SetUpSRamp(GdC& g, double a, double dv) {
    const double r = std::clamp(g.jerkrel, 0.0, 1.0);
    g.jerkrel = r;
    g.scacc = a * (1 + r);
    g.scconst = dv / g.scacc;
    g.scrise = g.scend - g.scconst;
    g.scjerk = g.scrise < 1e-20 ? 1e20 : g.scacc / g.scrise;
    g.scrisepos = g.pstart + g.vstart * g.scrise + g.scjerk * g.scrise * g.scrise * g.scrise / 6;
    g.scrisevel = g.vstart + g.scjerk * g.scrise * g.scrise / 2;
}

// The part of the S ramp at `ptime`; false after its end. A braking ramp ends at `scend` itself,
// also when it has no falling part (ratio 0: `scconst` = `scend`), so that it ends in the
// sample in which its time is reached.
bool SRampPart(GdC& g, bool end_inclusive) {
    const double t = g.ptime;
    if (t < g.scrise) {
        AnstiegAccel(g);
    } else if (t <= g.scconst && (end_inclusive || t < g.scend)) {
        ConstAccel(g);
    } else if (end_inclusive ? t <= g.scend : t < g.scend) {
        AbfallAccel(g);
    } else {
        return false;
    }
    return true;
}

// The reachable peak velocity of the move; vmax becomes the one the move can reach.
void PeakVelocity(GdC& g) {
    const double d = g.acc - g.dec;
    if (std::fabs(d) < 1e-20) {
        g.vpeak = g.vmax;
    } else {
        const double q =
            (g.vend * g.vend * g.acc - g.vstart * g.vstart * g.dec - 2 * g.len * g.acc * g.dec) / d;
        g.vpeak = q >= 0 ? std::sqrt(q) : g.vmax;
    }
    if (g.acc > 0)
        g.vmax = g.vpeak = std::min(g.vmax, g.vpeak);
    else if (g.acc < 0)
        g.vmax = g.vpeak = std::max(g.vmax, g.vpeak);
    else
        g.vpeak = g.vmax;
}

void AccelWithoutJerk(GdC& g) {
    const double t = g.ptime;
    g.pacc = static_cast<float>(g.acc);
    g.pvel = g.vstart + g.acc * t;
    g.ppos = g.pstart + g.vstart * t + g.acc * t * t / 2;
    EndeBeschleunigungsrampeSuchen(g);
    if (g.profstate == kProfConstant) EndePlatteSuchen(g);
    if (g.profstate == kProfBrake) EndeBremsrampeSuchen(g);
}

void BrakeWithoutJerk(GdC& g) {
    const double t = g.ptime;
    g.pacc = static_cast<float>(g.dec);
    g.pvel = g.vstart + g.dec * t;
    g.ppos = g.pstart + g.vstart * t + g.dec * t * t / 2;
    EndeBremsrampeSuchen(g);
}

RampInputs InputsOf(const GdC& g) {
    RampInputs k;
    k.vmax = g.vmax;
    k.vstart = g.vstart;
    k.acc = g.acc;
    k.dec = g.dec;
    k.vend = g.vend;
    k.len = g.len;
    k.pstart = g.pstart;
    k.jerkrel = g.jerkrel;
    k.jerk = g.jerk;
    k.spop = g.spop;
    k.modereg = CP().MODEREG & kModeregJerk;
    k.valid = true;
    return k;
}

// Bit for bit: the same inputs give the same records.
bool Same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool SameInputs(const RampInputs& a, const RampInputs& b) {
    return a.valid && b.valid && Same(a.vmax, b.vmax) && Same(a.vstart, b.vstart) &&
           Same(a.acc, b.acc) && Same(a.dec, b.dec) && Same(a.vend, b.vend) && Same(a.len, b.len) &&
           Same(a.pstart, b.pstart) && Same(a.jerkrel, b.jerkrel) && Same(a.jerk, b.jerk) &&
           a.spop == b.spop && a.modereg == b.modereg;
}

// The ramp set-up of the acceleration phase: the reachable peak velocity, the jerk ratio and
// the S-ramp records.
void SetUpAcceleration(GdC& g) {
    PeakVelocity(g);
    CalcJerkRelAtJog(g);
    if (!JerkLimited()) return;
    const double dv = g.vmax - g.vstart;
    g.scend = dv / g.acc;
    g.scendvel = g.vmax;
    g.scendpos = g.pstart + g.vstart * dv / g.acc + dv * dv / (2 * g.acc);
    SetUpSRamp(g, g.acc, dv);
}

}  // namespace

void CtrlrCmi_1(GdC&) {}

void CtrlrCmi_2(GdC& g) {
    RampInputs& last = PAxis(g).ramp;
    const RampInputs now = InputsOf(g);
    if (!SameInputs(now, last)) {
        SetUpAcceleration(g);
        last = InputsOf(g);
    }
    if (!JerkLimited() || !SRampPart(g, true)) AccelWithoutJerk(g);
}

void CtrlrCmi_3(GdC& g) {
    g.ppos = g.pstart + g.vstart * g.ptime;
    EndePlatteSuchen(g);
    if (g.profstate == kProfBrake) EndeBremsrampeSuchen(g);
}

void CtrlrCmi_4(GdC& g) {
    if (JerkLimited() && SRampPart(g, false)) return;
    BrakeWithoutJerk(g);
}

void AnstiegAccel(GdC& g) {
    const double t = g.ptime;
    g.pacc = static_cast<float>(g.scjerk * t);
    g.pvel = g.vstart + g.scjerk * t * t / 2;
    g.ppos = g.pstart + g.vstart * t + g.scjerk * t * t * t / 6;
}

void ConstAccel(GdC& g) {
    const double tau = g.ptime - g.scrise;
    g.pacc = static_cast<float>(g.scacc);
    g.pvel = g.scrisevel + g.scacc * tau;
    g.ppos = g.scrisepos + g.scrisevel * tau + g.scacc * tau * tau / 2;
}

void AbfallAccel(GdC& g) {
    const double tau = g.ptime - g.scend;
    g.pacc = static_cast<float>(-g.scjerk * tau);
    g.pvel = g.scendvel - g.scjerk * tau * tau / 2;
    g.ppos = g.scendpos + g.scendvel * tau - g.scjerk * tau * tau * tau / 6;
}

void CalcJerkRelAtJog(GdC& g) {
    const std::int32_t op = g.spop;
    const bool jog =
        (op >= wire::kOpJogRelative && op <= wire::kOpJogHomeRight) || op == wire::kOpStop;
    if (!jog || !JerkLimited() || g.jerk == 0) return;
    const double dv = std::fabs(g.vpeak - g.vstart);
    const double x = 4 * g.acc * g.acc / (dv * g.jerk);
    if (!(1 - x >= 0))
        g.jerkrel = 1.0;
    else
        g.jerkrel = (dv * g.jerk / (2 * g.acc * g.acc)) * (1 - std::sqrt(1 - x)) - 1;
}

void EndeBeschleunigungsrampeSuchen(GdC& g) {
    const bool ended = g.acc >= 0 ? g.pvel >= g.vmax : g.pvel <= g.vmax;
    if (!ended) return;
    const double e = g.pvel - g.vmax;
    g.ptime = e / g.acc;
    g.ppos -= e * e / (2 * g.acc);
    CoupleTime(g, g.ptime);
    g.pvel = g.vstart = g.vmax;
    g.pacc = 0.0f;
    g.pstart = g.ppos - g.vmax * g.ptime;
    g.profstate = kProfConstant;
}

void EndePlatteSuchen(GdC& g) {
    g.brkdist = (g.vend - g.pvel) * (g.vend + g.pvel) / (2 * g.dec);
    g.brkover = g.ppos + g.brkdist - g.len;
    if (g.brkover < 0) return;
    // A plateau at no velocity has no time past its braking point: braking begins now.
    g.ptime = g.pvel != 0 ? g.brkover / g.pvel : 0.0;
    g.vmax = g.pvel;
    CoupleTime(g, g.ptime);
    g.profstate = kProfBrake;
    if (JerkLimited()) {
        g.scendvel = g.vend;
        g.scend = (g.vend - g.vstart) / g.dec;
        g.vstart = g.pvel;
        g.pstart = g.len - g.brkdist;
        g.scendpos = g.len;
        SetUpSRamp(g, g.dec, g.vend - g.pvel);
        if (!SRampPart(g, true)) BrakeWithoutJerk(g);
        return;
    }
    const double p = g.ppos, v = g.pvel, t = g.ptime;
    g.vstart = v;
    g.pacc = static_cast<float>(g.dec);
    g.ppos += g.dec * t * t / 2;
    g.pvel += g.dec * t;
    g.pstart = p - v * t;
}

void EndeBremsrampeSuchen(GdC& g) {
    const bool ended = (g.ppos >= g.len - 1e-20 && g.vend >= 0) ||
                       (g.pvel > g.vend - g.vtol && g.dec > 0) ||
                       (g.pvel < g.vend + g.vtol && g.dec < 0);
    if (!ended) return;
    const double e = g.pvel - g.vend;
    g.pvel = g.vend;
    g.ptime = e / g.dec;
    g.ppos -= e * e / (2 * g.dec);
    CoupleTime(g, g.ptime);
    g.profstate = kProfIdle;
    g.pacc = 0.0f;
}

}  // namespace zmu::motion
