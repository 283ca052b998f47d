// A card for running compiled programs end to end in simulated time: the board in this process
// with three servo axes of the plant and the system data of a ZMU-7100 with the servo motor set,
// programs compiled by kvcc, downloaded and started through the mailbox dispatcher as the host
// library does; and the comparison of the paths they draw (the desired positions of the three
// axes, one point per millisecond).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "module.h"
#include "mxi_test_host.h"
#include "path_tasks.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gcncp.h"

namespace runtime_test::program_card {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;

constexpr int kAxes = 3;
constexpr double kIncrementsPerMm = 4000.0;  // parmake ZMU7100 SRV
constexpr double kInch = 25.4;
constexpr std::uint32_t kEndedMoving = 0x2;  // ERRORREG: a path left an axis moving

enum class Kind { Qpl, Din };
// How the program's run ends: by itself, or stopped by the host after `stop_ms`.
enum class End { Itself, Host };

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Din(std::string_view blocks) {
    std::string s = "%\n";
    for (char c : blocks) s += c == '/' ? '\n' : c;
    return s + "\n%\n";
}

// `adjust`, when given, changes the generated data before it is written.
inline void WriteSystemData(const fs::path& file, bool din,
                            void (*adjust)(zmu::sysdata::SystemData&) = nullptr) {
    zmu::sysdata::ParmakeOptions o;
    std::vector<std::string_view> words = {"ZMU7100", "SRV"};
    if (din) words.push_back("DIN");
    zmu::sysdata::ParseParmakeWords(words, o);
    zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(o, "");
    if (adjust != nullptr) adjust(data);
    zmu::sysdata::SaveSystemData(file.string(), data);
}

// Compiles `source` as `name` for `task` in `dir` (which holds the SYSTEM.DAT it is compiled
// against): the task file, empty when kvcc fails. A DIN part program is compiled for task 3 or
// the task its own "$TASK N" line names, so `task` is passed only for QPL.
inline std::string CompileTask(const fs::path& dir, const std::string& name,
                               const std::string& source, Kind kind, int task) {
    const std::string src = name + (kind == Kind::Din ? ".din" : ".src");
    std::ofstream(dir / src) << source;
    std::vector<std::string> args = {KVCC, "--sysdat", (dir / "SYSTEM.DAT").string()};
    if (kind == Kind::Din)
        args.push_back("--din");
    else
        args.insert(args.end(), {"--task", std::to_string(task)});
    args.push_back(src);
    if (path_tasks::RunProcess(args, dir) != 0) return {};
    return (dir / (name + ".CNC")).string();
}

// A QPL folder and a DIN folder, each with the SYSTEM.DAT its programs are compiled against,
// under one temporary folder of this test process (`name` and the process id), made at the first
// call and removed when the process ends.
struct Folders {
    fs::path root, qpl, din;
    std::string system_dat;  // the DIN folder's, which a card of either kind boots with
    ~Folders() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
inline const Folders& ProgramFolders(const std::string& name) {
    static const Folders f = [&name] {
        Folders d;
        d.root = fs::temp_directory_path() / ("zmu-" + name + "-" + std::to_string(::getpid()));
        d.qpl = d.root / "qpl";
        d.din = d.root / "din";
        fs::create_directories(d.qpl);
        fs::create_directories(d.din);
        WriteSystemData(d.qpl / "SYSTEM.DAT", false);
        WriteSystemData(d.din / "SYSTEM.DAT", true);
        d.system_dat = (d.din / "SYSTEM.DAT").string();
        return d;
    }();
    return f;
}

using Point = std::array<double, kAxes>;  // desired positions in increments
using Path = std::vector<Point>;

inline Point Positions() {
    Point p;
    for (int a = 0; a < kAxes; ++a) p[static_cast<std::size_t>(a)] = zmu::runtime::GdC[a].dp;
    return p;
}

inline zmuboard::SimCardOptions Options() {
    zmuboard::SimCardOptions o;
    o.env.set("NumberAxis", std::to_string(kAxes));
    return o;
}

// A fresh card with the session started, the system data loaded and the loops closed (or left
// open).
class Card {
  public:
    explicit Card(const std::string& system_dat, bool close_loops = true)
        : Card(system_dat, Options(), close_loops) {}
    // A card of the given board options (drives commissioned, an encoder trace, ...).
    Card(const std::string& system_dat, zmuboard::SimCardOptions options, bool close_loops = true)
        : b(std::move(options)) {
        if (b.Load() != 0) return;
        b.RunForMs(1500);
        if (host.Begin().Run(cmd::zmuinit2) != cmd::zmuinit2) return;
        if (Download(system_dat) != 0) return;
        if (close_loops) CloseLoops();
        ready = true;
    }

    void CloseLoops() {
        host.Begin().Int(kAxes);
        for (int a = 0; a < kAxes; ++a) host.Int(a);
        host.Run(cmd::cl);
        b.RunForMs(10);
    }

    std::int32_t Download(const std::string& path) { return host.DownloadFile(path); }

    // Runs the program in `task`: download, start, its path until the task's run has ended and
    // the axes stand for 50 samples (for End::Host: the host's stop after `stop_ms`).
    Path Run(const std::string& task_file, int task, const std::string& name, End end,
             int stop_ms) {
        Path path;
        if (Download(task_file) != 0) {
            ADD_FAILURE() << name << ": download";
            return path;
        }
        host.Begin().Int(task).Run(cmd::startcnct);
        int still = 0, ms = 0;
        for (; ms < 30000; ++ms) {
            b.RunForMs(1);
            const Point now = Positions();
            still = !path.empty() && now == path.back() ? still + 1 : 0;
            path.push_back(now);
            if (end == End::Host && ms == stop_ms) host.Begin().Int(task).Run(cmd::stopcnct);
            const bool stopped = zmu::tasks::GdNcs[task].tskstate == zmu::tasks::kNcStopped;
            if (stopped && still >= 50 && (end == End::Itself || ms > stop_ms)) break;
        }
        EXPECT_LT(ms, 30000) << name << " did not end";
        return path;
    }

    // Samples until the run of `task` has stopped and the axes stand for 50 samples, each
    // point recorded in `path`; false when that has not happened within 30 s.
    bool RunUntilStopped(int task, Path& path) {
        int still = 0;
        for (int ms = 0; ms < 30000; ++ms) {
            b.RunForMs(1);
            const Point now = Positions();
            still = !path.empty() && now == path.back() ? still + 1 : 0;
            path.push_back(now);
            if (zmu::tasks::GdNcs[task].tskstate == zmu::tasks::kNcStopped && still >= 50)
                return true;
        }
        return false;
    }

    // No axis moves during 2 s.
    void ExpectStill(const std::string& after) {
        const Point before = Positions();
        b.RunForMs(2000);
        const Point later = Positions();
        for (int a = 0; a < kAxes; ++a)
            EXPECT_EQ(later[static_cast<std::size_t>(a)], before[static_cast<std::size_t>(a)])
                << "axis " << a << " moves after " << after;
    }

    // Every axis away from 0 jogged back to 0 by the host.
    void Home() {
        std::vector<std::int32_t> axes;
        for (int a = 0; a < kAxes; ++a)
            if (zmu::runtime::GdC[a].dp != 0.0) axes.push_back(a);
        if (axes.empty()) return;
        host.Begin().Int(static_cast<std::int32_t>(axes.size()));
        for (std::int32_t a : axes) host.Int(a);
        for (std::size_t i = 0; i < axes.size(); ++i) host.Double(0.0);
        host.Run(cmd::ja);
        for (int ms = 0; ms < 20000 && Positions() != Point{}; ++ms) b.RunForMs(1);
        b.RunForMs(50);
    }

    Board b;
    TestHost host{b};
    bool ready = false;
};

// ---- Comparing paths --------------------------------------------------------------------------

inline Path WithoutStandstills(const Path& p) {
    Path out;
    for (const Point& q : p)
        if (out.empty() || q != out.back()) out.push_back(q);
    return out;
}

inline double Distance(const Point& p, const Point& a, const Point& b) {
    double ab2 = 0, t = 0;
    for (std::size_t k = 0; k < kAxes; ++k) {
        ab2 += (b[k] - a[k]) * (b[k] - a[k]);
        t += (p[k] - a[k]) * (b[k] - a[k]);
    }
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (std::size_t k = 0; k < kAxes; ++k) {
        const double c = a[k] + t * (b[k] - a[k]) - p[k];
        d2 += c * c;
    }
    return std::sqrt(d2);
}

// The first point of `a` that lies farther than `tolerance` from the polyline `b`, each point
// looked for from where the one before was found on (so a path that passes a place twice must
// pass it twice); empty when every point lies on it.
inline std::string Departure(const Path& a, const Path& b, double tolerance) {
    if (b.empty()) return a.empty() ? "" : "the other path is empty";
    std::size_t at = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool found = false;
        double best = 1e300;
        for (std::size_t j = at; j < b.size() && !found; ++j) {
            const double d = Distance(a[i], b[j], b[std::min(j + 1, b.size() - 1)]);
            best = std::min(best, d);
            if (d <= tolerance) {
                at = j;
                found = true;
            }
        }
        if (!found) {
            std::ostringstream s;
            s << "point " << i << " (" << a[i][0] << ", " << a[i][1] << ", " << a[i][2] << ") lies "
              << best << " increments off";
            return s.str();
        }
    }
    return "";
}

// Empty when the two paths end at the same point within `tolerance` increments.
inline std::string EndDiffers(const Path& g, const Path& w, double tolerance) {
    for (std::size_t k = 0; k < kAxes; ++k)
        if (std::fabs(g.back()[k] - w.back()[k]) > tolerance) {
            std::ostringstream s;
            s << "ends at (" << g.back()[0] << ", " << g.back()[1] << ", " << g.back()[2]
              << ") instead of (" << w.back()[0] << ", " << w.back()[1] << ", " << w.back()[2]
              << ")";
            return s.str();
        }
    return "";
}

// Empty when the two paths are the same within `tolerance` increments, else what differs.
inline std::string Differs(const Path& got, const Path& want, double tolerance = 1.0) {
    const Path g = WithoutStandstills(got), w = WithoutStandstills(want);
    if (g.empty() || w.empty()) return g.empty() == w.empty() ? "" : "one path is empty";
    if (std::string d = EndDiffers(g, w, tolerance); !d.empty()) return d;
    if (std::string d = Departure(g, w, tolerance); !d.empty()) return "its " + d;
    if (std::string d = Departure(w, g, tolerance); !d.empty()) return "the fresh path's " + d;
    return "";
}

// ZMU_PAIRS_DUMP=DIR keeps the paths of a pair that differs: DIR/<B>-after-<A>.csv and
// DIR/<B>-fresh.csv, one row of increments per sample.
inline void Dump(const std::string& what, const Path& got, const Path& want) {
    const char* dir = std::getenv("ZMU_PAIRS_DUMP");
    if (dir == nullptr) return;
    auto write = [&](const std::string& name, const Path& p) {
        std::ofstream out(fs::path(dir) / (name + ".csv"));
        for (const Point& q : p) out << q[0] << "," << q[1] << "," << q[2] << "\n";
    };
    write(what, got);
    write(what + "-fresh", want);
}

// The longest distance between two consecutive points: one sample's travel at the highest speed.
inline double LongestStep(const Path& p) {
    double longest = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i)
        longest = std::max(longest, Distance(p[i], p[i - 1], p[i - 1]));
    return longest;
}

inline Path Scaled(const Path& p, double f) {
    Path out = p;
    for (Point& q : out)
        for (double& v : q) v *= f;
    return out;
}

}  // namespace runtime_test::program_card
