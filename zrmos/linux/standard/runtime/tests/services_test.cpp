// The service tables of a loaded module: every entry of the axis controllers' table
// (CtrlrServices), the profile generator's table (ProfileServices) and the task library's table
// (TaskServices) is the function of the part that owns it, so no entry is left doing nothing for
// a function that is built; the entries whose part is not built refuse with a log line. And the
// loop commands that go through them reach the axis controllers: host command 31 closes the
// loop of an axis, 32 opens it, 2004 closes it at the present velocity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/axisenv.h"
#include "startup/bind.h"
#include "board_fixture.h"
#include "board/boarddev.h"
#include "cycle/controllerreset.h"
#include "cycle/cycletimes.h"
#include "drivers/encoder.h"
#include "drivers/sdi.h"
#include "cycle/interrupts.h"
#include "machine/mf.h"
#include "module.h"
#include "mxi_test_host.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "machine/sysvar.h"
#include "board/timers.h"
#include "zmu/board/kernel.h"
#include "drivers/sdi.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/mastersync.h"
#include "zmu/motion/objecthandles.h"
#include "zmu/motion/path.h"
#include "zmu/tasks/sync.h"
#include "zmu/motion/profile.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spooler.h"
#include "zmu/motion/transformation.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/resource.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/services.h"
#include "zmu/tasks/transform.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace motion = zmu::motion;
namespace tasks = zmu::tasks;
namespace ecmaster = zmu::ecmaster;
namespace wire = zmu::wire;

// One table entry: its name, what it holds and what it must hold.
struct Entry {
    const char* name;
    const void* bound;
    const void* expected;
};

template <class T>
const void* Addr(T* p) {
    return reinterpret_cast<const void*>(p);
}

void ExpectEntries(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        EXPECT_NE(e.bound, nullptr) << e.name;
        EXPECT_EQ(e.bound, e.expected) << e.name;
    }
}

// Every table entry is a pointer; a new entry changes the size and must get its row below.
constexpr std::size_t kPointer = sizeof(void (*)());
static_assert(sizeof(motion::CtrlrServices) == 7 * kPointer);
static_assert(sizeof(motion::ProfileServices) == 4 * kPointer);
static_assert(sizeof(ecmaster::EcServices) == 1 * kPointer);
static_assert(sizeof(tasks::TaskServices) == 27 * kPointer);
static_assert(sizeof(motion::CtrlrRecords) == 7 * kPointer);
static_assert(sizeof(ecmaster::EcRecords) == 3 * kPointer);
static_assert(sizeof(tasks::TaskRecords) == 3 * kPointer);

class Services : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(b.Load(), 0); }

    Board b{{{"NumberAxis", "4"}}};
};

TEST_F(Services, TheAxisControllersTableHoldsTheFunctionOfEachPart) {
    const motion::CtrlrServices& s = motion::CtrlrServicesOf();
    ExpectEntries({
        {"UpdateMotorType", Addr(s.UpdateMotorType), Addr(binding::UpdateMotorType)},
        {"ZRMOSTerminate", Addr(s.ZRMOSTerminate), Addr(ZRMOSTerminate)},
        {"ProcStop_", Addr(s.ProcStop_), Addr(ProcStop_)},
        {"InterruptActive", Addr(s.InterruptActive), Addr(InterruptActive)},
        {"verbose", s.verbose, &ZRMOSVerbose},
        {"rt_mutex", s.rt_mutex, &zrmos_rt_mutex},
        {"AxisBootKeysOf", Addr(s.AxisBootKeysOf), Addr(binding::AxisBootKeysOf)},
    });
    // The controller's shared records, bound here once for every library above.
    const motion::CtrlrRecords& r = motion::CtrlrRecordsOf();
    ExpectEntries({
        {"sysglobal", r.sysglobal, SysGlobal},
        {"gdc", r.gdc, GdC},
        {"cncp", r.cncp, &gcncp},
        {"osinfo", r.osinfo, &tosinfos},
        {"axiscom", r.axiscom, axiscom},
        {"motortypeoptions", r.motortypeoptions, MotorTypeOptions},
        {"status", r.status, ZmuStatus},
    });
    // The handles that spooler functions carry are the task library's object handle table.
    EXPECT_EQ(motion::ObjectHandlesOf(), &tasks::ObjectHandleTable());
}

// The EtherCAT master's stop resets the controller through the run-time's whole reset, not the
// axis controllers' part of it.
TEST_F(Services, TheEtherCatMastersResetIsTheRunTimesControllerReset) {
    ExpectEntries({
        {"ControllerReset", Addr(ecmaster::EcServicesOf().ControllerReset), Addr(ControllerReset)},
    });
    const ecmaster::EcRecords& r = ecmaster::EcRecordsOf();
    ExpectEntries({
        {"window", r.window, zmu_board_exports()->allocator},
        {"display_error", r.display_error, &tasks::ec_display_error},
    });
}

TEST_F(Services, TheDriveLayerIsTheTaskLibrarysDs402Layer) {
    for (int a = 0; a < motion::kAxisRecords; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(motion::DriveOn(a), &ecmaster::ec_ds402_drive());
    }
}

// The transforms that accesses make are the axis controllers' transformations, found as the
// object list finds them, and the list's plane settings and rotation are the plane record that
// the contour segments read.
TEST_F(Services, TheTransformationObjectsAreTheAxisControllersTransformations) {
    const auto write = [](std::int32_t dn, std::int32_t i, std::int32_t si, auto value) {
        wire::ATDescriptor d{0, wire::kAtWrite, 0, wire::kBnTransform, dn, i, si};
        return HandleATDescriptor(&d, &value, sizeof value, 1);
    };
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        EXPECT_EQ(write(1, 1, 4, std::int32_t{0}), 4);  // transform 1: X axis 0
        EXPECT_EQ(write(1, 1, 5, std::int32_t{1}), 4);  // Y axis 1
        EXPECT_EQ(write(1, 2, 4, std::int32_t{1}), 4);  // transform 2: axes 1, 2
        EXPECT_EQ(write(1, 2, 5, std::int32_t{2}), 4);
        EXPECT_EQ(write(0, 3, 0, std::int32_t{18}), 4);  // plane 18
        EXPECT_EQ(write(0, 20, 0, 30.0), 4);             // rotation and its centre
        EXPECT_EQ(write(0, 21, 0, 1.5), 4);
        EXPECT_EQ(write(0, 22, 0, -2.5), 4);
    });
    for (std::uint32_t mask : {0x3u, 0x6u, 0x7u, 0x5u, 0x0u}) {
        SCOPED_TRACE(mask);
        motion::Transformation* t = motion::TransformationWithin(mask);
        EXPECT_EQ(t != nullptr ? &t->Record() : nullptr, tasks::GetTcObjData(mask));
    }
    for (int axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        motion::Transformation* t = motion::TransformationOn(1u << axis);
        EXPECT_EQ(t != nullptr ? &t->Record() : nullptr, tasks::GetTcObjSingle(1u << axis));
        // A jog of the axis takes its follow-up from that transform object.
        if (t != nullptr) {
            EXPECT_NE(dynamic_cast<tasks::TcObj*>(t), nullptr);
        }
    }
    const motion::TransformationPlane& p = motion::TransformationPlaneOf();
    EXPECT_EQ(p.x, 2) << "plane 18 begins with Z";
    EXPECT_EQ(p.x, tasks::GetTcXAxisNr());
    EXPECT_EQ(p.y, tasks::GetTcYAxisNr());
    EXPECT_EQ(p.z, tasks::GetTcZAxisNr());
    EXPECT_EQ(p.maxradiusdiff, tasks::GetMaxRadiusDiff());
    EXPECT_EQ(p.rotangle, 30.0);
    EXPECT_EQ(p.rotcx, 1.5);
    EXPECT_EQ(p.rotcy, -2.5);
}

TEST_F(Services, TheProfileGeneratorsTableHoldsTheUserVariablesAndTheRunTimesServices) {
    const motion::ProfileServices& s = motion::ProfileServicesOf();
    ExpectEntries({
        {"ci", s.ci, MxiDev->CI},
        {"cd", s.cd, MxiDev->CD},
        {"PostSpecialCommand", Addr(s.PostSpecialCommand), Addr(PostSpecialCommand)},
        {"MFWrIrqPc", Addr(s.MFWrIrqPc), Addr(MFWrIrqPc)},
    });
    // The sample's resource writes go to the task library's handle table.
    EXPECT_EQ(motion::ObjectHandlesOf(), &tasks::ObjectHandleTable());
    // A write of the synchronisation parameters posts the axis's coupling to the profile
    // generator, which takes it once (the sample held off meanwhile).
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        zmu::board::MutexGuard rt(zrmos_rt_mutex);
        const std::int32_t master = 2;
        EXPECT_EQ(SYNCWriteResource({tasks::kSyncMasterAxis, 1}, &master, sizeof master), 4);
        EXPECT_TRUE(motion::AnyMasterSyncPosted());
        motion::MasterSync m;
        ASSERT_TRUE(motion::TakePostedMasterSync(1, m));
        EXPECT_EQ(m.master, 2);
        EXPECT_EQ(m.master_value, &GdC[2].dp);
        EXPECT_FALSE(m.restart) << "a value, no new coupling";
        EXPECT_FALSE(motion::AnyMasterSyncPosted());
        EXPECT_FALSE(motion::TakePostedMasterSync(1, m));
    });
    // The cam list is the set of spindle compensations the sample runs at its end.
    EXPECT_EQ(motion::CompensationOf(),
              static_cast<motion::PositionCompensation*>(tasks::ListElCamObjects));
    // A task's current-line word is its record's current source line; no word outside 0..3.
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(motion::TaskLineWord(t), &GdNcs[t].tskline) << t;
    EXPECT_EQ(motion::TaskLineWord(kTasks), nullptr);
    EXPECT_EQ(motion::TaskLineWord(-1), nullptr);
    // A task runs while its state word says running, also while it waits for its next tick.
    const struct {
        std::int32_t state;
        bool runs;
    } states[] = {{kNcRunning, true}, {kNcRunning | kNcWaitTick, true}, {kNcStopped, false}};
    for (int t = 0; t < kTasks; ++t) {
        const std::int32_t kept = GdNcs[t].tskstate;
        for (const auto& c : states) {
            GdNcs[t].tskstate = c.state;
            EXPECT_EQ(motion::TaskRuns(t), c.runs) << t << " " << c.state;
        }
        GdNcs[t].tskstate = kept;
    }
    EXPECT_FALSE(motion::TaskRuns(kTasks));
    EXPECT_FALSE(motion::TaskRuns(-1));
}

TEST_F(Services, TheTaskLibrarysTableHoldsTheMachineFunctionsAndSystemVariables) {
    const tasks::TaskServices& s = tasks::TaskServicesOf();
    ExpectEntries({
        {"MFWrLedRd", Addr(s.MFWrLedRd), Addr(MFWrLedRd)},
        {"MFWrLedYl", Addr(s.MFWrLedYl), Addr(MFWrLedYl)},
        {"MFWrLedGn", Addr(s.MFWrLedGn), Addr(MFWrLedGn)},
        {"MFRdLedRd", Addr(s.MFRdLedRd), Addr(MFRdLedRd)},
        {"MFRdLedYl", Addr(s.MFRdLedYl), Addr(MFRdLedYl)},
        {"MFRdLedGn", Addr(s.MFRdLedGn), Addr(MFRdLedGn)},
        {"MFRdIrqPc", Addr(s.MFRdIrqPc), Addr(MFRdIrqPc)},
        {"MFCncTaskControl", Addr(s.MFCncTaskControl), Addr(MFCncTaskControl)},
        {"MFaqrDouble", Addr(s.MFaqrDouble), Addr(MFaqrDouble)},
        {"MFaqrInt", Addr(s.MFaqrInt), Addr(MFaqrInt)},
        {"MFaqrBool", Addr(s.MFaqrBool), Addr(MFaqrBool)},
        {"MFaqwDouble", Addr(s.MFaqwDouble), Addr(MFaqwDouble)},
        {"MFaqwInt", Addr(s.MFaqwInt), Addr(MFaqwInt)},
        {"MFaqwBool", Addr(s.MFaqwBool), Addr(MFaqwBool)},
        {"MFaqrIntNdx", Addr(s.MFaqrIntNdx), Addr(MFaqrIntNdx)},
        {"MFaqwIntNdx", Addr(s.MFaqwIntNdx), Addr(MFaqwIntNdx)},
        {"MFaqrDoubleNdx", Addr(s.MFaqrDoubleNdx), Addr(MFaqrDoubleNdx)},
        {"MFaqwDoubleNdx", Addr(s.MFaqwDoubleNdx), Addr(MFaqwDoubleNdx)},
        {"MFraFromQPL", Addr(s.MFraFromQPL), Addr(MFraFromQPL)},
        {"MFrs", Addr(s.MFrs), Addr(MFrs)},
        {"MFshpFromQPL", Addr(s.MFshpFromQPL), Addr(MFshpFromQPL)},
        {"MFshpPendingFromQPL", Addr(s.MFshpPendingFromQPL), Addr(MFshpPendingFromQPL)},
        {"WaitForSample", Addr(s.WaitForSample), Addr(WaitForSample)},
        {"SetTableIndexToAoTables", Addr(s.SetTableIndexToAoTables), Addr(SetTableIndexToAoTables)},
        {"sdi_write_mcp", Addr(s.sdi_write_mcp), Addr(sdi_write_mcp)},
        {"timer_low_speed", s.timer_low_speed, &TimerLowSpeed},
        {"BootKeyIndexNumber", Addr(s.BootKeyIndexNumber), Addr(binding::BootKeyIndexNumber)},
    });
    const tasks::TaskRecords& r = tasks::TaskRecordsOf();
    ExpectEntries({
        {"mxidev", r.mxidev, MxiDev},
        {"dac_channel4", r.dac_channel4, &DAC8555_CH4},
        {"prog_status_low", r.prog_status_low, &ZrmosProgStatusLow},
    });
}

// The drive services on an axis that no drive is bound to: nothing is posted that a host
// command or a task step would wait for, and the output word stays.
TEST_F(Services, DriveServicesOnAnAxisWithoutADrivePostNothingToWaitFor) {
    struct Call {
        const char* name;
        std::function<void()> call;
    };
    const Call calls[] = {
        {"drive open loop", [] { motion::DriveOn(0)->OpenLoop(GdC[0], 0); }},
        {"drive close loop", [] { motion::DriveOn(0)->CloseLoop(GdC[0]); }},
        {"drive position in", [] { motion::DriveOn(0)->ReadPosition(GdC[0]); }},
        {"drive set-point out", [] { motion::DriveOn(0)->WriteSetPoint(GdC[0]); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        GdC[0].mcp = 1234;
        b.Run([&] {
            zmu::board::MutexGuard g(mxi_mutex);
            c.call();
        });
        EXPECT_EQ(SysGlobal->ecaxisreq, 0u);
        EXPECT_EQ(GdC[0].mcp, 1234);
    }
}

// Special function 3000 takes its handle from the controller's object handle table: a valid
// object's handle is queued; a forged handle (another generation of the slot, a board-window
// address) and the handle of an object that has been invalidated are refused with the message.
TEST_F(Services, SpecialFunction3000TakesHandlesOfTheObjectTable) {
    tasks::ListDeviceObj list;
    tasks::DeviceObj* obj = new tasks::DeviceObj;
    list.Add(obj);
    wire::ATDescriptor d{0, 2, 3, 1000, 7, 0, 0};
    std::int32_t handle = 0;
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        ASSERT_TRUE(list.Validate(*obj, d, tasks::kAtObjHost));
        handle = d.handle;
    });
    ASSERT_NE(handle, 0);
    const struct {
        const char* name;
        std::function<std::int32_t()> handle;
        bool queued;
    } cases[] = {
        {"valid object", [&] { return handle; }, true},
        {"another generation", [&] { return handle + (1 << tasks::kHandleSlotBits); }, false},
        {"a board-window address", [] { return static_cast<std::int32_t>(0x80001000u); }, false},
        {"invalidated object",
         [&] {
             tasks::DeviceObjInvalidate(*obj);
             return handle;
         },
         false},
    };
    const std::int32_t axes[1] = {0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.log->clear();
        std::int32_t before = 0, after = 0, h = 0;
        b.Run([&] {
            zmu::board::MutexGuard g(mxi_mutex);
            gcncp.ERRORREG = 0;
            h = c.handle();
            before = GdC[0].nspooled;
            motion::MFssf(1, axes, motion::kSsfHandle, 1.0, h);
            after = GdC[0].nspooled;
        });
        EXPECT_EQ(after - before, c.queued ? 1 : 0);
        EXPECT_EQ(gcncp.ERRORREG & wire::kErrorregCommand, c.queued ? 0u : wire::kErrorregCommand);
        char text[64];
        std::snprintf(text, sizeof text, "No valid Handle (0x%x) found at SSFI (3000)",
                      static_cast<unsigned>(h));
        EXPECT_EQ(b.Logged(text), !c.queued) << b.log->text();
    }
}

// ---- The loop commands through the dispatcher ---------------------------------------------

std::uint32_t Axst(int axis) {
    return std::atomic_ref<std::uint32_t>(GdC[axis].axst).load();
}

class LoopCommands : public Services {
  protected:
    // Posts `command` with an axis list of `axes` as a host does; the result word (0: these
    // commands write none).
    std::int32_t Post(std::int32_t command, std::initializer_list<std::int32_t> axes) {
        host.Begin().Int(static_cast<std::int32_t>(axes.size()));
        for (const std::int32_t a : axes) host.Int(a);
        const std::int32_t r = host.Run(command);
        b.RunForMs(2);
        return r;
    }

    TestHost host{b};
};

constexpr std::uint32_t kDriveEnabled = 0x8000;  // ctrlrflags: drive enable outputs on
constexpr std::uint32_t kHeld = 0x200;           // ctrlrflags: loop held

TEST_F(LoopCommands, HostCommand31ClosesTheLoopAnd32OpensIt) {
    namespace cmd = wire::cmd;
    ASSERT_EQ(Axst(0) & wire::kAxstCl, 0u);
    ASSERT_EQ(GdC[0].ctrlrflags & kDriveEnabled, 0u);

    EXPECT_EQ(Post(cmd::cl, {0}), 0);
    EXPECT_EQ(Axst(0) & wire::kAxstCl, wire::kAxstCl);
    EXPECT_EQ(Axst(0) & wire::kAxstClosing, 0u);
    EXPECT_EQ(GdC[0].ctrlrflags & kDriveEnabled, kDriveEnabled);
    EXPECT_EQ(GdC[0].dv, 0.0);
    EXPECT_EQ(Axst(1) & wire::kAxstCl, 0u) << "only the listed axis";

    EXPECT_EQ(Post(cmd::ol, {0}), 0);
    EXPECT_EQ(Axst(0) & (wire::kAxstCl | wire::kAxstClosing), 0u);
    EXPECT_EQ(GdC[0].ctrlrflags & kDriveEnabled, 0u);
    EXPECT_EQ(GdC[0].mcp, 0);

    // A held loop stays open.
    GdC[1].ctrlrflags |= kHeld;
    EXPECT_EQ(Post(cmd::cl, {1}), 0);
    EXPECT_EQ(Axst(1) & wire::kAxstCl, 0u);
    GdC[1].ctrlrflags &= ~kHeld;
}

TEST_F(LoopCommands, HostCommand2004ClosesTheLoopAtThePresentVelocity) {
    namespace cmd = wire::cmd;
    b.Run([] {
        zmu::board::MutexGuard g(zrmos_rt_mutex);
        GdC[2].rv = 4.0;  // increments per sample
    });
    EXPECT_EQ(Post(cmd::clv, {2}), 0);
    EXPECT_EQ(Axst(2) & wire::kAxstCl, wire::kAxstCl);
    EXPECT_EQ(GdC[2].dv, 4.0);
}

// Commands the profile generator executes are posted with the axes' sync bits; it takes them
// over in the next sample, so the next command's wait for the bits ends: here the override of
// the listed axes takes the path override at once (no ramp time).
TEST_F(LoopCommands, PostedCommandsAreTakenOverAndTheSyncBitsCleared) {
    namespace cmd = wire::cmd;
    const double overrides[2] = {0.5, 0.25};
    for (const double ovr : overrides) {
        b.log->clear();
        b.Run([&] { gcncp.TROVR = ovr; });
        host.Begin().Int(2).Int(0).Int(1);
        EXPECT_EQ(host.Run(cmd::utrovr), 0);
        b.RunForMs(2);
        EXPECT_EQ(std::atomic_ref<std::uint32_t>(SysGlobal->syncbits).load(), 0u);
        EXPECT_EQ(GdC[0].axcmd, 0);
        EXPECT_EQ(GdC[0].povr, ovr);
        EXPECT_EQ(GdC[1].jovr, ovr);
        EXPECT_EQ(GdC[2].povr, 1.0) << "only the listed axes";
        EXPECT_FALSE(b.Logged("refused")) << b.log->text();
    }
}

// The spooler start of the task library (its task command 2052 on the selected axes calls the
// axis controllers' start directly): every selected axis with spooled elements starts in the
// same sample.
TEST_F(LoopCommands, SpoolerStartOfTheTaskLibrary) {
    EXPECT_EQ(Post(wire::cmd::cl, {0, 1}), 0);
    b.Run([] {
        zmu::board::MutexGuard g(zrmos_rt_mutex);
        const wire::SpecialFunctionElement e{wire::kOpSpecialFunction, 7, 42.0, 0, 0};
        motion::SpoolerPut(GdC[0], &e, sizeof e);
    });
    b.Run([&] {
        zmu::board::MutexGuard g(mxi_mutex);
        gcncp.AXSEL = 0x3;
        ASSERT_EQ(GdNcs[1].tskstate, kNcStopped);
        NCCommand(2052, 1);
    });
    b.RunForMs(2);
    EXPECT_EQ(MxiDev->CI[7], 42);
    EXPECT_EQ(GdC[0].nspooled, 0);
    EXPECT_EQ(GdC[0].marknspooled, 1);
    EXPECT_EQ(GdC[1].marknspooled, 0) << "an axis with an empty spooler is not started";
}

}  // namespace
}  // namespace runtime_test
