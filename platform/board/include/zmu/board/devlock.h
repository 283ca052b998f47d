// A device's lock that is taken only where more than one thread reaches the device: in real time
// the board's events run on a thread of their own beside the contexts that access the devices; in
// simulated and paced time one thread runs the board, makes every access and fires every event
// (other threads post to it), and an uncontended lock and unlock per register access was a tenth
// of the simulation's time.
#pragma once

#include <mutex>

#include "zmu/board/kernel.h"

namespace zmu::board {

// The lock a device of `kernel` needs: `lock` in real time, none otherwise.
inline std::mutex* device_lock_for(const Kernel& kernel, std::mutex& lock) {
    return kernel.mode() == TimeMode::RealTime ? &lock : nullptr;
}

// Holds `lock` for its scope; a null lock is no lock.
class OptionalLock {
public:
    explicit OptionalLock(std::mutex* lock) : lock_(lock) {
        if (lock_ != nullptr) lock_->lock();
    }
    ~OptionalLock() {
        if (lock_ != nullptr) lock_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    std::mutex* lock_;
};

}  // namespace zmu::board
