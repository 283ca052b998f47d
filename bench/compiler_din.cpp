// DIN 66025 translation: throughput on a generated part program of 1,000,000 G01/G02 blocks
// (target at least 500,000 blocks per second) and the memory the compile takes at its peak.
//
// Counters: blocks_per_second; peak_rss_mb, the process's resident high-water mark;
// compile_peak_mb, how far the compiles raised it above what the process held before them;
// output_mb, the size of the task code file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler_bench_support.h"
#include "zmu/compiler/driver.h"

using namespace zmu::compiler;

namespace {

constexpr int kBlocks = 1000000;

double MaxRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Linear and circular moves with their feed and circle centres, as a CAM post-processor
// writes them; written straight to the file so that the text is never held in memory.
std::string WriteProgram(const std::string& dir) {
    const std::string path = dir + "/big.din";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return path;
    std::fputs("%1\nN0 G90 G71\n", out);
    for (int i = 1; i <= kBlocks; ++i) {
        const double x = (i % 2000) * 0.125, y = (i % 1500) * 0.25;
        if (i % 4 == 0)
            std::fprintf(out, "N%d G02 X%.3f Y%.3f I%.3f J-2.5\n", i, x, y, x * 0.5);
        else
            std::fprintf(out, "N%d G01 X%.3f Y%.3f F%d\n", i, x, y, 100 + i % 900);
    }
    std::fprintf(out, "N%d M30\n%%\n", kBlocks + 1);
    std::fclose(out);
    return path;
}

void DinThroughput(benchmark::State& state) {
    const std::string dir = compiler_bench::ScratchDirectory("zmu-bench-din");
    CompileOptions options = compiler_bench::ThreeAxisOptions(dir, WriteProgram(dir), "big.din");
    options.taskNumber = 3;
    options.din = true;
    const double before = MaxRssMegabytes();
    for (auto _ : state) {
        Session session;
        if (!CompileSource(session, CompileMode::Compile, options)) {
            state.SkipWithError(session.errors().At(0).text);
            break;
        }
    }
    std::error_code ec;
    const auto outputSize = std::filesystem::file_size(options.output, ec);
    std::filesystem::remove_all(dir);
    const double peak = MaxRssMegabytes();
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(kBlocks) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = peak;
    state.counters["compile_peak_mb"] = peak - before;
    state.counters["output_mb"] = ec ? 0.0 : static_cast<double>(outputSize) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(DinThroughput)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
