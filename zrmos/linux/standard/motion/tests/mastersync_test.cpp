// Coupling of an axis's profile time to a master axis: a slave armed with a start offset waits
// until its master passes it and then runs its move in the master's time, (master position -
// start - second offset) * ratio / scale samples; it holds while the master holds, runs faster
// with a larger ratio, runs on by itself after a one-time coupling or once decoupled, and the
// coupling ends with the move. The slave's set-points are checked against a closed-form jerk
// ratio ramp evaluated at the time the master gives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "profile_world.h"
#include "mastersync_internal.h"
#include "zmu/motion/mastersync.h"

namespace zmu::motion::test {
namespace {

constexpr int kMaster = 0, kSlave = 1;
constexpr double kAcc = 0.01, kVmax = 10.0, kJerkRatio = 0.5, kMove = 20000.0;

// The closed-form move from 0 to `len` (velocity limit kVmax, acceleration kAcc, jerk ratio
// kJerkRatio; a long move that reaches kVmax): position at profile time t.
double MoveAt(double t) {
    const double v = kVmax, a = kAcc, r = kJerkRatio;
    const double tramp = v / a, total = kMove / v + v / a;
    auto ramp = [&](double s) {
        const double peak = a * (1 + r), rise = tramp * r / (1 + r), jerk = peak / rise;
        auto rising = [&](double x) { return jerk * x * x * x / 6; };
        if (s <= rise) return rising(s);
        if (s <= tramp - rise) {
            const double x = s - rise;
            return rising(rise) + jerk * rise * rise / 2 * x + peak * x * x / 2;
        }
        const double x = tramp - s;
        return v * tramp / 2 - v * x + rising(x);
    };
    if (t <= 0) return 0.0;
    if (t >= total) return kMove;
    if (t <= tramp) return ramp(t);
    if (t >= total - tramp) return kMove - ramp(total - t);
    return ramp(tramp) + v * (t - tramp);
}

struct Trace {
    std::vector<double> master, slave;  // positions after each sample (index 0: before)
    std::vector<std::uint32_t> flags;   // the slave's syncflags after each sample
};

struct SyncWorld {
    // The couplings are posted as the object interface posts them, for the slave.
    SyncWorld() {
        ClearPostedMasterSyncs();
        w.Axis(kMaster, kAcc, kVmax);
        w.Axis(kSlave, kAcc, kVmax);
        w.cp.MODEREG = 0x2;  // jerk limitation
        w.g(kSlave).jerkrel = kJerkRatio;
        w.g(kSlave).jerk = 0.0;
    }
    ~SyncWorld() { ClearPostedMasterSyncs(); }
    void Couple(std::int32_t state, double start, double offs2, double ratio, double scale,
                bool restart = true) {
        PostMasterSync(kSlave, MasterSync{state, kMaster, &w.g(kMaster).dp, start, offs2, ratio,
                                          scale, restart});
    }
    void StartSlave() {
        const std::int32_t axis = kSlave;
        ASSERT_EQ(MFjr(1, &axis, &kMove), 0);
    }
    // `samples` samples; before each, `drive` may set the master's position (sample number
    // from 1) and hand a coupling over.
    Trace Run(int samples, const std::function<void(int)>& drive) {
        Trace t;
        t.master.push_back(w.g(kMaster).dp);
        t.slave.push_back(w.g(kSlave).dp);
        t.flags.push_back(w.g(kSlave).syncflags);
        for (int k = 1; k <= samples; ++k) {
            if (drive) drive(k);
            w.Sample();
            t.master.push_back(w.g(kMaster).dp);
            t.slave.push_back(w.g(kSlave).dp);
            t.flags.push_back(w.g(kSlave).syncflags);
        }
        return t;
    }
    ProfileWorld w;
};

// Largest distance of the slave from the move evaluated at `time(k)`.
double Worst(const Trace& t, const std::function<double(int)>& time, int from = 1) {
    double worst = 0;
    for (int k = from; k < static_cast<int>(t.slave.size()); ++k)
        worst = std::max(worst, std::fabs(t.slave[k] - MoveAt(time(k))));
    return worst;
}

struct CouplingCase {
    const char* name;
    double start, offs2, ratio, scale;
    double velocity;  // of the master, increments per sample
    int hold_from;    // the master stops at this sample (0: never)
};

// The master is driven at a constant velocity (and may stop); the slave follows it in every
// sample, at the time its position gives.
TEST(MasterSync, TheSlaveRunsItsMoveInTheMastersTime) {
    const CouplingCase cases[] = {
        {"ratio 1", 100, 0, 1.0, 2.5, 2.5, 0},
        {"both offsets count", 60, 40, 1.0, 2.5, 2.5, 0},
        {"ratio 2 runs twice as fast", 100, 0, 2.0, 2.5, 2.5, 0},
        {"half the master speed", 100, 0, 1.0, 2.5, 1.25, 0},
        {"the slave holds while the master holds", 100, 0, 1.0, 2.5, 2.5, 800},
    };
    for (const CouplingCase& c : cases) {
        SyncWorld s;
        s.Couple(1, c.start, c.offs2, c.ratio, c.scale);
        s.StartSlave();
        auto master_at = [&](int k) {
            return c.velocity * (c.hold_from > 0 ? std::min(k, c.hold_from) : k);
        };
        const Trace t = s.Run(6000, [&](int k) { s.w.g(kMaster).dp = master_at(k); });
        auto coupled_time = [&](int k) {
            return std::max(0.0, (t.master[k] - c.start - c.offs2) * c.ratio / c.scale);
        };
        EXPECT_LT(Worst(t, coupled_time), 1e-6 * kMove) << c.name;
        // Armed until the master reaches the start, coupled from then on.
        const int first = static_cast<int>(std::ceil((c.start + c.offs2) / c.velocity));
        for (int k = 1; k < 6000 && t.slave[k] < kMove; ++k) {
            const std::uint32_t expect = k < first ? 0x1u : 0x2u;
            ASSERT_EQ(t.flags[k], expect) << c.name << " sample " << k;
        }
        EXPECT_EQ(t.slave[first - 1], 0.0) << c.name;
        if (c.hold_from > 0) {
            EXPECT_EQ(t.slave[c.hold_from + 1], t.slave.back()) << c.name;
            EXPECT_GT(t.slave.back(), 0.0) << c.name;
            EXPECT_LT(t.slave.back(), kMove) << c.name;
        }
    }
}

// A master that is itself a jogging axis of the controller: its set-point of the same sample
// drives the slave (the master has the lower number, so it has already moved in that sample),
// the slave ends exactly at its target, and the coupling ends with the move.
TEST(MasterSync, TheSlaveFollowsAJoggingMasterAndTheCouplingEndsWithTheMove) {
    SyncWorld s;
    s.Couple(1, 1000, 0, 1.0, 5.0);
    s.StartSlave();
    const std::int32_t master = kMaster;
    const double far = 1.0e6;
    ASSERT_EQ(MFjr(1, &master, &far), 0);
    const Trace t = s.Run(20000, {});
    auto coupled_time = [&](int k) { return std::max(0.0, (t.master[k] - 1000) / 5.0); };
    EXPECT_LT(Worst(t, coupled_time), 1e-6 * kMove);
    EXPECT_EQ(t.slave.back(), kMove);
    EXPECT_EQ(t.flags.back(), 0u);
}

// State 5 couples once: the slave starts when the master passes the start, then runs by its own
// override while the master stands. State 0 decouples at once: the slave runs on by itself.
TEST(MasterSync, OneTimeCouplingAndDecouplingLeaveTheSlaveToItsOwnTime) {
    struct Case {
        const char* name;
        std::int32_t state;
        int decouple_at;  // sample at which state 0 is handed over (0: never)
    };
    const Case cases[] = {{"one-time coupling", 5, 0}, {"decoupled", 1, 300}};
    for (const Case& c : cases) {
        SyncWorld s;
        s.Couple(c.state, 100, 0, 1.0, 2.5);
        s.StartSlave();
        const Trace t = s.Run(4000, [&](int k) {
            s.w.g(kMaster).dp = 2.5 * std::min(k, 200);  // stands from sample 200 on
            if (k == c.decouple_at) s.Couple(0, 0, 0, 1.0, 1.0);
        });
        // The master's time until the coupling ends (the master reaches the start at sample
        // 40), then one sample of profile time per sample.
        auto coupled = [&](int k) { return std::max(0.0, (t.master[k] - 100) / 2.5); };
        const int own_from = c.state == 5 ? 41 : c.decouple_at;
        auto time = [&](int k) {
            return k < own_from ? coupled(k) : coupled(own_from - 1) + (k - own_from + 1);
        };
        EXPECT_LT(Worst(t, time), 1e-6 * kMove) << c.name;
        if (c.state == 5) {
            EXPECT_EQ(t.flags[39], 0x5u) << c.name;
            EXPECT_EQ(t.flags[40], 0u) << c.name;
        } else {
            EXPECT_EQ(t.flags[c.decouple_at - 1], 0x2u) << c.name;
            EXPECT_EQ(t.flags[c.decouple_at], 0u) << c.name;
        }
        EXPECT_GT(t.slave.back(), t.slave[400]) << c.name;  // runs on while the master stands
    }
}

// New values handed to a coupling that is armed or runs: the slave takes them from that sample
// on without a jump. A new scale or ratio sets the rate from the sample of the change, the profile
// time going on from where the old values had it; new offsets move the start of an armed coupling
// that the master has not reached yet, and a start the master has already passed starts the
// slave there and then; a running coupling keeps its phase. Once the coupling has ended, new
// values wait for the next one; a scale of 0, which would stop the time, is not taken.
TEST(MasterSync, ChangedValuesAreTakenWhileCoupledWithoutAJump) {
    struct Case {
        const char* name;
        double start;  // of the coupling
        double new_start, new_ratio, new_scale;
        int change_at;    // sample whose start hands the values over
        int decouple_at;  // sample at which state 0 is handed (0: never)
        // The expected profile time at sample k, given the master positions.
        std::function<double(const std::vector<double>&, int)> time;
    };
    constexpr double kV = 2.5;  // master increments per sample
    auto coupled = [](double start, double ratio, double scale) {
        return [=](double master) { return std::max(0.0, (master - start) * ratio / scale); };
    };
    // The old values until the change, the new rate from there, continuous at the change.
    auto rebased = [&](double start, double ratio2, double scale2, int at) {
        return [=](const std::vector<double>& m, int k) {
            const double t = coupled(start, 1.0, kV)(m[std::min(k, at)]);
            return k <= at ? t : t + (m[k] - m[at]) * ratio2 / scale2;
        };
    };
    const Case cases[] = {
        {"a smaller scale doubles the rate", 100, 100, 1.0, kV / 2, 500, 0,
         rebased(100, 1.0, kV / 2, 500)},
        {"a larger ratio", 100, 100, 1.5, kV, 500, 0, rebased(100, 1.5, kV, 500)},
        {"a running coupling keeps its phase", 100, 300, 1.0, kV, 500, 0,
         rebased(100, 1.0, kV, 500)},
        {"a scale of 0 is not taken", 100, 100, 1.0, 0.0, 500, 0, rebased(100, 1.0, kV, 500)},
        {"an armed coupling takes the later start", 100, 300, 1.0, kV, 10, 0,
         [&](const std::vector<double>& m, int k) { return coupled(300, 1.0, kV)(m[k]); }},
        {"a start already passed starts the slave there", 1000, 100, 1.0, kV, 200, 0,
         [&](const std::vector<double>& m, int k) { return coupled(m[199] + kV, 1.0, kV)(m[k]); }},
        {"after the end of the coupling the values wait", 100, 100, 1.0, kV / 2, 500, 300,
         [&](const std::vector<double>& m, int k) {
             return k < 300 ? coupled(100, 1.0, kV)(m[k])
                            : coupled(100, 1.0, kV)(m[299]) + (k - 299);
         }},
    };
    for (const Case& c : cases) {
        SyncWorld s;
        s.Couple(1, c.start, 0, 1.0, kV);
        s.StartSlave();
        const Trace t = s.Run(5000, [&](int k) {
            s.w.g(kMaster).dp = kV * k;
            if (k == c.decouple_at) s.Couple(0, 0, 0, 1.0, 1.0);
            if (k == c.change_at) s.Couple(1, c.new_start, 0, c.new_ratio, c.new_scale, false);
        });
        EXPECT_LT(Worst(t, [&](int k) { return c.time(t.master, k); }), 1e-6 * kMove) << c.name;
        // No step of the slave beyond its largest velocity at the faster of the two rates.
        const double rate = c.new_scale > 0 ? std::max(1.0, c.new_ratio * kV / c.new_scale) : 1.0;
        for (int k = 1; k < static_cast<int>(t.slave.size()); ++k)
            ASSERT_LE(std::fabs(t.slave[k] - t.slave[k - 1]), kVmax * rate + 1e-9)
                << c.name << " " << k;
        EXPECT_EQ(t.slave.back(), kMove) << c.name;
    }
}

// The posted record: a post is taken once, whole; a new coupling posted before the sample is not
// lost behind values posted after it; the look for all axes says whether any waits; a block
// that a post is changing (its sequence word odd) is not copied, the sample after the post
// takes it whole.
TEST(MasterSync, PostedCouplingsAreTakenOnceAndWhole) {
    ClearPostedMasterSyncs();
    const double master_dp = 0.0;
    auto post = [&](int axis, std::int32_t state, double offs2, bool restart) {
        PostMasterSync(axis, MasterSync{state, 2, &master_dp, 45.0, offs2, 1.0, 3.0, restart});
    };
    MasterSync taken;
    EXPECT_FALSE(AnyMasterSyncPosted());
    EXPECT_FALSE(TakePostedMasterSync(1, taken)) << "nothing posted yet";
    const struct {
        const char* what;
        std::int32_t state;
        bool restart;
    } steps[] = {{"a value", 0, false},
                 {"arm", 1, true},
                 {"a value while coupled", 1, false},
                 {"off", 0, true}};
    for (const auto& p : steps) {
        SCOPED_TRACE(p.what);
        post(1, p.state, 2.0, p.restart);
        EXPECT_TRUE(AnyMasterSyncPosted()) << "the look for all axes";
        ASSERT_TRUE(TakePostedMasterSync(1, taken));
        EXPECT_FALSE(TakePostedMasterSync(1, taken)) << "taken only once";
        EXPECT_FALSE(AnyMasterSyncPosted()) << "nothing waits after the take-over";
        EXPECT_EQ(taken.state, p.state);
        EXPECT_EQ(taken.restart, p.restart);
        EXPECT_EQ(taken.master, 2);
        EXPECT_EQ(taken.master_value, &master_dp);
        EXPECT_EQ(taken.start, 45.0);
        EXPECT_EQ(taken.scale, 3.0);
    }
    // Two posts before a sample: one take-over, a new coupling with the later value.
    post(1, 0, 2.0, true);
    post(1, 0, 4.0, false);
    EXPECT_TRUE(AnyMasterSyncPosted());
    ASSERT_TRUE(TakePostedMasterSync(1, taken));
    EXPECT_TRUE(taken.restart) << "the new coupling is not lost behind the value";
    EXPECT_EQ(taken.offs2, 4.0);
    EXPECT_FALSE(AnyMasterSyncPosted()) << "two posts, one take-over";
    EXPECT_FALSE(TakePostedMasterSync(1, taken));
    // Posts for two axes: the look says so until both are taken over.
    post(1, 0, 5.0, false);
    post(0, 0, 5.0, false);
    ASSERT_TRUE(TakePostedMasterSync(1, taken));
    EXPECT_TRUE(AnyMasterSyncPosted()) << "axis 0 still waits";
    ASSERT_TRUE(TakePostedMasterSync(0, taken));
    EXPECT_FALSE(AnyMasterSyncPosted());
    EXPECT_FALSE(TakePostedMasterSync(0, taken)) << "another axis";
    // Axes outside the records: nothing posted, nothing taken.
    post(26, 1, 0.0, true);
    post(-1, 1, 0.0, true);
    EXPECT_FALSE(AnyMasterSyncPosted());
    EXPECT_FALSE(TakePostedMasterSync(26, taken));
    EXPECT_FALSE(TakePostedMasterSync(-1, taken));
    // A post half done.
    post(1, 1, 1.5, true);
    std::uint32_t& sequence = detail::g_posted_syncs[1].sequence;
    EXPECT_EQ(sequence % 2, 0u) << "every post ends even";
    sequence += 1;
    EXPECT_FALSE(TakePostedMasterSync(1, taken));
    EXPECT_TRUE(AnyMasterSyncPosted()) << "still waits";
    sequence += 1;
    ASSERT_TRUE(TakePostedMasterSync(1, taken)) << "kept for the next sample";
    EXPECT_FALSE(AnyMasterSyncPosted());
    EXPECT_TRUE(taken.restart) << "still the new coupling";
    EXPECT_EQ(taken.state, 1);
    EXPECT_EQ(taken.offs2, 1.5);
    // Cleared: nothing waits.
    post(3, 1, 0.0, true);
    ClearPostedMasterSyncs();
    EXPECT_FALSE(AnyMasterSyncPosted());
    EXPECT_FALSE(TakePostedMasterSync(3, taken));
}

}  // namespace
}  // namespace zmu::motion::test
