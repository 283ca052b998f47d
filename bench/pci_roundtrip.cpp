// Round trip of one value command (rdjac, command 26: axis out, double back, waited for its
// echo) through libzmut5.so, beside the same command through the raw mailbox transport of
// hostapi/mxi, against the board program zmuboard on a card of this run's own.
//
// Counters: p50_us, p99_us (per command), items_per_second (commands per second); the library's
// run also reports p50_vs_raw, its median over the raw transport's (target <= 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zmu/board/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/cards.h"
#include "zmut5.h"

namespace {

constexpr std::int32_t kRdjac = 26;
constexpr int kCommands = 20000;

// One rdjac of axis 0 through the raw transport: the axis out, the echo waited for, the double
// back. True when the controller echoed the command.
bool RawRdjac(zmu::mxi::Mailbox& mailbox) {
    mailbox.wait_idle();
    mailbox.begin();
    mailbox.put_int(0);
    mailbox.post(kRdjac);
    const bool echoed = mailbox.wait_result(kRdjac) == kRdjac;
    benchmark::DoNotOptimize(mailbox.get_double());
    return echoed;
}

// zmuboard (real-time mode) on a card number of this run (claimed with the tests' own), started
// once and stopped at the end of the program.
class BoardProgram {
public:
    static BoardProgram& Get() {
        static BoardProgram board;
        return board;
    }
    bool ok() const { return running_; }
    unsigned card() const { return card_; }

    ~BoardProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    BoardProgram() {
        card_ = cards_[0];
        const std::string card = std::to_string(card_);
        const char* argv[] = {ZMUBOARD, "--card", card.c_str(), "--time", "rt", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, ZMUBOARD, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // Until the board reports a running controller with its mailbox directory (at most 20 s).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!running_ && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            try {
                auto mailbox = zmu::mxi::Mailbox::open(card_);
                zmu::board::vcard::Card board = zmu::board::vcard::Card::open(card_);
                running_ = zmu::board::vcard::word(board.regs().board_state).load() ==
                               zmu::board::vcard::kBoardRunning &&
                           mailbox->directory_valid();
            } catch (const std::exception&) {
                // not set up yet
            }
        }
        if (running_) WarmUp();
    }

    // Half a second of commands before anything is measured: after the start (or any pause) the
    // first hundred milliseconds of round trips on a virtual machine are several times slower
    // while its idle cores wake up slowly, and the first benchmark alone would pay for that.
    void WarmUp() {
        auto mailbox = zmu::mxi::Mailbox::open(card_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end)
            if (!RawRdjac(*mailbox)) return;
    }

    zmu::testcards::ClaimedCards cards_;
    unsigned card_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

double g_raw_p50_us = 0;

void Report(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.SetItemsProcessed(static_cast<int64_t>(us.size()));
}

double Micros(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

void BM_RawTransport_rdjac(benchmark::State& state) {
    BoardProgram& board = BoardProgram::Get();
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    auto mailbox = zmu::mxi::Mailbox::open(board.card());
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool echoed = RawRdjac(*mailbox);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (!echoed) return state.SkipWithError("no echo");
    }
    Report(state, us);
    g_raw_p50_us = state.counters["p50_us"];
}
BENCHMARK(BM_RawTransport_rdjac)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Zmut5_rdjac(benchmark::State& state) {
    BoardProgram& board = BoardProgram::Get();
    if (!board.ok()) return state.SkipWithError("zmuboard did not start");
    setenv("ZMU_VCARDS", std::to_string(board.card()).c_str(), 1);
    ZmuOsInfo info;
    if (zmuinit2(&info) != 0) return state.SkipWithError("the session did not start");
    ZmuAxisRecord r{};
    std::vector<double> us;
    us.reserve(kCommands);
    for (auto _ : state) {
        r.an = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t status = rdjac(&r);
        us.push_back(Micros(t0, std::chrono::steady_clock::now()));
        if (status != 1) return state.SkipWithError("the command failed");
    }
    Report(state, us);
    if (g_raw_p50_us > 0) state.counters["p50_vs_raw"] = state.counters["p50_us"] / g_raw_p50_us;
    ZmuClose();
}
BENCHMARK(BM_Zmut5_rdjac)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
