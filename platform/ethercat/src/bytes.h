// Little-endian access to frame and slave-memory bytes, and bit copies for PDO entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zmu::ethercat {

// Both bytes are promoted to int before the shift and the OR, so the cast only narrows the result
// back to 16 bits.
inline std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to 32 bits before shifting; as a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const std::uint8_t* p) {
    return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
// Writes the low byte first and drops the higher bytes of v; bytes must not exceed 8, or the shift
// passes the width of v.
inline void PutLe(std::uint8_t* p, std::uint64_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads `bits` bits (at most 64) from `base` at bit offset `bit`, little-endian.
inline std::uint64_t GetBits(const std::uint8_t* base, std::uint32_t bit, unsigned bits) {
    if ((bit & 7) == 0 && (bits & 7) == 0) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bits / 8; ++i)
            v |= static_cast<std::uint64_t>(base[bit / 8 + i]) << (8 * i);
        return v;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bits; ++i) {
        const std::uint32_t b = bit + i;
        // Bits count from the least significant end: offset 10 is byte 1, mask 0x04.
        if (base[b / 8] & (1u << (b & 7))) v |= std::uint64_t{1} << i;
    }
    return v;
}
inline void PutBits(std::uint8_t* base, std::uint32_t bit, unsigned bits, std::uint64_t v) {
    if ((bit & 7) == 0 && (bits & 7) == 0) {
        PutLe(base + bit / 8, v, bits / 8);
        return;
    }
    // Changes one bit at a time, so neighbouring entries that share a byte keep their values.
    for (unsigned i = 0; i < bits; ++i) {
        const std::uint32_t b = bit + i;
        const auto mask = static_cast<std::uint8_t>(1u << (b & 7));
        if ((v >> i) & 1u)
            base[b / 8] |= mask;
        else
            base[b / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

}  // namespace zmu::ethercat
