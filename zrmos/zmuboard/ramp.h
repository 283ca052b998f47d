// The processor's dual-port RAM (64 KiB at 0xFF000000) and the register that holds its base
// (0xFF1FE048, the base shifted right by 16). The character device maps the RAM as the window in
// which the FPGA timer word lies (byte 0xF0F0): a free-running 32-bit count at half the bus
// clock, read on device time, so that two reads in a row differ as on the board. The rest of the
// RAM is plain memory.
#pragma once

#include <cstdint>
#include <vector>

#include "zmu/board/regblock.h"
#include "zmu/simboard/busclock.h"

namespace zmuboard {

inline constexpr std::uint32_t kDualPortRamAddress = 0xFF000000;
inline constexpr std::uint32_t kDualPortRamSize = 0x10000;
inline constexpr std::uint32_t kDualPortRamBaseRegister = 0xFF1FE048;
inline constexpr std::uint32_t kFpgaTimerWord = 0xF0F0;

class DualPortRam : public zmu::board::RegBlock {
  public:
    DualPortRam(zmu::simboard::BusClock& bus, std::uint32_t timer_hz);

    std::uint32_t size() const override { return kDualPortRamSize; }
    std::uint8_t read8(std::uint32_t off) override;
    std::uint16_t read16(std::uint32_t off) override;
    std::uint32_t read32(std::uint32_t off) override;
    void write8(std::uint32_t off, std::uint8_t v) override;
    void write16(std::uint32_t off, std::uint16_t v) override;
    void write32(std::uint32_t off, std::uint32_t v) override;

  private:
    std::uint32_t Read(std::uint32_t off, unsigned bytes);
    void Write(std::uint32_t off, unsigned bytes, std::uint32_t v);
    std::uint32_t Timer();

    zmu::simboard::BusClock& bus_;
    std::uint32_t timer_hz_;
    std::vector<std::uint8_t> memory_;
};

// The base register: reads the RAM's base shifted right by 16; writes are ignored.
class DualPortRamBase : public zmu::board::RegBlock {
  public:
    std::uint32_t size() const override { return 4; }
    std::uint8_t read8(std::uint32_t off) override {
        return static_cast<std::uint8_t>(read32(0) >> (8 * (off & 3)));
    }
    std::uint16_t read16(std::uint32_t off) override {
        return static_cast<std::uint16_t>(read32(0) >> (8 * (off & 2)));
    }
    std::uint32_t read32(std::uint32_t) override { return kDualPortRamAddress >> 16; }
    void write8(std::uint32_t, std::uint8_t) override {}
    void write16(std::uint32_t, std::uint16_t) override {}
    void write32(std::uint32_t, std::uint32_t) override {}
};

}  // namespace zmuboard
