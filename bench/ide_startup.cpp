// AXDE start-up: from starting the program with the demo project to its first painted frame,
// online with a virtual controller (zmuboard on a card of this run) through libzmut5.so.
// Floor, measured in the same run: a Qt program that paints one empty main window.
// Target: AXDE within 700 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    Setup()
        : BoardOfThisRun("bench-axde", ZMUBOARD, [](const fs::path& dir) {
              fs::copy_file(IDE_DEMO_PROJECT, dir / "demo.ini",
                            fs::copy_options::overwrite_existing);
              const std::string parmake =
                  "cd '" + dir.string() + "' && '" PARMAKE "' ZMU7100 SRV > /dev/null";
              return std::system(parmake.c_str()) == 0;
          }) {}
    static Setup& Get() {
        static Setup s;
        return s;
    }
};

// Starts the program and returns the seconds until it printed its first-frame line (negative
// when it printed none).
double first_frame_seconds(const std::vector<std::string>& args, const Setup& s,
                           std::string* line) {
    return zmu::bench::FirstFrameSeconds(
        args,
        {"QT_QPA_PLATFORM=offscreen", "ZMU_VCARDS=" + std::to_string(s.cards.first()),
         "XDG_CONFIG_HOME=" + s.dir.string(), "AXDE_FIRST_FRAME=" + (s.dir / "frame.png").string()},
        s.dir, line);
}

void run(benchmark::State& state, const std::vector<std::string>& args, const char* expect) {
    Setup& s = Setup::Get();
    if (!s.ok) {
        state.SkipWithError("the board program did not start");
        return;
    }
    for (auto _ : state) {
        std::string line;
        const double seconds = first_frame_seconds(args, s, &line);
        if (seconds < 0 || line.find(expect) == std::string::npos) {
            state.SkipWithError(("no first frame: " + line).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Axde_FirstFrame(benchmark::State& state) {
    run(state, {AXDE_PROGRAM, "demo.ini"}, "[Online Mode]");
}
void BM_QtFloor_FirstFrame(benchmark::State& state) {
    run(state, {QT_FLOOR_PROGRAM}, "first frame");
}

BENCHMARK(BM_QtFloor_FirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Axde_FirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
