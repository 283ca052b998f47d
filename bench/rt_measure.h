// Timing short code paths on a shared virtual machine, and the floor the machine gives.
//
// A figure of a few hundred nanoseconds to a few tens of microseconds per run is measured with
// the thread pinned to one core at SCHED_FIFO priority, memory locked and prefaulted, after a
// warm-up, by the time-stamp counter (fenced reads, the cost of one pair of reads subtracted).
// What remains in the tail then is what interrupts the core: on this virtual machine the host
// takes the virtual processor away for 10 to 30 µs several thousand times a second, whatever the
// guest's priority. That floor is measured in the same run, interleaved with the code: a busy
// spin of the code's median length, timed the same way. A tail of the code's own (cache misses,
// a rarely taken branch, a log line) shows as the code's tail above the floor's.
#pragma once

#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <x86intrin.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quantile.h"

namespace bench_rt {

// The calling thread pinned to one core at SCHED_FIFO, memory locked; undone at the end of the
// scope. What the system refused is said in `note` (the figures are then taken without it).
class RealTimeScope {
  public:
    explicit RealTimeScope(int priority = 80, int cpu = -1) {
        sched_getaffinity(0, sizeof old_affinity_, &old_affinity_);
        old_policy_ = sched_getscheduler(0);
        sched_getparam(0, &old_param_);
        cpu_ = cpu >= 0 ? cpu : LastAllowedCore(old_affinity_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        if (!pinned_) Refused("pinning", errno);
        sched_param p{};
        p.sched_priority = priority;
        fifo_ = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
        if (!fifo_) Refused("SCHED_FIFO", errno);
        locked_ = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
        if (!locked_) Refused("mlockall", errno);
    }
    ~RealTimeScope() {
        if (locked_) munlockall();
        if (fifo_) sched_setscheduler(0, old_policy_, &old_param_);
        if (pinned_) sched_setaffinity(0, sizeof old_affinity_, &old_affinity_);
    }
    RealTimeScope(const RealTimeScope&) = delete;
    RealTimeScope& operator=(const RealTimeScope&) = delete;

    bool complete() const { return pinned_ && fifo_ && locked_; }
    int cpu() const { return cpu_; }
    const std::string& note() const { return note_; }

  private:
    static int LastAllowedCore(const cpu_set_t& allowed) {
        for (int i = CPU_SETSIZE - 1; i >= 0; --i)
            if (CPU_ISSET(i, &allowed)) return i;
        return 0;
    }
    void Refused(const char* what, int err) {
        note_ += std::string(note_.empty() ? "" : "; ") + what + " refused: " + std::strerror(err);
    }

    cpu_set_t old_affinity_{};
    int old_policy_ = SCHED_OTHER;
    sched_param old_param_{};
    int cpu_ = 0;
    bool pinned_ = false, fifo_ = false, locked_ = false;
    std::string note_;
};

// Touches every page of a vector's reserved storage, so that no page fault falls into a timing.
template <class T>
void Prefault(std::vector<T>& v, std::size_t n) {
    v.assign(n, T{});
    v.clear();
}

// The time-stamp counter as a clock: fenced reads, calibrated against CLOCK_MONOTONIC, with the
// cost of one start/stop pair (its minimum over many) known, so that it can be subtracted.
class Tsc {
  public:
    Tsc() {
        const std::int64_t c0 = MonotonicNs();
        const std::uint64_t t0 = Start();
        while (MonotonicNs() - c0 < 20000000) {
        }
        const std::int64_t c1 = MonotonicNs();
        const std::uint64_t t1 = Stop();
        ns_per_tick_ = static_cast<double>(c1 - c0) / static_cast<double>(t1 - t0);
        overhead_ = ~std::uint64_t{0};
        for (int i = 0; i < 10000; ++i) {
            const std::uint64_t a = Start();
            const std::uint64_t b = Stop();
            overhead_ = std::min(overhead_, b - a);
        }
    }
    static std::uint64_t Start() {
        _mm_lfence();
        const std::uint64_t t = __rdtsc();
        _mm_lfence();
        return t;
    }
    static std::uint64_t Stop() {
        unsigned aux;
        const std::uint64_t t = __rdtscp(&aux);
        _mm_lfence();
        return t;
    }
    // Ticks between two stamps, less the stamps' own cost.
    std::uint64_t Net(std::uint64_t start, std::uint64_t stop) const {
        const std::uint64_t d = stop - start;
        return d > overhead_ ? d - overhead_ : 0;
    }
    double Ns(std::uint64_t ticks) const { return static_cast<double>(ticks) * ns_per_tick_; }
    std::uint64_t Ticks(double ns) const { return static_cast<std::uint64_t>(ns / ns_per_tick_); }
    double overhead_ns() const { return Ns(overhead_); }

    // One window of the floor: a spin of `ticks`, timed as the code is.
    std::uint64_t SpinWindow(std::uint64_t ticks) const {
        const std::uint64_t a = Start();
        while (__rdtsc() - a < ticks) _mm_pause();
        return Net(a, Stop());
    }

    // The interruptions of a core that does nothing but read the counter for `ns`: the length
    // of every gap between two reads longer than `min_gap_ns`, into `gaps` (reserved by the
    // caller, so that nothing is allocated meanwhile).
    void Gaps(double ns, double min_gap_ns, std::vector<double>& gaps) const {
        const std::uint64_t min_gap = Ticks(min_gap_ns), start = Start(), end = start + Ticks(ns);
        std::uint64_t prev = start;
        while (prev < end) {
            const std::uint64_t t = __rdtsc();
            if (t - prev > min_gap && gaps.size() < gaps.capacity()) gaps.push_back(Ns(t - prev));
            prev = t;
        }
    }

  private:
    static std::int64_t MonotonicNs() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
    }
    double ns_per_tick_ = 1.0;
    std::uint64_t overhead_ = 0;
};

// The floor as a fixed amount of work: a chain of dependent loads from a 64 KiB table (cache hits
// while nothing disturbs the core) and arithmetic, as many steps as take the code's median. A
// spin to a deadline only shows the interruptions of the core; a fixed amount of work is also
// slowed by what slows the code without stopping it (a busy sibling thread of the same physical
// core, a lower clock, caches emptied by the host).
class WorkFloor {
  public:
    // Calibrates the number of steps so that a window takes `ticks` (its median over rounds).
    WorkFloor(const Tsc& tsc, std::uint64_t ticks) : table_(kEntries) {
        for (std::size_t i = 0; i < kEntries; ++i) table_[i] = (i * 2654435761u) & (kEntries - 1);
        for (int round = 0; round < 8; ++round) {
            std::vector<double> t;
            for (int k = 0; k < 15; ++k) t.push_back(static_cast<double>(Window(tsc)));
            Rescale(Quantile(t, 0.5), static_cast<double>(ticks));
        }
    }
    // Scales the number of steps so that a window whose median took `measured` ticks takes
    // `ticks` (windows measured where the floor runs, between the code's runs).
    void Rescale(double measured, double ticks) {
        if (measured > 0)
            steps_ = std::max<std::uint64_t>(
                1, static_cast<std::uint64_t>(static_cast<double>(steps_) * ticks / measured));
    }
    // One window, timed as the code is (ticks less the stamps' cost).
    std::uint64_t Window(const Tsc& tsc) {
        const std::uint64_t a = Tsc::Start();
        std::uint64_t x = 1;
        for (std::uint64_t i = 0; i < steps_; ++i)
            x += table_[(x * 6364136223846793005ull + i) >> 48 & (kEntries - 1)];
        sink_ = x;
        return tsc.Net(a, Tsc::Stop());
    }

  private:
    static constexpr std::size_t kEntries = 8192;  // 64 KiB of 8-byte entries
    std::vector<std::uint64_t> table_;
    std::uint64_t steps_ = 1000;
    volatile std::uint64_t sink_ = 0;
};

// Timings of the code and of the floor in one run; quantiles in ns, each divided by `per`.
struct CodeAndFloor {
    std::vector<double> code, floor, spin, empty;  // floor: WorkFloor; spin: SpinWindow

    void Reserve(std::size_t n) {
        Prefault(code, n);
        Prefault(floor, n);
        Prefault(spin, n);
        Prefault(empty, n);
    }
    // The 1-minute load average of the machine when the figures were taken.
    static double LoadAverage() {
        double l[1] = {0};
        return getloadavg(l, 1) == 1 ? l[0] : -1.0;
    }
};

// The share of timings above `limit` (how many runs a tail touches).
inline double ShareAbove(const std::vector<double>& v, double limit) {
    if (v.empty()) return 0.0;
    const auto above = std::count_if(v.begin(), v.end(), [&](double x) { return x > limit; });
    return static_cast<double>(above) / static_cast<double>(v.size());
}

// One line of JSON on standard error per target: our figure beside the floor's from the same run,
// as figures measured against a peer are shown.
inline void PrintBesideFloor(const char* target, const char* figure, double ours_ns,
                             double floor_ns, double limit_ns, double load_average) {
    std::fprintf(stderr,
                 "{\"target\": \"%s\", \"figure\": \"%s\", \"ours_ns\": %.1f, "
                 "\"floor_ns\": %.1f, \"ratio\": %.2f, \"limit_ns\": %.1f, "
                 "\"load_average\": %.1f}\n",
                 target, figure, ours_ns, floor_ns, floor_ns > 0 ? ours_ns / floor_ns : 0.0,
                 limit_ns, load_average);
}

// The q-quantile of the code's timings once the share of them that the machine slows is left
// out: the floor's share above twice its median is taken as that share, and the same share
// of the code's longest timings is dropped. An estimate of the code's own tail, valid when the
// code's share above twice its median matches the floor's (both are reported beside it).
inline double QuantileLessInterrupted(std::vector<double> code, const std::vector<double>& floor,
                                      double q) {
    std::vector<double> f = floor;
    const double interrupted = ShareAbove(f, 2 * Quantile(f, 0.5));
    std::sort(code.begin(), code.end());
    const auto dropped = static_cast<std::size_t>(interrupted * static_cast<double>(code.size()));
    code.resize(code.size() - dropped);
    return Quantile(code, q);
}

}  // namespace bench_rt
