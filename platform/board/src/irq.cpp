// Interrupt lines with one thread per requested line, and the doorbell lines
// of the board's interrupt controller.
#include "zmu/board/irq.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "kernel_impl.h"
#include "zmu/board/log.h"

namespace zmu::board {

using detail::BlockResult;
using detail::Ctx;
using detail::IrqLine;
using detail::KernelBase;
using detail::wait_until;
using detail::WaitQueue;

namespace {

bool valid_line(int irq) {
    return irq >= 0 && irq < kIrqLines;
}

// The context kind is fixed by the line number when request_irq creates the line's thread.
ContextKind kind_of_line(int irq) {
    switch (irq) {
        case kIrqSample:
            return ContextKind::Sample;
        case kIrqWatchdog:
            return ContextKind::Watchdog;
        case kIrqMailbox:
            return ContextKind::Mailbox;
        default:
            return ContextKind::Irq;
    }
}

void wake_all(KernelBase& k, WaitQueue& q) {
    while (Ctx* w = q.pop()) k.wake(*w);
}

// Finds the thread only while it is parked in line_thread. If it is busy with handlers, nothing is
// popped and no wake-up is lost, because the thread tests `pending` and `exiting` again before it
// sleeps.
void wake_thread(KernelBase& k, IrqLine& l) {
    if (Ctx* t = l.thread_wait.pop()) k.wake(*t);
}

// The first run has no predecessor and gives no interval; the second sets both extremes. Runs at
// 100, 350 and 500 give intervals of 250 and 150, so the minimum is 150 and the maximum 250.
void count_run(IrqStats& s, int64_t now) {
    if (s.runs == 0) s.first_run_ns = now;
    if (s.runs >= 1) {
        const int64_t interval = now - s.last_run_ns;
        const bool first = s.runs == 1;
        s.min_interval_ns = first ? interval : std::min(s.min_interval_ns, interval);
        s.max_interval_ns = first ? interval : std::max(s.max_interval_ns, interval);
    }
    s.last_run_ns = now;
    ++s.runs;
}

// Body of the one thread that serves a line. It sleeps until the line is pending and enabled, runs
// the handlers without the kernel lock, then wakes those waiting for the run to end. It leaves
// when free_irq has set `exiting`, or at once when the kernel stops.
void line_thread(KernelBase& k, int irq) {
    IrqLine& l = k.irq_lines[irq];
    Ctx* self = k.self();
    KernelBase::Guard g(k);
    l.thread = self;
    for (;;) {
        // A pending line with a depth above 0 keeps sleeping; enable_irq wakes the thread once the
        // depth is back at 0.
        while (!l.exiting && !(l.pending && l.depth == 0)) {
            l.thread_wait.push(self);
            BlockResult r = k.block(*self, g, "irq", l.thread_name, Kernel::kForever);
            l.thread_wait.remove(self);
            if (r == BlockResult::Stopped) return;
        }
        if (l.exiting) break;
        // Cleared before the handlers run, so a raise during them sets it again and causes another
        // round. Raises that arrive before the thread gets here merge into one run.
        l.pending = false;
        l.running = true;
        count_run(l.stats, k.clock_ns());
        // The handlers are called from a copy, because request_irq and free_irq may change the
        // line's table while the lock is released.
        detail::IrqAction actions[IrqLine::kMaxActions];
        int n = l.nactions;
        for (int i = 0; i < n; ++i) actions[i] = l.actions[i];
        g.unlock();
        for (int i = 0; i < n; ++i) actions[i].handler(irq, actions[i].dev);
        g.lock();
        l.running = false;
        wake_all(k, l.sync_wait);
    }
    l.thread = nullptr;
    l.exiting = false;
    // With this false, a waiting free_irq can return and the next request_irq creates a new
    // thread.
    l.has_thread = false;
    wake_all(k, l.sync_wait);
}

}  // namespace

// The first request on a line creates its thread; later ones only add an action. `name` is stored
// as a pointer in the action.
int request_irq(int irq, IrqHandler handler, unsigned flags, const char* name, void* dev) {
    if (!valid_line(irq) || !handler) return -EINVAL;
    KernelBase& k = KernelBase::get("request_irq");
    KernelBase::Guard g(k);
    IrqLine& l = k.irq_lines[irq];
    // Looking at the first action's flags is enough: a second action gets in only if both it and
    // the first are shared, so whenever there are several, they are all shared.
    if (l.nactions > 0 && (!(flags & IRQF_SHARED) || !(l.actions[0].flags & IRQF_SHARED) ||
                           l.nactions == IrqLine::kMaxActions)) {
        return -EBUSY;
    }
    l.actions[l.nactions++] = {handler, flags, name, dev};
    if (l.has_thread) {
        // A thread that was told to end after the last free_irq and has not
        // seen it yet simply stays.
        l.exiting = false;
        return 0;
    }
    // Set before the lock is released, so that a second request arriving before the spawn does not
    // create another thread for the line.
    l.has_thread = true;
    std::snprintf(l.thread_name, sizeof l.thread_name, "irq/%d-%s", irq, name ? name : "");
    g.unlock();
    k.spawn(
        l.thread_name, kind_of_line(irq), [&k, irq] { line_thread(k, irq); }, kDefaultPriority,
        true);
    return 0;
}

// Removes the first action whose `dev` matches, so handlers sharing a line need different `dev`
// values to be told apart.
void free_irq(int irq, void* dev) {
    if (!valid_line(irq)) return;
    KernelBase& k = KernelBase::get("free_irq");
    KernelBase::Guard g(k);
    IrqLine& l = k.irq_lines[irq];
    int i = 0;
    while (i < l.nactions && l.actions[i].dev != dev) ++i;
    if (i == l.nactions) {
        g.unlock();
        printk(KERN_WARNING "Trying to free already-free IRQ %d\n", irq);
        return;
    }
    // Closes the gap by moving later actions down, which keeps the calling order of the rest.
    for (; i + 1 < l.nactions; ++i) l.actions[i] = l.actions[i + 1];
    --l.nactions;
    Ctx* self = k.self();
    // A handler that frees its own line must not wait: `running` and the thread end only after
    // that handler has returned, so it would wait for itself.
    bool in_handler = self && self == l.thread;
    if (l.nactions == 0) {
        l.exiting = true;
        wake_thread(k, l);
        if (!in_handler) {
            // Ends when the thread is gone, or when a new request_irq has cleared `exiting` and
            // kept the thread.
            wait_until(
                k, g, l.sync_wait, [&l] { return !l.has_thread || !l.exiting; }, "free_irq",
                l.thread_name);
        }
    } else if (!in_handler) {
        // Other actions remain, so the thread stays. Once no run is in progress, the next copy of
        // the table no longer holds the removed action.
        wait_until(
            k, g, l.sync_wait, [&l] { return !l.running; }, "free_irq", l.thread_name);
    }
}

// Calls nest: after two disables the line needs two enables. Outside the line's own thread it also
// waits for a run in progress to end; from a handler that wait would never finish.
void disable_irq(int irq) {
    if (!valid_line(irq)) return;
    KernelBase& k = KernelBase::get("disable_irq");
    KernelBase::Guard g(k);
    IrqLine& l = k.irq_lines[irq];
    ++l.depth;
    Ctx* self = k.self();
    if (!(self && self == l.thread)) {
        wait_until(
            k, g, l.sync_wait, [&l] { return !l.running; }, "disable_irq", l.thread_name);
    }
}

void enable_irq(int irq) {
    if (!valid_line(irq)) return;
    KernelBase& k = KernelBase::get("enable_irq");
    KernelBase::Guard g(k);
    IrqLine& l = k.irq_lines[irq];
    if (l.depth == 0) {
        g.unlock();
        printk(KERN_WARNING "Unbalanced enable for IRQ %d\n", irq);
        return;
    }
    // Delivers an interrupt raised while the line was disabled, but only at the last enable: going
    // from 2 to 1 wakes nobody.
    if (--l.depth == 0 && l.pending) wake_thread(k, l);
    g.unlock();
    k.preempt_point();
}

bool irq_pending(int irq) {
    if (!valid_line(irq)) return false;
    KernelBase& k = KernelBase::get("irq_pending");
    KernelBase::Guard g(k);
    // False while the handlers run, unless the line was raised again meanwhile.
    return k.irq_lines[irq].pending;
}

IrqStats irq_stats(int irq) {
    if (!valid_line(irq)) return {};
    KernelBase& k = KernelBase::get("irq_stats");
    KernelBase::Guard g(k);
    return k.irq_lines[irq].stats;
}

void reset_irq_stats(int irq) {
    if (!valid_line(irq)) return;
    KernelBase& k = KernelBase::get("reset_irq_stats");
    KernelBase::Guard g(k);
    // The next run counts as the first again, so the time across the reset enters no interval.
    k.irq_lines[irq].stats = {};
}

void raise_irq(int irq) {
    if (!valid_line(irq)) return;
    KernelBase& k = KernelBase::get("raise_irq");
    // A thread foreign to the kernel does not touch the line; it posts this same call to the
    // kernel instead.
    if (k.foreign_thread()) {
        k.post([irq] { raise_irq(irq); });
        return;
    }
    KernelBase::Guard g(k);
    IrqLine& l = k.irq_lines[irq];
    // A raise on a line without a handler is dropped, not kept for a later request_irq. On a
    // disabled line it stays pending.
    if (l.nactions == 0) return;
    l.pending = true;
    if (l.depth == 0) wake_thread(k, l);
    g.unlock();
    k.preempt_point();
}

// ---- Doorbell lines ----

void zmu_ircir_enable_irq(int n) {
    // The masks have 32 bits, and shifting by a number outside 0 to 31 would be undefined.
    if (n < 0 || n > 31) return;
    KernelBase& k = KernelBase::get("zmu_ircir_enable_irq");
    KernelBase::Guard g(k);
    uint32_t bit = 1u << n;
    k.ircir_enabled |= bit;
    // Reads the held bit before clearing it, so a doorbell asserted while masked is delivered
    // exactly once on enabling.
    bool held = k.ircir_held & bit;
    k.ircir_held &= ~bit;
    g.unlock();
    // Called after the unlock, since raise_irq takes the kernel lock itself.
    if (held) raise_irq(kIrqMailbox);
}

void zmu_ircir_disable_irq(int n) {
    if (n < 0 || n > 31) return;
    KernelBase& k = KernelBase::get("zmu_ircir_disable_irq");
    KernelBase::Guard g(k);
    k.ircir_enabled &= ~(1u << n);
}

void zmu_ircir_assert(int n) {
    if (n < 0 || n > 31) return;
    KernelBase& k = KernelBase::get("zmu_ircir_assert");
    if (k.foreign_thread()) {
        k.post([n] { zmu_ircir_assert(n); });
        return;
    }
    KernelBase::Guard g(k);
    uint32_t bit = 1u << n;
    bool enabled = k.ircir_enabled & bit;
    // A masked doorbell is remembered as one bit, however often it is asserted: n = 5 sets 0x20 in
    // the held mask, and enabling 5 later raises the mailbox line. An enabled doorbell raises it
    // directly and leaves no bit behind.
    if (!enabled) k.ircir_held |= bit;
    g.unlock();
    if (enabled) raise_irq(kIrqMailbox);
}

}  // namespace zmu::board
