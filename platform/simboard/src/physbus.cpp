/*
 * Routes a physical access to the device block whose region holds it, passing on the offset within
 * that region. read and write share find for the lookup, then choose the block's method by width.
 */
#include "zmu/simboard/physbus.h"

namespace zmu::simboard {

const PhysBus::Region* PhysBus::find(uint64_t addr, uint32_t width, uint32_t& off) const {
    // Must come before physical(), whose result is kept in 32 bits.
    if (addr > 0xFFFFFFFFu) return nullptr;
    uint32_t p = physical(addr);
    for (const Region& r : regions_) {
        // Written with differences so a region ending at 4 GiB cannot overflow. An access that
        // crosses the end of a region fails, even if another region follows.
        if (p >= r.base && p - r.base < r.size && width <= r.size - (p - r.base)) {
            off = p - r.base;
            return &r;
        }
    }
    return nullptr;
}

std::optional<uint64_t> PhysBus::read(uint64_t addr, uint32_t width) {
    uint32_t off = 0;
    const Region* r = find(addr, width, off);
    if (!r) return std::nullopt;
    switch (width) {
        case 1:
            return r->block->read8(off);
        case 2:
            return r->block->read16(off);
        case 4:
            return r->block->read32(off);
        case 8:
            return r->block->read64(off);
        default:
            // A width such as 3 fails here although a region was found.
            return std::nullopt;
    }
}

// True means a block received the value; what the block does with it is not reported.
bool PhysBus::write(uint64_t addr, uint64_t v, uint32_t width) {
    uint32_t off = 0;
    const Region* r = find(addr, width, off);
    if (!r) return false;
    switch (width) {
        case 1:
            r->block->write8(off, static_cast<uint8_t>(v));
            return true;
        case 2:
            r->block->write16(off, static_cast<uint16_t>(v));
            return true;
        case 4:
            r->block->write32(off, static_cast<uint32_t>(v));
            return true;
        case 8:
            r->block->write64(off, v);
            return true;
        default:
            return false;
    }
}

}  // namespace zmu::simboard
