// Figures of the host platform layers (Google Benchmark, JSON with
// --benchmark_format=json).
#include "zmu/simboard/vcard.h"
#include "zmu/rtkit/interrupt.h"
#include "zmu/rtkit/pci.h"
#include "zmu/win/named_mutex.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <unistd.h>

namespace vc = zmu::board::vcard;
using namespace zmu::rtkit;
using zmu::win::NamedMutex;
using zmu::win::WaitResult;

namespace {

// A virtual card of this benchmark process (a number apart from the tests').
struct BenchCard {
    BenchCard()
        : number(8104 + 10 * (static_cast<unsigned>(getpid()) % 9)),
          board(vc::Card::create(number, 1u << 20)) {
        card = PciBus(number, 1).open(PciBus::location_of(number));
    }
    ~BenchCard() {
        card.reset();
        vc::Card::unlink(number);
    }
    unsigned number;
    vc::Card board;
    std::unique_ptr<Card> card;
};

}  // namespace

// Take and give back the card mutex, uncontended (once per host transaction).
static void BM_NamedMutexWaitRelease(benchmark::State& state) {
    std::string name = "zmubench-" + std::to_string(getpid());
    auto m = NamedMutex::open(name);
    for (auto _ : state) {
        if (m->wait() != WaitResult::acquired) state.SkipWithError("wait failed");
        m->release();
    }
    NamedMutex::remove(name);
}
BENCHMARK(BM_NamedMutexWaitRelease);

// Ring the command doorbell and read the board timer through the register window.
static void BM_DoorbellAndTimer(benchmark::State& state) {
    BenchCard c;
    if (!c.card) return state.SkipWithError("no card");
    zmu::board::RegBlock& regs = c.card->registers();
    for (auto _ : state) {
        regs.write32(kRegDoorbell, 1);
        benchmark::DoNotOptimize(regs.read32(kRegBoardTimer));
        vc::take_doorbell(c.board.regs(), vc::kDoorbellCommand);
    }
}
BENCHMARK(BM_DoorbellAndTimer);

// From the board raising its interrupt to the host's handler having
// acknowledged it (the handler runs on the interrupt thread).
static void BM_InterruptToHandler(benchmark::State& state) {
    BenchCard c;
    if (!c.card) return state.SkipWithError("no card");
    std::atomic<uint32_t> handled{0};
    auto irq = c.card->create_interrupt([&] {
        if (c.card->registers().read32(kRegDoorbell) & kIrqCauseBit) {
            c.card->registers().write32(kRegDoorbell, kIrqCauseBit);
            handled.fetch_add(1, std::memory_order_release);
        }
    });
    c.card->registers().write32(kRegIrqEnable, kIrqCauseBit);
    uint32_t expect = 0;
    for (auto _ : state) {
        vc::raise_host_irq(c.board.regs());
        ++expect;
        while (handled.load(std::memory_order_acquire) < expect) {
        }
    }
}
BENCHMARK(BM_InterruptToHandler)->UseRealTime();

BENCHMARK_MAIN();
