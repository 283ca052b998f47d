// The board kernel: clocks, contexts and the time mode they run in.
//
// Controller code never sleeps, locks or reads a clock by itself; it calls the
// functions of this header (and sync.h, irq.h, hrtimer.h). One Kernel exists
// per process at a time and implements them in one of three time modes:
//
//  - RealTime: every context is an OS thread (SCHED_FIFO with its priority when
//    the process may use it, a plain thread otherwise), all pinned to one core
//    by default; board time is CLOCK_MONOTONIC since the kernel started.
//  - Simulated: every context is a fiber (a stack of its own) in the thread
//    that drives the kernel (run_until); exactly one of them runs at a time,
//    chosen by priority (first come, first served among equal priorities).
//    Board time is virtual: it stands still while code runs and jumps to the
//    next timed event when nothing can run. Every platform call is a
//    preemption point. Two runs of the same program give the same schedule.
//  - Paced: the simulated scheduler, but the clock never runs ahead of wall
//    time (scaled by `pace`), so programs outside the process can talk to it.
//
// A context blocked forever while nothing else can happen, or a cycle of
// contexts waiting for each other's mutexes, aborts with a dump of every
// context and what it waits for (simulated and paced time).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace zmu::board {

// Clock rates of the board (Hz). The processor's count register runs at half
// the processor clock; the TX49 timers count at half the internal-bus clock.
struct BoardClocks {
    uint32_t cpu_hz = 300000000;
    uint32_t sys_hz = 50000000;
    uint32_t imbus_hz = 50000000;
};

enum class TimeMode { RealTime, Simulated, Paced };

// What a context is for. The kind selects the default priority and is what
// lock rules are written against (the sample context must never take the
// mailbox mutex, for example).
enum class ContextKind : uint8_t {
    Main,        // module load and start-up
    Sample,      // the sample interrupt thread (line 26)
    Watchdog,    // the sample watchdog interrupt thread (line 50)
    Mailbox,     // the host mailbox interrupt thread (line 22)
    TaskTimer,   // the high-resolution task timer callback
    DevicePath,  // requests from the controller's own user space
    Service,     // status and control requests (status tree, control socket)
    Irq,         // the thread of any other interrupt line
    Hardware,    // real-time mode: the thread that runs device events
    Other,
};
inline constexpr int kContextKinds = 10;

constexpr uint32_t context_bit(ContextKind k) {
    return 1u << static_cast<unsigned>(k);
}
const char* context_kind_name(ContextKind k);

// Priorities are SCHED_FIFO priorities (1..99, higher runs first); 0 is an
// ordinary time-shared thread, below every real-time one.
int default_priority(ContextKind k);
inline constexpr int kDefaultPriority = -1;

// A schedulable entity: one thread of control with a priority.
class Context {
  public:
    int id() const { return id_; }
    const std::string& name() const { return name_; }
    ContextKind kind() const { return kind_; }
    int priority() const { return priority_; }
    bool daemon() const { return daemon_; }

    // A signal sent to the context (from any thread) makes its interruptible waits give up, as
    // a pending signal does to a process in a system call, until it is flushed.
    void send_signal() { signal_.store(true, std::memory_order_release); }
    bool signal_pending() const { return signal_.load(std::memory_order_acquire); }
    void flush_signals() { signal_.store(false, std::memory_order_release); }

  protected:
    Context(int id, std::string name, ContextKind kind, int priority, bool daemon)
        : id_(id), name_(std::move(name)), kind_(kind), priority_(priority), daemon_(daemon) {}
    ~Context() = default;

  private:
    int id_;
    std::string name_;
    ContextKind kind_;
    int priority_;
    bool daemon_;
    std::atomic<bool> signal_{false};
};

// Thrown out of a blocking call when the kernel stops; the context's thread
// unwinds and ends. Code that catches everything must let it pass.
struct ContextStopped {};

struct KernelConfig {
    TimeMode mode = TimeMode::Simulated;
    BoardClocks clocks;
    // Core for every context thread: a core number, kNoPinning, or
    // kDefaultCpu: in real time the last core this process may use (the
    // first one takes most device interrupts); in simulated and paced time
    // the core the kernel is created on (one context runs at a time, and a
    // hand-over on one core costs a third of one between cores).
    static constexpr int kDefaultCpu = -1;
    static constexpr int kNoPinning = -2;
    int cpu = kDefaultCpu;
    // Real-time mode: use SCHED_FIFO when the process is allowed to.
    bool fifo_scheduling = true;
    // Paced mode: virtual nanoseconds per wall-clock nanosecond.
    double pace = 1.0;
};

class Kernel {
  public:
    using EventId = uint64_t;
    static constexpr int64_t kForever = INT64_MAX;

    static std::unique_ptr<Kernel> create(const KernelConfig& config = {});
    // The kernel of this process, or null.
    static Kernel* current();

    virtual ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    virtual TimeMode mode() const = 0;
    const BoardClocks& clocks() const { return config_.clocks; }
    // Board time in ns since the kernel was created (a preemption point).
    virtual int64_t now_ns() = 0;
    // The same without a preemption point: the clock of device models, which
    // must not let other contexts run in the middle of a register access.
    virtual int64_t clock_ns() = 0;

    // Creates a context that runs `body`. A daemon context may wait forever
    // without that being a fault (interrupt threads, timer threads).
    virtual Context& spawn(std::string name, ContextKind kind, std::function<void()> body,
                           int priority = kDefaultPriority, bool daemon = false) = 0;

    // Driving the board from the thread that owns the kernel. In simulated
    // time nothing runs outside these calls; in real time they only wait.
    virtual void run_until(int64_t t_ns) = 0;
    void run_for(int64_t d_ns) { run_until(now_ns() + d_ns); }
    // Runs until `ctx` has finished or board time reaches `limit_ns`; true
    // when it finished.
    virtual bool run_until_done(Context& ctx, int64_t limit_ns = kForever) = 0;
    // Makes the current run_until return soon; callable from any thread.
    virtual void stop_run() = 0;

    // Device events: `fn` runs at board time `at_ns` outside every context.
    // It must not block; it may raise interrupt lines, wake contexts and
    // schedule further events.
    virtual EventId schedule_event(int64_t at_ns, std::function<void()> fn) = 0;
    virtual bool cancel_event(EventId id) = 0;
    // Runs `fn` as a device event as soon as possible; the way for threads
    // outside the board (a doorbell watcher) to reach it.
    virtual void post(std::function<void()> fn) = 0;

    // Simulated time: a hash over every scheduling decision and its time, and
    // the number of context switches. Equal programs give equal hashes.
    virtual uint64_t trace_hash() const = 0;
    virtual uint64_t switch_count() const = 0;
    // Device events fired so far, in both time modes (in real time with the posts from outside
    // the board): each one wakes the board, so an idle board should see about one per sample.
    virtual uint64_t event_count() const = 0;
    // Every context, its state and what it waits for.
    virtual void dump(std::FILE* out) = 0;

  protected:
    explicit Kernel(const KernelConfig& config);
    KernelConfig config_;
};

// ---- Time and waits for controller code (on the current kernel) ----

// Board time in ns.
int64_t now_ns();
// The processor's count register: half the processor clock, 32-bit wrap.
uint32_t cp0_count();
// Clock rates (Hz).
uint32_t txx9_cpu_clock();
uint32_t txx9_sys_clock();
uint32_t txx9_imbus_clock();

// Busy waits: the caller keeps the processor (lower priorities do not run).
void ndelay(uint32_t ns);
void udelay(uint32_t us);
void mdelay(uint32_t ms);
// Sleeps: the caller gives the processor away.
void msleep(uint32_t ms);
void sleep_until(int64_t t_ns);
// The board program's last unload of the run-time: the board, its plant and its simulated
// field-bus devices end with it. Set by the board program before that unload; the run-time asks
// it where a wait has no watcher but the board's own devices (they are gone after it).
void set_final_unload(bool final);
bool final_unload();
// Lets contexts of the same priority run; in simulated time a spinning
// context also uses 1 µs of board time per call, so spin loops see time pass.
void cond_resched();
// Marks a spin-wait iteration (1 µs of board time in simulated time).
void cpu_relax();

// The context the caller runs in; null outside every context.
Context* current_context();

}  // namespace zmu::board
