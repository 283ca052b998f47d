// The parts of the board kernel that do not depend on the time mode.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "kernel_impl.h"

namespace zmu::board {

namespace {

// One row per context kind, looked up by the kind's numeric value, so the rows of kKinds must stay
// in the order of the ContextKind enumerators.
struct KindInfo {
    const char* name;
    int priority;
    // Real time: while a context of this kind waits, it fires the device events that fall due
    // itself, so that the event that ends its wait (the sample timer's match raising the sample
    // line) costs no wake-up of the events thread.
    bool takes_events;
};

// Interrupt threads above the mailbox so that the sample cycle preempts host
// commands; the task timer above the mailbox because a task run gives way to
// a waiting host command by itself (it polls the doorbell).
constexpr KindInfo kKinds[kContextKinds] = {
    {"main", 0, false},     {"sample", 90, true},      {"watchdog", 85, false},
    {"mailbox", 50, false}, {"task timer", 70, false}, {"device path", 40, false},
    {"service", 0, false},  {"irq", 50, false},        {"hardware", 95, false},
    {"other", 0, false},
};

// The one live kernel. KernelBase's constructor sets it and its destructor clears it, so kernels
// can follow one another but not overlap.
std::atomic<detail::KernelBase*> g_kernel{nullptr};
// Numbers the kernels from 1, so the 0 that a thread's tls_serial starts with matches none of
// them.
std::atomic<uint64_t> g_serial{0};

// The context this thread runs. It may be followed only while tls_serial equals the current
// kernel's serial: the contexts belong to their kernel and die with it, but this pointer stays
// behind.
thread_local detail::Ctx* tls_ctx = nullptr;
thread_local uint64_t tls_serial = 0;

}  // namespace

const char* context_kind_name(ContextKind k) {
    // As an unsigned number a negative kind becomes a huge one, so a single comparison guards both
    // ends of the table.
    auto i = static_cast<unsigned>(k);
    return i < kContextKinds ? kKinds[i].name : "?";
}

int default_priority(ContextKind k) {
    auto i = static_cast<unsigned>(k);
    return i < kContextKinds ? kKinds[i].priority : 0;
}

namespace detail {
bool takes_events_while_waiting(ContextKind k) {
    auto i = static_cast<unsigned>(k);
    return i < kContextKinds && kKinds[i].takes_events;
}
}  // namespace detail

Kernel::Kernel(const KernelConfig& config) : config_(config) {}
Kernel::~Kernel() = default;

std::unique_ptr<Kernel> Kernel::create(const KernelConfig& config) {
    if (config.mode == TimeMode::RealTime) return detail::make_rt_kernel(config);
    return detail::make_sim_kernel(config);
}

Kernel* Kernel::current() {
    return g_kernel.load(std::memory_order_acquire);
}

namespace detail {

constinit thread_local bool tls_in_event = false;

// ---- Wait queues and events ----

void WaitQueue::push(Ctx* c) {
    Ctx* prev = nullptr;
    Ctx* cur = head;
    // Passing equals as well keeps them first come, first served. With 90, 50, 50 queued, a new 50
    // goes to the end and a 70 goes right behind the 90. The place is fixed by the priority at
    // this moment; a later change of eff_prio does not move the context.
    while (cur && cur->eff_prio >= c->eff_prio) {
        prev = cur;
        cur = cur->qnext;
    }
    c->queue = this;
    c->qprev = prev;
    c->qnext = cur;
    if (cur) cur->qprev = c;
    if (prev)
        prev->qnext = c;
    else
        head = c;
}

Ctx* WaitQueue::pop() {
    Ctx* c = head;
    if (c) remove(c);
    return c;
}

void WaitQueue::remove(Ctx* c) {
    // Removing a context that is no longer queued here does nothing. wait_until relies on this: it
    // calls remove after every block(), whether or not the waker has already popped the context.
    if (c->queue != this) return;
    if (c->qprev)
        c->qprev->qnext = c->qnext;
    else
        head = c->qnext;
    if (c->qnext) c->qnext->qprev = c->qprev;
    c->qnext = c->qprev = nullptr;
    c->queue = nullptr;
}

uint64_t EventQueue::add(int64_t at, std::function<void()>&& fn, Ctx* timeout) {
    uint64_t id = next_id++;
    uint32_t slot;
    if (free_slots.empty()) {
        slot = static_cast<uint32_t>(slots.size());
        // This may move the slots in memory, so the reference to the slot is taken only
        // afterwards.
        slots.emplace_back();
    } else {
        slot = free_slots.back();
        free_slots.pop_back();
    }
    // A free slot holds no function: swapping moves the function in without a temporary.
    Event& ev = slots[slot];
    ev.fn.swap(fn);
    ev.timeout = timeout;
    // In front of every earlier event and every earlier-made one of the same time (ids only
    // grow), looking from the back: a new event is mostly among the next few.
    queue.push_back(Entry{at, id, slot});
    const size_t last = queue.size() - 1;
    size_t i = last;
    // Moves up the entries that are due no later than the new one. With times 30, 20, 10 in the
    // queue, a new 20 shifts the 10 and the old 20 and lands behind the 30, giving 30, new 20, old
    // 20, 10. pop() takes from the back, so the older 20 still fires first.
    for (; i > 0 && queue[i - 1].at <= at; --i) queue[i] = queue[i - 1];
    if (i != last) queue[i] = Entry{at, id, slot};
    return id;
}

void EventQueue::release(uint32_t slot) {
    // Clearing the function now destroys its captures at once instead of when the slot is next
    // used, and keeps the rule that add() swaps into an empty function.
    slots[slot].fn = nullptr;
    slots[slot].timeout = nullptr;
    free_slots.push_back(slot);
}

// The queue is sorted by time, so the id has to be searched for. False means the event was already
// popped or cancelled. Ids are not reused although slots are, so an old id cannot hit a newer
// event in the same slot.
bool EventQueue::cancel(uint64_t id) {
    auto it = std::find_if(queue.begin(), queue.end(), [id](const Entry& e) { return e.id == id; });
    if (it == queue.end()) return false;
    const uint32_t slot = it->slot;
    queue.erase(it);
    release(slot);
    return true;
}

// The queue must not be empty. The function is handed out by value and its slot freed before the
// caller runs it, so it may itself add events, even into that slot.
std::pair<uint64_t, EventQueue::Event> EventQueue::pop() {
    const Entry e = queue.back();
    queue.pop_back();
    std::pair<uint64_t, Event> out{e.id, Event{}};
    Event& ev = slots[e.slot];
    out.second.fn.swap(ev.fn);  // leaves the slot without a function for release()
    out.second.timeout = ev.timeout;
    release(e.slot);
    return out;
}

// ---- Mutex records ----

MutexCore::MutexCore(const char* n, int r, uint32_t f) : name(n), rank(r), forbidden(f) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // The owner runs at the priority of its most urgent waiter, so a context of middling priority
    // cannot hold up an urgent one through this lock.
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    // If a thread ends while owning the lock, the next locker gets EOWNERDEAD instead of waiting
    // forever.
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&pm, &a);
    pthread_mutexattr_destroy(&a);
}

MutexCore::~MutexCore() {
    pthread_mutex_destroy(&pm);
}

void note_locked(Ctx& self, MutexCore& m) {
    m.owner.store(&self, std::memory_order_relaxed);
    // Checked before the store: with all eight places taken, a ninth mutex aborts rather than
    // writing past the array.
    if (self.nheld == Ctx::kMaxHeld) {
        KernelBase::get("mutex").fatal("context '%s' holds more than %d mutexes (taking %s)",
                                       self.name().c_str(), Ctx::kMaxHeld, m.name);
    }
    self.held[self.nheld++] = &m;
}

void note_unlocked(Ctx& self, MutexCore& m) {
    m.owner.store(nullptr, std::memory_order_relaxed);
    // Searches from the newest, since locks are mostly released in reverse order. A release out of
    // order closes the gap: A, B, C without B becomes A, C, still in the order of taking.
    for (int i = self.nheld - 1; i >= 0; --i) {
        if (self.held[i] == &m) {
            for (int j = i; j + 1 < self.nheld; ++j) self.held[j] = self.held[j + 1];
            --self.nheld;
            return;
        }
    }
}

// ---- KernelBase ----

KernelBase::KernelBase(const KernelConfig& config) : Kernel(config), serial_(++g_serial) {
    KernelBase* expected = nullptr;
    // Succeeds only when no kernel is registered, so two threads creating one at the same time
    // cannot both get through.
    if (!g_kernel.compare_exchange_strong(expected, this)) {
        std::fputs("board: a second kernel was created while one exists\n", stderr);
        std::abort();
    }
}

KernelBase::~KernelBase() {
    g_kernel.store(nullptr, std::memory_order_release);
}

KernelBase& KernelBase::get(const char* call) {
    KernelBase* k = g_kernel.load(std::memory_order_acquire);
    // Reported by hand because fatal() needs a kernel whose contexts it can dump.
    if (!k) {
        std::fprintf(stderr, "board: %s called without a board kernel\n", call);
        std::abort();
    }
    return *k;
}

Ctx* KernelBase::self() const {
    // The serial is compared before the pointer is given out, because a binding left from an
    // earlier kernel points to a destroyed context. A device event borrows whatever thread fires
    // it, so that thread's context must not be taken for the caller.
    if (tls_in_event || tls_serial != serial_) return nullptr;
    return tls_ctx;
}

Ctx& KernelBase::new_context(std::string name, ContextKind kind, std::function<void()> body,
                             int priority, bool daemon) {
    // The default marker is resolved before the clamping to 0..99, which could otherwise change
    // it. An explicit 120 becomes 99.
    if (priority == kDefaultPriority) priority = default_priority(kind);
    if (priority < 0) priority = 0;
    if (priority > 99) priority = 99;
    // The id is the context's index in contexts_. The records are held by pointer, so the returned
    // reference stays valid when the vector grows.
    int id = static_cast<int>(contexts_.size());
    contexts_.push_back(
        std::make_unique<Ctx>(id, std::move(name), kind, priority, daemon, std::move(body)));
    return *contexts_.back();
}

KernelBase::Binding KernelBase::binding() {
    return {tls_ctx, tls_serial};
}

void KernelBase::set_binding(Binding b) {
    tls_ctx = b.ctx;
    tls_serial = b.serial;
}

void KernelBase::bind_thread(Ctx& c) {
    tls_ctx = &c;
    tls_serial = serial_;
}

void* KernelBase::thread_entry(void* ctx) {
    Ctx& c = *static_cast<Ctx*>(ctx);
    // The context's name on its thread (the system keeps 15 bytes), so that per-thread figures
    // (top -H, /proc/<pid>/task/*/comm) say which context spends what.
    char name[16] = {};
    // Copies at most 15 bytes; the zeroed array supplies the terminator.
    c.name().copy(name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
    get("a context thread").thread_main(c);
    return nullptr;
}

void KernelBase::run_body(Ctx& c) {
    try {
        c.body();
    } catch (const ContextStopped&) {
    }
    // Ending with a mutex held is an error only while the kernel runs. The report names the one
    // taken last.
    if (!stopping() && c.nheld > 0) {
        fatal("context '%s' ended while holding %s", c.name().c_str(), c.held[c.nheld - 1]->name);
    }
}

void KernelBase::throw_stopped() {
    // A second exception escaping a destructor during unwinding would terminate the process. This
    // can therefore return, and callers must go on sensibly when it does.
    if (std::uncaught_exceptions() == 0) throw ContextStopped{};
}

void KernelBase::fatal(const char* fmt, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "board: %s\n", msg);
    dump(stderr);
    std::fflush(stderr);
    std::abort();
}

namespace {

const char* state_name(CtxState s) {
    switch (s) {
        case CtxState::Ready:
            return "ready";
        case CtxState::Blocked:
            return "blocked";
        case CtxState::Busy:
            return "busy";
        case CtxState::Done:
            return "done";
    }
    return "?";
}

}  // namespace

// Reads the contexts without the state lock: dumps are written on the way
// to an abort, possibly by a thread that holds it.
void KernelBase::dump(std::FILE* out) {
    dump_header(out);
    for (auto& cp : contexts_) {
        Ctx& c = *cp;
        std::fprintf(out, "  #%d %s [%s, priority %d", c.id(), c.name().c_str(),
                     context_kind_name(c.kind()), c.priority());
        if (c.eff_prio != c.priority()) std::fprintf(out, ", inherited %d", c.eff_prio);
        std::fprintf(out, "] %s", state_name(c.state));
        if (c.state == CtxState::Busy) std::fprintf(out, " until %.6f ms", c.busy_until / 1e6);
        if (c.state == CtxState::Blocked && c.wait_what) {
            std::fprintf(out, " on %s", c.wait_what);
            if (c.wait_obj) std::fprintf(out, " \"%s\"", c.wait_obj);
            if (c.blocked_on) {
                // Read without a lock, so the owner may have let go meanwhile; null just leaves
                // the holder out of the report.
                Ctx* o = c.blocked_on->owner.load(std::memory_order_relaxed);
                if (o) std::fprintf(out, " held by #%d %s", o->id(), o->name().c_str());
            }
            if (c.wait_deadline != kForever)
                std::fprintf(out, " until %.6f ms", c.wait_deadline / 1e6);
        }
        if (c.nheld > 0) {
            std::fputs("; holds", out);
            for (int i = 0; i < c.nheld; ++i) std::fprintf(out, " %s", c.held[i]->name);
        }
        std::fputc('\n', out);
    }
}

bool pin_thread(pthread_t thread, int cpu) {
    if (cpu == KernelConfig::kNoPinning) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu < 0) {
        cpu_set_t allowed;
        // Process 0 means the calling thread, so its mask is used and not that of `thread`. A mask
        // of cores 2 and 3 gives core 2.
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &allowed)) {
                cpu = i;
                break;
            }
        }
        if (cpu < 0) return false;
    }
    if (cpu >= CPU_SETSIZE) return false;
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

}  // namespace detail

// ---- Time and waits ----

using detail::KernelBase;

int64_t now_ns() {
    KernelBase& k = KernelBase::get("now_ns");
    // Gives way first and reads the clock after, so the result includes the time other contexts
    // took.
    k.preempt_point();
    return k.clock_ns();
}

uint32_t cp0_count() {
    KernelBase& k = KernelBase::get("cp0_count");
    k.preempt_point();
    const auto t = static_cast<uint64_t>(k.clock_ns());
    // The counter advances at half the processor clock: at 150 MHz one second is 75,000,000
    // counts, and the 32-bit result wraps after about 57 seconds. Callers must compare counts by
    // unsigned difference.
    const uint64_t hz = k.clocks().cpu_hz / 2;
    // In 64 bits while the product fits (the first two minutes at 150 MHz), else in 128.
    if (uint64_t counts; !__builtin_mul_overflow(t, hz, &counts))
        return static_cast<uint32_t>(counts / 1000000000u);
    return static_cast<uint32_t>(static_cast<unsigned __int128>(t) * hz / 1000000000u);
}

uint32_t txx9_cpu_clock() {
    return KernelBase::get("txx9_cpu_clock").clocks().cpu_hz;
}
uint32_t txx9_sys_clock() {
    return KernelBase::get("txx9_sys_clock").clocks().sys_hz;
}
uint32_t txx9_imbus_clock() {
    return KernelBase::get("txx9_imbus_clock").clocks().imbus_hz;
}

void ndelay(uint32_t ns) {
    KernelBase::get("ndelay").busy_wait(ns);
}
void udelay(uint32_t us) {
    // Widened before multiplying: 5,000,000 us is 5,000,000,000 ns, more than 32 bits hold.
    KernelBase::get("udelay").busy_wait(int64_t{us} * 1000);
}
void mdelay(uint32_t ms) {
    KernelBase::get("mdelay").busy_wait(int64_t{ms} * 1000000);
}

namespace {
std::atomic<bool> final_unload_flag{false};
}  // namespace

void set_final_unload(bool final) {
    final_unload_flag.store(final, std::memory_order_release);
}
bool final_unload() {
    return final_unload_flag.load(std::memory_order_acquire);
}

void msleep(uint32_t ms) {
    KernelBase& k = KernelBase::get("msleep");
    // Fixes an absolute deadline once, so an early wake-up does not lengthen the sleep.
    sleep_until(k.clock_ns() + int64_t{ms} * 1000000);
}

void sleep_until(int64_t t_ns) {
    KernelBase& k = KernelBase::get("sleep_until");
    detail::Ctx* self = k.self_for_blocking("sleep_until");
    KernelBase::Guard g(k);
    // Only the clock ends the sleep; a block() that returns early goes round again.
    while (k.clock_ns() < t_ns) {
        if (k.block(*self, g, "sleep", nullptr, t_ns) == detail::BlockResult::Stopped) {
            // The state lock is given up before the throw. When throw_stopped returns instead, the
            // sleep ends before its deadline.
            g.unlock();
            KernelBase::throw_stopped();
            return;
        }
    }
}

void cond_resched() {
    KernelBase::get("cond_resched").yield();
}

void cpu_relax() {
    KernelBase::get("cpu_relax").relax();
}

Context* current_context() {
    // Goes through current() and not get(), so that without a kernel the answer is null and not an
    // abort. The cast holds because only KernelBase registers itself as the current kernel.
    auto* k = static_cast<KernelBase*>(Kernel::current());
    return k ? k->self() : nullptr;
}

}  // namespace zmu::board
