// Simulated and paced time: a deterministic single-runner scheduler.
//
// Every context is a fiber with a stack of its own, and all of them run in
// the driver thread (the one that called run_until); handing the processor on
// is a switch between fibers, without the operating system's scheduler. The
// scheduler itself runs in whichever fiber gives the processor up (or in the
// driver), so it needs no lock: exactly one fiber touches the board at any
// moment.
//
// Choosing: the ready or busy-waiting context with the highest effective
// priority runs, the one that became ready first among equals. When none is
// ready the clock advances to the earlier of the next event and the end of the
// chosen busy wait; events due then fire before a busy wait ends. Time never
// advances while a context runs code.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "fiber.h"
#include "kernel_impl.h"

namespace zmu::board::detail {

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Trace record tags.
enum : uint64_t { kSwitch = 1, kReady, kBlock, kBusy, kEvent, kDone };
static_assert(kDone < 0x100, "a trace tag is one byte");

// kFnvPrime to the powers 0 to 8.
constexpr std::array<uint64_t, 9> kFnvPrimePowers = [] {
    std::array<uint64_t, 9> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * kFnvPrime;
    return p;
}();

}  // namespace

// FNV-1a over the eight bytes of `v`, lowest first. A zero byte only multiplies by the prime, so
// the zero bytes above the highest set one (most of a tag, an id or a time) are one multiply.
uint64_t fnv_word(uint64_t h, uint64_t v) {
    size_t bytes = 0;
    for (; v != 0; v >>= 8, ++bytes) h = (h ^ (v & 0xFF)) * kFnvPrime;
    return h * kFnvPrimePowers[8 - bytes];
}

namespace {

struct EventScope {
    EventScope() { tls_in_event = true; }
    ~EventScope() { tls_in_event = false; }
};

}  // namespace

class SimKernel final : public KernelBase {
  public:
    explicit SimKernel(const KernelConfig& config)
        : KernelBase(config),
          paced_(config.mode == TimeMode::Paced),
          pace_(config.pace > 0 ? config.pace : 1.0) {
        runner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    ~SimKernel() override {
        stopping_.store(true, std::memory_order_release);
        // Resume every context that has run once so that it unwinds; one at a
        // time, from here, so the board still has a single runner while they end.
        const Binding outside = binding();
        for (size_t i = 0; i < contexts_.size(); ++i) {
            Ctx& c = *contexts_[i];
            if (!fibers_[i] || !fibers_[i]->started() || c.state == CtxState::Done) continue;
            Fiber::swap(driver_, *fibers_[i]);
            set_binding(outside);
        }
    }

    TimeMode mode() const override { return config_.mode; }

    int64_t now_ns() override {
        preempt_point();
        return now_;
    }
    int64_t clock_ns() override { return now_; }

    Context& spawn(std::string name, ContextKind kind, std::function<void()> body, int priority,
                   bool daemon) override {
        Guard g(*this);
        Ctx& c = new_context(std::move(name), kind, std::move(body), priority, daemon);
        make_ready(c);
        fibers_.resize(contexts_.size());
        fibers_[static_cast<size_t>(c.id())] =
            std::make_unique<Fiber>(&SimKernel::fiber_entry, &c, Fiber::kDefaultStack);
        g.unlock();
        preempt_point();
        return c;
    }

    void run_until(int64_t t_ns) override { run(t_ns, nullptr); }

    bool run_until_done(Context& ctx, int64_t limit_ns) override {
        auto& c = static_cast<Ctx&>(ctx);
        if (c.state != CtxState::Done) run(limit_ns, &c);
        return c.state == CtxState::Done;
    }

    void stop_run() override {
        std::lock_guard<std::mutex> l(inbox_lock_);
        attention_.fetch_or(kStopRequested, std::memory_order_release);
        inbox_cv_.notify_all();
    }

    EventId schedule_event(int64_t at_ns, std::function<void()> fn) override {
        Guard g(*this);
        return events_.add(std::max(at_ns, now_), std::move(fn));
    }

    bool cancel_event(EventId id) override {
        Guard g(*this);
        return events_.cancel(id);
    }

    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> l(inbox_lock_);
        inbox_.push_back(std::move(fn));
        attention_.fetch_or(kPosted, std::memory_order_release);
        inbox_cv_.notify_all();
    }

    uint64_t trace_hash() const override { return hash_; }
    uint64_t switch_count() const override { return switches_; }
    uint64_t event_count() const override { return events_fired_; }

    // ---- Interface of the primitives ----

    // The state needs no lock here: exactly one thread runs the board (the others are refused
    // here and reach it through post), and the fibers hand the processor over explicitly. The
    // lock and unlock of a priority-inheriting mutex around every board call took a sixth of the
    // board's time.
    void lock_state() override {
        if (foreign_thread()) {
            fatal(
                "a board call came from a thread that does not run the board; such threads use "
                "Kernel::post");
        }
    }
    void unlock_state() override {}

    bool foreign_thread() const override {
        return runner_.load(std::memory_order_relaxed) != std::this_thread::get_id();
    }

    Ctx* self_for_blocking(const char* call) override {
        if (tls_in_event) fatal("%s called from a device event", call);
        Ctx* s = self();
        if (!s) fatal("%s called outside a board context", call);
        return s;
    }

    BlockResult block(Ctx& self, Guard& g, const char* what, const char* obj,
                      int64_t deadline) override {
        if (stopping()) return BlockResult::Stopped;
        self.woken = false;
        if (deadline != kForever) {
            if (deadline <= now_) return BlockResult::TimedOut;
            self.timeout_event = events_.add(deadline, {}, &self);
        }
        self.wait_what = what;
        self.wait_obj = obj;
        self.wait_deadline = deadline;
        self.state = CtxState::Blocked;
        drop_runnable(self);
        note(kBlock, self.id());
        g.unlock();
        schedule(&self);
        g.lock();
        if (stopping()) return BlockResult::Stopped;
        return self.woken ? BlockResult::Woken : BlockResult::TimedOut;
    }

    void wake(Ctx& c) override {
        if (c.state != CtxState::Blocked) return;
        if (c.timeout_event) {
            events_.cancel(c.timeout_event);
            c.timeout_event = 0;
        }
        c.woken = true;
        make_ready(c);
    }

    // Every platform call passes here (every register access reads the clock through it), and
    // nearly always nothing asks for a switch: the word of reasons is looked at first, and only
    // when it holds one does the call find out whether it comes from the running context at all.
    void preempt_point() override {
        if (attention_.load(std::memory_order_relaxed) == 0) return;
        if (tls_in_event || stopping()) return;
        Ctx* s = self();
        if (s && s == running_) schedule(s);
    }

    void busy_wait(int64_t ns) override { spin(self_for_blocking("a busy wait"), ns, false); }
    void yield() override { spin(self_for_blocking("cond_resched"), 1000, true); }
    void relax() override { spin(self_for_blocking("cpu_relax"), 1000, false); }

    void mutex_lock(Ctx& self, MutexCore& m) override {
        Guard g(*this);
        Ctx* owner = m.owner.load(std::memory_order_relaxed);
        if (owner) {
            check_deadlock(self, m);
            self.blocked_on = &m;
            m.waiters.push(&self);
            inherit(owner, self.eff_prio);
            BlockResult r = block(self, g, "mutex", m.name, kForever);
            self.blocked_on = nullptr;
            if (r == BlockResult::Stopped) {
                m.waiters.remove(&self);
                g.unlock();
                throw_stopped();
                return;
            }
            // unlock() handed the mutex over to us.
        } else {
            note_locked(self, m);
        }
        g.unlock();
        preempt_point();
    }

    bool mutex_trylock(Ctx& self, MutexCore& m) override {
        Guard g(*this);
        bool got = m.owner.load(std::memory_order_relaxed) == nullptr;
        if (got) note_locked(self, m);
        g.unlock();
        preempt_point();
        return got;
    }

    void mutex_unlock(Ctx& self, MutexCore& m) override {
        Guard g(*this);
        Ctx* owner = m.owner.load(std::memory_order_relaxed);
        if (owner != &self) {
            if (stopping()) return;
            fatal("context '%s' unlocks %s, which %s%s%s", self.name().c_str(), m.name,
                  owner ? "belongs to '" : "is not locked", owner ? owner->name().c_str() : "",
                  owner ? "'" : "");
        }
        note_unlocked(self, m);
        if (Ctx* w = m.waiters.pop()) {
            note_locked(*w, m);
            wake(*w);
        }
        drop_inherited(self);
        g.unlock();
        preempt_point();
    }

  private:
    // Contexts are fibers here, never threads.
    void thread_main(Ctx&) override { fatal("a context thread in simulated time"); }

    static void fiber_entry(void* arg) {
        Ctx& c = *static_cast<Ctx*>(arg);
        auto& k = static_cast<SimKernel&>(KernelBase::get("a context"));
        k.resumed(&c);
        if (!k.stopping()) k.run_body(c);
        c.state = CtxState::Done;
        k.drop_runnable(c);
        k.note(kDone, c.id());
        // Hands the processor on for good; only a stopping kernel comes back here.
        if (!k.stopping()) k.schedule(&c);
        Fiber::swap(*k.fibers_[static_cast<size_t>(c.id())], k.driver_, true);
    }

    void dump_header(std::FILE* out) override {
        std::fprintf(out, "board: %zu contexts at %.6f ms of %s time\n", contexts_.size(),
                     now_ / 1e6, paced_ ? "paced" : "simulated");
    }

    void run(int64_t limit, Ctx* target) {
        if (tls_in_event || self()) fatal("run_until called from inside the board");
        outside_ = binding();
        resumed(nullptr);
        limit_ = limit;
        target_ = target;
        if (paced_) {
            virt_origin_ = now_;
            wall_origin_ = std::chrono::steady_clock::now();
        }
        schedule(nullptr);
        target_ = nullptr;
    }

    // Busy waits and yields: the context keeps the processor for `ns` of
    // board time (contexts of higher priority and due events still run).
    void spin(Ctx* s, int64_t ns, bool to_back) {
        if (stopping()) {
            throw_stopped();
            return;
        }
        if (ns <= 0) {
            preempt_point();
            return;
        }
        if (to_back) s->seq = next_seq_++;
        s->state = CtxState::Busy;
        s->busy_until = now_ + ns;
        note(kBusy, s->id());
        if (!to_back && passes_undisturbed(*s)) {
            now_ = s->busy_until;
            s->state = CtxState::Ready;
            return;
        }
        schedule(s);
        if (stopping()) throw_stopped();
    }

    // Whether the busy wait of the running context `s` ends before anything else can happen:
    // nothing asks for the schedule, no event falls due up to its end, the run's limit lies
    // beyond it, and no target has ended. Then schedule() would only move the clock to its end
    // (`s` stays the best choice: a more urgent context that became ready would have asked), and
    // the wait can do that itself.
    bool passes_undisturbed(const Ctx& s) const {
        if (paced_ || attention_.load(std::memory_order_relaxed) != 0) return false;
        if (s.busy_until > limit_ || (target_ && target_->state == CtxState::Done)) return false;
        return events_.empty() || events_.first_time() > s.busy_until;
    }

    // Gives the processor to the context that should run now; returns when
    // `self` (null: the driver) runs again.
    void schedule(Ctx* self) {
        for (;;) {
            if (stopping()) return;
            const uint32_t reasons = attention_.load(std::memory_order_acquire);
            if (reasons & kPosted) drain_posts();
            if (((reasons & kStopRequested) && take_attention(kStopRequested)) ||
                (target_ && target_->state == CtxState::Done)) {
                end_run(self);
                return;
            }
            Ctx* next = pick();
            if (next && next->state == CtxState::Ready) {
                if (attention_.load(std::memory_order_relaxed) & kResched) take_attention(kResched);
                if (next != self) switch_to(self, next);
                return;
            }
            int64_t event_at = events_.empty() ? kForever : events_.first_time();
            int64_t at = next ? std::min(event_at, next->busy_until) : event_at;
            if (at == kForever && !paced_) {
                check_stuck();
                if (limit_ != kForever) now_ = std::max(now_, limit_);
                end_run(self);
                return;
            }
            if (at > limit_) {
                // Paced time: input from outside may still come until the limit.
                if (paced_ && !pace_to(limit_)) continue;
                now_ = std::max(now_, limit_);
                end_run(self);
                return;
            }
            if (paced_ && !pace_to(at)) continue;
            now_ = std::max(now_, at);
            if (event_at <= now_) {
                fire_next_event();
            } else {
                next->state = CtxState::Ready;
            }
        }
    }

    Ctx* pick() const {
        Ctx* best = nullptr;
        for (Ctx* c : runnable_) {
            if (!best || c->eff_prio > best->eff_prio ||
                (c->eff_prio == best->eff_prio && c->seq < best->seq)) {
                best = c;
            }
        }
        return best;
    }

    // Once the other fiber runs, the board belongs to it: nothing of it may
    // be read here until something switches back to this fiber.
    void switch_to(Ctx* self, Ctx* next) {
        running_ = next;
        ++switches_;
        note(kSwitch, next->id());
        bool ended = self && self->state == CtxState::Done;
        if (ended) ended_ = self;
        Fiber::swap(fiber_of(self), fiber_of(next), ended);
        resumed(self);
    }

    void end_run(Ctx* self) {
        running_ = nullptr;
        if (!self) return;
        bool ended = self->state == CtxState::Done;
        if (ended) ended_ = self;
        Fiber::swap(fiber_of(self), driver_, ended);
        resumed(self);
    }

    Fiber& fiber_of(Ctx* c) { return c ? *fibers_[static_cast<size_t>(c->id())] : driver_; }

    // The fiber of `self` (null: the driver) runs again: the thread is the
    // board's runner, and board calls see the context that runs.
    void resumed(Ctx* self) {
        if (ended_ != nullptr) {
            // The stack of a context that has ended, now that nothing runs on it.
            fibers_[static_cast<size_t>(ended_->id())].reset();
            ended_ = nullptr;
        }
        runner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        if (self)
            bind_thread(*self);
        else
            set_binding(outside_);
    }

    void make_ready(Ctx& c) {
        c.state = CtxState::Ready;
        if (c.runnable_at < 0) {
            c.runnable_at = static_cast<int>(runnable_.size());
            runnable_.push_back(&c);
        }
        c.seq = next_seq_++;
        c.wait_what = nullptr;
        c.wait_obj = nullptr;
        if (!running_ || c.eff_prio > running_->eff_prio) ask_resched();
        note(kReady, c.id());
    }

    void fire_next_event() {
        auto [id, ev] = events_.pop();
        note(kEvent, id);
        if (!ev.timeout) ++events_fired_;
        if (ev.timeout) {
            Ctx& c = *ev.timeout;
            c.timeout_event = 0;
            c.woken = false;
            make_ready(c);
        } else {
            EventScope scope;
            ev.fn();
        }
    }

    void drain_posts() {
        std::vector<std::function<void()>> posts;
        {
            std::lock_guard<std::mutex> l(inbox_lock_);
            posts.swap(inbox_);
            take_attention(kPosted);
        }
        EventScope scope;
        for (auto& fn : posts) fn();
    }

    // Paced time: waits until the wall clock reaches board time `at` (for
    // ever when `at` is kForever); false when a post or a stop request came
    // first (board time then follows the wall clock up to that moment).
    bool pace_to(int64_t at) {
        auto input = [this] {
            return (attention_.load(std::memory_order_relaxed) & (kPosted | kStopRequested)) != 0;
        };
        std::unique_lock<std::mutex> l(inbox_lock_);
        if (at == kForever) {
            inbox_cv_.wait(l, input);
        } else {
            auto wall_at = wall_origin_ + std::chrono::nanoseconds(
                                              static_cast<int64_t>((at - virt_origin_) / pace_));
            if (!inbox_cv_.wait_until(l, wall_at, input)) return true;
        }
        follow_wall_clock(at);
        return false;
    }

    void follow_wall_clock(int64_t at_most) {
        auto wall = std::chrono::steady_clock::now() - wall_origin_;
        auto v =
            virt_origin_ + static_cast<int64_t>(std::chrono::nanoseconds(wall).count() * pace_);
        now_ = std::clamp(v, now_, std::max(now_, at_most));
    }

    // Nothing can run and nothing is due: a context that waits without a
    // deadline and is not a daemon will wait forever.
    void check_stuck() {
        for (const auto& cp : contexts_) {
            if (cp->state == CtxState::Blocked && !cp->daemon()) {
                fatal("nothing can run and no event is due, but context '%s' waits for %s%s%s%s",
                      cp->name().c_str(), cp->wait_what ? cp->wait_what : "something",
                      cp->wait_obj ? " \"" : "", cp->wait_obj ? cp->wait_obj : "",
                      cp->wait_obj ? "\"" : "");
            }
        }
    }

    void check_deadlock(Ctx& self, MutexCore& m) {
        std::string chain;
        MutexCore* want = &m;
        for (int hops = 0; want && hops <= static_cast<int>(contexts_.size()); ++hops) {
            Ctx* o = want->owner.load(std::memory_order_relaxed);
            if (!o) return;
            chain += std::string(hops ? ", which waits for " : " waits for ") + want->name +
                     " held by '" + o->name() + "'";
            if (o == &self) fatal("deadlock: '%s'%s", self.name().c_str(), chain.c_str());
            want = o->blocked_on;
        }
    }

    // Priority inheritance: the owner chain runs at least at `prio`.
    void inherit(Ctx* o, int prio) {
        while (o && o->eff_prio < prio) {
            o->eff_prio = prio;
            if (WaitQueue* q = o->queue) {
                q->remove(o);
                q->push(o);
            }
            o = o->blocked_on ? o->blocked_on->owner.load(std::memory_order_relaxed) : nullptr;
        }
    }

    // After an unlock: the priority the remaining waiters still lend.
    void drop_inherited(Ctx& c) {
        int p = c.priority();
        for (int i = 0; i < c.nheld; ++i) {
            if (Ctx* w = c.held[i]->waiters.head) p = std::max(p, w->eff_prio);
        }
        if (p < c.eff_prio) ask_resched();
        c.eff_prio = p;
    }

    void note(uint64_t tag, uint64_t value) {
        // A tag is one byte: its seven zero bytes are one multiply.
        const uint64_t h =
            (fnv_word(hash_, static_cast<uint64_t>(now_)) ^ tag) * kFnvPrimePowers[8];
        hash_ = fnv_word(h, value);
    }

    // Why the running context should look at the schedule at its next preemption point: a more
    // urgent context may run (set and cleared by the board's thread), posts came in, a stop was
    // requested (both from any thread). One word, so that the preemption point reads one.
    enum : uint32_t { kResched = 1, kPosted = 2, kStopRequested = 4 };
    std::atomic<uint32_t> attention_{0};

    void ask_resched() {
        if (!(attention_.load(std::memory_order_relaxed) & kResched)) {
            attention_.fetch_or(kResched, std::memory_order_relaxed);
        }
    }
    // Clears `bit`; true when it was set.
    bool take_attention(uint32_t bit) {
        return (attention_.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
    }

    // The contexts that are ready or busy-waiting (the ones pick() chooses from), in no order:
    // the choice is by priority and readiness alone.
    std::vector<Ctx*> runnable_;
    void drop_runnable(Ctx& c) {
        if (c.runnable_at < 0) return;
        Ctx* last = runnable_.back();
        runnable_[static_cast<size_t>(c.runnable_at)] = last;
        last->runnable_at = c.runnable_at;
        runnable_.pop_back();
        c.runnable_at = -1;
    }

    const bool paced_;
    const double pace_;
    int64_t now_ = 0;
    EventQueue events_;
    uint64_t next_seq_ = 1;
    Ctx* running_ = nullptr;  // the context that runs; null while the driver runs
    int64_t limit_ = 0;
    Ctx* target_ = nullptr;
    Fiber driver_;  // the thread that drives the board (run_until, the destructor)
    std::vector<std::unique_ptr<Fiber>> fibers_;  // by context id
    Binding outside_{};                           // the driver thread's own binding
    Ctx* ended_ = nullptr;                        // a context whose fiber switched away for good
    std::atomic<std::thread::id> runner_;
    uint64_t hash_ = kFnvOffset;
    uint64_t switches_ = 0;
    uint64_t events_fired_ = 0;

    std::mutex inbox_lock_;
    std::condition_variable inbox_cv_;
    std::vector<std::function<void()>> inbox_;

    int64_t virt_origin_ = 0;
    std::chrono::steady_clock::time_point wall_origin_;
};

std::unique_ptr<Kernel> make_sim_kernel(const KernelConfig& config) {
    return std::make_unique<SimKernel>(config);
}

}  // namespace zmu::board::detail
