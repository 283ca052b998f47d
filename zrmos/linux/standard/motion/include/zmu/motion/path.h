// Path interpolation: straight, circular, helical and 3-D circular moves of several axes.
//
// A path move is cut into one element per listed axis, written into each axis's spooler
// (spooler.h) and committed for all axes together (ActivateSpooler). With look-ahead on
// (MODEREG bit 0x1) the path elements of an axis form a chain from its newest element
// (`lastseg`) back through their `prev` words; every new element is planned to end at rest, and
// a backward pass then raises the junction velocities of the queued elements as far as lengths,
// accelerations, velocity limits and the corner rules allow.
//
// Path units: metres for translatoric axes, revolutions for rotary ones, counts for count units;
// path velocities per sample, accelerations per sample squared. `Getkunit` and `qc` convert them
// into increments.
//
// All entry points run in the mailbox or task context (one at a time); they touch spooler
// pointers, `lastseg`, the element under construction and queued elements only under
// zrmos_rt_mutex, which the sample cycle holds while it runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "zmu/motion/ctrlr.h"
#include "zmu/motion/movemode.h"

namespace zmu::motion {

// ---------------------------------------------------------------------------------------------
// Records

// The move mode record `Mode`: movemode.h.

// Mode bits.
enum : std::int32_t {
    kModeLinear = 0x1,
    kModeCircular = 0x2,  // with kModeLinear: helix
    kModeSpline = 0x4,
    kModeAbsolute = 0x10,
    kModeNegative = 0x20,     // negative turning direction
    kModeChained = 0x40,      // only queued, not started
    kModeEndPoint = 0x80,     // circle end point given instead of an angle
    kModeCentreRel = 0x100,   // circle centre relative to the start point
    kModeCutVelAxis = 0x200,  // the current element belongs to the cut-velocity axis
    kModeVelReduced = 0x400,  // the path velocity was reduced by an axis limit
    kModeAccReduced = 0x800,  // the path acceleration was reduced by an axis limit
    kModeNoFullCircleTolerance = 0x8000000,
};

// Axis list words: index in bits 0..23; flags above.
inline constexpr std::int32_t kAxisIndexMask = 0xFFFFFF;
inline constexpr std::int32_t kAxisWordCutVel = 0x20000000;                             // bit 29
inline constexpr std::int32_t kAxisWordStill = static_cast<std::int32_t>(0x80000000u);  // bit 31
inline int AxisIndexOf(std::int32_t word) {
    return word & kAxisIndexMask;
}

// MODEREG bits of the path moves.
enum : std::int32_t {
    kPathLookAhead = 0x1,
    kPathScaleCornerDist = 0x4,
    kPathMarkShort = 0x40,
    kPathAxisLimits = 0x80,
    kPathShortestWay = 0x200,
    kPathRotaryOwnUnit = 0x400,
    kPathPcapCheck = 0x4000,
    kPathNoCornerRule = 0x10000,
    kPathTolerant = 0x20000000,
    kPathBoosted = 0x40000000,
};

// Path element flags added by the look-ahead.
inline constexpr std::uint32_t kSegFlagShort = 0x1000;
inline constexpr std::uint32_t kSegFlagAtLimit = 0x4000000;

// A straight segment as the move hands it to the helpers.
struct Segment {
    double acc = 0;   // path units per sample squared
    double vmax = 0;  // path units per sample
    double vend = 0;
    double vstart = 0;
    double dist = 0;        // axis distance (path units)
    double target = 0;      // axis target (path units)
    double len = 0;         // path length
    std::int32_t kind = 2;  // unit kind of the path unit
};

// A circle segment: the centre offset from the start point, path units.
struct CircleSegment {
    double acc = 0, vmax = 0, vend = 0;
    double angle = 0;  // degrees, signed
    double cx = 0, cy = 0;
    double len = 0;
    double vstart = 0;
    std::int32_t kind = 2;
};

// The profile values of a segment that the look-ahead reads and lowers.
struct SegmentRef {
    double& acc;
    double& vmax;
    double& vend;
    double& vstart;
    double len;
};
inline SegmentRef RefOf(Segment& s) {
    return {s.acc, s.vmax, s.vend, s.vstart, s.len};
}
inline SegmentRef RefOf(CircleSegment& s) {
    return {s.acc, s.vmax, s.vend, s.vstart, s.len};
}

// Addresses (window offsets) of the elements a move built, by axis; 0 = none.
using ElementTable = std::array<std::uint32_t, kAxisRecords>;

// Start positions and velocities of the axes in path units (GetDplVdnl).
extern std::array<double, kAxisRecords> DPL;
extern std::array<double, kAxisRecords> VDNL;
// Axes whose limits reduced the path velocity / acceleration of the move being built.
extern std::uint32_t velReduction_AxBit;
extern std::uint32_t accReduction_AxBit;

// State of the boosted backward pass (kept from call to call).
struct LookAheadState {
    std::int32_t lasbwBOOSTcnt = 0;
    std::int32_t additionalDeep = 0;
    std::int32_t LahDeep_Last = 0;
    std::int32_t LoopEnd_Last = 0;
};
extern LookAheadState g_lookahead;
// Progress words of the start pass (shown in a fatal-exception report).
extern std::array<std::int32_t, 4> ZrmosProgAddInform;

// ---------------------------------------------------------------------------------------------
// Helpers

// Unit kind: 2 translatoric (units 0..2), 3 rotary (3..5), 6 counts (6..7).
int GetRdLdCmdSpez();
int GetRdLdAxSpez(int axis);
// Increments of the axis per unit of its own unit kind.
double Getkunit(const GdC& g);
// A position of a translatoric axis given in the path unit (`pathunit`, a part program's G70 or
// G71) in the axis's own position unit, for moves that take axis units (a part program's rapid
// move runs as a jog). Other axes and units take the value as it is.
double PathToAxisUnits(std::int32_t axis, double value);
// Increments per metre, revolution or count of an axis: CTRLRGetFactorQC_as (ctrlr.h).
// Start tables from the set-point (149) or from the end of what is spooled (150).
int GetDplVdnl(int which, int n, const std::int32_t* axes);
// Polar angle of p about c (radians); 0 when p and c coincide.
int getStartwinkel(double px, double py, double cx, double cy, double* angle);
// Angle of p about c in degrees, in [0, 360).
double WinkelImKreis(double px, double cx, double py, double cy);
// Angle of the start point about a centre at offset (i, j) from it (radians).
int StartWinkelRelBerechnen(double i, double j, double* angle);

// Builds the straight element of one axis; elems[axis] receives its address.
void mlspoolSeq(std::int32_t opcode, std::int32_t axisword, const Segment& s, Mode& m,
                ElementTable& elems);
// Commits the elements under construction of the listed axes: all of them, or none when the
// spooler of any of them was written meanwhile (ERRORREG 0x800).
void ActivateSpooler(int n, const std::int32_t* axes, ElementTable& elems, int link);

// ---------------------------------------------------------------------------------------------
// Look-ahead

double LookAheadForward(double* vstart, double* vend, double* vmax, double acc, double len);
void SetVbMax(Mode& m, int n, const std::int32_t* axes, SegmentRef s, const double* pos, double fx,
              double fy);
// Corner limit against each axis's lastseg; `circle` for a circle segment (its centre offset and
// angle), else null.
void GetTVLmax(const Mode& m, int n, const std::int32_t* axes, SegmentRef s, const double* dist,
               const CircleSegment* circle);
void LookAheadSeqBackward(int n, const std::int32_t* axes, const ElementTable& elems);
void LookAheadSeqBackwardBoost(int n, const std::int32_t* axes, const ElementTable& elems);
int LookAheadSeqSSF(int n, const std::int32_t* axes);

// ---------------------------------------------------------------------------------------------
// Moves

// One straight path segment (opcode 41, 42, 47 or 48); positions in user units.
std::int32_t MFml(int n, const std::int32_t* axes, const double profile[3], const double* pos,
                  Mode& mode, std::int32_t opcode);
// A stop marker in the spoolers of the listed axes, started at once.
std::int32_t MFms(int n, const std::int32_t* axes);
// A circular arc in the plane of the first two listed axes, with a helix part of further axes;
// `circle`: acceleration, velocity, end velocity, angle (degrees), centre x, centre y.
void MFmh(int n, const std::int32_t* axes, const double circle[6], const double* pos, Mode& mode,
          std::int32_t command);
// Builds the circle elements of both circle axes.
void mcspoolSeq(std::int32_t command, const std::int32_t circleaxes[2], const CircleSegment& c,
                double k, double l, Mode& m, ElementTable& elems);
// A circular arc in a plane of any orientation; `circle`: acceleration, velocity, end velocity,
// angle (degrees), centre x, y, z, normal x, y, z.
void MFmc3d(int n, const std::int32_t* axes, const double circle[10], Mode& mode);

// Starts the spooled motion of the listed axes: axis command 53 to each, and their sync bits, so
// that they start in the same sample.
void StartAxes(int n, const std::int32_t* axes);

}  // namespace zmu::motion
