/*
 * Simulates a DMA controller with four channels. A transfer copies its data at once, inside the
 * register write that starts it; only its end is delayed, the channel showing active until
 * done_at. No timer ends a transfer: each access to a channel first calls settle, which turns a
 * passed done_at into the normal-end status.
 */
#include "zmu/simboard/dma.h"

namespace zmu::simboard {

namespace {
// The order is the register layout: an entry's value is its offset in the channel divided by 8.
enum Reg { kChain, kSource, kDest, kCount, kSourceInc, kDestInc, kCcr, kCsr };
// Ends a descriptor chain that loops back on itself.
constexpr int kMaxDescriptors = 4096;
}  // namespace

void Dma::settle(Channel& c, uint64_t t) {
    if (c.active && t >= c.done_at) {
        c.active = false;
        c.status |= kDmcsrNormal;
    }
}

// Moves 4 bytes at a time when addresses and count are all multiples of 4, else single bytes, so a
// count of 6 goes bytewise. An increment register of 0 holds that address still. On a bus failure
// the registers keep their old values, but `bytes` still tells how much was moved.
bool Dma::copy(Channel& c, uint64_t src, uint64_t dst, uint64_t count, uint64_t& bytes) {
    uint32_t unit = (count % 4 == 0 && src % 4 == 0 && dst % 4 == 0) ? 4 : 1;
    bool src_fixed = c.reg[kSourceInc] == 0, dst_fixed = c.reg[kDestInc] == 0;
    for (uint64_t done = 0; done < count; done += unit) {
        auto v = bus_.read(src, unit);
        if (!v || !bus_.write(dst, *v, unit)) return false;
        if (!src_fixed) src += unit;
        if (!dst_fixed) dst += unit;
        bytes += unit;
    }
    c.reg[kSource] = src;
    c.reg[kDest] = dst;
    c.reg[kCount] = 0;
    return true;
}

void Dma::start(Channel& c, bool chained, uint64_t t) {
    uint64_t bytes = 0;
    bool ok = true;
    if (!chained) {
        ok = copy(c, c.reg[kSource], c.reg[kDest], c.reg[kCount], bytes);
    } else {
        uint64_t next = c.reg[kChain];
        int n = 0;
        while (ok && next != 0) {
            if (++n > kMaxDescriptors) {
                ok = false;
                break;
            }
            // A descriptor is four 64-bit words: next descriptor, source, destination, count. A
            // next address of 0 ends the chain.
            auto d0 = bus_.read(next, 8), d1 = bus_.read(next + 8, 8), d2 = bus_.read(next + 16, 8),
                 d3 = bus_.read(next + 24, 8);
            if (!d0 || !d1 || !d2 || !d3) {
                ok = false;
                break;
            }
            ok = copy(c, *d1, *d2, *d3, bytes);
            next = *d0;
            c.reg[kChain] = next;
        }
    }
    c.moved += bytes;
    if (!ok) {
        c.status |= kDmcsrError;
        c.active = false;
        return;
    }
    c.active = true;
    // With setup_ns 1000 and ns_per_byte 4, 512 bytes end 3048 ns after t.
    c.done_at = t + cfg_.setup_ns + bytes * cfg_.ns_per_byte;
}

uint64_t Dma::read64(uint32_t off) {
    uint64_t t = clock_.access();
    if (off == kDmaMasterControl) return master_;
    if (off >= 4 * kDmaChannelStride || off % 8) return 0;
    Channel& c = ch_[off / kDmaChannelStride];
    settle(c, t);
    int r = static_cast<int>((off % kDmaChannelStride) / 8);
    if (r == kCsr) return c.status | (c.active ? kDmcsrActive : 0);
    return c.reg[r];
}

void Dma::write64(uint32_t off, uint64_t v) {
    uint64_t t = clock_.access();
    if (off == kDmaMasterControl) {
        master_ = v;
        return;
    }
    if (off >= 4 * kDmaChannelStride || off % 8) return;
    Channel& c = ch_[off / kDmaChannelStride];
    settle(c, t);
    int r = static_cast<int>((off % kDmaChannelStride) / 8);
    switch (r) {
        case kCsr:
            // Status bits are cleared by writing 1 to them; the active bit is worked out at each
            // read and never stored.
            c.status &= ~(v & ~kDmcsrActive);
            return;
        case kCcr:
            c.reg[kCcr] = v;
            if (v & kDmccrReset) {
                c.active = false;
                c.status = 0;
            } else if ((v & kDmccrEnable) && (v & kDmccrStart) && !c.active) {
                start(c, false, t);
            }
            return;
        case kChain:
            c.reg[kChain] = v;
            // Writing a chain address starts a chained transfer only if the control register was
            // set up before, with enable on and start off. On an active channel the address is
            // just stored.
            if (v != 0 && (c.reg[kCcr] & kDmccrEnable) && !(c.reg[kCcr] & kDmccrStart) &&
                !(c.reg[kCcr] & kDmccrReset) && !c.active)
                start(c, true, t);
            return;
        default:
            c.reg[r] = v;
            return;
    }
}

// A 32-bit access reaches the low half of a 64-bit register; the high half
// of a register written this way is cleared (the controller's driver only
// uses 64-bit accesses).
uint32_t Dma::read32(uint32_t off) {
    uint64_t v = read64(off & ~7u);
    return static_cast<uint32_t>((off & 4) ? v >> 32 : v);
}

void Dma::write32(uint32_t off, uint32_t v) {
    if (off & 4) return;
    write64(off, v);
}

}  // namespace zmu::simboard
