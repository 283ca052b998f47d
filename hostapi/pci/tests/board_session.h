// A session of this test process with the board program zmuboard on the test's own card: the
// board runs in paced time with a boot environment of the test's choosing, logs every host
// command into a link trace (--mxi-trace), and the session starts through libzmut5.so with a
// SYSTEM.DAT made by parmake (which the test may edit before the session sends it).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zmu/wire/mxidev.h"
#include "zmut5.h"

namespace zmut5_test {

using Bytes = std::vector<std::uint8_t>;

// One item of the link trace: the alignment the controller used and the bytes.
struct TraceItem {
    int alignment = 0;
    Bytes bytes;
};

// One command as the controller ran it.
struct TraceLine {
    std::int32_t number = 0;
    std::vector<TraceItem> in;   // read from the command data
    std::vector<TraceItem> out;  // written into the reply data
    std::optional<std::int32_t> result;
};

inline Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

inline std::optional<TraceLine> ParseTraceLine(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    TraceLine line;
    if (!(in >> word) || word != "mxi" || !(in >> line.number) || !(in >> word) || word != "in")
        return std::nullopt;
    std::vector<TraceItem>* items = &line.in;
    while (in >> word) {
        if (word == "out") {
            items = &line.out;
        } else if (word == "result") {
            in >> word;
            if (word != "-") line.result = std::stoi(word);
        } else {
            const std::size_t colon = word.find(':');
            if (colon == std::string::npos) return std::nullopt;
            items->push_back({std::stoi(word.substr(0, colon)), FromHex(word.substr(colon + 1))});
        }
    }
    return line;
}

// The board program and the session.
class BoardSession {
  public:
    // `env`: lines of the boot environment; `board_args`: further options of the board program;
    // `edit_system_data`: called with the SYSTEM.DAT parmake made, before the session sends it.
    explicit BoardSession(
        const std::string& env, const std::vector<std::string>& board_args = {},
        const std::function<void(const std::filesystem::path&)>& edit_system_data = {})
        : cards_(1) {
        const std::string card = std::to_string(cards_[0]);
        setenv("ZMU_VCARDS", card.c_str(), 1);
        MsgToScreen(0);
        std::ofstream(work_ / "boot.env") << env;
        trace_path_ = (work_ / "mxi.trace").string();
        std::vector<std::string> argv{ZMUBOARD,
                                      "--card",
                                      card,
                                      "--time",
                                      "paced",
                                      "--env",
                                      (work_ / "boot.env").string(),
                                      "--mxi-trace",
                                      trace_path_};
        argv.insert(argv.end(), board_args.begin(), board_args.end());
        board_ = std::make_unique<Child>(
            argv, std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        running_ = board_->WaitFor("card " + card + " running", 30000);
        if (!running_) return;
        Child parmake({PARMAKE, "ZMU7100"}, {}, work_.path());
        if (parmake.Wait(30000) != 0) return;
        if (edit_system_data) edit_system_data(work_ / "system.dat");
        ZmuOsInfo info;
        std::int32_t model = 0;
        status_ = InitZmuSystem3(records_, &info, 0, (work_ / "system.dat").c_str(), &model);
        axes_ = info.axes;
    }
    ~BoardSession() {
        ZmuClose();
        if (board_) {
            board_->Kill(SIGTERM);
            board_->Wait(20000);
        }
    }
    // Ends the session, sends SIGTERM and waits (a generous bound) for the board program to end:
    // true when it ended by itself.
    bool EndsOnSigterm(int timeout_ms) {
        ZmuClose();
        if (!board_) return true;
        const bool ended = board_->EndsOn(SIGTERM, timeout_ms);
        board_.reset();
        return ended;
    }
    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    bool ok() const { return running_ && status_ == 0; }
    std::int32_t status() const { return status_; }
    std::int32_t axes() const { return axes_; }
    unsigned card() const { return cards_[0]; }
    ZmuAxisRecord* records() { return records_; }
    std::string log() const { return board_ ? board_->output() : std::string(); }
    // Waits until the board program's output holds `text`.
    bool WaitForLog(const std::string& text, int timeout_ms) {
        return board_ && board_->WaitFor(text, timeout_ms);
    }
    // Sends `sig` to the board program (SIGUSR1/SIGUSR2 pull and plug its EtherCAT cable).
    void Signal(int sig) {
        if (board_) board_->Kill(sig);
    }
    const TempDir& work() const { return work_; }

    // Waits until the controller has finished the last command (the mailbox's command word is 0).
    bool WaitIdle() {
        const auto* ram = static_cast<std::uint8_t*>(GetAppPointerSCS0(SelectedCard()));
        if (ram == nullptr) return false;
        auto* word = reinterpret_cast<std::int32_t*>(const_cast<std::uint8_t*>(ram) +
                                                     zmu::wire::kMxiCommandOffset);
        return Eventually([word] { return std::atomic_ref<std::int32_t>(*word).load() == 0; });
    }
    // Stops the board program (SIGSTOP) and returns once every thread of it has stopped; Go lets
    // it go on (SIGCONT).
    bool Stop() {
        if (!board_ || board_->pid() <= 0) return false;
        board_->Kill(SIGSTOP);
        const std::filesystem::path tasks = "/proc/" + std::to_string(board_->pid()) + "/task";
        return Eventually([&tasks] {
            std::error_code ec;
            for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
                std::ifstream f(t.path() / "stat");
                std::string stat((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
                const std::size_t paren = stat.rfind(')');
                if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
                const char state = stat[paren + 2];
                if (state != 'T' && state != 't') return false;
            }
            return !ec;
        });
    }
    void Go() { board_->Kill(SIGCONT); }

    // Runs `call` while the board program is stopped, and lets the program go on before the call
    // is waited for: whether the call returned while the controller could not run, and its
    // result. A call that only posts its command returns at once; one that waits for the
    // controller cannot, and is given `ms` milliseconds to show that it does not return.
    template <class F>
    std::pair<bool, std::invoke_result_t<F>> CallStopped(F call, int ms) {
        using R = std::invoke_result_t<F>;
        std::optional<R> got;
        std::atomic<bool> done{false};
        const bool idle = WaitIdle();
        const bool stopped = idle && Stop();
        EXPECT_TRUE(stopped) << "the board program did not stop";
        std::thread caller([&] {
            got = call();
            done.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool returned = done.load();
        Go();
        caller.join();
        return {returned, *got};
    }

    // The trace lines that arrived since the last call (waits until at least `n` are there, at
    // most `timeout_ms`).
    std::vector<TraceLine> NewTraceLines(std::size_t n = 0, int timeout_ms = 10000) {
        std::vector<TraceLine> lines;
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::ifstream f(trace_path_);
            f.seekg(static_cast<std::streamoff>(read_), std::ios::beg);
            std::string text;
            while (std::getline(f, text)) {
                if (f.eof()) break;  // a line still being written
                read_ += text.size() + 1;
                if (auto l = ParseTraceLine(text)) lines.push_back(std::move(*l));
            }
            if (lines.size() >= n || std::chrono::steady_clock::now() > give_up) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

  private:
    ClaimedCards cards_;
    TempDir state_;
    TempDir work_;
    std::unique_ptr<Child> board_;
    std::string trace_path_;
    std::size_t read_ = 0;
    bool running_ = false;
    std::int32_t status_ = -100;
    std::int32_t axes_ = 0;
    ZmuAxisRecord records_[26]{};
};

}  // namespace zmut5_test
