// Round trip of a trivial host command through the mailbox of a board program in another
// process (command 251: echo and one int32), beside a raw futex ping-pong between two
// processes as the floor: p50 and p99 in µs and commands per second (Google Benchmark, JSON
// with --benchmark_format=json).
//
// The board program (zmuboard, real time) is started once for the run on a card number of its
// own and stopped with SIGTERM at the end. Targets on an idle 8-core machine: p50 at most
// 10 µs and at least 50,000 commands per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "test_cards.h"
#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"

namespace {

namespace fs = std::filesystem;
namespace vc = zmu::board::vcard;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kCommand = 251;

// Percentiles and rate of a set of round trips, as counters of the benchmark.
void Report(benchmark::State& state, std::vector<std::int64_t>& ns) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (std::int64_t v : ns) sum += static_cast<double>(v);
    const auto at = [&](double q) {
        return static_cast<double>(
                   ns[static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1))]) /
               1000.0;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["commands_per_s"] = static_cast<double>(ns.size()) * 1e9 / sum;
}

// ---- The board program ----------------------------------------------------------------------

struct Board {
    zmu::mxi::test::ClaimedCards cards;
    unsigned card = cards.card(0);
    fs::path state = fs::temp_directory_path() / ("mailbox-bench-" + std::to_string(getpid()));
    pid_t pid = -1;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox;

    bool Start() {
        fs::create_directories(state);
        pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            const std::string number = std::to_string(card);
            execl(ZMUBOARD_PATH, ZMUBOARD_PATH, "--card", number.c_str(), "--time", "rt", nullptr);
            _exit(127);
        }
        // Running once the page says so.
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < give_up) {
            try {
                vc::Card c = vc::Card::open(card);
                const std::uint32_t s = vc::word(c.regs().board_state).load();
                if (s == vc::kBoardRunning) {
                    mailbox = zmu::mxi::Mailbox::open(card);
                    return true;
                }
                if (s == vc::kBoardHalted) return false;
                vc::futex_wait(c.regs().board_state, s, 100'000'000);
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }
    ~Board() {
        mailbox.reset();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            vc::Card::unlink(card);
        }
        fs::remove_all(state);
    }
};

Board* board = nullptr;

void BM_MailboxRoundTrip(benchmark::State& state) {
    if (board == nullptr || !board->mailbox) return state.SkipWithError("no board program");
    zmu::mxi::Mailbox& m = *board->mailbox;
    std::vector<std::int64_t> ns;
    ns.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        m.wait_idle();
        m.begin();
        m.post(kCommand);
        if (m.wait_result(kCommand) != kCommand) return state.SkipWithError("no echo");
        ns.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    }
    Report(state, ns);
}
BENCHMARK(BM_MailboxRoundTrip)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// ---- Raw futex ping-pong between two processes ---------------------------------------------

struct PingPong {
    std::uint32_t ping;  // written by the parent
    std::uint32_t pong;  // written by the child
    std::uint32_t stop;
};

void Wake(std::uint32_t& w) {
    syscall(SYS_futex, &w, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}
void WaitWhile(std::uint32_t& w, std::uint32_t v) {
    while (std::atomic_ref<std::uint32_t>(w).load(std::memory_order_acquire) == v)
        syscall(SYS_futex, &w, FUTEX_WAIT, v, nullptr, nullptr, 0);
}

void BM_FutexPingPong(benchmark::State& state) {
    void* shared =
        mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return state.SkipWithError("mmap failed");
    auto* pp = new (shared) PingPong{0, 0, 0};
    const pid_t child = fork();
    if (child == 0) {
        std::uint32_t seen = 0;
        for (;;) {
            WaitWhile(pp->ping, seen);
            seen = std::atomic_ref<std::uint32_t>(pp->ping).load(std::memory_order_acquire);
            if (std::atomic_ref<std::uint32_t>(pp->stop).load()) _exit(0);
            std::atomic_ref<std::uint32_t>(pp->pong).store(seen, std::memory_order_release);
            Wake(pp->pong);
        }
    }
    std::vector<std::int64_t> ns;
    ns.reserve(static_cast<std::size_t>(state.max_iterations));
    std::uint32_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::atomic_ref<std::uint32_t>(pp->ping).store(++n, std::memory_order_release);
        Wake(pp->ping);
        while (std::atomic_ref<std::uint32_t>(pp->pong).load(std::memory_order_acquire) != n)
            WaitWhile(pp->pong, n - 1);
        ns.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    }
    std::atomic_ref<std::uint32_t>(pp->stop).store(1);
    std::atomic_ref<std::uint32_t>(pp->ping).store(++n, std::memory_order_release);
    Wake(pp->ping);
    waitpid(child, nullptr, 0);
    munmap(shared, sizeof(PingPong));
    Report(state, ns);
}
BENCHMARK(BM_FutexPingPong)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Board b;
    if (b.Start()) {
        board = &b;
    } else {
        std::fprintf(stderr, "bench_mailbox: the board program did not start\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
