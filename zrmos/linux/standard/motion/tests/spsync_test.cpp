// Sync groups of path moves: registration, hand-over of a group when its owner leaves, the
// per-sample supervision of the program lines and the stop of every axis after a sync error.
#include <gtest/gtest.h>

#include "profile_world.h"

namespace zmu::motion::test {
namespace {

std::vector<std::int32_t> List(int owner) {
    const SyncGroup& s = ProfileAxisOf(owner).sync;
    return {s.synclist.begin(), s.synclist.begin() + s.synccount};
}

TEST(SyncGroup, RegistrationAndHandOver) {
    using Lists = std::vector<std::pair<int, std::vector<std::int32_t>>>;
    struct Case {
        const char* name;
        std::function<void(ProfileWorld&)> steps;
        Lists expected;  // owner -> list; every other axis owns nothing
    };
    auto reg = [](std::vector<std::int32_t> e) {
        SpoolerSyncCheckEntry(static_cast<int>(e.size()), e.data());
    };
    const std::int32_t flagged = 0x05000003;  // axis 3 with flag bits
    const std::vector<Case> cases = {
        // A move whose lowest axis is a member of a group extends that group.
        {"merge two moves",
         [&](ProfileWorld&) {
             reg({3, 1, 2});
             reg({2, 5});
         },
         {{1, {1, 2, 3, 5}}}},
        {"a move beside a group starts its own",
         [&](ProfileWorld&) {
             reg({3, 1});
             reg({2, 5});
         },
         {{1, {1, 3}}, {2, {2, 5}}}},
        {"the same group twice",
         [&](ProfileWorld&) {
             reg({3, 1, 2});
             reg({2, 1, 3});
         },
         {{1, {1, 2, 3}}}},
        {"an axis named twice in one move",
         [&](ProfileWorld&) {
             reg({4, 4, 2});
         },
         {{2, {2, 4}}}},
        {"owner leaves: the next member takes over",
         [&](ProfileWorld& w) {
             reg({1, 2, 5});
             SpoolerSyncRemoveEntry(w.g(1));
         },
         {{2, {2, 5}}}},
        {"the new owner keeps the members it had",
         [&](ProfileWorld& w) {
             reg({2, 6});
             reg({1, 2, 5});
             SpoolerSyncRemoveEntry(w.g(1));
         },
         {{2, {2, 5, 6}}}},
        {"an owner alone passes nothing on",
         [&](ProfileWorld& w) {
             reg({4});
             reg({2, 6});
             SpoolerSyncRemoveEntry(w.g(4));
         },
         {{2, {2, 6}}}},
        {"a member leaves every group",
         [&](ProfileWorld& w) {
             reg({1, 5});
             reg({2, 5, 7});
             SpoolerSyncRemoveEntry(w.g(5));
         },
         {{1, {1}}, {2, {2, 7}}}},
        {"flag bits sort and are removed by the axis",
         [&](ProfileWorld& w) {
             reg({flagged, 1});
             SpoolerSyncRemoveAxis(w.g(1), 3);
         },
         {{1, {1}}}},
        {"an axis not in the list changes nothing",
         [&](ProfileWorld& w) {
             reg({1, 2});
             SpoolerSyncRemoveAxis(w.g(1), 9);
         },
         {{1, {1, 2}}}},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        c.steps(w);
        for (int a = 0; a < kAxisRecords; ++a) {
            std::vector<std::int32_t> want;
            for (const auto& [owner, list] : c.expected)
                if (owner == a) want = list;
            std::vector<std::int32_t> have = List(a);
            for (std::int32_t& e : have) e &= 0xFFFFFF;
            EXPECT_EQ(have, want) << c.name << ", owner " << a;
        }
    }
    ProfileWorld w;
    reg({flagged, 1});
    EXPECT_EQ(List(1), (std::vector<std::int32_t>{1, flagged}));
    EXPECT_EQ(ProfileAxisOf(1).sync.syncguard, 1u);
}

// A member on another program line than its owner for three samples gets the sync error bit
// and the owner's guard; with MODEREG 0x10000000 every axis then stops at its stop deceleration.
TEST(SyncGroup, OutOfStepMemberStopsEveryAxis) {
    for (const bool stop : {false, true}) {
        ProfileWorld w;
        for (int a = 0; a < 3; ++a) {
            w.Axis(a);
            w.Jog(a, wire::kOpJogRelative, 100000);
        }
        w.cp.MODEREG = stop ? 0x10000000 : 0;
        const std::int32_t group[2] = {0, 1};
        SpoolerSyncCheckEntry(2, group);
        for (int k = 0; k < 500; ++k) w.Sample();
        w.g(0).pcapndx = 10;  // the owner runs another line from now on
        int flagged_at = -1;
        for (int k = 1; k <= 5; ++k) {
            const std::int32_t line = w.g(0).pcapndx;
            w.Sample();
            w.g(0).pcapndx = line;
            if (flagged_at < 0 && (w.g(1).axst & wire::kAxstSaf)) flagged_at = k;
        }
        EXPECT_EQ(flagged_at, 3) << stop;
        EXPECT_EQ(ProfileAxisOf(1).sync.syncguard & 1, stop ? 0u : 1u) << stop;
        EXPECT_EQ((w.cp.ERRORREG & 0x80000) != 0, stop) << stop;
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(w.g(a).spmop, stop ? wire::kOpStop : wire::kOpJogRelative) << stop;
    }
}

}  // namespace
}  // namespace zmu::motion::test
