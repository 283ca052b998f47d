// The kit's port access over the simulated adapters.
#include "zmu/portio/kit.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "claims.h"
#include "zmu/portio/adapter.h"

namespace zmu::portio {

namespace {

// Offers port access as a table of functions that reach adapters through the shared claims. A
// caller opens, claims a base, then reads and writes; the open flag is checked by the claim alone,
// while transfers depend on the claimed slot.
std::atomic<int> kit_open{0};

std::int32_t KitOpen() {
    kit_open.store(1);
    return 0;
}

// A flag, not a count: one close undoes several opens. Claims stay.
void KitClose() {
    kit_open.store(0);
}

std::string KitErrorText(std::int32_t code) {
    switch (code) {
        case kKitNoAdapter:
            return "no link adapter answers at these ports";
        case kKitBadRange:
            return "the range is not one link adapter's 32 ports";
        case kKitNotOpen:
            return "the driver is not open";
        default:
            return "unknown error";
    }
}

std::int32_t KitClaim(std::uint32_t first, std::uint32_t count, std::uint32_t) {
    if (kit_open.load() == 0) return kKitNotOpen;
    if (count != kAdapterPorts || !ValidBase(first)) return kKitBadRange;
    return Claims().Claim(first) != nullptr ? 0 : kKitNoAdapter;
}

std::uint8_t KitIn(std::uint32_t port) {
    Adapter* a = Claims().Find(port);
    // Bases are multiples of 32, so the remainder is the register offset: 0x2A1 gives 1.
    return a != nullptr ? a->In(port % kAdapterPorts) : 0xFF;
}

void KitOut(std::uint32_t port, std::uint8_t value) {
    if (Adapter* a = Claims().Find(port)) a->Out(port % kAdapterPorts, value);
}

void KitIdle(std::uint32_t port, std::chrono::microseconds limit) {
    if (Adapter* a = Claims().Find(port)) {
        a->WaitHost(a->HostBell(), limit);
        return;
    }
    // Without an adapter there is no bell, so the full limit is slept.
    std::this_thread::sleep_for(limit);
}

constexpr KitServices kKit{KitOpen, KitClose, KitErrorText, KitClaim, KitIn, KitOut, KitIdle};

}  // namespace

const KitServices& Kit() {
    return kKit;
}

}  // namespace zmu::portio
