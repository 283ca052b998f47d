// The standard filters: the servo control law (PID with derivative filter, integral management,
// feed-forward, set-point filter, backlash, output compensation), the stepper filter, the
// electronic gear, and the state kept from sample to sample.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ctrlr_internal.h"
#include "zmu/board/kernel.h"

namespace zmu::motion {

using namespace detail;

namespace {

// `iopt` bits: the motion group (low byte) and the standstill group (shifted by 8).
enum : std::uint32_t {
    kIoptManage = 0x1,
    kIoptWeight = 0x2,
    kIoptBand = 0x4,
    kIoptFreeze = 0x8,
    kIoptStandstill = 8,  // shift of the standstill group
};

// A ratio other than +0 and -0 (a NaN counts too): the ratios' bits without the sign bit, ORed
// over the whole table without a branch per entry.
bool AnyGearRatio(const GdC& g) {
    std::uint64_t any = 0;
#pragma GCC unroll 16
    for (const wire::GearRatioEntry& e : g.gearratio) {
        std::uint64_t bits;
        std::memcpy(&bits, &e.ratio, sizeof bits);
        any |= bits << 1;
    }
    return any != 0;
}

// Backlash: the offset switches side when the set-point moves by more than the threshold.
void Backlash(const GdC& g, CtrlrAxis& x, double xs, double previous) {
    if (g.backlash == 0.0)
        x.backlashoffs = 0.0;
    else if (xs > previous + x.backlashth)
        x.backlashoffs = g.backlash / 2;
    else if (xs < previous - x.backlashth)
        x.backlashoffs = -g.backlash / 2;
}

// r = perr / iband, signed by the integral's direction. An error of exactly 0 gives 0 even
// when the band is 0 (the division would give NaN).
double BandRatio(const GdC& g, const CtrlrAxis& x) {
    if (g.perr == 0.0f) return 0.0;
    const double sign = g.isumprev < 0.0f ? -1.0 : 1.0;
    return g.perr / x.iband * sign;
}

// The band rule with the weighting bit, alike in both controls.
void WeightedBand(GdC& g, double r, int* integrate, float* weight) {
    if (r >= 1.0) {
        *integrate = 1;
    } else if (r > 0.0) {
        *integrate = 1;
        *weight = static_cast<float>(r);
    } else if (r >= -1.0) {
        g.isumprev *= 0.5f;
        *integrate = 1;
    } else {
        g.isumprev = 0.0f;
        *integrate = 1;
    }
}

// Integral management of one group of `iopt` bits.
void ManageIntegral(GdC& g, bool standstill, int* limit, int* integrate, float* weight) {
    CtrlrAxis& x = Ext(g);
    *integrate = 0;
    *limit = 1;
    const std::uint32_t o = standstill ? x.iopt >> kIoptStandstill : x.iopt;
    if (o & kIoptFreeze) {
        g.isum = g.isumprev;
        return;
    }
    const bool band = (o & kIoptBand) && (!standstill || x.iband > 0.0);
    const bool weighting = (o & kIoptWeight) != 0;
    if (band) {
        const double r = BandRatio(g, x);
        if (weighting) {
            WeightedBand(g, r, integrate, weight);
        } else if (r >= 1.0 || (!standstill && r >= 0.5)) {
            *integrate = 1;
        } else if (standstill && r >= 0.5) {
            g.isum =
                x.ia * g.isumprev + static_cast<float>(r) * (x.ib0 * g.perr + x.ib1 * x.perrprev);
        } else if (r >= -0.5) {
            g.isum = g.isumprev;
        } else {
            *integrate = 1;
        }
        return;
    }
    if (weighting) {
        g.isum = g.isumprev = 0.0f;
        return;
    }
    g.isum = g.isumprev;
}

}  // namespace

void UpdateStdFilter(GdC& g, AXISCOM& ac) {
    CtrlrAxis& x = Ext(g);
    const double T = SG().sampletime / 1000000.0;
    g.tsample = T;
    g.sclkhalf = static_cast<float>(T * board::txx9_sys_clock() * 0.5);

    double m = std::max(T / 2, x.tverz);  // derivative filter time constant

    // Feed-forward of velocity and acceleration through a first-order lag tau.
    const double kv = std::max(0.0, ac.kfcv);
    const double kaT = ac.kfca > 0 ? ac.kfca * T : 0.0;
    x.ffon = ac.kfca > 0 || ac.kfcv > 0;
    double tau = T / 2;
    if (ac.kfcv < -T / 2)
        tau = -ac.kfcv;
    else if (ac.kfca < -T / 2)
        tau = -ac.kfca;
    tau = std::max(tau, x.tverzf);
    if (x.ffon) {
        x.ffb0 = (kv * T + 2 * kaT) / (2 * tau + T);
        x.ffb1 = (kv * T - 2 * kaT) / (2 * tau + T);
        x.ffa = (2 * tau - T) / (2 * tau + T);
    }

    // Set-point filter: a fractional delay below half a sample, else a first-order low-pass.
    x.spfon = ac.kpl < 0;
    if (x.spfon) {
        if (-ac.kpl < T / 2) {
            x.spa = 0.0;
            x.spb0 = 1 - (-ac.kpl / T);
            x.spb1 = -ac.kpl / T;
        } else {
            x.spb0 = x.spb1 = 1 / (1 - 2 * ac.kpl / T);
            x.spa = (-2 * ac.kpl - T) / (-2 * ac.kpl + T);
        }
    } else if (ac.kpl >= 0) {
        // kpl is the dither amplitude in friction mode, otherwise a longer derivative filter.
        if (MotorTypeOptions(AxisOf(g)) & 0x1)
            x.dither = static_cast<float>(ac.kpl);
        else if (ac.kpl > T / 2)
            m = std::max(m, ac.kpl);
    }

    const MotorType& mt = MotorTypeOf(g);
    if (IsStepper(mt)) {
        ac.kp = g.sclkhalf / 1048575.0;  // the stepper filter's smallest gain
        return;
    }
    if (InGroup(mt, kDriveClosesLoop)) return;
    x.kpf = static_cast<float>(ac.kp);
    x.ia = 1.0f;
    x.ib0 = x.ib1 = static_cast<float>(T * ac.ki / 2);
    if (ac.ki == 0) g.isumprev = 0.0f;
    x.da = static_cast<float>((m - T / 2) / (m + T / 2));
    x.db0 = static_cast<float>(ac.kd / (m + T / 2));
    x.db1 = static_cast<float>(-ac.kd / (m + T / 2));
}

void StopControl(GdC& g, AXISCOM& /*ac*/, int* limit, int* integrate, float* weight) {
    ManageIntegral(g, true, limit, integrate, weight);
}

void MoveControl(GdC& g, AXISCOM& /*ac*/, int* limit, int* integrate, float* weight) {
    ManageIntegral(g, false, limit, integrate, weight);
}

void StdFilterSERVO(GdC& g, AXISCOM& ac) {
    CtrlrAxis& x = Ext(g);
    const bool simulation = (CP().MODEREG & kModeregSimulation) != 0;

    // 1. The set-point three samples back, or the set-point filter's output.
    double xs = g.dphist[3];
    if (x.spfon) xs = x.spa * g.dpdelay1 + x.spb0 * g.dphist[3] + x.spb1 * g.dphist[4];
    g.dpdelay = xs;

    // 2. Gear.
    double gv = 0.0;
    if (AnyGearRatio(g)) {
        double pos, acc;
        GearTotal(g, &pos, &gv, &acc, 0);
        g.spadd = pos;
    }

    // 3.-5. Error, interpolated by half a sample.
    if (simulation) g.rp = xs + g.spadd + g.spoffs;
    Backlash(g, x, xs, g.dpdelay1);
    g.perr = static_cast<float>((xs + g.dpdelay1) / 2 + g.spadd + x.backlashoffs - g.rp + g.spoffs);
    g.filtpos = xs + g.spadd + g.spoffs;

    // 6.-10. PID.
    x.pterm = x.kpf * g.perr;
    int integrate = 1, limit = 0;
    float weight = 1.0f;
    if ((x.iopt & (kIoptManage << kIoptStandstill)) && g.dv == 0)
        StopControl(g, ac, &limit, &integrate, &weight);
    if ((x.iopt & kIoptManage) && g.dv != 0) MoveControl(g, ac, &limit, &integrate, &weight);
    if (integrate) g.isum = x.ia * g.isumprev + x.ib0 * g.perr + x.ib1 * x.perrprev;
    if (limit && x.ilimit != 0) {
        const float lim = static_cast<float>(std::max(0.0, x.ilimit * g.outscale / 20.0));
        g.isum = std::clamp(g.isum, -lim, lim);
    }
    x.dterm = x.da * x.dtermprev + x.db0 * g.perr + x.db1 * x.perrprev;

    const bool friction = (MotorTypeOptions(AxisOf(g)) & 0x1) != 0;
    if (friction && g.dv == 0) {
        // At standstill inside the window the integral may not push towards the error.
        const double ipw = ac.ipw.incr;
        if (g.perr >= -ipw && g.isum < 0) g.isum = 0.0f;
        if (g.perr <= ipw && g.isum > 0) g.isum = 0.0f;
    }
    x.ctrlout = x.pterm + g.isum * weight + x.dterm;

    // 13.-14. Feed-forward.
    x.vffnow = g.dv * g.jovr;
    x.affnow = x.vffnow - g.vff;
    x.ffterm =
        x.ffon ? x.ffa * x.fftermprev + x.ffb0 * (x.vffnow + gv) + x.ffb1 * (g.vff + x.ffgearvel)
               : 0.0;
    x.ffgearvel = gv;
    float mcpf = static_cast<float>(x.ctrlout + x.ffterm);

    // 15.-16. Output compensation.
    if (friction) {
        const int s = g.dv > 0 ? 1 : (g.dv == 0 ? 0 : -1);
        if (g.dv < 0 && mcpf < 0) mcpf += g.mcpcno;
        if (g.dv >= 0) {
            if (mcpf > 0)
                mcpf += g.mcpcpo;
            else if (mcpf < 0 && g.dv == 0)
                mcpf += g.mcpcno;
        }
        if (g.perr != 0) mcpf -= x.dither;
        x.dither = -x.dither;
        if ((mcpf > 0 && s == -1) || (mcpf < 0 && s == 1)) mcpf = 0.0f;
    } else if (mcpf > 0 && mcpf < g.mcpcpo) {
        mcpf = g.mcpcpo;
    } else if (mcpf < 0 && mcpf > g.mcpcno) {
        mcpf = g.mcpcno;
    }
    g.mcpf = mcpf;
}

void StdFilterSTEPPER(GdC& g, AXISCOM& ac) {
    CtrlrAxis& x = Ext(g);
    const bool simulation = (CP().MODEREG & kModeregSimulation) != 0;
    if (AnyGearRatio(g)) {
        double pos, vel, acc;
        GearTotal(g, &pos, &vel, &acc, 0);
        g.spadd = pos;
    }
    if (simulation) g.rp = g.dphist[0] + g.spadd + g.spoffs;
    g.stppos = g.rp - g.aux * g.gfaux;

    const double xs = g.dphist[0];
    Backlash(g, x, xs, g.dphist[1]);
    const double v = xs - g.dphist[1];
    x.vffnow = v;
    g.perr = static_cast<float>(xs + g.spadd + x.backlashoffs - g.rp + g.spoffs);

    // The gain grows with the velocity, between the smallest one (kp) and 1.
    const double h = g.sclkhalf;
    const double kp = ac.kp;
    double q = v * v / std::max(1e-30, h - std::fabs(v));
    q = std::max(std::min(q, 1.0), kp);
    g.mcpf = static_cast<float>(q * g.perr);

    // Increments per sample to output, as a signed half period in system-clock ticks.
    const double w = 0.9975 * v + g.mcpf;
    std::int32_t mcp = 0;
    const bool dead_band = w == 0.0 || (w > -kp && w < kp) || !(w == w);
    if (!dead_band && w > 0)
        mcp = std::max(1, TruncateToInt32(h / w - 0.5));
    else if (!dead_band)
        mcp = -std::max(1, TruncateToInt32(h / -w - 0.5));
    g.mcp = simulation ? 0 : mcp;

    const double previous = g.dphist[1];
    ShiftDesiredHistory<2>(g);
    g.dphist[1] = xs;
    x.perrprev = g.perr;
    g.dpdelay = g.dpdelay1 = xs;
    g.dpdelay2 = previous;
}

double VgWerteStdFilter(GdC& g) {
    return CarryFilterState(g, Ext(g));
}

double ClearStdFilter(GdC& g, AXISCOM& /*ac*/) {
    CtrlrAxis& x = Ext(g);
    g.perr = x.perrprev = x.perrprev2 = 0.0f;
    x.pterm = x.ptermprev = 0.0f;
    g.isum = g.isumprev = 0.0f;
    x.dterm = x.dtermprev = 0.0f;
    x.ctrlout = 0.0f;
    x.ffterm = x.fftermprev = 0.0;
    x.vffnow = x.affnow = x.ffgearvel = 0.0;
    g.vff = 0.0;
    g.spoffs = g.spoffstgt = 0.0;
    for (double& h : g.dphist) h = g.dp;
    g.dpdelay = g.dpdelay1 = g.dpdelay2 = g.dp;
    return g.dp;
}

void CloseLoopStdFilter(GdC& g, AXISCOM& /*ac*/) {
    double gear, vel, acc;
    GearTotal(g, &gear, &vel, &acc, 1);
    g.spadd = gear;
    for (double& h : g.dphist) h -= gear;
    g.dp = g.tp = g.pend = g.dphist[0];
    g.dpdelay1 = g.dpdelay2 = g.dphist[1];
    g.rpcompoffs = 0.0;
    // The loop closes without a velocity step: the real-position history follows the set-point.
    const double s = g.dphist[1] - g.dphist[2];
    g.rplast = g.rp - s;
    g.rpprev = g.rp - 2 * s;
}

void ShpStdFilter(GdC& g, AXISCOM& /*ac*/) {
    CtrlrAxis& x = Ext(g);
    double gear, vel, acc;
    GearTotal(g, &gear, &vel, &acc, 1);
    g.spadd = gear;
    const double delta = (g.dphist[0] + g.spoffs) - (g.rp - x.backlashoffs);
    g.rp = g.dphist[0] + g.spoffs + x.backlashoffs;
    g.dphist[0] -= gear;
    for (int k = 1; k < 12; ++k) g.dphist[k] += delta;
    if (g.gearon != 0) g.gearoffs += delta;
    g.dp = g.dphist[1];
    g.tp += delta;
    g.psegstart += delta;
    g.pend += delta;
    g.pseqbase += delta;
    g.enccount = g.dphist[0] + gear;  // integer and fraction in one double
    g.encoffs = 0.0;
    g.emergev = 0;
    g.rp += gear;
    g.dpdelay += delta;
    g.dpdelay1 += delta;
    g.dpdelay2 += delta;
}

void GearTotal(GdC& g, double* pos, double* vel, double* acc, int mode) {
    double p = 0.0, v = 0.0, a = 0.0;
    const int own = AxisOf(g);
    constexpr int kMasters = std::min(wire::kGearMasters, kAxisRecords);
    for (int i = 0; i < kMasters; ++i) {
        const double ratio = g.gearratio[i].ratio;
        if (i == own || ratio == 0.0) continue;
        const GdC& m = Axis(i);
        if (m.dpfactor == 0.0) continue;  // a master without unit factors cannot drive
        const double f = ratio * (g.dpfactor / m.dpfactor);
        const double c = m.gearoffs;
        switch (m.gearon) {
            case 1: {
                // A master with a lower number has already shifted its history this sample.
                double mp;
                if (i < own)
                    mp = (m.dphist[4] + m.dphist[5]) / 2;
                else if (mode == 1)
                    mp = m.dphist[2];
                else
                    mp = (m.dphist[3] + m.dphist[4]) / 2;
                p += (mp + m.spoffs - c) * f;
                v += f * m.vff;
                a += f * CtrlrAxisOf(i).affnow;
                break;
            }
            case 2:
                if (IsStepper(MotorTypeOf(m)) &&
                    (SG().axcfg[i] & wire::kAxflagStepperUsesEncoder)) {
                    p += (m.aux * m.gfaux - c) * f;
                    v += f * m.auxinc * m.gfaux;
                } else {
                    p += (m.rp + m.encoffs - c) * f;
                    v += f * m.rv;
                }
                break;
            default:
                p += f * c;
                break;
        }
    }
    *pos = p;
    *vel = v;
    *acc = a;
}

double GetStpSollPosVerz(GdC& g) {
    const int axis = AxisOf(g);
    if (g.gfaux == 1.0 && !(SG().axcfg[axis] & wire::kAxflagStepperUsesEncoder) &&
        !IsRealCspDrive(MotorTypeOf(g)))
        return g.dphist[0];
    const std::int32_t d = Ext(g).stpdelay;
    if (d >= 1 && d <= 20) {
        if (d % 2 == 0) return g.dphist[d / 2];
        return (g.dphist[(d - 1) / 2] + g.dphist[(d + 1) / 2]) / 2;
    }
    return IsRealCspDrive(MotorTypeOf(g)) ? g.dphist[1] : g.dphist[0];
}

}  // namespace zmu::motion
