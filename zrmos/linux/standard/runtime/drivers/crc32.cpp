/*
 * Computes the checksum one byte at a time from a 256-entry table, which the first Get_CRC call
 * builds unless Init_CRC32_Table has already run.
 */
#include "drivers/crc32.h"

namespace zmu::runtime {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

std::uint32_t crc32_table[256];
bool crc32_table_built = false;

}  // namespace

std::uint32_t Reflect(std::uint32_t value, int bits) {
    std::uint32_t out = 0;
    for (int i = 0; i < bits && i < 32; ++i) {
        if (value & (1u << i)) out |= 1u << (bits - 1 - i);
    }
    return out;
}

void Init_CRC32_Table() {
    for (std::uint32_t i = 0; i < 256; ++i) {
        // For i = 1, Reflect gives 0x80, r starts as 0x80000000 and the stored entry is
        // 0x77073096.
        std::uint32_t r = Reflect(i, 8) << 24;
        for (int k = 0; k < 8; ++k) r = (r << 1) ^ ((r & 0x80000000u) ? kPolynomial : 0u);
        crc32_table[i] = Reflect(r, 32);
    }
    crc32_table_built = true;
}

std::uint32_t Get_CRC(const void* bytes, std::size_t length) {
    if (!crc32_table_built) Init_CRC32_Table();
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) c = (c >> 8) ^ crc32_table[(c ^ p[i]) & 0xFFu];
    // With length 0 the initial value is complemented unchanged, so the result is 0.
    return ~c;
}

}  // namespace zmu::runtime
