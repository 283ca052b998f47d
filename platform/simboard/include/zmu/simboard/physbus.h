// Physical address space of the simulated board, as bus masters (the DMA
// controller) see it: RAM and device register blocks mapped at their
// physical addresses. Processor addresses in the unmapped segments
// (0x80000000-0xBFFFFFFF) are taken as their physical address (low 29 bits).
#pragma once

#include "zmu/board/regblock.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zmu::simboard {

// Plain memory as a register block (the RAM window, test buffers).
class MemBlock : public board::RegBlock {
  public:
    explicit MemBlock(std::span<uint8_t> mem) : mem_(mem) {}

    uint32_t size() const override { return static_cast<uint32_t>(mem_.size()); }
    uint8_t read8(uint32_t off) override { return fits(off, 1) ? mem_[off] : 0; }
    uint16_t read16(uint32_t off) override { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t read32(uint32_t off) override { return static_cast<uint32_t>(get(off, 4)); }
    uint64_t read64(uint32_t off) override { return get(off, 8); }
    void write8(uint32_t off, uint8_t v) override { put(off, v, 1); }
    void write16(uint32_t off, uint16_t v) override { put(off, v, 2); }
    void write32(uint32_t off, uint32_t v) override { put(off, v, 4); }
    void write64(uint32_t off, uint64_t v) override { put(off, v, 8); }

  private:
    bool fits(uint32_t off, uint32_t n) const {
        return off <= mem_.size() && n <= mem_.size() - off;
    }
    uint64_t get(uint32_t off, uint32_t n) const {
        uint64_t v = 0;
        if (fits(off, n))
            for (uint32_t i = 0; i < n; ++i) v |= uint64_t{mem_[off + i]} << (8 * i);
        return v;
    }
    void put(uint32_t off, uint64_t v, uint32_t n) {
        if (fits(off, n))
            for (uint32_t i = 0; i < n; ++i) mem_[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::span<uint8_t> mem_;
};

class PhysBus {
  public:
    // Maps `block` at physical address `base` (its whole size).
    void map(uint32_t base, board::RegBlock& block) {
        regions_.push_back({base, block.size(), &block});
    }

    static uint32_t physical(uint64_t addr) {
        if (addr >= 0x80000000u && addr < 0xC0000000u)
            return static_cast<uint32_t>(addr & 0x1FFFFFFFu);
        return static_cast<uint32_t>(addr);
    }

    // Reads or writes `width` (1, 2, 4, 8) bytes; nullopt / false when the
    // address is not mapped or the access crosses the end of a region.
    std::optional<uint64_t> read(uint64_t addr, uint32_t width);
    bool write(uint64_t addr, uint64_t v, uint32_t width);

  private:
    struct Region {
        uint32_t base, size;
        board::RegBlock* block;
    };
    const Region* find(uint64_t addr, uint32_t width, uint32_t& off) const;
    std::vector<Region> regions_;
};

}  // namespace zmu::simboard
