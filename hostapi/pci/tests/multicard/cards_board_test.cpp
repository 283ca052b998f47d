// libzmut5mc.so in this process on two board programs: card indexes, connection starts, the
// failure of an index that names no card, closing one card, and a frozen card (its board
// program stopped, so that its mailbox never answers) beside a working one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "boards.h"
#include "zmut5mc.h"

namespace {

using zmut5mc_test::Boards;

class TwoCards : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(boards_.ok());
        const std::string bus = boards_.Bus(0, 2);
        setenv("ZMU_VCARDS", bus.c_str() + bus.find('=') + 1, 1);
        MsgToScreen(0, 0);
    }
    void TearDown() override { ZmuClose(-1); }

    std::size_t TraceLines(std::size_t board) const { return boards_.Trace(board).size(); }

    // One command on `card` that reads back what it wrote: 1 when it matched.
    static std::int32_t RoundTrip(std::int32_t card, double value) {
        ZmuAxisRecord r{};
        r.an = 1;
        r.jac = value;
        if (const std::int32_t w = wrjac(card, &r); w != 1) return w;
        r.jac = -1;
        const std::int32_t read = rdjac(card, &r);
        return read == 1 && r.jac == value ? 1 : read == 1 ? -100 : read;
    }

    Boards boards_{2};
};

TEST_F(TwoCards, IndexesNameTheCardsFoundAndNothingSelects) {
    // Before any connection start there is no card, and a command touches none.
    EXPECT_EQ(CardSelect(0), -1);
    EXPECT_EQ(SelectedCard(), -1);
    ZmuAxisRecord r{};
    EXPECT_EQ(rdjac(0, &r), 39);

    ZmuOsInfo info{};
    ASSERT_EQ(zmuinit2(1, &info), 0);  // the first start, on card 1, searches the bus
    EXPECT_STREQ(info.revision, "OS ZMU-7100 V2.60");
    ASSERT_EQ(zmuinit2(0, &info), 0);
    const struct {
        std::int32_t index, selects;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {7, -1}, {8, -1}, {INT_MIN, -1}};
    for (const auto& c : cases) EXPECT_EQ(CardSelect(c.index), c.selects) << c.index;
    EXPECT_EQ(SelectedCard(), -1);
    // No card answers index 5: the start fails with 38 and the index stays invalid.
    EXPECT_EQ(zmuinit2(5, &info), 38);
    EXPECT_EQ(CardSelect(5), -1);
}

TEST_F(TwoCards, TwoFirstStartsAtOnceSearchTheBusOnce) {
    ZmuOsInfo info[2]{};
    auto other = std::async(std::launch::async, [&] { return zmuinit2(1, &info[1]); });
    const std::int32_t first = zmuinit2(0, &info[0]);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(PciCardsFound, 2);
    EXPECT_EQ(CardSelect(1), 1);
    EXPECT_EQ(RoundTrip(0, 0.5), 1);
    EXPECT_EQ(RoundTrip(1, 0.75), 1);
}

TEST_F(TwoCards, AnIndexThatNamesNoCardGetsTheFailureValueAndTouchesNoCard) {
    ZmuOsInfo info{};
    ASSERT_EQ(zmuinit2(0, &info), 0);
    ASSERT_EQ(zmuinit2(1, &info), 0);
    ASSERT_EQ(RoundTrip(0, 2.5), 1);
    ASSERT_EQ(RoundTrip(1, 3.5), 1);
    const std::size_t before[] = {TraceLines(0), TraceLines(1)};
    for (const std::int32_t index : {2, 7, 8, -1, INT_MIN}) {
        ZmuAxisRecord r{};
        r.an = 1;
        r.jac = 9.0;
        EXPECT_EQ(wrjac(index, &r), 39) << index;
        EXPECT_EQ(rdjac(index, &r), 39) << index;
        const double jac = r.jac;  // (the record's doubles are 4-aligned)
        EXPECT_EQ(jac, 9.0);       // a failed read leaves the record
        double d = 4.0;
        EXPECT_EQ(rdVBError(index, 1, &d), 39) << index;
        EXPECT_EQ(rddigob(index, 1, 0), 0) << index;
        std::int32_t list[] = {1, 0};
        EXPECT_EQ(cl(index, list), 39) << index;
        EXPECT_EQ(startcnct(index, 0), 39) << index;
        void* area = &d;
        EXPECT_EQ(zrMXI_GetpOSTRACE(index, &area), 0) << index;
        EXPECT_EQ(area, nullptr);
        EXPECT_EQ(ZMUT5_SetBoardIntRoutine(index, [](int) {}), 1) << index;
        EXPECT_EQ(zmuinit2(index, &info), 38) << index;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TraceLines(0), before[0]);
    EXPECT_EQ(TraceLines(1), before[1]);
    EXPECT_EQ(RoundTrip(0, 4.5), 1);
    EXPECT_EQ(RoundTrip(1, 5.5), 1);
}

TEST_F(TwoCards, ClosingOneCardLeavesTheOtherAndClosingAllSearchesAgain) {
    ZmuOsInfo info{};
    ASSERT_EQ(zmuinit2(0, &info), 0);
    ASSERT_EQ(zmuinit2(1, &info), 0);
    ZmuClose(1);
    EXPECT_EQ(RoundTrip(0, 1.5), 1);
    EXPECT_EQ(RoundTrip(1, 1.5), 39);
    EXPECT_EQ(zmuinit2(1, &info), 38);  // its object comes back only with a new search
    ZmuClose(-1);
    EXPECT_EQ(RoundTrip(0, 1.5), 39);
    ASSERT_EQ(zmuinit2(0, &info), 0);
    EXPECT_EQ(CardSelect(1), 1);
    ASSERT_EQ(zmuinit2(1, &info), 0);
    EXPECT_EQ(RoundTrip(1, 6.5), 1);
}

TEST_F(TwoCards, AFrozenCardTimesOutWhileTheOtherGoesOn) {
    ZmuOsInfo info{};
    ASSERT_EQ(zmuinit2(0, &info), 0);
    ASSERT_EQ(zmuinit2(1, &info), 0);
    using Clock = std::chrono::steady_clock;
    auto p99 = [](std::vector<double> us) {
        std::sort(us.begin(), us.end());
        return us.empty() ? 0.0 : us[us.size() * 99 / 100];
    };
    std::vector<double> alone, beside_frozen;
    for (int i = 0; i < 500; ++i) {
        const auto t0 = Clock::now();
        ASSERT_EQ(RoundTrip(0, i + 0.5), 1);
        alone.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }

    boards_.board(1).Kill(SIGSTOP);
    std::atomic<bool> frozen_done{false};
    auto frozen = std::async(std::launch::async, [&] {
        double d = 0;
        const std::int32_t r = rdVBError(1, 1, &d);
        frozen_done = true;
        return r;
    });
    long failures = 0;
    for (int i = 0; !frozen_done; ++i) {
        const auto t0 = Clock::now();
        failures += RoundTrip(0, i + 0.25) != 1;
        if (!frozen_done)
            beside_frozen.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    EXPECT_EQ(frozen.get(), -4);
    boards_.board(1).Kill(SIGCONT);
    EXPECT_EQ(failures, 0);
    // Card 0 kept going for the whole wait of card 1 (about 5 s), not after it.
    EXPECT_GT(beside_frozen.size(), 100u);
    RecordProperty("p99_us_alone", std::to_string(p99(alone)));
    RecordProperty("p99_us_beside_frozen", std::to_string(p99(beside_frozen)));
    RecordProperty("round_trips_beside_frozen", std::to_string(beside_frozen.size()));

    // The time-out marks card 1 alone as failed until its session starts again.
    EXPECT_EQ(RoundTrip(0, 7.5), 1);
    EXPECT_EQ(RoundTrip(1, 7.5), -4);
    ASSERT_EQ(zmuinit2(1, &info), 0);
    EXPECT_EQ(RoundTrip(1, 8.5), 1);
}

}  // namespace
