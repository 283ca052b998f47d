/*
 * Serves 8, 16 and 32-bit accesses to a byte array in little-endian order, with a timer count laid
 * over one word on reads. Accesses that run past the end read 0 or are dropped.
 */
#include "ramp.h"

namespace zmuboard {

DualPortRam::DualPortRam(zmu::simboard::BusClock& bus, std::uint32_t timer_hz)
    : bus_(bus), timer_hz_(timer_hz), memory_(kDualPortRamSize, 0) {}

std::uint32_t DualPortRam::Timer() {
    // The product is formed in 128 bits so it cannot overflow before the division. At 50,000,000
    // Hz, 2,000 ns give 100 ticks.
    const auto ticks = static_cast<unsigned __int128>(bus_.access()) * timer_hz_ / 1'000'000'000u;
    return static_cast<std::uint32_t>(ticks);
}

// An access that touches the timer word reads the count in place of the memory there.
std::uint32_t DualPortRam::Read(std::uint32_t off, unsigned bytes) {
    // Comparing with the space left avoids overflow in off + bytes: 4 bytes at 0xFFFE exceed the 2
    // left.
    if (off >= kDualPortRamSize || bytes > kDualPortRamSize - off) return 0;
    const bool timer = off < kFpgaTimerWord + 4 && off + bytes > kFpgaTimerWord;
    // Sampled once per access, so all bytes come from the same count.
    const std::uint32_t count = timer ? Timer() : 0;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const std::uint32_t at = off + i;
        // With a count of 0x11223344, the byte at 0xF0F1 reads 0x33.
        const std::uint8_t b = at >= kFpgaTimerWord && at < kFpgaTimerWord + 4
                                   ? static_cast<std::uint8_t>(count >> (8 * (at - kFpgaTimerWord)))
                                   : memory_[at];
        v |= std::uint32_t{b} << (8 * i);
    }
    return v;
}

void DualPortRam::Write(std::uint32_t off, unsigned bytes, std::uint32_t v) {
    if (off >= kDualPortRamSize || bytes > kDualPortRamSize - off) return;
    for (unsigned i = 0; i < bytes; ++i) memory_[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint8_t DualPortRam::read8(std::uint32_t off) {
    return static_cast<std::uint8_t>(Read(off, 1));
}
std::uint16_t DualPortRam::read16(std::uint32_t off) {
    return static_cast<std::uint16_t>(Read(off, 2));
}
std::uint32_t DualPortRam::read32(std::uint32_t off) {
    return Read(off, 4);
}
void DualPortRam::write8(std::uint32_t off, std::uint8_t v) {
    Write(off, 1, v);
}
void DualPortRam::write16(std::uint32_t off, std::uint16_t v) {
    Write(off, 2, v);
}
void DualPortRam::write32(std::uint32_t off, std::uint32_t v) {
    Write(off, 4, v);
}

}  // namespace zmuboard
