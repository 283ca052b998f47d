// Board time in real time: CLOCK_MONOTONIC, read cheaply.
//
// A sample reads board time a few hundred times (every register access pins it for the devices,
// the timers and the count register read it). Through the vDSO each read is a fenced read of the
// processor's time-stamp counter and the hypervisor clock's scaling: about 33 ns on the
// development machine, against 13 ns for the counter alone. So a thread reads CLOCK_MONOTONIC
// once and continues that read by the counter for a short span (kSpanNs): the time is the read
// plus the counts since, at the counter's rate. Past the span, or when the counter went back (a
// move to another core), the next read is a full one again. The rate is measured over
// kCalibrationNs between two full reads of any threads (measured again every second, so that
// the clock's slewing is followed); until then every read is a full one.
//
// The continued time is the clock's time within a few nanoseconds (the rate's error over the
// span and half the counter bracket of the full read it continues), and a thread's reads never
// go back. Other architectures read the clock every time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zmu::board::detail {

// A full read continued by the counter, per thread. Pure arithmetic on counter values and
// nanoseconds (the readings come from outside), so that it can be checked on its own.
struct CounterSpan {
    static constexpr int kShift = 32;
    uint64_t tsc = 0;    // the counter at the full read
    int64_t ns = 0;      // the full read
    uint64_t mult = 0;   // nanoseconds per count, times 2^kShift
    uint64_t limit = 0;  // counts after `tsc` that the read is continued for (0: none)
    int64_t last = 0;    // the latest time handed out: reads never go back

    // The time at counter value `c`, when it lies inside the span.
    bool continued(uint64_t c, int64_t& out) {
        const uint64_t d = c - tsc;  // a counter that went back gives a huge count: past the span
        if (d >= limit) return false;
        const int64_t v =
            ns + static_cast<int64_t>((static_cast<unsigned __int128>(d) * mult) >> kShift);
        out = v > last ? v : last;
        last = out;
        return true;
    }
    // A full read `ns` bracketed by the counter values `before` and `after`; continued from the
    // middle of the bracket when the bracket was short (an interrupted read is not continued).
    int64_t anchor(uint64_t before, int64_t now, uint64_t after, uint64_t rate_mult,
                   uint64_t span_counts, uint64_t max_bracket) {
        limit = 0;
        if (rate_mult != 0 && after - before <= max_bracket) {
            tsc = before + (after - before) / 2;
            ns = now;
            mult = rate_mult;
            limit = span_counts;
        }
        const int64_t v = now > last ? now : last;
        last = v;
        return v;
    }
};

// The counter's rate, from two full reads at least kCalibrationNs apart (again every
// kRecalibrationNs). Shared by the threads of the process.
class CounterRate {
  public:
    static constexpr int64_t kCalibrationNs = 50000000;
    static constexpr int64_t kRecalibrationNs = 1000000000;
    static constexpr int64_t kSpanNs = 100000;
    // A full read bracketed by more counts than this was interrupted (about 240 ns at 2 GHz).
    static constexpr uint64_t kMaxBracket = 512;

    // The rate (0: not measured yet) and the span in counts.
    uint64_t mult() const { return mult_.load(std::memory_order_acquire); }
    uint64_t span_counts() const { return span_.load(std::memory_order_relaxed); }

    // A full read with a short bracket at counter value `c`: measures the rate when it is time.
    void note(uint64_t c, int64_t ns) {
        if (ns < next_ns_.load(std::memory_order_relaxed)) return;
        const std::lock_guard<std::mutex> g(lock_);
        if (ns < next_ns_.load(std::memory_order_relaxed)) return;
        if (base_ns_ != 0 && ns > base_ns_ && c > base_tsc_) {
            const auto m = static_cast<uint64_t>(
                (static_cast<unsigned __int128>(ns - base_ns_) << CounterSpan::kShift) /
                (c - base_tsc_));
            if (m != 0) {
                span_.store(
                    static_cast<uint64_t>(
                        (static_cast<unsigned __int128>(kSpanNs) << CounterSpan::kShift) / m),
                    std::memory_order_relaxed);
                mult_.store(m, std::memory_order_release);
            }
        }
        base_tsc_ = c;
        base_ns_ = ns;
        next_ns_.store(
            ns + (mult_.load(std::memory_order_relaxed) == 0 ? kCalibrationNs : kRecalibrationNs),
            std::memory_order_relaxed);
    }

  private:
    std::atomic<uint64_t> mult_{0};
    std::atomic<uint64_t> span_{0};
    std::atomic<int64_t> next_ns_{0};
    std::mutex lock_;
    uint64_t base_tsc_ = 0;
    int64_t base_ns_ = 0;
};

}  // namespace zmu::board::detail
