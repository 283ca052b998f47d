// The adapters this process has attached, one slot per base port, shared by the kit's port access
// and the card driver's. A slot is attached again at every claim when its adapter's object was
// replaced (a controller program restarted on the base); the mapping it had stays until the
// process ends, because a port access of another thread may still be using it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zmu/portio/adapter.h"

namespace zmu::portio {

class AdapterClaims {
  public:
    // The adapter at `base`, attached afresh when the object there is not the one held; null
    // when no adapter with a live owner is there.
    Adapter* Claim(std::uint32_t base);
    // The claimed adapter that holds `port`, or null.
    Adapter* Find(std::uint32_t port) const {
        const std::uint32_t base = port & ~(kAdapterPorts - 1);
        if (!ValidBase(base)) return nullptr;
        return slots_[(base - kFirstBase) / kAdapterPorts].load(std::memory_order_acquire);
    }

  private:
    static constexpr std::size_t kSlots = (kLastBase + 1 - kFirstBase) / kAdapterPorts;
    std::mutex lock_;
    std::array<std::atomic<Adapter*>, kSlots> slots_{};
    std::array<unsigned long, kSlots> inodes_{};
    std::vector<std::unique_ptr<Adapter>> kept_;
};

AdapterClaims& Claims();

}  // namespace zmu::portio
