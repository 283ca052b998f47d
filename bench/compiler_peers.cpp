// Whole compiles as a user runs them, against peers measured in the same run:
//
// - QplVsLua: `kvcc` (process start, system data, task code file written) on a generated
//   100,000-line QPL program against `luac5.4 -o /dev/null` on its line-for-line Lua twin.
//   Target: ratio (kvcc / luac) at most 0.5.
// - DinVsRs274: `kvcc --din` on a generated 200,000-block G01/G02 part program against
//   LinuxCNC's `rs274 -g` on the same blocks in G-code form (output to /dev/null). Target:
//   ratio at most 0.1. Without the peer installed (package linuxcnc-uspace; scripts/bench-peers
//   installs it) only kvcc's figure is given, and the label says so.
// - DinMemory: the peak resident memory of `kvcc --din` on the 1,000,000-block program against
//   the size of the file it writes. Target: peak at most output + 32 MB.
//
// Each process runs kRuns times, alternating with its peer; the figures are the fastest run of
// each (the machine is shared, so slower runs measure the neighbours). Counters in
// milliseconds and megabytes; `ratio` is kvcc's figure over the peer's.
//
// `bench_compiler_peers --write-programs DIR` writes the programs and the system data without
// measuring anything (for comparing the task code of two compiler builds). The environment
// variable ZMU_BENCH_KVCC names another kvcc to measure in place of this build's (an older
// build, for figures before and after a change in one session).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler_bench_support.h"
#include "compiler_peer_programs.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

extern char** environ;

namespace {

constexpr int kQplLines = 100000;
constexpr int kDinBlocks = 200000;
constexpr int kDinMemoryBlocks = 1000000;
constexpr int kRuns = 5;

struct ProcessRun {
    bool ok = false;
    double ms = 0.0;
    double maxRssMb = 0.0;
};

// Runs `args` (the program found on PATH unless it holds a '/') with standard output and
// error to /dev/null; the wall time from spawn to exit and the child's resident high-water mark.
ProcessRun Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A ZMU-7100's system data with the axes X, Y and Z.
std::string WriteSystemData(const std::string& dir) {
    zmu::sysdata::ParmakeOptions generator;
    zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(generator, "");
    const char* names[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) zmu::sysdata::SetAxisName(data.axis[i], names[i]);
    const std::string path = dir + "/SYSTEM.DAT";
    zmu::sysdata::SaveSystemData(path, data);
    return path;
}

bool WritePrograms(const std::string& dir) {
    WriteSystemData(dir);
    return compiler_bench::WriteQplAndLua(dir + "/big.src", dir + "/big.lua", kQplLines) &&
           compiler_bench::WriteDinAndGcode(dir + "/big.din", dir + "/big.ngc", kDinBlocks) &&
           compiler_bench::WriteDinAndGcode(dir + "/huge.din", "", kDinMemoryBlocks) &&
           !compiler_bench::WriteMotionProgram(dir + "/motion.src", kQplLines).empty();
}

struct Pair {
    ProcessRun own, peer;
};

// The fastest of kRuns alternating runs of each command (no peer: an empty command).
bool Measure(const std::vector<std::string>& own, const std::vector<std::string>& peer, Pair& best,
             std::string& failure) {
    for (int i = 0; i < kRuns; ++i) {
        const ProcessRun a = Run(own);
        if (!a.ok) {
            failure = own[0] + " failed";
            return false;
        }
        if (i == 0 || a.ms < best.own.ms) best.own = a;
        if (peer.empty()) continue;
        const ProcessRun b = Run(peer);
        if (!b.ok) {
            failure = peer[0] + " failed";
            return false;
        }
        if (i == 0 || b.ms < best.peer.ms) best.peer = b;
    }
    return true;
}

// One line of JSON on standard error per target, so that the driver script shows the figures
// beside their peer's while the benchmark's own JSON goes to its file.
void PrintFigure(const char* target, double kvccMs, const char* peer, double peerMs,
                 double targetRatio) {
    if (peerMs > 0.0)
        std::fprintf(stderr,
                     "{\"target\": \"%s\", \"kvcc_ms\": %.1f, \"peer\": \"%s\", "
                     "\"peer_ms\": %.1f, \"ratio\": %.3f, \"target_ratio\": %.1f}\n",
                     target, kvccMs, peer, peerMs, kvccMs / peerMs, targetRatio);
    else
        std::fprintf(stderr,
                     "{\"target\": \"%s\", \"kvcc_ms\": %.1f, \"peer\": \"%s\", "
                     "\"peer_ms\": null, \"note\": \"peer not installed\"}\n",
                     target, kvccMs, peer);
}

void Report(benchmark::State& state, const Pair& best, bool withPeer, const char* target,
            const char* peer, double targetRatio) {
    state.SetIterationTime(best.own.ms / 1000.0);
    state.counters["kvcc_ms"] = best.own.ms;
    PrintFigure(target, best.own.ms, peer, withPeer ? best.peer.ms : 0.0, targetRatio);
    if (!withPeer) return;
    state.counters["peer_ms"] = best.peer.ms;
    state.counters["ratio"] = best.own.ms / best.peer.ms;
}

std::string g_dir;
std::string g_kvcc;

// One compiler-against-peer comparison: what each side compiles and how it is reported.
struct PeerCase {
    const char* peer;                   // peer binary looked up on PATH
    std::vector<const char*> peerArgs;  // peer arguments before the input file
    const char* peerInput;              // input file name in g_dir for the peer
    std::vector<const char*> kvccArgs;  // extra kvcc arguments before the input file
    const char* kvccInput;              // input file name in g_dir for kvcc
    const char* target;
    const char* peerCommand;
    double targetRatio;
    const char* labelWithPeer;
    const char* labelWithoutPeer;
};

void CompareWithPeer(benchmark::State& state, const PeerCase& c) {
    const bool peer = OnPath(c.peer);
    for (auto _ : state) {
        Pair best;
        std::string failure;
        std::vector<std::string> peerCmd;
        if (peer) {
            peerCmd.push_back(c.peer);
            peerCmd.insert(peerCmd.end(), c.peerArgs.begin(), c.peerArgs.end());
            peerCmd.push_back(g_dir + "/" + c.peerInput);
        }
        std::vector<std::string> own{g_kvcc, "--sysdat", g_dir + "/SYSTEM.DAT", "--axes", "3"};
        own.insert(own.end(), c.kvccArgs.begin(), c.kvccArgs.end());
        own.push_back(g_dir + "/" + c.kvccInput);
        if (!Measure(own, peerCmd, best, failure)) {
            state.SkipWithError(failure.c_str());
            return;
        }
        Report(state, best, peer, c.target, c.peerCommand, c.targetRatio);
    }
    state.counters["target_ratio"] = c.targetRatio;
    state.SetLabel(peer ? c.labelWithPeer : c.labelWithoutPeer);
}

void QplVsLua(benchmark::State& state) {
    CompareWithPeer(state, {"luac5.4",
                            {"-o", "/dev/null"},
                            "big.lua",
                            {},
                            "big.src",
                            "QPL compile, 100000 lines",
                            "luac5.4 -o /dev/null",
                            0.5,
                            "kvcc vs luac5.4 -o /dev/null, 100000 lines",
                            "luac5.4 not installed (package lua5.4): peer not measured"});
}

void DinVsRs274(benchmark::State& state) {
    CompareWithPeer(state, {"rs274",
                            {"-g"},
                            "big.ngc",
                            {"--din"},
                            "big.din",
                            "DIN 66025 compile, 200000 blocks",
                            "rs274 -g",
                            0.1,
                            "kvcc --din vs rs274 -g, 200000 blocks",
                            "rs274 not installed (package linuxcnc-uspace): peer not measured"});
}

void DinMemory(benchmark::State& state) {
    for (auto _ : state) {
        const ProcessRun run = Run({g_kvcc, "--sysdat", g_dir + "/SYSTEM.DAT", "--axes", "3",
                                    "--din", g_dir + "/huge.din"});
        if (!run.ok) {
            state.SkipWithError("kvcc --din failed");
            return;
        }
        std::error_code ec;
        const double outputMb =
            static_cast<double>(std::filesystem::file_size(g_dir + "/huge.CNC", ec)) /
            (1024.0 * 1024.0);
        state.SetIterationTime(run.ms / 1000.0);
        state.counters["kvcc_ms"] = run.ms;
        state.counters["peak_rss_mb"] = run.maxRssMb;
        state.counters["output_mb"] = ec ? 0.0 : outputMb;
        state.counters["limit_mb"] = (ec ? 0.0 : outputMb) + 32.0;
        std::fprintf(stderr,
                     "{\"target\": \"DIN 66025 compile memory, 1000000 blocks\", "
                     "\"peak_rss_mb\": %.1f, \"output_mb\": %.1f, \"limit_mb\": %.1f}\n",
                     run.maxRssMb, outputMb, outputMb + 32.0);
    }
    state.SetLabel("kvcc --din, 1000000 blocks: peak memory against output size + 32 MB");
}

}  // namespace

BENCHMARK(QplVsLua)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DinVsRs274)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DinMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-programs") == 0)
        return WritePrograms(argv[2]) ? 0 : 1;
    const char* other = std::getenv("ZMU_BENCH_KVCC");
    g_kvcc = other != nullptr && *other != 0 ? other : KVCC_PATH;
    g_dir = compiler_bench::ScratchDirectory("zmu-bench-peers");
    if (!WritePrograms(g_dir)) {
        std::fprintf(stderr, "bench_compiler_peers: cannot write the programs to %s\n",
                     g_dir.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
