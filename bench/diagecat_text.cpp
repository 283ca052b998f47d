// diagtool's EtherCAT work without a board: a recorded bus of 500 terminals (each an input and an
// output sync manager, 16 entries in all), read into the model with its tree, FMMU emulation and
// PDO summary; the QPL text of that bus; the sort of an 8,000-row summary grid by a number column.
#include <benchmark/benchmark.h>

#include "zmu/diag/ec/decl.h"
#include "zmu/diag/ec/session.h"
#include "zmu/diag/ec/recorded_master.h"

namespace {

using namespace zmu::diag::ec;
using namespace zmu::diag::ec::testing;

RecordedMaster Bus500() {
    RecordedMaster m;
    std::uint32_t in_offset = 0, out_offset = 0;
    for (std::uint16_t s = 0; s < 500; ++s) {
        TPdo in{0x1a00, "Channel", {}}, out{0x1600, "Channel", {}};
        for (std::uint8_t i = 1; i <= 8; ++i) {
            in.entries.push_back({0x6000, i, 1, "Input " + std::to_string(i)});
            out.entries.push_back({0x7000, i, 1, "Output " + std::to_string(i)});
        }
        m.slaves.push_back({"EL1859 8Ch. In/Out", 0x1, {{kIn, {in}}, {kOut, {out}}}});
        m.Fmmu(s, 0, 0, in_offset++, 1, 2);
        m.Fmmu(s, 1, 1, out_offset++, 1, 1);
    }
    return m;
}

void ModelFromRecords(benchmark::State& state) {
    RecordedMaster m = Bus500();
    for (auto _ : state) {
        EcSession session;  // the read, the tree and the emulation of the whole bus
        session.Update(&m, TerminalLookup(), NamePrefixes{});
        auto rows = session.Rows(-1);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(ModelFromRecords)->Unit(benchmark::kMillisecond);

void QplText500Slaves(benchmark::State& state) {
    RecordedMaster m = Bus500();
    Bus bus;
    ReadBus(m, TerminalLookup(), NamePrefixes{}, bus);
    FmmuEmulator emu(bus);
    auto rows = PdoSummary(bus, emu, -1);
    for (auto _ : state) {
        DeclText t = BuildDeclarations(bus, rows, DeclOptions{false, "Tue Dec 15 01:02:03: 2026"});
        benchmark::DoNotOptimize(t.memo.data());
    }
}
BENCHMARK(QplText500Slaves)->Unit(benchmark::kMillisecond);

void Sort8000Rows(benchmark::State& state) {
    RecordedMaster m = Bus500();
    Bus bus;
    ReadBus(m, TerminalLookup(), NamePrefixes{}, bus);
    FmmuEmulator emu(bus);
    Grid grid = SummaryGrid(PdoSummary(bus, emu, -1));
    while (grid.rows.size() < 8001) grid.rows.push_back(grid.rows[1 + grid.rows.size() % 8000]);
    for (auto _ : state) {
        state.PauseTiming();
        Grid g = grid;
        state.ResumeTiming();
        SortGridRows(g, 3, SortKind::Number, false);
        benchmark::DoNotOptimize(g.rows.data());
    }
}
BENCHMARK(Sort8000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
