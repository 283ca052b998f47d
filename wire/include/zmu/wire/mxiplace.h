// The alignment rule of the mailbox's command and reply data, the one rule of both sides.
//
// Every item (an int32, a double, a block) starts at the next address that is a multiple of its
// alignment, and the read or write pointer then moves past it. Each side computes the rule on its
// own absolute addresses of the mailbox: the controller on its address, the host on the address
// of its window. The two agree only modulo 8 (the mailbox starts on an 8-byte boundary on both
// sides), so the alignments are 1, 2, 4 and 8. A larger one (16, say) could put an item at a
// different offset on each side, and anything that is not a power of two has no meaning: both
// are refused, exactly like an item that would leave its area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zmu::wire {

inline constexpr std::size_t kMxiMaxAlignment = 8;

constexpr bool IsMxiAlignment(std::size_t alignment) {
    return alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8;
}

// Where an item of `length` bytes with `alignment` starts when the pointer stands at `at` in an
// area that ends at `end` (absolute addresses, or offsets from an 8-aligned base): that start, or
// nothing when the alignment is refused or the item would not lie wholly inside the area.
constexpr std::optional<std::uintptr_t> MxiPlace(std::uintptr_t at, std::uintptr_t end,
                                                 std::size_t length, std::size_t alignment) {
    if (!IsMxiAlignment(alignment)) return std::nullopt;
    const std::uintptr_t start =
        (at + (alignment - 1)) & ~static_cast<std::uintptr_t>(alignment - 1);
    if (start < at || start > end || length > end - start) return std::nullopt;
    return start;
}

}  // namespace zmu::wire
