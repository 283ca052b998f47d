// Axis synchronisation bits: a command context waits until the sample cycle has taken its axis
// commands over, and gives up when the cycle does not run.
#include <gtest/gtest.h>

#include "world.h"

namespace zmu::motion::test {
namespace {

constexpr std::int64_t kMs = 1000000;

class Sync : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ControllerReset()); }

    // The sample cycle as far as the sync bits go: one sample per millisecond; from sample
    // `release` on it takes every posted command over.
    void SampleCycle(int release) {
        w.kernel->spawn(
            "sample", board::ContextKind::Sample,
            [this, release] {
                std::int64_t t = board::now_ns();
                for (int k = 1;; ++k) {
                    t += kMs;
                    board::sleep_until(t);
                    std::atomic_ref<std::uint32_t>(w.sg->samplecount).fetch_add(1);
                    if (release > 0 && k >= release)
                        std::atomic_ref<std::uint32_t>(w.sg->syncbits).store(0);
                }
            },
            board::kDefaultPriority, true);
    }

    // Posts commands for the listed axes and waits; returns the board time the wait took.
    std::int64_t PostAndWait(std::vector<std::int32_t> axes) {
        std::int64_t took = -1;
        board::Context& c = w.kernel->spawn("mailbox", board::ContextKind::Mailbox, [&] {
            const std::int64_t start = board::now_ns();
            CTRLRSetSyncSema(static_cast<int>(axes.size()), axes.data());
            CTRLRWaitSyncSema(static_cast<int>(axes.size()), axes.data());
            took = board::now_ns() - start;
        });
        EXPECT_TRUE(w.kernel->run_until_done(c, 5000 * kMs));
        return took;
    }

    World w;
};

TEST_F(Sync, SetMarksTheListedAxes) {
    const std::int32_t axes[] = {2, 5 | 0x10000000, 30};  // flag bits ignored; 30 is no axis
    CTRLRSetSyncSema(3, axes);
    EXPECT_EQ(w.sg->syncbits, (1u << 2) | (1u << 5));
    CTRLRWaitSyncSema(0, nullptr);  // an empty list returns at once, outside any context too
}

TEST_F(Sync, WaitEndsWhenTheSampleCycleTakesTheCommandsOver) {
    SampleCycle(5);
    const std::int64_t took = PostAndWait({1, 4});
    EXPECT_GE(took, 4 * kMs);
    EXPECT_LT(took, 6 * kMs);
    EXPECT_EQ(w.cp.ERRORREG & wire::kErrorregSyncTimeout, 0u);
    EXPECT_EQ(w.sg->syncbits, 0u);
}

TEST_F(Sync, WaitGivesUpWhenTheSampleCycleHasStopped) {
    board::LogCapture log;
    const std::int64_t took = PostAndWait({3});
    EXPECT_EQ(w.cp.ERRORREG & wire::kErrorregSyncTimeout, wire::kErrorregSyncTimeout);
    EXPECT_GE(took, kSyncWaitStallNs);
    EXPECT_LT(took, kSyncWaitStallNs + 10 * kMs);
    EXPECT_EQ(w.sg->syncbits, 1u << 3);  // the command stays posted
}

TEST_F(Sync, WaitGivesUpAtTheFiftySecondPollWithTheSampleInterruptPending) {
    CtrlrServices svc = CtrlrServicesOf();
    svc.InterruptActive = [] { return 1; };
    CtrlrAttach(CtrlrRecordsOf(), svc);
    SampleCycle(0);  // running, but never taking the commands over
    const std::int64_t took = PostAndWait({0});
    EXPECT_EQ(w.cp.ERRORREG & wire::kErrorregSyncTimeout, wire::kErrorregSyncTimeout);
    EXPECT_LT(took, kMs);  // 52 polls of about a microsecond
}

}  // namespace
}  // namespace zmu::motion::test
