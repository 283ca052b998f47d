// Simulated time with everything moving: the board program itself (`zmuboard --time sim`, 26
// axes: three on the plant, 23 virtual ones) driven as a host drives it, through libzmut5.so: the
// session sends the system data, the four task files are downloaded, the loops of all 26 axes
// are closed and the tasks started. Each task moves its share of the axes along a contour without
// end (path_tasks.h).
//
// Measured once everything moves: the board's sample counter over ZMU_SIM_PATH_SECONDS (default
// 10) of wall time, as board seconds per wall second (target: at least 100), and per second of
// processor time of the board program (on a shared machine the wall time also holds the time it
// waited for a core). Counters: sim_seconds_per_wall_second, sim_seconds_per_cpu_second,
// board_seconds, moving_axes (axes whose desired position changed between two looks 20 ms apart
// at least once),
// running_tasks, loadavg.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"
#include "path_tasks.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using path_tasks::kAxes;
using path_tasks::kTasks;
constexpr double kTarget = 100.0;
constexpr std::int32_t kCloseLoop = 31;
constexpr std::int32_t kStartTask = 57;

// The task files, and the boot keys of the board: 26 axes, three on the plant, the others virtual.
std::vector<std::string> WriteFiles(const fs::path& dir) {
    std::ofstream env(dir / "board.env");
    env << "NumberAxis=26\n";
    for (int a = 3; a < kAxes; ++a) env << "MT" << a << "=13\n";
    return path_tasks::WriteTaskFiles(dir, KVCC);
}

std::int32_t Command(std::int32_t op, const std::vector<std::int32_t>& words) {
    std::int32_t status = zrMXI_TxWaitCommand(0);
    if (status != 0) return status;
    zrMXI_RstMxiPtrs(0);
    for (std::int32_t w : words) zrMXI_LongToLink(0, &w);
    zrMXI_OpCodeToLink(0, op);
    return zrMXI_TxWaitCommand(0);
}

// The host's part: session, downloads, loops closed, tasks started. Empty on success.
std::string StartEverything(const fs::path& dir, const std::vector<std::string>& files) {
    ZmuAxisRecord records[kAxes];
    ZmuOsInfo info;
    std::int32_t model = 0, cards = 0;
    std::memset(records, 0, sizeof records);
    if (InitZmuSystem4(records, &info, 0, (dir / "SYSTEM.DAT").c_str(), &model, &cards) != 0)
        return "the session did not start";
    for (const std::string& f : files)
        if (txbf2(f.c_str()) != 0) return "the download of " + f + " failed";
    std::vector<std::int32_t> list{kAxes};
    for (int a = 0; a < kAxes; ++a) list.push_back(a);
    if (Command(kCloseLoop, list) != 0) return "the loops did not close";
    for (std::int32_t t = 0; t < kTasks; ++t)
        if (Command(kStartTask, {t}) != 0) return "task start refused";
    return {};
}

template <class T>
T Field(const void* record, std::size_t offset) {
    std::atomic_thread_fence(std::memory_order_acquire);
    T v;
    std::memcpy(&v, static_cast<const std::byte*>(record) + offset, sizeof v);
    return v;
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Snapshot {
    std::uint32_t samples;
    double wall_s, cpu_s;
    std::array<double, kAxes> dp;
};

Snapshot Take(const void* sysglobal, const std::array<void*, kAxes>& axes, pid_t pid,
              Clock::time_point t0) {
    Snapshot s{Field<std::uint32_t>(sysglobal, offsetof(zmu::wire::SysGlobal, samplecount)),
               std::chrono::duration<double>(Clock::now() - t0).count(),
               CpuSeconds(pid),
               {}};
    for (int a = 0; a < kAxes; ++a)
        s.dp[static_cast<std::size_t>(a)] =
            Field<double>(axes[static_cast<std::size_t>(a)], offsetof(zmu::wire::GdC, dp));
    return s;
}

void BM_BoardProgramPaths(benchmark::State& state) {
    const char* env = std::getenv("ZMU_SIM_PATH_SECONDS");
    const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 10.0;
    const zmu::testcards::ClaimedCards card(1);
    const fs::path dir =
        fs::temp_directory_path() / ("bench-sim-paths-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> files = WriteFiles(dir);
    if (files.empty()) {
        state.SkipWithError("kvcc failed");
        return;
    }
    setenv("ZMU_VCARDS", std::to_string(card[0]).c_str(), 1);
    for (auto _ : state) {
        zmu::testcards::BoardProgram board(ZMUBOARD, card[0], dir,
                                           {"--time", "sim", "--env", (dir / "board.env").string()},
                                           zmu::testcards::BoardProgram::Collect::StdoutAndStderr);
        if (!board.WaitFor("running\n", std::chrono::seconds(60))) {
            state.SkipWithError("zmuboard did not start");
            break;
        }
        if (const std::string error = StartEverything(dir, files); !error.empty()) {
            state.SkipWithError(error.c_str());
            ZmuClose();
            break;
        }
        void* sysglobal = nullptr;
        zrMXI_GetpSysGlobal(0, &sysglobal);
        std::array<void*, kAxes> axes{};
        for (int a = 0; a < kAxes; ++a) zrMXI_GetpGDC(0, a, &axes[static_cast<std::size_t>(a)]);
        std::int32_t* ci = nullptr;
        zrMXI_GetpCI(0, &ci);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));  // every task past its first move
        const Snapshot a = Take(sysglobal, axes, board.pid(), t0);
        std::int32_t rounds_before[kTasks];
        for (int t = 0; t < kTasks; ++t) rounds_before[t] = ci[t + 1];
        // The axes looked at every 20 ms meanwhile (a look costs the board nothing).
        std::array<bool, kAxes> moved{};
        Snapshot b = a;
        for (auto end = Clock::now() + std::chrono::duration<double>(seconds);
             Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const Snapshot now = Take(sysglobal, axes, board.pid(), t0);
            for (std::size_t i = 0; i < kAxes; ++i) moved[i] = moved[i] || now.dp[i] != b.dp[i];
            b = now;
        }
        int moving = 0, running = 0;
        for (bool m : moved) moving += m;
        for (int t = 0; t < kTasks; ++t) running += ci[t + 1] != rounds_before[t];
        const double sample_s =
            Field<std::int32_t>(sysglobal, offsetof(zmu::wire::SysGlobal, sampletime)) * 1e-6;
        const double board_s = (b.samples - a.samples) * sample_s;
        const double wall_s = b.wall_s - a.wall_s, cpu_s = b.cpu_s - a.cpu_s;
        ZmuClose();
        board.Stop();
        state.SetIterationTime(wall_s);
        state.counters["board_seconds"] = board_s;
        state.counters["sim_seconds_per_wall_second"] = wall_s > 0 ? board_s / wall_s : 0;
        state.counters["sim_seconds_per_cpu_second"] = cpu_s > 0 ? board_s / cpu_s : 0;
        state.counters["target_sim_seconds_per_wall_second"] = kTarget;
        state.counters["moving_axes"] = moving;
        state.counters["running_tasks"] = running;
        double load = 0;
        std::ifstream("/proc/loadavg") >> load;
        state.counters["loadavg"] = load;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_BoardProgramPaths)
    ->Name("zmuboard_26_axes_paths_4_tasks")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
