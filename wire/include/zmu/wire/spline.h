// Spline paths: the point sets of the spline pool and the 64-byte coefficient records that
// follow a spline segment element (2003) in an axis spooler.
//
// A coefficient record describes one cubic piece of one axis over the path parameter u:
// y(u) = a·x³ + b·x² + c·x + d with x = u − start. The records of a segment lie directly behind
// its element and are linked by window offsets (Ref32), previous and next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/ref32.h"

namespace zmu::wire {

inline constexpr int kSplineAxes = 26;         // axes a spline point can carry
inline constexpr int kSplineMaxPoints = 1000;  // loading stops at this count
inline constexpr int kSplineSets = 1004;       // sets in the pool
inline constexpr int kSplineSetSsf = 8;        // special functions recorded with one point

// Per axis and point: the position, the difference to the next point and the working values of
// the spline solution.
struct SplineAxisValues {
    double y;       // position at this point (increments)
    double delta;   // y of the next point − y
    double diag;    // diagonal of the clamped system
    double rhs;     // right-hand side
    double rdiag;   // diagonal after forward elimination
    double factor;  // elimination factor
    double rrhs;    // right-hand side after forward elimination
    double m;       // second derivative at the point
};

// A spooler function recorded with a point: queued on `axis` behind the segment.
struct SplineSetSsf {
    std::int32_t axis;
    std::int32_t code;  // sub-code of the special function
    double value;
};

// One point j and the segment from j to j + 1.
struct SplineSet {
    double h;     // chord length to the next point (0 for the last point)
    double s;     // path length from the first point
    double v;     // velocity at this point
    double a;     // acceleration of the segment
    double vseg;  // path velocity of the segment
    double vlim;  // highest velocity here from which the later points can still be reached
    SplineAxisValues ax[kSplineAxes];
    std::int32_t nssf;
    std::int32_t ssfreserved;
    SplineSetSsf ssf[kSplineSetSsf];
    std::int32_t mode;
    std::int32_t task;  // −1: loaded by the host
    std::int32_t line;  // program line, or the PCAP index for the host
    std::int32_t reserved;
    std::uint32_t vred;  // velReduction_AxBit at load time
    std::uint32_t ared;  // accReduction_AxBit at load time
};

// One cubic piece of one axis, behind the spline segment element in the spooler.
struct SplineCoeffRecord {
    double start;         // path parameter where the piece starts
    double a;             // cubic coefficient
    double b;             // quadratic coefficient
    double c;             // linear coefficient
    double d;             // constant: the axis position at the piece start
    std::uint32_t flags;  // mode flags of the point (0x400 velocity, 0x800 acceleration reduced)
    std::int32_t task;
    std::int32_t line;  // program line or PCAP index
    std::int32_t reserved;
    Ref32<std::uint8_t> prev;  // previous record of the axis (null for the first)
    Ref32<std::uint8_t> next;  // next record (null until one follows)
};

inline constexpr std::uint32_t kSplineFlagVelReduced = 0x400;
inline constexpr std::uint32_t kSplineFlagAccReduced = 0x800;

static_assert(sizeof(SplineAxisValues) == 64);
static_assert(offsetof(SplineAxisValues, m) == 56);

static_assert(sizeof(SplineSetSsf) == 16);
static_assert(offsetof(SplineSetSsf, code) == 4);
static_assert(offsetof(SplineSetSsf, value) == 8);
static_assert(sizeof(SplineSet) == 1872);
static_assert(offsetof(SplineSet, s) == 8);
static_assert(offsetof(SplineSet, v) == 16);
static_assert(offsetof(SplineSet, a) == 24);
static_assert(offsetof(SplineSet, vseg) == 32);
static_assert(offsetof(SplineSet, vlim) == 40);
static_assert(offsetof(SplineSet, ax) == 48);
static_assert(offsetof(SplineSet, nssf) == 1712);
static_assert(offsetof(SplineSet, ssfreserved) == 1716);
static_assert(offsetof(SplineSet, ssf) == 1720);
static_assert(offsetof(SplineSet, mode) == 1848);
static_assert(offsetof(SplineSet, task) == 1852);
static_assert(offsetof(SplineSet, line) == 1856);
static_assert(offsetof(SplineSet, reserved) == 1860);
static_assert(offsetof(SplineSet, vred) == 1864);
static_assert(offsetof(SplineSet, ared) == 1868);

static_assert(sizeof(SplineCoeffRecord) == 64);
static_assert(offsetof(SplineCoeffRecord, a) == 8);
static_assert(offsetof(SplineCoeffRecord, b) == 16);
static_assert(offsetof(SplineCoeffRecord, c) == 24);
static_assert(offsetof(SplineCoeffRecord, d) == 32);
static_assert(offsetof(SplineCoeffRecord, flags) == 40);
static_assert(offsetof(SplineCoeffRecord, task) == 44);
static_assert(offsetof(SplineCoeffRecord, line) == 48);
static_assert(offsetof(SplineCoeffRecord, reserved) == 52);
static_assert(offsetof(SplineCoeffRecord, prev) == 56);
static_assert(offsetof(SplineCoeffRecord, next) == 60);

}  // namespace zmu::wire
