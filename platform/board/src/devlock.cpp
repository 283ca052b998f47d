// The slow halves of the board's own locks (devlock.h): a device lock's futex word is 2 while a
// thread sleeps on it; a priority-inheriting lock waits and hands over through the system.
#include "zmu/board/devlock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zmu::board {

void DeviceLock::lock_contended() {
    // Marked as waited for by whoever takes it from here on, until a release finds it free: the
    // release that sees the mark wakes one sleeper, which marks it again while others may sleep.
    while (word_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kWaitedFor,
                nullptr, nullptr, 0);
}

void DeviceLock::wake_one() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

namespace {

[[noreturn]] void pi_lock_failed(const char* what, int err) {
    std::fprintf(stderr, "board: %s of a priority-inheriting lock failed: %s\n", what,
                 std::strerror(err));
    std::abort();
}

long pi_futex(std::atomic<uint32_t>& word, int op) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, 0, nullptr, nullptr, 0);
}

// A forked child's only thread is the one that forked, under a new id.
[[maybe_unused]] const int kRenewIdInChild =
    pthread_atfork(nullptr, nullptr, [] { PiLock::renew_thread_id(); });

}  // namespace

constinit thread_local uint32_t PiLock::tls_thread_id = 0;

uint32_t PiLock::renew_thread_id() {
    tls_thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
    return tls_thread_id;
}

void PiLock::lock_contended() {
    // The system takes the lock for us once it is free (also when it became free meanwhile) and
    // lends the owner our priority while we wait. EAGAIN: the owner is on its way out; again.
    while (pi_futex(word_, FUTEX_LOCK_PI_PRIVATE) != 0) {
        if (errno != EINTR && errno != EAGAIN) pi_lock_failed("locking", errno);
    }
    // The system call orders memory already; the acquire (paired with the release below) says so
    // to the language and to the thread sanitizer.
    (void)word_.load(std::memory_order_acquire);
}

void PiLock::unlock_contended() {
    // Waiters are queued (or the owner died mark is set): the system hands the lock over.
    word_.fetch_or(0, std::memory_order_release);  // see lock_contended
    if (pi_futex(word_, FUTEX_UNLOCK_PI_PRIVATE) != 0) pi_lock_failed("unlocking", errno);
}

}  // namespace zmu::board
