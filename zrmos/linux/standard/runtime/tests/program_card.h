// A card for programs end to end in simulated time: the board in this process with three servo
// axes of the plant, the system data of a ZMU-7100 with the servo motor set (axis names A1, ... or,
// with `DIN`, X, Y, Z, ...), programs compiled by kvcc, downloaded and started through the mailbox
// dispatcher as the host library does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "module.h"
#include "mxi_test_host.h"
#include "path_tasks.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/commands.h"

namespace runtime_test {

inline constexpr int kCardAxes = 3;
inline constexpr double kCardIncrementsPerMm = 4000.0;  // parmake ZMU7100 SRV

using CardPoint = std::array<double, kCardAxes>;  // desired positions in increments
using CardPath = std::vector<CardPoint>;

inline CardPoint CardPositions() {
    CardPoint p;
    for (int a = 0; a < kCardAxes; ++a) p[static_cast<std::size_t>(a)] = GdC[a].dp;
    return p;
}

// `parmake ZMU7100 SRV` (with `DIN`: the axis names of DIN 66025) into `file`.
inline void WriteCardSystemData(const std::filesystem::path& file, bool din) {
    zmu::sysdata::ParmakeOptions o;
    std::vector<std::string_view> words = {"ZMU7100", "SRV"};
    if (din) words.push_back("DIN");
    zmu::sysdata::ParseParmakeWords(words, o);
    zmu::sysdata::SaveSystemData(file.string(), zmu::sysdata::GenerateSystemData(o, ""));
}

// kvcc on `source`, written as `name` (with its extension) into `dir`, which holds the
// SYSTEM.DAT to compile with, for `task` (a DIN part program with `din`): the task file, empty
// when kvcc fails.
inline std::string CompileForCard(const std::filesystem::path& dir, const std::string& name,
                                  const std::string& source, int task, bool din) {
    const std::string src = name + (din ? ".din" : ".src");
    std::ofstream(dir / src) << source;
    std::vector<std::string> args = {KVCC, "--sysdat", (dir / "SYSTEM.DAT").string()};
    if (din) args.push_back("--din");
    args.insert(args.end(), {"--task", std::to_string(task), src});
    if (path_tasks::RunProcess(args, dir) != 0) return {};
    return (dir / (name + ".CNC")).string();
}

inline zmuboard::SimCardOptions CardOptions() {
    zmuboard::SimCardOptions o;
    o.env.set("NumberAxis", std::to_string(kCardAxes));
    return o;
}

// A fresh card with the session started, the system data `system_dat` loaded and the loops
// closed (or left open).
class ProgramCard {
  public:
    explicit ProgramCard(const std::string& system_dat, bool close_loops = true) {
        if (b.Load() != 0) return;
        b.RunForMs(1500);
        if (host.Begin().Run(zmu::wire::cmd::zmuinit2) != zmu::wire::cmd::zmuinit2) return;
        if (Download(system_dat) != 0) return;
        if (close_loops) CloseLoops();
        ready = true;
    }

    void CloseLoops() {
        host.Begin().Int(kCardAxes);
        for (int a = 0; a < kCardAxes; ++a) host.Int(a);
        host.Run(zmu::wire::cmd::cl);
        b.RunForMs(10);
    }

    std::int32_t Download(const std::string& path) { return host.DownloadFile(path); }

    void Start(int task) { host.Begin().Int(task).Run(zmu::wire::cmd::startcnct); }

    // No axis moves during 2 s.
    void ExpectStill(const std::string& after) {
        const CardPoint before = CardPositions();
        b.RunForMs(2000);
        const CardPoint later = CardPositions();
        for (int a = 0; a < kCardAxes; ++a)
            EXPECT_EQ(later[static_cast<std::size_t>(a)], before[static_cast<std::size_t>(a)])
                << "axis " << a << " moves after " << after;
    }

    // Every axis away from 0 jogged back to 0 by the host.
    void Home() {
        std::vector<std::int32_t> axes;
        for (int a = 0; a < kCardAxes; ++a)
            if (GdC[a].dp != 0.0) axes.push_back(a);
        if (axes.empty()) return;
        host.Begin().Int(static_cast<std::int32_t>(axes.size()));
        for (std::int32_t a : axes) host.Int(a);
        for (std::size_t i = 0; i < axes.size(); ++i) host.Double(0.0);
        host.Run(zmu::wire::cmd::ja);
        for (int ms = 0; ms < 20000 && CardPositions() != CardPoint{}; ++ms) b.RunForMs(1);
        b.RunForMs(50);
    }

    Board b{CardOptions()};
    TestHost host{b};
    bool ready = false;
};

}  // namespace runtime_test
