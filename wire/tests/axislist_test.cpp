// Axis-list decoding: count word flags, entry flags, range checks and truncated lists.
#include "zmu/wire/axislist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace zmu::wire {
namespace {

// Feeds hand-built word lists to the axis-list decoder and compares the parsed result. A list is
// one count word, then that many axis entries, then up to three extra words announced by flag bits
// in the count word; bytes reports how much of the input was used. Lists that are cut short or
// hold an index above 25 must give an empty optional. The last tests check the encoders against
// the decoders and a list at an odd address.
std::optional<AxisList> Decode(const std::vector<std::uint32_t>& words) {
    return DecodeAxisList(std::as_bytes(std::span(words)));
}

std::vector<std::uint32_t> TwentySixAxes() {
    std::vector<std::uint32_t> words{26};
    for (std::uint32_t axis = 0; axis < 26; ++axis) words.push_back(axis);
    return words;
}

TEST(AxisList, CountWordAndExtraWords) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
        bool ok;
        int count;
        std::optional<std::int32_t> extra_one;
        std::optional<std::array<std::int32_t, 2>> extra_two;
        std::size_t bytes;
    };
    // bytes is 4 times the number of words used: 0xA0000001 asks for one entry and 1 + 2 extra
    // words, so with the count word it is 5 * 4 = 20. In the refused rows count and bytes are
    // never compared. -6u is stored as 0xFFFFFFFA and must come back as a signed -6.
    const Case cases[] = {
        {"empty list", {0}, true, 0, {}, {}, 4},
        {"two axes", {2, 0, 25}, true, 2, {}, {}, 12},
        {"bit 31: one extra word", {0x80000001u, 3, 777}, true, 1, 777, {}, 12},
        {"bit 29: two extra words", {0x20000001u, 3, 5, -6u}, true, 1, {}, {{5, -6}}, 16},
        {"bits 31 and 29: bit-31 word first", {0xA0000001u, 3, 1, 2, 3}, true, 1, 1, {{2, 3}}, 20},
        {"bit 31 with no axes", {0x80000000u, 9}, true, 0, 9, {}, 8},
        {"other high bits carry nothing", {0x5F000001u, 4}, true, 1, {}, {}, 8},
        {"26 axes", TwentySixAxes(), true, 26, {}, {}, 108},
        {"count above 26", {27}, false, 0, {}, {}, 0},
        {"count in all 24 bits", {0x00FFFFFFu}, false, 0, {}, {}, 0},
        {"entries missing", {3, 0, 1}, false, 0, {}, {}, 0},
        {"extra word missing", {0x80000001u, 0}, false, 0, {}, {}, 0},
        {"second bit-29 word missing", {0x20000000u, 1}, false, 0, {}, {}, 0},
        {"no count word", {}, false, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        const auto list = Decode(c.words);
        ASSERT_EQ(list.has_value(), c.ok) << c.what;
        if (!list) continue;
        EXPECT_EQ(list->header.count, c.count) << c.what;
        EXPECT_EQ(list->axes().size(), static_cast<std::size_t>(c.count)) << c.what;
        EXPECT_EQ(list->extra_one, c.extra_one) << c.what;
        EXPECT_EQ(list->extra_two, c.extra_two) << c.what;
        EXPECT_EQ(list->bytes, c.bytes) << c.what;
        EXPECT_EQ(list->header.word, c.words[0]) << c.what;
    }
}

TEST(AxisList, EntryIndexAndFlags) {
    // The top four bits of an entry are its flags and the low 24 its index: 0xF0000019 gives flags
    // 0xF0000000 and index 0x19 = 25.
    const auto list = Decode({4, 0x00000000u, 0xF0000019u, 0x10000005u, 0x0F000007u});
    ASSERT_TRUE(list.has_value());
    const auto axes = list->axes();
    EXPECT_EQ(axes[0].axis, 0);
    EXPECT_EQ(axes[0].flags, 0u);
    EXPECT_EQ(axes[1].axis, 25);
    EXPECT_EQ(axes[1].flags, 0xF0000000u);
    EXPECT_EQ(axes[2].axis, 5);
    EXPECT_EQ(axes[2].flags, 0x10000000u);
    EXPECT_EQ(axes[3].axis, 7);  // bits 24-27 carry nothing
    EXPECT_EQ(axes[3].flags, 0u);

    EXPECT_FALSE(Decode({1, 26}).has_value());           // axis index 26
    EXPECT_FALSE(Decode({1, 0x10000020u}).has_value());  // flags do not hide a bad index
    EXPECT_FALSE(Decode({2, 1, 0x00FFFFFFu}).has_value());
}

TEST(AxisList, EncodeMatchesDecode) {
    // Bit 31 adds one extra word and bit 29 adds two, so both flags with three axes give
    // 0x80000000 + 0x20000000 + 3 = 0xA0000003. extra_words() is 1 + 2 = 3; that it equals the
    // count here is a coincidence.
    const std::uint32_t word = EncodeAxisListCount(3, true, true);
    EXPECT_EQ(word, 0xA0000003u);
    const auto header = DecodeAxisListCount(word);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->count, 3);
    EXPECT_EQ(header->extra_words(), 3);
    EXPECT_EQ(EncodeAxisEntry(25, 0x30000000u), 0x30000019u);
    EXPECT_EQ(DecodeAxisEntry(EncodeAxisEntry(25, 0x30000000u))->flags, 0x30000000u);
}

TEST(AxisList, ReadsUnalignedBuffersSafely) {
    // The decoder copies words out; a list at an odd address decodes the same.
    std::vector<std::byte> bytes(1 + 12);
    const std::uint32_t words[] = {2, 3, 4};
    std::memcpy(bytes.data() + 1, words, sizeof(words));
    const auto list = DecodeAxisList(std::span(bytes).subspan(1));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->axes()[1].axis, 4);
}

}  // namespace
}  // namespace zmu::wire
