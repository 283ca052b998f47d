// The board program with a 500-slave bus: zmuboard in real-time mode with a bus description of
// 500 slaves in a tree (junctions with branches of couplers and terminals), as a user starts it.
// Counters: start_ms from the program's start until the master reports every slave in OP (the
// controller's start, the bus scan, the configuration, activation and the state machine steps);
// then, over three seconds of running, cycle_mean_us and cycle_max_us of the sample cycle (with
// the master's cycle in it) and sample_period_max_us, read from the controller's status record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ec_tree_bus.h"
#include "zmu/simboard/vcard.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/zmustatus.h"

namespace {

constexpr int kSlaves = 500;

void BM_Bus500StartAndCycle(benchmark::State& state) {
    zmu::testcards::ClaimedCards cards(1);
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench-bus500-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bus = (dir / "bus500.ecbus").string();
    std::ofstream(bus) << zmu::bench::TreeBus(kSlaves);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zmu::testcards::BoardProgram board(ZMUBOARD, cards[0], dir,
                                           {"--time", "rt", "--ecbus", bus});
        if (!board.WaitFor("ec_process: AL states: 0x08.", std::chrono::seconds(120))) {
            state.SkipWithError("the bus did not reach OP");
            break;
        }
        const double start_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        zmu::board::vcard::Card card = zmu::board::vcard::Card::open(cards[0]);
        std::int32_t at = 0;
        std::memcpy(&at, card.ram() + offsetof(zmu::wire::MxiDev, zmustatuspos), 4);
        zmu::wire::ZmuStatus zs{};
        std::memcpy(&zs, card.ram() + (static_cast<std::uint32_t>(at) & 0x7FFFFFFFu), sizeof zs);
        state.counters["start_ms"] = start_ms;
        state.counters["cycle_mean_us"] = zs.cycletimemean;
        state.counters["cycle_max_us"] = zs.cycletimemax;
        state.counters["sample_period_max_us"] = zs.sampleperiodmax;
        state.counters["slaves"] = kSlaves;
        board.Stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_Bus500StartAndCycle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
