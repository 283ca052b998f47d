// Synchronisation parameters: writes and reads through the resource operations, the derived
// values for each master source, and the refusals that leave the coupling as it was.
#include "zmu/tasks/sync.h"

#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::tasks::SyncBlock;
using zmu::tasks::SyncResource;
using zmu::wire::GdC;

// Three axis records bound as the run-time binds them.
class Axes {
  public:
    Axes() : records_(3) {
        fake_motion::ctrlr_records.gdc = records_.data();
        zmu::tasks::SyncReset();
        for (int i = 0; i < 3; ++i) {
            GdC& g = records_[static_cast<std::size_t>(i)];
            g.dpfactor = 10.0 * (i + 1);
            g.rpfactor = 100.0 * (i + 1);
            g.dvfactor = 1000.0 * (i + 1);
        }
    }
    GdC& operator[](int i) { return records_[static_cast<std::size_t>(i)]; }

  private:
    std::vector<GdC> records_;
};

std::int32_t WriteI(std::int32_t p, std::int32_t axis, std::int32_t v) {
    return SYNCWriteResource({p, axis}, &v, sizeof v);
}
std::int32_t WriteD(std::int32_t p, std::int32_t axis, double v) {
    return SYNCWriteResource({p, axis}, &v, sizeof v);
}
double ReadD(std::int32_t p, std::int32_t axis) {
    double v = -1;
    EXPECT_EQ(SYNCReadResource({p, axis}, &v, sizeof v), 4);
    return v;
}
std::int32_t ReadI(std::int32_t p, std::int32_t axis) {
    std::int32_t v = -1;
    EXPECT_EQ(SYNCReadResource({p, axis}, &v, sizeof v), 4);
    return v;
}

TEST(Sync, DerivedValuesFollowTheMasterSource) {
    Rig rig;
    Axes axes;
    const struct {
        std::int32_t source;
        const double* value;
        double factor, c_scale;
    } cases[] = {
        {0, &axes[2].dp, 30.0, 3000.0},
        {1, &axes[2].rp, 300.0, 3000.0},
        {2, &axes[2].aux, 7.0, 2000.0},  // the factor as written, C scaled by the own record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(WriteI(2, 1, 2), 4);
        EXPECT_EQ(WriteI(3, 1, c.source), 4);
        // Sources 0 and 1 take the factor from the master again.
        EXPECT_EQ(WriteD(7, 1, 7.0), 4);
        EXPECT_EQ(WriteD(4, 1, 1.5), 4);
        EXPECT_EQ(WriteD(5, 1, -2.0), 4);
        EXPECT_EQ(WriteD(6, 1, 0.25), 4);
        const SyncBlock& b = *zmu::tasks::SyncBlockOf(1);
        EXPECT_EQ(b.master_value, c.value);
        EXPECT_EQ(b.master_timescale, &axes[2].tsptr);
        EXPECT_EQ(b.factor, c.factor);
        EXPECT_EQ(b.a_scaled, 1.5 * c.factor);
        EXPECT_EQ(b.b_scaled, -2.0 * c.factor);
        EXPECT_EQ(b.c_scaled, 0.25 * c.c_scale);
        EXPECT_EQ(ReadI(2, 1), 2);
        EXPECT_EQ(ReadI(3, 1), c.source);
        EXPECT_EQ(ReadD(4, 1), 1.5);
        EXPECT_EQ(ReadD(5, 1), -2.0);
        EXPECT_EQ(ReadD(6, 1), 0.25);
        EXPECT_EQ(ReadD(7, 1), c.factor);
    }
}

TEST(Sync, CouplingAndItsRefusals) {
    Rig rig;
    Axes axes;
    // To itself with source 0: refused; with source 2: coupled.
    EXPECT_EQ(WriteI(2, 0, 0), 4);
    EXPECT_EQ(WriteI(1, 0, 1), 16);
    EXPECT_EQ(ReadI(1, 0), 0);
    EXPECT_EQ(WriteI(3, 0, 2), 4);
    EXPECT_EQ(WriteI(1, 0, 5), 4);
    EXPECT_EQ(ReadI(1, 0), 5);
    EXPECT_EQ(WriteI(1, 0, 1), 16) << "already coupled";
    EXPECT_EQ(WriteD(8, 0, 3.0), 16) << "no ratio change while coupled";
    EXPECT_EQ(ReadD(8, 0), 1.0);
    EXPECT_EQ(WriteI(1, 0, 0), 4);
    EXPECT_EQ(WriteD(8, 0, 2.5), 4);
    EXPECT_EQ(WriteI(1, 0, 3), 16) << "no such state";
    EXPECT_EQ(ReadI(1, 0), 0);
    // Source 1 resets the ratio.
    EXPECT_EQ(WriteI(3, 0, 1), 4);
    EXPECT_EQ(ReadD(8, 0), 1.0);
    // A master axis that does not exist: 0 stored, refused.
    EXPECT_EQ(WriteI(2, 0, 2), 4);
    for (std::int32_t bad : {3, -1, 26}) {
        EXPECT_EQ(WriteI(2, 0, bad), 16);
        EXPECT_EQ(ReadI(2, 0), 0);
    }
    // A source that does not exist: source 0 and ratio 1.0, refused.
    EXPECT_EQ(WriteI(3, 0, 2), 4);
    EXPECT_EQ(WriteD(8, 0, 4.0), 4);
    EXPECT_EQ(WriteI(3, 0, 9), 16);
    EXPECT_EQ(ReadI(3, 0), 0);
    EXPECT_EQ(ReadD(8, 0), 1.0);
}

// Every write that changes the block is posted to the profile generator once, with the block's
// derived values of that moment; an accepted write of the state marks it a new coupling (or its
// end), other parameters a change of the values; refused writes hand nothing over.
TEST(Sync, WritesAreHandedToTheProfileGeneratorOnce) {
    Rig rig;
    Axes axes;
    struct Step {
        const char* what;
        std::int32_t parameter;
        double value;
        std::int32_t answer;
        bool handed;
        bool restart;
        std::int32_t state;  // of the block handed over
    };
    const Step steps[] = {
        {"master", 2, 2, 4, true, false, 0},
        {"start", 4, 1.5, 4, true, false, 0},
        {"arm", 1, 1, 4, true, true, 1},
        {"arm again", 1, 5, 16, false, false, 0},
        {"a value while coupled", 5, 2.0, 4, true, false, 1},
        {"the ratio while coupled", 8, 3.0, 16, false, false, 0},
        {"off", 1, 0, 4, true, true, 0},
        {"arm once", 1, 5, 4, true, true, 5},
        {"no such state", 1, 3, 16, false, false, 0},
    };
    using fake_motion::posted_syncs;
    EXPECT_TRUE(posted_syncs.empty()) << "nothing written yet";
    EXPECT_GE(fake_motion::posts_cleared, 1) << "the reset drops what was posted";
    zmu::motion::MasterSync taken;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        posted_syncs.clear();
        const std::int32_t answer = s.parameter <= 3
                                        ? WriteI(s.parameter, 1, static_cast<std::int32_t>(s.value))
                                        : WriteD(s.parameter, 1, s.value);
        EXPECT_EQ(answer, s.answer);
        ASSERT_EQ(posted_syncs.size(), s.handed ? 1u : 0u) << "handed over once";
        if (!s.handed) continue;
        EXPECT_EQ(posted_syncs[0].axis, 1);
        taken = posted_syncs[0].sync;
        EXPECT_EQ(taken.state, s.state);
        EXPECT_EQ(taken.restart, s.restart);
        EXPECT_EQ(taken.master, 2);
        EXPECT_EQ(taken.master_value, &axes[2].dp);
        if (s.parameter != 2) {
            EXPECT_EQ(taken.start, 1.5 * 30.0);
        }
    }
    EXPECT_EQ(taken.offs2, 2.0 * 30.0) << "the value written while coupled stays";
    // The whole block, converted: offsets and C scaled, the ratio as written.
    const SyncBlock& b = *zmu::tasks::SyncBlockOf(1);
    EXPECT_EQ(taken.start, b.a_scaled);
    EXPECT_EQ(taken.offs2, b.b_scaled);
    EXPECT_EQ(taken.scale, b.c_scaled);
    EXPECT_EQ(taken.ratio, b.ratio);
    // Two writes before a sample: both posted in order, the state write as a new coupling, the
    // later value after it (the profile generator keeps the new coupling, mastersync.h).
    posted_syncs.clear();
    ASSERT_EQ(WriteI(1, 1, 0), 4);
    ASSERT_EQ(WriteD(5, 1, 4.0), 4);
    ASSERT_EQ(posted_syncs.size(), 2u);
    EXPECT_TRUE(posted_syncs[0].sync.restart) << "the state write";
    EXPECT_FALSE(posted_syncs[1].sync.restart);
    EXPECT_EQ(posted_syncs[1].sync.offs2, 4.0 * 30.0);
    // Writes for two axes: each posted for its own axis.
    posted_syncs.clear();
    ASSERT_EQ(WriteD(5, 1, 5.0), 4);
    ASSERT_EQ(WriteI(2, 0, 2), 4);
    ASSERT_EQ(posted_syncs.size(), 2u);
    EXPECT_EQ(posted_syncs[0].axis, 1);
    EXPECT_EQ(posted_syncs[1].axis, 0);
}

TEST(Sync, UnknownParametersAxesAndSmallDestinations) {
    Rig rig;
    Axes axes;
    for (std::int32_t p : {0, 9, -1}) {
        EXPECT_EQ(WriteD(p, 0, 1.0), 1);
        std::int32_t v = -1;
        EXPECT_EQ(SYNCReadResource({p, 0}, &v, sizeof v), 1);
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(WriteI(2, 3, 0), 16) << "axis 3 of 3";
    EXPECT_EQ(WriteI(2, -1, 0), 16);
    // A double never lands in a 4-byte destination, an int32 value needs 4 bytes.
    std::uint8_t small[8];
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(SYNCReadResource({4, 0}, small, 4), 16);
    for (std::uint8_t b : small) EXPECT_EQ(b, 0xEE);
    const std::int16_t half = 1;
    EXPECT_EQ(SYNCWriteResource({2, 0}, &half, sizeof half), 16);
    // Without axis records every write is refused.
    fake_motion::ctrlr_records.gdc = nullptr;
    EXPECT_EQ(WriteI(2, 0, 1), 16);
    GdC alone{};
    EXPECT_EQ(GetSyncParams(&alone), 16);
}

}  // namespace
}  // namespace tasks_test
