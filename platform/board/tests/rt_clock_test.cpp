// Board time in real time (a full CLOCK_MONOTONIC read continued by the time-stamp counter) and
// the device lock. The arithmetic is checked on made-up counter values; the clock itself against
// CLOCK_MONOTONIC reads around it, which only widen when the machine is loaded.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "zmu/board/devlock.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "../src/rt_clock.h"

using namespace zmu::board;
using detail::CounterRate;
using detail::CounterSpan;

namespace {

constexpr int64_t kMs = 1000000;
// Half a nanosecond per count (a 2 GHz counter), as the continuation's factor.
constexpr uint64_t kHalf = uint64_t{1} << (CounterSpan::kShift - 1);

int64_t monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

TEST(RealTimeClock, AFullReadIsContinuedByTheCounterInsideItsSpanOnly) {
    struct Case {
        const char* what;
        uint64_t rate, bracket,
            counter;  // the full read's counter bracket is [1000, 1000 + bracket]
        bool continued;
        int64_t ns;  // the time then
    };
    const Case cases[] = {
        {"rate not measured yet", 0, 10, 1205, false, 0},
        {"in the span", kHalf, 10, 1205, true, 5000100},
        {"at the read", kHalf, 10, 1005, true, 5000000},
        {"the span's last count", kHalf, 10, 1005 + 999, true, 5000499},
        {"past the span", kHalf, 10, 1005 + 1000, false, 0},
        {"a counter that went back", kHalf, 10, 990, false, 0},
        {"an interrupted full read", kHalf, 600, 1400, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CounterSpan s;
        EXPECT_EQ(s.anchor(1000, 5000000, 1000 + c.bracket, c.rate, 1000, 512), 5000000);
        int64_t t = -1;
        EXPECT_EQ(s.continued(c.counter, t), c.continued);
        if (c.continued) {
            EXPECT_EQ(t, c.ns);
        }
    }
}

TEST(RealTimeClock, AThreadsReadsNeverGoBack) {
    CounterSpan s;
    s.anchor(1000, 5000000, 1010, kHalf, 100000, 512);
    int64_t t = 0;
    ASSERT_TRUE(s.continued(3005, t));
    EXPECT_EQ(t, 5001000);
    // A full read that comes out a little behind the continued one (the rate is never exact).
    EXPECT_EQ(s.anchor(3100, 5000990, 3110, kHalf, 100000, 512), 5001000);
    ASSERT_TRUE(s.continued(3107, t));
    EXPECT_EQ(t, 5001000);
    ASSERT_TRUE(s.continued(3145, t));
    EXPECT_EQ(t, 5001010);
}

TEST(RealTimeClock, TheCountersRateIsMeasuredOverTheCalibrationTimeAndAgainLater) {
    CounterRate r;
    r.note(1000000, 1 * kMs);
    r.note(1000000 + 2 * 10 * kMs, 11 * kMs);  // too soon: still unmeasured
    EXPECT_EQ(r.mult(), 0u);
    r.note(1000000 + 2 * CounterRate::kCalibrationNs, 1 * kMs + CounterRate::kCalibrationNs);
    EXPECT_EQ(r.mult(), kHalf);
    EXPECT_EQ(r.span_counts(), static_cast<uint64_t>(2 * CounterRate::kSpanNs));
    // A second later the clock runs at a quarter of a nanosecond per count.
    const uint64_t c = 1000000 + 2 * CounterRate::kCalibrationNs;
    const int64_t ns = 1 * kMs + CounterRate::kCalibrationNs;
    r.note(c + 4 * (CounterRate::kRecalibrationNs / 2), ns + CounterRate::kRecalibrationNs / 2);
    EXPECT_EQ(r.mult(), kHalf);
    r.note(c + 4 * CounterRate::kRecalibrationNs, ns + CounterRate::kRecalibrationNs);
    EXPECT_EQ(r.mult(), kHalf / 2);
    EXPECT_EQ(r.span_counts(), static_cast<uint64_t>(4 * CounterRate::kSpanNs));
}

// Every board time read lies between the CLOCK_MONOTONIC reads just before and after it (less
// the kernel's epoch, the same for all): the intervals [before - board, after - board] have a
// common point. Long enough for the counter's rate to be measured, so that most reads are
// continued ones; each thread's reads never go back.
TEST(RealTimeClock, BoardTimeIsTheMonotonicClockInEveryThread) {
    KernelConfig cfg;
    cfg.mode = TimeMode::RealTime;
    cfg.cpu = KernelConfig::kNoPinning;
    cfg.fifo_scheduling = false;
    auto k = Kernel::create(cfg);
    constexpr int64_t kToleranceNs = 1000;  // the continuation's error is a few ns
    auto check = [&k](int64_t run_ns, int64_t& lo, int64_t& hi, bool& backwards) {
        lo = INT64_MIN;
        hi = INT64_MAX;
        backwards = false;
        int64_t last = INT64_MIN;
        const int64_t end = monotonic() + run_ns;
        for (int64_t before = monotonic(); before < end; before = monotonic()) {
            const int64_t board = k->clock_ns();
            const int64_t after = monotonic();
            lo = std::max(lo, before - board);
            hi = std::min(hi, after - board);
            backwards = backwards || board < last;
            last = board;
        }
    };
    int64_t lo[3], hi[3];
    bool backwards[3];
    std::thread a([&] { check(120 * kMs, lo[0], hi[0], backwards[0]); });
    std::thread b([&] { check(120 * kMs, lo[1], hi[1], backwards[1]); });
    check(120 * kMs, lo[2], hi[2], backwards[2]);
    a.join();
    b.join();
    EXPECT_LE(*std::max_element(lo, lo + 3), *std::min_element(hi, hi + 3) + kToleranceNs);
    for (bool back : backwards) EXPECT_FALSE(back);
}

TEST(RealTimeDeviceLock, ExcludesThreadsThatMeetOnIt) {
    DeviceLock lock;
    int64_t shared = 0;
    std::vector<std::thread> threads;
    constexpr int kThreads = 4, kRounds = 20000;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kRounds; ++n) {
                const OptionalLock l(&lock);
                const int64_t v = shared;
                if (n % 64 == 0) std::this_thread::yield();  // holders get preempted: waiters sleep
                shared = v + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared, int64_t{kThreads} * kRounds);
}
