/*
 * Keeps the axis records in a defined state without moving an axis. CTRLRReset initialises the
 * shared records and then all kMaxAxes axes through InitAxis, the step that the later
 * re-initialisations share. The flag first_time tells a first reset from a repeated one, and
 * CTRLRFreeMemory sets it again.
 */
#include "ctrlr_seam.h"

#include <atomic>

#include "axisenv.h"
#include "boarddev.h"
#include "encoder_seam.h"
#include "mf_seam.h"
#include "records.h"
#include "tasktimer.h"

namespace {

bool first_time = true;
std::int32_t spline_state[2];

void InitAxis(int a) {
    zmu::wire::GdC& g = GdC[a];
    g.mcp = 0;
    g.rp = g.dp = g.tp = g.dv = g.tv = g.lp = 0.0;
    g.jovr = g.povr = 1.0;
    g.zoindex = -1;
    // Bit 0x10 is a one-shot request: it is cleared atomically, then the axis gets its sync bit
    // (axis 3: 0x8) and its motor type. Axes from AxisCount() on stay out of axmask.
    if (g.ctrlrflags & 0x10) {
        std::atomic_ref<std::uint32_t>(g.ctrlrflags).fetch_and(~0x10u);
        g.syncbit = 1u << a;
        SysGlobal->samplecount = 0;
        if (a < AxisCount()) SysGlobal->axmask |= 1u << a;
        UpdateMotorType(&g, 1);
    }
}

}  // namespace

void CTRLRReset() {
    LedsOff();
    SysGlobalInit(first_time);
    GdCInit(first_time);
    gcncpInit(first_time);
    OtherInit();
    FillReadRpTable();
    for (int a = 0; a < kMaxAxes; ++a) {
        if (first_time) {
            EpmResetWdog();
            EpmToggleWdogMIC706();
        }
        InitAxis(a);
    }
    first_time = false;
}

void CTRLRInit_as(int axis) {
    if (axis >= 0 && axis < kMaxAxes) InitAxis(axis);
}

void CTRLRInit() {
    for (int a = 0; a < AxisCount(); ++a) CTRLRInit_as(a);
    SysGlobal->syncbits = 0;
    NdxrCmdPending = {};
}

void CTRLRFreeMemory() {
    first_time = true;
}

void CTRLRPids() {}

void CTRLRProfs() {}

void CTRLRShp_as(int, double) {}

void CTRLRUpdateEventErrs() {}

void SplineClearState() {
    spline_state[0] = spline_state[1] = 0;
}
