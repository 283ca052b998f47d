// Inside the task library: the calls of the axis controllers that take the task's own records,
// and the axis commands on lists of axes (zmu/motion/axislists.h).
// The interpreter keeps a path move as its axis entries, the common task parameters (path
// profile and circle parameters) and the element source record of its task area, which is the
// axis controllers' move mode record; the axis controllers take a profile array and that record.
// These functions pack the parameters into the profile array and hand the record on: the move
// writes its flags and scaled path velocity into it.
#pragma once

#include <cstdint>

#include "zmu/motion/movemode.h"
#include "zmu/wire/gcncp.h"

namespace zmu::tasks::moves {

// A path move: n axis entries (axis | entry flags in bits 24 to 31), one value per entry (null
// for the circles), the element source record and the element code.
using PathMoveFn = void (*)(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                            const double* values, ::zmu::motion::Mode& element, std::int32_t code);
// Lines (41, 42): the path profile (acceleration, velocity, end velocity).
void PathLine(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
              const double* values, ::zmu::motion::Mode& element, std::int32_t code);
// Circles and helices (43 to 46, 49, 50): the circle record (the profile, angle, centre).
void PathCircle(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                const double* values, ::zmu::motion::Mode& element, std::int32_t code);
// Chained segments (lines 47, 48; helices 51, 52; spline points 2001, 2002): the circle record,
// whose first three doubles are the path profile of lines and spline points.
void PathChained(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                 const double* values, ::zmu::motion::Mode& element, std::int32_t code);
// 3-D circle: the circle record of ten doubles (profile, angle, centre, normal); started or
// chained, absolute or relative by the element flags.
void PathCircle3d(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                  ::zmu::motion::Mode& element);

// Before a chained move: the cut-velocity check of the list (count, entries); the radius-source
// axes go into the element source record (`cutvelsrc1`, `cutvelsrc2`). Non-zero for an invalid
// configuration (no element may be issued).
std::int32_t CutVelocity(std::int32_t* list, ::zmu::motion::Mode& element);

// Spooler function `mode` of task `task`'s run with one value per listed axis and the sample
// counter as its word; the end of a chained sequence concerns the listed axes together (the
// first value).
void SpoolerFunction(std::int32_t task, std::int32_t n, const std::int32_t* axes, std::int32_t mode,
                     const double* values, std::uint32_t samples);

// Axis command `code` for each listed axis (the low 24 bits of an entry are the axis); the path
// override ramp on the listed axes in one sample; zero-offset index `v` for every axis in one
// sample (returns once the sample cycle has taken it).
void AxisCommand(std::int32_t code, std::int32_t n, const std::int32_t* axes);
void OverrideRamp(std::int32_t n, const std::int32_t* axes);
void ZeroOffset(std::int32_t v);
// Position recording with the recording words of the common task parameters (start and end
// time, path unit, time unit): of `axis` at once, or of the listed axes in one sample.
void Record(const wire::gcncp& cp, std::int32_t axis);
void RecordList(const wire::gcncp& cp, std::int32_t n, const std::int32_t* axes);

// The spline pool: word 0 (points in use) and word 1 (points per block); whether the newest
// loaded point is the current run's of `task`; a spline start recorded with the newest loaded
// point (non-zero: its list is full).
std::int32_t SplinePoolWord(std::int32_t index);
bool NewestSplinePointOfRun(std::int32_t task);
std::int32_t SplineStartListAdd(std::int32_t axis, std::int32_t mode, double value);

}  // namespace zmu::tasks::moves
