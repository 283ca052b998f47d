// The start-up benchmarks of the GUI programs: the time from starting a program to the line it
// prints after its first painted frame.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

extern char** environ;

namespace zmu::bench {

// Starts the program (`args`, the environment `env` before this process's own) in `dir` and
// returns the seconds until it printed its first line, which `line` receives (negative when it
// printed none).
inline double FirstFrameSeconds(const std::vector<std::string>& args, std::vector<std::string> env,
                                const std::filesystem::path& dir, std::string* line) {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    FILE* out = fdopen(fds[0], "r");
    char text[512] = {};
    const bool got = std::fgets(text, sizeof text, out) != nullptr;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (line) *line = text;
    return got ? seconds : -1;
}

// A card of this run with zmuboard in paced time, state in a folder of its own (`dir`, removed at
// the end); `prepare` fills the folder first (false: no board, `ok` stays false).
struct BoardOfThisRun {
    zmu::testcards::ClaimedCards cards{1};
    std::filesystem::path dir;
    std::unique_ptr<zmu::testcards::BoardProgram> board;
    bool ok = false;

    BoardOfThisRun(const std::string& name, const char* zmuboard,
                   const std::function<bool(const std::filesystem::path&)>& prepare = {})
        : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir / "state");
        if (prepare && !prepare(dir)) return;
        board = std::make_unique<zmu::testcards::BoardProgram>(
            zmuboard, cards.first(), dir / "state", std::vector<std::string>{"--time", "paced"});
        ok = board->WaitFor("card " + std::to_string(cards.first()) + " running",
                            std::chrono::seconds(30));
    }
    ~BoardOfThisRun() {
        board.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace zmu::bench
