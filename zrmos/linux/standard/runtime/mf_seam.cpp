/*
 * Drives the board LEDs and the host interrupt line through register writes, and passes a fixed
 * set of task-control codes on to NCCommand. If the register window cannot be mapped, the line
 * keeps its state and the caller is not told.
 */
#include "mf_seam.h"

#include "boarddev.h"
#include "tasks/task_seam.h"
#include "zmu/board/iomap.h"
#include "zmu/board/log.h"

namespace {
constexpr std::uint32_t kPioFlags = 0xFF1FF500;
constexpr std::uint32_t kLedPort = 0x1000;
}  // namespace

void LedsOff() {
    EpmChip.set8(kLedPort, 0x04);  // red
    EpmChip.set8(kLedPort, 0x02);  // yellow
    EpmChip.set8(kLedPort, 0x01);  // green
    MFWrIrqPc(1);
}

void MFWrIrqPc(std::int32_t v) {
    const zmu::board::RegWindow pio = zmu::board::ioremap(kPioFlags);
    if (!pio) return;
    if (v == 1) {
        // Clears bit 2 alone and writes the other bits back as read: 0x17 becomes 0x13.
        pio.write32(0x10, pio.read32(0x10) & ~0x4u);
    } else {
        pio.write32(0x14, 4);
    }
}

std::int32_t MFCncTaskControl(std::int32_t code, std::int32_t task) {
    switch (code) {
        case 57:
        case 58:
        case 59:
        case 60:
        case 209:
        case 210:
        case 211:
        case 212:
        case 213:
        case 2052:
            return NCCommand(code, task);
        default:
            zmu::board::printk(KERN_ERR "unknown opcode %i in CncTaskControl for Task %i\n", code,
                               task);
            return 0;
    }
}
