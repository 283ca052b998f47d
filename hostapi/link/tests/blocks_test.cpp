// The block command against the simulated older controller through both libraries: a block head
// whose length word says 0 or 1 byte, and blocks whose sub-code the controller answers, leave the
// link in step, so that the command after each one gets its own reply.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "library.h"
#include "t4process.h"

namespace zmu::testing {
namespace {

struct Block {
    const char* what;
    std::array<std::uint8_t, 12> bytes;  // head (length word, sub-code), then two int32 operands
};

// Sub-codes 3 (input a * 1000 + b), 4, 5, 8 and 10 are answered with the acknowledge byte and an
// int32; 6 is not.
const Block kBlocks[] = {
    {"a head whose length word says 0", {0, 0, 6, 0}},
    {"a head whose length word says 1", {1, 0, 6, 0}},
    {"sub-code 3", {12, 0, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
    {"sub-code 4", {8, 0, 4, 0, 1, 0, 0, 0}},
    {"sub-code 5", {8, 0, 5, 0, 1, 0, 0, 0}},
    {"sub-code 8", {8, 0, 8, 0, 1, 0, 0, 0}},
    {"sub-code 10", {8, 0, 10, 0, 1, 0, 0, 0}},
    {"sub-code 6, not answered", {12, 0, 6, 0, 2, 0, 0, 0, 5, 0, 0, 0}},
};

class BlockCommand : public ::testing::TestWithParam<const char*> {};

TEST_P(BlockCommand, TheNextCommandGetsItsOwnReply) {
    ClaimedBase claim;
    TempDir dir;
    T4Board board(claim.base(), dir.path());
    LinkLibrary lib(GetParam());
    const auto base = static_cast<std::int32_t>(claim.base());
    std::array<std::uint8_t, 48> info{};
    ASSERT_EQ(lib("zmuinit2", info.data(), base), 0);
    lib("wropout", 1, 77);
    ASSERT_EQ(lib("rdopout", 1), 77);
    for (const Block& b : kBlocks) {
        lib("wrBlk", b.bytes.data());
        EXPECT_EQ(lib("rdopout", 1), 77) << b.what;
        EXPECT_EQ(lib("rdAin", 3, 4), 3004) << b.what;
    }
    // The answered block's reply stays the answer block for rdBlk.
    const std::array<std::uint8_t, 12> input = {12, 0, 3, 0, 2, 0, 0, 0, 5, 0, 0, 0};
    lib("wrBlk", input.data());
    std::array<std::uint8_t, 1024> answer{};
    ASSERT_EQ(lib("rdBlk", answer.data()), 4);
    std::int32_t value = 0;
    std::memcpy(&value, answer.data(), 4);
    EXPECT_EQ(value, 2005);
    lib("ZmuClose");
}

INSTANTIATE_TEST_SUITE_P(Libraries, BlockCommand, ::testing::Values(ZMUT4_LIBRARY, KT4715_LIBRARY),
                         [](const auto& info) {
                             return info.index == 0 ? std::string("zmut4") : std::string("kt4715");
                         });

}  // namespace
}  // namespace zmu::testing
