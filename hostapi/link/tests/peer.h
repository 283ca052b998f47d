// The controller end of a simulated adapter played by the test itself: replies are queued before
// a call, and what the host sent is collected after it. The queues are deep, so a whole exchange
// fits without a second thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "zmu/portio/adapter.h"
#include "zmu/testing/t4bases.h"

namespace zmu::testing {

using Bytes = std::vector<std::uint8_t>;

// Appends with resize and memcpy (GCC 12 warns wrongly about inserts of byte ranges).
inline void Append(Bytes& b, const void* p, std::size_t n) {
    const std::size_t at = b.size();
    b.resize(at + n);
    if (n > 0) std::memcpy(b.data() + at, p, n);
}
inline void PutInt(Bytes& b, std::int32_t v) {
    Append(b, &v, 4);
}
inline void PutDouble(Bytes& b, double v) {
    Append(b, &v, 8);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) Append(all, p.data(), p.size());
    return all;
}
inline Bytes Int(std::int32_t v) {
    Bytes b;
    PutInt(b, v);
    return b;
}
inline Bytes Double(double v) {
    Bytes b;
    PutDouble(b, v);
    return b;
}

class TestPeer {
  public:
    explicit TestPeer(std::uint32_t base, std::uint32_t depth = portio::kMaxDepth)
        : adapter_(portio::Adapter::Create(base, depth)) {}
    bool ok() const { return adapter_ != nullptr; }
    portio::Adapter& adapter() { return *adapter_; }

    void Queue(const Bytes& reply) {
        const std::size_t given =
            adapter_->Give(reply.data(), reply.size(), adapter_->Resets(),
                           portio::Adapter::Clock::now() + std::chrono::seconds(5));
        ASSERT_EQ(given, reply.size());
    }
    Bytes Sent() {
        Bytes all(portio::kMaxDepth);
        all.resize(adapter_->TakeMany(all.data(), all.size()));
        return all;
    }
    // Queues the reply, runs the call, returns what the host sent.
    Bytes Exchange(const Bytes& reply, const std::function<void()>& call) {
        Queue(reply);
        call();
        return Sent();
    }
    std::size_t Unread() const { return adapter_->PendingToHost(); }

  private:
    std::unique_ptr<portio::Adapter> adapter_;
};

}  // namespace zmu::testing
