// The recorded block of one axis as the controller answers it and as the binary graphic file
// (".GRB") keeps it: an identification text, the recording parameters and three tables of 1000
// doubles. Packed, little-endian; the same bytes in memory and on disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zmu::ide {

inline constexpr int kGraphPoints = 1000;
inline constexpr int kGraphIdLength = 33;
inline constexpr char kGraphIdNewer[] = "ZMUT5-Binary-Graphic-File V2.53.2";
inline constexpr char kGraphIdOlder[] = "ZMUT4-Binary-Graphic-File V2.53.2";
static_assert(sizeof(kGraphIdNewer) - 1 == kGraphIdLength &&
              sizeof(kGraphIdOlder) - 1 == kGraphIdLength);

#pragma pack(push, 1)
// The record passed to `lpr` and the header of every table read.
struct LatchParams {
    std::int32_t axis;
    double x_start;
    double x_end;
    std::int32_t position_unit;  // item index of the position unit box
    std::int32_t time_unit;      // item index of the time unit box
};

struct LatchData {
    char id[260];
    LatchParams params;
    double real[kGraphPoints];
    double desired[kGraphPoints];
    double command[kGraphPoints];  // motor command or current feedback
};
#pragma pack(pop)

static_assert(sizeof(LatchParams) == 28);
static_assert(offsetof(LatchParams, axis) == 0);
static_assert(offsetof(LatchParams, x_start) == 4);
static_assert(offsetof(LatchParams, x_end) == 12);
static_assert(offsetof(LatchParams, position_unit) == 20);
static_assert(offsetof(LatchParams, time_unit) == 24);
static_assert(sizeof(LatchData) == 24288);
static_assert(offsetof(LatchData, params) == 260);
static_assert(offsetof(LatchData, real) == 288);
static_assert(offsetof(LatchData, desired) == 8288);
static_assert(offsetof(LatchData, command) == 16288);

// Unit names of the position box (13-character fields) and of the time box.
inline constexpr std::array<const char*, 8> kGraphPositionUnits = {
    "mm", "inch", "m", "rev", "deg", "rad", "counts", "steps"};
inline constexpr std::array<const char*, 3> kGraphTimeUnits = {"sec", "min", "tsample"};
const char* PositionUnitName(int index);  // "" outside the table
const char* TimeUnitName(int index);

enum class GraphFileStatus { accepted, cannot_open, wrong_size, wrong_id, wrong_axis };

// Reads and checks a binary graphic file: exactly 24288 bytes, one of the two identification
// texts, an axis index in 0 .. number_of_axes - 1. `out` is filled only when accepted.
GraphFileStatus ReadGraphicFile(const std::filesystem::path& file, int number_of_axes,
                                LatchData& out);
// The same checks on bytes already in memory.
GraphFileStatus CheckGraphicBytes(const void* bytes, std::size_t size, int number_of_axes);
// Writes the block with the newer identification text (the rest of the 260 bytes zero).
bool WriteGraphicFile(const std::filesystem::path& file, const LatchData& data);

}  // namespace zmu::ide
