// The alignment rule of the mailbox data, one table for both sides: where an item lands, which
// alignments are refused (anything but 1, 2, 4 and 8), and the ends of its area.
#include "zmu/wire/mxiplace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "zmu/wire/mxidev.h"

namespace zmu::wire {
namespace {

constexpr std::uintptr_t kNone = std::numeric_limits<std::uintptr_t>::max();

// Offsets from the start of the mailbox (8-aligned, as both sides have it).
constexpr std::uintptr_t kCmd = kMxiCommandDataOffset;  // 28504, a multiple of 8
constexpr std::uintptr_t kCmdEnd = kMxiCommandDataOffset + kMxiCommandDataSize;
constexpr std::uintptr_t kReply = kMxiReplyDataOffset;  // 130908, 4 past a multiple of 8

// The answers that both sides rely on, checked while compiling.
static_assert(MxiPlace(kCmd + 4, kCmdEnd, 8, 8) == kCmd + 8);      // an int32, then a double
static_assert(MxiPlace(kReply, kMxiDevSize, 8, 8) == kReply + 4);  // a double as first reply
static_assert(!MxiPlace(kCmd, kCmdEnd, 4, 16));

struct Case {
    const char* what;
    std::uintptr_t at, end;
    std::size_t length, alignment;
    std::uintptr_t start;  // kNone: refused
};

TEST(MxiPlace, TheRuleOfBothSides) {
    const Case cases[] = {
        {"int32 at the start of the command data", kCmd, kCmdEnd, 4, 4, kCmd},
        {"double after an int32: 4 bytes of gap", kCmd + 4, kCmdEnd, 8, 8, kCmd + 8},
        {"int32 after a double", kCmd + 8, kCmdEnd, 4, 4, kCmd + 8},
        {"double as first reply lies 4 bytes in", kReply, kMxiDevSize, 8, 8, kReply + 4},
        {"int32 as first reply", kReply, kMxiDevSize, 4, 4, kReply},
        {"byte block right after the previous item", kCmd + 3, kCmdEnd, 5, 1, kCmd + 3},
        {"int32 after a byte block: next multiple of 4", kCmd + 3, kCmdEnd, 4, 4, kCmd + 4},
        {"2-aligned after an odd byte", kCmd + 1, kCmdEnd, 2, 2, kCmd + 2},
        {"8-aligned block on a multiple of 8 stays", kCmd + 16, kCmdEnd, 24, 8, kCmd + 16},
        {"empty item at the very end", kCmdEnd, kCmdEnd, 0, 1, kCmdEnd},
        {"item that ends exactly at the end", kCmdEnd - 4, kCmdEnd, 4, 4, kCmdEnd - 4},
        {"the whole command data", kCmd, kCmdEnd, kMxiCommandDataSize, 8, kCmd},
        {"one byte too many", kCmd, kCmdEnd, kMxiCommandDataSize + 1, 1, kNone},
        {"rounding leaves no room for the item", kCmdEnd - 3, kCmdEnd, 2, 4, kNone},
        {"rounding goes past the end", 10, 11, 0, 8, kNone},
        {"pointer already past the end", kCmdEnd + 1, kCmdEnd, 0, 1, kNone},
        {"alignment 16 is refused", kCmd, kCmdEnd, 4, 16, kNone},
        {"alignment 32 is refused", kCmd, kCmdEnd, 4, 32, kNone},
        {"alignment 0 is refused", kCmd, kCmdEnd, 4, 0, kNone},
        {"alignment 3 is refused", kCmd, kCmdEnd, 4, 3, kNone},
        {"alignment 6 is refused", kCmd, kCmdEnd, 4, 6, kNone},
        {"a length that wraps the address space", kCmd, kCmdEnd,
         std::numeric_limits<std::size_t>::max(), 1, kNone},
        {"rounding that wraps the address space", kNone - 2, kNone, 0, 8, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = MxiPlace(c.at, c.end, c.length, c.alignment);
        EXPECT_EQ(start.value_or(kNone), c.start);
    }
}

TEST(MxiPlace, OnlyOneTwoFourAndEightAreAlignments) {
    for (std::size_t a = 0; a <= 64; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(IsMxiAlignment(a), a == 1 || a == 2 || a == 4 || a == 8);
    }
    EXPECT_EQ(kMxiMaxAlignment, 8u);
}

}  // namespace
}  // namespace zmu::wire
