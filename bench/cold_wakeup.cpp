// What a touched page and a touched cache line cost after a wake-up, on this machine.
//
// A thread pinned to one core (SCHED_FIFO when permitted, as the board's sample thread and the
// idle benchmark's floor are) sleeps to absolute 1 ms deadlines on a futex word nobody changes,
// and after every wake-up touches N distinct items of one kind (the benchmark's name):
//   DataLines            N cache lines side by side (N / 64 pages): the caches alone
//   DataPages            one cache line on each of N pages: caches and the TLB
//   DataPagesHuge        the same lines inside a transparent huge page (when the kernel grants one)
//   DataChain            the same lines of the 4 KiB pages read one after another, each read
//                        giving the address of the next, in a shuffled order: a miss at a time,
//                        as when code follows pointers (the other kinds' reads overlap)
//   DataChainSpread      the same chain over pages 32 KiB apart: eight page-table entries share a
//                        cache line, so here every page's entry has a line of its own, as for
//                        pages scattered over the address space; a cold TLB costs a cold read of
//                        the entry too
//   DataChainSpreadHuge  that chain inside transparent huge pages: no page-table entry to read
//   CodeLines            N jumps 64 bytes apart
//   CodePages            N jumps 4 KiB apart, in the program's text
//   CodePagesHuge        the same jumps copied into a huge page of executable memory
// In mode Sleep each round is one wake-up; in mode Syscall the thread does not sleep and the
// touch follows a system call that returns at once (getppid), so that what a mere entry into the
// kernel costs (it switches the page tables: no PCID on this machine) shows apart from what a
// millisecond of sleep (other threads, the host) leaves cold.
//
// Counters per case: cpu_us_per_round (the thread's processor time per round, wake-up included),
// touch_ns (median time of the touch right after the wake-up or call), warm_ns (median time of
// the same touch done again at once), cold_ns_per_item ((touch - warm) / N; it holds the fixed
// cold cost of the touch's own code, so for the cost of one more item compare touch_ns against
// N = 0), huge (1 when the huge page was granted), fifo, core, loadavg. ZMU_COLD_ROUNDS sets the
// rounds per case (default 2000: 2 s per sleeping case).
//
// On the development machine (virtual, paravirtualised, pti=on, no PCID; load 4 to 6): after a
// 1 ms sleep a further item costs 7 to 13 ns on its own 4 KiB page and the same in a huge page
// (data), 6 to 10 ns against 6 ns (code); 25 to 45 ns in a dependent chain, the same with each
// page-table entry on its own line and the same in huge pages (48 to 120 ns at load 10); lines
// side by side 0.5 to 1 ns. After a bare system call: 3 ns a page, 13 to 18 ns a dependent read;
// the call itself 1.2 µs. The page (the TLB) costs next to nothing here; the cold line does, and
// the wake-up's own processor time (11 to 55 µs with the load) swamps both.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quantile.h"
#include "rt_measure.h"

// The code to run: a chain of 1024 functions, one per 4 KiB page, each at a different offset in
// its page (so that they do not all fall into one cache set), each a jump to the next, the chain
// ending in a `ret` on a page of its own; and a chain of 1024 such jumps 64 bytes apart. Entering
// a chain at its item 1024 - N runs N of them: direct jumps, as code has, not an indirect call
// per item that the branch predictor would have to guess.
asm(R"(
    .pushsection .text.cold_wakeup_pages, "ax", @progbits
    .balign 4096
    .globl cold_wakeup_code_pages
cold_wakeup_code_pages:
    .set page, 0
    .rept 1024
    .balign 4096, 0xcc
    .skip (page * 64) % 4096, 0xcc
1:  jmp 1f
    .set page, page + 1
    .endr
    .balign 4096, 0xcc
1:  ret
    .balign 4096, 0xcc
    .globl cold_wakeup_code_pages_end
cold_wakeup_code_pages_end:
    .globl cold_wakeup_code_lines
cold_wakeup_code_lines:
    .rept 1024
    .balign 64, 0xcc
1:  jmp 1f
    .endr
    .balign 64, 0xcc
1:  ret
    .popsection
)");
extern "C" char cold_wakeup_code_pages[], cold_wakeup_code_pages_end[], cold_wakeup_code_lines[];

namespace {

constexpr std::size_t kPage = 4096, kLine = 64, kHuge = 2u << 20, kMaxItems = 1024;
constexpr std::int64_t kPeriodNs = 1000000;

enum class Kind {
    DataLines,
    DataPages,
    DataPagesHuge,
    DataChain,
    DataChainSpread,
    DataChainSpreadHuge,
    CodeLines,
    CodePages,
    CodePagesHuge
};
enum class Mode { Sleep, Syscall };

// The offset of item i on its own page: a different cache set for each.
std::size_t PageItem(std::size_t i) {
    return i * kPage + (i * kLine) % kPage;
}

// The offset of item i on its own page, the pages 32 KiB apart.
constexpr std::size_t kSpread = 8 * kPage;
std::size_t SpreadItem(std::size_t i) {
    return i * kSpread + (i * kLine) % kPage;
}

// An anonymous region of `bytes` at a huge-page boundary, asked to be backed by huge pages.
char* HugeRegion(std::size_t bytes) {
    void* raw =
        mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = (reinterpret_cast<std::uintptr_t>(raw) + kHuge - 1) & ~(kHuge - 1);
    madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(at);
}

// Whether the region starting at `at` is backed by huge pages (AnonHugePages in smaps).
bool BackedByHugePages(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto where = reinterpret_cast<std::uintptr_t>(at);
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            const std::uintptr_t lo = std::strtoull(line.c_str(), nullptr, 16);
            const std::uintptr_t hi = std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16);
            inside = lo <= where && where < hi;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::strtoull(line.c_str() + 14, nullptr, 10) > 0;
        }
    }
    return false;
}

const std::size_t kCodeBytes =
    static_cast<std::size_t>(cold_wakeup_code_pages_end - cold_wakeup_code_pages);

// The memory every case touches, made once and kept resident.
struct Targets {
    std::vector<char> lines = std::vector<char>(kMaxItems * kLine, 1);
    std::vector<char> pages = std::vector<char>(kMaxItems * kPage, 1);
    // Per chain length N, its first item; each item holds the address of the next (the last
    // holds a null pointer). Kept apart from `pages`, whose reads must not follow each other.
    std::vector<char> chain_pages = std::vector<char>(kMaxItems * kPage, 1);
    std::vector<const char*> chain_heads = std::vector<const char*>(kMaxItems + 1, nullptr);
    std::vector<char> spread_pages = std::vector<char>(kMaxItems * kSpread, 1);
    std::vector<const char*> spread_heads = std::vector<const char*>(kMaxItems + 1, nullptr);
    char* huge_spread = HugeRegion(kMaxItems * kSpread);
    std::vector<const char*> huge_spread_heads = std::vector<const char*>(kMaxItems + 1, nullptr);
    bool huge_spread_granted = false;
    char* huge_data = HugeRegion(kMaxItems * kPage);
    char* huge_code = HugeRegion(kCodeBytes);
    bool huge_data_granted = false, huge_code_granted = false;

    static void LinkChains(char* base, std::size_t (*offset)(std::size_t),
                           std::vector<const char*>& heads);

    Targets() {
        if (huge_data != nullptr) {
            std::memset(huge_data, 1, kMaxItems * kPage);
            huge_data_granted = BackedByHugePages(huge_data);
        }
        if (huge_code != nullptr) {
            std::memcpy(huge_code, cold_wakeup_code_pages, kCodeBytes);
            huge_code_granted = BackedByHugePages(huge_code);
            if (mprotect(huge_code, kCodeBytes, PROT_READ | PROT_EXEC) != 0) huge_code = nullptr;
        }
        LinkChains(chain_pages.data(), PageItem, chain_heads);
        LinkChains(spread_pages.data(), SpreadItem, spread_heads);
        if (huge_spread != nullptr) {
            std::memset(huge_spread, 1, kMaxItems * kSpread);
            huge_spread_granted = BackedByHugePages(huge_spread);
            LinkChains(huge_spread, SpreadItem, huge_spread_heads);
        }
        // Fault in the program's own text of the chains once.
        reinterpret_cast<void (*)()>(cold_wakeup_code_pages)();
        reinterpret_cast<void (*)()>(cold_wakeup_code_lines)();
    }
};

// Chain N runs through the items 0..N-1 in a shuffled order (fixed seed).
void Targets::LinkChains(char* base, std::size_t (*offset)(std::size_t),
                         std::vector<const char*>& heads) {
    for (std::size_t n : {16u, 64u, 256u, 1024u}) {
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::uint64_t x = 88172645463325252ull;
        for (std::size_t i = n - 1; i > 0; --i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::swap(order[i], order[x % (i + 1)]);
        }
        // Chains of different lengths share pages; each link is written where its chain reads it.
        // Chain N's items sit at a per-length offset within the line, so that they do not overlap.
        const std::size_t slot = n == 16 ? 0 : n == 64 ? 8 : n == 256 ? 16 : 24;
        for (std::size_t i = 0; i < n; ++i) {
            char* at = base + offset(order[i]) + slot;
            const char* next = i + 1 < n ? base + offset(order[i + 1]) + slot : nullptr;
            std::memcpy(at, &next, sizeof next);
        }
        heads[n] = base + offset(order[0]) + slot;
    }
}

Targets& TheTargets() {
    static Targets targets;
    return targets;
}

volatile char sink;

void ReadAll(const char* base, std::size_t n, std::size_t (*offset)(std::size_t)) {
    char x = 0;
    for (std::size_t i = 0; i < n; ++i)
        x = static_cast<char>(x + *(static_cast<const volatile char*>(base + offset(i))));
    sink = x;
}

void FollowChain(const char* at) {
    std::size_t steps = 0;
    while (at != nullptr) {
        const char* next;
        std::memcpy(&next, at, sizeof next);
        at = next;
        ++steps;
    }
    sink = static_cast<char>(steps);
}

// Runs the last n links of a chain of jumps.
void RunChain(const char* base, std::size_t n, std::size_t (*offset)(std::size_t)) {
    reinterpret_cast<void (*)()>(base + offset(kMaxItems - n))();
}

std::size_t LineItem(std::size_t i) {
    return i * kLine;
}

// One touch of the case's N items.
void Touch(Kind kind, std::size_t n) {
    Targets& t = TheTargets();
    switch (kind) {
        case Kind::DataLines:
            return ReadAll(t.lines.data(), n, LineItem);
        case Kind::DataPages:
            return ReadAll(t.pages.data(), n, PageItem);
        case Kind::DataPagesHuge:
            return ReadAll(t.huge_data, n, PageItem);
        case Kind::DataChain:
            return FollowChain(t.chain_heads[n]);
        case Kind::DataChainSpread:
            return FollowChain(t.spread_heads[n]);
        case Kind::DataChainSpreadHuge:
            return FollowChain(t.huge_spread_heads[n]);
        case Kind::CodeLines:
            return RunChain(cold_wakeup_code_lines, n, LineItem);
        case Kind::CodePages:
            return RunChain(cold_wakeup_code_pages, n, PageItem);
        case Kind::CodePagesHuge:
            return RunChain(t.huge_code, n, PageItem);
    }
}

bool Available(Kind kind) {
    Targets& t = TheTargets();
    if (kind == Kind::DataPagesHuge) return t.huge_data != nullptr;
    if (kind == Kind::DataChainSpreadHuge) return t.huge_spread != nullptr;
    if (kind == Kind::CodePagesHuge) return t.huge_code != nullptr;
    return true;
}

bool Huge(Kind kind) {
    Targets& t = TheTargets();
    return (kind == Kind::DataPagesHuge && t.huge_data_granted) ||
           (kind == Kind::CodePagesHuge && t.huge_code_granted) ||
           (kind == Kind::DataChainSpreadHuge && t.huge_spread_granted);
}

std::int64_t Nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

std::int64_t ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Nanoseconds(t);
}

struct CaseFigures {
    double cpu_us_per_round = 0, touch_ns = 0, warm_ns = 0;
    bool fifo = false;
    int core = -1;
};

// The rounds of one case, on a thread of their own (pinned, SCHED_FIFO when permitted).
CaseFigures RunCase(Kind kind, Mode mode, std::size_t n, int rounds) {
    CaseFigures out;
    std::thread worker([&] {
        const bench_rt::RealTimeScope rt(50);
        out.fifo = sched_getscheduler(0) == SCHED_FIFO;
        out.core = rt.cpu();
        const bench_rt::Tsc tsc;
        std::vector<double> cold, warm;
        bench_rt::Prefault(cold, static_cast<std::size_t>(rounds));
        bench_rt::Prefault(warm, static_cast<std::size_t>(rounds));
        std::uint32_t word = 0;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t deadline = Nanoseconds(now);
        Touch(kind, n);
        const std::int64_t cpu0 = ThreadCpuNs();
        for (int r = 0; r < rounds; ++r) {
            if (mode == Mode::Sleep) {
                deadline += kPeriodNs;
                const timespec next{static_cast<time_t>(deadline / 1000000000),
                                    static_cast<long>(deadline % 1000000000)};
                syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, 0u, &next, nullptr,
                        FUTEX_BITSET_MATCH_ANY);
            } else {
                syscall(SYS_getppid);
            }
            const std::uint64_t a = bench_rt::Tsc::Start();
            Touch(kind, n);
            const std::uint64_t b = bench_rt::Tsc::Stop();
            Touch(kind, n);
            const std::uint64_t c = bench_rt::Tsc::Stop();
            cold.push_back(tsc.Ns(tsc.Net(a, b)));
            warm.push_back(tsc.Ns(tsc.Net(b, c)));
        }
        out.cpu_us_per_round = static_cast<double>(ThreadCpuNs() - cpu0) / 1e3 / rounds;
        out.touch_ns = Quantile(cold, 0.5);
        out.warm_ns = Quantile(warm, 0.5);
    });
    worker.join();
    return out;
}

int Rounds() {
    const char* env = std::getenv("ZMU_COLD_ROUNDS");
    const int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 ? n : 2000;
}

void BM_ColdWakeup(benchmark::State& state, Kind kind, Mode mode) {
    const auto n = static_cast<std::size_t>(state.range(0));
    if (!Available(kind)) {
        state.SkipWithError("the huge-page region could not be made");
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const CaseFigures f = RunCase(kind, mode, n, Rounds());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["cpu_us_per_round"] = f.cpu_us_per_round;
        state.counters["touch_ns"] = f.touch_ns;
        state.counters["warm_ns"] = f.warm_ns;
        state.counters["cold_ns_per_item"] =
            n > 0 ? (f.touch_ns - f.warm_ns) / static_cast<double>(n) : 0;
        state.counters["huge"] = Huge(kind);
        state.counters["fifo"] = f.fifo;
        state.counters["core"] = f.core;
        state.counters["loadavg"] = bench_rt::CodeAndFloor::LoadAverage();
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {0, 16, 64, 256, 1024}) b->Arg(n);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

#define COLD_CASE(kind, mode) \
    BENCHMARK_CAPTURE(BM_ColdWakeup, kind##_##mode, Kind::kind, Mode::mode)->Apply(Sizes)
COLD_CASE(DataLines, Sleep);
COLD_CASE(DataPages, Sleep);
COLD_CASE(DataPagesHuge, Sleep);
COLD_CASE(DataChain, Sleep);
COLD_CASE(DataChainSpread, Sleep);
COLD_CASE(DataChainSpreadHuge, Sleep);
COLD_CASE(CodeLines, Sleep);
COLD_CASE(CodePages, Sleep);
COLD_CASE(CodePagesHuge, Sleep);
COLD_CASE(DataLines, Syscall);
COLD_CASE(DataPages, Syscall);
COLD_CASE(DataPagesHuge, Syscall);
COLD_CASE(DataChain, Syscall);
COLD_CASE(DataChainSpread, Syscall);
COLD_CASE(DataChainSpreadHuge, Syscall);
COLD_CASE(CodeLines, Syscall);
COLD_CASE(CodePages, Syscall);
COLD_CASE(CodePagesHuge, Syscall);

}  // namespace

BENCHMARK_MAIN();
