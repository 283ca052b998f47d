// Figures of the simulated board (Google Benchmark, JSON with
// --benchmark_format=json).
#include "testboard.h"
#include "zmu/simboard/plant.h"

#include <benchmark/benchmark.h>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

// One 16-bit read of an encoder counter through the register-block interface.
static void BM_FpgaCounterRead(benchmark::State& state) {
    TestBoard b;
    b.attach();
    b.boot();
    zmu::board::RegBlock& fpga = b.fpga;
    for (auto _ : state) benchmark::DoNotOptimize(fpga.read16(kFpgaIncEnc + 2));
}
BENCHMARK(BM_FpgaCounterRead);

// FlexBoot of the delivered image: bit-banged through the CPLD model.
static void BM_FlexBoot(benchmark::State& state) {
    TestBoard b;
    b.attach();
    for (auto _ : state) {
        FlexReset();
        if (FlexBoot() != 0) state.SkipWithError("boot failed");
    }
}
BENCHMARK(BM_FlexBoot)->Unit(benchmark::kMillisecond);

// One plant step of eight servo axes (a sample's worth).
static void BM_PlantStep8Axes(benchmark::State& state) {
    TestBoard b;
    b.attach();
    b.boot();
    Plant plant(b.fpga);
    for (int ch = 0; ch < 8; ++ch) {
        Plant::Axis a;
        a.channel = ch;
        plant.add_axis(a);
    }
    b.fpga.io_module(0).dac[0] = {1000, 2000, 3000, 0};
    for (auto _ : state) {
        b.now += 1000000;
        plant.advance(b.now);
    }
}
BENCHMARK(BM_PlantStep8Axes);
BENCHMARK_MAIN();
