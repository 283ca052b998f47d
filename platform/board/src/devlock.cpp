// The device lock's slow half (devlock.h): a futex word, 2 while a thread sleeps on it.
#include "zmu/board/devlock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zmu::board {

void DeviceLock::lock_contended() {
    // Marked as waited for by whoever takes it from here on, until a release finds it free: the
    // release that sees the mark wakes one sleeper, which marks it again while others may sleep.
    while (word_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kWaitedFor, nullptr, nullptr, 0);
}

void DeviceLock::wake_one() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace zmu::board
