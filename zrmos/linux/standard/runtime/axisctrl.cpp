/*
 * Connects the run-time's records and functions to the axis-controller library and forwards the
 * controller calls to it. CtrlrBind collects record pointers and callbacks in two structures and
 * hands both to CtrlrAttach; the functions after it pass their arguments straight on. The boot
 * keys of an axis reach the library through one of those callbacks, BootKeysOf.
 */
#include "axisctrl.h"

#include "axisenv.h"
#include "boarddev.h"
#include "encoder_seam.h"
#include "mf.h"
#include "module.h"
#include "records.h"
#include "tasks/ethercat_seam.h"
#include "tasktimer.h"
#include "timers.h"
#include "zmu/motion/ctrlr.h"

namespace {

zmu::motion::AxisBootKeys BootKeysOf(int axis) {
    zmu::motion::AxisBootKeys k;
    k.recsrc1 = static_cast<std::int32_t>(GetDefaultGraphDispReal(axis));
    k.recsrc2 = static_cast<std::int32_t>(GetDefaultGraphDispDesired(axis));
    k.tverz = GetDefaultTverz(axis);
    k.tverzf = GetDefaultTverzf(axis);
    k.ecinp = GetEcInp(axis);
    // GetEcInp returns -1 for a missing key, so the terminal type is looked up only from 0
    // upwards; otherwise `ecinptype` keeps the value AxisBootKeys starts with. The output pair
    // below follows the same rule.
    if (k.ecinp >= 0) k.ecinptype = GetEcInpType(axis);
    k.ecout = GetEcOut(axis);
    if (k.ecout >= 0) k.ecouttype = GetEcOutType(axis);
    k.ecioadd = GetEcIOAdd(axis);
    k.ecdrivempe = GetEcDriveMpe(axis);
    k.mpedelay = GetEcMpeDelay(axis);
    return k;
}

}  // namespace

void CtrlrBind() {
    zmu::motion::CtrlrRecords r;
    r.sysglobal = SysGlobal;
    r.gdc = GdC;
    r.cncp = &gcncp;
    r.osinfo = &tosinfos;
    r.axiscom = axiscom;
    r.motortypeoptions = MotorTypeOptions;

    zmu::motion::CtrlrServices s;
    s.SysGlobalInit = SysGlobalInit;
    s.GdCInit = GdCInit;
    s.gcncpInit = gcncpInit;
    s.OtherInit = OtherInit;
    s.LedsOff = LedsOff;
    s.FillEncoderReadTable = FillReadRpTable;
    // `locked` must be passed through unchanged: nonzero tells UpdateMotorType not to take
    // zrmos_rt_mutex itself.
    s.UpdateMotorType = [](zmu::wire::GdC& g, int locked) { UpdateMotorType(&g, locked); };
    s.ClearPendingList = [] { NdxrCmdPending = {}; };
    s.ToggleWatchdogs = [] {
        EpmResetWdog();
        EpmToggleWdogMIC706();
    };
    s.ZRMOSTerminate = ZRMOSTerminate;
    s.InterruptActive = InterruptActive;
    s.verbose = &ZRMOSVerbose;
    s.rt_mutex = &zrmos_rt_mutex;
    s.AxisBootKeysOf = BootKeysOf;
    s.ec_ds402_update_mcp = [](zmu::wire::GdC& g) { ec_ds402_update_mcp(&g); };
    zmu::motion::CtrlrAttach(r, s);
}

bool CTRLRReset() {
    return zmu::motion::CTRLRReset();
}
void CTRLRInit_as(int axis) {
    zmu::motion::CTRLRInit_as(axis);
}
void CTRLRInit() {
    zmu::motion::CTRLRInit();
}
void CTRLRFreeMemory() {
    zmu::motion::CTRLRFreeMemory();
}
void CTRLRPids() {
    zmu::motion::CTRLRPids();
}
void CTRLRShp_as(int axis, double value) {
    zmu::motion::CTRLRShp_as(axis, value);
}
void CTRLRUpdateEventErrs() {
    zmu::motion::CTRLRUpdateEventErrs();
}
