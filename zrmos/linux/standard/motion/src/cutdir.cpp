// The couplings of an extra axis to the path of two others, configured by `CUTVELCFG`:
// cut direction (a knife axis turned every sample into the direction in which the two path axes
// move) and cut velocity (a task move's axis list and mode record prepared for an axis whose
// velocity follows the path velocity).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "path_internal.h"
#include "zmu/motion/cutdir.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The fields of the configuration word.
struct CutConfig {
    std::int32_t cut;     // cut axis (-1: none)
    std::int32_t first;   // first path axis or radius source (-1: none)
    std::int32_t second;  // second path axis or radius source (-1: none)
};

CutConfig ConfigOf(std::int32_t word) {
    return {(word & 0xF) - 1, ((word >> 4) & 0xF) - 1, ((word >> 8) & 0xF) - 1};
}

std::int32_t CutWord() {
    return std::atomic_ref<std::int32_t>(CP().CUTVELCFG).load(std::memory_order_relaxed);
}

bool OutOfRange(std::int32_t axis, int n) {
    return axis < 0 || axis >= n;
}

// Increments of an axis per metre (translatoric) or per revolution (rotary).
double PathUnitFactor(int axis) {
    return CTRLRGetFactorQC_as(axis, Translatoric(Axis(axis)) ? wire::kUnitM : wire::kUnitRev);
}

// The two path axes are usable for the cut-direction axis `a`. Beyond the rules of the
// configuration, every axis needs a positive unit factor: the velocities and the turn are divided
// by them.
bool ValidDirection(const CutConfig& c, const GdC& a) {
    const int n = AxisCount();
    if (OutOfRange(c.first, n) || OutOfRange(c.second, n)) return false;
    if (c.cut == c.first || c.cut == c.second || c.first == c.second) return false;
    if (Translatoric(a)) return false;
    if (Translatoric(Axis(c.first)) != Translatoric(Axis(c.second))) return false;
    return PathUnitFactor(c.first) > 0 && PathUnitFactor(c.second) > 0 && PathUnitFactor(c.cut) > 0;
}

// Velocity of a path axis per sample in metres or revolutions.
double PathVelocity(int axis, bool real) {
    const GdC& g = Axis(axis);
    return (real ? g.rv : g.dv) / PathUnitFactor(axis);
}

}  // namespace

double CutDirection(double vx, double vy) {
    constexpr double pi = std::numbers::pi;
    double theta;
    if (std::fabs(vx) > std::fabs(vy)) {
        theta = std::atan(vy / vx) - pi / 2;
        if (vx < 0) theta += pi;
    } else {
        theta = vy >= 0 ? -std::atan(vx / vy) : pi - std::atan(vx / vy);
    }
    if (theta < 0) theta += 2 * pi;
    return theta;
}

double ShortestTurn(double target, double position) {
    double r = target - position;
    r -= std::trunc(r);
    if (r < 0.5) r += 1.0;
    if (r > 0.5) r -= 1.0;
    return r;
}

void CutDirIpol(GdC& g) {
    const std::int32_t word = CutWord();
    if (!(word & kCutDirectionOn)) return;
    const CutConfig c = ConfigOf(word);
    if (AxisOf(g) != c.cut) return;
    if (!ValidDirection(c, g)) {
        board::printk(KERN_ERR "NonValid CutDirInformations (%X) deleted!\n",
                      static_cast<unsigned>(word));
        RaiseError(wire::kErrorregCommand);
        std::atomic_ref<std::int32_t>(CP().CUTVELCFG).fetch_and(~kCutDirectionOn);
        return;
    }
    const bool real = (word & kCutDirectionReal) != 0;
    const double vx = PathVelocity(c.first, real);
    const double vy = PathVelocity(c.second, real);
    if (std::fabs(vx) <= 1e-20 && std::fabs(vy) <= 1e-20) {
        g.dv = 0.0;
        return;
    }
    const double rev = PathUnitFactor(c.cut);
    const double theta = CutDirection(vx, vy) / (2 * std::numbers::pi);
    const double jvl = SysData(c.cut).jvl.incr;
    const double d = std::clamp(ShortestTurn(theta, (g.dp - g.spoffs) / rev) * rev, -jvl, jvl);
    g.dir = d >= 0 ? 1.0 : -1.0;
    g.acc = SysData(c.cut).jac.incr;
    g.dv = d;
}

int CheckCutVelAxis(std::int32_t* list, Mode& mode) {
    const std::int32_t word = CutWord();
    if (!(word & kCutVelocityOn)) return 0;
    const CutConfig c = ConfigOf(word);
    const int n = AxisCount();
    const bool invalid = OutOfRange(c.cut, n) || OutOfRange(c.first, n) || c.second >= n ||
                         c.cut == c.first || c.cut == c.second || c.first == c.second;
    if (invalid) return 1;
    const std::int32_t count = std::clamp(list[0], 0, static_cast<std::int32_t>(kAxisRecords));
    for (std::int32_t i = 1; i <= count; ++i) {
        if (AxisIndexOf(list[i]) != c.cut) continue;
        list[i] |= kAxisWordCutVel;
        break;
    }
    mode.cutvelsrc1 = c.first;
    mode.cutvelsrc2 = c.second;
    return 0;
}

}  // namespace zmu::motion
