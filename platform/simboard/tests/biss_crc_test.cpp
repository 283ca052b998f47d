// The BiSS-C check bits of the plant's absolute encoders: the remainder of the frame's data bits
// times x^d divided by the polynomial, for every frame length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "zmu/simboard/plant.h"

namespace {

using zmu::simboard::Plant;

// Long division over GF(2), one bit at a time.
uint32_t Remainder(uint64_t data, int bits, uint32_t polynomial, int degree) {
    uint32_t r = 0;
    for (int i = bits - 1; i >= 0; --i) {
        const uint32_t top = ((r >> (degree - 1)) & 1) ^ static_cast<uint32_t>((data >> i) & 1);
        r = (r << 1) & ((1u << degree) - 1);
        if (top) r ^= polynomial & ((1u << degree) - 1);
    }
    return r;
}

TEST(BissCrc, KnownFrames) {
    struct Case {
        uint64_t data;
        int bits;
        uint32_t crc;
    };
    // x^6 mod (x^6 + x + 1) = x + 1; x^7 mod it = x^2 + x; x^12 mod it = x^2 + 1.
    for (const Case& c : {Case{0b1, 1, 0x03}, Case{0b10, 2, 0x06}, Case{0b1000000, 7, 0x05},
                          Case{0, 26, 0}, Case{0b1000000, 26, 0x05}})
        EXPECT_EQ(Plant::biss_crc(c.data, c.bits, 0x43), c.crc)
            << c.data << " in " << c.bits << " bits";
}

TEST(BissCrc, EveryLengthAgreesWithLongDivisionAndChecksItself) {
    std::mt19937_64 random(7);
    for (uint32_t polynomial : {0x43u, 0x61u, 0x107u, 0x25u}) {
        int degree = 0;
        while ((polynomial >> (degree + 1)) != 0) ++degree;
        for (int bits = 1; bits <= 64; ++bits) {
            for (int k = 0; k < 20; ++k) {
                const uint64_t data = random() & (bits == 64 ? ~0ull : (1ull << bits) - 1);
                const uint32_t crc = Plant::biss_crc(data, bits, polynomial);
                ASSERT_EQ(crc, Remainder(data, bits, polynomial, degree))
                    << "polynomial " << polynomial << ", " << bits << " bits";
                // Data followed by its check bits divides evenly.
                if (bits + degree <= 64) {
                    ASSERT_EQ(Plant::biss_crc(data << degree | crc, bits + degree, polynomial), 0u);
                }
            }
        }
        // Bits above the length do not count.
        EXPECT_EQ(Plant::biss_crc(~0ull, 10, polynomial), Plant::biss_crc(0x3FF, 10, polynomial));
    }
}

}  // namespace
