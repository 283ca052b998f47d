// Couplings of an extra axis to the path of two other axes, configured by the `CUTVELCFG` word of
// gcncp: bits 0..3 the cut axis + 1, bits 4..7 and 8..11 the two path axes (cut direction) or
// radius sources (cut velocity) + 1, and the switches below.
//
// Cut direction: the profile generator calls CutDirIpol (profile.h) for every idle axis every
// sample; on the configured rotary axis it sets `dv` to the shortest turn toward the direction of
// motion of the two path axes, at most the axis's jog velocity per sample. An invalid
// configuration is reported once and switched off.
//
// Cut velocity: a task prepares a path move with CheckCutVelAxis.
#pragma once

#include <cstdint>

#include "zmu/motion/path.h"

namespace zmu::motion {

inline constexpr std::int32_t kCutDirectionReal = 0x10000;  // path velocities from `rv`, not `dv`
inline constexpr std::int32_t kCutVelocityOn = 0x1000000;
inline constexpr std::int32_t kCutDirectionOn = 0x4000000;  // cleared when found invalid

// The direction of motion of a path moving by (vx, vy) in radians, [0, 2π] (a tiny negative
// angle rounds up to 2π): 0 along +y, π/2 along −x, π along −y, 3π/2 along +x.
double CutDirection(double vx, double vy);
// The shortest turn in revolutions, (-0.5, 0.5], from `position` to `target` (both revolutions).
double ShortestTurn(double target, double position);

// Prepares a task's path move for cut velocity. `list`: the axis count, then the axis words.
// With cut velocity on and a valid configuration, the word of the cut axis gets
// kAxisWordCutVel and `mode` the radius sources; returns 0 (also with cut velocity off). An
// invalid configuration changes nothing and returns 1: the caller stops the task.
int CheckCutVelAxis(std::int32_t* list, Mode& mode);

}  // namespace zmu::motion
