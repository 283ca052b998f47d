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

#include "roundtrip.h"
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

bool RawRddp(zmu::mxi::Mailbox& mailbox) {
    return RawAxisDouble(mailbox, kRddp);
}
bool RawRdJerk(zmu::mxi::Mailbox& mailbox) {
    return RawAxisDouble(mailbox, kRdJerk);
}

void Raw(benchmark::State& state, const char* name, BoardProgram::RawCommand command) {
    roundtrip::Raw(state, name, RawRddp, command, kCommands);
}

template <class Export>
void Library(benchmark::State& state, const char* name, Export call) {
    roundtrip::Library(state, name, RawRddp, call, kCommands);
}

void BM_RawTransport_rddp(benchmark::State& state) {
    Raw(state, "rddp", RawRddp);
}
void BM_RawTransport_rdJerk(benchmark::State& state) {
    Raw(state, "rdJerk", RawRdJerk);
}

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

#define ROUND_TRIP(f) \
    BENCHMARK(f)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond)
ROUND_TRIP(BM_RawTransport_rddp);
ROUND_TRIP(BM_Zmut5_rddp);
ROUND_TRIP(BM_RawTransport_rdJerk);
ROUND_TRIP(BM_Zmut5_rdJerk);
#undef ROUND_TRIP

}  // namespace

BENCHMARK_MAIN();
