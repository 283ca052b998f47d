// The board's own locks.
//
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
        if (!word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                           std::memory_order_relaxed))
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

// A priority-inheriting lock on a futex word that holds its owner's thread id: a free lock is
// taken by one compare-and-swap of the caller's id and released by one back to 0, in line and
// without a system call; a thread that finds it taken asks the system to queue it and to lend
// the owner its priority (FUTEX_LOCK_PI), and the owner's release then goes through the system
// (FUTEX_UNLOCK_PI), which hands the lock to the most urgent waiter. Priority inheritance is
// therefore exactly that of a priority-inheriting pthread mutex, without the C library's general
// paths around the free case. Not recursive; unlocking a lock the caller does not hold aborts.
class PiLock {
  public:
    void lock() {
        uint32_t free = 0;
        if (!word_.compare_exchange_strong(free, thread_id(), std::memory_order_acquire,
                                           std::memory_order_relaxed))
            lock_contended();
    }
    void unlock() {
        uint32_t mine = thread_id();
        if (!word_.compare_exchange_strong(mine, 0, std::memory_order_release,
                                           std::memory_order_relaxed))
            unlock_contended();
    }
    // Whether the calling thread holds it.
    bool held_by_caller() const {
        return (word_.load(std::memory_order_relaxed) & kOwnerMask) == thread_id();
    }

    // The calling thread's id as the system knows it (cached per thread, renewed in a forked
    // child).
    static uint32_t thread_id() {
        const uint32_t t = tls_thread_id;
        return t != 0 ? t : renew_thread_id();
    }
    // Reads the id anew (a forked child's only thread has a new one).
    static uint32_t renew_thread_id();

  private:
    static constexpr uint32_t kOwnerMask = 0x3fffffff;  // without the waiters and owner-died bits
    void lock_contended();
    void unlock_contended();
    static constinit thread_local uint32_t tls_thread_id;
    std::atomic<uint32_t> word_{0};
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
