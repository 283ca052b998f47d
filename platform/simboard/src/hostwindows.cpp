/*
 * Serves bus accesses for two windows onto host-side storage. HostRamWindow picks its target
 * afresh on each access: the mode word in regs_ sends it either to the byte array ram_ or to the
 * flash model. HostMemoryWindow turns an offset into a bus address and works through the pointer
 * that memory_ gives for it. Both assemble values low byte first, whatever the byte order of the
 * machine running the simulation; a range that does not fit reads as 0 and drops writes.
 */
#include "zmu/simboard/hostwindows.h"

#include <cstring>

namespace zmu::simboard {

namespace vc = board::vcard;

// ---- HostRamWindow ------------------------------------------------------------------------------

bool HostRamWindow::flash_mode() const {
    return vc::word(regs_.window_mode).load(std::memory_order_acquire) == vc::kWindowFlash;
}

uint64_t HostRamWindow::get(uint32_t off, uint32_t width) const {
    uint64_t v = 0;
    // Subtracting after the first test keeps the sum from wrapping. With 0x1000 bytes, offset
    // 0xFFE and width 4, only 2 bytes remain, so nothing is read.
    if (off <= ram_.size() && width <= ram_.size() - off)
        for (uint32_t i = 0; i < width; ++i) v |= uint64_t{ram_[off + i]} << (8 * i);
    return v;
}

void HostRamWindow::put(uint32_t off, uint64_t v, uint32_t width) {
    if (off <= ram_.size() && width <= ram_.size() - off)
        for (uint32_t i = 0; i < width; ++i) ram_[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t HostRamWindow::read8(uint32_t off) {
    if (!flash_mode()) return static_cast<uint8_t>(get(off, 1));
    return flash_ ? flash_->read8(off) : 0;
}
uint16_t HostRamWindow::read16(uint32_t off) {
    if (!flash_mode()) return static_cast<uint16_t>(get(off, 2));
    return flash_ ? flash_->read16(off) : 0;
}
uint32_t HostRamWindow::read32(uint32_t off) {
    if (!flash_mode()) return static_cast<uint32_t>(get(off, 4));
    return flash_ ? flash_->read32(off) : 0;
}
void HostRamWindow::write8(uint32_t off, uint8_t v) {
    if (!flash_mode())
        put(off, v, 1);
    else if (flash_)
        flash_->write8(off, v);
}
void HostRamWindow::write16(uint32_t off, uint16_t v) {
    if (!flash_mode())
        put(off, v, 2);
    else if (flash_)
        flash_->write16(off, v);
}
void HostRamWindow::write32(uint32_t off, uint32_t v) {
    if (!flash_mode())
        put(off, v, 4);
    else if (flash_)
        flash_->write32(off, v);
}

// ---- HostMemoryWindow ---------------------------------------------------------------------------

uint8_t* HostMemoryWindow::host(uint32_t off, uint32_t width) {
    if (off >= kHostWindowSize || width > kHostWindowSize - off) return nullptr;
    // The offset replaces the low bits of base_, which works only while kHostWindowSize is a power
    // of two.
    const uint32_t bus = (base_ & ~(kHostWindowSize - 1)) | off;
    return memory_.at(bus, width);
}

uint64_t HostMemoryWindow::get(uint32_t off, uint32_t width) {
    const uint8_t* p = host(off, width);
    uint64_t v = 0;
    if (p != nullptr)
        for (uint32_t i = 0; i < width; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}

void HostMemoryWindow::put(uint32_t off, uint64_t v, uint32_t width) {
    uint8_t* p = host(off, width);
    if (p != nullptr)
        for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool HostMemoryWindow::write_block(uint32_t off, std::span<const uint8_t> data) {
    if (data.empty()) return true;
    // Must precede the cast below, or a length over 32 bits could wrap to a small one.
    if (data.size() > kHostWindowSize) return false;
    uint8_t* p = host(off, static_cast<uint32_t>(data.size()));
    if (p == nullptr) return false;
    std::memcpy(p, data.data(), data.size());
    return true;
}

}  // namespace zmu::simboard
