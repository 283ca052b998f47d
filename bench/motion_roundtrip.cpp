// Motion values through libzmut5.so, beside the same values through the raw mailbox transport of
// hostapi/mxi, in one run against the board program zmuboard:
//
// - rddp: the library reads the desired position of axis 0 from the controller's per-axis record
//   in the card's window under the card mutex (divided by its factor); the raw transport sends
//   command 13 (the axis out, the position back, waited for its echo);
// - rdJerk: command 119 both ways (the axis out, the jerk back, waited for its echo); the
//   library's frame (mutex, waits, the value taken only after the echo) against the bare round
//   trip.
//
// Counters: p50_us, p99_us, items_per_second; each library run also reports p50_vs_raw, its
// median over the raw transport's median of the same value (target at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "board_program.h"
#include "zmut5.h"

namespace {

using zmu_bench::BoardProgram;

constexpr std::int32_t kRddp = 13;
constexpr std::int32_t kRdJerk = 119;
constexpr int kCommands = 20000;

// One value command of axis 0: the axis out, the echo waited for, the double back.
bool RawAxisDouble(zmu::mxi::Mailbox& mailbox, std::int32_t command) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.put_int(0);
    mailbox.post(command);
    const bool echoed = mailbox.wait_result(command) == command;
    benchmark::DoNotOptimize(mailbox.get_double());
    return echoed;
}

bool RawRddp(zmu::mxi::Mailbox& mailbox) { return RawAxisDouble(mailbox, kRddp); }
bool RawRdJerk(zmu::mxi::Mailbox& mailbox) { return RawAxisDouble(mailbox, kRdJerk); }

std::map<std::string, double> g_raw_p50_us;

double Micros(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

void Report(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.SetItemsProcessed(static_cast<int64_t>(us.size()));
}

void Raw(benchmark::State& state, const char* name, BoardProgram::RawCommand command) {
    BoardProgram& board = BoardProgram::Get(RawRddp);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    auto mailbox = zmu::mxi::Mailbox::open(board.card());
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool answered = command(*mailbox);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!answered) return state.SkipWithError("no echo");
    }
    Report(state, us);
    g_raw_p50_us[name] = state.counters["p50_us"];
}

// One library export per iteration; false when it failed.
template <class Export>
void Library(benchmark::State& state, const char* name, Export call) {
    BoardProgram& board = BoardProgram::Get(RawRddp);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    setenv("ZMU_VCARDS", std::to_string(board.card()).c_str(), 1);
    ZmuOsInfo info;
    if (zmuinit2(&info) != 0) return state.SkipWithError("the session did not start");
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = call();
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!ok) return state.SkipWithError("the export failed");
    }
    Report(state, us);
    if (g_raw_p50_us[name] > 0) state.counters["p50_vs_raw"] = state.counters["p50_us"] / g_raw_p50_us[name];
    ZmuClose();
}

void BM_RawTransport_rddp(benchmark::State& state) { Raw(state, "rddp", RawRddp); }
void BM_RawTransport_rdJerk(benchmark::State& state) { Raw(state, "rdJerk", RawRdJerk); }

void BM_Zmut5_rddp(benchmark::State& state) {
    static ZmuAxisRecord r{};
    Library(state, "rddp", [] {
        r.an = 0;
        const bool ok = rddp(&r) == 1;
        benchmark::DoNotOptimize(r.dp);
        return ok;
    });
}

void BM_Zmut5_rdJerk(benchmark::State& state) {
    Library(state, "rdJerk", [] {
        double v = 0;
        const bool ok = rdJerk(0, &v) == 1;
        benchmark::DoNotOptimize(v);
        return ok;
    });
}

#define ROUND_TRIP(f) BENCHMARK(f)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond)
ROUND_TRIP(BM_RawTransport_rddp);
ROUND_TRIP(BM_Zmut5_rddp);
ROUND_TRIP(BM_RawTransport_rdJerk);
ROUND_TRIP(BM_Zmut5_rdJerk);
#undef ROUND_TRIP

}  // namespace

BENCHMARK_MAIN();
