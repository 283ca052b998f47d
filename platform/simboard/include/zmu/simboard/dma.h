// The TX49's DMA controller (block at 0xFF1FB000): four channels of eight
// 64-bit registers (0x40 apart) and the master control at +0x150.
//
// Channel registers: +0x00 chain address, +0x08 source, +0x10 destination,
// +0x18 byte count, +0x20 source increment, +0x28 destination increment,
// +0x30 DMCCR control, +0x38 DMCSR status.
//
// What the model does with them:
//  - DMCCR bit 24 resets the channel (stops it, clears its status).
//  - DMCCR bit 27 enables the channel. Writing DMCCR with bits 27 and 8 starts
//    a transfer from the source, destination and count registers. Writing a
//    non-zero chain address while DMCCR has bit 27 and not bit 8 starts a
//    chained transfer: descriptors in memory of four 64-bit words (next,
//    source, destination, count), the last with next = 0.
//  - A transfer copies `count` bytes through the physical bus at once, in
//    4-byte units when addresses and count are multiples of 4, else bytes. An
//    increment register of 0 keeps that address fixed; any other value makes
//    it advance by the unit.
//  - DMCSR: bit 8 active until the transfer's time has passed (setup plus a
//    time per byte), then bit 5 normal completion; bit 7 error (an unmapped
//    address, more than 4096 descriptors). Writing DMCSR clears the status
//    bits written as 1 (bit 8 is read only).
// No interrupt is raised; the controller polls.
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/busclock.h"
#include "zmu/simboard/physbus.h"

#include <array>
#include <cstdint>

namespace zmu::simboard {

inline constexpr uint32_t kDmaChannelStride = 0x40;
inline constexpr uint32_t kDmaMasterControl = 0x150;
inline constexpr uint64_t kDmccrStart = 0x100;
inline constexpr uint64_t kDmccrEnable = 1ull << 27;
inline constexpr uint64_t kDmccrReset = 1ull << 24;
inline constexpr uint64_t kDmcsrNormal = 0x20;
inline constexpr uint64_t kDmcsrError = 0x80;
inline constexpr uint64_t kDmcsrActive = 0x100;

class Dma : public board::RegBlock {
  public:
    struct Config {
        uint32_t setup_ns = 500;
        uint32_t ns_per_byte = 10;
    };

    Dma(BusClock& clock, PhysBus& bus, Config cfg) : clock_(clock), bus_(bus), cfg_(cfg) {}
    Dma(BusClock& clock, PhysBus& bus) : Dma(clock, bus, Config{}) {}

    uint32_t size() const override { return 0x200; }
    uint64_t read64(uint32_t off) override;
    void write64(uint32_t off, uint64_t v) override;
    uint32_t read32(uint32_t off) override;
    void write32(uint32_t off, uint32_t v) override;
    uint16_t read16(uint32_t off) override {
        return static_cast<uint16_t>(read32(off & ~3u) >> (8 * (off & 2u)));
    }
    uint8_t read8(uint32_t off) override {
        return static_cast<uint8_t>(read32(off & ~3u) >> (8 * (off & 3u)));
    }
    void write16(uint32_t, uint16_t) override {
    }  // the controller takes only 32- and 64-bit accesses
    void write8(uint32_t, uint8_t) override {}

    uint64_t master_control() const { return master_; }
    // Bytes moved by each channel since reset (for tests and statistics).
    uint64_t bytes_moved(int ch) const { return ch_[ch].moved; }

  private:
    struct Channel {
        std::array<uint64_t, 8> reg{};
        uint64_t status = 0;
        uint64_t done_at = 0;
        bool active = false;
        uint64_t moved = 0;
    };
    void settle(Channel& c, uint64_t t);
    void start(Channel& c, bool chained, uint64_t t);
    bool copy(Channel& c, uint64_t src, uint64_t dst, uint64_t count, uint64_t& bytes);

    BusClock& clock_;
    PhysBus& bus_;
    Config cfg_;
    std::array<Channel, 4> ch_{};
    uint64_t master_ = 0;
};

}  // namespace zmu::simboard
