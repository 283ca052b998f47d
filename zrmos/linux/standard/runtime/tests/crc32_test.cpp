// CRC-32 of the flash parameter block: the check value of the standard, the table, and
// agreement with zlib's CRC-32 on arbitrary data.
#include "drivers/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

using namespace zmu::runtime;

namespace runtime_test {
namespace {

TEST(Crc32, CheckValueAndEdges) {
    EXPECT_EQ(Get_CRC("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Get_CRC("", 0), 0u);
    EXPECT_EQ(Get_CRC("a", 1), 0xE8B7BE43u);
    Init_CRC32_Table();  // building it again changes nothing
    EXPECT_EQ(Get_CRC("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, Reflect) {
    struct Case {
        std::uint32_t value;
        int bits;
        std::uint32_t reflected;
    };
    const Case cases[] = {
        {0x01, 8, 0x80},
        {0x80, 8, 0x01},
        {0xF0, 8, 0x0F},
        {0x0001, 16, 0x8000},
        {0x04C11DB7, 32, 0xEDB88320},
        {0xFFFFFFFF, 32, 0xFFFFFFFF},
        {0x3, 1, 0x1},
    };
    for (const Case& c : cases) EXPECT_EQ(Reflect(c.value, c.bits), c.reflected) << c.value;
}

TEST(Crc32, AgreesWithZlib) {
    std::mt19937 rng(7);
    for (std::size_t length : {1u, 3u, 255u, 564u, 4096u, 100000u}) {
        std::vector<unsigned char> data(length);
        for (auto& byte : data) byte = static_cast<unsigned char>(rng());
        const auto expected = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(Get_CRC(data.data(), data.size()), expected) << length;
    }
}

}  // namespace
}  // namespace runtime_test
