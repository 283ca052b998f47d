// Mutexes (lock rules here, locking in the time mode), semaphores and
// completions.
#include "zmu/board/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kernel_impl.h"

namespace zmu::board {

namespace detail {

struct SemaphoreCore {
    const char* name;
    unsigned count;
    WaitQueue waiters;
    uint64_t kernel_serial = 0;
};

struct CompletionCore {
    const char* name;
    unsigned done = 0;  // UINT_MAX after complete_all
    WaitQueue waiters;
    uint64_t kernel_serial = 0;
};

namespace {

// Forgets waiters of a kernel that has stopped (state lock held).
template <class Core>
void adopt(KernelBase& k, Core& c) {
    if (c.kernel_serial != k.serial()) {
        c.waiters.head = nullptr;
        c.kernel_serial = k.serial();
    }
}

void adopt_mutex(KernelBase& k, MutexCore& m) {
    if (m.kernel_serial.load(std::memory_order_acquire) == k.serial()) return;
    KernelBase::Guard g(k);
    if (m.kernel_serial.load(std::memory_order_relaxed) != k.serial()) {
        m.owner.store(nullptr, std::memory_order_relaxed);
        m.waiters.head = nullptr;
        m.kernel_serial.store(k.serial(), std::memory_order_release);
    }
}

void check_lock_rules(KernelBase& k, Ctx& self, MutexCore& m, bool trying) {
    if (k.stopping()) return;
    if (m.forbidden & context_bit(self.kind())) {
        k.fatal("lock rule violated: context '%s' (%s) takes %s, which %s contexts must never take",
                self.name().c_str(), context_kind_name(self.kind()), m.name,
                context_kind_name(self.kind()));
    }
    if (trying) return;
    if (m.owner.load(std::memory_order_relaxed) == &self) {
        k.fatal("deadlock: context '%s' (%s) takes %s, which it already holds", self.name().c_str(),
                context_kind_name(self.kind()), m.name);
    }
    if (m.rank == lock_rank::kUnranked) return;
    for (int i = 0; i < self.nheld; ++i) {
        MutexCore* h = self.held[i];
        if (h->rank != lock_rank::kUnranked && h->rank >= m.rank) {
            k.fatal(
                "lock order violated: context '%s' (%s) takes %s while holding %s; %s must be "
                "taken before %s",
                self.name().c_str(), context_kind_name(self.kind()), m.name, h->name, m.name,
                h->name);
        }
    }
}

// The common wait of semaphores and completions: true when `take` succeeded
// at once or a waker handed the unit over before `deadline`.
template <class Core, class Take>
bool wait_for_unit(const char* call, const char* what, Core& c, Take take, int64_t deadline) {
    KernelBase& k = KernelBase::get(call);
    Ctx* self = k.self_for_blocking(call);
    KernelBase::Guard g(k);
    adopt(k, c);
    if (take()) {
        g.unlock();
        k.preempt_point();
        return true;
    }
    c.waiters.push(self);
    BlockResult r = k.block(*self, g, what, c.name, deadline);
    if (r == BlockResult::Woken) return true;
    c.waiters.remove(self);
    if (r == BlockResult::Stopped) {
        g.unlock();
        KernelBase::throw_stopped();
    }
    return false;
}

}  // namespace

}  // namespace detail

using detail::Ctx;
using detail::KernelBase;

// ---- Mutex ----

Mutex::Mutex(const char* name, int rank, uint32_t forbidden_contexts)
    : core_(std::make_unique<detail::MutexCore>(name, rank, forbidden_contexts)) {}
Mutex::~Mutex() = default;

void Mutex::lock() {
    KernelBase& k = KernelBase::get("mutex_lock");
    Ctx* self = k.self_for_blocking("mutex_lock");
    detail::adopt_mutex(k, *core_);
    detail::check_lock_rules(k, *self, *core_, false);
    k.mutex_lock(*self, *core_);
}

bool Mutex::try_lock() {
    KernelBase& k = KernelBase::get("mutex_trylock");
    Ctx* self = k.self_for_blocking("mutex_trylock");
    detail::adopt_mutex(k, *core_);
    detail::check_lock_rules(k, *self, *core_, true);
    if (core_->owner.load(std::memory_order_relaxed) == self) return false;
    return k.mutex_trylock(*self, *core_);
}

void Mutex::unlock() {
    KernelBase& k = KernelBase::get("mutex_unlock");
    Ctx* self = k.self_for_blocking("mutex_unlock");
    detail::adopt_mutex(k, *core_);
    k.mutex_unlock(*self, *core_);
}

const char* Mutex::name() const {
    return core_->name;
}

Context* Mutex::owner() const {
    auto* k = static_cast<KernelBase*>(Kernel::current());
    if (!k || core_->kernel_serial.load(std::memory_order_acquire) != k->serial()) return nullptr;
    return core_->owner.load(std::memory_order_relaxed);
}

// ---- Semaphore ----

Semaphore::Semaphore(unsigned count, const char* name)
    : core_(std::make_unique<detail::SemaphoreCore>(detail::SemaphoreCore{name, count, {}, 0})) {}
Semaphore::~Semaphore() = default;

void Semaphore::down() {
    down_timeout(Kernel::kForever);
}

bool Semaphore::down_timeout(int64_t timeout_ns) {
    auto& c = *core_;
    int64_t deadline = detail::deadline_after(KernelBase::get("down").clock_ns(), timeout_ns);
    return detail::wait_for_unit(
        "down", "semaphore", c,
        [&c] {
            if (c.count == 0) return false;
            --c.count;
            return true;
        },
        deadline);
}

int Semaphore::down_interruptible() {
    // The wait looks for a signal once per millisecond of board time.
    constexpr int64_t kSignalPollNs = 1'000'000;
    const Context* self = current_context();
    for (;;) {
        if (try_down()) return 0;
        if (self != nullptr && self->signal_pending()) return -EINTR;
        if (down_timeout(kSignalPollNs)) return 0;
    }
}

bool Semaphore::try_down() {
    KernelBase& k = KernelBase::get("down_trylock");
    KernelBase::Guard g(k);
    bool got = core_->count > 0;
    if (got) --core_->count;
    g.unlock();
    k.preempt_point();
    return got;
}

void Semaphore::up() {
    KernelBase& k = KernelBase::get("up");
    KernelBase::Guard g(k);
    detail::adopt(k, *core_);
    if (Ctx* w = core_->waiters.pop()) {
        k.wake(*w);  // the unit goes straight to the waiter
    } else {
        ++core_->count;
    }
    g.unlock();
    k.preempt_point();
}

unsigned Semaphore::count() const {
    KernelBase& k = KernelBase::get("semaphore count");
    KernelBase::Guard g(k);
    return core_->count;
}

// ---- Completion ----

Completion::Completion(const char* name)
    : core_(std::make_unique<detail::CompletionCore>(detail::CompletionCore{name, 0, {}, 0})) {}
Completion::~Completion() = default;

void Completion::wait() {
    wait_timeout(Kernel::kForever);
}

bool Completion::wait_timeout(int64_t timeout_ns) {
    auto& c = *core_;
    int64_t deadline =
        detail::deadline_after(KernelBase::get("wait_for_completion").clock_ns(), timeout_ns);
    return detail::wait_for_unit(
        "wait_for_completion", "completion", c,
        [&c] {
            if (c.done == 0) return false;
            if (c.done != UINT_MAX) --c.done;
            return true;
        },
        deadline);
}

void Completion::complete() {
    KernelBase& k = KernelBase::get("complete");
    KernelBase::Guard g(k);
    detail::adopt(k, *core_);
    if (Ctx* w = core_->waiters.pop()) {
        k.wake(*w);
    } else if (core_->done != UINT_MAX) {
        ++core_->done;
    }
    g.unlock();
    k.preempt_point();
}

void Completion::complete_all() {
    KernelBase& k = KernelBase::get("complete_all");
    KernelBase::Guard g(k);
    detail::adopt(k, *core_);
    core_->done = UINT_MAX;
    while (Ctx* w = core_->waiters.pop()) k.wake(*w);
    g.unlock();
    k.preempt_point();
}

void Completion::reinit() {
    KernelBase& k = KernelBase::get("reinit_completion");
    KernelBase::Guard g(k);
    core_->done = 0;
}

bool Completion::done() const {
    KernelBase& k = KernelBase::get("completion_done");
    KernelBase::Guard g(k);
    return core_->done > 0;
}

void wake_shared_word_waiters(std::uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace zmu::board
