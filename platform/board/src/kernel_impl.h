// Inside the board kernel: the context record, wait queues, the event queue
// and the interface between the primitives (mutexes, semaphores, interrupt
// lines, timers), which are written once, and the two schedulers.
//
// Every primitive keeps its state under the kernel's state lock (a
// priority-inheriting lock, devlock.h). A context that must wait puts itself into a
// WaitQueue and calls block(), which releases the state lock while the
// context waits; wake() (state lock held) ends the wait of a queued context.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zmu/board/devlock.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"

namespace zmu::board::detail {

struct MutexCore;
struct Ctx;

enum class CtxState : uint8_t { Ready, Blocked, Busy, Done };
enum class BlockResult { Woken, TimedOut, Stopped };

// Waiting contexts in priority order (first come first among equals). A
// context is in at most one queue at a time.
struct WaitQueue {
    Ctx* head = nullptr;

    void push(Ctx* c);
    Ctx* pop();
    void remove(Ctx* c);
};

struct Ctx final : Context {
    Ctx(int id, std::string name, ContextKind kind, int priority, bool daemon,
        std::function<void()> body)
        : Context(id, std::move(name), kind, priority, daemon),
          body(std::move(body)),
          eff_prio(priority) {}

    std::function<void()> body;
    int eff_prio;  // priority raised by priority inheritance
    CtxState state = CtxState::Ready;
    uint64_t seq = 0;      // order among equal priorities
    int runnable_at = -1;  // simulated time: the place in the scheduler's list of runnable contexts
    int64_t busy_until = 0;  // simulated time: end of a busy wait
    uint32_t fpu_saved = 0;  // fpu_kernel_save's area (contexts may share a thread)
    bool woken = false;
    // Real time: whether the context sleeps in block() now (state lock), so that wake() makes a
    // system call only for a context that needs one, and the futex word it sleeps on; beside
    // `woken` and `state`, so that a wait and a wake-up touch one line of the record fewer.
    bool sleeping = false;
    std::atomic<uint32_t> wake_word{0};
    uint64_t timeout_event = 0;

    // What the context waits for (for dumps and deadlock checks).
    WaitQueue* queue = nullptr;
    Ctx* qnext = nullptr;
    Ctx* qprev = nullptr;
    const char* wait_what = nullptr;
    const char* wait_obj = nullptr;
    int64_t wait_deadline = 0;
    MutexCore* blocked_on = nullptr;

    static constexpr int kMaxHeld = 8;
    MutexCore* held[kMaxHeld] = {};
    int nheld = 0;

    pthread_t thread{};
    bool has_thread = false;
};

// Timed device events in (time, id) order. A board has a handful of them at a time (timer
// matches, watchdog deadlines, waits with a deadline), so their order is one vector of small
// records sorted latest first, and the functions stay in slots of their own while they wait:
// adding and cancelling move records, not functions, and nothing is allocated once the vectors
// have grown to the board's number (the functions' captures fit std::function's own storage).
struct EventQueue {
    struct Event {
        std::function<void()> fn;
        Ctx* timeout = nullptr;  // simulated time: the context whose wait ends
    };
    struct Entry {
        int64_t at;
        uint64_t id;
        uint32_t slot;  // of the event in `slots`
    };
    std::vector<Entry> queue;  // latest first: the earliest is at the back
    std::vector<Event> slots;
    std::vector<uint32_t> free_slots;
    uint64_t next_id = 1;

    EventQueue() {
        queue.reserve(64);
        slots.reserve(64);
        free_slots.reserve(64);
    }
    uint64_t add(int64_t at, std::function<void()>&& fn, Ctx* timeout = nullptr);
    bool cancel(uint64_t id);
    bool empty() const { return queue.empty(); }
    int64_t first_time() const { return queue.back().at; }
    // Removes and returns the earliest event and its id.
    std::pair<uint64_t, Event> pop();

  private:
    void release(uint32_t slot);
};

struct MutexCore {
    MutexCore(const char* name, int rank, uint32_t forbidden);
    ~MutexCore();

    const char* name;
    int rank;
    uint32_t forbidden;  // context kinds that must not take it
    pthread_mutex_t pm;  // real time: the lock itself
    std::atomic<Ctx*> owner{nullptr};
    WaitQueue waiters;                       // simulated time
    std::atomic<uint64_t> kernel_serial{0};  // kernel that `owner` and `waiters` belong to
};

struct IrqAction {
    IrqHandler handler = nullptr;
    unsigned flags = 0;
    const char* name = nullptr;
    void* dev = nullptr;
};

struct IrqLine {
    static constexpr int kMaxActions = 4;
    IrqAction actions[kMaxActions];
    int nactions = 0;
    int depth = 0;  // disable nesting
    bool pending = false;
    bool running = false;     // handlers are running now
    bool exiting = false;     // the thread ends (last handler freed)
    bool has_thread = false;  // a thread serves the line (or is starting)
    Ctx* thread = nullptr;    // that thread, once it runs
    WaitQueue thread_wait;    // the line's thread waits here for a raise
    WaitQueue sync_wait;      // disable/free wait here for the handlers to end
    char thread_name[32] = {};
    IrqStats stats;
};

class KernelBase : public Kernel {
  public:
    explicit KernelBase(const KernelConfig& config);
    ~KernelBase() override;

    static KernelBase& get(const char* call);  // aborts when there is no kernel
    uint64_t serial() const { return serial_; }
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }

    // The calling thread's context in this kernel; null outside contexts and
    // inside device events.
    Ctx* self() const;

    class Guard {
      public:
        explicit Guard(KernelBase& k) : k_(k) { k_.lock_state(); }
        ~Guard() {
            if (held_) k_.unlock_state();
        }
        void unlock() {
            k_.unlock_state();
            held_ = false;
        }
        void lock() {
            k_.lock_state();
            held_ = true;
        }

      private:
        KernelBase& k_;
        bool held_ = true;
    };
    virtual void lock_state() { state_lock_.lock(); }
    virtual void unlock_state() { state_lock_.unlock(); }
    // What board calls of the calling thread see as their context: set by
    // the thread of a context once, or by the simulated scheduler at every
    // switch between the fibers that share the driver's thread.
    struct Binding {
        Ctx* ctx = nullptr;
        uint64_t serial = 0;
    };
    static Binding binding();
    static void set_binding(Binding b);

    // Simulated time: true on a thread that is not running the board now
    // (such a thread must go through post()).
    virtual bool foreign_thread() const { return false; }

    // ---- Scheduling, implemented by the time modes ----
    // The context that may block here; aborts where blocking is not allowed.
    virtual Ctx* self_for_blocking(const char* call) = 0;
    // State lock held on entry and on return.
    virtual BlockResult block(Ctx& self, Guard& g, const char* what, const char* obj,
                              int64_t deadline) = 0;
    // State lock held; `c` is waiting in block().
    virtual void wake(Ctx& c) = 0;
    // No lock held. Lets a more urgent context run (simulated time).
    virtual void preempt_point() = 0;
    virtual void busy_wait(int64_t ns) = 0;
    virtual void yield() = 0;
    // One iteration of a spin-wait.
    virtual void relax() = 0;

    virtual void mutex_lock(Ctx& self, MutexCore& m) = 0;
    virtual bool mutex_trylock(Ctx& self, MutexCore& m) = 0;
    virtual void mutex_unlock(Ctx& self, MutexCore& m) = 0;

    // Aborts with a report of `fmt` followed by a dump of every context.
    // Throws ContextStopped unless the thread is already unwinding.
    static void throw_stopped();

    [[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void dump(std::FILE* out) override;

    // Interrupt lines (state lock).
    IrqLine irq_lines[kIrqLines];
    uint32_t ircir_enabled = 0;
    uint32_t ircir_held = 0;

  protected:
    Ctx& new_context(std::string name, ContextKind kind, std::function<void()> body, int priority,
                     bool daemon);
    void bind_thread(Ctx& c);  // marks the calling thread as running `c`
    // The start routine of every context thread (argument: its Ctx), which
    // runs thread_main of the current kernel.
    static void* thread_entry(void* ctx);
    virtual void thread_main(Ctx& c) = 0;
    // Runs the context's body until it returns or the kernel stops it.
    void run_body(Ctx& c);
    virtual void dump_header(std::FILE* out) = 0;

    std::vector<std::unique_ptr<Ctx>> contexts_;
    std::atomic<bool> stopping_{false};

    PiLock state_lock_;

  private:
    uint64_t serial_;
};

// `now + delta` for deadlines: kForever when it would pass it.
inline int64_t deadline_after(int64_t now, int64_t delta) {
    return delta >= Kernel::kForever - now ? Kernel::kForever : now + (delta > 0 ? delta : 0);
}

// Set while a device event runs in the calling thread (constinit: read without the thread-local
// initialisation check).
extern constinit thread_local bool tls_in_event;

// Waits in `q` (state lock held) until `done()` holds; the waker wakes the
// queue when it changes what `done` looks at. Threads outside every context
// wait with a context of their own in real time; in simulated time they
// cannot wait (nothing runs while they do) and return at once.
template <class Done>
void wait_until(KernelBase& k, KernelBase::Guard& g, WaitQueue& q, Done done, const char* what,
                const char* obj) {
    if (done()) return;
    Ctx* self = k.self();
    if (!self) {
        if (k.mode() != TimeMode::RealTime || tls_in_event) return;
        g.unlock();
        self = k.self_for_blocking(what);
        g.lock();
    }
    while (!done()) {
        q.push(self);
        BlockResult r = k.block(*self, g, what, obj, Kernel::kForever);
        q.remove(self);
        if (r == BlockResult::Stopped) {
            g.unlock();
            KernelBase::throw_stopped();
            g.lock();
            return;
        }
    }
}

// The simulated scheduler's trace hash: `h` continued by FNV-1a over the eight bytes of `v`,
// lowest first.
uint64_t fnv_word(uint64_t h, uint64_t v);

std::unique_ptr<Kernel> make_sim_kernel(const KernelConfig& config);
std::unique_ptr<Kernel> make_rt_kernel(const KernelConfig& config);

// Records that `self` took or released `m` (shared by both schedulers).
void note_locked(Ctx& self, MutexCore& m);
void note_unlocked(Ctx& self, MutexCore& m);

// Real time: whether a waiting context of kind `k` fires the device events that fall due.
bool takes_events_while_waiting(ContextKind k);

// Pins `thread` to `cpu` (KernelConfig::kDefaultCpu: the first core this
// process may use; kNoPinning: nothing). False when that fails.
bool pin_thread(pthread_t thread, int cpu);

}  // namespace zmu::board::detail
