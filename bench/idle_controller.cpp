// An idle controller: the board program zmuboard with the run-time loaded and nothing to do, on a
// card of this run's own, watched for ZMU_IDLE_SECONDS (default 20) seconds of wall time once it
// runs. One benchmark per time mode: paced (the demo's), real time (SCHED_FIFO when permitted),
// and real time with ordinary threads (the program may not use SCHED_FIFO, as for a user without
// real-time rights); and `floor_pair`, two bare floors without a board, for the method's own
// spread.
//
// Counters: cpu_percent (of one core, all the program's threads), cpu_percent_<thread> for the
// three busiest threads, wakeups_per_second (voluntary context switches of all threads),
// watchdog_lines_per_min ("watchdog in state 14 SetTO(100)" lines of the controller's log),
// device_events_per_sample (from the program's closing statistics), fifo (1 when SCHED_FIFO was
// in effect) and loadavg (the machine's one-minute load average at the end: the figures depend
// on what else runs). ZMU_BENCH_ZMUBOARD=PATH runs another build's board program.
//
// Figures of two runs each, old and new board program alternating, on the shared 8-core
// development machine (virtual, PREEMPT_NONE kernel, load average 15 to 23 from other builds),
// before and after the board program woke less often (it looks at the board every 50 ms instead of
// every 1 ms; device events only for timer matches that raise a line; watchdog events move with
// their restart; the events thread is woken only for an earlier event):
//                           cpu_percent     wakeups_per_second   watchdog_lines_per_min
//   paced                   21-22 -> 12-14  3350-4030 -> 1980-2020       0 -> 0
//   realtime (FIFO)         22    -> 11-13  4200-4270 -> 2850-2860  290-460 -> 345-375
//   realtime, ordinary      20-21 -> 8.5-11 4600-4680 -> 3140-3320  290-350 -> 100-165
// Beside every run, in the same seconds, the floor: a bare thread of this process woken every
// 1 ms by the board's own timer mechanism (a futex wait with an absolute CLOCK_MONOTONIC
// deadline, SCHED_FIFO in the real-time case when permitted), doing nothing, on the board's core
// when the board's threads are pinned to one. Counters floor_cpu_percent,
// floor_wakeups_per_second, cpu_over_floor (the board's figure over it) and
// floor_late_2ms_per_min: the floor's wake-ups that came more than 2 ms after their deadline (a
// stall counted once; the deadlines it missed are skipped), the machine's share of the watchdog
// lines, since the sample watchdog goes off when three samples pass without the sample thread.
//
// device_events_per_sample: 1.0 (before, counted in real time: 1.7, from both timer matches of
// every period and the watchdogs' events). The watchdog lines that stay are stalls of the board's
// core by other processes' kernel work, not the program's (see the README of zrmos/zmuboard); the
// board's own threads take half the processor time they did.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { Paced, RealTime, RealTimeOrdinary };

// No right to SCHED_FIFO: neither the capability nor a real-time priority limit.
void DropRealTimeRights() {
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
}

// Per thread name: time on a processor (ns) and voluntary context switches, summed over the
// threads of that name.
struct ThreadFigures {
    std::uint64_t cpu_ns = 0;
    std::uint64_t wakeups = 0;
};
using ProcessFigures = std::map<std::string, ThreadFigures>;

ProcessFigures Sample(pid_t pid) {
    ProcessFigures out;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::string name, line;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, name);
        ThreadFigures f;
        std::ifstream(task.path() / "schedstat") >> f.cpu_ns;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                f.wakeups = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        out[name].cpu_ns += f.cpu_ns;
        out[name].wakeups += f.wakeups;
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Device events per sample from the closing statistics ("(N samples), ..., M device events").
double EventsPerSample(const std::string& out) {
    const auto line = out.find("zmuboard: mean sample period");
    const auto samples = out.find(" us (", line);
    const auto events = out.find(" device events", line);
    if (line == std::string::npos || samples == std::string::npos || events == std::string::npos)
        return 0;
    const auto start = out.rfind(' ', events - 1) + 1;
    const double n = std::strtod(out.c_str() + samples + 5, nullptr);
    return n > 0 ? std::strtod(out.c_str() + start, nullptr) / n : 0;
}

void Report(benchmark::State& state, const ProcessFigures& a, const ProcessFigures& b,
            double seconds) {
    std::vector<std::pair<double, std::string>> threads;
    double cpu = 0, wakeups = 0;
    for (const auto& [name, after] : b) {
        const auto before = a.count(name) ? a.at(name) : ThreadFigures{};
        const double percent = 100.0 * (after.cpu_ns - before.cpu_ns) / 1e9 / seconds;
        cpu += percent;
        wakeups += static_cast<double>(after.wakeups - before.wakeups) / seconds;
        threads.emplace_back(percent, name);
    }
    std::sort(threads.rbegin(), threads.rend());
    state.counters["cpu_percent"] = cpu;
    state.counters["wakeups_per_second"] = wakeups;
    for (std::size_t i = 0; i < threads.size() && i < 3; ++i) {
        std::string key = "cpu_percent_" + threads[i].second;
        std::replace_if(
            key.begin(), key.end(), [](char c) { return !std::isalnum(c); }, '_');
        state.counters[key] = threads[i].first;
    }
}

// The floor: a thread that sleeps to absolute 1 ms deadlines on a futex word nobody changes, as
// the board's sample thread sleeps to its next sample, and does nothing else.
class TimerFloor {
  public:
    static constexpr std::int64_t kPeriodNs = 1000000;

    // `cpu`: the core the thread is pinned to (negative: not pinned). `phase_ns`: where in the
    // period (ns past a whole millisecond of CLOCK_MONOTONIC) its deadlines lie (negative: where
    // the thread happens to start).
    TimerFloor(bool fifo, int cpu, std::int64_t phase_ns)
        : thread_([this, fifo, cpu, phase_ns] { Run(fifo, cpu, phase_ns); }) {
        while (tid_.load() == 0) std::this_thread::yield();
    }
    ~TimerFloor() {
        stop_.store(true);
        thread_.join();
    }
    TimerFloor(const TimerFloor&) = delete;
    TimerFloor& operator=(const TimerFloor&) = delete;

    ThreadFigures Figures() const {
        ThreadFigures f;
        const std::string task = "/proc/self/task/" + std::to_string(tid_.load());
        std::ifstream(task + "/schedstat") >> f.cpu_ns;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                f.wakeups = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        return f;
    }
    // Wake-ups more than 2 ms after their deadline so far.
    std::uint64_t LateWakeups() const { return late_.load(); }

  private:
    static constexpr std::int64_t kLateNs = 2000000;

    static std::int64_t Nanoseconds(const timespec& t) {
        return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    }

    void Run(bool fifo, int cpu, std::int64_t phase_ns) {
        pthread_setname_np(pthread_self(), "timer floor");
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        }
        if (fifo) {
            sched_param sp{};
            sp.sched_priority = 50;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);  // ordinary when refused
        }
        tid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t deadline = Nanoseconds(now);
        if (phase_ns >= 0) deadline = deadline - deadline % kPeriodNs + phase_ns;
        while (!stop_.load(std::memory_order_relaxed)) {
            deadline += kPeriodNs;
            const timespec next{static_cast<time_t>(deadline / 1000000000),
                                static_cast<long>(deadline % 1000000000)};
            syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, 0u, &next, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t late = Nanoseconds(now) - deadline;
            if (late > kLateNs) {
                late_.fetch_add(1, std::memory_order_relaxed);
                deadline += late / kPeriodNs * kPeriodNs;  // one stall, not one per missed period
            }
        }
    }

    std::uint32_t word_ = 0;
    std::atomic<std::uint64_t> late_{0};
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

// Where in the 1 ms period the thread `tid` of `pid` wakes (ns past a whole millisecond of
// CLOCK_MONOTONIC), or -1 when its wake-ups keep no phase: its count of times on a processor
// (third field of its schedstat) watched from a thread on another core than `board_core` for
// 200 ms; the phase is the circular mean of the moments the count moved, when they cluster.
std::int64_t WakeupPhase(pid_t pid, pid_t tid, int board_core) {
    std::int64_t phase = -1;
    std::thread watcher([&] {
        cpu_set_t set;
        if (board_core >= 0 && sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
            CPU_CLR(board_core, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        }
        const std::string path =
            "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) return;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const double turn = 2 * std::numbers::pi / TimerFloor::kPeriodNs;
        double sum_sin = 0, sum_cos = 0;
        int moves = 0;
        unsigned long long cpu = 0, delay = 0, runs = 0, last_runs = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end) {
            std::rewind(f);
            if (std::fscanf(f, "%llu %llu %llu", &cpu, &delay, &runs) != 3) break;
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (last_runs != 0 && runs != last_runs) {
                const double angle =
                    turn * static_cast<double>(now.tv_nsec % TimerFloor::kPeriodNs);
                sum_sin += std::sin(angle);
                sum_cos += std::cos(angle);
                ++moves;
            }
            last_runs = runs;
        }
        std::fclose(f);
        // Clustered: the mean vector's length near 1 (0.9: the moments lie within about +-0.07 ms).
        if (moves < 20 || std::hypot(sum_sin, sum_cos) < 0.9 * moves) return;
        const double angle = std::atan2(sum_sin, sum_cos);
        phase =
            static_cast<std::int64_t>((angle < 0 ? angle + 2 * std::numbers::pi : angle) / turn);
    });
    watcher.join();
    return phase;
}

// The busiest thread of `pid` over 300 ms (0 when none ran).
pid_t BusiestThread(pid_t pid) {
    const auto figures = [pid] {
        std::map<pid_t, std::uint64_t> out;
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::uint64_t ns = 0;
            std::ifstream(task.path() / "schedstat") >> ns;
            out[static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10))] = ns;
        }
        return out;
    };
    const auto before = figures();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pid_t busiest = 0;
    std::uint64_t most = 0;
    for (const auto& [tid, ns] : figures()) {
        const auto was = before.find(tid);
        const std::uint64_t used = was == before.end() ? 0 : ns - was->second;
        if (used > most) most = used, busiest = tid;
    }
    return busiest;
}

// ZMU_BENCH_ZMUBOARD=PATH measures another build's board program (with its own module beside it)
// in place of this build's, so that an older build and this one can run alternately.
const char* BoardProgramPath() {
    const char* other = std::getenv("ZMU_BENCH_ZMUBOARD");
    return other != nullptr && *other != '\0' ? other : ZMUBOARD;
}

// The core the board's threads are pinned to: the one core a thread of the board program may
// run on (its main thread is not pinned; its board contexts are); -1 when none is pinned.
int BoardCore(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        const pid_t tid =
            static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
        cpu_set_t set;
        if (tid <= 0 || sched_getaffinity(tid, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1)
            continue;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return -1;
}

void ReportFloor(benchmark::State& state, const ThreadFigures& a, const ThreadFigures& b,
                 double seconds) {
    const double floor = 100.0 * static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e9 / seconds;
    state.counters["floor_cpu_percent"] = floor;
    state.counters["floor_wakeups_per_second"] =
        static_cast<double>(b.wakeups - a.wakeups) / seconds;
    state.counters["cpu_over_floor"] = floor > 0 ? state.counters["cpu_percent"] / floor : 0;
}

void BM_IdleController(benchmark::State& state, Mode mode) {
    const char* env = std::getenv("ZMU_IDLE_SECONDS");
    const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 20.0;
    const fs::path state_dir =
        fs::temp_directory_path() / ("bench-idle-" + std::to_string(getpid()));
    fs::create_directories(state_dir);
    for (auto _ : state) {
        const zmu::testcards::ClaimedCards card(1);
        zmu::testcards::BoardProgram board(
            BoardProgramPath(), card[0], state_dir,
            {"--time", mode == Mode::Paced ? "paced" : "rt"},
            zmu::testcards::BoardProgram::Collect::StdoutAndStderr,
            mode == Mode::RealTimeOrdinary ? DropRealTimeRights : nullptr);
        if (!board.WaitFor("running\n", std::chrono::seconds(60))) {
            state.SkipWithError("zmuboard did not start");
            break;
        }
        // Past the start-up and its program in task 0 (about 2 s of LED pauses); then no task is
        // runnable and the task timer rests.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::size_t watchdogs = Count(board.output(), "watchdog in state");
        const int core = BoardCore(board.pid());
        // The floor wakes half a period away from the board's busiest thread (its sample thread),
        // so that neither wakes the core for the other: a timer that expires while the core is
        // already awake costs a fraction of one that wakes it.
        const pid_t busiest = BusiestThread(board.pid());
        const std::int64_t board_phase =
            busiest != 0 ? WakeupPhase(board.pid(), busiest, core) : -1;
        const std::int64_t floor_phase =
            board_phase < 0 ? -1
                            : (board_phase + TimerFloor::kPeriodNs / 2) % TimerFloor::kPeriodNs;
        const TimerFloor floor(mode == Mode::RealTime, core, floor_phase);
        const ThreadFigures floor_before = floor.Figures();
        const std::uint64_t floor_late_before = floor.LateWakeups();
        const ProcessFigures before = Sample(board.pid());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const ProcessFigures after = Sample(board.pid());
        const ThreadFigures floor_after = floor.Figures();
        const std::uint64_t floor_late = floor.LateWakeups() - floor_late_before;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string during = board.output();
        board.Stop();
        const std::string out = board.output();
        state.SetIterationTime(took);
        Report(state, before, after, took);
        ReportFloor(state, floor_before, floor_after, took);
        state.counters["watchdog_lines_per_min"] =
            static_cast<double>(Count(during, "watchdog in state") - watchdogs) * 60.0 / took;
        state.counters["floor_late_2ms_per_min"] = static_cast<double>(floor_late) * 60.0 / took;
        state.counters["floor_core"] = core;  // -1: not pinned
        // The board's wake-up phase found (1) or not (0: the floor starts where it happens to).
        state.counters["floor_phased"] = board_phase >= 0;
        state.counters["device_events_per_sample"] = EventsPerSample(out);
        state.counters["fifo"] =
            mode != Mode::Paced &&
            out.find("real-time scheduling is not permitted") == std::string::npos;
        state.counters["loadavg"] = LoadAverage();
    }
    fs::remove_all(state_dir);
}

// The method's own spread: two bare floors and no board, on the core the board's contexts would
// take (the last one this process may use), half a period apart as the floor is from the board's
// sample. Both threads are the same, so any difference between their figures is what the machine
// does to a thread's wake-ups at one phase or the other; a board's ratio over its floor reads no
// closer than this. Counters: floor_a_cpu_percent, floor_b_cpu_percent, floor_spread (the larger
// over the smaller), loadavg.
int LastAllowedCore() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

void BM_FloorPair(benchmark::State& state) {
    const char* env = std::getenv("ZMU_IDLE_SECONDS");
    const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 20.0;
    for (auto _ : state) {
        const int core = LastAllowedCore();
        const TimerFloor a(true, core, 0);
        const TimerFloor b(true, core, TimerFloor::kPeriodNs / 2);
        const ThreadFigures a0 = a.Figures(), b0 = b.Figures();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const ThreadFigures a1 = a.Figures(), b1 = b.Figures();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        const double pa = 100.0 * static_cast<double>(a1.cpu_ns - a0.cpu_ns) / 1e9 / took;
        const double pb = 100.0 * static_cast<double>(b1.cpu_ns - b0.cpu_ns) / 1e9 / took;
        state.counters["floor_a_cpu_percent"] = pa;
        state.counters["floor_b_cpu_percent"] = pb;
        state.counters["floor_spread"] =
            std::min(pa, pb) > 0 ? std::max(pa, pb) / std::min(pa, pb) : 0;
        state.counters["floor_core"] = core;
        state.counters["loadavg"] = LoadAverage();
    }
}

BENCHMARK_CAPTURE(BM_IdleController, paced, Mode::Paced)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleController, realtime, Mode::RealTime)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleController, realtime_ordinary_threads, Mode::RealTimeOrdinary)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FloorPair)
    ->Name("BM_IdleController/floor_pair")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
