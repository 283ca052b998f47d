// The code one idle sample runs: how many distinct 4 KiB pages and 64-byte lines of instructions,
// in which objects. An idle board program (`zmuboard --time sim`, three idle axes, no host) runs
// twice under callgrind (--dump-instr=yes), for 3 s and for 13 s of board time, each on fresh
// card memory; the difference of the two runs' per-instruction counts is what the idle samples
// between ran, the start-up left out. Samples are counted as runs of the sample interrupt's
// handler (the calls of its first instruction): under valgrind's slowness the handler can run
// more often than once per millisecond of board time (the closing statistics' sample count then
// says less), and each of its runs is one sample's work. A page (line) whose most executed
// instruction ran at least once per sample is counted as touched in every sample; one that ran
// less often counts by the share of samples it can have been touched in (at most its count over
// the samples), so the figures are an upper estimate of a sample's own footprint. The real-time
// board runs the same handler and devices; only the kernel beside them (wake-up, clock, locks)
// differs.
//
// Counters: samples (handler runs in the difference), instructions_per_sample,
// code_pages_per_sample, code_lines_per_sample (with the split _board for the board program,
// _module for the run-time module, _libraries for the rest), code_pages_every_sample,
// code_pages_union (pages touched at all in the span), functions_per_sample (functions that ran at
// least once per sample on average). ZMU_FOOTPRINT_FUNCTIONS=FILE writes those functions (object,
// instructions per sample, name), busiest first. Needs valgrind on the PATH.
// ZMU_BENCH_ZMUBOARD=PATH measures another build's board program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShortMs = 3000, kLongMs = 13000;
// The sample interrupt's handler in the run-time module (callgrind's name for it).
constexpr const char* kSampleHandler = "IrqT1Handler(";

// Per (object, instruction address): executions.
using Counts = std::map<std::pair<std::string, std::uint64_t>, std::uint64_t>;
using FunctionOf = std::map<std::pair<std::string, std::uint64_t>, std::string>;

// A compressed name of a callgrind file ("(7) /path" defines number 7, "(7)" uses it).
std::string Name(std::map<std::string, std::string>& table, const std::string& text) {
    if (text.empty() || text[0] != '(') return text;
    const auto close = text.find(')');
    const std::string id = text.substr(0, close + 1);
    if (close + 1 < text.size()) table[id] = text.substr(close + 2);
    return table[id];
}

// One position field: absolute (0x...), relative (+n, -n) or the same as before (*).
std::uint64_t Position(const std::string& field, std::uint64_t last) {
    if (field == "*") return last;
    if (field[0] == '+') return last + std::strtoull(field.c_str() + 1, nullptr, 0);
    if (field[0] == '-') return last - std::strtoull(field.c_str() + 1, nullptr, 0);
    return std::strtoull(field.c_str(), nullptr, 0);
}

// The self cost of every instruction in a callgrind file written with --dump-instr=yes.
Counts Read(const fs::path& file, FunctionOf& function_of) {
    Counts counts;
    std::map<std::string, std::string> objects, functions;
    std::string line, object, function;
    std::uint64_t last = 0;
    bool call_cost = false;  // the line after calls= is the call's inclusive cost
    std::ifstream in(file);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const char c = line[0];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "ob")
                object = Name(objects, value);
            else if (key == "cob")
                Name(objects, value);
            else if (key == "fn")
                function = Name(functions, value);
            else if (key == "cfn" || key == "cfi" || key == "cfl")
                Name(key == "cfn" ? functions : objects, value);
            else if (key == "calls")
                call_cost = true;
            continue;
        }
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '*'))
            continue;
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < line.size();) {
            const auto end = std::min(line.find(' ', at), line.size());
            fields.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        last = Position(fields[0], last);
        if (call_cost) {
            call_cost = false;
            continue;
        }
        if (fields.size() < 3) continue;
        const auto key = std::make_pair(object, last);
        counts[key] += std::strtoull(fields[2].c_str(), nullptr, 10);
        function_of.emplace(key, function);
    }
    return counts;
}

const char* BoardProgramPath() {
    const char* other = std::getenv("ZMU_BENCH_ZMUBOARD");
    return other != nullptr && *other != '\0' ? other : ZMUBOARD;
}

// One run in a state folder of its own and on fresh card memory, so that both runs start from
// the same (empty) state: a board program takes over the card memory an earlier run left, and an
// idle sample then does not run what it runs on a fresh card.
bool Callgrind(int card, int run_ms, const fs::path& dir) {
    zmu::board::vcard::Card::unlink(static_cast<unsigned>(card));
    const std::string out = (dir / ("callgrind." + std::to_string(run_ms))).string();
    const fs::path state = dir / ("state." + std::to_string(run_ms));
    fs::create_directories(state);
    const std::string command = "XDG_STATE_HOME='" + state.string() +
                                "' valgrind --tool=callgrind --dump-instr=yes " +
                                "--callgrind-out-file='" + out + "' '" + BoardProgramPath() +
                                "' --card " + std::to_string(card) + " --time sim --run-ms " +
                                std::to_string(run_ms) + " > '" + out + ".log' 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(out);
}

std::string Group(const std::string& object) {
    const std::string base = fs::path(object).filename().string();
    const std::string program = fs::path(BoardProgramPath()).filename().string();
    if (base == program) return "board";
    if (base.rfind("zrmoslkm", 0) == 0) return "module";
    return "libraries";
}

// Pages (shift 12) or lines (shift 6) per sample, by group and in all; the union; those of every
// sample.
struct Footprint {
    std::map<std::string, double> per_sample;
    double every_sample = 0, touched = 0;
};

Footprint Measure(const Counts& span, int shift, std::uint64_t samples) {
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> most;
    for (const auto& [key, n] : span) {
        auto& m = most[{key.first, key.second >> shift}];
        m = std::max(m, n);
    }
    Footprint f;
    for (const auto& [unit, n] : most) {
        const double share = std::min(1.0, static_cast<double>(n) / static_cast<double>(samples));
        f.per_sample[Group(unit.first)] += share;
        f.per_sample["all"] += share;
        f.every_sample += n >= samples;
        f.touched += 1;
    }
    return f;
}

// Runs of the sample handler: the count of its first instruction.
std::uint64_t Samples(const Counts& span, const FunctionOf& function_of) {
    std::pair<std::string, std::uint64_t> first{};
    std::uint64_t runs = 0;
    for (const auto& [key, n] : span)
        if (function_of.at(key).rfind(kSampleHandler, 0) == 0 && (runs == 0 || key < first)) {
            first = key;
            runs = n;
        }
    return runs;
}

void ReportFunctions(benchmark::State& state, const Counts& span, const FunctionOf& function_of,
                     std::uint64_t samples) {
    std::map<std::pair<std::string, std::string>, std::uint64_t> per_function;
    for (const auto& [key, n] : span) per_function[{Group(key.first), function_of.at(key)}] += n;
    std::vector<std::pair<std::uint64_t, std::pair<std::string, std::string>>> busiest;
    for (const auto& [name, n] : per_function)
        if (n >= samples) busiest.emplace_back(n, name);
    std::sort(busiest.rbegin(), busiest.rend());
    state.counters["functions_per_sample"] = static_cast<double>(busiest.size());
    const char* file = std::getenv("ZMU_FOOTPRINT_FUNCTIONS");
    if (file == nullptr || *file == '\0') return;
    std::ofstream out(file);
    for (const auto& [n, name] : busiest)
        out << name.first << ' ' << static_cast<double>(n) / static_cast<double>(samples) << ' '
            << name.second << '\n';
}

void BM_SampleFootprint(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("bench-footprint-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (auto _ : state) {
        const zmu::testcards::ClaimedCards card(1);
        if (!Callgrind(card[0], kShortMs, dir) || !Callgrind(card[0], kLongMs, dir)) {
            state.SkipWithError("callgrind run failed (is valgrind installed?)");
            break;
        }
        FunctionOf function_of;
        const Counts a = Read(dir / ("callgrind." + std::to_string(kShortMs)), function_of);
        Counts span = Read(dir / ("callgrind." + std::to_string(kLongMs)), function_of);
        std::uint64_t instructions = 0;
        for (auto it = span.begin(); it != span.end();) {
            const auto before = a.find(it->first);
            const std::uint64_t old = before == a.end() ? 0 : before->second;
            if (it->second <= old) {
                it = span.erase(it);
                continue;
            }
            it->second -= old;
            instructions += it->second;
            ++it;
        }
        const std::uint64_t samples = Samples(span, function_of);
        if (samples == 0) {
            state.SkipWithError("the sample handler did not run");
            break;
        }
        state.counters["samples"] = static_cast<double>(samples);
        state.counters["instructions_per_sample"] =
            static_cast<double>(instructions) / static_cast<double>(samples);
        const Footprint pages = Measure(span, 12, samples), lines = Measure(span, 6, samples);
        for (const auto& [group, n] : pages.per_sample)
            state.counters[group == "all" ? "code_pages_per_sample"
                                          : "code_pages_per_sample_" + group] = n;
        for (const auto& [group, n] : lines.per_sample)
            state.counters[group == "all" ? "code_lines_per_sample"
                                          : "code_lines_per_sample_" + group] = n;
        state.counters["code_pages_every_sample"] = pages.every_sample;
        state.counters["code_pages_union"] = pages.touched;
        state.counters["code_lines_every_sample"] = lines.every_sample;
        ReportFunctions(state, span, function_of, samples);
    }
    fs::remove_all(dir);
}

BENCHMARK(BM_SampleFootprint)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
