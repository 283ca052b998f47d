// The axis list that motion and axis commands share.
//
// Layout (little-endian int32 words, 4-byte aligned):
//   count word   bits 0-23 the number n of listed axes; bit 31: one extra word follows the
//                entries; bit 29: two extra words follow (after the bit-31 word when both are set)
//   n entries    bits 0-23 the axis index 0 to 25; bits 28-31 per-move flags of some commands
//   extra words  as announced by bits 31 and 29
//
// The list arrives from outside (host commands, task code), so every decoder here range-checks:
// a count above 26, an axis index above 25 or a list that runs past its buffer is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"

namespace zmu::wire {

inline constexpr std::uint32_t kAxisListCountMask = 0x00FFFFFFu;
inline constexpr std::uint32_t kAxisListExtraOne = 0x80000000u;  // bit 31: one extra word
inline constexpr std::uint32_t kAxisListExtraTwo = 0x20000000u;  // bit 29: two extra words
inline constexpr std::uint32_t kAxisEntryIndexMask = 0x00FFFFFFu;
inline constexpr std::uint32_t kAxisEntryFlagsMask = 0xF0000000u;

struct AxisListCount {
    int count;           // number of listed axes, 0 to 26
    bool extra_one;      // bit 31
    bool extra_two;      // bit 29
    std::uint32_t word;  // the count word as sent (some commands look at its top bits)

    constexpr int extra_words() const noexcept { return (extra_one ? 1 : 0) + (extra_two ? 2 : 0); }
};

struct AxisEntry {
    int axis;             // 0 to 25
    std::uint32_t flags;  // bits 28-31 of the entry, in place
};

// The count word; nothing when it lists more than 26 axes. Bits other than 0-23, 29 and 31
// carry nothing and are ignored.
constexpr std::optional<AxisListCount> DecodeAxisListCount(std::uint32_t word) noexcept {
    const std::uint32_t count = word & kAxisListCountMask;
    if (count > static_cast<std::uint32_t>(kMaxAxes)) return std::nullopt;
    return AxisListCount{static_cast<int>(count), (word & kAxisListExtraOne) != 0,
                         (word & kAxisListExtraTwo) != 0, word};
}

// One entry; nothing when its axis index is above 25. Bits 24-27 carry nothing and are ignored.
constexpr std::optional<AxisEntry> DecodeAxisEntry(std::uint32_t word) noexcept {
    const std::uint32_t axis = word & kAxisEntryIndexMask;
    if (axis >= static_cast<std::uint32_t>(kMaxAxes)) return std::nullopt;
    return AxisEntry{static_cast<int>(axis), word & kAxisEntryFlagsMask};
}

constexpr std::uint32_t EncodeAxisListCount(int count, bool extra_one = false,
                                            bool extra_two = false) noexcept {
    return (static_cast<std::uint32_t>(count) & kAxisListCountMask) |
           (extra_one ? kAxisListExtraOne : 0u) | (extra_two ? kAxisListExtraTwo : 0u);
}

constexpr std::uint32_t EncodeAxisEntry(int axis, std::uint32_t flags = 0) noexcept {
    return (static_cast<std::uint32_t>(axis) & kAxisEntryIndexMask) | (flags & kAxisEntryFlagsMask);
}

// A whole decoded list.
struct AxisList {
    AxisListCount header;
    std::array<AxisEntry, kMaxAxes> entries;               // the first header.count are valid
    std::optional<std::int32_t> extra_one;                 // the bit-31 word
    std::optional<std::array<std::int32_t, 2>> extra_two;  // the two bit-29 words
    std::size_t bytes;  // bytes the list occupies: count word, entries and extra words

    std::span<const AxisEntry> axes() const noexcept {
        return std::span<const AxisEntry>(entries.data(), static_cast<std::size_t>(header.count));
    }
};

// Decodes the list that starts at the beginning of `data`; nothing when the count word or any
// entry is out of range or the list runs past the end of `data`.
inline std::optional<AxisList> DecodeAxisList(std::span<const std::byte> data) noexcept {
    const auto word = [&](std::size_t index) {
        return try_load<std::uint32_t>(data, index * sizeof(std::uint32_t));
    };
    const auto count_word = word(0);
    if (!count_word) return std::nullopt;
    const auto header = DecodeAxisListCount(*count_word);
    if (!header) return std::nullopt;

    AxisList list{};
    list.header = *header;
    std::size_t next = 1;
    for (int i = 0; i < header->count; ++i, ++next) {
        const auto raw = word(next);
        if (!raw) return std::nullopt;
        const auto entry = DecodeAxisEntry(*raw);
        if (!entry) return std::nullopt;
        list.entries[static_cast<std::size_t>(i)] = *entry;
    }
    if (header->extra_one) {
        const auto raw = word(next++);
        if (!raw) return std::nullopt;
        list.extra_one = static_cast<std::int32_t>(*raw);
    }
    if (header->extra_two) {
        const auto first = word(next++);
        const auto second = word(next++);
        if (!first || !second) return std::nullopt;
        list.extra_two = std::array<std::int32_t, 2>{static_cast<std::int32_t>(*first),
                                                     static_cast<std::int32_t>(*second)};
    }
    list.bytes = next * sizeof(std::uint32_t);
    return list;
}

}  // namespace zmu::wire
