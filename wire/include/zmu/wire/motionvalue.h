// The one rule for a motion value that enters the controller from the host or from a task:
// a target, distance, point, velocity, acceleration, angle or centre must be a finite number,
// and a position must stay within the increments an axis can reach (its set-points are int64
// increments). The host command parsers and the task interpreter both refuse what fails it,
// before any set-point changes.
#pragma once

#include <cmath>

namespace zmu::wire {

// 2^63: the first magnitude of increments that no axis can reach.
inline constexpr double kMaxMotionIncrements = 9223372036854775808.0;

// A finite value whose magnitude stays below the reachable increments.
inline bool UsableMotionValue(double v) noexcept {
    return std::isfinite(v) && std::fabs(v) < kMaxMotionIncrements;
}

// A position or distance `v` in user units that `increments_per_unit` turns into reachable
// increments.
inline bool ReachablePosition(double v, double increments_per_unit) noexcept {
    if (!UsableMotionValue(v)) return false;
    const double f = std::isfinite(increments_per_unit) ? std::fabs(increments_per_unit) : 0.0;
    return std::fabs(v) * (f > 1.0 ? f : 1.0) < kMaxMotionIncrements;
}

}  // namespace zmu::wire
