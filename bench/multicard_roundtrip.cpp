// Round trips of one value command (rdjac) through libzmut5mc.so against four board programs in
// real-time mode on cards of this run's own, one thread per card.
//
// BM_OneCard: card 0 alone; BM_FourCards: cards 0..3 at once, one thread each. Counters:
// round_trips_per_second (all cards together), p99_us (the slowest card's), and for four cards
// vs_one_card, their aggregate over one card's from the same run (target >= 3.5). The same two
// through the raw mailbox transport (no library) show what the machine allows in the same run.
// cores_busy: the processor time of this program and the four board programs over the run's
// wall time, i.e. how many cores the run kept busy (the host and the boards wait by spinning
// first, so a run that needs more cores than it gets does not scale).
// BM_BesideFrozenCard: card 0 while card 1's board program is stopped and a command on card 1
// waits out its time-out; p99_us beside p99_alone_us of the same run, and p99_vs_alone.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmut5mc.h"

namespace {

constexpr unsigned kCards = 4;
constexpr int kCommands = 20000;  // per card

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double P99(std::vector<double> us) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[us.size() * 99 / 100];
}

// Four board programs and a connection to each, for the whole benchmark program.
class Cards {
  public:
    static Cards& Get() {
        static Cards cards;
        return cards;
    }
    bool ok() const { return ok_; }
    pid_t pid(unsigned i) const { return programs_[i]->pid(); }
    unsigned number(unsigned i) const { return claimed_[i]; }

  private:
    Cards() {
        state_ = std::filesystem::temp_directory_path() /
                 ("bench-multicard-" + std::to_string(getpid()));
        for (unsigned i = 0; i < kCards; ++i) {
            const auto state = state_ / std::to_string(i);
            std::filesystem::create_directories(state);
            programs_.push_back(std::make_unique<zmu::testcards::BoardProgram>(
                ZMUBOARD, claimed_[i], state, std::vector<std::string>{"--time", "rt"}));
        }
        for (unsigned i = 0; i < kCards; ++i)
            if (!Running(claimed_[i])) return;
        const std::string bus =
            std::to_string(claimed_[0]) + "-" + std::to_string(claimed_[kCards - 1]);
        setenv("ZMU_VCARDS", bus.c_str(), 1);
        MsgToScreen(0, 0);
        ZmuOsInfo info;
        for (unsigned i = 0; i < kCards; ++i)
            if (zmuinit2(static_cast<int32_t>(i), &info) != 0) return;
        ok_ = true;
        // Half a second on every card before anything is measured (idle cores wake up slowly).
        std::vector<std::thread> warm;
        for (unsigned i = 0; i < kCards; ++i)
            warm.emplace_back([i] {
                const auto end = Clock::now() + std::chrono::milliseconds(500);
                ZmuAxisRecord r{};
                while (Clock::now() < end) rdjac(static_cast<int32_t>(i), &r);
            });
        for (auto& t : warm) t.join();
    }
    ~Cards() {
        ZmuClose(-1);
        programs_.clear();
        std::error_code ec;
        std::filesystem::remove_all(state_, ec);
    }

    // Until the board reports a running controller with its mailbox directory (at most 20 s).
    static bool Running(unsigned card) {
        const auto give_up = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            try {
                auto mailbox = zmu::mxi::Mailbox::open(card);
                zmu::board::vcard::Card board = zmu::board::vcard::Card::open(card);
                if (zmu::board::vcard::word(board.regs().board_state).load() ==
                        zmu::board::vcard::kBoardRunning &&
                    mailbox->directory_valid())
                    return true;
            } catch (const std::exception&) {
                // not set up yet
            }
        }
        return false;
    }

    zmu::testcards::ClaimedCards claimed_{kCards};
    std::filesystem::path state_;
    std::vector<std::unique_ptr<zmu::testcards::BoardProgram>> programs_;
    bool ok_ = false;
};

// `commands` rdjac on `card`, each timed; empty when one failed.
std::vector<double> RoundTrips(int32_t card, int commands) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(commands));
    ZmuAxisRecord r{};
    for (int i = 0; i < commands; ++i) {
        r.an = 0;
        const auto t0 = Clock::now();
        const int32_t status = rdjac(card, &r);
        us.push_back(Micros(t0, Clock::now()));
        if (status != 1) return {};
    }
    return us;
}

constexpr std::int32_t kRdjac = 26;

// The same rdjac through the raw mailbox transport of hostapi/mxi, without the library: the
// axis out, the echo waited for, the double back.
std::vector<double> RawRoundTrips(unsigned card, int commands) {
    auto mailbox = zmu::mxi::Mailbox::open(card);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(commands));
    for (int i = 0; i < commands; ++i) {
        const auto t0 = Clock::now();
        mailbox->wait_idle();
        mailbox->begin();
        mailbox->put_int(0);
        mailbox->post(kRdjac);
        const bool echoed = mailbox->wait_result(kRdjac) == kRdjac;
        benchmark::DoNotOptimize(mailbox->get_double());
        us.push_back(Micros(t0, Clock::now()));
        if (!echoed) return {};
    }
    return us;
}

// Seconds of processor time a process has used (all its threads), 0 when it cannot be read.
double ProcessSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds of this program and all board programs so far.
double RunSeconds(const Cards& all) {
    double seconds = ProcessSeconds(getpid());
    for (unsigned i = 0; i < kCards; ++i) seconds += ProcessSeconds(all.pid(i));
    return seconds;
}

double g_one_card_per_second[2] = {0, 0};  // through the library, through the raw transport

// All `cards` at once, one thread each, through the library or the raw transport: the aggregate
// rate and the slowest card's p99.
void Run(benchmark::State& state, unsigned cards, bool raw) {
    Cards& all = Cards::Get();
    if (!all.ok()) return state.SkipWithError("the board programs did not start");
    for (auto _ : state) {
        std::vector<std::vector<double>> us(cards);
        const double cpu0 = RunSeconds(all);
        const auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < cards; ++i)
            threads.emplace_back([&us, &all, i, raw] {
                us[i] = raw ? RawRoundTrips(all.number(i), kCommands)
                            : RoundTrips(static_cast<int32_t>(i), kCommands);
            });
        for (auto& t : threads) t.join();
        const double seconds = Micros(t0, Clock::now()) * 1e-6;
        state.SetIterationTime(seconds);
        state.counters["cores_busy"] = (RunSeconds(all) - cpu0) / seconds;
        double p99 = 0;
        for (auto& u : us) {
            if (u.empty()) return state.SkipWithError("a command failed");
            p99 = std::max(p99, P99(u));
        }
        const double rate = cards * kCommands / seconds;
        state.counters["round_trips_per_second"] = rate;
        state.counters["p99_us"] = p99;
        double& one = g_one_card_per_second[raw ? 1 : 0];
        if (cards == 1) one = rate;
        if (cards > 1 && one > 0) state.counters["vs_one_card"] = rate / one;
        if (cards > 1 && !raw) state.counters["target_vs_one_card"] = 3.5;
    }
}

void BM_OneCard(benchmark::State& state) {
    Run(state, 1, false);
}
BENCHMARK(BM_OneCard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FourCards(benchmark::State& state) {
    Run(state, kCards, false);
}
BENCHMARK(BM_FourCards)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of the machine in the same run: the same commands without the library.
void BM_OneCardRawTransport(benchmark::State& state) {
    Run(state, 1, true);
}
BENCHMARK(BM_OneCardRawTransport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FourCardsRawTransport(benchmark::State& state) {
    Run(state, kCards, true);
}
BENCHMARK(BM_FourCardsRawTransport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BesideFrozenCard(benchmark::State& state) {
    Cards& cards = Cards::Get();
    if (!cards.ok()) return state.SkipWithError("the board programs did not start");
    for (auto _ : state) {
        const std::vector<double> alone = RoundTrips(0, kCommands);
        kill(cards.pid(1), SIGSTOP);
        std::atomic<bool> done{false};
        auto frozen = std::async(std::launch::async, [&done] {
            double d = 0;
            const int32_t r = rdVBError(1, 1, &d);
            done = true;
            return r;
        });
        std::vector<double> beside;
        ZmuAxisRecord r{};
        while (!done) {
            const auto t0 = Clock::now();
            const int32_t status = rdjac(0, &r);
            if (!done) beside.push_back(Micros(t0, Clock::now()));
            if (status != 1) break;
        }
        const int32_t timed_out = frozen.get();
        kill(cards.pid(1), SIGCONT);
        ZmuOsInfo info;
        zmuinit2(1, &info);  // card 1 failed its wait: its session starts again
        state.SetIterationTime(static_cast<double>(beside.size()) * 1e-6);
        if (timed_out != -4 || alone.empty() || beside.empty())
            return state.SkipWithError("no time-out");
        state.counters["p99_alone_us"] = P99(alone);
        state.counters["p99_us"] = P99(beside);
        state.counters["p99_vs_alone"] = P99(beside) / P99(alone);
        state.counters["round_trips_beside_frozen"] = static_cast<double>(beside.size());
    }
}
BENCHMARK(BM_BesideFrozenCard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
