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
#include "zmu/compiler/driver.h"
#include "zmu/compiler/library.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

using namespace zmu::compiler;

namespace {

constexpr int kLines = 100000;

// A motion program as users write them: assignments with mixed types, calls, motion and output
// statements, loops and branches. Branches and loops take forward patches, of which a program
// may have 4000, so they appear every 60th line.
std::string WriteProgram(const std::string& dir) {
    const std::string path = dir + "/big.src";
    std::ofstream out(path, std::ios::binary);
    out << "MODULE bench;\n"
           "VAR i, n, k: INTEGER; d, e: DOUBLE; b: BOOLEAN; t: TIMER;\n"
           "PROCEDURE Step(v: INTEGER; w: DOUBLE);\n"
           "VAR loc: DOUBLE;\n"
           "BEGIN\n  loc := w * 2.5 + v;\n  X.rp := loc;\nEND;\n"
           "FUNCTION Twice(v: INTEGER): INTEGER;\n"
           "BEGIN\n  Twice := v * 2;\nEND;\n"
           "BEGIN\n";
    int line = 13;
    for (int i = 0; line < kLines - 1; ++i, ++line) {
        if (i % 60 == 59) {
            out << (i % 120 == 59 ? "  IF (i <> 5) AND (d >= 2.0) THEN n := n + 1; ELSE n := n - 1;\n"
                                  : "  FOR k := 1 TO 3 DO e := e + k;\n");
            continue;
        }
        switch (i % 8) {
            case 0: out << "  d := d * 1.5e-3 + SQRT(X.rp) - e / 3; { scale }\n"; break;
            case 1: out << "  i := (i + 7) MOD 13 + Twice(n);\n"; break;
            case 2: out << "  MLA(X := 10.5, Y := -2.0, Z := d); // move\n"; break;
            case 3: out << "  WRITELN('line ', i, ' of ', d);\n"; break;
            case 4: out << "  Step(i, d);\n"; break;
            case 5: out << "  CI[i MOD 100] := CI5 + k;\n"; break;
            case 6: out << "  b := (CLOCK > t) OR NOT b;\n"; break;
            default: out << "  REPEAT k := k + 1; UNTIL k > 3;\n"; break;
        }
    }
    out << "END.\n";
    return path;
}

void CompileThroughput(benchmark::State& state) {
    const std::string dir = compiler_bench::ScratchDirectory("zmu-bench-compile");
    CompileOptions options = compiler_bench::ThreeAxisOptions(dir, WriteProgram(dir), "big.src");
    Session session;
    for (auto _ : state) {
        if (!CompileSource(session, CompileMode::Compile, options)) {
            state.SkipWithError(session.errors().At(0).text);
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["lines_per_second"] = benchmark::Counter(
        static_cast<double>(kLines) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void SmallCompile(benchmark::State& state) {
    const std::string dir = compiler_bench::ScratchDirectory("zmu-bench-compile");
    zmu::sysdata::ParmakeOptions generator;
    zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(generator, "");
    zmu::sysdata::SetAxisName(data.axis[0], "X");
    zmu::sysdata::SetAxisName(data.axis[1], "Y");
    zmu::sysdata::SaveSystemData(dir + "/SYSTEM.DAT", data);
    const std::string source = dir + "/small.src";
    std::ofstream(source, std::ios::binary)
        << "VAR i: INTEGER; d: DOUBLE;\nBEGIN\n"
           "  FOR i := 1 TO 10 DO\n  BEGIN\n    d := d + X.rp * 0.5;\n"
           "    MLA(X := d, Y := 2 * d);\n  END;\n  WRITELN('done ', d);\nEND.\n";
    Library library;
    library.SetSystemDatName((dir + "/SYSTEM.DAT").c_str());
    for (auto _ : state) {
        if (library.Compile(source.c_str(), 26, Language::Qpl, CompileMode::Compile) != 0) {
            state.SkipWithError(library.Messages().At(0).text);
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["compiles_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(CompileThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallCompile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
