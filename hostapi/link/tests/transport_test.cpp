// ZMUT4's transport over the kit's port access: bases, counts, handles, the time-outs and the
// failure counter, the reset and analyse pulses, the status tests. The controller end is played
// by the test through a simulated adapter of depth 1, as the real adapter has.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "peer.h"
#include "t4transport.h"
#include "zmu/win/reporter.h"

namespace zmu::link::t4 {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        ASSERT_EQ(Open(static_cast<std::int32_t>(claim_.base())), 1);
    }
    void TearDown() override { Close(1); }
    std::int32_t base() const { return static_cast<std::int32_t>(claim_.base()); }

    testing::ClaimedBase claim_;
    testing::TestPeer peer_{claim_.base(), 1};
};

TEST_F(Transport, BasesOutsideTheAdapterRangeAreRefused) {
    for (std::int32_t bad : {0x210, 0x400, 0x1E0, 0x3FF}) EXPECT_EQ(Open(bad), -1) << bad;
    std::uint8_t b;
    EXPECT_EQ(Read(1, &b, 1), -1) << "a refused open leaves the link closed";
    ASSERT_EQ(Open(base()), 1);
}

TEST_F(Transport, ABaseWithoutAnAdapterShowsTheKitErrorBox) {
    auto reporter = std::make_shared<win::RecordingReporter>();
    win::ReporterScope scope(reporter);
    testing::ClaimedBase empty;
    EXPECT_EQ(Open(static_cast<std::int32_t>(empty.base())), -1);
    ASSERT_EQ(reporter->entries().size(), 1u);
    EXPECT_EQ(reporter->entries()[0].caption, "\u00bbzqnmc\u00ab open");
    EXPECT_EQ(reporter->entries()[0].text.rfind(
                  "Error while requesting I/O-Range.\nERROR = 20000002 ('", 0),
              0u)
        << reporter->entries()[0].text;
}

TEST_F(Transport, CountsAndHandles) {
    std::uint8_t b[2] = {};
    EXPECT_EQ(Read(2, b, 1), -1);
    EXPECT_EQ(Read(1, b, 0), -2);
    EXPECT_EQ(Read(1, b, 65536), -2);
    peer_.Queue({0x42});
    EXPECT_EQ(Read(1, b, 65537), 1) << "the count is the low 16 bits";
    EXPECT_EQ(b[0], 0x42);
    EXPECT_EQ(Write(1, b, 1), 1);
    EXPECT_EQ(peer_.Sent(), Bytes{0x42});
    EXPECT_EQ(Close(2), -1);
    EXPECT_EQ(Close(1), 1);
    EXPECT_EQ(Read(1, b, 1), -1);
    EXPECT_EQ(Write(1, b, 1), -1);
    EXPECT_EQ(Reset(1), -1);
    EXPECT_EQ(TestBitClear(1, portio::kInputStatus), -1);
}

// A read that receives 3 of 8 bytes returns 3 once its 5 s have passed; the counter counts the
// time-out and the next byte moved clears it.
TEST_F(Transport, AShortReadTimesOutAndCountsOneFailure) {
    peer_.Queue({1});
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        peer_.Queue({2});
        std::this_thread::sleep_for(50ms);
        peer_.Queue({3});
    });
    std::uint8_t b[8] = {};
    const auto start = Clock::now();
    EXPECT_EQ(Read(1, b, 8), 3);
    const double took = Seconds(start);
    late.join();
    EXPECT_GE(took, 4.9);
    EXPECT_EQ(b[2], 3);
    std::int32_t failures = 0, info = 0;
    EXPECT_EQ(Status(&failures, &info), base());
    EXPECT_EQ(failures, 1);
    peer_.Queue({4});
    EXPECT_EQ(Read(1, b, 1), 1);
    EXPECT_EQ(Failures(), 0);
    ::testing::Test::RecordProperty("short_read_seconds", std::to_string(took));
}

// From 400 failures on a silent link gives up after 2 s; past 600 every transfer is refused at
// once until the link is opened again.
TEST_F(Transport, FailureCounterShortensAndFinallyEndsTheWaits) {
    std::uint8_t b = 0;
    PresetFailures(400);
    auto start = Clock::now();
    EXPECT_EQ(Read(1, &b, 1), 0);
    const double quick = Seconds(start);
    EXPECT_GE(quick, 1.9);
    EXPECT_LT(quick, 4.9) << "the 2 s wait, not the 5 s one";
    EXPECT_EQ(Failures(), 401);
    PresetFailures(600);
    EXPECT_EQ(Read(1, &b, 1), 0);
    EXPECT_EQ(Failures(), 601);
    start = Clock::now();
    EXPECT_EQ(Read(1, &b, 1), -3);
    EXPECT_EQ(Write(1, &b, 1), -3);
    EXPECT_EQ(peer_.Sent(), Bytes{}) << "a given-up link touches no port";
    ASSERT_EQ(Open(base()), 1);
    EXPECT_EQ(Failures(), 0);
    ::testing::Test::RecordProperty("counter_400_seconds", std::to_string(quick));
}

TEST_F(Transport, ResetAndAnalysePulseTheLinesInOrder) {
    peer_.adapter().ClearLineWrites();
    EXPECT_EQ(Reset(1), 1);
    EXPECT_EQ(Analyse(1), 1);
    std::uint16_t lines[16];
    const std::size_t n = peer_.adapter().LineWrites(lines, 16);
    const std::vector<std::uint16_t> got(lines, lines + n);
    const std::vector<std::uint16_t> expected = {
        17 * 256 + 0, 16 * 256 + 0, 16 * 256 + 1, 16 * 256 + 0,                 // reset
        17 * 256 + 0, 17 * 256 + 1, 16 * 256 + 1, 16 * 256 + 0, 17 * 256 + 0};  // analyse
    EXPECT_EQ(got, expected);
}

TEST_F(Transport, StatusTests) {
    EXPECT_EQ(TestBitClear(1, portio::kInputStatus), 1) << "no byte waits";
    peer_.Queue({9});
    EXPECT_EQ(TestBitClear(1, portio::kInputStatus), 0);
    EXPECT_EQ(TestBitClear(1, portio::kOutputStatus), 0) << "the adapter takes a byte";
    std::uint8_t b = 1;
    Write(1, &b, 1);
    EXPECT_EQ(TestBitClear(1, portio::kOutputStatus), 1) << "the latch is full";
    EXPECT_EQ(TestBitClear(1, portio::kResetError), 0);
    peer_.adapter().SetError(true);
    EXPECT_EQ(TestBitClear(1, portio::kResetError), 1);
    EXPECT_EQ(SetFast(1), 1);
    EXPECT_EQ(Read(1, &b, 1), 1);
    EXPECT_EQ(b, 9);
    SetFast(0);
    // The counter in microseconds against a known sleep, measured beside the steady clock: the
    // two agree within a factor of two (the calibration itself sleeps 100 ms on a shared machine);
    // a counter in another unit, or raw ticks, is off by a factor of a thousand.
    const std::int64_t before = Microseconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(300ms);
    const std::int64_t counted = Microseconds() - before;
    const auto slept =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    EXPECT_GE(slept, 300000);
    EXPECT_GT(counted, slept / 2) << "slept " << slept << " us";
    EXPECT_LT(counted, slept * 2) << "slept " << slept << " us";
}

TEST(TransportDefault, BaseZeroOpensAt0x300) {
    testing::ClaimedBase claim(0x300, std::chrono::seconds(300));
    testing::TestPeer peer(0x300, 1);
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(Open(0), 1);
    std::int32_t failures = -1, info = 0;
    EXPECT_EQ(Status(&failures, &info), 0x300);
    EXPECT_EQ(failures, 0);
    Close(1);
}

}  // namespace
}  // namespace zmu::link::t4
