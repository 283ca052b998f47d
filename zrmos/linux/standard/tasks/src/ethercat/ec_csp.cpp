// The set-point filter of an axis whose drive closes the position loop (cyclic synchronous
// position): the following error shown for the axis, against the set-point delayed by the
// drive's transport delay, and the 32-bit target position written to the drive.
#include <cmath>

#include "ds402_internal.h"

namespace zw = zmu::wire;
using namespace zmu::tasks::ds402;

namespace {

constexpr std::int32_t kPositionSimulation = 0x1000000;  // MODEREG
constexpr int kMaxDelayHalfSamples = 20;
constexpr double kTwo32 = 4294967296.0;

// The backlash offset of each CSP axis: the shared axis record has no field for it (its bytes
// near the backlash hold the home offset), so it lives here. The side changes when the
// set-point moves by more than the threshold.
double backlash_offset[kEcAxes];
constexpr double kBacklashThreshold = 0.0;

double Backlash(const zw::GdC& g, int axis) {
    double& offset = backlash_offset[axis];
    if (g.backlash == 0.0)
        offset = 0.0;
    else if (g.dphist[0] > g.dphist[1] + kBacklashThreshold)
        offset = g.backlash / 2;
    else if (g.dphist[0] < g.dphist[1] - kBacklashThreshold)
        offset = -g.backlash / 2;
    return offset;
}

// The desired position as the drive applies it: `mpedelay` half samples late; an odd delay
// takes the mean of the two samples around it.
double DelayedSetPoint(const zw::GdC& g) {
    const std::int32_t d = g.mpedelay;
    if (d < 1 || d > kMaxDelayHalfSamples) return g.dphist[0];
    const int k = d / 2;
    return d % 2 == 0 ? g.dphist[k] : (g.dphist[k] + g.dphist[k + 1]) / 2;
}

bool AnyGearRatio(const zw::GdC& g) {
    const int n = std::min(AxisCount(), zw::kGearMasters);
    for (int m = 0; m < n; ++m)
        if (g.gearratio[m].ratio != 0.0) return true;
    return false;
}

// Rounded to the nearest increment (halves upward) and kept modulo 2^32 as two's complement:
// the drive's 32-bit position wraps.
std::int32_t Wrap32(double target) {
    const double r = std::floor(target + 0.5);
    const double m = r - std::floor(r / kTwo32) * kTwo32;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m));
}

}  // namespace

std::int32_t ec_filter_csp(zw::GdC* axis, zw::AXISCOM*) {
    zw::GdC& g = *axis;
    const int a = AxisOf(g);
    if (a < 0) return g.mcp;
    if (Rec().cncp != nullptr && (Rec().cncp->MODEREG & kPositionSimulation))
        g.rp = g.dphist[0] + g.spoffs;
    const double backlash = Backlash(g, a);
    g.perr = static_cast<float>(DelayedSetPoint(g) + backlash - g.rp + g.spoffs);
    if (Rec().GearTotal != nullptr && AnyGearRatio(g)) {
        double pos = 0.0, vel = 0.0, acc = 0.0;
        Rec().GearTotal(g, &pos, &vel, &acc, 0);
        g.spadd = pos;
    }
    const double target = g.dp + g.ecposoffs + g.encoffs + backlash + g.spoffs + g.spadd;
    if (std::isfinite(target)) g.mcp = Wrap32(target);  // a broken set-point keeps the last one
    return g.mcp;
}

std::int32_t ec_drive_output_word(zw::GdC* axis) {
    if (IsCsp(*axis)) return ec_filter_csp(axis, nullptr);
    return axis->mcp;
}
