// Helpers of the PCI library's tests: card numbers of their own, the bus the library searches,
// captured standard error (where the library's message boxes go), a temporary directory, and a
// poll for a state of the card or of another process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/testing/cards.h"

extern char** environ;

namespace zmut5_test {

// Card numbers of this test process, claimed machine-wide with the other tests' (consecutive,
// in bus order).
using ClaimedCards = zmu::testcards::ClaimedCards;

// Standard error of this process, collected in a file while the object lives.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(stderr);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "zmut5-test-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A program started by a test, its standard output and error on one pipe. It is killed when the
// test ends, also when the test process dies.
class Child {
  public:
    // `env` entries ("NAME=value") are added to this process's environment.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::filesystem::path& cwd = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(environment, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
            environment.push_back(e);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // The child dies with this process, whatever ends it.
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
        if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Reads output until it contains `text` or `timeout_ms` pass; true when it does.
    bool WaitFor(const std::string& text, int timeout_ms) {
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) == Read::end)
                return false;
        }
        return true;
    }
    // Waits for the end of the program (at most `timeout_ms`, then it is killed); its exit
    // status, or -1 when it did not exit normally.
    int Wait(int timeout_ms) {
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                break;
            }
            if (ReadSome(static_cast<int>(std::min<long>(left.count(), 100))) == Read::end) break;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        while (ReadSome(0) == Read::data) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends `sig` and waits (at most `timeout_ms`, then it is killed) for the program to end, in
    // whatever way: true when it ended by itself within the time.
    bool EndsOn(int sig, int timeout_ms) {
        if (pid_ <= 0) return true;
        ::kill(pid_, sig);
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= give_up) {
                Wait(0);
                return false;
            }
            ReadSome(10);
        }
        pid_ = -1;
        while (ReadSome(0) == Read::data) {
        }
        return true;
    }
    // Sends `sig` while the program runs (never to pid -1, which would reach every process).
    void Kill(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    const std::string& output() const { return output_; }

  private:
    enum class Read { data, nothing, end };
    Read ReadSome(int timeout_ms) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return Read::nothing;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return Read::end;
        output_.append(buf, static_cast<std::size_t>(n));
        return Read::data;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// The port a service started with "--port 0" listens on, from the first line it prints
// ("listening on 127.0.0.1:PORT"); 0 while that line is not there or says something else.
inline int ListeningPort(const Child& service) {
    const std::string& out = service.output();
    const std::string first = out.substr(0, out.find('\n'));
    const std::string prefix = "listening on 127.0.0.1:";
    if (first.rfind(prefix, 0) != 0 || first.size() == prefix.size()) return 0;
    return std::atoi(first.c_str() + prefix.size());
}

// Polls `state` until it holds; false when it still does not after a minute (the bound only
// keeps a broken build from hanging).
template <class State>
bool Eventually(State state) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!state()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The name of a virtual card's mutex: its position on the bus (its number) in hexadecimal.
inline std::string CardMutexName(unsigned card) {
    char name[32];
    std::snprintf(name, sizeof name, "ZmuT5Mutex%X", card);
    return name;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zmut5_test
