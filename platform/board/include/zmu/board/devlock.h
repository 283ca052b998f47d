// A device's lock that is taken only where more than one thread reaches the device: in real time
// the board's events run on a thread of their own beside the contexts that access the devices; in
// simulated and paced time one thread runs the board, makes every access and fires every event
// (other threads post to it), and an uncontended lock and unlock per register access was a tenth
// of the simulation's time.
#pragma once

#include <atomic>
#include <cstdint>

#include "zmu/board/kernel.h"

namespace zmu::board {

// The lock itself: held for one register access or one device event, a few hundred times a
// sample and almost never contended, so taking and releasing it is one atomic instruction each,
// in line (a std::mutex was two calls into the C library per access). A thread that finds it
// taken sleeps on its word (the contexts share one core by default, where spinning would only
// keep the holder from running). Like std::mutex, it does not lend its holder priority.
class DeviceLock {
public:
    void lock() {
        uint32_t free = kFree;
        if (!word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            lock_contended();
    }
    void unlock() {
        if (word_.exchange(kFree, std::memory_order_release) == kWaitedFor) wake_one();
    }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kWaitedFor = 2;
    void lock_contended();
    void wake_one();
    std::atomic<uint32_t> word_{kFree};
};

// The lock a device of `kernel` needs: `lock` in real time, none otherwise.
inline DeviceLock* device_lock_for(const Kernel& kernel, DeviceLock& lock) {
    return kernel.mode() == TimeMode::RealTime ? &lock : nullptr;
}

// Holds `lock` for its scope; a null lock is no lock.
class OptionalLock {
public:
    explicit OptionalLock(DeviceLock* lock) : lock_(lock) {
        if (lock_ != nullptr) lock_->lock();
    }
    ~OptionalLock() {
        if (lock_ != nullptr) lock_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    DeviceLock* lock_;
};

}  // namespace zmu::board
