// Transformation data record and stored contour segment.
//
// A transformation object of the object interface (object type 1300) binds an axis pair to a
// tool table and carries the state of the contour moves with radius compensation: the motion
// commands receive the record by address, the object handler sets it up. Both the task library
// (which owns the objects) and the motion library (which runs the contour) read it, so its layout
// is written down once here, with the offsets the host-visible settings describe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zmu/wire/axes.h"

namespace zmu::wire {

inline constexpr int kTcTableEntries = 1024;

// One contour segment as a motion command received it: command, axis list, profile (three path
// doubles, or the six of a circle), one position per listed axis and the 32-byte move mode.
struct StoredSegment {
    std::int32_t command = 0;
    std::int32_t n = 0;
    std::array<std::int32_t, kMaxAxes> axes{};
    std::array<double, 6> profile{};
    std::array<double, kMaxAxes> pos{};
    std::array<std::byte, 32> mode{};
};
static_assert(sizeof(StoredSegment) == 400);
static_assert(offsetof(StoredSegment, n) == 4);
static_assert(offsetof(StoredSegment, axes) == 8);
static_assert(offsetof(StoredSegment, profile) == 112);
static_assert(offsetof(StoredSegment, pos) == 160);
static_assert(offsetof(StoredSegment, mode) == 368);

// State bits of a transform (`TcData::state`).
enum : std::int32_t {
    kTcActive = 0x1,   // radius compensation on
    kTcPending = 0x2,  // a compensated segment is held back (latch pending)
};

// Error bits of a transform (`TcData::errors`); any of them stops compensation until reset.
enum : std::int32_t {
    kTcErrRefused = 0x1,     // a setting was refused
    kTcErrGeometry = 0x4,    // no usable intersection, degenerate segment, end inside the radius
    kTcErrHelixPlane = 0x8,  // the circle's plane axes are not the object's
    kTcErrCircle = 0x10,     // circle start or end on the centre, radius change too large
};

// The transform data record.
struct TcData {
    std::int32_t index;                // number of the transform
    std::int32_t axismask;             // bit X | bit Y
    std::int32_t state;                // kTc... state bits
    std::int32_t errors;               // kTcErr... bits
    double valueA;                     // tool radius (never negative), table A at the table index
    double valueB;                     // Z offset, table B at the table index
    double direction;                  // side of the contour the tool keeps to: +1.0 or -1.0
    std::int32_t xaxis, yaxis, zaxis;  // the plane axis words (-1: none)
    std::int32_t xslot, yslot, zslot;  // list positions of X, Y, Z in the pending segment
    double enddir;                     // end direction of the pending segment (radians)
    double tableA[kTcTableEntries];
    double tableB[kTcTableEntries];
    std::int32_t tableindex;
    // The pending segment.
    std::int32_t pendn;
    std::int32_t pendaxes[kMaxAxes];
    double pendprofile[6];
    double pendpos[kMaxAxes];  // also the position table of the latch slots
    std::byte pendmode[32];
    std::int32_t pendcommand;
    std::int32_t reserved0;
    double reserved1;
    double lastx, lasty, lastz;     // programmed end point of the pending segment
    double startx, starty, startz;  // compensated start of the next segment
    double prevx, prevy, prevz;     // the programmed point before
    std::int32_t listcleaned;       // the segment list was cleaned when the segment was taken
    std::int32_t reserved2;
};
static_assert(std::is_standard_layout_v<TcData>);
static_assert(sizeof(TcData) == 16952);
static_assert(offsetof(TcData, axismask) == 4);
static_assert(offsetof(TcData, state) == 8);
static_assert(offsetof(TcData, errors) == 12);
static_assert(offsetof(TcData, valueA) == 16);
static_assert(offsetof(TcData, valueB) == 24);
static_assert(offsetof(TcData, direction) == 32);
static_assert(offsetof(TcData, xaxis) == 40);
static_assert(offsetof(TcData, zaxis) == 48);
static_assert(offsetof(TcData, xslot) == 52);
static_assert(offsetof(TcData, zslot) == 60);
static_assert(offsetof(TcData, enddir) == 64);
static_assert(offsetof(TcData, tableA) == 72);
static_assert(offsetof(TcData, tableB) == 8264);
static_assert(offsetof(TcData, tableindex) == 16456);
static_assert(offsetof(TcData, pendn) == 16460);
static_assert(offsetof(TcData, pendaxes) == 16464);
static_assert(offsetof(TcData, pendprofile) == 16568);
static_assert(offsetof(TcData, pendpos) == 16616);
static_assert(offsetof(TcData, pendmode) == 16824);
static_assert(offsetof(TcData, pendcommand) == 16856);
static_assert(offsetof(TcData, lastx) == 16872);
static_assert(offsetof(TcData, lastz) == 16888);
static_assert(offsetof(TcData, startx) == 16896);
static_assert(offsetof(TcData, prevx) == 16920);
static_assert(offsetof(TcData, listcleaned) == 16944);

}  // namespace zmu::wire
