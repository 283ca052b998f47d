// Motion spooler elements: the byte layouts that the host, the task interpreter, the path
// planner and the controller's decoder share.
//
// Every axis owns a ring of variable-length elements in its spooler block of the board window.
// The block holds `DefaultMSM` bytes of ring plus kSpoolerTail bytes of tail: elements are never
// split, so one that starts below the ring's end may run into the tail, and the read and write
// pointers go back to the block's start only after a whole element. Each element begins with its
// int32 opcode; every length is a multiple of 8, and each double lies on an 8-byte boundary in
// memory (blocks start 8-aligned). Elements are read and written with memcpy (access.h), never
// overlaid. Slots that point somewhere (`next`, `prev`, the spline record pointer) are window
// offsets (Ref32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zmu/wire/ref32.h"

namespace zmu::wire {

// Bytes allocated beyond the ring size so that no element is split at the wrap point.
inline constexpr std::int32_t kSpoolerTail = 11000;

// Element opcodes.
enum : std::int32_t {
    kOpJogRelative = 36,   // jog by a distance
    kOpJogAbsolute = 37,   // jog to an absolute target
    kOpJogIndex = 38,      // jog by a distance, ended by the index input
    kOpJogHomeLeft = 39,   // jog towards a target, ended by the home switch
    kOpJogHomeRight = 40,  // the same to the right
    kOpLine = 41,          // single linear path segment
    kOpLineAbsolute = 42,  // single linear path segment ending at an absolute position
    kOpLineSeq = 47,       // linear segment of a look-ahead sequence
    kOpLineAbsSeq = 48,    // the same, ending at an absolute position
    kOpBlockPositions = 96,
    kOpPvtBlock = 99,
    kOpStop = 103,  // stop with a given deceleration
    kOpSpecialFunction = 112,
    kOpBlockPositionsPcap = 120,
    kOpBlockIncrements = 121,
    kOpOpenLoopStep = 135,  // open-loop set reference, played by the open-loop step output
    kOpArcFirst = 155,      // circular components 155 to 162
    kOpArcLast = 162,
    kOpNone = 167,         // no element in work
    kOpStopCurrent = 168,  // stop the current motion
    kOpArc3dX = 232,       // circle in 3-D space, one axis component
    kOpArc3dY = 233,
    kOpArc3dZ = 234,
    kOpSpline = 2003,
    kOpArc3dSeqX = 2026,  // 3-D circle components inside a look-ahead sequence
    kOpArc3dSeqY = 2027,
    kOpArc3dSeqZ = 2028,
};

// Jog elements 36 to 40 (48 bytes).
struct JogElement {
    std::int32_t opcode;
    std::int32_t options;  // 37, 39, 40: MODEREG; bit 0x200 shortest way on a rotary axis (37)
    double acc;            // increments per sample squared
    double dec;            // positive here; the decoder stores it negated
    double vmax;
    double vend;
    double target;  // distance (36, 38) or absolute target (37, 39, 40), increments
};
inline constexpr std::int32_t kJogOptionShortestWay = 0x200;

// Header of the linear and circular path segments (41, 42, 47, 48, 155 to 162), bytes 0 to 87.
struct PathHeader {
    std::int32_t opcode;
    Ref32<std::uint8_t> next;  // next path element of the axis (look-ahead), 0 as written
    double acc;                // also the deceleration
    double vmax;
    double vend;
    double vstart;
    double len;                // positive
    double dir;                // axis share of the path, signed (circles: not used, see the tail)
    double sscale;             // segment scale
    double vjmax;              // largest path velocity at the junction with the next segment
    Ref32<std::uint8_t> prev;  // previous path element of the axis
    std::uint32_t flags;       // kPathFlag... bits
    std::int32_t task;         // task that spooled the segment, -1 for a host command
    std::int32_t pcap;         // program line (PCAP index), 0 = none
};

// Bits of PathHeader::flags.
enum : std::uint32_t {
    kPathFlagTangential = 0x200,    // the tangential-speed mode takes the path velocity
    kPathFlagVelReduction = 0x400,  // mark the axis in velReduction
    kPathFlagAccReduction = 0x800,  // mark the axis in accReduction
    kPathFlagKeepVmax = 0x1000,     // keep vmax between start and end velocity
};

// Linear segments 41, 47 and 48 (104 bytes).
struct LineElement {
    PathHeader h;
    double cornerdist;  // corner distance of the axis (corner blending)
    double pathvel;     // commanded path velocity, or the largest rotary speed (flag 0x200)
};

// Linear segment 42 (112 bytes): the end position follows.
struct LineAbsElement {
    PathHeader h;
    double cornerdist;
    double pathvel;
    double endpos;  // the axis target in path units
};

// Circular components 155 to 162 (136 bytes).
struct ArcElement {
    PathHeader h;
    double pathvel;
    double angfactor;  // radians per unit of path length (replaces dir)
    double crad;
    double cradd;  // radius change over the arc (spiral)
    double cang;   // start angle
    double ccen;   // centre coordinate: ccen (cosine components) or ccen2 (sine components)
};

// Circle in 3-D space, one axis component (232 to 234, 2026 to 2028; 128 bytes).
struct Arc3dElement {
    std::int32_t opcode;
    Ref32<std::uint8_t> next;
    double acc;
    double vmax;  // angular values: the path values divided by the radius
    double vend;
    double vstart;
    double arc;  // signed arc angle in radians
    double cang;
    double crad;
    double ccen;
    Ref32<std::uint8_t> prev;
    std::uint32_t reserved76;
    double ccen2;
    double plnz;
    double pln1;
    double pln2;
    double pln3;
    double pln4;
};

// Position data blocks 96, 120, 121: this header, then n doubles (16 + 8n bytes).
struct BlockHeader {
    std::int32_t opcode;
    std::int32_t n;        // 1 to kBlockMaxValues
    std::int32_t pcap;     // PCAP index of the first value (0 for 96)
    std::int32_t options;  // copy of MODEREG; bit 0x200 shortest way on a rotary axis
};
inline constexpr std::int32_t kBlockMaxValues = 1000;

// Position/velocity/time block 99: this header, then n triples (8 + 24n bytes).
struct PvtHeader {
    std::int32_t opcode;
    std::int32_t n;  // 1 to kPvtMaxTriples
};
struct PvtTriple {
    double position;  // end position, increments
    double velocity;  // end velocity, increments per sample
    double time;      // duration, samples
};
inline constexpr std::int32_t kPvtMaxTriples = 332;

// Stop with a given deceleration (103, 16 bytes).
struct StopElement {
    std::int32_t opcode;
    std::int32_t reserved4;
    double dec;
};

// Spooler special function (112, 24 bytes).
struct SpecialFunctionElement {
    std::int32_t opcode;
    std::int32_t subcode;
    double value;
    std::int32_t word;  // PCAP index, or the resource handle of sub-code 3000
    std::int32_t reserved20;
};

// Stop the current motion (168, 8 bytes).
struct StopCurrentElement {
    std::int32_t opcode;
    std::int32_t reserved4;
};

// Open-loop set reference (135, 16 bytes), played by the open-loop step output.
struct OpenLoopStepElement {
    std::int32_t opcode;
    std::int32_t samples;
    std::int32_t output;
    std::int32_t reserved12;
};

// Spline segment (2003): this header, then `records` coefficient records of kSplineRecordBytes.
struct SplineElement {
    std::int32_t opcode;
    std::int32_t records;
    double acc;
    double vmax;  // per unit of the segment parameter
    double vend;
    double vstart;
    double pathlen;
    double scale;               // the axis's factor for the path quantity
    double endvel;              // the axis's end-velocity term
    double endpos;              // the axis's end position
    double param0;              // path parameter at the segment start
    Ref32<std::uint8_t> first;  // first coefficient record
    std::int32_t reserved84;
};
inline constexpr std::int32_t kSplineRecordBytes = 64;

// Exact element lengths.
inline constexpr std::int32_t kJogElementBytes = 48;
inline constexpr std::int32_t kLineElementBytes = 104;
inline constexpr std::int32_t kLineAbsElementBytes = 112;
inline constexpr std::int32_t kArcElementBytes = 136;
inline constexpr std::int32_t kArc3dElementBytes = 128;
inline constexpr std::int32_t kStopElementBytes = 16;
inline constexpr std::int32_t kSpecialFunctionBytes = 24;
inline constexpr std::int32_t kStopCurrentBytes = 8;
inline constexpr std::int32_t kOpenLoopStepBytes = 16;
inline constexpr std::int32_t kSplineElementBytes = 88;

constexpr std::int32_t BlockElementBytes(std::int32_t n) noexcept {
    return static_cast<std::int32_t>(sizeof(BlockHeader)) + 8 * n;
}
constexpr std::int32_t PvtElementBytes(std::int32_t n) noexcept {
    return static_cast<std::int32_t>(sizeof(PvtHeader)) + 24 * n;
}
constexpr std::int32_t SplineElementBytes(std::int32_t records) noexcept {
    return kSplineElementBytes + kSplineRecordBytes * records;
}

static_assert(sizeof(JogElement) == kJogElementBytes);
static_assert(offsetof(JogElement, options) == 4);
static_assert(offsetof(JogElement, acc) == 8);
static_assert(offsetof(JogElement, dec) == 16);
static_assert(offsetof(JogElement, vmax) == 24);
static_assert(offsetof(JogElement, vend) == 32);
static_assert(offsetof(JogElement, target) == 40);

static_assert(sizeof(PathHeader) == 88);
static_assert(offsetof(PathHeader, next) == 4);
static_assert(offsetof(PathHeader, acc) == 8);
static_assert(offsetof(PathHeader, vmax) == 16);
static_assert(offsetof(PathHeader, vend) == 24);
static_assert(offsetof(PathHeader, vstart) == 32);
static_assert(offsetof(PathHeader, len) == 40);
static_assert(offsetof(PathHeader, dir) == 48);
static_assert(offsetof(PathHeader, sscale) == 56);
static_assert(offsetof(PathHeader, vjmax) == 64);
static_assert(offsetof(PathHeader, prev) == 72);
static_assert(offsetof(PathHeader, flags) == 76);
static_assert(offsetof(PathHeader, task) == 80);
static_assert(offsetof(PathHeader, pcap) == 84);

static_assert(sizeof(LineElement) == kLineElementBytes);
static_assert(offsetof(LineElement, cornerdist) == 88);
static_assert(offsetof(LineElement, pathvel) == 96);
static_assert(sizeof(LineAbsElement) == kLineAbsElementBytes);
static_assert(offsetof(LineAbsElement, endpos) == 104);

static_assert(sizeof(ArcElement) == kArcElementBytes);
static_assert(offsetof(ArcElement, pathvel) == 88);
static_assert(offsetof(ArcElement, angfactor) == 96);
static_assert(offsetof(ArcElement, crad) == 104);
static_assert(offsetof(ArcElement, cradd) == 112);
static_assert(offsetof(ArcElement, cang) == 120);
static_assert(offsetof(ArcElement, ccen) == 128);

static_assert(sizeof(Arc3dElement) == kArc3dElementBytes);
static_assert(offsetof(Arc3dElement, next) == 4);
static_assert(offsetof(Arc3dElement, acc) == 8);
static_assert(offsetof(Arc3dElement, vmax) == 16);
static_assert(offsetof(Arc3dElement, vend) == 24);
static_assert(offsetof(Arc3dElement, vstart) == 32);
static_assert(offsetof(Arc3dElement, arc) == 40);
static_assert(offsetof(Arc3dElement, cang) == 48);
static_assert(offsetof(Arc3dElement, crad) == 56);
static_assert(offsetof(Arc3dElement, ccen) == 64);
static_assert(offsetof(Arc3dElement, prev) == 72);
static_assert(offsetof(Arc3dElement, ccen2) == 80);
static_assert(offsetof(Arc3dElement, plnz) == 88);
static_assert(offsetof(Arc3dElement, pln1) == 96);
static_assert(offsetof(Arc3dElement, pln2) == 104);
static_assert(offsetof(Arc3dElement, pln3) == 112);
static_assert(offsetof(Arc3dElement, pln4) == 120);

static_assert(sizeof(BlockHeader) == 16);
static_assert(offsetof(BlockHeader, n) == 4);
static_assert(offsetof(BlockHeader, pcap) == 8);
static_assert(offsetof(BlockHeader, options) == 12);
static_assert(BlockElementBytes(kBlockMaxValues) == 8016);

static_assert(sizeof(PvtHeader) == 8);
static_assert(offsetof(PvtHeader, n) == 4);
static_assert(sizeof(PvtTriple) == 24);
static_assert(offsetof(PvtTriple, velocity) == 8);
static_assert(offsetof(PvtTriple, time) == 16);
static_assert(PvtElementBytes(kPvtMaxTriples) == 7976);

static_assert(sizeof(StopElement) == kStopElementBytes);
static_assert(offsetof(StopElement, dec) == 8);

static_assert(sizeof(SpecialFunctionElement) == kSpecialFunctionBytes);
static_assert(offsetof(SpecialFunctionElement, subcode) == 4);
static_assert(offsetof(SpecialFunctionElement, value) == 8);
static_assert(offsetof(SpecialFunctionElement, word) == 16);
static_assert(offsetof(SpecialFunctionElement, reserved20) == 20);

static_assert(sizeof(StopCurrentElement) == kStopCurrentBytes);
static_assert(sizeof(OpenLoopStepElement) == kOpenLoopStepBytes);
static_assert(offsetof(OpenLoopStepElement, samples) == 4);
static_assert(offsetof(OpenLoopStepElement, output) == 8);

static_assert(sizeof(SplineElement) == kSplineElementBytes);
static_assert(offsetof(SplineElement, records) == 4);
static_assert(offsetof(SplineElement, acc) == 8);
static_assert(offsetof(SplineElement, vmax) == 16);
static_assert(offsetof(SplineElement, vend) == 24);
static_assert(offsetof(SplineElement, vstart) == 32);
static_assert(offsetof(SplineElement, pathlen) == 40);
static_assert(offsetof(SplineElement, scale) == 48);
static_assert(offsetof(SplineElement, endvel) == 56);
static_assert(offsetof(SplineElement, endpos) == 64);
static_assert(offsetof(SplineElement, param0) == 72);
static_assert(offsetof(SplineElement, first) == 80);

// Every element fits into the tail, so none is ever split at the wrap point.
static_assert(BlockElementBytes(kBlockMaxValues) <= kSpoolerTail);
static_assert(PvtElementBytes(kPvtMaxTriples) <= kSpoolerTail);

template <class T>
inline constexpr bool kSpoolerElementLayout = std::is_standard_layout_v<T>&& std::is_trivial_v<T> &&
                                              sizeof(T) % 8 == 0;
static_assert(kSpoolerElementLayout<JogElement> && kSpoolerElementLayout<LineElement> &&
              kSpoolerElementLayout<LineAbsElement> && kSpoolerElementLayout<ArcElement> &&
              kSpoolerElementLayout<Arc3dElement> && kSpoolerElementLayout<BlockHeader> &&
              kSpoolerElementLayout<PvtHeader> && kSpoolerElementLayout<PvtTriple> &&
              kSpoolerElementLayout<StopElement> && kSpoolerElementLayout<SpecialFunctionElement> &&
              kSpoolerElementLayout<StopCurrentElement> &&
              kSpoolerElementLayout<OpenLoopStepElement> && kSpoolerElementLayout<SplineElement>);

}  // namespace zmu::wire
