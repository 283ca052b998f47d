// Real time: every context is an OS thread with its priority (SCHED_FIFO
// when the process may use it), all on one core by default. A context waits
// on a futex word of its own with an absolute CLOCK_MONOTONIC deadline, the
// state lock released; a wake-up is made under the state lock but its system
// call waits until the waker has let the lock go, so that the woken thread
// (often of a higher priority, on the same core) never runs into the lock
// and every lock and unlock stays in user space. The state lock is a
// priority-inheriting futex lock of the board's own (devlock.h), taken and
// released by one compare-and-swap each while free; mutexes are
// priority-inheriting pthread mutexes (robust: a context's thread may end
// holding one when its kernel stops it).
//
// Device events fall due on board time. While a context of a kind that takes
// events (the sample line's thread) waits, it fires them itself: the sample
// timer's match then raises the line of the very thread that woke for it, one
// wake-up per sample instead of two. Otherwise a "board events" thread of the
// highest priority fires them; it sleeps on a timer that is armed for the
// first event only while no waiting context covers the events, so taking the
// events over and handing them back cost no wake-up.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel_impl.h"
#include "rt_clock.h"
#include "zmu/board/log.h"

namespace zmu::board::detail {

namespace {

int64_t monotonic_ns_full() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

#if defined(__x86_64__) || defined(__i386__)

// CLOCK_MONOTONIC, a full read continued by the time-stamp counter for a short span (rt_clock.h).
CounterRate g_counter_rate;
constinit thread_local CounterSpan tls_counter_span;

[[gnu::noinline]] int64_t monotonic_ns_anchored(CounterSpan& s) {
    const uint64_t before = __rdtsc();
    const int64_t now = monotonic_ns_full();
    const uint64_t after = __rdtsc();
    if (after - before <= CounterRate::kMaxBracket)
        g_counter_rate.note(before + (after - before) / 2, now);
    return s.anchor(before, now, after, g_counter_rate.mult(), g_counter_rate.span_counts(),
                    CounterRate::kMaxBracket);
}

inline int64_t monotonic_ns() {
    CounterSpan& s = tls_counter_span;
    int64_t t;
    if (s.continued(__rdtsc(), t)) return t;
    return monotonic_ns_anchored(s);
}

#else

inline int64_t monotonic_ns() {
    return monotonic_ns_full();
}

#endif

timespec to_timespec(int64_t ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Sleeps while `word` holds `expected`, until the absolute CLOCK_MONOTONIC time `abs` (none: no
// deadline); returns early on a wake-up, a signal or a changed word.
void futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected, const timespec* abs) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, abs,
            nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_one(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

// The wake-ups a thread made under the state lock, sent once it has released the lock.
struct PendingWakes {
    static constexpr int kMax = 16;
    Ctx* ctx[kMax] = {};
    int n = 0;
};
// constinit: read at every unlock of the state lock without a first-use check.
constinit thread_local PendingWakes tls_pending;

// Out of line: the unlock that finds none to send stays short.
[[gnu::noinline]] void send_pending_wakes() {
    PendingWakes& p = tls_pending;
    for (int i = 0; i < p.n; ++i) futex_wake_one(p.ctx[i]->wake_word);
    p.n = 0;
}

void futex_wake_all(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
            nullptr, 0);
}

// The core of the contexts: the configured one, or by default the last core this process may use
// (the first is where the system tends to run its own device interrupts).
int board_core(int configured) {
    if (configured != KernelConfig::kDefaultCpu) return configured;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return configured;
    for (int i = CPU_SETSIZE - 1; i >= 0; --i)
        if (CPU_ISSET(i, &allowed)) return i;
    return configured;
}

}  // namespace

class RtKernel final : public KernelBase {
  public:
    explicit RtKernel(const KernelConfig& config)
        : KernelBase(config), epoch_(monotonic_ns_full()), cpu_(board_core(config.cpu)) {
        timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (timer_fd_ < 0) fatal("no timer for the device events: %s", std::strerror(errno));
        spawn(
            "board events", ContextKind::Hardware, [this] { event_loop(); }, kDefaultPriority,
            true);
    }

    ~RtKernel() override {
        {
            Guard g(*this);
            stopping_.store(true, std::memory_order_release);
            for (auto& c : contexts_) {
                c->wake_word.store(1, std::memory_order_release);
                futex_wake_one(c->wake_word);
            }
            wake_driver();
            events_armed_ = kNotArmed;
            arm_events_timer(0);  // the events thread sees the stop
        }
        for (size_t i = 0; i < contexts_.size(); ++i) {
            if (contexts_[i]->has_thread) pthread_join(contexts_[i]->thread, nullptr);
        }
        close(timer_fd_);
    }

    TimeMode mode() const override { return TimeMode::RealTime; }
    int64_t now_ns() override { return clock_ns(); }
    int64_t clock_ns() override { return monotonic_ns() - epoch_; }

    Context& spawn(std::string name, ContextKind kind, std::function<void()> body, int priority,
                   bool daemon) override {
        Ctx* c;
        {
            Guard g(*this);
            c = &new_context(std::move(name), kind, std::move(body), priority, daemon);
        }
        start_thread(*c);
        return *c;
    }

    void run_until(int64_t t_ns) override {
        Guard g(*this);
        while (!stop_req_ && clock_ns() < t_ns) wait_driver(t_ns);
        stop_req_ = false;
    }

    bool run_until_done(Context& ctx, int64_t limit_ns) override {
        auto& c = static_cast<Ctx&>(ctx);
        Guard g(*this);
        while (!stop_req_ && c.state != CtxState::Done && clock_ns() < limit_ns)
            wait_driver(limit_ns);
        stop_req_ = false;
        return c.state == CtxState::Done;
    }

    void stop_run() override {
        Guard g(*this);
        stop_req_ = true;
        wake_driver();
    }

    EventId schedule_event(int64_t at_ns, std::function<void()> fn) override {
        Guard g(*this);
        EventId id = events_.add(at_ns, std::move(fn));
        // Whoever covers the events sleeps until the earliest one; a later one waits for that.
        if (runner_ != nullptr) {
            if (at_ns < runner_until_) nudge(*runner_);
        } else if (at_ns < events_armed_ && !within_backstop(at_ns)) {
            arm_events_timer(at_ns);
        }
        return id;
    }

    bool cancel_event(EventId id) override {
        Guard g(*this);
        return events_.cancel(id);
    }

    void post(std::function<void()> fn) override { schedule_event(clock_ns(), std::move(fn)); }

    uint64_t trace_hash() const override { return 0; }
    uint64_t switch_count() const override { return 0; }
    uint64_t event_count() const override { return events_fired_.load(std::memory_order_relaxed); }

    // ---- Interface of the primitives ----

    Ctx* self_for_blocking(const char* call) override {
        if (tls_in_event) fatal("%s called from a device event", call);
        if (Ctx* s = self()) return s;
        // A thread the kernel did not start (a test, a socket server): it
        // gets a context of its own the first time it waits or locks.
        Guard g(*this);
        Ctx& c = new_context("thread", ContextKind::Other, {}, 0, true);
        bind_thread(c);
        return &c;
    }

    BlockResult block(Ctx& self, Guard&, const char* what, const char* obj,
                      int64_t deadline) override {
        self.woken = false;
        self.wait_what = what;
        self.wait_obj = obj;
        self.wait_deadline = deadline;
        self.state = CtxState::Blocked;
        // Not while the events thread runs an event: device events run one at a time.
        if (runner_ == nullptr && takes_events_while_waiting(self.kind()) && !tls_in_event &&
            !firing_)
            runner_ = &self;
        BlockResult r = BlockResult::Woken;
        while (!self.woken) {
            if (stopping()) {
                r = BlockResult::Stopped;
                break;
            }
            if (runner_ == &self && fire_due_event()) continue;
            if (deadline != kForever && clock_ns() >= deadline) {
                r = BlockResult::TimedOut;
                break;
            }
            int64_t until = deadline;
            if (runner_ == &self && !events_.empty()) until = std::min(until, events_.first_time());
            if (runner_ == &self) {
                runner_until_ = until;
                keep_events_timer_off(until);
            }
            const timespec ts = to_timespec(epoch_ + (until == kForever ? 0 : until));
            self.wake_word.store(0, std::memory_order_relaxed);
            self.sleeping = true;
            unlock_state();
            futex_wait_until(self.wake_word, 0, until == kForever ? nullptr : &ts);
            lock_state();
            self.sleeping = false;
        }
        if (runner_ == &self) {
            // The events go back to the events thread while this context runs.
            runner_ = nullptr;
            hand_back_events();
        }
        self.state = CtxState::Ready;
        self.wait_what = nullptr;
        self.wait_obj = nullptr;
        return r;
    }

    void wake(Ctx& c) override {
        c.woken = true;
        if (!c.sleeping) return;  // it looks at `woken` before it sleeps
        c.wake_word.store(1, std::memory_order_release);
        PendingWakes& p = tls_pending;
        if (p.n == PendingWakes::kMax) send_pending_wakes();
        p.ctx[p.n++] = &c;
    }

    // Makes a sleeping `c` look at its wait again without ending it.
    void nudge(Ctx& c) {
        if (!c.sleeping) return;
        c.wake_word.store(1, std::memory_order_release);
        PendingWakes& p = tls_pending;
        if (p.n == PendingWakes::kMax) send_pending_wakes();
        p.ctx[p.n++] = &c;
    }

    void unlock_state() override {
        state_lock_.unlock();
        if (tls_pending.n > 0) send_pending_wakes();
    }

    void preempt_point() override {}

    void busy_wait(int64_t ns) override {
        if (tls_in_event) fatal("a busy wait in a device event");
        int64_t end = clock_ns() + ns;
        while (clock_ns() < end) {
            if (stopping()) {
                throw_stopped();
                return;
            }
            cpu_pause();
        }
    }

    void yield() override {
        if (stopping()) throw_stopped();
        sched_yield();
    }

    void relax() override {
        if (stopping()) throw_stopped();
        cpu_pause();
    }

    void mutex_lock(Ctx& self, MutexCore& m) override {
        // A free mutex is taken without the bounded wait's clock read.
        if (mutex_trylock(self, m)) return;
        self.blocked_on = &m;
        for (;;) {
            // Waits are bounded so that a stopping kernel can end them.
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            now.tv_nsec += 100000000;
            if (now.tv_nsec >= 1000000000) {
                now.tv_nsec -= 1000000000;
                ++now.tv_sec;
            }
            int r = pthread_mutex_timedlock(&m.pm, &now);
            if (r == 0) break;
            if (r == EOWNERDEAD) {
                // Its owner's thread ended while holding it.
                pthread_mutex_consistent(&m.pm);
                break;
            }
            if (r == ETIMEDOUT) {
                if (stopping()) {
                    self.blocked_on = nullptr;
                    throw_stopped();
                    return;
                }
                continue;
            }
            fatal("locking %s failed: %s", m.name, std::strerror(r));
        }
        self.blocked_on = nullptr;
        note_locked(self, m);
    }

    bool mutex_trylock(Ctx& self, MutexCore& m) override {
        int r = pthread_mutex_trylock(&m.pm);
        if (r == EOWNERDEAD) {
            pthread_mutex_consistent(&m.pm);
            r = 0;
        }
        if (r != 0) return false;
        note_locked(self, m);
        return true;
    }

    void mutex_unlock(Ctx& self, MutexCore& m) override {
        Ctx* owner = m.owner.load(std::memory_order_relaxed);
        if (owner != &self) {
            if (stopping()) return;
            fatal("context '%s' unlocks %s, which %s%s%s", self.name().c_str(), m.name,
                  owner ? "belongs to '" : "is not locked", owner ? owner->name().c_str() : "",
                  owner ? "'" : "");
        }
        note_unlocked(self, m);
        pthread_mutex_unlock(&m.pm);
    }

  private:
    void dump_header(std::FILE* out) override {
        std::fprintf(out, "board: %zu contexts at %.6f ms of real time\n", contexts_.size(),
                     clock_ns() / 1e6);
    }

    // State lock held (and again on return): waits for wake_driver() or board time `until`; may
    // return early, the callers look again.
    void wait_driver(int64_t until) {
        const uint32_t seen = driver_word_.load(std::memory_order_relaxed);
        const timespec ts = to_timespec(epoch_ + (until == kForever ? 0 : until));
        unlock_state();
        futex_wait_until(driver_word_, seen, until == kForever ? nullptr : &ts);
        lock_state();
    }

    // State lock held: the driver looks at the board again.
    void wake_driver() {
        driver_word_.fetch_add(1, std::memory_order_relaxed);
        futex_wake_all(driver_word_);
    }

    void start_thread(Ctx& c) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        bool fifo = config_.fifo_scheduling && c.priority() > 0 && fifo_allowed_.load();
        if (fifo) {
            sched_param sp{};
            sp.sched_priority = c.priority();
            pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
            pthread_attr_setschedparam(&attr, &sp);
        }
        int r = pthread_create(&c.thread, &attr, &KernelBase::thread_entry, &c);
        pthread_attr_destroy(&attr);
        if (r == EPERM && fifo) {
            if (fifo_allowed_.exchange(false)) {
                printk(KERN_WARNING
                       "board: real-time scheduling is not permitted (%s); contexts run as "
                       "ordinary threads\n",
                       std::strerror(r));
            }
            r = pthread_create(&c.thread, nullptr, &KernelBase::thread_entry, &c);
        }
        if (r != 0)
            fatal("cannot start a thread for context '%s': %s", c.name().c_str(), std::strerror(r));
        c.has_thread = true;
        if (!pin_thread(c.thread, cpu_) && !pin_warned_.exchange(true)) {
            printk(KERN_WARNING
                   "board: cannot pin the contexts to one core; they run on any core\n");
        }
    }

    void thread_main(Ctx& c) override {
        bind_thread(c);
        run_body(c);
        Guard g(*this);
        c.state = CtxState::Done;
        wake_driver();
    }

    // State lock held: fires the earliest event when it is due (the lock released meanwhile).
    bool fire_due_event() {
        if (events_.empty() || events_.first_time() > clock_ns()) return false;
        auto ev = std::move(events_.pop().second.fn);
        // Counted under the state lock; other threads only read it.
        events_fired_.store(events_fired_.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
        firing_ = true;
        unlock_state();
        tls_in_event = true;
        ev();
        tls_in_event = false;
        lock_state();
        firing_ = false;
        return true;
    }

    // State lock held: the events thread's timer goes off at board time `at` (kForever: never).
    void arm_events_timer(int64_t at) {
        backstop_ = false;
        if (at == events_armed_) return;
        events_armed_ = at;
        itimerspec its{};
        if (at != kForever) {
            its.it_value = to_timespec(epoch_ + std::max<int64_t>(at, 0));
            if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
        }
        timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &its, nullptr);
    }

    // The sample context covers the device events while it waits, once a sample; setting the events
    // thread's timer twice a sample (off while it waits, on while it runs) cost two system calls a
    // sample. Instead, while it waits, the timer is left where it is unless it would go off within
    // kBackstopMarginNs of the context's wake-up; then it is set well past that wake-up (a
    // backstop), so that it needs setting again only every few samples. State lock held; `until`:
    // the context's wake-up.
    void keep_events_timer_off(int64_t until) {
        if (events_armed_ == kForever || events_armed_ >= sat_add(until, kBackstopMarginNs)) return;
        arm_events_timer(sat_add(until, kBackstopSlackNs));
        backstop_ = true;
    }

    // When the context runs again, an event falling due meanwhile fires when it next waits, or at
    // the latest when the backstop goes off, at most kBackstopSlackNs after its time. Events
    // scheduled meanwhile keep that bound (schedule_event); everything else sets the timer exactly.
    void hand_back_events() {
        const int64_t first = events_.empty() ? kForever : events_.first_time();
        if (first == kForever ? backstop_ : within_backstop(first)) return;
        arm_events_timer(first);
    }

    // The backstop goes off soon enough for an event at `at`.
    bool within_backstop(int64_t at) const {
        return backstop_ && sat_add(at, kBackstopSlackNs) >= events_armed_;
    }

    static int64_t sat_add(int64_t t, int64_t d) { return t >= kForever - d ? kForever : t + d; }

    void event_loop() {
        for (;;) {
            {
                Guard g(*this);
                if (stopping()) return;
                if (runner_ == nullptr) {
                    while (!stopping() && fire_due_event()) {
                    }
                }
                // A stop that came while an event ran has armed the timer for the stop; arming it
                // anew would take that expiry back.
                if (stopping()) return;
                // The timer has gone off (or the loop starts): armed anew for what is left.
                events_armed_ = kNotArmed;
                arm_events_timer(runner_ != nullptr || events_.empty() ? kForever
                                                                       : events_.first_time());
            }
            std::uint64_t expirations;
            if (read(timer_fd_, &expirations, sizeof expirations) < 0 && errno != EINTR &&
                errno != EAGAIN)
                fatal("the device events' timer failed: %s", std::strerror(errno));
        }
    }

    const int64_t epoch_;
    const int cpu_;
    // The driver (run_until, run_until_done) sleeps on it; changed under the state lock.
    std::atomic<uint32_t> driver_word_{0};
    bool stop_req_ = false;
    EventQueue events_;
    // The waiting context that fires the events (null: the events thread), and the board time it
    // sleeps to.
    Ctx* runner_ = nullptr;
    int64_t runner_until_ = kForever;
    // An event runs now (its thread has let the state lock go meanwhile).
    bool firing_ = false;
    // The events thread's timer: a timerfd on CLOCK_MONOTONIC, armed for this board time
    // (kNotArmed while the events thread looks at the queue: it arms the timer itself).
    int timer_fd_ = -1;
    static constexpr int64_t kNotArmed = INT64_MIN;
    int64_t events_armed_ = kNotArmed;
    // The timer is a backstop set by a waiting sample context (keep_events_timer_off), which may go
    // off up to kBackstopSlackNs after the earliest event; a timer set by anything else is exact.
    // The margin keeps the timer being moved later than the core's next scheduler tick (4 ms at
    // 250 Hz): moving the core's earliest timer makes the kernel program the timer hardware, which
    // costs a virtual machine several microseconds, while moving a later one costs only the system
    // call. Set again every (slack - margin) / sample period samples.
    bool backstop_ = false;
    static constexpr int64_t kBackstopSlackNs = 10000000, kBackstopMarginNs = 5000000;
    std::atomic<uint64_t> events_fired_{0};
    std::atomic<bool> fifo_allowed_{true};
    std::atomic<bool> pin_warned_{false};
};

std::unique_ptr<Kernel> make_rt_kernel(const KernelConfig& config) {
    return std::make_unique<RtKernel>(config);
}

}  // namespace zmu::board::detail
