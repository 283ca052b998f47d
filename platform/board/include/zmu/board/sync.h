// Locks and waits between contexts: priority-inheriting mutexes with a lock
// order check, counting semaphores and completions.
//
// These objects may be globals that outlive one kernel; they hold no state of
// a kernel that has stopped.
#pragma once

#include <cstdint>
#include <memory>

#include "zmu/board/kernel.h"

namespace zmu::board {

namespace detail {
struct MutexCore;
struct SemaphoreCore;
struct CompletionCore;
}  // namespace detail

// Lock ranks: a context that holds a ranked mutex may only take mutexes of a
// higher rank. Rank 0 takes part in no order check.
namespace lock_rank {
inline constexpr int kUnranked = 0;
inline constexpr int kMailbox = 10;   // mxi_mutex: host commands and task steps
inline constexpr int kRealTime = 20;  // zrmos_rt_mutex: the sample cycle and axis data
}  // namespace lock_rank

// A priority-inheriting mutex. A lock that breaks the rank order, a lock by a
// context kind in `forbidden_contexts` (a mask of context_bit()s) or a second
// lock by its owner aborts with a report naming both locks and the context.
// try_lock checks the forbidden kinds only: a try never waits, so it cannot
// take part in a deadlock.
class Mutex {
  public:
    explicit Mutex(const char* name, int rank = lock_rank::kUnranked,
                   uint32_t forbidden_contexts = 0);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    const char* name() const;
    // The owning context, or null.
    Context* owner() const;

  private:
    std::unique_ptr<detail::MutexCore> core_;
};

// Holds a Mutex for a scope.
class MutexGuard {
  public:
    explicit MutexGuard(Mutex& m) : m_(m) { m_.lock(); }
    ~MutexGuard() { m_.unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    Mutex& m_;
};

// A counting semaphore; waiters are served by priority, then in order.
class Semaphore {
  public:
    explicit Semaphore(unsigned count = 0, const char* name = "semaphore");
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void down();
    bool try_down();
    // False when `timeout_ns` passed without the semaphore.
    bool down_timeout(int64_t timeout_ns);
    // 0 with the semaphore, or -EINTR when a signal to the waiting context came first (a free
    // semaphore is taken even with a signal pending).
    int down_interruptible();
    void up();
    unsigned count() const;

  private:
    std::unique_ptr<detail::SemaphoreCore> core_;
};

// A completion: wait() returns once per complete(); complete_all() releases
// every present and future waiter until reinit().
class Completion {
  public:
    explicit Completion(const char* name = "completion");
    ~Completion();
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void wait();
    // False when `timeout_ns` passed first.
    bool wait_timeout(int64_t timeout_ns);
    void complete();
    void complete_all();
    void reinit();
    bool done() const;

  private:
    std::unique_ptr<detail::CompletionCore> core_;
};

// Wakes every thread, of any process, that sleeps on the 32-bit word `word` of memory shared with
// the host (a futex word of the host mailbox: the host waits on it until the controller answers).
void wake_shared_word_waiters(std::uint32_t* word);

}  // namespace zmu::board
