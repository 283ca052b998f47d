// The same interface in real time: threads, priority-inheriting mutexes,
// interrupt lines, the task timer and device events. Nothing here measures
// time; waits have generous limits so that a loaded machine only slows them.
// Everything a context touches is made before the kernel, so that it outlives
// the contexts even when a wait fails and the kernel stops them mid-way.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "zmu/board/hrtimer.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"

using namespace zmu::board;

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kLong = 20000 * kMs;  // a limit no healthy run reaches

std::unique_ptr<Kernel> rt() {
    KernelConfig cfg;
    cfg.mode = TimeMode::RealTime;
    return Kernel::create(cfg);
}

struct Counter {
    std::atomic<int> n{0};
    int stop_at;
    Completion* reached;
};

IrqReturn count_irq(int, void* dev) {
    auto* c = static_cast<Counter*>(dev);
    if (++c->n == c->stop_at) c->reached->complete();
    return IRQ_HANDLED;
}

}  // namespace

TEST(RealTime, ContextsWaitForEachOtherAndForTime) {
    Semaphore go(0, "go");
    std::atomic<int64_t> slept_until{0};
    std::atomic<bool> right_kind{false};
    auto k = rt();
    EXPECT_EQ(k->mode(), TimeMode::RealTime);
    Context& waiter = k->spawn("waiter", ContextKind::Mailbox, [&] {
        right_kind = current_context()->kind() == ContextKind::Mailbox;
        go.down();
        int64_t deadline = now_ns() + 2 * kMs;
        sleep_until(deadline);
        slept_until = now_ns() - deadline;
    });
    k->spawn("poster", ContextKind::Service, [&] {
        msleep(1);
        go.up();
    });
    EXPECT_TRUE(k->run_until_done(waiter, k->clock_ns() + kLong));
    EXPECT_TRUE(right_kind);
    EXPECT_GE(slept_until, 0);  // a sleep never ends before its deadline
}

TEST(RealTime, MutexesExcludeEachOther) {
    Mutex m("m", lock_rank::kMailbox);
    int shared = 0;
    std::vector<Context*> workers;
    auto k = rt();
    for (const char* name : {"a", "b", "c"}) {
        workers.push_back(&k->spawn(
            name, ContextKind::Other,
            [&] {
                for (int i = 0; i < 2000; ++i) {
                    MutexGuard g(m);
                    int v = shared;
                    if (i % 100 == 0) cond_resched();
                    shared = v + 1;
                }
            },
            10));
    }
    for (Context* w : workers) EXPECT_TRUE(k->run_until_done(*w, k->clock_ns() + kLong));
    EXPECT_EQ(shared, 6000);
    EXPECT_EQ(m.owner(), nullptr);
}

TEST(RealTime, TimerInterruptsAndEventsArrive) {
    Completion five_samples("five samples");
    Counter samples{{0}, 5, &five_samples};
    HrTimer t;
    Completion event_ran("event");
    Completion rung("rung");
    Counter bells{{0}, 1, &rung};
    auto k = rt();
    ASSERT_EQ(request_irq(kIrqSample, count_irq, 0, "zrmosisr", &samples), 0);
    t.setup("hrtimer_nc", [&] {
        raise_irq(kIrqSample);
        t.start(1 * kMs);
    });
    t.start(1 * kMs);
    EXPECT_TRUE(five_samples.wait_timeout(kLong));
    t.cancel();
    free_irq(kIrqSample, &samples);

    k->schedule_event(k->clock_ns() + 2 * kMs, [&] { event_ran.complete(); });
    EXPECT_TRUE(event_ran.wait_timeout(kLong));

    // A thread of its own (a doorbell watcher) raises the mailbox line.
    ASSERT_EQ(request_irq(kIrqMailbox, count_irq, IRQF_SHARED, "mxi", &bells), 0);
    std::thread watcher([] { raise_irq(kIrqMailbox); });
    watcher.join();
    EXPECT_TRUE(rung.wait_timeout(kLong));
    free_irq(kIrqMailbox, &bells);
}

TEST(RealTime, BusyWaitsLastAtLeastTheirTime) {
    std::atomic<int64_t> spun{0};
    auto k = rt();
    Context& c = k->spawn("spinner", ContextKind::Other, [&] {
        int64_t t0 = now_ns();
        udelay(300);
        spun = now_ns() - t0;
    });
    EXPECT_TRUE(k->run_until_done(c, k->clock_ns() + kLong));
    EXPECT_GE(spun, 300000);
}

// Device events run one at a time, whether the events thread or a waiting sample context fires
// them: here on ordinary threads spread over the cores, where nothing else keeps them apart.
TEST(RealTime, DeviceEventsRunOneAtATime) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> fired{0};
    constexpr int kEvents = 400;
    Completion all_fired("all fired");
    std::function<void()> event = [&] {
        const int n = ++inside;
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
        int64_t until = Kernel::current()->clock_ns() + 20000;
        while (Kernel::current()->clock_ns() < until) {
        }
        --inside;
        if (++fired == kEvents) all_fired.complete();
    };
    KernelConfig cfg;
    cfg.mode = TimeMode::RealTime;
    cfg.cpu = KernelConfig::kNoPinning;
    cfg.fifo_scheduling = false;
    auto k = Kernel::create(cfg);
    std::atomic<bool> done{false};
    // A sample context that waits briefly again and again, taking the events over each time.
    Context& sampler = k->spawn("sampler", ContextKind::Sample, [&] {
        while (!done) sleep_until(now_ns() + 15000);
    });
    for (int i = 0; i < kEvents; ++i) k->schedule_event(k->clock_ns() + 10000 * (i % 8), event);
    for (int i = 0; i < kEvents && fired < kEvents; i += 8) {
        for (int j = 0; j < 8; ++j) k->schedule_event(k->clock_ns() + 5000 * j, [] {});
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    EXPECT_TRUE(all_fired.wait_timeout(kLong));
    done = true;
    EXPECT_TRUE(k->run_until_done(sampler, k->clock_ns() + kLong));
    EXPECT_EQ(most.load(), 1);
}

// A sample context covers the device events while it waits; once it runs and waits no more, the
// events still fire: one scheduled (by another thread) while it waits and falling due after, and
// one scheduled while it runs.
TEST(RealTime, EventsFireWhileTheSampleContextRunsOn) {
    for (const bool scheduled_while_running : {false, true}) {
        SCOPED_TRACE(scheduled_while_running ? "scheduled while it runs"
                                             : "scheduled while it waits");
        std::atomic<bool> last_wait{false}, running{false}, fired{false};
        KernelConfig cfg;
        cfg.mode = TimeMode::RealTime;
        cfg.cpu = KernelConfig::kNoPinning;
        cfg.fifo_scheduling = false;
        auto k = Kernel::create(cfg);
        Context& sampler = k->spawn("sampler", ContextKind::Sample, [&] {
            for (int i = 0; i < 30; ++i) sleep_until(now_ns() + 200000);
            last_wait = true;
            sleep_until(now_ns() + 2 * kMs);
            running = true;
            const int64_t give_up = Kernel::current()->clock_ns() + kLong;
            while (!fired && Kernel::current()->clock_ns() < give_up) {
            }
        });
        while (!(scheduled_while_running ? running : last_wait))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        k->schedule_event(k->clock_ns() + 4 * kMs, [&] { fired = true; });
        EXPECT_TRUE(k->run_until_done(sampler, k->clock_ns() + kLong));
        EXPECT_TRUE(fired);
    }
}

// The kernel stops while the events thread runs an event: the thread sees the stop once the
// event has returned, and the kernel's end does not wait for it forever.
TEST(RealTime, AKernelStoppedWhileAnEventRunsEnds) {
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    auto k = rt();
    k->schedule_event(k->clock_ns(), [&] {
        running = true;
        const int64_t until = Kernel::current()->clock_ns() + 50 * kMs;
        while (Kernel::current()->clock_ns() < until) {
        }
    });
    while (!running) std::this_thread::yield();
    std::thread stopper([&] {
        k.reset();
        ended = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kLong);
    while (!ended && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!ended) {
        ADD_FAILURE() << "the kernel's end waits for its events thread";
        std::_Exit(1);
    }
    stopper.join();
}

namespace {

// Takes away the right to real-time scheduling: the capability and the
// resource limit.
bool forbid_fifo() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    if (syscall(SYS_capset, &header, data) != 0) return false;
    rlimit none{0, 0};
    return setrlimit(RLIMIT_RTPRIO, &none) == 0;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RealTimeDeathTest, WithoutPermissionContextsRunAsOrdinaryThreadsReportedOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!forbid_fifo()) std::_Exit(2);
            LogCapture log;
            auto k = rt();
            std::atomic<int> ran{0};
            std::vector<Context*> contexts;
            for (auto kind : {ContextKind::Sample, ContextKind::Mailbox, ContextKind::TaskTimer}) {
                contexts.push_back(&k->spawn(context_kind_name(kind), kind, [&] { ++ran; }));
            }
            for (Context* c : contexts) k->run_until_done(*c, k->clock_ns() + kLong);
            k.reset();
            size_t reports = occurrences(log.text(), "real-time scheduling is not permitted");
            std::_Exit(ran == 3 && reports == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
