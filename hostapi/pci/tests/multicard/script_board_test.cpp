// One program drives two and four board programs, one thread per card, through libzmut5mc.so:
// per card the results equal those of libzmut5.so on one card, and the link trace of the card
// with index 0 equals word for word the trace of the same calls through libzmut5.so. A
// libzmut5.so and a libzmut5mc.so process on one card never interleave their transactions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boards.h"

namespace {

using zmut5mc_test::Boards;
using zmut5mc_test::Child;

// The trace of board i once it stopped growing (the board writes it as commands arrive).
std::vector<std::string> SettledTrace(const Boards& boards, std::size_t i) {
    std::vector<std::string> last = boards.Trace(i);
    for (int still = 0; still < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> now = boards.Trace(i);
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
    return last;
}

class SameScript : public ::testing::TestWithParam<unsigned> {};

TEST_P(SameScript, EachCardGivesTheSingleCardResultsAndCardZeroItsTrace) {
    const unsigned n = GetParam();
    Boards boards(n +
                  1);  // board 0 for the single-card library, boards 1..n for the multi-card one
    ASSERT_TRUE(boards.ok());
    const std::string count = std::to_string(n);

    Child single({CLIENT_SINGLE, "script", boards.system_file(), count}, {boards.Bus(0, 1)});
    ASSERT_EQ(single.Wait(120000), 0) << single.output();
    Child multi({CLIENT_MULTI, "script", boards.system_file(), count}, {boards.Bus(1, n)});
    ASSERT_EQ(multi.Wait(120000), 0) << multi.output();

    EXPECT_EQ(multi.output(), single.output());
    for (unsigned k = 0; k < n; ++k)
        EXPECT_NE(single.output().find("seed " + std::to_string(k) +
                                       ": start 0 ci 1/1=" + std::to_string(7 * k + 3)),
                  std::string::npos)
            << single.output();

    // The single-card run did seed 0 first, as card 0 of the multi-card run did.
    const std::vector<std::string> through_single = SettledTrace(boards, 0);
    const std::vector<std::string> card0 = SettledTrace(boards, 1);
    ASSERT_GT(card0.size(), 10u);
    ASSERT_GE(through_single.size(), card0.size());
    EXPECT_EQ(card0, std::vector<std::string>(through_single.begin(),
                                              through_single.begin() + card0.size()));
    // Every other card got the same commands, each with its own values.
    for (unsigned k = 2; k <= n; ++k) {
        const std::vector<std::string> other = SettledTrace(boards, k);
        ASSERT_EQ(other.size(), card0.size()) << "card " << k - 1;
        EXPECT_NE(other, card0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, SameScript, ::testing::Values(2u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Cards"; });

TEST(TwoLibrariesOnOneCard, NeverInterleaveTheirTransactions) {
    Boards boards(1);
    ASSERT_TRUE(boards.ok());
    const std::string go = (boards.work() / "go").string();
    // 50,000 transactions each, on axes of their own.
    Child single({CLIENT_SINGLE, "stress", boards.system_file(), "1", "50001", go},
                 {boards.Bus(0, 1)});
    Child multi({CLIENT_MULTI, "stress", boards.system_file(), "2", "50001", go},
                {boards.Bus(0, 1)});
    ASSERT_TRUE(single.WaitFor("ready", 30000));
    ASSERT_TRUE(multi.WaitFor("ready", 30000));
    std::ofstream{go};
    EXPECT_EQ(single.Wait(300000), 0) << single.output();
    EXPECT_EQ(multi.Wait(300000), 0) << multi.output();
    EXPECT_NE(single.output().find("transactions 50001 mismatches 0 failures 0"),
              std::string::npos);
    EXPECT_NE(multi.output().find("transactions 50001 mismatches 0 failures 0"), std::string::npos);
}

}  // namespace
