/*
 * Gives two register views of the mailbox state in regs_, one for each side. HostRegisterWindow
 * rings doorbells and acknowledges the host interrupt; PioFlags shows and takes those doorbells
 * and raises or drops the host interrupt. poll links the two by calling raise_irq_ while a
 * doorbell is pending.
 */
#include "zmu/simboard/pio.h"

namespace zmu::simboard {

using namespace board::vcard;

namespace {
constexpr uint32_t kDoorbells = kDoorbellCommand | kDoorbellConsole;
}

uint32_t PioFlags::read32(uint32_t off) {
    uint32_t line = word(regs_.host_irq).load(std::memory_order_acquire) & kHostIrqBit;
    switch (off & ~3u) {
        case kPioLineReg:
            return line;
        case kPioDoorbellReg: {
            uint32_t pending = word(regs_.doorbell).load(std::memory_order_acquire) & kDoorbells;
            // Doorbell bits read inverted: a pending one is 0 and an idle one is 1. The host
            // interrupt bit is not inverted.
            return (kDoorbells & ~pending) | line;
        }
        case kPioEnableReg:
            return word(regs_.host_irq_enable).load(std::memory_order_acquire);
        default:
            return 0;
    }
}

void PioFlags::store(uint32_t off, uint32_t v, uint32_t) {
    if (off < 0x100) shadow_[off / 4] = v;
    // Offsets must match exactly here, whereas read32 rounds them down to a word.
    switch (off) {
        case kPioLineReg:
            if (v & kHostIrqBit)
                raise_host_irq(regs_);
            else
                drop_host_irq(regs_);
            break;
        case kPioDoorbellReg:
            take_doorbell(regs_, v & kDoorbells);
            // A clear bit leaves the line alone here, unlike kPioLineReg, where it drops the line.
            if (v & kHostIrqBit) raise_host_irq(regs_);
            break;
        default:
            break;
    }
}

// Signals again on every call until the doorbell is taken, and returns true even with no callback
// set.
bool PioFlags::poll() {
    if (!(word(regs_.doorbell).load(std::memory_order_acquire) & kDoorbells)) return false;
    if (raise_irq_) raise_irq_(kMailboxIrqLine);
    return true;
}

uint32_t HostRegisterWindow::read32(uint32_t off) {
    switch (off & ~3u) {
        case 0xFF0F0:
            return board_timer(regs_, now_ns_());
        case 0xFF514:
            return word(regs_.host_irq).load(std::memory_order_acquire);
        case 0xFF524:
            return word(regs_.host_irq_enable).load(std::memory_order_acquire);
        default:
            return 0;
    }
}

void HostRegisterWindow::store(uint32_t off, uint32_t v, uint32_t) {
    switch (off) {
        case 0xFF514:
            // One write can both ring and acknowledge, though reading this offset shows only
            // host_irq.
            if (v & kDoorbells) ring_doorbell(regs_, v & kDoorbells);
            if (v & kHostIrqBit) ack_host_irq(regs_);
            break;
        case 0xFF524:
            word(regs_.host_irq_enable).store(v & kHostIrqBit, std::memory_order_release);
            break;
        default:
            break;
    }
}

}  // namespace zmu::simboard
