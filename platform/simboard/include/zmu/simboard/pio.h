// The TX49's PIO flag registers as doorbell between host and controller.
//
// Both views work on the words of the virtual card's register page
// (zmu/simboard/vcard.h), so a host process and the board program see the same
// state.
//
// Controller view (PioFlags, block at 0xFF1FF500, 32-bit registers):
//   +0x10  bit 2: the interrupt line to the host. Reads 1 while raised;
//          writing the word with bit 2 clear drops it, with bit 2 set raises it.
//   +0x14  doorbell flag word. Reads bit 0 = 0 while a command doorbell is
//          pending, bit 11 = 0 while a console doorbell is pending (the flags
//          are active low for the controller), bit 2 = the line to the host.
//          Writing 1 (or 0x800) acknowledges the pending doorbell, writing 4
//          raises the line to the host.
//   +0x24  the host's enable mask of its interrupt (read only here).
// poll() raises interrupt line 22 while a doorbell is pending.
//
// Host view (HostRegisterWindow, the 1 MiB register window of PCI BAR4):
//   +0xFF0F0  board timer (counts up at the bus clock)
//   +0xFF514  write 1: command doorbell, 2048: console doorbell, 4:
//             acknowledge the interrupt to the host; read: bit 2 the cause
//   +0xFF524  interrupt enable, bit 2
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/vcard.h"
#include "zmu/simboard/busclock.h"

#include <functional>

namespace zmu::simboard {

inline constexpr int kMailboxIrqLine = 22;
inline constexpr uint32_t kPioLineReg = 0x10;
inline constexpr uint32_t kPioDoorbellReg = 0x14;
inline constexpr uint32_t kPioEnableReg = 0x24;

class PioFlags : public board::Reg32Block {
  public:
    PioFlags(board::vcard::VcardRegs& regs, IrqRaiser raise_irq)
        : regs_(regs), raise_irq_(std::move(raise_irq)) {}

    uint32_t size() const override { return 0x100; }
    uint32_t read32(uint32_t off) override;

    // Raises line 22 when a doorbell is pending; returns whether it did.
    bool poll();

  protected:
    uint32_t written(uint32_t off) override { return off < 0x100 ? shadow_[off / 4] : 0; }
    void store(uint32_t off, uint32_t v, uint32_t mask) override;

  private:
    board::vcard::VcardRegs& regs_;
    IrqRaiser raise_irq_;
    uint32_t shadow_[0x40] = {};
};

class HostRegisterWindow : public board::Reg32Block {
  public:
    // `now_ns` gives CLOCK_MONOTONIC-based time for the board timer.
    HostRegisterWindow(board::vcard::VcardRegs& regs, std::function<int64_t()> now_ns)
        : regs_(regs), now_ns_(std::move(now_ns)) {}

    uint32_t size() const override { return 0x100000; }
    uint32_t read32(uint32_t off) override;

  protected:
    uint32_t written(uint32_t) override { return 0; }
    void store(uint32_t off, uint32_t v, uint32_t mask) override;

  private:
    board::vcard::VcardRegs& regs_;
    std::function<int64_t()> now_ns_;
};

}  // namespace zmu::simboard
