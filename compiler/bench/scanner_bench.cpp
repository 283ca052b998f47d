// Scanner throughput: lines per second over a generated program, in QPL and in DIN 66025 mode,
// including reading the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "compilation.h"

using namespace zmu::compiler;

namespace {

// Both the generated file and the rates are based on this count, so WriteSource must produce
// exactly this many lines.
constexpr int kLines = 100000;

// Creates the file under a unique name and returns its path; the caller has to delete it.
std::string WriteSource(const char* tag, bool din) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/zmu-bench-%s-XXXXXX", tag);
    const int fd = ::mkstemp(name);
    // mkstemp is needed for the name and the empty file; the stream below opens the file again by
    // name.
    if (fd >= 0) ::close(fd);
    std::ofstream out(name, std::ios::binary);
    if (din) {
        out << "%\n";
        // The "%" line plus i = 1 to 99,999 gives 100,000 lines.
        for (int i = 1; i < kLines; ++i)
            out << "N" << i * 10 << " G01 X" << (i % 500) << ".25 Y-" << (i % 77)
                << " F1500 (feed move)\n";
    } else {
        out << "MODULE bench;\nVAR i, pause: INTEGER; d: DOUBLE;\nBEGIN\n";
        // Three header lines, i = 3 to 99,998 (99,996 statements) and the END line also add up to
        // 100,000. A change to the header needs a matching start value here.
        for (int i = 3; i < kLines - 1; ++i) {
            // Rotates through five statement forms, so that numbers, hex constants, strings and
            // both comment styles come up evenly.
            switch (i % 5) {
                case 0:
                    out << "  d := d * 1.5e-3 + SQRT(X.rp); { scale }\n";
                    break;
                case 1:
                    out << "  IF (i <> " << i << ") AND (pause >= $1F) THEN i := i + 1;\n";
                    break;
                case 2:
                    out << "  MLA(X := 10.5, Y := -2.0, Z := d); // move\n";
                    break;
                case 3:
                    out << "  WRITELN('line ', i, ' of the program');\n";
                    break;
                default:
                    out << "  FOR i := 1 TO 30 DO LEDGN := NOT LEDGN;\n";
                    break;
            }
        }
        out << "END.\n";
    }
    return name;
}

// Writing and deleting the source lie outside the timed loop, while each iteration scans the file
// from its start in a fresh Begin/End pair.
void Scan(benchmark::State& state, bool din) {
    const std::string path = WriteSource(din ? "din" : "qpl", din);
    Compilation s;
    std::int64_t tokens = 0;
    for (auto _ : state) {
        s.Begin(CompileMode::Check, 26);
        s.scanner().Init(path);
        s.scanner().flags().din = din;
        while (s.scanner().Next() == 0 && s.scanner().token() != kTokEndOfSource) ++tokens;
        s.End(false);
    }
    ::unlink(path.c_str());
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // `tokens` runs on over all iterations, so it is divided by the lines of all iterations, not
    // by those of one file.
    state.counters["tokens_per_line"] =
        static_cast<double>(tokens) / (static_cast<double>(kLines) * state.iterations());
}

void BM_ScanQpl(benchmark::State& state) {
    Scan(state, false);
}
void BM_ScanDin(benchmark::State& state) {
    Scan(state, true);
}

}  // namespace

BENCHMARK(BM_ScanQpl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDin)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
