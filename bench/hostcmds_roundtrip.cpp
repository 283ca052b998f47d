// Common variables and the block reply through libzmut5.so, beside the same commands through the
// raw mailbox transport of hostapi/mxi, in one run against the board program zmuboard:
//
// - rdci: the library reads CI straight from the card's window; the raw transport sends command
//   64 (one index out, the value back, waited for its echo);
// - wrcd: the library writes CD straight into the window under the card mutex; the raw transport
//   posts command 67 (index and value) and waits until the controller has taken it;
// - rdBlk: command 114 both ways, which this controller answers as unknown (-1) after its log
//   line; the library's frame (mutex, waits, bounded reply) against the bare round trip.
//
// Counters: p50_us, p99_us, items_per_second; each library run also reports p50_vs_raw, its
// median over the raw transport's median of the same command.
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

constexpr std::int32_t kRdci = 64;
constexpr std::int32_t kWrcd = 67;
constexpr std::int32_t kRdBlk = 114;
constexpr std::int32_t kIndex = 5;
constexpr int kCommands = 20000;

bool RawRdci(zmu::mxi::Mailbox& mailbox) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.put_int(kIndex);
    mailbox.post(kRdci);
    const bool echoed = mailbox.wait_result(kRdci) == kRdci;
    benchmark::DoNotOptimize(mailbox.get_int());
    return echoed;
}

bool RawWrcd(zmu::mxi::Mailbox& mailbox) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.put_int(kIndex);
    mailbox.put_double(0.5);
    mailbox.post(kWrcd, false);
    return mailbox.wait_idle();
}

bool RawRdBlk(zmu::mxi::Mailbox& mailbox) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.post(kRdBlk);
    return mailbox.wait_result(kRdBlk) == -1;  // answered as unknown
}

void Raw(benchmark::State& state, const char* name, BoardProgram::RawCommand command) {
    roundtrip::Raw(state, name, RawRdci, command, kCommands);
}

template <class Export>
void Library(benchmark::State& state, const char* name, Export call) {
    roundtrip::Library(state, name, RawRdci, call, kCommands);
}

void BM_RawTransport_rdci(benchmark::State& state) {
    Raw(state, "rdci", RawRdci);
}
void BM_RawTransport_wrcd(benchmark::State& state) {
    Raw(state, "wrcd", RawWrcd);
}
void BM_RawTransport_rdBlk(benchmark::State& state) {
    Raw(state, "rdBlk", RawRdBlk);
}

void BM_Zmut5_rdci(benchmark::State& state) {
    static std::int32_t values[ZMUT5_COMMON_VARIABLES];
    Library(state, "rdci", [] { return rdci(kIndex, values) == 1; });
}

void BM_Zmut5_wrcd(benchmark::State& state) {
    static double values[ZMUT5_COMMON_VARIABLES] = {};
    Library(state, "wrcd", [] { return wrcd(kIndex, values) == 1; });
}

void BM_Zmut5_rdBlk(benchmark::State& state) {
    static std::uint8_t block[ZMUT5_BLOCK_REPLY_MAX];
    Library(state, "rdBlk", [] { return rdBlk(block) == 0; });
}

#define ROUND_TRIP(f) \
    BENCHMARK(f)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond)
ROUND_TRIP(BM_RawTransport_rdci);
ROUND_TRIP(BM_Zmut5_rdci);
ROUND_TRIP(BM_RawTransport_wrcd);
ROUND_TRIP(BM_Zmut5_wrcd);
ROUND_TRIP(BM_RawTransport_rdBlk);
ROUND_TRIP(BM_Zmut5_rdBlk);
#undef ROUND_TRIP

}  // namespace

BENCHMARK_MAIN();
