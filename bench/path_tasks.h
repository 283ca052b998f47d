// The four task programs of the "everything moving" benchmarks: 26 axes shared out among the four
// tasks (7, 7, 6, 6), each task moving its axes along a contour without end: a line over all its
// axes, a second line, a half circle in the plane of its first two axes and a line back to the
// start, each move waiting for the one before; after every round CI[task + 1] counts up. The
// programs are written as QPL and compiled by kvcc against the system data of a ZMU-7100 with the
// servo motor set.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace path_tasks {

inline constexpr int kAxes = 26;
inline constexpr int kTasks = 4;
inline constexpr int kFirstAxis[kTasks + 1] = {0, 7, 14, 20, 26};

// The contour of `task` in mm: (20, 0, 5, 10, ...) on its axes, then (20, 10, 8, 16, ...), a half
// circle about (10, 10) to (0, 10) in the first two, back to 0.
inline std::string TaskProgram(int task) {
    const int first = kFirstAxis[task], last = kFirstAxis[task + 1];
    auto line = [&](double x, double y, double others) {
        std::ostringstream s;
        s << "    MLAW(";
        for (int a = first; a < last; ++a) {
            const double v = a == first ? x : a == first + 1 ? y : others * (a - first - 1);
            s << (a > first ? ", " : "") << "A" << a + 1 << " := " << v;
        }
        s << ");\n";
        return s.str();
    };
    std::ostringstream p;
    p << "{ PATHS" << task << ".SRC - axes A" << first + 1 << " to A" << last
      << " on a contour without end. }\n"
      << "VAR\n  n: INTEGER;\n\nBEGIN\n  TRAC := 400;\n  TRVL := 40;\n  n := 0;\n"
      << "  WHILE n >= 0 DO\n  BEGIN\n"
      << line(20, 0, 5) << line(20, 10, 8) << "    PHI := 180;\n"
      << "    MCAW(A" << first + 1 << " := 10, A" << first + 2 << " := 10);\n"
      << line(0, 0, 0) << "    n := n + 1;\n    CI[" << task + 1 << "] := n;\n  END;\nEND.\n";
    return p.str();
}

// Runs `args` in `cwd` with standard output discarded; the exit status (-1 when it did not end).
inline int RunProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    // The child's freopen writes what the parent's buffers hold: they are emptied first.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes SYSTEM.DAT and the four programs into `dir` and compiles them with `kvcc`; the task
// files' paths (task 0 first), empty when a compile failed.
inline std::vector<std::string> WriteTaskFiles(const std::filesystem::path& dir, const char* kvcc) {
    zmu::sysdata::ParmakeOptions generator;
    const std::string_view words[] = {"ZMU7100", "SRV"};
    zmu::sysdata::ParseParmakeWords(words, generator);
    zmu::sysdata::SaveSystemData((dir / "SYSTEM.DAT").string(),
                                 zmu::sysdata::GenerateSystemData(generator, ""));
    std::vector<std::string> files;
    for (int t = 0; t < kTasks; ++t) {
        const std::string name = "PATHS" + std::to_string(t);
        std::ofstream(dir / (name + ".src")) << TaskProgram(t);
        if (RunProcess({kvcc, "--sysdat", (dir / "SYSTEM.DAT").string(), "--task",
                        std::to_string(t), name + ".src"},
                       dir) != 0)
            return {};
        files.push_back((dir / (name + ".CNC")).string());
    }
    return files;
}

}  // namespace path_tasks
