// The two windows between the board and the host's PCI bus.
//
// HostRamWindow: the host's view of the card's RAM window (PCI BAR2) as bus
// cycles. Normally it is the card's RAM; after a soft reset with the boot
// value of flash mode (window_mode kWindowFlash in the register page) the
// window shows the board's NOR flash instead, so that the host's flash driver
// identifies, erases and programs the chips through it. Beyond the flash's
// size the window reads 0 in flash mode.
//
// HostMemoryWindow: the board processor's memory window onto host memory
// (128 MiB at CPU address 0x10000000, uncached 0xB0000000). The window's PCI
// base register (register 0x150 of the processor's PCI controller,
// PciControllerRegs) selects which 128 MiB of the PCI address space it shows:
// window offset o reaches bus address (base & ~0x7FFFFFF) | o. Host memory
// that a card can reach by bus address is found through a HostMemory
// (virtual cards: the host-memory slots of platform/rtkit); accesses outside
// host memory read 0 and are ignored when written, like a master abort.
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/vcard.h"

#include <cstdint>
#include <span>

namespace zmu::simboard {

class HostRamWindow : public board::RegBlock {
  public:
    // `flash` may be null: a card without flash reads 0 in flash mode.
    HostRamWindow(board::vcard::VcardRegs& regs, std::span<uint8_t> ram, board::RegBlock* flash)
        : regs_(regs), ram_(ram), flash_(flash) {}

    uint32_t size() const override { return static_cast<uint32_t>(ram_.size()); }
    uint8_t read8(uint32_t off) override;
    uint16_t read16(uint32_t off) override;
    uint32_t read32(uint32_t off) override;
    void write8(uint32_t off, uint8_t v) override;
    void write16(uint32_t off, uint16_t v) override;
    void write32(uint32_t off, uint32_t v) override;

    bool flash_mode() const;

  private:
    uint64_t get(uint32_t off, uint32_t width) const;
    void put(uint32_t off, uint64_t v, uint32_t width);

    board::vcard::VcardRegs& regs_;
    std::span<uint8_t> ram_;
    board::RegBlock* flash_;
};

// Host memory by bus address.
class HostMemory {
  public:
    virtual ~HostMemory() = default;
    // The host bytes [bus_address, bus_address + length), or null when they
    // are not host memory a card can reach.
    virtual uint8_t* at(uint32_t bus_address, uint32_t length) = 0;
};

inline constexpr uint32_t kHostWindowAddress = 0xB0000000;  // uncached CPU address of the window
inline constexpr uint32_t kHostWindowSize = 0x8000000;
inline constexpr uint32_t kPciControllerAddress = 0xFF1FD000;
inline constexpr uint32_t kPciMemoryBaseReg = 0x150;

class HostMemoryWindow : public board::RegBlock {
  public:
    explicit HostMemoryWindow(HostMemory& memory) : memory_(memory) {}

    uint32_t size() const override { return kHostWindowSize; }
    uint8_t read8(uint32_t off) override { return static_cast<uint8_t>(get(off, 1)); }
    uint16_t read16(uint32_t off) override { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t read32(uint32_t off) override { return static_cast<uint32_t>(get(off, 4)); }
    uint64_t read64(uint32_t off) override { return get(off, 8); }
    void write8(uint32_t off, uint8_t v) override { put(off, v, 1); }
    void write16(uint32_t off, uint16_t v) override { put(off, v, 2); }
    void write32(uint32_t off, uint32_t v) override { put(off, v, 4); }
    void write64(uint32_t off, uint64_t v) override { put(off, v, 8); }

    void set_pci_base(uint32_t base) { base_ = base; }
    uint32_t pci_base() const { return base_; }
    // Copies a block into host memory through the window (as a processor copy
    // loop would); false when part of it is not host memory (nothing written).
    bool write_block(uint32_t off, std::span<const uint8_t> data);

  private:
    uint8_t* host(uint32_t off, uint32_t width);
    uint64_t get(uint32_t off, uint32_t width);
    void put(uint32_t off, uint64_t v, uint32_t width);

    HostMemory& memory_;
    uint32_t base_ = 0;
};

// The processor's PCI controller registers that the board uses: the window
// set-up words are kept, register 0x150 selects the memory window's PCI base.
class PciControllerRegs : public board::Reg32Block {
  public:
    explicit PciControllerRegs(HostMemoryWindow& window) : window_(window) {}
    uint32_t size() const override { return 0x200; }
    uint32_t read32(uint32_t off) override { return off < 0x200 ? shadow_[off / 4] : 0; }

  protected:
    uint32_t written(uint32_t off) override { return off < 0x200 ? shadow_[off / 4] : 0; }
    void store(uint32_t off, uint32_t v, uint32_t) override {
        if (off >= 0x200) return;
        shadow_[off / 4] = v;
        if (off == kPciMemoryBaseReg) window_.set_pci_base(v);
    }

  private:
    HostMemoryWindow& window_;
    uint32_t shadow_[0x80] = {};
};

}  // namespace zmu::simboard
