// Time as the simulated devices see it.
//
// Devices are passive: they never run on their own. Board time (ns) comes
// from the clock callback that the board core hands in (a plain function
// with its context, or a std::function). On the real board
// every local-bus access takes time, and programs rely on it: a driver that
// polls a DMA completion, an SSI frame or a FIFO flag in a tight loop sees it
// change after so many reads. The BusClock charges each register access a
// fixed cost so that such loops end after the number of accesses the
// hardware would need:
//  - with a charge callback (simulated time), each access hands its cost to
//    the board core, which advances virtual time by it, as a processor busy
//    on the bus would; device time is then board time;
//  - without one (real time, where board time moves by itself), device time
//    is the later of board time and the previous access plus the cost.
// All devices on one bus share one BusClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace zmu::simboard {

class alignas(64) BusClock {
  public:
    // Board time as a plain function of a context pointer: the board core hands its clock in
    // without a std::function between (devices read board time at every access they make
    // outside a pinned one).
    using BoardNow = uint64_t (*)(void* context);

    BusClock(BoardNow board_now, void* context, uint32_t access_ns = 100)
        : board_now_fn_(board_now), board_now_context_(context), access_ns_(access_ns) {}
    explicit BusClock(std::function<uint64_t()> board_now, uint32_t access_ns = 100,
                      std::function<void(uint64_t ns)> charge = nullptr)
        : board_now_fn_(&CallBoardNow),
          board_now_context_(&board_now_),
          access_ns_(access_ns),
          charged_(static_cast<bool>(charge)),
          board_now_(std::move(board_now)),
          charge_(std::move(charge)) {}
    BusClock(const BusClock&) = delete;
    BusClock& operator=(const BusClock&) = delete;

    // Device time of a register access happening now; advances the bus.
    uint64_t access() {
        const uint64_t t = t_.load(std::memory_order_relaxed);
        if (charged_) {
            charge_(access_ns_);
            uint64_t b = board_now();
            t_.store(b > t ? b : t, std::memory_order_relaxed);
            return t_.load(std::memory_order_relaxed);
        }
        const uint64_t b = board_now();
        const uint64_t next = (b > t ? b : t) + access_ns_;
        t_.store(next, std::memory_order_relaxed);
        return next;
    }
    // Device time without an access (for next-event queries).
    uint64_t now() const {
        uint64_t b = board_now();
        const uint64_t t = t_.load(std::memory_order_relaxed);
        return b > t ? b : t;
    }
    // Board time as the devices see it: the pinned time while the board core holds one (below),
    // otherwise the clock callback's.
    uint64_t board_now() const { return pinned_ ? pinned_ns_ : board_now_fn_(board_now_context_); }
    // The board core reads board time once per register access and pins it here for the
    // devices, which then read it without asking the board again; unpin() ends the access. (Only
    // without a charge callback: a charged access moves board time on.)
    void pin(uint64_t board_ns) {
        pinned_ns_ = board_ns;
        pinned_ = true;
    }
    void unpin() { pinned_ = false; }
    // Whether an access now takes its time from the pinned board time without calling out (pinned,
    // no charge callback): access_pinned() then does what access() would.
    bool pinned_plain() const { return pinned_ && !charged_; }
    uint64_t access_pinned() {
        const uint64_t t = t_.load(std::memory_order_relaxed);
        const uint64_t next = (pinned_ns_ > t ? pinned_ns_ : t) + access_ns_;
        t_.store(next, std::memory_order_relaxed);
        return next;
    }
    // Device time of the last access (the bus is busy until then); any thread may ask.
    uint64_t last() const { return t_.load(std::memory_order_relaxed); }
    uint32_t access_ns() const { return access_ns_; }

  private:
    static uint64_t CallBoardNow(void* f) {
        return (*static_cast<std::function<uint64_t()>*>(f))();
    }

    // What an access reads and writes comes first, on one cache line (the clock is aligned to
    // one); the std::function callbacks of the general constructor follow.
    std::atomic<uint64_t> t_{0};
    uint64_t pinned_ns_ = 0;
    BoardNow board_now_fn_;
    void* board_now_context_;
    uint32_t access_ns_;
    bool pinned_ = false;
    bool charged_ = false;
    std::function<uint64_t()> board_now_;
    std::function<void(uint64_t)> charge_;
};

// How a device raises an interrupt line (the board core wires lines 50, 22...).
using IrqRaiser = std::function<void(int line)>;

}  // namespace zmu::simboard
