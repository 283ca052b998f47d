// Whole compiles: throughput on a generated program of 100,000 lines (target at least 300,000
// lines per second) and the fixed cost of compiling a small program through the library entry,
// system data and output file included (target at most 1 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler_bench_support.h"
#include "compiler_peer_programs.h"
#include "zmu/compiler/driver.h"
#include "zmu/compiler/library.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

using namespace zmu::compiler;

namespace {

// Both the size of the generated program and the lines credited to each iteration come from this
// value, so the reported rate stays true when it changes.
constexpr int kLines = 100000;

void CompileThroughput(benchmark::State& state) {
    const std::string dir = compiler_bench::ScratchDirectory("zmu-bench-compile");
    CompileOptions options = compiler_bench::ThreeAxisOptions(
        dir, compiler_bench::WriteMotionProgram(dir + "/big.src", kLines), "big.src");
    // One session serves every iteration, so its construction is not timed and anything it keeps
    // passes from one compile to the next.
    Session session;
    for (auto _ : state) {
        // A failed compile ends the run with the session's first message; the break is needed
        // because SkipWithError does not leave the loop itself.
        if (!CompileSource(session, CompileMode::Compile, options)) {
            state.SkipWithError(session.errors().At(0).text);
            break;
        }
    }
    std::filesystem::remove_all(dir);
    // The library divides the total by the elapsed time: 10 iterations in 2 s give 10 * 100000 / 2
    // = 500,000 lines per second.
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void SmallCompile(benchmark::State& state) {
    const std::string dir = compiler_bench::ScratchDirectory("zmu-bench-compile");
    zmu::sysdata::ParmakeOptions generator;
    zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(generator, "");
    // The small program reads X.rp and moves X and Y, so these two names must be in the system
    // data before it is saved.
    zmu::sysdata::SetAxisName(data.axis[0], "X");
    zmu::sysdata::SetAxisName(data.axis[1], "Y");
    zmu::sysdata::SaveSystemData(dir + "/SYSTEM.DAT", data);
    const std::string source = dir + "/small.src";
    // The temporary stream closes at the end of this statement, so the whole source is on disk
    // before the first compile.
    std::ofstream(source, std::ios::binary)
        << "VAR i: INTEGER; d: DOUBLE;\nBEGIN\n"
           "  FOR i := 1 TO 10 DO\n  BEGIN\n    d := d + X.rp * 0.5;\n"
           "    MLA(X := d, Y := 2 * d);\n  END;\n  WRITELN('done ', d);\nEND.\n";
    Library library;
    library.SetSystemDatName((dir + "/SYSTEM.DAT").c_str());
    for (auto _ : state) {
        // Here zero means success, unlike the true of CompileSource above.
        if (library.Compile(source.c_str(), 26, Language::Qpl, CompileMode::Compile) != 0) {
            state.SkipWithError(library.Messages().At(0).text);
            break;
        }
    }
    std::filesystem::remove_all(dir);
    // The target of 1 ms per compile corresponds to at least 1000 here.
    state.counters["compiles_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(CompileThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallCompile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
