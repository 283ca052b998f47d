// Shared helpers of the path moves: fields of queued path elements by their window offset, the
// path unit factors and the error bits of the path moves.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

#include "profile_internal.h"
#include "zmu/motion/path.h"

namespace zmu::motion::detail {

// ERRORREG bits raised by the path moves.
enum : std::uint32_t {
    kErrAxisList = 0x1,
    kErrRadius = 0x8,
    kErrNoVelocity = 0x1000,
    kErrNoAcceleration = 0x2000,
    kErrRadiusChanges = 0x10000,
};

// Commit actions of the element under construction (`elflags`).
inline constexpr std::uint8_t kElCharge = 0x1, kElCount = 0x2, kElSegment = 0x4, kElTpAdd = 0x8,
                              kElTpSet = 0x10, kElTv = 0x20, kElVep = 0x40, kElWrap = 0x80;

// A queued path element (linear or circular; both begin with wire::PathHeader).
struct Elem {
    std::uint32_t at = 0;
    explicit operator bool() const { return at != 0 && WindowBytes(at, 88) != nullptr; }
    double get(std::size_t off) const { return LoadAt<double>(at + off); }
    void set(std::size_t off, double v) const { StoreAt(at + off, v); }
    std::uint32_t word(std::size_t off) const { return LoadAt<std::uint32_t>(at + off); }
    void setword(std::size_t off, std::uint32_t v) const { StoreAt(at + off, v); }

    std::int32_t opcode() const { return static_cast<std::int32_t>(word(0)); }
    double acc() const { return get(offsetof(wire::PathHeader, acc)); }
    double vmax() const { return get(offsetof(wire::PathHeader, vmax)); }
    double vend() const { return get(offsetof(wire::PathHeader, vend)); }
    double vstart() const { return get(offsetof(wire::PathHeader, vstart)); }
    double len() const { return get(offsetof(wire::PathHeader, len)); }
    double dir() const { return get(offsetof(wire::PathHeader, dir)); }
    double vjmax() const { return get(offsetof(wire::PathHeader, vjmax)); }
    std::uint32_t flags() const { return word(offsetof(wire::PathHeader, flags)); }
    Elem prev() const { return {word(offsetof(wire::PathHeader, prev))}; }
    void vend(double v) const { set(offsetof(wire::PathHeader, vend), v); }
    void vstart(double v) const { set(offsetof(wire::PathHeader, vstart), v); }
    void vjmax(double v) const { set(offsetof(wire::PathHeader, vjmax), v); }
    void flags(std::uint32_t v) const { setword(offsetof(wire::PathHeader, flags), v); }
    void next(std::uint32_t v) const { setword(offsetof(wire::PathHeader, next), v); }
    bool circular() const { return (flags() & kModeCircular) != 0; }
    // Only straight elements carry a corner distance.
    bool straight() const {
        const std::int32_t op = opcode();
        return op == wire::kOpLine || op == wire::kOpLineAbsolute || op == wire::kOpLineSeq ||
               op == wire::kOpLineAbsSeq;
    }
    double cornerdist() const {
        return straight() ? get(offsetof(wire::LineElement, cornerdist)) : 0.0;
    }
    void cornerdist(double v) const {
        if (straight()) set(offsetof(wire::LineElement, cornerdist), v);
    }
};

// The newest path element of an axis while its chain exists (elements queued, path segments
// counted), else none.
inline Elem LastSeg(const GdC& g) {
    if (g.nspooled < 1 || g.npathseg == 0) return {};
    return {g.lastseg.offset()};
}

// Path factors: velocities in user units times VelFactor, accelerations times AccFactor.
inline double VelFactor() {
    return TimeFactor(CP().TU) * LengthFactor(CP().PU);
}
inline double AccFactor() {
    return TimeFactor2(CP().acctime) * LengthFactor(CP().accunit);
}
inline bool RotaryInterpolation() {
    return CP().accunit >= wire::kUnitRev && CP().accunit <= wire::kUnitRad;
}

// The axis is a linear axis: its gear unit is a length.
inline bool Translatoric(const GdC& g) {
    return !IsRotaryAxis(g);
}
// The path length of one revolution of axis `g` (1 under rotary interpolation).
inline double EffectiveCircumference(const GdC& g) {
    return RotaryInterpolation() ? 1.0 : 2 * std::numbers::pi * Ext(g).effradius;
}

// Increments of axis `a` per path unit of unit kind `kind`.
double AxisQc(int a, int kind);
// Starts the element under construction of `length` bytes at the axis's write pointer (the
// caller holds zrmos_rt_mutex): its bytes, or null when the spooler has no room for it (ERRORREG
// 0x10; the commit then refuses the whole move).
std::uint8_t* BeginElement(GdC& g, std::int32_t length, ElementTable& elems);

// Writes the report of a refused profile ("Error in Profile Data (number / ERRORREG): text"),
// the profile info line, and raises ERRORREG 0x200.
void ReportProfile(int number, const char* text, const Mode& m);

// The element of axis `a` is under construction; the flags that keep its per-axis reduction
// bits.
std::uint32_t FilteredFlags(const Mode& m, const GdC& g);
// The PcapIndex sequence check of a host segment.
void PcapSequenceCheck(GdC& g, const Mode& m);

}  // namespace zmu::motion::detail

namespace zmu::motion::detail {

// The axes of a path move converted into path units, with the path-length sums of the
// move: own components, two shared components (by `pathcomp`) and the extra axes.
struct PathAxes {
    int n = 0;
    std::array<std::int32_t, kAxisRecords> word{};  // axis words as the move uses them
    std::array<double, kAxisRecords> pos{};         // positions or targets, path units
    std::array<double, kAxisRecords> dist{};        // distances, path units
    double own = 0, ownv = 0;  // sums of squared distances and start velocities
    double s1 = 0, s1v = 0, s2 = 0, s2v = 0;
    double extra = 0;  // squared distances of the extra axes
    bool extramoved = false;
    bool idle = false;  // some listed axis had no queued path segment
    double len2() const { return s1 * s1 + s2 * s2 + own; }
    double vstart2() const { return ownv + s1v * s1v + s2v * s2v; }
};

// `turns` moved by whole turns to within half a turn of `ref` (both in revolutions).
inline double NearestTurn(double turns, double ref) {
    double r = (turns - ref) - std::trunc(turns - ref);
    while (r > 0.5) r -= 1.0;
    while (r < -0.5) r += 1.0;
    return r + ref;
}

// The list check of entry i of a path move's axis words: its axis exists and no earlier entry
// names it. A refusal is reported (ERRORREG, `dhef` of a doubled axis, the message; the line
// moves' message names the entry, `twice_names_entry`). False when the move is refused.
bool CheckListEntry(int i, const std::int32_t* words, bool twice_names_entry);
// A path move whose moving axes (words without the still bit) include one that a cam drives is
// refused (CamRefuses, each such axis named). True when refused.
bool CamDrivesListedAxis(int n, const std::int32_t* words, const char* move);
// The factor from the user units of a path position of axis `a` to path units (`effcirc` set).
double PathFactor(const GdC& g, int a);
// Converts listed axis i (user units in p.pos[i]) into path units and adds its distance to the
// sums; `still`: the caller's word marked the axis as taking part without moving.
void ConvertAxis(PathAxes& p, int i, bool absolute, bool still, bool sum);
// The scaled profile of a move: acceleration, velocity (also Mode.pathvel), end velocity.
void ScaleProfile(const double* profile, double& acc, double& vmax, double& vend, Mode& m);
// The previous segments of the listed axes end at rest (an extra-axes move follows).
void StopChainBefore(const PathAxes& p);
// For a started move: waits for the sync bits and switches the axes to direct mode.
void DirectMode(int n, const std::int32_t* axes);
// Sync group of a task move or of a host segment with a PcapIndex.
void SyncGroupOf(const Mode& m, int n, const std::int32_t* axes);
// The backward pass of MODEREG (boosted with bit 0x40000000).
void BackwardPassOf(int n, const std::int32_t* axes, const ElementTable& elems);

}  // namespace zmu::motion::detail
