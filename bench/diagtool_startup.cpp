// diagtool start-up: from starting the program on a virtual card (zmuboard on a card of this run,
// reached through libzmut5.so) to its first painted frame (`--shot`). Floor, measured in the same
// run: a Qt program that paints one empty main window. Target: diagtool within 1 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "first_frame.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;

struct Setup : zmu::bench::BoardOfThisRun {
    Setup() : BoardOfThisRun("bench-diagtool", ZMUBOARD) {}
    static Setup& Get() {
        static Setup s;
        return s;
    }
};

void run(benchmark::State& state, const std::vector<std::string>& args, const char* expect) {
    Setup& s = Setup::Get();
    if (!s.ok) {
        state.SkipWithError("the board program did not start");
        return;
    }
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                       "XDG_CONFIG_HOME=" + s.dir.string()};
    for (auto _ : state) {
        std::string line;
        const double seconds = zmu::bench::FirstFrameSeconds(args, env, s.dir, &line);
        if (seconds < 0 || line.find(expect) == std::string::npos) {
            state.SkipWithError(("no first frame: " + line).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Diagtool_FirstFrame(benchmark::State& state) {
    Setup& s = Setup::Get();
    run(state,
        {DIAGTOOL_PROGRAM, "--card", std::to_string(s.cards.first()), "--shot",
         (s.dir / "frame.png").string()},
        "1 board present");
    state.counters["target_ms"] = 1000;
}
void BM_QtFloor_FirstFrame(benchmark::State& state) {
    run(state, {QT_FLOOR_PROGRAM}, "first frame");
}

BENCHMARK(BM_QtFloor_FirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagtool_FirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
