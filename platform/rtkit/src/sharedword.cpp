/*
 * Puts the caller to sleep in the kernel while a shared word still holds the expected value, for a
 * limited time or without limit.
 */
#include "zmu/rtkit/sharedword.h"

#include <cerrno>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zmu::rtkit {

bool wait_shared_word(std::uint32_t* word, std::uint32_t expected, std::int64_t timeout_ns) {
    struct timespec ts {};
    struct timespec* limit = nullptr;
    if (timeout_ns >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
        limit = &ts;
    }
    // A futex word shared between processes: no FUTEX_PRIVATE_FLAG.
    const long rc = syscall(SYS_futex, word, FUTEX_WAIT, expected, limit, nullptr, 0);
    // A changed word (EAGAIN) or a signal also gives true, so callers must recheck the word.
    return !(rc != 0 && errno == ETIMEDOUT);
}

}  // namespace zmu::rtkit
