// Spline paths: the spline pool of loaded points, the clamped cubic spline of every axis over
// the path length, the velocity limits between the points, and the writers of the spline
// segment element (2003) and its coefficient records into the axis spoolers; on the set-point
// side the search of the piece that holds a path parameter.
//
// Spooler writes: `SplineHeaderSpool` reserves the whole element (88 bytes and 64 per piece)
// and refuses it when the spooler has not that much room, so that the records of a segment
// never run past the free bytes; `SplineKoeffSpool` writes one record into that reservation and
// `SplineSpoolDone` counts the element once all records are there. Each call takes
// zrmos_rt_mutex for its own write.
#pragma once

#include <array>
#include <cstdint>

#include "zmu/motion/ctrlr.h"
#include "zmu/motion/path.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/spline.h"

namespace zmu::motion {

// The spline pool `Spl`.
struct SplinePool {
    std::int32_t count = 0;      // points loaded
    std::int32_t blocksize = 0;  // points per block (0: no blocks)
    double totallength = 0.0;
    std::array<double, wire::kSplineAxes> startslope{};
    std::array<double, wire::kSplineAxes> endslope{};
    std::array<wire::SplineSet, wire::kSplineSets> sets{};
    std::array<double, 3> header{};  // acceleration, velocity, end velocity of the last load
    std::int32_t startflag = 0;      // 1 from the first point until the first block ran
    std::uint32_t axismask = 0;
    // The run of the task (`task` of the set) that loaded the piece from set j to set j + 1.
    std::array<std::uint32_t, wire::kSplineSets> runs{};
};

SplinePool& Spl();

// Set of point j + offset, through the blocks: set (k mod b) of block k / b.
wire::SplineSet& GetSetNdx(std::int32_t j, std::int32_t offset);

// Solves the clamped cubic spline of the first `n` listed axes over the loaded points: the
// second derivatives M of every point (the axis values of list position i are `ax[i]`).
void CalcNSpline(int n, const std::int32_t* axes);

// The coefficients of piece `j` (points j and j + 1) of list position `k`, starting at the path
// parameter `start`; flags, task and line from set j, the reduction bits of `axis`.
wire::SplineCoeffRecord SplineCoefficients(int k, std::int32_t j, double start, int axis);

// Forward limit of the new point p: its velocity no higher than the segment before it reaches.
void SplineForwardLimit(std::int32_t p);
// Backward limit from point p − 1 down to the first point after `blockstart`; returns the point
// where the pass stopped.
std::int32_t SplineBackwardLimit(std::int32_t p, std::int32_t blockstart);
// Moves sets b..3b to 0..2b after a block has been spooled.
void SplineBlockShift(std::int32_t b);

// An absolute rotary target `turns` (revolutions) moved by whole turns to within half a turn of
// the previous point `previous`.
double SplineRotaryTarget(double turns, double previous);

// One spline segment over sets first..last as written into the spoolers.
struct SplineChunk {
    std::int32_t first = 0, last = 0;
    double acc = 0, vmax = 0, vend = 0, vstart = 0;  // per unit of the segment parameter
    double length = 0;                               // path length of the segment
    double param0 = 0;                               // path parameter at its start
    int unitkind = 0;                                // unit kind of the path unit
};

// Writes the 2003 element of `axis` (list position k) and reserves room for its records;
// refuses (ERRORREG 0x10, 0x200) when the spooler lacks room for the element and all records.
SpoolStatus SplineHeaderSpool(int axis, const SplineChunk& c, int k);
// Writes one coefficient record behind the element of `axis` and links it to the one before.
SpoolStatus SplineKoeffSpool(int axis, const wire::SplineCoeffRecord& r);
// Counts the element of `axis` once its records are written; wrap check.
void SplineSpoolDone(int axis);

// ---------------------------------------------------------------------------------------------
// Loading and execution (mailbox or task context)

// Loads one point: `header` is the acceleration, velocity and end velocity of the segment that
// ends at the point (user units), `values` one target per listed axis (absolute with mode bit
// 0x10, else relative). An axis word holds the axis in bits 0..23; bit 31 marks an axis that
// keeps its position. With a block size b, the point that makes 3b + 1 spools a block.
std::int32_t MFldsspline(int n, const std::int32_t* axes, const double header[3],
                         const double* values, Mode& mode);
// Executes sets first..last of the loaded points on the listed axes (0, 0: every loaded point,
// which empties the pool). `header` (acceleration, velocity, end velocity in user units) or
// null: the header of the last load with end velocity 0.
void MFexesspline(int n, const std::int32_t* axes, const double* header, std::int32_t first,
                  std::int32_t last);
// The header of the last load (`SplSml`: acceleration, velocity, end velocity).
const double* SplSml();
// Executes every loaded point with the header of the last load, for the low 16 bits of the
// listed axis words (the contour moves flush the points before a straight or circular segment).
void MFexesSplineSml(int n, const std::int32_t* axes);
// Records a spooler function (sub-code and value for `axis`) with the segment that ends at the
// newest point; it is queued behind that segment when it is spooled. False when the point's
// list is full (or fewer than two points are loaded).
bool SplineRecordSsf(std::int32_t axis, std::int32_t code, double value);
// Whether the newest loaded point is one of the current run of `task`: a spline start of that run
// is recorded with it only then, and is otherwise the run's own spooler function.
bool NewestSplinePointOfRun(std::int32_t task);

// The loaded points carry the run that loaded them, as a queued element does (runend.h): their
// spline segments are recorded as that run's when they are spooled. The pool has one owner at a
// time: a task's point is refused while the pool holds another live run's points (dhef, ERRORREG
// 0x1, "Task %i, Line %i: spline point refused: the pool holds task %i's points"), and the points
// of ended runs are given up before a task loads one. The pool is one spline through its points,
// so it is cut at the first piece that goes (a pool left with its start point alone is empty):
// `GiveUpEndedSplinePoints` gives up the points of ended runs when the pool shares an axis with
// `mask`, `GiveUpRunSplinePoints` those of run `run` of task `task`. Each task's points are
// logged per axis of the pool ("A%i: %i loaded spline points of task %i were never started;
// given up " and `why`). Each takes zrmos_rt_mutex itself.
void GiveUpEndedSplinePoints(std::uint32_t mask, const char* why);
void GiveUpRunSplinePoints(std::int32_t task, std::uint32_t run, const char* why);
// Whether the pool takes a point that `m`'s task loads now (on the axis of `word` first): the
// points of ended runs are given up first; while the pool holds another live run's points (those
// spooled whose spline elements are still queued or in work included) the point is refused with
// dhef, ERRORREG 0x1 and the log line above. The host's points are always taken. MFldsspline asks
// it; a path through a transformation asks it before the point takes a held segment's corner.
bool PoolTakesPointOf(const Mode& m, std::int32_t word);
// The pool run along the way of a spooler start, an end of a sequence (2001) or a path move of
// `starter` (a task, -1 the host) on the listed axes: a list that shares no axis with the pool
// leaves it untouched, silently; one that shares some but not all leaves it with the axis-list
// message (dhef, ERRORREG 0x1); one that holds every axis of the pool executes it on the pool's
// own list in the loaded order (`header` as for MFexesspline), and a task's run that so starts
// another live run's points is named in the log ("A%i: task %i's run started the loaded spline
// points of task %i's run"). The host's execution (MFexesspline) keeps the message for any list
// other than the pool's.
void RunSplinePoolAlong(std::int32_t starter, int n, const std::int32_t* axes,
                        const double* header);

// Moves `splptr` to the record whose piece holds the parameter x: forward while the next record
// starts at or before x, back while x is at or before the current start; keeps the piece counter.
void GetSplineIndex(GdC& g, double x);

}  // namespace zmu::motion
