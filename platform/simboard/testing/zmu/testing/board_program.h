// The board program of one card, started by a test or a benchmark in another process and stopped
// with SIGTERM at its end. Its output is collected by a thread, so a caller can wait for a line
// ("running") and show everything the board printed when an expectation fails. The board also
// ends when the thread that started it ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"

extern char** environ;

namespace zmu::testcards {

class BoardProgram {
  public:
    // What the child does before it runs the program (after fork: async-signal-safe calls only).
    using ChildSetup = void (*)();
    enum class Collect { Stdout, StdoutAndStderr };

    // Runs `program --card CARD EXTRA...` with XDG_STATE_HOME set to `state`.
    BoardProgram(const char* program, unsigned card, const std::filesystem::path& state,
                 const std::vector<std::string>& extra = {}, Collect collect = Collect::Stdout,
                 ChildSetup in_child = nullptr)
        : card_(card) {
        int fds[2];  // close-on-exec: no other program started meanwhile holds the pipe open
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string number = std::to_string(card);
        std::vector<std::string> args{program, "--card", number};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The environment is built here: the child of a process with threads may not allocate.
        std::string state_var = "XDG_STATE_HOME=" + state.string();
        std::vector<char*> envp{state_var.data()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that ends without its destructor (an abort) takes its board along.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(fds[1], 1);
            if (collect == Collect::StdoutAndStderr) dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            if (in_child != nullptr) in_child();
            execve(program, argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(m_);
                out_.append(buf, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    ~BoardProgram() { Stop(); }
    BoardProgram(const BoardProgram&) = delete;
    BoardProgram& operator=(const BoardProgram&) = delete;

    pid_t pid() const { return pid_; }

    std::string output() {
        std::lock_guard<std::mutex> lock(m_);
        return out_;
    }

    // True once the output holds `text`; false when the limit passes first or no program runs.
    bool WaitFor(const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output().find(text) == std::string::npos) {
            if (pid_ <= 0 || std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // SIGTERM, then the exit code; the card's shared memory is removed.
    int Stop() {
        if (pid_ <= 0) return exit_code_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        zmu::board::vcard::Card::unlink(card_);
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
    }

  private:
    unsigned card_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::string out_;
};

}  // namespace zmu::testcards
