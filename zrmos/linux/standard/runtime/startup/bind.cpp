#include "startup/bind.h"

#include <atomic>

#include "config/axisenv.h"
#include "board/boarddev.h"
#include "config/bootkeys.h"
#include "cycle/controllerreset.h"
#include "cycle/cycletimes.h"
#include "drivers/encoder.h"
#include "cycle/interrupts.h"
#include "machine/mf.h"
#include "module.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "machine/sysvar.h"
#include "cycle/tasktimer.h"
#include "board/timers.h"
#include "zmu/board/kernel.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/board/log.h"
#include "drivers/sdi.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/tasks/scanner.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/services.h"
#include "zmu/tasks/transform.h"

namespace zmu::runtime {

using zmu::ecmaster::EcAttach;
using zmu::ecmaster::EcRecords;

// ---- Adapters -------------------------------------------------------------------------------

namespace binding {

void UpdateMotorType(zmu::wire::GdC& axis, int locked) {
    zmu::runtime::UpdateMotorType(&axis, locked);
}
zmu::motion::AxisBootKeys AxisBootKeysOf(int axis) {
    zmu::motion::AxisBootKeys k;
    k.recsrc1 = static_cast<std::int32_t>(GetDefaultGraphDispReal(axis));
    k.recsrc2 = static_cast<std::int32_t>(GetDefaultGraphDispDesired(axis));
    k.tverz = GetDefaultTverz(axis);
    k.tverzf = GetDefaultTverzf(axis);
    k.ecinp = GetEcInp(axis);
    if (k.ecinp >= 0) k.ecinptype = GetEcInpType(axis);
    k.ecout = GetEcOut(axis);
    if (k.ecout >= 0) k.ecouttype = GetEcOutType(axis);
    k.ecioadd = GetEcIOAdd(axis);
    k.ecdrivempe = GetEcDriveMpe(axis);
    k.mpedelay = GetEcMpeDelay(axis);
    return k;
}
std::uint32_t BootKeyIndexNumber(const char* name, int index) {
    const char* text = BootKeyAxis(name, index);
    return text != nullptr ? BootKeyNumber(text) : 0;
}

}  // namespace binding

// ---- The tables -----------------------------------------------------------------------------

namespace {

// The axis controllers, and with them the controller's shared records and the module's stop,
// verbose flag and sample-cycle lock: bound here once, read by the EtherCAT master, its drive
// layer and the task library from the axis controllers' tables.
void CtrlrBind() {
    zmu::motion::CtrlrRecords r;
    r.sysglobal = SysGlobal;
    r.gdc = GdC;
    r.cncp = &gcncp;
    r.osinfo = &tosinfos;
    r.axiscom = axiscom;
    r.motortypeoptions = MotorTypeOptions;
    r.status = ZmuStatus;

    zmu::motion::CtrlrServices s;
    s.UpdateMotorType = binding::UpdateMotorType;
    s.ZRMOSTerminate = ZRMOSTerminate;
    s.ProcStop_ = ProcStop_;
    s.InterruptActive = InterruptActive;
    s.verbose = &ZRMOSVerbose;
    s.rt_mutex = &zrmos_rt_mutex;
    s.AxisBootKeysOf = binding::AxisBootKeysOf;
    zmu::motion::CtrlrAttach(r, s);
}

// The drives of the axes: the EtherCAT master's DS402 layer on every axis.
void DriveBind() {
    zmu::ecmaster::ec_ds402_register_drives();
}

// The profile generator: the mailbox's user variables and the run-time's services. (The task
// library's objects plug in by themselves: the cams as the couplings of their slaves,
// zmu/motion/couplings.h; the synchronisation parameters post the couplings to a master,
// mastersync.h; the handle table as the objects that handles name, objecthandles.h; the
// transforms as transformations, transformation.h; the tasks' state and line words are pointed
// to the motion side, runend.h.)
void ProfileBind() {
    zmu::motion::ProfileServices s = zmu::motion::ProfileDefaultServices();
    s.ci = MxiDev->CI;
    s.cd = MxiDev->CD;
    s.PostSpecialCommand = PostSpecialCommand;
    s.MFWrIrqPc = MFWrIrqPc;
    zmu::motion::ProfileAttach(s);
}

// The task library: the machine functions, system variables and axis functions of the run-time.
// (The shared records, the axis count, the stop sequence, the verbose flag and the sample cycle's
// lock it reads from the axis controllers' tables, bound above; the working plane of its own
// transformations it asks itself.)
void TaskBind() {
    zmu::tasks::TaskRecords r;
    r.mxidev = MxiDev;
    r.dac_channel4 = &DAC8555_CH4;
    r.prog_status_low = &ZrmosProgStatusLow;

    zmu::tasks::TaskServices s;
    s.MFWrLedRd = MFWrLedRd;
    s.MFWrLedYl = MFWrLedYl;
    s.MFWrLedGn = MFWrLedGn;
    s.MFRdLedRd = MFRdLedRd;
    s.MFRdLedYl = MFRdLedYl;
    s.MFRdLedGn = MFRdLedGn;
    s.MFRdIrqPc = MFRdIrqPc;
    s.MFCncTaskControl = MFCncTaskControl;
    s.MFaqrDouble = MFaqrDouble;
    s.MFaqrInt = MFaqrInt;
    s.MFaqrBool = MFaqrBool;
    s.MFaqwDouble = MFaqwDouble;
    s.MFaqwInt = MFaqwInt;
    s.MFaqwBool = MFaqwBool;
    s.MFaqrIntNdx = MFaqrIntNdx;
    s.MFaqwIntNdx = MFaqwIntNdx;
    s.MFaqrDoubleNdx = MFaqrDoubleNdx;
    s.MFaqwDoubleNdx = MFaqwDoubleNdx;
    s.MFraFromQPL = MFraFromQPL;
    s.MFrs = MFrs;
    s.MFshpFromQPL = MFshpFromQPL;
    s.MFshpPendingFromQPL = MFshpPendingFromQPL;
    s.WaitForSample = WaitForSample;
    s.timer_low_speed = &TimerLowSpeed;
    s.BootKeyIndexNumber = binding::BootKeyIndexNumber;
    s.SetTableIndexToAoTables = SetTableIndexToAoTables;
    s.sdi_write_mcp = sdi_write_mcp;
    zmu::tasks::TaskAttach(r, s);
}

}  // namespace

void EcBind() {
    EcRecords r;
    const ZmuBoardExports* ex = zmu_board_exports();
    r.window = ex != nullptr ? ex->allocator : nullptr;
    r.display_error = &zmu::tasks::ec_display_error;
    zmu::ecmaster::EcServices s;
    s.ControllerReset = ControllerReset;
    EcAttach(r, s);
}
namespace {
// The scanner's trigger input and sync output: the FPGA's basic I/O block.
void ScannerBind() {
    zmu::tasks::ScannerBoard b;
    b.ReadBasicInputs = [] { return FlexBasicIO.read8(0); };
    b.WriteSyncOut = [](std::uint16_t v) { FlexBasicIO.write16(2, v); };
    zmu::tasks::ScannerAttach(b);
}
}  // namespace

void BindSubsystems() {
    CtrlrBind();
    DriveBind();
    EcBind();
    ProfileBind();
    TaskBind();
    ScannerBind();
}

}  // namespace zmu::runtime
