/*
 * Keeps the one link of the process and puts the same checks before every transfer, whichever
 * transport is bound. Bind has to run before a transfer or a port write, since these go through
 * the bound table without a test. A transport opens with BeginOpen, reaches its adapter and
 * finishes with EndOpen; Read and Write then pass through Transfer to the transport's move
 * function.
 */
#include "porttransport.h"

#include "zmu/portio/adapter.h"

namespace zmu::link::ports {

namespace {

LinkState link;
const Transport* bound = nullptr;

std::int32_t Transfer(std::int32_t handle, std::uint8_t* bytes, std::int32_t length, bool reading) {
    if (!Holds(handle)) return -1;
    // Only the low 16 bits count: 65536 gives 0 and so -2, while 65537 moves one byte.
    const std::int32_t count = length & 0xFFFF;
    if (count == 0) return -2;
    if (link.failures > 600) return -3;
    return bound->move(bytes, count, reading);
}

}  // namespace

LinkState& Link() {
    return link;
}

std::int32_t BeginOpen(std::int32_t base) {
    // The link is closed before the base is checked, so an open that fails later leaves no usable
    // handle behind.
    link.handle = -1;
    link.failures = 0;
    if (base == 0) base = 0x300;
    return portio::ValidBase(static_cast<std::uint32_t>(base)) ? base : -1;
}

std::int32_t EndOpen(std::int32_t base) {
    link.base = base;
    link.handle = 1;
    return 1;
}

bool Bind(const Transport& transport) {
    bound = &transport;
    return true;
}

bool Holds(std::int32_t handle) {
    return link.handle == 1 && handle == link.handle;
}

std::int32_t Read(std::int32_t handle, void* buffer, std::int32_t length) {
    return Transfer(handle, static_cast<std::uint8_t*>(buffer), length, true);
}

std::int32_t Write(std::int32_t handle, const void* data, std::int32_t length) {
    return Transfer(handle, static_cast<std::uint8_t*>(const_cast<void*>(data)), length, false);
}

std::int32_t Reset(std::int32_t handle) {
    if (!Holds(handle)) return -1;
    bound->line(portio::kAnalyse, 0);
    bound->line(portio::kResetError, 0);
    bound->line(portio::kResetError, 1);
    bound->line(portio::kResetError, 0);
    return 1;
}

std::int32_t SetFast(std::int32_t flag) {
    link.fast = flag;
    return flag;
}

std::int32_t SelectIrq(std::int32_t line) {
    static constexpr std::int32_t kLines[] = {3, 5, 11, 15};
    for (std::uint8_t k = 0; k < 4; ++k) {
        if (kLines[k] != line) continue;
        bound->out(portio::kInterruptSelect, k);
        bound->out(portio::kInterruptEnable, 16);
        return line;
    }
    bound->out(portio::kInterruptEnable, 0);
    return 0;
}

std::int32_t SelectWindow(std::int32_t address) {
    if (address > 0xFF00) {
        bound->out(portio::kWindow, 0);
        return 0;
    }
    // An address of 0xD000 selects page 0xD0.
    const std::int32_t page = address >> 8;
    bound->out(portio::kWindow, static_cast<std::uint8_t>(page));
    return page;
}

void PresetFailures(std::int32_t count) {
    link.failures = count;
}
std::int32_t Failures() {
    return link.failures;
}

}  // namespace zmu::link::ports
