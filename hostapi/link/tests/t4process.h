// The simulated older controller t4board, started by a test in another process on a claimed base
// port and stopped with SIGTERM at the end; its log goes to a file in a temporary directory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zmu/portio/adapter.h"
#include "zmu/testing/t4bases.h"

namespace zmu::testing {

class T4Board {
  public:
    // Runs `t4board --base BASE --log DIR/t4board.log EXTRA...` and waits until the adapter is up.
    T4Board(std::uint32_t base, const std::filesystem::path& dir,
            const std::vector<std::string>& extra = {})
        : log_(dir / ("t4board-" + std::to_string(base) + ".log")) {
        std::vector<std::string> args{T4BOARD, "--base", Hex(base), "--log", log_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (portio::Adapter::Attach(base) == nullptr && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~T4Board() { Stop(); }
    T4Board(const T4Board&) = delete;
    T4Board& operator=(const T4Board&) = delete;

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // SIGTERM, then true once the program has ended within `limit` (a generous bound: the
    // machine is shared); a program still running then is killed and the answer is false.
    bool StopsWithin(std::chrono::seconds limit) {
        if (pid_ <= 0) return true;
        kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return true;
    }
    // The log's lines so far.
    std::vector<std::string> Log() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits (up to 10 s) until `count` lines of the log begin with `prefix`; the log as it is then.
    std::vector<std::string> LogOnce(const std::string& prefix, std::size_t count = 1) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 1000; ++i) {
            lines = Log();
            std::size_t n = 0;
            for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
            if (n >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }
    static std::string Hex(std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }

  private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

// A fresh temporary directory, removed at the end.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/zmu-olderlink-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zmu::testing
