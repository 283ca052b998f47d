// The position-loop step of the sample cycle, and the geometric-sum axis.
#include <cmath>
#include <numbers>

#include "ctrlr_internal.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/limits.h"

namespace zmu::motion {

using namespace detail;

namespace {
// Pulse periods never exceed this many clock units.
constexpr double kLongestPulsePeriod = 1000000.0;
}  // namespace

std::int32_t detail::PulsePeriodOf(const GdC& g, float amplitude) {
    if (amplitude == 0.0f) return 0;
    double x = g.outscale * 0.5 / std::fabs(amplitude) * g.sclkhalf / (g.tsample * 2000000.0) + 0.5;
    if (!(x > 1.0)) return 0;  // no pulses (NaN included)
    x = std::min(x, kLongestPulsePeriod);
    if (amplitude > 0) return x < g.minperpos ? g.minperpos : TruncateToInt32(x);
    return -x > g.minperneg ? g.minperneg : TruncateToInt32(-x);
}

namespace {

// Emergency events that hold the set-point (SMA) and that cut the output (TOM).
constexpr std::uint32_t kEmergSma = 0xC3;
constexpr std::uint32_t kEmergTomHw = 0x104;
constexpr std::uint32_t kEmergTomSw = 0x208;

bool LoopRuns(const GdC& g) {
    return (g.axst & wire::kAxstCl) && !(g.ctrlrflags & kCfHeld);
}

// A new zero offset: every absolute position of the record moves by -d in this sample, so the
// host and the tasks see them relative to the new offset without any motion.
void ShiftPositions(GdC& g, double d) {
    g.rp -= d;
    g.dp -= d;
    g.tp -= d;
    for (double& h : g.dphist) h -= d;
    g.sllincr -= d;
    g.slrincr -= d;
    g.psegstart -= d;
    g.pend -= d;
    g.pseqbase -= d;
    g.dpdelay1 -= d;
    g.dpdelay2 -= d;
    g.gearoffs -= d;
    g.aux -= d;
    g.auxset -= d;
    g.rpwrapprev -= d;
    g.enccount -= d;
    // The step counter and the encoder offset are counts that wrap at 32 bits, as the hardware's.
    const auto whole = static_cast<std::uint32_t>(TruncateToInt32(d));
    g.stpcount = static_cast<std::int32_t>(static_cast<std::uint32_t>(g.stpcount) - whole);
    g.ssioffs = static_cast<std::int32_t>(static_cast<std::uint32_t>(g.ssioffs) - whole);
}

// A desired position that is not a number opens the loop for good (until the axis is reset).
bool DesiredPositionValid(GdC& g, AXISCOM& ac) {
    if (std::isfinite(g.dp)) return true;
    OpenLoop(g, ac, 1);
    SetBits(g.axst, wire::kAxstDhef);
    return false;
}

void TomCalls(GdC& g) {
    if (g.emergev & kEmergTomHw)
        CtrlrEmerg_LsTomHw(g);
    else if (g.emergev & kEmergTomSw)
        CtrlrEmerg_LsTomSw(g);
}

// The controller output of a pulse-output servo as a signed pulse period.
std::int32_t PulsePeriod(const GdC& g) {
    return PulsePeriodOf(g, g.mcpf);
}

void ServoOutput(GdC& g, CtrlrAxis& x) {
    const wire::gcncp& cp = CP();
    if (cp.MODEREG & kModeregSimulation) g.mcpf = 0.0f;
    if (g.mcpf > g.mcphi) {
        g.mcpf = g.mcphi;
        g.isum = g.isumprev;  // the integral does not grow while the output is limited
    } else if (g.mcpf < g.mcplo) {
        g.mcpf = g.mcplo;
        g.isum = g.isumprev;
    }
    if (InGroup(g.motortype, kPulseOutput))
        g.mcp = PulsePeriod(g);
    else if (!(g.mcpmode & kMcpmodeDirect))
        g.mcp = TruncateToInt32(g.mcpf);
    TomCalls(g);
    CarryFilterState(g, x);
}

void StepperOutput(GdC& g) {
    if (g.mcp > 0 && g.mcp < g.minperpos) g.mcp = g.minperpos;
    if (g.mcp < 0 && g.mcp > g.minperneg) g.mcp = g.minperneg;
    g.rpprev = g.rplast;
    g.rplast = g.rp;
}

void CspStep(GdC& g) {
    StdFilterCSP(g);
    TomCalls(g);
    const double four_back = g.dphist[4];
    ShiftDesiredHistory(g);
    g.dpdelay2 = g.dpdelay1;
    g.dpdelay1 = g.dpdelay = four_back;
    g.rpprev = g.rplast;
    g.rplast = g.rp;
}

bool IsAxisIndex(std::int32_t a) {
    return a >= 0 && a < kAxisRecords;
}

// Display axis: shows the program-line index of two other axes.
void DisplayStep(GdC& g) {
    const int n = std::clamp(g.ngeo, 0, 8);
    if (n > 0 && IsAxisIndex(g.geoaxes[0])) g.dp = Axis(g.geoaxes[0]).pcapndx;
    if (n > 1 && IsAxisIndex(g.geoaxes[1])) g.rp = Axis(g.geoaxes[1]).pcapndx;
    ShiftDesiredHistory(g);
    g.dplast = g.dphist[0] = g.dp;
}

// The treatment of one closed loop by the axis's motor type (`x` the axis's controller state).
void LoopStep(GdC& g, AXISCOM& ac, CtrlrAxis& x) {
    switch (MotorTypeOf(g).loop) {
        case Loop::Servo:
            StdFilterSERVO(g, ac);
            ServoOutput(g, x);
            break;
        case Loop::Stepper:
            StdFilterSTEPPER(g, ac);
            StepperOutput(g);
            break;
        case Loop::Csp:
            CspStep(g);
            break;
        case Loop::Simulated:
            g.rp = g.dphist[0];
            CarryFilterState(g, x);
            break;
        case Loop::GeometricSum:
            SumGeoAdd(g);
            break;
        case Loop::Display:
            DisplayStep(g);
            break;
        case Loop::None:
            break;
    }
}

}  // namespace

void CTRLRPids() {
    const int n = AxisCount();
    const std::int32_t modereg = CP().MODEREG;
    // The records stay where they are for the whole sample.
    GdC* const records = &Axis(0);
    AXISCOM* const data = &SysData(0);

    for (int axis = 0; axis < n; ++axis) {
        GdC& g = records[axis];
        AXISCOM& ac = data[axis];
        const double requested = g.posoffs;
        if (requested != g.posoffsact) {
            const double d = requested - g.posoffsact;
            g.posoffsdelta = d;
            ShiftPositions(g, d);
            g.posoffsact = requested;
        }
        if ((modereg & kModeregDropOffset) && g.posoffsact != 0) g.posoffs = g.posoffsact = 0.0;

        if (g.digi & g.lshwmask) CtrlrEmerg_LsHw(g);
        if (g.lsswin & g.lsswmask) CtrlrEmerg_LsSw(g);
        if (g.emergev != 0) CtrlrEmerg_LsClr(g);

        if (LoopRuns(g) && DesiredPositionValid(g, ac)) {
            g.dphist[0] = g.dp;
            if (g.emergev & kEmergSma) CtrlrEmerg_LsSma(g);
        }
    }

    for (int axis = 0; axis < n; ++axis) {
        GdC& g = records[axis];
        AXISCOM& ac = data[axis];
        if (!LoopRuns(g) || !DesiredPositionValid(g, ac)) continue;
        LoopStep(g, ac, g_axes[static_cast<std::size_t>(axis)]);
    }
}

void SumGeoAdd(GdC& g) {
    const int own = AxisOf(g);
    const bool open = !(g.axst & wire::kAxstCl);
    const std::int32_t pathunit = CP().pathunit;
    const bool velocities = open && ValidLengthUnit(pathunit);
    // P: a member's path-velocity scale, the path unit's length or its circumference.
    auto path_scale = [&](const GdC& m, int index) {
        if (m.ctrlrflags & kCfTranslatoric) return L(pathunit);
        return CtrlrAxisOf(index).effradius * 2 * std::numbers::pi * L(pathunit);
    };

    double sr = 0.0, sd = 0.0, sv = 0.0;
    const int members = std::clamp(g.ngeo, 0, 8);
    for (int k = 0; k < members; ++k) {
        const std::int32_t i = g.geoaxes[k];
        if (!IsAxisIndex(i) || i == own) continue;
        const GdC& m = Axis(i);
        if (m.rpfactor != 0.0) {
            const double dr = (m.rp - m.rpprev) / m.rpfactor;
            sr += dr * dr;
        }
        if (m.dpfactor == 0.0) continue;
        // A member with a lower index has already moved its history in this sample.
        const double dd =
            (i < own ? m.dphist[1] - m.dphist[2] : m.dphist[0] - m.dphist[1]) / m.dpfactor;
        sd += dd * dd;
        const std::int32_t unit = SysData(i).gf.uden;
        if (velocities && ValidLengthUnit(unit)) {
            const double dv = m.dv / m.dpfactor * L(unit) * path_scale(m, i);
            sv += dv * dv;
        }
    }

    g.rp += std::sqrt(sr) * g.rpfactor;
    const double dp = g.dp + std::sqrt(sd) * g.dpfactor;
    ShiftDesiredHistory(g);
    g.dphist[0] = g.dp = g.dplast = dp;

    const std::int32_t unit = SysData(own).gf.uden;
    if (velocities && ValidLengthUnit(unit)) {
        const double scale = L(unit) * path_scale(g, own);
        if (scale != 0.0) g.dv = std::sqrt(sv) / scale * g.dpfactor;
    }
}

}  // namespace zmu::motion
