// Everything on paths, end to end in simulated time: the board of bench_sim_paths in this
// process (26 axes, the first ones on the plant, the others virtual), the system data of a
// ZMU-7100 with the servo motor set and the four path tasks of bench/path_tasks.h compiled by
// kvcc, downloaded and started through the mailbox dispatcher as the host library does, after
// every loop is closed. Each task moves its share of the axes along lines and a half circle.
//
// After every millisecond of board time each axis's desired and real position, desired velocity,
// following error, output word, status bits, profile state and spooler state (elements, opcode in
// work, read and write pointers) are hashed bit for bit, one line per 100 ms of board time and
// the final values. ZMU_PATH_TRACE=FILE writes that trace, so that two builds of the axis
// controllers, the task interpreter and the sample cycle can be compared sample by sample
// (scripts/compare-path-trace). The test itself checks that every axis moves, that every task
// finishes rounds of its contour and that two runs give the same trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "module.h"
#include "mxi_test_host.h"
#include "path_tasks.h"
#include "trace_support.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using path_tasks::kAxes;
using path_tasks::kTasks;

constexpr int kBlockMs = 100;
constexpr int kTraceMs = 10000;

// Compiled once for both runs.
struct TaskFiles {
    fs::path dir;
    std::vector<std::string> files;  // SYSTEM.DAT, then the four tasks
};

const TaskFiles& Files() {
    static const TaskFiles files = [] {
        TaskFiles f;
        f.dir = fs::temp_directory_path() / ("zmu-path-trace-" + std::to_string(::getpid()));
        fs::create_directories(f.dir);
        const std::vector<std::string> tasks = path_tasks::WriteTaskFiles(f.dir, KVCC);
        if (!tasks.empty()) {
            f.files.push_back((f.dir / "SYSTEM.DAT").string());
            f.files.insert(f.files.end(), tasks.begin(), tasks.end());
        }
        return f;
    }();
    return files;
}

zmuboard::SimCardOptions Options() {
    zmuboard::SimCardOptions o;
    o.env.set("NumberAxis", std::to_string(kAxes));
    for (int a = 3; a < kAxes; ++a) o.env.set("MT" + std::to_string(a), "13");
    return o;
}

void AddSample(TraceHash& h) {
    for (int a = 0; a < kAxes; ++a) {
        const zmu::wire::GdC& g = GdC[a];
        h.add(g.dp);
        h.add(g.rp);
        h.add(g.dv);
        h.add(g.perr);
        h.add(g.mcp);
        h.add(g.axst);
        h.add(g.profstate);
        h.add(g.nspooled);
        h.add(g.spop);
        h.add(g.sprd.offset());
        h.add(g.spwr.offset());
    }
}

struct Result {
    std::string trace;
    bool moved[kAxes] = {};
    std::int32_t rounds[kTasks] = {};
};

// Session, system data, task downloads, loops closed, tasks started: empty on success.
std::string StartEverything(Board& b, TestHost& host) {
    const TaskFiles& f = Files();
    if (f.files.empty()) return "kvcc failed";
    if (host.Begin().Run(cmd::zmuinit2) != cmd::zmuinit2) return "no session";
    for (const std::string& file : f.files)
        if (const std::int32_t s = host.DownloadFile(file); s != 0)
            return "download of " + file + ": " + std::to_string(s);
    host.Begin().Int(kAxes);
    for (int a = 0; a < kAxes; ++a) host.Int(a);
    host.Run(cmd::cl);  // answers with no result word
    for (int a = 0; a < kAxes; ++a)
        if ((GdC[a].axst & zmu::wire::kAxstCl) == 0) return "loop " + std::to_string(a) + " open";
    for (int t = 0; t < kTasks; ++t)
        if (host.Begin().Int(t).Run(cmd::startcnct) != cmd::startcnct) return "task start refused";
    b.RunForMs(1);
    return {};
}

Result Trace() {
    Result r;
    Board b{Options()};
    EXPECT_EQ(b.Load(), 0);
    if (!b.loaded) return r;
    b.RunForMs(1500);
    TestHost host(b);
    const std::string error = StartEverything(b, host);
    EXPECT_EQ(error, "");
    if (!error.empty()) return r;
    double first[kAxes];
    for (int a = 0; a < kAxes; ++a) first[a] = GdC[a].dp;
    BlockTrace trace(kBlockMs);
    trace.Run(kTraceMs, [&](TraceHash& block) {
        b.RunForMs(1);
        AddSample(block);
        for (int a = 0; a < kAxes; ++a) r.moved[a] = r.moved[a] || GdC[a].dp != first[a];
    });
    for (int t = 0; t < kTasks; ++t) r.rounds[t] = MxiDev->CI[t + 1];
    for (int a = 0; a < kAxes; ++a) {
        const zmu::wire::GdC& g = GdC[a];
        char line[200];
        std::snprintf(line, sizeof line, "axis %d dp %a rp %a perr %a mcp %d axst %x spooled %d\n",
                      a, g.dp, g.rp, static_cast<double>(g.perr), g.mcp,
                      static_cast<unsigned>(g.axst), g.nspooled);
        trace.out << line;
    }
    for (int t = 0; t < kTasks; ++t) trace.out << "task " << t << " rounds " << r.rounds[t] << "\n";
    r.trace = trace.out.str();
    b.Unload();
    return r;
}

TEST(PathTrace, TwentySixAxesOnPathsGiveTheSameTraceEveryRun) {
    const Result first = Trace();
    ASSERT_FALSE(first.trace.empty());
    for (int a = 0; a < kAxes; ++a) EXPECT_TRUE(first.moved[a]) << "axis " << a << " moved";
    for (int t = 0; t < kTasks; ++t) EXPECT_GT(first.rounds[t], 0) << "task " << t << " rounds";
    if (const char* f = std::getenv("ZMU_PATH_TRACE")) std::ofstream(f) << first.trace;
    const Result second = Trace();
    EXPECT_EQ(first.trace, second.trace) << "the same board time gives the same paths";
    fs::remove_all(Files().dir);
}

}  // namespace
}  // namespace runtime_test
