// Ref32: window offsets in place of pointers, controller addresses, and bounds checks.
#include "zmu/wire/ref32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zmu/wire/gdc.h"

namespace zmu::wire {
namespace {

class WindowTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kSize = 4096;
    std::vector<std::uint64_t> storage = std::vector<std::uint64_t>(kSize / 8);  // 8-aligned
    std::span<std::byte> window = std::as_writable_bytes(std::span(storage));
};

TEST(ControllerAddress, RoundTrip) {
    EXPECT_EQ(ControllerAddress(0x123456), 0x80123456u);
    EXPECT_EQ(ControllerAddress(0), 0u);  // null stays null
    EXPECT_EQ(WindowOffset(0x80123456u), 0x123456u);
    EXPECT_EQ(WindowOffset(0u), 0u);
    EXPECT_FALSE(WindowOffset(0x00123456u).has_value());  // not a controller address

    const Ref32<double> ref(0x1000);
    EXPECT_EQ(ref.controller_address(), 0x80001000u);
    EXPECT_EQ(Ref32<double>::FromControllerAddress(ref.controller_address()), ref);
    EXPECT_FALSE(Ref32<double>::FromControllerAddress(0x1000).has_value());
    EXPECT_TRUE(Ref32<double>::FromControllerAddress(0)->is_null());
}

TEST_F(WindowTest, ResolveAndToRoundTrip) {
    double* target = reinterpret_cast<double*>(window.data() + 64);
    const auto ref = Ref32<double>::To(window, target);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->offset(), 64u);
    EXPECT_EQ(ref->resolve(window), target);

    *ref->resolve(window) = 2.5;
    const std::span<const std::byte> readonly = window;
    EXPECT_EQ(*ref->resolve(readonly), 2.5);
}

TEST_F(WindowTest, ResolveRefusesWhatDoesNotFit) {
    struct Case {
        std::uint32_t offset;
        std::size_t count;
        bool ok;
    };
    const Case cases[] = {
        {0, 1, false},  // null
        {8, 1, true},
        {kSize - 8, 1, true},   // last double of the window
        {kSize - 4, 1, false},  // would run past the end
        {kSize, 1, false},
        {0xFFFFFFF8u, 1, false},     // far outside, no wrap-around
        {8, (kSize - 8) / 8, true},  // array up to the end
        {8, (kSize - 8) / 8 + 1, false},
        {8, SIZE_MAX / 4, false},  // count * size overflows
        {8, 0, false},
        {12, 1, false},  // misaligned for double
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ref32<double>(c.offset).resolve(window, c.count) != nullptr, c.ok)
            << "offset " << c.offset << " count " << c.count;
    }
    // Byte targets have no alignment requirement.
    EXPECT_NE(Ref32<std::uint8_t>(kSize - 1).resolve(window), nullptr);
}

TEST_F(WindowTest, ToRefusesTargetsOutsideTheWindow) {
    double outside = 0;
    EXPECT_FALSE(Ref32<double>::To(window, &outside).has_value());
    // Offset 0 is the null reference and cannot name a target.
    EXPECT_FALSE(Ref32<double>::To(window, reinterpret_cast<double*>(window.data())).has_value());
    // The last double fits; one that straddles the end does not.
    EXPECT_TRUE(Ref32<double>::To(window, reinterpret_cast<double*>(window.data() + kSize - 8)));
    EXPECT_FALSE(Ref32<double>::To(window, reinterpret_cast<double*>(window.data() + kSize - 4)));
    EXPECT_TRUE(Ref32<double>::To(window, nullptr)->is_null());
}

TEST(RecordSlots, HoldWindowOffsets) {
    // digoptr of an axis record points at a digo word: the slot holds the window offset.
    std::vector<std::uint64_t> storage(sizeof(GdC) / 8 + 2);
    const std::span<std::byte> window = std::as_writable_bytes(std::span(storage));
    GdC* axis = reinterpret_cast<GdC*>(window.data() + 8);
    std::memset(axis, 0, sizeof(GdC));
    EXPECT_TRUE(axis->digoptr.is_null());

    axis->digoptr = *Ref32<std::uint32_t>::To(window, &axis->digo);
    EXPECT_EQ(load<std::uint32_t>(axis, offsetof(GdC, digoptr)), 8u + offsetof(GdC, digo));
    *axis->digoptr.resolve(window) = 0x81;
    EXPECT_EQ(axis->digo, 0x81u);
}

}  // namespace
}  // namespace zmu::wire
