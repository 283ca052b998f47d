// Contexts, waits, locks, interrupt lines and the task timer in simulated
// time, where every outcome (order and time) is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zmu/board/hrtimer.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "../src/kernel_impl.h"

using namespace zmu::board;

namespace {

// Board times in these tests are nanoseconds, so 5 * kMs stands for 5000000 and dividing a clock
// value by kUs truncates it to whole microseconds.
constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000000;

// The default configuration gives simulated time starting at 0. The caller owns the kernel; locals
// declared after it are destroyed before it, so a test that returns while contexts still use such
// locals has to reset the kernel first.
std::unique_ptr<Kernel> sim() {
    return Kernel::create({});
}

// What happened, in order: "time-in-µs name text".
struct Journal {
    std::vector<std::string> lines;
    // Asks the current kernel for the time, so it may be called only while one exists. Code that
    // runs outside a context, such as an event callback, is recorded under the name "-".
    void add(const std::string& text) {
        Context* c = current_context();
        lines.push_back(std::to_string(Kernel::current()->clock_ns() / kUs) + " " +
                        (c ? c->name() : "-") + " " + text);
    }
};

using Lines = std::vector<std::string>;

}  // namespace

// Spawning from outside a run starts nothing yet: the four contexts are merely ready until
// run_until(). Priorities 20, 20, 15 and 10 then fix the order, and the two at 20 keep the order
// in which they were spawned.
TEST(SimScheduling, HigherPriorityFirstThenInOrderOfReadiness) {
    auto k = sim();
    Journal j;
    k->spawn(
        "low", ContextKind::Other, [&] { j.add("runs"); }, 10);
    k->spawn(
        "high", ContextKind::Other, [&] { j.add("runs"); }, 20);
    k->spawn(
        "mid", ContextKind::Other, [&] { j.add("runs"); }, 15);
    k->spawn(
        "high2", ContextKind::Other, [&] { j.add("runs"); }, 20);
    // A limit of 0 still runs everything that is ready at time 0; it just leaves the clock where
    // it is.
    k->run_until(0);
    EXPECT_EQ(j.lines, (Lines{"0 high runs", "0 high2 runs", "0 mid runs", "0 low runs"}));
}

// The waiter has priority 50, so it runs first and blocks on the empty semaphore. The poster's
// up() then switches to it before returning, which is why "woken" falls between the poster's two
// lines.
TEST(SimScheduling, AWakeUpOfAMoreUrgentContextPreemptsAtTheCall) {
    auto k = sim();
    Journal j;
    Semaphore s(0, "s");
    k->spawn(
        "waiter", ContextKind::Other,
        [&] {
            s.down();
            j.add("woken");
        },
        50);
    k->spawn(
        "poster", ContextKind::Other,
        [&] {
            j.add("before up");
            s.up();
            j.add("after up");
        },
        10);
    k->run_until(0);
    EXPECT_EQ(j.lines, (Lines{"0 poster before up", "0 waiter woken", "0 poster after up"}));
}

TEST(SimScheduling, TimeStandsStillWhileCodeRunsAndJumpsToTheNextEvent) {
    auto k = sim();
    int64_t before = -1, after_work = -1, after_sleep = -1;
    Context& c = k->spawn("main", ContextKind::Main, [&] {
        before = now_ns();
        // volatile keeps the compiler from dropping the loop, so real processor work is done
        // between the two clock reads.
        volatile uint64_t x = 0;
        for (int i = 0; i < 100000; ++i) x = x + i;
        after_work = now_ns();
        msleep(5);
        after_sleep = now_ns();
    });
    EXPECT_TRUE(k->run_until_done(c));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after_work, 0);
    EXPECT_EQ(after_sleep, 5 * kMs);
    // Nothing is left to run after main has ended, yet the clock still moves on to the limit, from
    // 5 ms to 12 ms.
    k->run_until(12 * kMs);
    EXPECT_EQ(k->clock_ns(), 12 * kMs);
}

TEST(SimClock, TheCountRegisterRunsAtHalfTheProcessorClockAndWraps) {
    auto k = sim();
    const uint64_t hz = k->clocks().cpu_hz / 2;
    // The largest time for which a plain 64-bit product is exact. The loop tests one nanosecond to
    // either side of it, where an implementation that overflows would first give a wrong count.
    const int64_t last_exact = static_cast<int64_t>(UINT64_MAX / hz);  // t * hz still fits 64 bits
    for (int64_t t : {int64_t{0}, int64_t{7}, 1000 * kMs + 3, 28633 * kMs + 115, last_exact - 1,
                      last_exact, last_exact + 1, 200000 * kMs + 11, 1000000 * kMs}) {
        k->run_until(t);
        // The product is formed in 128 bits and divided last, so no fraction is lost early. The
        // cast keeps the low 32 bits, which is the wrap expected of the register.
        const auto expected =
            static_cast<uint32_t>(static_cast<unsigned __int128>(t) * hz / 1000000000u);
        EXPECT_EQ(cp0_count(), expected) << "at " << t << " ns";
    }
}

// In all three cases the spinner is busy from 0 to 200 µs, so "lower" runs at 200 although it was
// ready at 0. With the event at 50, "high" runs inside the first wait, which still ends at 100:
// being preempted does not lengthen it. With the event at exactly 100, the event and the context
// it wakes go before the spinner continues.
TEST(SimScheduling, BusyWaitKeepsTheProcessorFromLowerPrioritiesButNotFromEvents) {
    // A more urgent context woken by an event during, exactly at the end of, or after a busy wait.
    struct Case {
        // When the event that wakes "high" is due, in microseconds from the start of the run.
        int64_t event_us;
        Lines lines;
    };
    const Case cases[] = {
        {50, {"50 high woken", "100 spinner spun", "200 spinner spun again", "200 lower runs"}},
        {100, {"100 high woken", "100 spinner spun", "200 spinner spun again", "200 lower runs"}},
        {150, {"100 spinner spun", "150 high woken", "200 spinner spun again", "200 lower runs"}},
    };
    for (const Case& c : cases) {
        // A fresh kernel per case, so that the clock starts at 0 again and the expected times
        // hold.
        auto k = sim();
        Journal j;
        Semaphore wake_high(0, "wake high");
        k->spawn(
            "spinner", ContextKind::Other,
            [&] {
                udelay(100);
                j.add("spun");
                udelay(100);
                j.add("spun again");
            },
            10);
        k->spawn(
            "lower", ContextKind::Other, [&] { j.add("runs"); }, 5);
        k->spawn(
            "high", ContextKind::Other,
            [&] {
                wake_high.down();
                j.add("woken");
            },
            20);
        k->schedule_event(c.event_us * kUs, [&] { wake_high.up(); });
        k->run_until(1 * kMs);
        EXPECT_EQ(j.lines, c.lines) << "event at " << c.event_us << " µs";
    }
}

// The first run stops at 50 µs in the middle of the wait. The second resumes the same wait, which
// ends at 100 µs as first planned, not 100 µs after the resumption.
TEST(SimScheduling, ARunEndsAtItsLimitInsideABusyWait) {
    auto k = sim();
    Journal j;
    k->spawn("spinner", ContextKind::Other, [&] {
        udelay(100);
        j.add("spun");
    });
    k->run_until(50 * kUs);
    EXPECT_EQ(k->clock_ns(), 50 * kUs);
    EXPECT_TRUE(j.lines.empty());
    k->run_until(1 * kMs);
    EXPECT_EQ(j.lines, (Lines{"100 spinner spun"}));
}

// At time 0 "a" yields to "b", its equal. Once both have yielded nobody else is ready, so the
// clock moves on by 1 µs before the next round; that gives 0, 1 and 2 in the journal.
TEST(SimScheduling, YieldTakesTurnsAmongEqualPrioritiesAndLetsTimePass) {
    auto k = sim();
    Journal j;
    for (const char* name : {"a", "b"}) {
        k->spawn(
            name, ContextKind::Other,
            [&] {
                for (int i = 0; i < 3; ++i) {
                    j.add(std::to_string(i));
                    cond_resched();
                }
            },
            10);
    }
    k->run_until(1 * kMs);
    EXPECT_EQ(j.lines, (Lines{"0 a 0", "0 b 0", "1 a 1", "1 b 1", "2 a 2", "2 b 2"}));
}

// Plain code takes no simulated time, so a loop without cpu_relax() would stay at 0 and the event
// at 730 µs would not come due. The relax call lets time pass, and the loop sees the new value at
// the very time of the event.
TEST(SimScheduling, SpinningOnCpuRelaxSeesTheSampleComeInTime) {
    auto k = sim();
    std::atomic<int> state{0};
    int64_t seen_at = -1;
    k->schedule_event(730 * kUs, [&] { state = 14; });
    Context& c = k->spawn("main", ContextKind::Main, [&] {
        while (state != 14) cpu_relax();
        seen_at = now_ns();
    });
    // The 10 ms limit turns a missed event into a failed expectation instead of an endless run.
    EXPECT_TRUE(k->run_until_done(c, 10 * kMs));
    EXPECT_EQ(seen_at, 730 * kUs);
}

// "high" (30) preempts "low" (10) as it is spawned and blocks on m, which lifts "low" to 30. "mid"
// (20) therefore has to wait. At the unlock "low" falls back to 10, so "high", "mid" and "low"
// finish in that order.
TEST(SimScheduling, MutexOwnerInheritsThePriorityOfItsWaiter) {
    auto k = sim();
    Journal j;
    Mutex m("m");
    k->spawn(
        "low", ContextKind::Other,
        [&] {
            m.lock();
            k->spawn(
                "high", ContextKind::Other,
                [&] {
                    m.lock();
                    j.add("got m");
                    m.unlock();
                },
                30);
            // Without inheritance "mid" would run now and keep "high" waiting.
            k->spawn(
                "mid", ContextKind::Other, [&] { j.add("runs"); }, 20);
            j.add("unlocks");
            m.unlock();
            j.add("ends");
        },
        10);
    k->run_until(0);
    EXPECT_EQ(j.lines, (Lines{"0 low unlocks", "0 high got m", "0 mid runs", "0 low ends"}));
}

TEST(SimScheduling, TryLockNeverWaits) {
    auto k = sim();
    Mutex m("m");
    // Both start as true, the opposite of what is expected, so a context that did not run at all
    // would fail the test as well.
    bool other_got = true, owner_again = true;
    k->spawn(
        "owner", ContextKind::Other,
        [&] {
            m.lock();
            owner_again = m.try_lock();  // already ours: no second hold
            // Priority 20 makes "other" run during the spawn call, while m is still held; after
            // the unlock its attempt would succeed.
            k->spawn(
                "other", ContextKind::Other, [&] { other_got = m.try_lock(); }, 20);
            m.unlock();
        },
        10);
    k->run_until(0);
    EXPECT_FALSE(owner_again);
    EXPECT_FALSE(other_got);
    // A single unlock frees the mutex, which shows that the owner's failed try_lock() added no
    // second hold.
    EXPECT_EQ(m.owner(), nullptr);
}

// ---- Preemption points: every clock read lets the board see what came from outside ----

namespace {

// Spins on the clock, as a poll of a device register does, until `done` holds or `quit` is set;
// gives up after a minute of wall time (a kernel that never looks at its input).
template <class Done>
bool spin_on_clock(const std::atomic<bool>& quit, Done done) {
    // The limit is in wall time because simulated time stands still in this loop: a deadline on
    // the board's clock would not be reached. The clock read in the loop is its one call into the
    // kernel, and so the one place where input from outside can get in.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && !quit && std::chrono::steady_clock::now() < give_up) (void)now_ns();
    // Asked again after the loop, so the caller learns whether the goal was met or the loop ended
    // through `quit` or the time limit.
    return done();
}

// Body of the outside threads. It waits until the context is inside its loop, so that `then`
// arrives in the middle of a run and not before it.
void when_spinning(const std::atomic<bool>& spinning, const std::function<void()>& then) {
    while (!spinning) std::this_thread::yield();
    then();
}

// `dev` is the pointer given to request_irq(), here the journal itself, so the journal has to
// outlive the registration.
IrqReturn journal_irq(int, void* dev) {
    static_cast<Journal*>(dev)->add("irq");
    return IRQ_HANDLED;
}

}  // namespace

TEST(SimPreemption, APostFromOutsideWakesAMoreUrgentContextAtTheNextClockRead) {
    auto k = sim();
    Journal j;
    Semaphore bell(0, "bell");
    std::atomic<bool> spinning{false}, quit{false}, high_ran{false};
    k->spawn(
        "high", ContextKind::Other,
        [&] {
            bell.down();
            high_ran = true;
            j.add("woken");
        },
        20);
    Context& low = k->spawn(
        "low", ContextKind::Other,
        [&] {
            spinning = true;
            j.add(spin_on_clock(quit, [&] { return high_ran.load(); }) ? "saw it" : "gave up");
        },
        10);
    // The outside thread does not raise the semaphore itself; it hands the kernel a closure to
    // run. The next clock read in "low" runs it and switches to "high" (20), so high_ran is set by
    // the time "low" looks again.
    std::thread outside(when_spinning, std::cref(spinning), [&] { k->post([&] { bell.up(); }); });
    EXPECT_TRUE(k->run_until_done(low));
    outside.join();
    EXPECT_EQ(j.lines, (Lines{"0 high woken", "0 low saw it"}));
}

// The 1 ms limit cannot end this run, since the clock stays at 0 while the spinner loops. Only the
// stop request can, and it takes effect at a clock read, leaving the spinner suspended inside its
// loop.
TEST(SimPreemption, AStopRequestEndsARunWhoseContextOnlyReadsTheClock) {
    auto k = sim();
    std::atomic<bool> spinning{false}, quit{false};
    bool ended = false;
    k->spawn("spinner", ContextKind::Other, [&] {
        spinning = true;
        spin_on_clock(quit, [] { return false; });
        ended = true;
    });
    std::thread outside(when_spinning, std::cref(spinning), [&] { k->stop_run(); });
    k->run_until(1 * kMs);
    outside.join();
    EXPECT_FALSE(ended) << "the run ended only when the context gave up";
    EXPECT_EQ(k->clock_ns(), 0);
    // Must come before the reset: destroying the kernel lets the suspended context run on to its
    // end, and without `quit` it would spin until the minute of wall time is over. The flags it
    // refers to are still alive here.
    quit = true;
    k.reset();  // the spinner leaves its loop and ends
    EXPECT_TRUE(ended);
}

// Raising the line makes its thread ready but does not interrupt the event, not even at the clock
// read that follows. Both event lines carry "-", since an event runs outside any context, and the
// handler comes third, still at 1000 µs.
TEST(SimPreemption, ADeviceEventRunsToItsEndBeforeTheLineItRaises) {
    auto k = sim();
    Journal j;
    ASSERT_EQ(request_irq(kIrqSample, journal_irq, 0, "zrmosisr", &j), 0);
    k->schedule_event(1 * kMs, [&] {
        raise_irq(kIrqSample);
        j.add("raised at " + std::to_string(now_ns() / kUs));
        j.add("event ends");
    });
    k->run_until(2 * kMs);
    EXPECT_EQ(j.lines,
              (Lines{"1000 - raised at 1000", "1000 - event ends", "1000 irq/26-zrmosisr irq"}));
    // Frees the line while the journal its handler points to still exists.
    free_irq(kIrqSample, &j);
}

// "b" is served at 300 µs, before its deadline of 1000. "a" gets nothing and ends at exactly 1000.
// "c" has until 2000 and is completed at 1500.
TEST(SimWaits, TimeoutsEndAtTheirDeadlineAndWakeUpsBeforeIt) {
    auto k = sim();
    Semaphore never(0, "never"), soon(0, "soon");
    Completion done("done");
    Journal j;
    k->spawn(
        "a", ContextKind::Other, [&] { j.add(never.down_timeout(1 * kMs) ? "got" : "timed out"); },
        10);
    k->spawn(
        "b", ContextKind::Other, [&] { j.add(soon.down_timeout(1 * kMs) ? "got" : "timed out"); },
        10);
    k->spawn(
        "c", ContextKind::Other, [&] { j.add(done.wait_timeout(2 * kMs) ? "done" : "timed out"); },
        10);
    k->schedule_event(300 * kUs, [&] { soon.up(); });
    k->schedule_event(1500 * kUs, [&] { done.complete(); });
    k->run_until(5 * kMs);
    EXPECT_EQ(j.lines, (Lines{"300 b got", "1000 a timed out", "1500 c done"}));
    // A wait that timed out leaves the count as it was, so a later up() is not swallowed on its
    // behalf.
    EXPECT_EQ(never.count(), 0u);
}

TEST(SimWaits, SemaphoreServesWaitersByPriorityAndCounts) {
    auto k = sim();
    Semaphore s(0, "s");
    Journal j;
    // The spawn order differs from the priority order, so serving the waiters first come, first
    // served would fail the test.
    for (auto [name, prio] : {std::pair{"p10", 10}, {"p30", 30}, {"p20", 20}}) {
        k->spawn(
            name, ContextKind::Other,
            [&] {
                s.down();
                j.add("got");
            },
            prio);
    }
    // Four ups meet three waiters: three are handed out, highest priority first, and the spare one
    // stays as a count of 1. The first try_down() below takes it and the second finds 0.
    k->schedule_event(1 * kMs, [&] {
        for (int i = 0; i < 4; ++i) s.up();
    });
    k->run_until(2 * kMs);
    EXPECT_EQ(j.lines, (Lines{"1000 p30 got", "1000 p20 got", "1000 p10 got"}));
    EXPECT_EQ(s.count(), 1u);
    EXPECT_TRUE(s.try_down());
    EXPECT_FALSE(s.try_down());
}

TEST(SimWaits, CompleteAllReleasesEveryWaiterUntilReinit) {
    auto k = sim();
    Completion c("c");
    int released = 0;
    for (int i = 0; i < 3; ++i) {
        k->spawn(
            "w" + std::to_string(i), ContextKind::Other,
            [&] {
                c.wait();
                ++released;
            },
            10);
    }
    k->schedule_event(1 * kMs, [&] { c.complete_all(); });
    // Stops one nanosecond before the event to show that nobody is released early; the next run,
    // with its limit exactly at 1 ms, includes the event due then.
    k->run_until(1 * kMs - 1);
    EXPECT_EQ(released, 0);
    k->run_until(1 * kMs);
    EXPECT_EQ(released, 3);
    // After complete_all() the completion stays done however many waiters have passed. reinit()
    // makes it block again, and a later complete() with no one waiting is remembered.
    EXPECT_TRUE(c.done());
    c.reinit();
    EXPECT_FALSE(c.done());
    c.complete();
    EXPECT_TRUE(c.done());
}

TEST(SimHrTimer, ReArmedFromItsCallbackItRunsEveryPeriodUntilCancelled) {
    auto k = sim();
    HrTimer t;
    std::vector<int64_t> at;
    // start() takes a delay from now, so arming again inside the callback gives a period of 1 ms.
    // No drift builds up, since the callback itself takes no simulated time.
    t.setup("hrtimer_nc", [&] {
        at.push_back(now_ns());
        EXPECT_EQ(current_context()->kind(), ContextKind::TaskTimer);
        t.start(1 * kMs);
    });
    t.start(1 * kMs);
    EXPECT_TRUE(t.armed());
    k->run_until(5500 * kUs);
    // At 5.5 ms the expiry for 6 ms is pending, so cancel() returns true. The run on to 20 ms
    // shows that this expiry is gone.
    EXPECT_TRUE(t.cancel());
    EXPECT_FALSE(t.armed());
    k->run_until(20 * kMs);
    EXPECT_EQ(at, (std::vector<int64_t>{1 * kMs, 2 * kMs, 3 * kMs, 4 * kMs, 5 * kMs}));
}

// The callback begins at 1 ms and sleeps until 2 ms, and the canceller comes at 1.5 ms, in
// between. The start() at the callback's end must not bring the timer back, so a single run at 1
// ms is recorded.
TEST(SimHrTimer, ACancelDuringTheCallbackOutlastsItsReArming) {
    auto k = sim();
    HrTimer t;
    std::vector<int64_t> at;
    t.setup("hrtimer_nc", [&] {
        at.push_back(now_ns());
        msleep(1);  // the callback is still running when the canceller comes
        t.start(1 * kMs);
    });
    t.start(1 * kMs);
    bool was_armed = false;
    bool armed_after = true;
    Context& canceller = k->spawn("canceller", ContextKind::Other, [&] {
        sleep_until(1500 * kUs);
        was_armed = t.cancel();
        armed_after = t.armed();
    });
    EXPECT_TRUE(k->run_until_done(canceller, 10 * kMs));
    k->run_until(20 * kMs);
    EXPECT_TRUE(was_armed);
    EXPECT_FALSE(armed_after);
    EXPECT_EQ(at, (std::vector<int64_t>{1 * kMs}));
}

// The second start() replaces the first expiry instead of adding one: armed again at 400 µs, the
// timer fires once at 1400 µs and not at 1000.
TEST(SimHrTimer, StartingAgainMovesTheExpiry) {
    auto k = sim();
    HrTimer t;
    std::vector<int64_t> at;
    t.setup("t", [&] { at.push_back(now_ns()); });
    t.start(1 * kMs);
    k->run_until(400 * kUs);
    t.start(1 * kMs);  // from outside: the timer context takes the new expiry
    k->run_until(10 * kMs);
    EXPECT_EQ(at, (std::vector<int64_t>{1400 * kUs}));
}

TEST(SimHrTimer, DestroyingTheTimerDropsItsCallbackAtOnce) {
    auto k = sim();
    auto token = std::make_shared<int>(0);
    {
        HrTimer t;
        // The closure holds its own copy of the shared pointer, so use_count() tells whether the
        // callback still exists: 2 while the timer keeps it, 1 once it is gone.
        t.setup("t", [token] { ++*token; });
        t.start(1 * kMs);
        k->run_until(2 * kMs);
        EXPECT_EQ(*token, 1);
        EXPECT_EQ(token.use_count(), 2);
        // Arms the timer for 3 ms so that it is destroyed with an expiry pending. The last run
        // passes that time, and the counter has to stay at 1.
        t.start(1 * kMs);
    }
    EXPECT_EQ(token.use_count(), 1);  // nothing of the callback is left behind
    k->run_until(5 * kMs);
    EXPECT_EQ(*token, 1);
}

namespace {

// Passed as `dev` to probe_handler, which writes `tag` to the journal and returns `result`. It
// also identifies the registration to free_irq(), so it must live until then.
struct IrqProbe {
    Journal* journal;
    const char* tag;
    IrqReturn result = IRQ_HANDLED;
};

// Uses the current context without a null check, which holds because handlers run in the thread of
// their line and not directly in the code that raises it.
IrqReturn probe_handler(int irq, void* dev) {
    auto* p = static_cast<IrqProbe*>(dev);
    Context* c = current_context();
    p->journal->add(std::string(p->tag) + " irq " + std::to_string(irq) + " " +
                    context_kind_name(c->kind()));
    return p->result;
}

}  // namespace

// The thread's name is made of the line number and the name given in the request, as in
// "irq/26-zrmosisr". The kind of context follows from the line: sample for one, watchdog for the
// other, with the same handler.
TEST(SimIrq, HandlersRunInTheLinesThreadAsTheLineSays) {
    auto k = sim();
    Journal j;
    IrqProbe sample{&j, "sample"}, watchdog{&j, "watchdog"};
    ASSERT_EQ(request_irq(kIrqSample, probe_handler, 0, "zrmosisr", &sample), 0);
    ASSERT_EQ(request_irq(kIrqWatchdog, probe_handler, 0, "zrmosto", &watchdog), 0);
    k->schedule_event(1 * kMs, [] { raise_irq(kIrqSample); });
    k->schedule_event(2 * kMs, [] { raise_irq(kIrqWatchdog); });
    k->run_until(3 * kMs);
    EXPECT_EQ(j.lines, (Lines{"1000 irq/26-zrmosisr sample irq 26 sample",
                              "2000 irq/50-zrmosto watchdog irq 50 watchdog"}));
    free_irq(kIrqSample, &sample);
    free_irq(kIrqWatchdog, &watchdog);
}

// The board program reports the real sample period from these figures, also for runs shorter
// than the controller's own warm-up.
TEST(SimIrq, StatisticsGiveTheShortestAndLongestTimeBetweenTwoRunsOfALine) {
    auto k = sim();
    Journal j;
    IrqProbe sample{&j, "sample"};
    ASSERT_EQ(request_irq(kIrqSample, probe_handler, 0, "zrmosisr", &sample), 0);
    for (int64_t at : {1000 * kUs, 2000 * kUs, 2100 * kUs, 4600 * kUs})
        k->schedule_event(at, [] { raise_irq(kIrqSample); });
    k->run_until(5 * kMs);
    IrqStats s = irq_stats(kIrqSample);
    // Four runs at 1000, 2000, 2100 and 4600 µs give three intervals, 1000, 100 and 2500, so the
    // shortest is 100 µs and the longest 2500.
    EXPECT_EQ(s.runs, 4u);
    EXPECT_EQ(s.first_run_ns, 1000 * kUs);
    EXPECT_EQ(s.last_run_ns, 4600 * kUs);
    EXPECT_EQ(s.min_interval_ns, 100 * kUs);
    EXPECT_EQ(s.max_interval_ns, 2500 * kUs);

    // After a reset the first run only marks the time: one run gives no interval yet.
    reset_irq_stats(kIrqSample);
    k->schedule_event(6 * kMs, [] { raise_irq(kIrqSample); });
    k->run_until(7 * kMs);
    s = irq_stats(kIrqSample);
    EXPECT_EQ(s.runs, 1u);
    EXPECT_EQ(s.min_interval_ns, 0);
    EXPECT_EQ(s.max_interval_ns, 0);
    // The second run after the reset, at 7500 µs, gives the one interval from 6000, so minimum and
    // maximum are both 1500. The gap back to 4600, before the reset, does not count.
    k->schedule_event(7500 * kUs, [] { raise_irq(kIrqSample); });
    k->run_until(8 * kMs);
    s = irq_stats(kIrqSample);
    EXPECT_EQ(s.runs, 2u);
    EXPECT_EQ(s.first_run_ns, 6000 * kUs);
    EXPECT_EQ(s.min_interval_ns, 1500 * kUs);
    EXPECT_EQ(s.max_interval_ns, 1500 * kUs);
    EXPECT_EQ(irq_stats(kIrqWatchdog).runs, 0u);
    free_irq(kIrqSample, &sample);
}

TEST(SimIrq, RequestRulesAndSharedLines) {
    auto k = sim();
    Journal j;
    IrqProbe a{&j, "a", IRQ_NONE}, b{&j, "b"}, c{&j, "c"};
    // Line numbers end below kIrqLines, so that value is refused, and so is a null handler. A
    // refused request registers nothing and needs no free_irq().
    EXPECT_EQ(request_irq(kIrqLines, probe_handler, 0, "x", &a), -EINVAL);
    EXPECT_EQ(request_irq(5, nullptr, 0, "x", &a), -EINVAL);
    ASSERT_EQ(request_irq(kIrqMailbox, probe_handler, IRQF_SHARED, "mxi", &a), 0);
    // Sharing needs IRQF_SHARED from both sides: here the newcomer lacks it, and on the sample
    // line below the first holder does. Both give -EBUSY.
    EXPECT_EQ(request_irq(kIrqMailbox, probe_handler, 0, "other", &c), -EBUSY);
    ASSERT_EQ(request_irq(kIrqMailbox, probe_handler, IRQF_SHARED, "mxi2", &b), 0);
    ASSERT_EQ(request_irq(kIrqSample, probe_handler, 0, "zrmosisr", &c), 0);
    EXPECT_EQ(request_irq(kIrqSample, probe_handler, IRQF_SHARED, "again", &a), -EBUSY);
    raise_irq(kIrqMailbox);
    k->run_until(0);
    // One raise runs both handlers, in the order of their requests and each in its own named
    // thread.
    EXPECT_EQ(j.lines, (Lines{"0 irq/22-mxi a irq 22 mailbox", "0 irq/22-mxi b irq 22 mailbox"}));
    // The `dev` pointer selects which registration goes; the other handler on the shared line
    // stays and still runs at the next raise.
    free_irq(kIrqMailbox, &a);
    j.lines.clear();
    raise_irq(kIrqMailbox);
    k->run_until(0);
    EXPECT_EQ(j.lines, (Lines{"0 irq/22-mxi b irq 22 mailbox"}));
    free_irq(kIrqMailbox, &b);
    free_irq(kIrqSample, &c);
}

TEST(SimIrq, DisabledLinesKeepOnePendingRaiseAndFreedLinesDropThem) {
    auto k = sim();
    Journal j;
    IrqProbe p{&j, "p"};
    ASSERT_EQ(request_irq(kIrqSample, probe_handler, 0, "zrmosisr", &p), 0);
    // Disabling nests: two calls need two enables, so nothing runs after the first one. The two
    // raises meanwhile merge into one pending raise, delivered at 2000 µs, the clock time of the
    // second enable.
    disable_irq(kIrqSample);
    disable_irq(kIrqSample);
    raise_irq(kIrqSample);
    raise_irq(kIrqSample);
    k->run_until(1 * kMs);
    EXPECT_TRUE(j.lines.empty());
    EXPECT_TRUE(irq_pending(kIrqSample));
    enable_irq(kIrqSample);
    k->run_until(2 * kMs);
    EXPECT_TRUE(j.lines.empty());
    enable_irq(kIrqSample);
    k->run_until(3 * kMs);
    EXPECT_EQ(j.lines, (Lines{"2000 irq/26-zrmosisr p irq 26 sample"}));
    EXPECT_FALSE(irq_pending(kIrqSample));

    free_irq(kIrqSample, &p);
    k->run_until(4 * kMs);
    // A raise on a line without a handler is dropped, not kept. The handler requested afterwards
    // therefore runs once, for the new raise, and the journal grows from 1 to 2 lines.
    raise_irq(kIrqSample);
    EXPECT_FALSE(irq_pending(kIrqSample));
    k->run_until(5 * kMs);
    EXPECT_EQ(j.lines.size(), 1u);

    ASSERT_EQ(request_irq(kIrqSample, probe_handler, 0, "zrmosisr", &p), 0);
    raise_irq(kIrqSample);
    k->run_until(6 * kMs);
    EXPECT_EQ(j.lines.size(), 2u);
    free_irq(kIrqSample, &p);
}

TEST(SimIrq, DoorbellLineRaisesTheMailboxLineOnlyWhileEnabled) {
    auto k = sim();
    Journal j;
    IrqProbe p{&j, "mxi"};
    ASSERT_EQ(request_irq(kIrqMailbox, probe_handler, IRQF_SHARED, "mxi", &p), 0);
    zmu_ircir_assert(1);  // not enabled: held
    k->run_until(1 * kMs);
    EXPECT_TRUE(j.lines.empty());
    // Enabling delivers the doorbell held since time 0, hence the entry at 1000 µs. The one
    // asserted at 2000 passes straight through, and the one asserted after the disable at 3000
    // leaves no entry.
    zmu_ircir_enable_irq(1);  // the held doorbell arrives now
    k->run_until(2 * kMs);
    zmu_ircir_assert(1);
    k->run_until(3 * kMs);
    zmu_ircir_disable_irq(1);
    zmu_ircir_assert(1);
    k->run_until(4 * kMs);
    EXPECT_EQ(j.lines,
              (Lines{"1000 irq/22-mxi mxi irq 22 mailbox", "2000 irq/22-mxi mxi irq 22 mailbox"}));
    free_irq(kIrqMailbox, &p);
}

// ---- Fibers ----

#if defined(__x86_64__)
namespace {

// The control words of the two floating point units, which set rounding and the treatment of tiny
// numbers. They are processor state, so a switch of contexts has to save and load them.
struct ControlWords {
    uint32_t mxcsr;
    uint16_t x87;
    bool operator==(const ControlWords&) const = default;
};

ControlWords control_words() {
    ControlWords w{};
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(w.mxcsr), "=m"(w.x87));
    return w;
}

void set_control_words(const ControlWords& w) {
    asm volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(w.mxcsr), "m"(w.x87));
}

}  // namespace

TEST(SimFibers, EachContextKeepsItsOwnFloatingPointControlWords) {
    // The words of the test's own thread, which a new context is expected to start with and which
    // must be unchanged after the run.
    const ControlWords start = control_words();
    // Flush to zero and rounding up in both units; rounding down in the SSE unit only.
    const ControlWords flush_up{(start.mxcsr & ~0x6000u) | 0x8040u | 0x4000u,
                                static_cast<uint16_t>((start.x87 & ~0x0C00u) | 0x0800u)};
    // The rounding field is cleared before a mode is set, because the modes are values of a
    // two-bit field: or-ing 0x2000 onto an old 0x4000 would select a third mode.
    const ControlWords sse_down{(start.mxcsr & ~0x6000u) | 0x2000u, start.x87};
    auto k = sim();
    std::vector<ControlWords> seen_a, seen_b;
    k->spawn(
        "a", ContextKind::Other,
        [&] {
            set_control_words(flush_up);
            // The sleep switches to "b" while these words are loaded. "b" must nevertheless begin
            // with `start`, and "a" must find flush_up again at 1 ms although "b" has loaded
            // sse_down meanwhile.
            msleep(1);
            seen_a.push_back(control_words());
            set_control_words(start);
        },
        20);
    k->spawn(
        "b", ContextKind::Other,
        [&] {
            seen_b.push_back(control_words());
            set_control_words(sse_down);
            msleep(2);
            seen_b.push_back(control_words());
            set_control_words(start);
        },
        10);
    k->run_until(5 * kMs);
    EXPECT_EQ(control_words(), start);
    EXPECT_EQ(seen_a, (std::vector<ControlWords>{flush_up}));
    EXPECT_EQ(seen_b, (std::vector<ControlWords>{start, sse_down}));
}
#endif

// ---- Determinism ----

namespace {

// What two runs are compared by: the hash and the number of switches as the kernel reports them,
// and the journal, which shows where they differ.
struct Outcome {
    uint64_t hash;
    uint64_t switches;
    Lines journal;
};

IrqReturn script_irq(int, void* dev) {
    static_cast<Journal*>(dev)->add("irq");
    return IRQ_HANDLED;
}

// A busy little board: a periodic line, a task timer, a host-like context and
// a main context contending for two ranked mutexes, with sleeps, busy waits,
// semaphores and a completion. `variant` shifts one sleep.
Outcome run_script(int variant) {
    auto k = sim();
    Journal j;
    // The third argument is the set of context kinds that may not take this mutex. The ranks
    // demand that mxi is taken before rt, as both the host and main do below.
    Mutex mxi("mxi_mutex", lock_rank::kMailbox, context_bit(ContextKind::Sample));
    Mutex rt("zrmos_rt_mutex", lock_rank::kRealTime);
    Semaphore doorbell(0, "doorbell");
    Completion started("started");
    HrTimer timer;
    int ticks = 0;

    request_irq(kIrqSample, script_irq, 0, "zrmosisr", &j);
    // Declared before it is assigned so that the lambda can name itself when it schedules the next
    // tick. The lambda refers to this variable, which therefore has to outlive the events: they
    // come at 950 µs, 1950 µs and so on without end.
    std::function<void()> sample_tick;
    sample_tick = [&] {
        raise_irq(kIrqSample);
        k->schedule_event(k->clock_ns() + 1000 * kUs, sample_tick);
    };
    k->schedule_event(950 * kUs, sample_tick);
    timer.setup("hrtimer_nc", [&] {
        // The timer does not wait for the mutex: while the host holds it the step is left out, but
        // the tick still counts. Every third tick rings the doorbell.
        if (mxi.try_lock()) {
            j.add("task step");
            udelay(30);
            mxi.unlock();
        }
        if (++ticks % 3 == 0) doorbell.up();
        timer.start(700 * kUs);
    });
    k->spawn("host", ContextKind::Mailbox, [&] {
        started.wait();
        for (int i = 0; i < 6; ++i) {
            doorbell.down();
            // Both guards last to the end of the loop body and release in reverse order, rt first.
            // The host thus waits for its next doorbell with no lock held.
            MutexGuard g(mxi);
            j.add("command " + std::to_string(i));
            MutexGuard r(rt);
            udelay(120);
        }
    });
    Context& main = k->spawn("main", ContextKind::Main, [&] {
        // Held through all four steps, sleeps included, and until main ends, whereas rt is given
        // up before each sleep.
        MutexGuard g(mxi);
        started.complete();
        for (int i = 0; i < 4; ++i) {
            {
                MutexGuard r(rt);
                j.add("main step");
                udelay(40);
            }
            // Only the third sleep depends on `variant`: with 1 it lasts 2 ms instead of 1, which
            // shifts all that main does afterwards.
            msleep(1 + (i == 2 ? variant : 0));
        }
        timer.start(500 * kUs);
    });
    k->run_until_done(main);
    k->run_until(15 * kMs);
    timer.cancel();
    free_irq(kIrqSample, &j);
    // Read before the reset, since the kernel holds these figures. The host is still waiting then:
    // main ends no earlier than 4.16 ms, which leaves time for at most 15 ticks and 5 doorbells,
    // and it wants 6.
    Outcome out{k->trace_hash(), k->switch_count(), j.lines};
    k.reset();  // before the objects its contexts use
    return out;
}

}  // namespace

TEST(SimDeterminism, TheTraceHashTakesEveryByteOfAWord) {
    // FNV-1a over the eight bytes of a word, lowest first, one at a time.
    auto bytewise = [](uint64_t h, uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            // A zero byte leaves the hash unchanged here but is still followed by the
            // multiplication, so zero bytes cannot be skipped. The test words put zeros below,
            // between and above the set bytes to catch that.
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
        return h;
    };
    const uint64_t words[] = {0,
                              1,
                              0xFF,
                              0x100,
                              0x8000,
                              0x1234567890ull,
                              0x00FF00FF00FF00FFull,
                              0x0100000000000000ull,
                              0x8000000000000000ull,
                              UINT64_MAX,
                              20000000000ull};
    for (uint64_t h : {1469598103934665603ull, 0ull, 0xDEADBEEFCAFEF00Dull}) {
        for (uint64_t v : words)
            EXPECT_EQ(zmu::board::detail::fnv_word(h, v), bytewise(h, v)) << std::hex << v;
    }
}

TEST(SimDeterminism, TheSameScriptGivesTheSameTraceEveryTime) {
    Outcome first = run_script(0);
    Outcome second = run_script(0);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.switches, second.switches);
    EXPECT_EQ(first.journal, second.journal);
    // Guards against two runs that agree because hardly anything happened in them.
    EXPECT_GT(first.switches, 30u);
    EXPECT_GT(first.journal.size(), 30u);

    // One sleep 1 ms longer has to show in the hash; otherwise the equality above would prove
    // little.
    Outcome shifted = run_script(1);
    EXPECT_NE(first.hash, shifted.hash);
}

// ---- Paced time ----

TEST(PacedTime, ThreadsOutsideTheBoardReachItThroughPostsAndRaises) {
    KernelConfig cfg;
    cfg.mode = TimeMode::Paced;
    cfg.pace = 20.0;  // 20 ms of board time per ms of wall time
    auto k = Kernel::create(cfg);
    Journal j;
    IrqProbe p{&j, "bell"};
    ASSERT_EQ(request_irq(kIrqMailbox, probe_handler, IRQF_SHARED, "mxi", &p), 0);
    Completion rung("rung");
    std::atomic<bool> posted{false};
    Context& waiter = k->spawn("main", ContextKind::Main, [&] {
        rung.wait();
        j.add("rung");
    });
    std::thread outside([&] {
        // Raised before the post, so the handler's line is expected ahead of "rung" in the
        // journal. Their times are not checked, because they depend on the wall clock in this
        // mode.
        raise_irq(kIrqMailbox);
        k->post([&] {
            posted = true;
            rung.complete();
        });
    });
    // The limit is 60 s of board time, or 3 s of wall time at this pace.
    EXPECT_TRUE(k->run_until_done(waiter, 60 * 1000 * kMs));
    outside.join();
    EXPECT_TRUE(posted);
    // An ASSERT, because the next line reads the first entry and must not do so on an empty
    // journal.
    ASSERT_EQ(j.lines.size(), 2u);
    EXPECT_NE(j.lines[0].find("bell irq 22 mailbox"), std::string::npos);
    free_irq(kIrqMailbox, &p);
    k->run_until(k->clock_ns() + 40 * kMs);  // 2 ms of wall time at this pace
}

// ---- Faults that abort with a report ----

class SimDeathTest : public ::testing::Test {
  protected:
    // In this style the child process starts the test program anew and runs just the one death
    // test, instead of carrying on from a fork of a process that may have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SimDeathTest, LockOrderInversionNamesBothLocksAndTheContext) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Mutex mxi("mxi_mutex", lock_rank::kMailbox, context_bit(ContextKind::Sample));
            Mutex rt("zrmos_rt_mutex", lock_rank::kRealTime);
            k->spawn("irq/22-mxi", ContextKind::Mailbox, [&] {
                // Takes the locks in the reverse of the order their ranks demand. No second
                // context competes, so nothing could deadlock here: the order alone is enough for
                // the report. The expected text is a regular expression, hence the escaped
                // brackets.
                MutexGuard r(rt);
                MutexGuard m(mxi);
            });
            k->run_until(0);
        },
        "lock order violated: context 'irq/22-mxi' \\(mailbox\\) takes mxi_mutex while holding "
        "zrmos_rt_mutex; mxi_mutex must be taken before zrmos_rt_mutex");
}

TEST_F(SimDeathTest, TheSampleContextMustNeverTakeTheMailboxMutex) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Mutex mxi("mxi_mutex", lock_rank::kMailbox, context_bit(ContextKind::Sample));
            Mutex rt("zrmos_rt_mutex", lock_rank::kRealTime);
            k->spawn("irq/26-zrmosisr", ContextKind::Sample, [&] {
                MutexGuard r(rt);
                // Even an attempt that cannot wait breaks the rule. With rt held the ranks are out
                // of order too, but the expected report is the one about the kind of context.
                mxi.try_lock();
            });
            k->run_until(0);
        },
        "lock rule violated: context 'irq/26-zrmosisr' \\(sample\\) takes mxi_mutex, which sample "
        "contexts must "
        "never take");
}

TEST_F(SimDeathTest, ADeadlockCycleIsReportedWithADump) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Mutex a("A");
            Mutex b("B");
            Semaphore both(0, "both");
            k->spawn(
                "one", ContextKind::Other,
                [&] {
                    // "one" takes A and sleeps on `both`, so "two" can take B. Its up() makes
                    // "one" ready without a switch, as the priorities are equal, and "two" blocks
                    // on A. "one" then asks for B and closes the cycle, so the dump shows it as
                    // ready, not yet blocked.
                    MutexGuard g(a);
                    both.down();
                    MutexGuard h(b);
                },
                10);
            k->spawn(
                "two", ContextKind::Other,
                [&] {
                    MutexGuard g(b);
                    both.up();
                    MutexGuard h(a);
                },
                10);
            k->run_until(0);
        },
        "deadlock: 'one' waits for B held by 'two', which waits for A held by 'one'(.|\n)*"
        "#0 one \\[other, priority 10\\] ready; holds A(.|\n)*#1 two \\[other, priority 10\\] "
        "blocked on mutex \"A\" "
        "held by #0 one; holds B");
}

TEST_F(SimDeathTest, AWaitNothingCanEndAborts) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Semaphore never(0, "never");
            k->spawn("main", ContextKind::Main, [&] { never.down(); });
            k->run_until(1 * kMs);
        },
        "nothing can run and no event is due, but context 'main' waits for semaphore \"never\"");
}

TEST_F(SimDeathTest, LockingAMutexTwiceAborts) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Mutex m("m");
            k->spawn("main", ContextKind::Main, [&] {
                // The second lock() would wait for its own caller. try_lock() in the same position
                // just returns false, as TryLockNeverWaits shows.
                m.lock();
                m.lock();
            });
            k->run_until(0);
        },
        "deadlock: context 'main' \\(main\\) takes m, which it already holds");
}

TEST_F(SimDeathTest, UnlockingAnotherContextsMutexAborts) {
    EXPECT_DEATH(
        {
            auto k = sim();
            Mutex m("m");
            k->spawn(
                "owner", ContextKind::Other,
                [&] {
                    m.lock();
                    // Keeps m held until 1 ms while letting the less urgent "thief" run at time 0.
                    // Its unlock() therefore meets a mutex owned by another context.
                    msleep(1);
                    m.unlock();
                },
                20);
            k->spawn(
                "thief", ContextKind::Other, [&] { m.unlock(); }, 10);
            k->run_until(2 * kMs);
        },
        "context 'thief' unlocks m, which belongs to 'owner'");
}
