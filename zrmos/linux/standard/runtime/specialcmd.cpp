/*
 * Hands commands to the sample cycle through a single slot in SysGlobal. The posting side stores
 * axis and value, then the code, and polls until the slot reads zero. ExecuteSpecialCommand
 * carries out the code and returns the next cycle state; except for kSpecClear it leaves the slot
 * as it is. The slot holds one command and no lock is taken here, so posts must not overlap.
 */
#include "specialcmd.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "axisctrl.h"
#include "boarddev.h"
#include "cycletimes.h"
#include "drivers/encoder.h"
#include "drivers/flashblk.h"
#include "drivers/sdi.h"
#include "ndxr.h"
#include "records.h"
#include "timers.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/tasks/ethercat.h"
#include "zmu/tasks/nc.h"

using zmu::board::printk;

namespace {

std::atomic_ref<std::int32_t> Slot() {
    return std::atomic_ref<std::int32_t>(SysGlobal->speccmd);
}

// Axis and value are written before the code, because the release store of the code is what
// publishes them to the other side.
int Post(std::int32_t code, std::int32_t axis, double value) {
    SysGlobal->specaxis = axis;
    SysGlobal->specval = value;
    return SpecNdxrCmd(code);
}

bool IsDs402Type(std::int32_t t) {
    return (t >= 100 && t <= 102) || (t >= 110 && t <= 112) || t == 121;
}
bool IsEtherCatPositionType(std::int32_t t) {
    // Types 120 and 122 are not DS402 types and have position routines of their own, but they
    // share the home-offset rule.
    return IsDs402Type(t) || t == 120 || t == 122;
}

// Sets the position of an axis with the routine of its motor type. `reset` is the flag passed to
// the SSI, BiSS-C and EtherCAT routines.
void SetPosition(AxisRecord* g, double value, int reset) {
    // Routines that take an integer get the truncated value, so 12.9 becomes 12 and -12.9 becomes
    // -12; those that take a double keep the fraction.
    const std::int32_t iv = TruncateToInt32(value);
    switch (g->motortype) {
        case 0:
        case 3:
        case 12:
        case 28:
        case 34:
        case 35:
            SetRpIncEncoder(g, value);
            break;
        case 1:
        case 6:
            SetRpStepper(g, iv);
            break;
        // This type sets both the stepper and the encoder position, so the two start from the same
        // number; type 32 does the same with a BiSS-C encoder.
        case 4:
            SetRpStepper(g, iv);
            SetRpSSIEncoder(g, iv, reset);
            break;
        case 2:
        case 26:
            SetRpSSIEncoder(g, iv, reset);
            break;
        case 5:
        case 7:
            SetRpAnalogEncoder(g, iv, 0);
            break;
        case 13:
        case 14:
        case 29:
            g->rp = value;
            break;
        case 20:
            SetCiEncoder(g, iv, 0);
            break;
        case 21:
            SetCdEncoder(g, value, 0);
            break;
        case 31:
        case 33:
            SetRpBISSCEncoder(g, iv, reset);
            break;
        case 32:
            SetRpStepper(g, iv);
            SetRpBISSCEncoder(g, iv, reset);
            break;
        case 120:
            ec_el5101_set_rp(g, value);
            break;
        case 122:
            ec_el3064_set_rp(g, value, reset);
            break;
        default:
            // A type that has no case and is not DS402 is left unchanged, without a message.
            if (IsDs402Type(g->motortype)) ec_ds402_set_rp(g, value, reset);
            break;
    }
}

void WriteRp(AxisRecord* g, double value, int reset) {
    if (g->axst & zmu::wire::kAxstCl) return;  // a closed loop keeps its position
    SetPosition(g, value, reset);
}

// Sets the second encoder where the motor type has one here: for type 1 that is the incremental
// encoder, whereas SetPosition sets the stepper. The record fields are updated for other types
// too, and auxdelta is zeroed so that the jump does not show as movement.
void WriteAux(AxisRecord* g, double value) {
    const std::int32_t iv = TruncateToInt32(value);
    switch (g->motortype) {
        case 1:
        case 6:
            SetRpIncEncoder(g, value);
            break;
        case 4:
            SetRpSSIEncoder(g, iv, 0);
            break;
        case 5:
        case 7:
            SetRpAnalogEncoder(g, iv, 0);
            break;
        case 20:
            SetCiEncoder(g, iv, 0);
            break;
        case 21:
            SetCdEncoder(g, value, 0);
            break;
        case 32:
            SetRpBISSCEncoder(g, iv, 0);
            break;
        default:
            break;
    }
    g->aux = value;
    g->auxdelta = 0.0;
    g->auxset = value;
}

// The axis record a special command names, or null for an axis that is not configured.
AxisRecord* CommandAxis(std::int32_t axis) {
    return (axis >= 0 && axis < AxisCount()) ? &GdC[axis] : nullptr;
}

// Returns the state the cycle is to take next, which ExecuteSpecialCommand passes on for the
// system reset and for both burn commands.
int ResetSystem() {
    NCResetAllTasks();
    SetTimeoutMipsTimer(20000);
    return kNdxrReset;
}

void WriteControl(std::int32_t value) {
    zmu::wire::ATDescriptor control{};
    control.AT = zmu::wire::kAtWrite;
    control.BN = zmu::wire::kBnEtherCAT;
    control.SI = 5;
    ECWriteControl(&control, &value);
}

}  // namespace

// With a homeoffset of 50, a home value of 1000 gives 1050 for type 0 but stays 1000 for type 120.
double SetHomeEncoderPosition(const zmu::wire::GdC& axis, double value) {
    return IsEtherCatPositionType(axis.motortype) ? value : value + axis.homeoffset;
}

// Clamps before the cast, because converting a double outside the int32 range is undefined in C++.
// 3e9 gives 2147483647, -3e9 gives -2147483648 and NaN gives 0.
std::int32_t TruncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Returns 0 once the slot is cleared, 2 when InterruptActive reports true during the wait, and -1
// on timeout. After a 2 the code stays in the slot, so the caller must not take the command as
// cancelled.
int SpecNdxrCmd(std::int32_t code) {
    Slot().store(code, std::memory_order_release);
    const std::int64_t give_up = zmu::board::now_ns() + kSampleCycleWaitLimitNs;
    while (true) {
        if (Slot().load(std::memory_order_acquire) == 0) return 0;
        if (InterruptActive()) return 2;
        if (zmu::board::now_ns() > give_up) {
            std::int32_t expected = code;
            // Withdraws the command only while the slot still holds it; if it was cleared at the
            // last moment, the timeout counts as success.
            if (!Slot().compare_exchange_strong(expected, 0)) return 0;  // taken just now
            printk(KERN_ERR
                   "SpecNdxrCmd: special command %i not executed, sample cycle in state %i\n",
                   code, NdxrStatus);
            return -1;
        }
        zmu::board::udelay(1);
        zmu::board::cond_resched();
    }
}

int NDXRwrrp(std::int32_t axis, double pos) {
    return Post(kSpecWriteRp, axis, pos);
}
int NDXRshp(std::int32_t axis, double pos) {
    return Post(kSpecSetHome, axis, pos);
}
int NDXRra(std::int32_t axis) {
    return Post(kSpecResetAxis, axis, 0.0);
}
int NDXRwrlp(std::int32_t axis, double pos) {
    return Post(kSpecWriteLp, axis, pos);
}
int NDXRwraux(std::int32_t axis, double pos) {
    return Post(kSpecWriteAux, axis, pos);
}
int NDXRrasms(std::int32_t axis) {
    return Post(kSpecResetErrorStatus, axis, 0.0);
}
int NDXRrdigi(std::int32_t axis) {
    return Post(kSpecResetEncoderFlags, axis, 0.0);
}
int NDXRwrlpndx(std::int32_t axis, double pos) {
    return Post(kSpecWriteLpndx, axis, pos);
}
int NDXRburnaplpar() {
    return SpecNdxrCmd(kSpecBurnParams);
}
// specaxis carries the parameter here, not an axis; the record looked up from it goes unused for
// this code.
int NDXRburnsecureparams(std::int32_t param) {
    SysGlobal->specaxis = param;
    return SpecNdxrCmd(kSpecBurnSecureParams);
}
// The code has no case of its own in ExecuteSpecialCommand, so nothing is done there; the wait is
// for the slot to be cleared.
int WaitForSample() {
    return SpecNdxrCmd(kSpecWaitForSample);
}

int NDXRrs() {
    WriteControl(2);
    int r = SpecNdxrCmd(kSpecResetSystem);
    // Waits even if the command failed, and a failed wait replaces its result: a 2 is returned
    // only if the cycle is running again. The two control writes below follow in either case.
    if (NdxrWaitForStateComCycl() != 0) r = -1;
    WriteControl(16);
    WriteControl(8);
    return r;
}

int NdxrWaitForStateComCycl() {
    // A caller of real-time priority 50 or above (kernel priority below 50) would keep the
    // sample cycle's helpers from running; it does not wait.
    const zmu::board::Context* ctx = zmu::board::current_context();
    if (ctx != nullptr && ctx->priority() >= 50) return NdxrStatus == kNdxrRunning ? 0 : -1;
    const std::int64_t give_up = zmu::board::now_ns() + kSampleCycleWaitLimitNs;
    while (NdxrStatus != kNdxrRunning) {
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "NdxrWaitForStateComCycl: sample cycle not running (state %i)\n",
                   NdxrStatus);
            return -1;
        }
        zmu::board::cpu_relax();
    }
    return 0;
}

void NDXRConfigCheck() {
    CheckConfiguration();
}
void NDXRResetTimers() {
    ResetTimer();
}

int ExecuteSpecialCommand() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    // Loaded with acquire before specaxis and specval are read, so that both belong to this code.
    const std::int32_t code = Slot().load(std::memory_order_acquire);
    AxisRecord* g = CommandAxis(sg.specaxis);
    const double value = sg.specval;
    switch (code) {
        case kSpecWriteRp:
            // An axis that is not configured is skipped without a message, and the cycle keeps
            // running.
            if (g) WriteRp(g, value, 0);
            return kNdxrRunning;
        case kSpecSetHome:
            if (g) {
                // Goes past the closed-loop check in WriteRp, so homing also works on a closed
                // loop. The encoder gets the offset position, CTRLRShp_as the value as posted.
                SetPosition(g, SetHomeEncoderPosition(*g, value), 0);
                CTRLRShp_as(sg.specaxis, value);
            }
            return kNdxrRunning;
        case kSpecResetAxis:
            if (g) {
                SdiSetDefOutputs(sg.specaxis);
                CTRLRInit_as(sg.specaxis);
                sg.specval = 0.0;
                // Comes after CTRLRInit_as, so the closed-loop check in WriteRp sees the status
                // which that call leaves.
                WriteRp(g, 0.0, 1);
            }
            return kNdxrRunning;
        case kSpecResetSystem:
            return ResetSystem();
        case kSpecWriteLp:
            if (g) g->lp = std::trunc(value);
            return kNdxrRunning;
        case kSpecWriteAux:
            if (g) WriteAux(g, value);
            return kNdxrRunning;
        case kSpecResetErrorStatus:
            EpmResetErrorStatus(1);
            return kNdxrRunning;
        case kSpecResetEncoderFlags:
            if (g) NDXRResetEncoderFlagsAxis(sg.specaxis);
            return kNdxrRunning;
        case kSpecWriteLpndx:
            if (g) g->lpndx = std::trunc(value);
            return kNdxrRunning;
        case kSpecBurnParams:
        case kSpecBurnSecureParams:
            WriteFLASHDATA(code == kSpecBurnSecureParams ? 1 : 0);
            EpmResetErrorStatus(0);
            return ResetSystem();
        case kSpecSdiReset:
            return kNdxrSendReset;
        case kSpecClear:
            // Empties the slot itself, which also ends the polling in SpecNdxrCmd.
            Slot().store(0, std::memory_order_release);
            return kNdxrRunning;
        default:
            return kNdxrRunning;
    }
}
