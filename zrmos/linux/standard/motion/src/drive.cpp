// The drives of the field-bus axes: their registration, the sample cycle's two drive steps and the
// set-point filter of the axes whose drive closes the position loop.
#include "zmu/motion/drive.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ctrlr_internal.h"

namespace zmu::motion {

using namespace detail;

namespace {

std::array<Drive*, kAxisRecords> g_drives{};

constexpr int kMaxDelayHalfSamples = 20;
constexpr double kTwo32 = 4294967296.0;

// The backlash offset of a CSP axis: it switches side as soon as the set-point moves (no
// threshold, unlike the servo filter's).
double CspBacklash(const GdC& g, CtrlrAxis& x) {
    if (g.backlash == 0.0)
        x.cspbacklash = 0.0;
    else if (g.dphist[0] > g.dphist[1])
        x.cspbacklash = g.backlash / 2;
    else if (g.dphist[0] < g.dphist[1])
        x.cspbacklash = -g.backlash / 2;
    return x.cspbacklash;
}

// The desired position as the drive applies it: `mpedelay` half samples late; an odd delay
// takes the mean of the two samples around it.
double DelayedSetPoint(const GdC& g) {
    const std::int32_t d = g.mpedelay;
    if (d < 1 || d > kMaxDelayHalfSamples) return g.dphist[0];
    const int k = d / 2;
    return d % 2 == 0 ? g.dphist[k] : (g.dphist[k] + g.dphist[k + 1]) / 2;
}

// A gear ratio toward one of the configured axes.
bool AnyConfiguredGearRatio(const GdC& g) {
    const int n = std::min(AxisCount(), wire::kGearMasters);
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

void RegisterDrive(int axis, Drive& drive) {
    if (axis >= 0 && axis < kAxisRecords) g_drives[static_cast<std::size_t>(axis)] = &drive;
}

void UnregisterDrive(int axis, const Drive& drive) {
    if (axis < 0 || axis >= kAxisRecords) return;
    Drive*& slot = g_drives[static_cast<std::size_t>(axis)];
    if (slot == &drive) slot = nullptr;
}

Drive* DriveOn(int axis) {
    return axis >= 0 && axis < kAxisRecords ? g_drives[static_cast<std::size_t>(axis)] : nullptr;
}

void CTRLRDriveInputs(int axes) {
    const int n = std::min(axes, kAxisRecords);
    GdC* const records = &Axis(0);
    for (int a = 0; a < n; ++a) {
        Drive* const d = g_drives[static_cast<std::size_t>(a)];
        if (d != nullptr && records[a].enctab == kDrivePositionSource) d->ReadPosition(records[a]);
    }
}

void CTRLRDriveOutputs(int axes) {
    const int n = std::min(axes, kAxisRecords);
    GdC* const records = &Axis(0);
    for (int a = 0; a < n; ++a) {
        Drive* const d = g_drives[static_cast<std::size_t>(a)];
        if (d != nullptr && MotorTypeOf(records[a]).output == Output::Drive)
            d->WriteSetPoint(records[a]);
    }
}

std::int32_t StdFilterCSP(GdC& g) {
    if (CP().MODEREG & kModeregSimulation) g.rp = g.dphist[0] + g.spoffs;
    const double backlash = CspBacklash(g, Ext(g));
    g.perr = static_cast<float>(DelayedSetPoint(g) + backlash - g.rp + g.spoffs);
    if (AnyConfiguredGearRatio(g)) {
        double pos = 0.0, vel = 0.0, acc = 0.0;
        GearTotal(g, &pos, &vel, &acc, 0);
        g.spadd = pos;
    }
    const double target = g.dp + g.ecposoffs + g.encoffs + backlash + g.spoffs + g.spadd;
    if (std::isfinite(target)) g.mcp = Wrap32(target);  // a broken set-point keeps the last one
    return g.mcp;
}

}  // namespace zmu::motion
