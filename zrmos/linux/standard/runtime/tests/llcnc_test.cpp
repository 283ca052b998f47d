// The built-in start-up program on the interpreter, in simulated time: 30 rounds of red, yellow
// and green, each lit for the current pause (800 down to 200 in steps of 50, in 64 µs timer
// units), then task 0 stops. Every on-time is the first task-timer tick at which the elapsed
// timer units reach the pause: one phase of the timer explains all 90 of them exactly.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "startup/llcnc.h"
#include "zmu/simboard/vcard.h"
#include "zmu/tasks/nc.h"
#include "zmu/testing/cards.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

constexpr int kRounds = 30;
constexpr int kWaits = 3 * kRounds;
constexpr std::int64_t kTickUs = 1000;  // task timer period (and sample time)
constexpr std::uint32_t kEndInstruction = 1868;

struct LedChange {
    std::int64_t t_ns;
    std::uint8_t port;  // bit 0 green, 1 yellow, 2 red; a set bit is a dark LED
};

struct OnPeriod {
    int bit;
    std::int64_t on_ns, off_ns;
};

std::vector<OnPeriod> OnPeriods(const std::vector<LedChange>& changes) {
    std::vector<OnPeriod> out;
    std::uint8_t port = 0x07;
    std::int64_t since[3] = {};
    for (const LedChange& c : changes) {
        for (int bit = 0; bit < 3; ++bit) {
            const bool was_on = !(port & (1 << bit));
            const bool is_on = !(c.port & (1 << bit));
            if (!was_on && is_on) since[bit] = c.t_ns;
            if (was_on && !is_on) out.push_back({bit, since[bit], c.t_ns});
        }
        port = c.port;
    }
    return out;
}

// The pause of a round in timer units, as the program's code gives it.
std::int32_t Pause(int round) {
    return std::max(200, 800 - 50 * round);
}

// Ticks a wait of `pause` units lasts when it starts at timer phase `r` (µs modulo 64): the
// first tick at which floor((r + 1000 m) / 64) reaches the pause.
std::int64_t WaitTicks(double r, std::int32_t pause) {
    std::int64_t m = 1;
    while (std::floor((r + kTickUs * m) / 64.0) < pause) ++m;
    return m;
}

// Checks the LED trace of one run of the program.
void CheckTrace(const std::vector<LedChange>& changes) {
    const std::vector<OnPeriod> periods = OnPeriods(changes);
    ASSERT_EQ(periods.size(), static_cast<std::size_t>(kWaits));
    const int order[3] = {2, 1, 0};  // red, yellow, green
    std::vector<std::int64_t> ticks;
    std::int64_t total_units = 0;
    for (int i = 0; i < kWaits; ++i) {
        SCOPED_TRACE(i);
        const OnPeriod& p = periods[i];
        EXPECT_EQ(p.bit, order[i % 3]);
        const std::int32_t pause = Pause(i / 3);
        total_units += pause;
        const double on_us = static_cast<double>(p.off_ns - p.on_ns) / 1000.0;
        const std::int64_t m = std::llround(on_us / kTickUs);
        EXPECT_NEAR(on_us, static_cast<double>(m * kTickUs), 5.0);  // whole task-timer ticks
        EXPECT_GE(on_us + 5.0, 64.0 * pause);                       // never shorter than asked
        EXPECT_LT(on_us, 64.0 * pause + kTickUs + 5.0);             // at most one tick longer
        ticks.push_back(m);
        // The next LED lights in the same tick.
        if (i + 1 < kWaits) {
            EXPECT_LT(periods[i + 1].on_ns - p.off_ns, 10'000);
        }
    }
    EXPECT_EQ(total_units, 3 * (12 * (800 + 250) / 2 + 18 * 200));

    // One timer phase must explain every wait: the waits follow each other tick to tick, so the
    // phase of each is that of the one before plus its ticks.
    int explained = 0;
    for (int k = 0; k < 64 * 150 && explained == 0; ++k) {
        double r = k / 150.0;
        bool all = true;
        for (int i = 0; i < kWaits && all; ++i) {
            const std::int64_t m = WaitTicks(r, Pause(i / 3));
            all = m == ticks[i];
            r = std::fmod(r + static_cast<double>(kTickUs * m), 64.0);
        }
        if (all) explained = k + 1;
    }
    EXPECT_NE(explained, 0) << "no timer phase gives these on-times";
    std::int64_t total_ticks = 0;
    for (const std::int64_t m : ticks) total_ticks += m;
    ::testing::Test::RecordProperty("total_wait_us", std::to_string(total_ticks * kTickUs));
}

TEST(StartupProgram, RunsItsThirtyRoundsAndTask0Stops) {
    Board board;
    ASSERT_EQ(board.Load(), 0);
    board.RunForMs(2300);
    std::vector<LedChange> changes;
    for (const auto& w : board.card->cpld().led_trace())
        changes.push_back({static_cast<std::int64_t>(w.t_ns), w.port});
    CheckTrace(changes);
    const GdNcRecord& r = GdNcs[0];
    EXPECT_EQ(r.tskstate, kNcStopped);
    EXPECT_EQ(r.tskerr, 0);
    EXPECT_EQ(r.ip.offset(), GdNcs[0].code.offset() + kEndInstruction);
    // Nothing more after the last round.
    const auto n = board.card->cpld().led_trace().size();
    board.RunForMs(200);
    EXPECT_EQ(board.card->cpld().led_trace().size(), n);
}

// A cold start of the board program in simulated time, its LED trace read from its output.
TEST(StartupProgram, ColdStartOfTheBoardProgramShowsTheRounds) {
    const zmu::testcards::ClaimedCards cards;
    const unsigned card = cards[0];
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("zmu-tasks-board-" + std::to_string(::getpid()));
    std::filesystem::create_directories(state);
    const std::string command = "XDG_STATE_HOME=" + state.string() + " " + ZMUBOARD_PATH +
                                " --card " + std::to_string(card) +
                                " --time sim --run-ms 2300 --trace leds";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::vector<LedChange> changes;
    char line[256];
    bool stopped = false;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::strstr(line, "zrMOS terminated") != nullptr) stopped = true;
        long long t = 0;
        char green[4], yellow[4], red[4];
        if (stopped || std::sscanf(line, "led %lld us: green %3s yellow %3s red %3s", &t, green,
                                   yellow, red) != 4)
            continue;
        const auto dark = [](const char* s) { return std::strcmp(s, "off") == 0; };
        changes.push_back(
            {t * 1000, static_cast<std::uint8_t>((dark(green) ? 1 : 0) | (dark(yellow) ? 2 : 0) |
                                                 (dark(red) ? 4 : 0))});
    }
    const int status = ::pclose(out);
    zmu::board::vcard::Card::unlink(card);
    std::filesystem::remove_all(state);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(stopped);
    CheckTrace(changes);
}

}  // namespace
}  // namespace runtime_test
