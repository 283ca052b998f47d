// Register blocks: the controller's view of a memory-mapped device.
//
// On the board the controller reaches its devices (CPLD, FPGA, DMA controller,
// PIO flags, flash) through uncached addresses. Here every device is an object
// that implements RegBlock, and controller code reads and writes it by byte
// offset with the access width the hardware expects. A RegWindow is a
// sub-range of a block (an FPGA channel, a timer), the counterpart of a
// pointer into a device's register space; a default-constructed window is
// the null pointer.
//
// All values are little-endian, like the board. Blocks that only implement
// some widths derive from Reg16Block or Reg8Block, which compose the others.
#pragma once

#include <cstdint>

namespace zmu::board {

class RegBlock {
  public:
    virtual ~RegBlock() = default;

    // Size of the decoded address range in bytes; accesses beyond it read 0
    // and are ignored when written.
    virtual uint32_t size() const = 0;

    virtual uint8_t read8(uint32_t off) = 0;
    virtual uint16_t read16(uint32_t off) = 0;
    virtual uint32_t read32(uint32_t off) = 0;
    virtual void write8(uint32_t off, uint8_t v) = 0;
    virtual void write16(uint32_t off, uint16_t v) = 0;
    virtual void write32(uint32_t off, uint32_t v) = 0;

    // 64-bit registers (the DMA controller); by default two 32-bit accesses,
    // low word first.
    virtual uint64_t read64(uint32_t off) {
        uint64_t lo = read32(off);
        uint64_t hi = read32(off + 4);
        return lo | hi << 32;
    }
    virtual void write64(uint32_t off, uint64_t v) {
        write32(off, static_cast<uint32_t>(v));
        write32(off + 4, static_cast<uint32_t>(v >> 32));
    }
};

// A device whose registers are 16 bits wide: byte and 32-bit accesses are
// built from 16-bit ones. A byte write becomes a 16-bit write with the
// other byte taken from the last value written to that register (write
// registers of these devices are not readable back), and `mask` tells the
// device which bytes the program really wrote.
class Reg16Block : public RegBlock {
  public:
    uint8_t read8(uint32_t off) override {
        return static_cast<uint8_t>(read16(off & ~1u) >> (8 * (off & 1u)));
    }
    uint32_t read32(uint32_t off) override {
        return read16(off) | static_cast<uint32_t>(read16(off + 2)) << 16;
    }
    void write8(uint32_t off, uint8_t v) override {
        store(off & ~1u, merged_byte(written(off & ~1u), off, v), byte_mask(off));
    }
    void write16(uint32_t off, uint16_t v) override { store(off & ~1u, v, 0xFFFF); }
    void write32(uint32_t off, uint32_t v) override {
        write16(off, static_cast<uint16_t>(v));
        write16(off + 2, static_cast<uint16_t>(v >> 16));
    }

  protected:
    // A byte write at `off` into the register's last value `old`, and the mask of that byte.
    static uint16_t merged_byte(uint16_t old, uint32_t off, uint8_t v) {
        const uint32_t shift = 8 * (off & 1u);
        return static_cast<uint16_t>((old & ~(0xFFu << shift)) | (uint32_t{v} << shift));
    }
    static uint16_t byte_mask(uint32_t off) {
        return static_cast<uint16_t>(0xFFu << (8 * (off & 1u)));
    }
    // The last value stored to the 16-bit register at `off` (for byte merges).
    virtual uint16_t written(uint32_t off) = 0;
    // A write of `v` to the 16-bit register at `off`; `mask` marks the bytes written.
    virtual void store(uint32_t off, uint16_t v, uint16_t mask) = 0;
};

// A device whose registers are bytes: wider accesses are byte sequences,
// lowest address first.
class Reg8Block : public RegBlock {
  public:
    uint16_t read16(uint32_t off) override {
        return static_cast<uint16_t>(read8(off) | read8(off + 1) << 8);
    }
    uint32_t read32(uint32_t off) override {
        return read16(off) | static_cast<uint32_t>(read16(off + 2)) << 16;
    }
    void write16(uint32_t off, uint16_t v) override {
        write8(off, static_cast<uint8_t>(v));
        write8(off + 1, static_cast<uint8_t>(v >> 8));
    }
    void write32(uint32_t off, uint32_t v) override {
        write16(off, static_cast<uint16_t>(v));
        write16(off + 2, static_cast<uint16_t>(v >> 16));
    }
};

// A device whose registers are 32 bits wide: narrower accesses are parts
// of a 32-bit register; a narrow write merges with the last value written.
class Reg32Block : public RegBlock {
  public:
    uint8_t read8(uint32_t off) override {
        return static_cast<uint8_t>(read32(off & ~3u) >> (8 * (off & 3u)));
    }
    uint16_t read16(uint32_t off) override {
        return static_cast<uint16_t>(read32(off & ~3u) >> (8 * (off & 2u)));
    }
    void write8(uint32_t off, uint8_t v) override {
        merge(off & ~3u, uint32_t{v} << (8 * (off & 3u)), 0xFFu << (8 * (off & 3u)));
    }
    void write16(uint32_t off, uint16_t v) override {
        merge(off & ~3u, uint32_t{v} << (8 * (off & 2u)), 0xFFFFu << (8 * (off & 2u)));
    }
    void write32(uint32_t off, uint32_t v) override { store(off & ~3u, v, 0xFFFFFFFFu); }

  protected:
    virtual uint32_t written(uint32_t off) = 0;
    virtual void store(uint32_t off, uint32_t v, uint32_t mask) = 0;

  private:
    void merge(uint32_t off, uint32_t v, uint32_t mask) {
        store(off, (written(off) & ~mask) | v, mask);
    }
};

// A window into a register block: base offset plus the block. Copyable like
// the pointer it replaces; `valid()` is false for the null window.
class RegWindow {
  public:
    RegWindow() = default;
    RegWindow(RegBlock* block, uint32_t base) : block_(block), base_(base) {}

    bool valid() const { return block_ != nullptr; }
    explicit operator bool() const { return valid(); }
    RegBlock* block() const { return block_; }
    uint32_t base() const { return base_; }

    // A window further into the same block.
    RegWindow at(uint32_t off) const {
        return block_ ? RegWindow(block_, base_ + off) : RegWindow();
    }

    uint8_t read8(uint32_t off) const { return block_->read8(base_ + off); }
    uint16_t read16(uint32_t off) const { return block_->read16(base_ + off); }
    uint32_t read32(uint32_t off) const { return block_->read32(base_ + off); }
    uint64_t read64(uint32_t off) const { return block_->read64(base_ + off); }
    void write8(uint32_t off, uint8_t v) const { block_->write8(base_ + off, v); }
    void write16(uint32_t off, uint16_t v) const { block_->write16(base_ + off, v); }
    void write32(uint32_t off, uint32_t v) const { block_->write32(base_ + off, v); }
    void write64(uint32_t off, uint64_t v) const { block_->write64(base_ + off, v); }

    // Read-modify-write helpers on one byte or one 16-bit register.
    void set8(uint32_t off, uint8_t bits) const {
        write8(off, static_cast<uint8_t>(read8(off) | bits));
    }
    void clear8(uint32_t off, uint8_t bits) const {
        write8(off, static_cast<uint8_t>(read8(off) & ~bits));
    }

    friend bool operator==(const RegWindow& a, const RegWindow& b) {
        return a.block_ == b.block_ && (a.block_ == nullptr || a.base_ == b.base_);
    }

  private:
    RegBlock* block_ = nullptr;
    uint32_t base_ = 0;
};

}  // namespace zmu::board
