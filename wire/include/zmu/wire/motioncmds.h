// Parameter layouts of the host's motion, spooler and recording commands that are not a plain
// sequence of axis, int32 and double items: the open-loop step record, the head of the block
// command 113, and the path moves (which record follows the axis list, whether one double per
// listed axis follows it, and which bits of the move mode record each move sets).
//
// Items are placed by the mailbox's alignment rule (each at the next multiple of its alignment
// on absolute addresses); the records below are copied as a whole, 4-byte aligned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "zmu/wire/commands.h"

namespace zmu::wire {

// Open-loop step output (135): the axis, the duration in seconds and the output value, in the
// host's units (volts, or the drive's output word). 20 bytes, 4-byte aligned.
#pragma pack(push, 4)
struct OpenLoopStepRecord {
    std::int32_t axis;
    double seconds;
    double value;
};
#pragma pack(pop)
static_assert(sizeof(OpenLoopStepRecord) == 20);
static_assert(offsetof(OpenLoopStepRecord, axis) == 0);
static_assert(offsetof(OpenLoopStepRecord, seconds) == 4);
static_assert(offsetof(OpenLoopStepRecord, value) == 12);

// Head of the block command 113 at the start of the command data: the total length including
// these 4 bytes, then the sub-code (1 spooler function of one axis, 3 analog input).
struct BlockCommandHead {
    std::uint16_t length;
    std::uint16_t subcode;
};
static_assert(sizeof(BlockCommandHead) == 4);
static_assert(offsetof(BlockCommandHead, subcode) == 2);
inline constexpr std::size_t kBlockCommandMaxBytes = 8196;

// Bits of the move mode record's `flags`.
enum MoveModeFlag : std::uint32_t {
    kMoveLinear = 0x01,    // straight part of the move (line, helix)
    kMoveCircle = 0x02,    // circular part (circle, helix)
    kMoveSpline = 0x04,    // spline point
    kMoveAbsolute = 0x10,  // targets are absolute positions
    kMoveNegative = 0x20,  // circle turns in the negative direction
    kMoveChained = 0x40,   // chained segment of the look-ahead
    kMoveEndPoint = 0x80,  // circle given by its end point
};

// Flag bits of the first axis entry that the circle and helix moves carry.
inline constexpr std::uint32_t kEntryNegative = 1u << 28;
inline constexpr std::uint32_t kEntryEndPoint = 1u << 30;

// Where a path move's PcapIndex comes from when bit 31 of the count word is clear.
enum class PcapDefault : std::uint8_t {
    None,         // not a chained move: no PcapIndex
    ExtraWord,    // only from the word that bit 31 announces
    SampleCount,  // that word, else the sample counter when any of the top 8 count bits is set
};

// What a circle record of a helix move says about its turning angle (the fourth double): an
// angle of at most 1e-100 in magnitude marks the circle as given by its end point.
enum class TurnAngleCheck : std::uint8_t {
    None,
    EntryOnly,     // sets the entry bits; the mode bits follow from the entry
    EntryAndMode,  // sets the entry bits and the mode bits 0x80 and 0x20 at once
};

// The function that takes a move (Spline: a spline point of a chained sequence).
enum class PathFunction : std::uint8_t { Line, Helix, Chained, Circle3d, Spline };

struct PathMove {
    std::int32_t number;
    std::uint32_t set;      // mode bits set
    std::uint32_t cleared;  // mode bits cleared
    std::uint8_t record;    // bytes of the record after the list (24 path, 48 circle)
    std::uint8_t trailing;  // doubles after the record: 0, 1 per listed axis (kPerAxis), or 4
    PcapDefault pcap;
    bool copies_entry_flags;  // bits 28 and 30 of the first entry into 0x20 and 0x80
    bool masks_count;         // the count is masked to 24 bits when a top bit is set
    TurnAngleCheck angle;
    PathFunction function;
};

inline constexpr std::uint8_t kPerAxis = 0xFF;
inline constexpr std::uint8_t kPathRecordBytes = 24;
inline constexpr std::uint8_t kCircleRecordBytes = 48;

namespace path_detail {
constexpr std::uint32_t L = kMoveLinear, C = kMoveCircle, S = kMoveSpline, A = kMoveAbsolute,
                        K = kMoveChained;
constexpr auto P = PcapDefault::None, X = PcapDefault::ExtraWord, N = PcapDefault::SampleCount;
constexpr auto NoAngle = TurnAngleCheck::None, Entry = TurnAngleCheck::EntryOnly,
               Both = TurnAngleCheck::EntryAndMode;
constexpr auto Ln = PathFunction::Line, Hx = PathFunction::Helix, Ch = PathFunction::Chained,
               C3 = PathFunction::Circle3d, Sp = PathFunction::Spline;
}  // namespace path_detail

// clang-format off
constexpr std::array<PathMove, 18> PathMoveRows() {
    using namespace path_detail;
    return {{
        // number, mode bits set, mode bits cleared, record bytes, trailing doubles, PcapIndex,
        // entry flags copied, count masked, turning-angle check, move function
        {cmd::mlr,        L,             0,             24, kPerAxis, P, false, false, NoAngle, Ln},
        {cmd::mla,        L | A,         0,             24, kPerAxis, P, false, false, NoAngle, Ln},
        {cmd::mcr,        C,             L | A | K,     48, 0,        P, true,  false, NoAngle, Hx},
        {cmd::mca,        C | A,         L | K,         48, 0,        P, true,  false, NoAngle, Hx},
        {cmd::mhr,        L | C,         A | K,         48, kPerAxis, P, true,  false, Entry,   Hx},
        {cmd::mha,        L | C | A,     K,             48, kPerAxis, P, true,  false, Entry,   Hx},
        {cmd::smlr,       L | K,         0,             24, kPerAxis, N, false, true,  NoAngle, Ch},
        {cmd::smla,       L | A | K,     0,             24, kPerAxis, N, false, true,  NoAngle, Ch},
        {cmd::smcr,       C | K,         L | A,         48, 0,        X, true,  false, NoAngle, Hx},
        {cmd::smca,       C | A | K,     L,             48, 0,        X, true,  false, NoAngle, Hx},
        {cmd::smhr,       L | C | K,     0,             48, kPerAxis, N, true,  true,  Both,    Ch},
        {cmd::smha,       L | C | A | K, 0,             48, kPerAxis, N, true,  true,  Both,    Ch},
        {cmd::mca3d,      C | A,         L | K,         48, 4,        P, false, false, NoAngle, C3},
        {cmd::LdSSplineA, L | S | A | K, C,             24, kPerAxis, N, false, true,  NoAngle, Sp},
        {cmd::LdSSplineR, L | S | K,     C | A,         24, kPerAxis, N, false, true,  NoAngle, Sp},
        {cmd::mcr3d,      C,             L | A | K,     48, 4,        P, false, false, NoAngle, C3},
        {cmd::smca3d,     C | A | K,     L,             48, 4,        X, false, false, NoAngle, C3},
        {cmd::smcr3d,     C | K,         L | A,         48, 4,        X, false, false, NoAngle, C3},
    }};
}
// clang-format on

// Every path move, with its parameter layout and its mode bits.
inline constexpr std::array<PathMove, 18> kPathMoves = PathMoveRows();

constexpr std::optional<PathMove> FindPathMove(std::int32_t number) noexcept {
    for (const PathMove& m : kPathMoves)
        if (m.number == number) return m;
    return std::nullopt;
}

}  // namespace zmu::wire
