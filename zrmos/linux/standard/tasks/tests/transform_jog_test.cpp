// Transformation objects beside the motion commands: the jog follow-up of the latched positions
// and the virtual axes a transform may take.
#include <cstdint>

#include "task_fixture.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/transform.h"
#include "zmu/wire/sysglobal.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;

// Checks the jog follow-up of a transform and which axis numbers it accepts. The tests set up
// transform 1 through descriptor writes, then call the transform functions directly or look at its
// record. A refused write still answers 4, so Errors() has to be read to learn the outcome.
// ~JogRig() releases the transform list before ~Rig() calls NCFreeMemory().
struct JogRig : Rig {
    JogRig() {
        gcncp.NOA = 3;
        fake_motion::ctrlr_records.sysglobal = &sysglobal;
        TcObjListInit();
    }
    ~JogRig() { zmu::tasks::TcObjListExit(); }
    std::int32_t Write(std::int32_t si, std::int32_t v) {
        ATDescriptor d{0, 2, 3, zmu::wire::kBnTransform, 1, 1, si};
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t Errors() {
        ATDescriptor d{0, 1, 3, zmu::wire::kBnTransform, 1, 1, 1};
        std::int32_t v = -1;
        HandleATDescriptor(&d, &v, sizeof v, 1);
        return v;
    }
    zmu::wire::SysGlobal sysglobal{};
};

TEST(TransformJog, FollowUpOfTheLatchedPositions) {
    JogRig rig;
    ASSERT_EQ(rig.Write(4, 0), 4);
    ASSERT_EQ(rig.Write(5, 1), 4);
    zmu::wire::TcData* t = zmu::tasks::GetTcObjData(0x3);
    ASSERT_NE(t, nullptr);
    // The motion command's latch slots and its latched positions.
    t->xslot = 0;
    t->yslot = 1;
    t->lastx = 2.0;
    t->lasty = -1.0;
    EXPECT_EQ(zmu::tasks::ClearTCperJog(0), 0.0) << "inactive: no change";
    ASSERT_EQ(rig.Write(3, 1), 4);  // active: the latched positions go into the table
    EXPECT_EQ(t->pendpos[0], 2.0);
    t->pendpos[0] = 7.5;  // the transformation moved X
    t->state |= zmu::wire::kTcPending;
    // The result is the way moved since the latch, 7.5 - 2.0 = 5.5. The call also brings lastx up
    // to 7.5 and clears the pending bit, so the next call gives 0.
    EXPECT_EQ(zmu::tasks::ClearTCperJog(0), 5.5);
    EXPECT_EQ(t->lastx, 7.5);
    EXPECT_EQ(t->state & zmu::wire::kTcPending, 0);
    EXPECT_EQ(zmu::tasks::ClearTCperJog(0), 0.0) << "taken once";
    EXPECT_EQ(zmu::tasks::ClearTCperJog(1), 0.0);
    EXPECT_EQ(zmu::tasks::ClearTCperJog(2), 0.0) << "an axis of no transform";
    EXPECT_EQ(zmu::tasks::ClearTCperJog(-1), 0.0);
    EXPECT_EQ(zmu::tasks::ClearTCperJog(99), 0.0);
}

TEST(TransformJog, VirtualAxesBehindTheRealOnes) {
    JogRig rig;
    EXPECT_EQ(rig.Write(11, 26), 4);
    EXPECT_EQ(rig.Errors() & 1, 1) << "no virtual axes: 26 is refused";
    // With two virtual axes the limit moves from 26 to 28: 27 passes below, 28 is refused.
    rig.sysglobal.virtualaxes = 2;
    // Zeroes the item Errors() reads, so that the next check shows the outcome of writing 27
    // alone.
    ASSERT_EQ(rig.Write(1, 0), 4);
    EXPECT_EQ(rig.Write(4, 27), 4);
    EXPECT_EQ(rig.Errors() & 1, 0);
    EXPECT_NE(zmu::tasks::GetTcObjSingle(1u << 27), nullptr);
    EXPECT_EQ(rig.Write(5, 28), 4);
    EXPECT_EQ(rig.Errors() & 1, 1);
}

}  // namespace
}  // namespace tasks_test
