// Transformation objects through the object interface (object type 1300), and the contour
// segment list.
#include "zmu/tasks/transform.h"

#include <cmath>
#include <vector>

#include "task_fixture.h"
#include "zmu/tasks/objects.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;
using zmu::wire::TcData;

// Drives the transforms through HandleATDescriptor() and compares the answers with the TcData
// record and the lookup functions; the last test runs the segment list directly. TcRig wraps the
// descriptor calls, and Compensating() brings a transform to the active state from which many
// tests start. An answer of 4 only says that the item was handled: whether a setting was taken
// shows in the record's errors or state. Both object lists are released before ~Rig() calls
// NCFreeMemory().
struct TcRig : Rig {
    TcRig() {
        gcncp.NOA = 4;
        TcObjListInit();
        CornerGeoObjListInit();
    }
    ~TcRig() {
        zmu::tasks::TcObjListExit();
        zmu::tasks::ZpwObjListExit();
    }
    // The handle starts at 0 and HandleATDescriptor() fills it in, so a test that wants to see it
    // must keep its own descriptor instead of using the wrappers.
    static ATDescriptor D(std::int32_t at, std::int32_t dn, std::int32_t i, std::int32_t si) {
        return {0, at, 0, zmu::wire::kBnTransform, dn, i, si};
    }
    std::int32_t WriteInt(std::int32_t dn, std::int32_t i, std::int32_t si, std::int32_t v) {
        ATDescriptor d = D(zmu::wire::kAtWrite, dn, i, si);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t WriteDbl(std::int32_t dn, std::int32_t i, std::int32_t si, double v) {
        ATDescriptor d = D(zmu::wire::kAtWrite, dn, i, si);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t ReadInt(std::int32_t dn, std::int32_t i, std::int32_t si, std::int32_t& v) {
        ATDescriptor d = D(zmu::wire::kAtRead, dn, i, si);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t ReadDbl(std::int32_t i, std::int32_t si, double& v) {
        ATDescriptor d = D(zmu::wire::kAtRead, 1, i, si);
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    // A transform of axes 0 and 1 with tool radius r on side `side`, switched on.
    TcData* Compensating(std::int32_t i, double r, bool left) {
        EXPECT_EQ(WriteInt(1, i, 4, 0), 4);
        EXPECT_EQ(WriteInt(1, i, 5, 1), 4);
        EXPECT_EQ(WriteDbl(1, i, 7, r), 4);
        // The sub-index picks the side, 9 for left and 10 for right; the value written is 0 in
        // both cases.
        EXPECT_EQ(WriteInt(1, i, left ? 9 : 10, 0), 4);
        // Activation comes last: it needs both axes, and axis or side changes are refused once the
        // transform is active.
        EXPECT_EQ(WriteInt(1, i, 3, 1), 4);
        // Mask 0x3 is bits 0 and 1, the X and Y axes set above. The lookup goes by axes and not by
        // i.
        return zmu::tasks::GetTcObjData(0x3);
    }
};

TEST(Transform, SetUpFindsTheObjectOfTheAxisPair) {
    TcRig rig;
    EXPECT_EQ(zmu::tasks::GetTcObjData(0x3), nullptr) << "no transform yet";
    TcData* t = rig.Compensating(1, 2.5, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, 1);
    EXPECT_EQ(t->axismask, 0x3);
    EXPECT_EQ(t->state, zmu::wire::kTcActive);
    EXPECT_EQ(t->valueA, 2.5);
    // Table index 0 is selected here, so writing value A also stored it in entry 0 of the table.
    EXPECT_EQ(t->tableA[0], 2.5);
    EXPECT_EQ(t->direction, -1.0);
    EXPECT_EQ(t->errors, 0);
    EXPECT_EQ(zmu::tasks::GetTcObjData(0x7), t) << "the pair within a wider mask";
    // 0x5 holds axes 0 and 2. Axis 1 of the pair is missing, so nothing is found.
    EXPECT_EQ(zmu::tasks::GetTcObjData(0x5), nullptr);
    EXPECT_EQ(zmu::tasks::GetTcObjSingle(0x2), t);
    EXPECT_EQ(zmu::tasks::GetTcObjSingle(0x4), nullptr);
    double a = 0;
    EXPECT_EQ(rig.ReadDbl(1, 7, a), 4);
    EXPECT_EQ(a, 2.5);
    std::int32_t v = 0;
    EXPECT_EQ(rig.ReadInt(1, 1, 3, v), 4);
    EXPECT_EQ(v, 1);
}

// Refused settings set error bit 0 and still answer 4; items outside the table answer 1.
TEST(Transform, SettingsAndTheirRefusals) {
    struct Case {
        const char* name;
        std::int32_t si;
        double value;
        bool dbl;
        bool active;  // made while the transform is active
        std::int32_t answer;
        std::int32_t errors;
    };
    // The rows sit on the edges of each range: table index 1023 is the last one accepted and 1024
    // the first refused. 1e300 is finite and still refused, so ruling out NaN and infinity is not
    // enough for values A and B. Sub-indices 6 and 13 answer 1 and leave the error word at 0.
    const Case cases[] = {
        {"value A -0.5", 7, -0.5, true, false, 4, 1},
        {"value A 0.5", 7, 0.5, true, false, 4, 0},
        {"value A NaN", 7, std::nan(""), true, false, 4, 1},
        {"value A infinite", 7, HUGE_VAL, true, false, 4, 1},
        {"value A 1e300", 7, 1e300, true, false, 4, 1},
        {"value B NaN", 12, std::nan(""), true, false, 4, 1},
        {"value B -1e300", 12, -1e300, true, false, 4, 1},
        {"table index 1024", 8, 1024, false, false, 4, 1},
        {"table index 1023", 8, 1023, false, false, 4, 0},
        {"table index while active", 8, 3, false, true, 4, 1},
        {"X axis while active", 4, 2, false, true, 4, 1},
        {"X axis 26", 4, 26, false, false, 4, 1},
        {"side while active", 9, 0, false, true, 4, 1},
        {"sub-index 6", 6, 0, false, false, 1, 0},
        {"sub-index 13", 13, 0, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps an error bit set by one case out of the next.
        TcRig rig;
        TcData* t = rig.Compensating(1, 1.0, false);
        ASSERT_NE(t, nullptr);
        // Compensating() leaves the transform active, which would by itself refuse some of these
        // settings, such as the table index.
        if (!c.active) {
            ASSERT_EQ(rig.WriteInt(1, 1, 3, 0), 4);
        }
        const std::int32_t answer = c.dbl ? rig.WriteDbl(1, 1, c.si, c.value)
                                          : rig.WriteInt(1, 1, c.si, static_cast<int>(c.value));
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(t->errors, c.errors) << c.name;
    }
}

TEST(Transform, TableIndexLoadsTheEntries) {
    TcRig rig;
    TcData* t = rig.Compensating(1, 1.0, false);
    // The table index can only be changed while the transform is off.
    ASSERT_EQ(rig.WriteInt(1, 1, 3, 0), 4);
    ASSERT_EQ(rig.WriteInt(1, 1, 8, 1023), 4);
    ASSERT_EQ(rig.WriteDbl(1, 1, 7, 0.75), 4);
    ASSERT_EQ(rig.WriteDbl(1, 1, 12, -3.0), 4);
    // Going back to entry 0 reloads what it held: 1.0 from Compensating() and 0.0 for value B,
    // which was not written there. The 0.75 and -3.0 went to entry 1023 and come back when it is
    // selected again.
    ASSERT_EQ(rig.WriteInt(1, 1, 8, 0), 4);
    EXPECT_EQ(t->valueA, 1.0);
    EXPECT_EQ(t->valueB, 0.0);
    ASSERT_EQ(rig.WriteInt(1, 1, 8, 1023), 4);
    EXPECT_EQ(t->valueA, 0.75);
    EXPECT_EQ(t->valueB, -3.0);
    EXPECT_EQ(t->errors, 0);
}

TEST(Transform, ActivationNeedsBothAxes) {
    TcRig rig;
    ASSERT_EQ(rig.WriteInt(1, 1, 4, 0), 4);
    // The write answers 4 although the transform stays off, so only reading the state back shows
    // the refusal.
    ASSERT_EQ(rig.WriteInt(1, 1, 3, 1), 4);
    std::int32_t state = -1;
    ASSERT_EQ(rig.ReadInt(1, 1, 3, state), 4);
    EXPECT_EQ(state, 0) << "Y is still -1";
}

TEST(Transform, PlaneAxesAndDefaultTransform) {
    TcRig rig;
    EXPECT_EQ(zmu::tasks::GetTcXAxisNr(), 0);
    EXPECT_EQ(zmu::tasks::GetTcYAxisNr(), 1);
    EXPECT_EQ(zmu::tasks::GetTcZAxisNr(), 2);
    // X takes Y's number: Y takes the old X.
    EXPECT_EQ(rig.WriteInt(0, 2, 0, 1), 4);
    EXPECT_EQ(zmu::tasks::GetTcXAxisNr(), 1);
    EXPECT_EQ(zmu::tasks::GetTcYAxisNr(), 0);
    // Swaps the axes back to X 0 and Y 1 before the plane is chosen.
    EXPECT_EQ(rig.WriteInt(0, 2, 0, 0), 4);
    // Plane 18 turns the axes round: X becomes 2, Y becomes 0 and Z becomes 1.
    EXPECT_EQ(rig.WriteInt(0, 3, 0, 18), 4);
    EXPECT_EQ(zmu::tasks::GetTcXAxisNr(), 2);
    EXPECT_EQ(zmu::tasks::GetTcYAxisNr(), 0);
    EXPECT_EQ(zmu::tasks::GetTcZAxisNr(), 1);
    // I 0 in plane 18 addresses transform 2.
    ATDescriptor d = TcRig::D(zmu::wire::kAtWrite, 1, 0, 4);
    std::int32_t axis = 3;
    ASSERT_EQ(HandleATDescriptor(&d, &axis, sizeof axis, 1), 4);
    EXPECT_NE(d.handle, 0);
    std::int32_t v = 0;
    // Reading through I 2 shows that the write with I 0 reached that transform: its X axis is now
    // 3.
    ASSERT_EQ(rig.ReadInt(1, 2, 4, v), 4);
    EXPECT_EQ(v, 3);
    gcncp.NOA = 2;
    EXPECT_EQ(rig.WriteInt(0, 3, 0, 19), 16) << "plane 19 with two axes";
    // The first 16 is the plane number written, the second the answer to a refused plane. An item
    // that does not exist, such as I 7 below, answers 1.
    EXPECT_EQ(rig.WriteInt(0, 3, 0, 16), 16);
    EXPECT_EQ(rig.WriteInt(0, 7, 0, 0), 1);
    double angle = 12.5;
    ATDescriptor r = TcRig::D(zmu::wire::kAtWrite, 0, 20, 0);
    ASSERT_EQ(HandleATDescriptor(&r, &angle, sizeof angle, 1), 4);
    EXPECT_EQ(GetRotAngle(), 12.5);
    ASSERT_EQ(rig.WriteInt(0, 11, 0, 0), 4);
    EXPECT_EQ(GetRotAngle(), 0.0) << "initialise";
}

// Reset all (I 12) clears the transforms' state and latched X and Y, keeps Z, and empties the
// spline pool's word of points in use; initialise (I 11) leaves the pool alone.
TEST(Transform, ResetAllEmptiesTheSplinePool) {
    TcRig rig;
    fake_motion::pool.count = 7;
    fake_motion::pool.blocksize = 3;
    ASSERT_EQ(rig.WriteInt(0, 11, 0, 0), 4);
    EXPECT_EQ(fake_motion::pool.count, 7) << "initialise";
    ASSERT_EQ(rig.WriteInt(0, 12, 0, 0), 4);
    EXPECT_EQ(fake_motion::pool.count, 0) << "reset all";
    EXPECT_EQ(fake_motion::pool.blocksize, 3) << "only the points in use";
}

// Switching compensation off while a segment is pending flushes it first.
TEST(Transform, DeactivationFlushesThePendingSegment) {
    TcRig rig;
    // Static, so that the lambda can reach it without a capture; it outlives the test and is
    // therefore emptied first.
    static std::vector<TcData*> flushed;
    flushed.clear();
    fake_motion::execute_last_prof = [](TcData* t) {
        flushed.push_back(t);
        // The double clears the pending bit itself, so the state ends at 0 once the active bit is
        // gone too.
        t->state &= ~zmu::wire::kTcPending;
    };
    TcData* t = rig.Compensating(1, 1.0, false);
    ASSERT_EQ(rig.WriteInt(1, 1, 3, 0), 4);
    EXPECT_TRUE(flushed.empty()) << "nothing pending";
    ASSERT_EQ(rig.WriteInt(1, 1, 3, 1), 4);
    t->state |= zmu::wire::kTcPending;
    ASSERT_EQ(rig.WriteInt(1, 1, 3, 0), 4);
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0], t);
    EXPECT_EQ(t->state, 0);
    t->state = zmu::wire::kTcActive | zmu::wire::kTcPending;
    // Mask 0x1 names the X axis alone, and that is enough to reach the transform of axes 0 and 1.
    // The active bit survives.
    ClearTransformSpoolState(0x1);
    EXPECT_EQ(t->state, zmu::wire::kTcActive) << "a cleared spooler drops the pending segment";
}

// Queued segments run in their order, up to the first free object; after a clean the objects are
// reused, and a segment beyond them still runs after them.
TEST(ZpwList, QueuedSegmentsRunInOrderAndObjectsAreReused) {
    TcRig rig;
    static std::vector<std::int32_t> ran;
    auto run = [](const zmu::wire::StoredSegment& s) { ran.push_back(s.n); };
    auto queue = [](std::int32_t n) {
        zmu::wire::StoredSegment s;
        s.n = n;
        return zmu::tasks::ZpwQueue(s);
    };
    for (int round = 0; round < 3; ++round) {
        ran.clear();
        // Rounds queue 2, 3 and 4 segments, so each later round first reuses the cleaned objects
        // and then needs one more.
        const int count = 2 + round;
        // Numbers differ between rounds (0 and 1, then 10 to 12, then 20 to 23), so a segment left
        // over from an earlier round would show up in the comparison.
        for (int k = 0; k < count; ++k) ASSERT_TRUE(queue(10 * round + k));
        zmu::tasks::ZpwProcessList(run);
        std::vector<std::int32_t> want;
        for (int k = 0; k < count; ++k) want.push_back(10 * round + k);
        EXPECT_EQ(ran, want) << "round " << round;
        zmu::tasks::ZpwClean();
        ran.clear();
        // After the clean the same call must run nothing, although the objects remain for the next
        // round.
        zmu::tasks::ZpwProcessList(run);
        EXPECT_TRUE(ran.empty());
    }
}

}  // namespace
}  // namespace tasks_test
