// A block writer against the sample cycle, in real time on separate threads: a mailbox context
// writes a million position blocks into a small spooler (waiting while it is full) while the
// sample context runs the profile generator under zrmos_rt_mutex. Every value is a running
// count, so the profile generator's sequence base must step by exactly one per value taken:
// no block is lost, none read twice or out of order, and the free bytes return to the full
// ring. Nothing here depends on how fast either side runs.
#include <gtest/gtest.h>

#include <atomic>

#include "profile_world.h"
#include "zmu/board/sync.h"

namespace zmu::motion::test {
namespace {

constexpr int kBlocks = 1000000;
constexpr int kLongNs = 600;  // seconds: a limit no healthy run reaches

int ValuesOf(int block) {
    return 1 + block % 5;
}

TEST(SpoolerRace, BlockWriterAgainstTheSampleCycle) {
    static board::Mutex rt("zrmos_rt_mutex", board::lock_rank::kRealTime);
    board::BootEnv env;
    env.set("MSM", "2048");  // a small ring: it wraps and runs full all the time
    board::set_boot_env(env);
    ProfileWorld w(ProfileDefaultServices(), board::TimeMode::RealTime, &rt);
    w.os.count = 1;
    ReadDefaultMSM(0);
    ASSERT_TRUE(ControllerReset());
    w.Axis(0);
    w.cp.MODEREG = 0x100;
    wire::GdC& g = w.g(0);
    ASSERT_EQ(g.lsm, 2048);

    std::atomic<bool> written{false};
    std::atomic<bool> broken{false};  // the ring's accounting went wrong: both sides stop
    std::atomic<long> full_retries{0};
    board::Context& writer = w.kernel->spawn("writer", board::ContextKind::Mailbox, [&] {
        double next = 1.0;
        double values[5];
        for (int b = 0; b < kBlocks; ++b) {
            const int n = ValuesOf(b);
            for (int i = 0; i < n; ++i) values[i] = next + i;
            while (MFspd(0, n, values) == SpoolStatus::Full) {
                full_retries.fetch_add(1, std::memory_order_relaxed);
                if (broken) return;
                board::cond_resched();
            }
            next += n;
            std::atomic_ref<std::uint32_t>(g.ctrlrflags).fetch_or(0x20);  // start
        }
        written = true;
    });

    long total = 0;
    for (int b = 0; b < kBlocks; ++b) total += ValuesOf(b);
    std::atomic<long> steps_wrong{0};
    std::atomic<double> last{0.0};
    board::Context& sampler = w.kernel->spawn("sample", board::ContextKind::Sample, [&] {
        double seen = 0.0;
        for (;;) {
            bool idle;
            {
                board::MutexGuard lock(rt);
                w.Sample();
                idle = g.nspooled == 0 && g.profstate == kProfIdle;
                // Under the lock the count and the free bytes always agree: an empty spooler
                // has all its bytes free.
                if (g.nspooled < 0 || g.lsm < 0 || g.lsm > 2048 || (idle && g.lsm != 2048))
                    broken = true;
            }
            if (broken) break;
            const double base = g.pseqbase;
            if (base != seen && base != seen + 1) steps_wrong.fetch_add(1);
            seen = base;
            if (idle && written.load()) break;
            board::cond_resched();
        }
        last = seen;
    });
    ASSERT_TRUE(w.kernel->run_until_done(writer, w.kernel->clock_ns() + kLongNs * 1000000000LL));
    ASSERT_TRUE(w.kernel->run_until_done(sampler, w.kernel->clock_ns() + kLongNs * 1000000000LL));

    EXPECT_FALSE(broken.load());
    EXPECT_EQ(steps_wrong.load(), 0);
    EXPECT_EQ(last.load(), static_cast<double>(total));
    EXPECT_EQ(g.lsm, 2048);
    EXPECT_EQ(g.nspooled, 0);
    EXPECT_GT(full_retries.load(), 0);  // the writer did meet a full spooler
    EXPECT_EQ(w.cp.ERRORREG & ~0x10u, 0u);
}

}  // namespace
}  // namespace zmu::motion::test
