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

#include "zmu/simboard/vcard.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/zmustatus.h"

namespace {

constexpr int kSlaves = 500;

// Junctions on a line, each with a branch on port D: a coupler and terminals of every kind;
// the junction's port C leads to the next junction.
std::string TreeBus() {
    std::string text = "ECSIM V1.0\n";
    const char* terminals[] = {"EL1014", "EL2008", "EL1809", "EL2809", "EL3064", "EL4132", "EL5101", "EL3102"};
    int n = 0;
    int junction = -1;
    while (n < kSlaves) {
        text += junction < 0 ? "EK1122\n" : "EK1122 on=" + std::to_string(junction) + ":C\n";
        junction = n++;
        if (n < kSlaves) text += "EK1100 on=" + std::to_string(junction) + ":D\n", ++n;
        for (int t = 0; t < 20 && n < kSlaves; ++t, ++n) text += std::string(terminals[t % 8]) + "\n";
    }
    return text;
}

void BM_Bus500StartAndCycle(benchmark::State& state) {
    zmu::testcards::ClaimedCards cards(1);
    const auto dir = std::filesystem::temp_directory_path() / ("bench-bus500-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bus = (dir / "bus500.ecbus").string();
    std::ofstream(bus) << TreeBus();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zmu::testcards::BoardProgram board(ZMUBOARD, cards[0], dir, {"--time", "rt", "--ecbus", bus});
        if (!board.WaitFor("ec_process: AL states: 0x08.", std::chrono::seconds(120))) {
            state.SkipWithError("the bus did not reach OP");
            break;
        }
        const double start_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
