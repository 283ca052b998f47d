// The command families of the byte link, each framed from its row of the command table
// (wire/linkcmds.h). The exports are thin wrappers over these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/linkcmds.h"

namespace zmu::link {

using wire::link::Command;

// Caller-buffer sizes the library assumes where an export takes no size: message texts and the
// block answer (rdBlk). A longer reply is cut to fit and its rest read and dropped.
inline constexpr std::int32_t kTextRoom = 512;
inline constexpr std::int32_t kHeaderRoom = 1024;
inline constexpr std::int32_t kBlockRoom = 1024;

std::int32_t AxisWrite(const void* record, const Command& c);
std::int32_t AxisRead(void* record, const Command& c);
std::int32_t BitWrite(std::int32_t axis, std::int32_t bit, std::int32_t value, const Command& c);
std::int32_t BitRead(std::int32_t axis, std::int32_t bit, const Command& c);

// Axis-list commands. `per_axis` (may be null) is the caller's array that holds the per-axis
// values: for each listed axis k the 8 bytes at `per_axis + offset + stride * k`.
std::int32_t ListCommand(const std::int32_t* list, const Command& c, const void* fixed,
                         const void* per_axis, std::size_t offset, std::size_t stride);

std::int32_t TaskCommand(std::int32_t task_word, const Command& c);
// An int32 operand, the acknowledge byte, then `length` reply bytes into `reply`.
std::int32_t AskInt(std::int32_t operand, const Command& c, void* reply, std::size_t length);
// `length` operand bytes (none: null), the acknowledge byte, then `reply_length` bytes.
std::int32_t Ask(const void* operands, std::size_t length, const Command& c, void* reply,
                 std::size_t reply_length);
// Operand bytes only, no answer.
std::int32_t Tell(const Command& c, const void* operands, std::size_t length);
// An int32 operand, the acknowledge byte, an int32 length and that many bytes, at most `room` of
// them stored (texts: `room` - 1 and a NUL). Returns the bytes stored.
std::int32_t AskCounted(std::int32_t operand, const Command& c, void* buffer, std::int32_t room,
                        bool text);
// Builds a block of the row's length and sub-code from `data` and sends it; with an answer reads
// the acknowledge byte and returns the int32.
std::int32_t BlockCommand(const Command& c, const void* data);

// The family's failure value: an index or count outside the model's limits, refused before the
// caller's memory or the link is touched.
inline constexpr std::int32_t kRefused = -2;

// True when `values` holds element `index` of the model's task variables (0..99).
constexpr bool VariableIndex(std::int32_t index) {
    return index >= 0 && index < static_cast<std::int32_t>(wire::link::kVariables);
}
// True for an axis number of the model (0..17).
constexpr bool AxisIndex(std::int32_t axis) {
    return axis >= 0 && axis < static_cast<std::int32_t>(wire::link::kAxes);
}
// The most bytes one transfer of the link carries (the transport counts 16 bits).
inline constexpr std::int32_t kMostTransferBytes = 0xFFFF;
// True for a table of `count` entries of `size` bytes that one transfer of the link carries; a
// count of 0 sends only the count.
constexpr bool TableFits(std::int32_t count, std::size_t size) {
    return count >= 0 && static_cast<std::size_t>(count) * size <= kMostTransferBytes;
}
// True for the point table of an axis of the model (`spd`, `spvtd`).
constexpr bool PointTable(std::int32_t axis, std::int32_t count, std::size_t size) {
    return AxisIndex(axis) && TableFits(count, size);
}
// True for the byte count of a common-buffer transfer: not negative. Its low 16 bits count the
// caller's bytes (at most the count itself); a negative count would name up to 65,535 bytes the
// caller never meant.
constexpr bool CommonBufferCount(std::int32_t count) {
    return count >= 0;
}
// The caller's bytes of a common-buffer transfer of `count` (not negative).
constexpr std::size_t CommonBufferBytes(std::int32_t count) {
    return static_cast<std::uint32_t>(count) & static_cast<std::uint32_t>(kMostTransferBytes);
}

// Clamps a task number (0..3) and an axis/area/message index (0..17) as the commands send them.
constexpr std::int32_t ClampTask(std::int32_t t) {
    return t >= 0 && t <= 3 ? t : 0;
}
constexpr std::int32_t ClampIndex(std::int32_t i) {
    return i >= 0 && i <= 17 ? i : 0;
}

}  // namespace zmu::link
