/*
 * Hands work to the sample cycle through a single slot in SysGlobal and executes it there. A
 * poster fills specaxis and specval first and stores the code last; ExecuteSpecialCommand loads
 * the code first, acts on the axis record and returns the state the cycle goes to next. The NDXR
 * functions are thin posters that end in SpecNdxrCmd, which polls the slot until the code is gone,
 * a sample interrupt is pending or the limit passes. Commands that end in a system reset go
 * through PostReset, which may also wait until the cycle is running again.
 */
#include "cycle/specialcmd.h"

#include <atomic>
#include <cmath>

#include "cycle/axisdevices.h"
#include "board/boarddev.h"
#include "cycle/cyclestate.h"
#include "cycle/cycletimes.h"
#include "drivers/encoder.h"
#include "drivers/flashblk.h"
#include "drivers/sdi.h"
#include "cycle/ndxr.h"
#include "ground/records.h"
#include "board/timers.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/tasks/nc.h"

namespace zmu::runtime {

using zmu::tasks::ECWriteControl;

using zmu::board::printk;

namespace {

// speccmd is a plain integer, so every access in this file goes through this atomic view. The
// release store of a code paired with the acquire load in ExecuteSpecialCommand makes the
// parameters written before it visible to the sample.
std::atomic_ref<std::int32_t> Slot() {
    return std::atomic_ref<std::int32_t>(SysGlobal->speccmd);
}

// The parameters must be in place before SpecNdxrCmd publishes the code, since a sample may take
// it at once.
int Post(std::int32_t code, std::int32_t axis, double value) {
    SysGlobal->specaxis = axis;
    SysGlobal->specval = value;
    return SpecNdxrCmd(code);
}

void WriteRp(AxisRecord* g, double value, int reset) {
    if (g->axst & zmu::wire::kAxstCl) return;  // a closed loop keeps its position
    SetPosition(g, value, reset);
}

// aux and auxset get the same value and auxdelta is zeroed, so the jump to the new position does
// not stand as a movement. Unlike WriteRp, this does not look at the closed-loop bit.
void WriteAux(AxisRecord* g, double value) {
    SetAuxEncoder(g, value);
    g->aux = value;
    g->auxdelta = 0.0;
    g->auxset = value;
}

// The axis record a special command names, or null for an axis that is not configured.
AxisRecord* CommandAxis(std::int32_t axis) {
    return (axis >= 0 && axis < AxisCount()) ? &GdC[axis] : nullptr;
}

// Runs inside the sample: tasks are reset first, then the returned state sends the cycle into its
// reset sequence.
int ResetSystem() {
    tasks::NCResetAllTasks();
    SetTimeoutMipsTimer(20000);
    return kNdxrReset;
}

void WriteControl(std::int32_t value) {
    zmu::wire::ATDescriptor control{};
    control.AT = zmu::wire::kAtWrite;
    control.BN = zmu::wire::kBnEtherCAT;
    control.DN = 768;  // the control object
    control.I = 5;     // all slaves
    ECWriteControl(&control, &value);
}

// Host commands and the controller's own user space may wait for a reset's end; a task's step
// (the reset ends its run) and the interrupt threads keep the state wait's own rule.
bool MayAwaitReset() {
    using zmu::board::ContextKind;
    // The kinds that may wait are listed by name, so a context kind added later does not wait
    // until it is entered here.
    const zmu::board::Context* ctx = zmu::board::current_context();
    if (ctx == nullptr) return true;
    switch (ctx->kind()) {
        case ContextKind::Main:
        case ContextKind::Mailbox:
        case ContextKind::DevicePath:
        case ContextKind::Service:
        case ContextKind::Other:
            return true;
        default:
            return false;
    }
}

// Waits, giving the processor away, until the sample cycle has taken the posted reset and is
// back in its running state: the caller's next command then finds the reset done, not undoing
// what it writes. 0 then, -1 when the limit passed (logged).
int AwaitResetEnd(std::int32_t code) {
    const std::int64_t give_up = zmu::board::now_ns() + kSampleCycleWaitLimitNs;
    // Both tests are needed: after a return of 2 from SpecNdxrCmd the code can still be in the
    // slot while the state still reads running, and the state alone would end the wait before the
    // reset began.
    while (Slot().load(std::memory_order_acquire) != 0 || NdxrStatus != kNdxrRunning) {
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "special command %i: reset not ended, sample cycle in state %i\n", code,
                   NdxrStatus);
            return -1;
        }
        zmu::board::udelay(1);
        zmu::board::cond_resched();
    }
    return 0;
}

// Posts a command that restarts the cycle's reset sequence and, where the caller may wait,
// waits for the sequence's end.
int PostReset(std::int32_t code) {
    // A result of 2 also goes on to the wait, which then replaces it with 0 or -1. Each of the two
    // waits has its own 5 s limit, so a caller can be held for about 10 s.
    const int r = SpecNdxrCmd(code);
    if (r < 0 || !MayAwaitReset()) return r;
    return AwaitResetEnd(code);
}

}  // namespace

double SetHomeEncoderPosition(const zmu::wire::GdC& axis, double value) {
    return zmu::motion::InGroup(axis.motortype, zmu::motion::kEtherCatAxis)
               ? value
               : value + axis.homeoffset;
}

int SpecNdxrCmd(std::int32_t code) {
    Slot().store(code, std::memory_order_release);
    const std::int64_t give_up = zmu::board::now_ns() + kSampleCycleWaitLimitNs;
    while (true) {
        if (Slot().load(std::memory_order_acquire) == 0) return 0;
        // The code stays in the slot on this return; the pending sample is the one to take it, and
        // a caller that kept the processor here could hold it up.
        if (InterruptActive()) return 2;
        if (zmu::board::now_ns() > give_up) {
            std::int32_t expected = code;
            // The exchange withdraws the code only if it is still the one posted, so a late sample
            // cannot execute a command already reported as failed. If the slot has changed, the
            // command counts as taken.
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

// Does not wait, because the caller is the sample cycle itself and would be waiting for its own
// next sample.
void PostSpecialCommand(std::int32_t code) {
    SysGlobal->specaxis = 0;
    SysGlobal->specval = 0.0;
    Slot().store(code, std::memory_order_release);
}

bool SpecialCommandPending() {
    return Slot().load(std::memory_order_acquire) != 0;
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
    return PostReset(kSpecBurnParams);
}
int NDXRburnsecureparams(std::int32_t param) {
    // specaxis carries the parameter number here, not an axis; specval keeps its previous value.
    SysGlobal->specaxis = param;
    return PostReset(kSpecBurnSecureParams);
}
int WaitForSample() {
    return SpecNdxrCmd(kSpecWaitForSample);
}

int NDXRrs() {
    WriteControl(2);
    int r = PostReset(kSpecResetSystem);
    // Contexts that PostReset does not let wait use the state wait here, which refuses at once at
    // priority 50 or above. The two control writes below follow even when r is -1.
    if (!MayAwaitReset() && NdxrWaitForStateComCycl() != 0) r = -1;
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
        // Spins without giving the processor away, unlike the wait in SpecNdxrCmd.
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
    const std::int32_t code = Slot().load(std::memory_order_acquire);
    // Null for an axis out of range; the axis cases then do nothing and the cycle stays in its
    // running state.
    AxisRecord* g = CommandAxis(sg.specaxis);
    const double value = sg.specval;
    switch (code) {
        case kSpecWriteRp:
            if (g) WriteRp(g, value, 0);
            return kNdxrRunning;
        case kSpecSetHome:
            if (g) {
                // With value 1000 and a homeoffset of 250 the encoder is set to 1250, while
                // CTRLRShp_as still gets 1000; an EtherCAT axis gets 1000 in both. SetPosition is
                // called directly, so a closed loop does not block this as it does in WriteRp.
                SetPosition(g, SetHomeEncoderPosition(*g, value), 0);
                zmu::motion::CTRLRShp_as(sg.specaxis, value);
            }
            return kNdxrRunning;
        case kSpecResetAxis:
            if (g) {
                SdiSetDefOutputs(sg.specaxis);
                zmu::motion::CTRLRInit_as(sg.specaxis);
                sg.specval = 0.0;
                // The zero position is skipped while the axis still has its closed-loop bit set
                // after the two calls above.
                WriteRp(g, 0.0, 1);
            }
            return kNdxrRunning;
        case kSpecResetSystem:
            return ResetSystem();
        case kSpecWriteLp:
            // Drops the fraction toward zero: 12.7 becomes 12 and -12.7 becomes -12.
            if (g) g->lp = std::trunc(value);
            return kNdxrRunning;
        case kSpecWriteAux:
            if (g) WriteAux(g, value);
            return kNdxrRunning;
        case kSpecResetErrorStatus:
            EpmResetErrorStatus(1);
            return kNdxrRunning;
        case kSpecResetEncoderFlags:
            if (g) ResetAxisEncoderFlags(g);
            return kNdxrRunning;
        case kSpecWriteLpndx:
            if (g) g->lpndx = std::trunc(value);
            return kNdxrRunning;
        case kSpecBurnParams:
        case kSpecBurnSecureParams:
            // Code 1007 passes 1 and code 136 passes 0. The write comes before ResetSystem, so the
            // reset sequence starts with the flash write already called.
            WriteFLASHDATA(code == kSpecBurnSecureParams ? 1 : 0);
            EpmResetErrorStatus(0);
            return ResetSystem();
        case kSpecSdiReset:
            return kNdxrSendReset;
        case kSpecClear:
            Slot().store(0, std::memory_order_release);
            return kNdxrRunning;
        default:
            // kSpecWaitForSample ends here: it has no work of its own, and its being taken tells
            // WaitForSample that a sample has run.
            return kNdxrRunning;
    }
}

}  // namespace zmu::runtime
