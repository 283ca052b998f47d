// Symbol lookup: what the parser pays for each identifier it reads.
//
// The predefined list holds the names a ZMU-7100 (model code 32) compile predefines: system
// variables, CLOCK and SCNTR, axis qualifiers (also the indexed ones and the model's own), LED
// variables, TRUE and FALSE, built-in functions and procedures, CI, CD, SysVarInt, SysVarDbl,
// CI0..CI999, CD0..CD999, SR0..SR31, IBSPD0..IBSPD31 and IBSCS0..IBSCS9: 2211 names. The
// compile driver fills the same names with their codes; here their kinds and types suffice.
// Target: at most 100 ns per lookup.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "compilation.h"

using namespace zmu::compiler;

namespace {

// These 35 names, 64 qualifiers and 23 built-ins, with 15 single names and the 2074 numbered ones
// made in loops, give the 2211 names. Adding or removing one changes the count that the benchmarks
// report.
const char* const kSystemVariables[] = {"TRAC",
                                        "TRVL",
                                        "TRTVL",
                                        "PHI",
                                        "DTCA1",
                                        "DTCA2",
                                        "DTCA3",
                                        "PN1",
                                        "PN2",
                                        "PN3",
                                        "TROVR",
                                        "LST",
                                        "LET",
                                        "PU",
                                        "TU",
                                        "NOA",
                                        "SSFP",
                                        "OSVERSION",
                                        "MODEREG",
                                        "AXSEL",
                                        "NFRAX",
                                        "ERRORREG",
                                        "splineblocksize",
                                        "EXPANDSAMPLETIME",
                                        "RADIUS",
                                        "NUMPARAM",
                                        "BOARDTYPE",
                                        "TRJERK",
                                        "pir",
                                        "dtv0",
                                        "dtv1",
                                        "TROVRST",
                                        "CUTVELCFG",
                                        "IPOLMODE",
                                        "SHORTPROFILE"};

const char* const kQualifiers[] = {
    "an", "rp", "aux", "dp", "dvoffset", "tp", "ptp", "dv", "rv", "poserr", "jac", "jerkrel",
    "jerk", "jvl", "jtvl", "hac", "hvl", "jovr", "sll", "slr", "ipw", "mpe", "sdec", "gf", "slsp",
    "lp", "mdvel", "vberror", "gfaux", "dpoffset", "backlash", "effradius", "maxvel", "maxacc",
    "pprev", "zerooffset", "ain0", "ain1", "ain2", "ain3", "gcr", "specfunc", "cflags", "mcis",
    "kp", "ki", "kd", "kpl", "kfca", "kfcv", "cv", "mcp", "axst", "axstb", "lsm", "sf", "digo",
    "digob",
    // model code 32
    "digi", "digib", "ifs", "ifsb", "epc", "lpndx"};

const char* const kBuiltins[] = {"SQR",   "SQRT",  "ABS",   "EXP",   "LN",    "SIN",
                                 "COS",   "TAN",   "SINH",  "COSH",  "TANH",  "ASIN",
                                 "ACOS",  "ATAN",  "POWER", "RDCBI", "RDCBS", "RDCBD",
                                 "WRCBI", "WRCBS", "WRCBD", "WT",    "AZO"};

// Expects a session on which Begin has been called, and puts every name into the predefined list,
// none into a program scope. Both the lookup benchmarks and the fill benchmark use it, so extra
// work here shows up in the time of the latter.
void FillModel32(Compilation& s) {
    SymbolTables& t = s.symbols();
    List& pre = t.Predefined();
    std::int32_t offset = 0;
    // The offset is raised before it is passed on, so TRAC gets 8, TRVL 16 and the last of the 35
    // names 280.
    for (const char* n : kSystemVariables)
        t.Insert(pre, std::make_unique<CVars>(n, SymbolKind::SystemVariable, ValueType::Double,
                                              offset += 8));
    t.Insert(pre, std::make_unique<CVars>("CLOCK", SymbolKind::Clock, ValueType::Integer));
    t.Insert(pre, std::make_unique<CVars>("SCNTR", SymbolKind::ScannerCounter, ValueType::Integer));
    t.Insert(pre,
             std::make_unique<CVars>("$DummyMoveId$", SymbolKind::DinMoveId, ValueType::Double));
    // All 64 qualifiers share one pair of codes, since the benchmarks look at names and never
    // generate code from the entries.
    for (const char* n : kQualifiers)
        t.Insert(pre, std::make_unique<AxisQualifier>(n, ValueType::Double, NcOpCode{182, 7}));
    t.Insert(pre, std::make_unique<AxisQualifierNdx>("varint", ValueType::Integer,
                                                     NcOpCode{3006, 3007}));
    t.Insert(pre,
             std::make_unique<AxisQualifierNdx>("vardbl", ValueType::Double, NcOpCode{3008, 3009}));
    for (const char* n : {"LEDRD", "LEDYL", "LEDGN", "IRQPC"})
        t.Insert(pre, std::make_unique<LEDVars>(n, NcOpCode{203, 70}));
    t.Insert(pre, CConst::Boolean("TRUE", true));
    t.Insert(pre, CConst::Boolean("FALSE", false));
    // One signature serves all 23 built-ins, so these entries must not be taken as a description
    // of the real parameters.
    for (const char* n : kBuiltins)
        t.Insert(pre, std::make_unique<CFunction>(n, ValueType::Double, 1, 23, CallForm::Operator,
                                                  ValueType::Double));
    for (const char* n : {"CI", "CD"})
        t.Insert(pre, std::make_unique<CVars>(n, SymbolKind::CommonArray, ValueType::Integer));
    for (const char* n : {"SysVarInt", "SysVarDbl"})
        t.Insert(pre,
                 std::make_unique<CVars>(n, SymbolKind::SystemVariableArray, ValueType::Integer));
    // Makes 2000 of the 2211 entries. The loop index is stored with the name, so CI12 and CD12
    // both carry 12.
    for (int i = 0; i < 1000; ++i) {
        t.Insert(pre, std::make_unique<CVars>("CI" + std::to_string(i), SymbolKind::IndexedCommon,
                                              ValueType::Integer, i));
        t.Insert(pre, std::make_unique<CVars>("CD" + std::to_string(i), SymbolKind::IndexedCommon,
                                              ValueType::Double, i));
    }
    // Adds 64 names, SR0 to SR31 and IBSPD0 to IBSPD31; the ten IBSCS names follow in a loop of
    // their own because their range is shorter.
    for (int i = 0; i < 32; ++i) {
        t.Insert(pre, std::make_unique<CVars>("SR" + std::to_string(i), SymbolKind::BusVariableSR,
                                              ValueType::Integer, i));
        t.Insert(pre, std::make_unique<CVars>("IBSPD" + std::to_string(i),
                                              SymbolKind::BusVariableIBSPD, ValueType::Integer, i));
    }
    for (int i = 0; i < 10; ++i)
        t.Insert(pre, std::make_unique<CVars>("IBSCS" + std::to_string(i),
                                              SymbolKind::BusVariableIBSCS, ValueType::Integer, i));
}

// A program's view: 26 axis variables and some globals in scope 0, a procedure's locals in
// scope 1.
void DeclareProgram(Compilation& s) {
    SymbolTables& t = s.symbols();
    // Index 0 gives "A" and 25 gives "Z", so the X, Y and Z of the lookup lists are found as axis
    // variables.
    for (int i = 0; i < 26; ++i)
        t.Insert(t.Scope(0), std::make_unique<CVars>(std::string(1, static_cast<char>('A' + i))));
    // Names are inserted bare and get their kind and type from Assign afterwards. This call has to
    // come before the globals are inserted into the same scope, so that it meets nothing but the
    // axis names.
    t.Assign(t.Scope(0), SymbolKind::AxisVariable, ValueType::Integer);
    for (const char* n : {"pause", "counter", "speed", "position", "done", "step"})
        t.Insert(t.Scope(0), std::make_unique<CVars>(n));
    t.Assign(t.Scope(0), SymbolKind::Variable, ValueType::Integer);
    // From here on Current() is the procedure's scope. It is left open on purpose of the lookups:
    // i and distance are then found as locals, the way a parser inside the procedure body would
    // meet them.
    t.OpenProcedureScope();
    for (const char* n : {"i", "j", "distance"}) t.Insert(t.Current(), std::make_unique<CVars>(n));
    t.Assign(t.Current(), SymbolKind::Variable, ValueType::Double);
}

// Identifiers as a motion program uses them: predefined names (in the case written), axis
// names, globals, locals and an unknown name.
const std::vector<std::string> kMix = {"X", "TRVL", "rp",      "CI12",   "i",    "pause",
                                       "Y", "trac", "CD999",   "LEDGN",  "SQRT", "distance",
                                       "Z", "TRUE", "counter", "nothing"};

// The inverted rate is elapsed time divided by the value, and the factor 1e9 turns seconds into
// nanoseconds. For 10,000,000 lookups in 0.5 s the value is 0.01, the rate 0.02 and its inverse 50
// ns.
void ReportPerLookup(benchmark::State& state) {
    state.counters["ns_per_lookup"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Shared body of the lookup benchmarks. The tables are filled once before the timed loop, so the
// loop measures Lookup and the step to the next name. `names` must not be empty, because names[0]
// is read without a test.
void Lookups(benchmark::State& state, const std::vector<std::string>& names) {
    Compilation s;
    s.Begin(CompileMode::Check, 26);
    FillModel32(s);
    DeclareProgram(s);
    std::size_t i = 0;
    for (auto _ : state) {
        // The result is otherwise unused; DoNotOptimize keeps the compiler from dropping the
        // lookup.
        benchmark::DoNotOptimize(s.symbols().Lookup(names[i], ' '));
        // Goes round the list by comparison, which costs less than a division would in a loop
        // whose body is meant to stay below 100 ns. With the 16 names of kMix, index 15 is
        // followed by 0.
        if (++i == names.size()) i = 0;
    }
    ReportPerLookup(state);
    // Reports the size of the list that was really searched, to be checked against the 2211 names.
    // It is read before End closes the compile.
    state.counters["predefined_names"] = static_cast<double>(s.symbols().Predefined().Size());
    s.End(false);
}

void BM_LookupProgramMix(benchmark::State& state) {
    Lookups(state, kMix);
}
void BM_LookupPredefined(benchmark::State& state) {
    // Takes names from different groups of the list; ci500 and Rp are spelled in another case than
    // the inserted CI500 and rp.
    Lookups(state, {"TRVL", "ci500", "Rp", "IBSCS9", "SysVarDbl", "POWER"});
}
void BM_LookupDeclared(benchmark::State& state) {
    // X and pause come from scope 0, i and distance from the open procedure scope, so both levels
    // are measured.
    Lookups(state, {"X", "pause", "i", "distance"});
}
void BM_LookupUnknown(benchmark::State& state) {
    // None of these is inserted anywhere. CI1000 lies one past the last numbered name CI999, and
    // Pausee is a declared global with one letter added, so near misses are covered too.
    Lookups(state, {"undeclared", "CI1000", "xyz", "Pausee"});
}

// The fixed cost of a compile: filling the predefined list.
void BM_FillPredefinedModel32(benchmark::State& state) {
    // One session serves all iterations, so what is timed is a Begin, a fill and an End on a
    // session that has been used before, except in the first round.
    Compilation s;
    for (auto _ : state) {
        s.Begin(CompileMode::Check, 26);
        // Each of the 2211 entries is a separate heap object, so allocation is part of this
        // figure.
        FillModel32(s);
        benchmark::DoNotOptimize(s.symbols().Predefined().Size());
        s.End(false);
    }
}

}  // namespace

BENCHMARK(BM_LookupProgramMix);
BENCHMARK(BM_LookupPredefined);
BENCHMARK(BM_LookupDeclared);
BENCHMARK(BM_LookupUnknown);
// Shown in microseconds because one iteration handles the whole list, while the lookups above keep
// the default of nanoseconds.
BENCHMARK(BM_FillPredefinedModel32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
