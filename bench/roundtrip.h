// Round trips of host commands through the library beside the raw mailbox transport, in one
// program run against one board program: each figure's p50 and p99 in µs, and the library's p50
// over the raw transport's p50 of the same command (`p50_vs_raw`).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "board_program.h"
#include "zmut5.h"

namespace roundtrip {

using zmu_bench::BoardProgram;

inline double Micros(std::chrono::steady_clock::time_point a,
                     std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

inline void Report(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.SetItemsProcessed(static_cast<int64_t>(us.size()));
}

// The raw transport's p50 of each command by name, for the library's ratio.
inline std::map<std::string, double>& RawP50() {
    static std::map<std::string, double> p50;
    return p50;
}

// One raw command per iteration on the board program that `warm_up` starts.
inline void Raw(benchmark::State& state, const char* name, BoardProgram::RawCommand warm_up,
                BoardProgram::RawCommand command, std::size_t commands) {
    BoardProgram& board = BoardProgram::Get(warm_up);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    auto mailbox = zmu::mxi::Mailbox::open(board.card());
    std::vector<double> us;
    us.reserve(commands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool answered = command(*mailbox);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!answered) return state.SkipWithError("no answer");
    }
    Report(state, us);
    RawP50()[name] = state.counters["p50_us"];
}

// One library export per iteration (false when it failed), in a session on the same board.
template <class Export>
void Library(benchmark::State& state, const char* name, BoardProgram::RawCommand warm_up,
             Export call, std::size_t commands) {
    BoardProgram& board = BoardProgram::Get(warm_up);
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    setenv("ZMU_VCARDS", std::to_string(board.card()).c_str(), 1);
    ZmuOsInfo info;
    if (zmuinit2(&info) != 0) return state.SkipWithError("the session did not start");
    std::vector<double> us;
    us.reserve(commands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = call();
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!ok) return state.SkipWithError("the export failed");
    }
    Report(state, us);
    const double raw = RawP50()[name];
    if (raw > 0) state.counters["p50_vs_raw"] = state.counters["p50_us"] / raw;
    ZmuClose();
}

}  // namespace roundtrip
