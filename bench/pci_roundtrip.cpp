// Round trip of one value command (rdjac, command 26: axis out, double back, waited for its
// echo) through libzmut5.so, beside the same command through the raw mailbox transport of
// hostapi/mxi, against the board program zmuboard on a card of this run's own.
//
// Counters: p50_us, p99_us (per command), items_per_second (commands per second); the library's
// run also reports p50_vs_raw, its median over the raw transport's (target <= 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/cards.h"
#include "roundtrip.h"
#include "zmut5.h"

namespace {

using zmu_bench::BoardProgram;

constexpr std::int32_t kRdjac = 26;
constexpr int kCommands = 20000;

// One rdjac of axis 0 through the raw transport: the axis out, the echo waited for, the double
// back. True when the controller echoed the command.
bool RawRdjac(zmu::mxi::Mailbox& mailbox) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.put_int(0);
    mailbox.post(kRdjac);
    const bool echoed = mailbox.wait_result(kRdjac) == kRdjac;
    benchmark::DoNotOptimize(mailbox.get_double());
    return echoed;
}

double g_raw_p50_us = 0;

using roundtrip::Micros;
using roundtrip::Report;

void BM_RawTransport_rdjac(benchmark::State& state) {
    BoardProgram& board = BoardProgram::Get(RawRdjac);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    auto mailbox = zmu::mxi::Mailbox::open(board.card());
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool echoed = RawRdjac(*mailbox);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!echoed) return state.SkipWithError("no echo");
    }
    Report(state, us);
    g_raw_p50_us = state.counters["p50_us"];
}
BENCHMARK(BM_RawTransport_rdjac)
    ->Iterations(kCommands)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Zmut5_rdjac(benchmark::State& state) {
    BoardProgram& board = BoardProgram::Get(RawRdjac);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    setenv("ZMU_VCARDS", std::to_string(board.card()).c_str(), 1);
    ZmuOsInfo info;
    if (zmuinit2(&info) != 0) return state.SkipWithError("the session did not start");
    ZmuAxisRecord r{};
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        r.an = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t status = rdjac(&r);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (status != 1) return state.SkipWithError("the command failed");
    }
    Report(state, us);
    if (g_raw_p50_us > 0) state.counters["p50_vs_raw"] = state.counters["p50_us"] / g_raw_p50_us;
    ZmuClose();
}
BENCHMARK(BM_Zmut5_rdjac)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
