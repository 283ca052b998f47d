/*
 * Carries out axis resets, home positions, task control, interface-status refreshes and
 * analog-output table selection for the host dispatcher and the task interpreter. Host requests
 * act on the sample cycle at once, while the variants for task code put all but the last axis into
 * NdxrCmdPending, which the task timer works off. Resets first take EtherCAT drives out of closed
 * loop and give them time to follow. State lives in the shared records GdC, SysGlobal and gcncp,
 * so the order of writes matters to their other readers.
 */
#include "machine/mf.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "board/boarddev.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "shared.h"
#include "cycle/tasktimer.h"
#include "board/timers.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/motortype.h"
#include "zmu/motion/runend.h"
#include "zmu/tasks/nc.h"

namespace zmu::runtime {

using zmu::board::printk;

namespace {

// Busy wait after a drive was switched to open loop.
constexpr std::uint32_t kDriveOpenWaitUs = 1000;
constexpr int kDriveWaitsMax = 501;

constexpr std::uint32_t kAxstLoopClosed = zmu::wire::kAxstCl;
constexpr std::uint32_t kAxstDriveChange = zmu::wire::kAxstClosing;

bool ValidAxis(std::int32_t axis) {
    return axis >= 0 && axis < AxisCount();
}

// Opens an EtherCAT drive before a reset; true when a drive was switched to open loop.
bool OpenDriveBeforeReset(std::int32_t axis) {
    if (!ValidAxis(axis)) return false;
    zmu::wire::GdC& g = GdC[axis];
    std::atomic_ref<std::uint32_t> axst(g.axst);
    const zmu::motion::MotorType& type = zmu::motion::MotorTypeOf(g);
    if (zmu::motion::InGroup(type, zmu::motion::kEtherCatDrive)) {
        // A drive that is already open returns false, so the caller does not wait for it.
        if ((axst.load() & kAxstLoopClosed) == 0) return false;
        // The change bit is set before the closed bit is cleared, so no reader finds both clear
        // while the drive is still opening. Atomic updates keep simultaneous changes to other bits
        // of the word.
        axst.fetch_or(kAxstDriveChange);
        axst.fetch_and(~kAxstLoopClosed);
        // The axis's drive as the axis controllers know it (the EtherCAT drive registered on
        // it); 0: the caller does not hold zrmos_rt_mutex.
        if (zmu::motion::Drive* d = zmu::motion::DriveOn(axis)) d->OpenLoop(g, 0);
        return true;
    }
    if (zmu::motion::IsEtherCatNonDrive(type))  // indexer drive and terminals
        axst.fetch_and(~(kAxstLoopClosed | kAxstDriveChange));
    return false;
}

}  // namespace

// ---- Axes ---------------------------------------------------------------------------------

void MFra(std::int32_t n, const std::int32_t* list) {
    // Each axis is opened, waited for and reset in turn, so three closed drives cost three waits;
    // MFraFromQPL opens all of them first and waits once.
    for (std::int32_t i = 0; i < n; ++i) {
        if (OpenDriveBeforeReset(list[i])) zmu::board::udelay(kDriveOpenWaitUs);
        NDXRra(list[i]);
    }
    zmu::motion::CTRLRUpdateEventErrs();
}

void MFraFromQPL(std::int32_t n, const std::int32_t* list) {
    if (n < 0 || n > kMaxAxes) {
        printk(KERN_ERR "MFraFromQPL: %i axes do not fit into the pending list\n", n);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) OpenDriveBeforeReset(list[i]);
    zmu::board::udelay(kDriveOpenWaitUs);
    NdxrCmdPending.code = kSpecResetAxis;
    NdxrCmdPending.count = n;
    for (std::int32_t i = 0; i < n; ++i) NdxrCmdPending.axis[i] = list[i];
    if (n >= 1) {
        // With the list {4, 1, 2}, axis 2 is reset now and count 2 leaves 4 and 1 pending. With a
        // single axis nothing is left, so the code is cleared too.
        NdxrCmdPending.count = n - 1;
        if (NdxrCmdPending.count == 0) NdxrCmdPending.code = 0;
        NDXRra(list[n - 1]);
    }
    zmu::motion::CTRLRUpdateEventErrs();
}

void MFrs() {
    const int count = AxisCount();
    int opened = 0;
    for (int a = 0; a < count; ++a) opened += OpenDriveBeforeReset(a) ? 1 : 0;
    // Without an opened drive the loop is skipped. Otherwise it ends once no EtherCAT axis has its
    // `syncbit` set in `ecaxisreq`, or after 501 waits of 1 ms; the system reset then goes ahead
    // even if requests are still pending.
    for (int waits = 0; opened != 0 && waits < kDriveWaitsMax; ++waits) {
        zmu::board::udelay(kDriveOpenWaitUs);
        const std::uint32_t pending = std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load();
        opened = 0;
        for (int a = 0; a < count; ++a) {
            if (zmu::motion::InGroup(GdC[a].motortype, zmu::motion::kEtherCatDrive) &&
                (pending & GdC[a].syncbit) != 0)
                ++opened;
        }
    }
    NDXRrs();
}

double MFshpRaw(std::int32_t axis, double position) {
    // The axis index is not checked here, so callers must do it. With `rpfactor` 2, position 1.25
    // gives 2.5 and becomes 3, and -1.25 becomes -3.
    const double raw = position * GdC[axis].rpfactor;
    return raw >= 0.0 ? std::floor(raw + 0.5) : std::ceil(raw - 0.5);
}

void MFshp(std::int32_t axis, double position) {
    if (!ValidAxis(axis)) return;
    NDXRshp(axis, MFshpRaw(axis, position));
}

void MFshpFromQPL(std::int32_t axis, double position) {
    if (!ValidAxis(axis)) return;
    // One slot per axis: a second value stored before the list is posted replaces the first.
    NdxrCmdPending.value[axis] = MFshpRaw(axis, position);
}

void MFshpPendingFromQPL(std::int32_t n, const std::int32_t* list) {
    if (n < 0 || n > kMaxAxes) {
        printk(KERN_ERR "MFshpPendingFromQPL: %i axes do not fit into the pending list\n", n);
        return;
    }
    // An empty list leaves whatever is already pending untouched.
    if (n == 0) return;
    NdxrCmdPending.code = kSpecSetHome;
    for (std::int32_t i = 0; i < n; ++i) NdxrCmdPending.axis[i] = list[i];
    NdxrCmdPending.count = n - 1;
    if (NdxrCmdPending.count == 0) NdxrCmdPending.code = 0;
    const std::int32_t last = list[n - 1];
    // An invalid last axis is skipped, but the entries before it stay pending.
    if (ValidAxis(last)) NDXRshp(last, NdxrCmdPending.value[last]);
}

std::int32_t MFCncTaskControl(std::int32_t code, std::int32_t task) {
    switch (code) {
        case 57:
        case 58:
        case 59:
        case 60:
        case 209:
        case 210:
        case 211:
        case 212:
        case 213:
        case 2052: {
            // A start or reset ends the task's run (a new start begins the next one); a stop only
            // pauses it, and a continue or single step goes on with it (a continue of a task whose
            // run has already ended starts its program again).
            const bool ends = code == 57 || code == 210 || code == 213;
            if (ends) tasks::NCTaskRunEnds(task);
            // Sampled after the old run has ended and before the command is given. Sampled
            // earlier, restarting a running task would look live both before and after, and
            // RunBegins would be missed.
            const bool live = tasks::NCTaskRunLive(task);
            const std::int32_t result = tasks::NCCommand(code, task);
            // A run that begins here is the commanding task's (no task steps: the host's or the
            // kernel's), published for the host's tools.
            if (!live && tasks::NCTaskRunLive(task))
                zmu::motion::RunBegins(task, tasks::NCActiveTask());
            TaskTimerKick();
            return result;
        }
        default:
            printk(KERN_ERR "unknown opcode %i in CncTaskControl for Task %i\n", code, task);
            return 0;
    }
}

void MFlps(std::int32_t axis, std::int32_t period) {
    zmu::motion::CTRLRlps_as(axis, period);
}

void MFscp(std::int32_t axis, const std::byte* table) {
    if (!ValidAxis(axis)) return;
    // Copies the full table whatever the command changed, so `table` must hold kMfGearTableBytes
    // readable bytes.
    std::memcpy(GdC[axis].gearratio, table, kMfGearTableBytes);
}

void shiftDP(zmu::wire::GdC& g, double d) {
    // Shifting the positions together keeps their distances: with dp 100, pend 150 and d 10 they
    // become 110 and 160, still 50 apart. No lock is taken here; the callers in sysvar.cpp hold
    // zrmos_rt_mutex.
    g.dp += d;
    g.tp += d;
    g.psegstart += d;
    g.pseqbase += d;
    g.pend += d;
    for (int i = 1; i < 12; ++i) g.dphist[i] += d;
    g.dpdelay += d;
    g.dpdelay1 += d;
}

std::uint32_t MFUpdateAsmsIfs(std::int32_t axis) {
    std::uint32_t ifs = static_cast<std::uint32_t>(EpmUpdateIfs());
    ifs = (ifs & ~(1u << 21)) | (gcncp.ecstate != 0 ? 1u << 21 : 0u);
    // An invalid axis clears bit 2. The word is shared, so this bit reflects the axis of the
    // latest call.
    const std::uint32_t outbit = ValidAxis(axis) ? GdC[axis].outmode & 0x4u : 0u;
    ifs = (ifs & ~0x4u) | outbit;
    SysGlobal->ifs = ifs;
    return ifs;
}

namespace {
std::uint32_t ifs_kept = 0;  // the error bits of `ifs` reported so far
}  // namespace

void DummyChecks() {
    std::uint32_t ifs = static_cast<std::uint32_t>(EpmUpdateIfs());
    ifs = (ifs & ~(1u << 21)) | (gcncp.ecstate != 0 ? 1u << 21 : 0u);
    SysGlobal->ifs = ifs;
    // Only bits 16 to 31 that were clear at the last check count as new: 0x00210000 after
    // 0x00010000 leaves 0x00200000, the EtherCAT state bit.
    const std::uint32_t fresh = ifs & ~ifs_kept & 0xFFFF0000u;
    if (fresh != 0) {
        printk(KERN_ERR "Error in IFS Register detected (%X hex)\n", ifs);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    }
    // Replaced rather than accumulated, so an error that disappears and comes back is reported
    // again.
    ifs_kept = ifs;
}

void DummyChecksReset() {
    ifs_kept = 0;
}

// ---- Velocity-to-analog-output tables ------------------------------------------------------

std::int32_t SetTableIndexToAoTables(std::int32_t axis, std::int32_t index) {
    if (!ValidAxis(axis)) return -1;
    zmu::wire::GdC& g = GdC[axis];
    // A negative index raises no error flag; it simply deselects the tables.
    if (index >= g.aocount) g.aoflags |= kAoIndexOutOfRange;
    if (index < 0 || index >= g.aocount || index >= kAoMaxTables) {
        g.aoindex = -1;
        g.aoflags &= ~kAoActive;
        return -1;
    }
    g.aoindex = index;
    if (g.aovel[index] > 1e-10) {
        g.aoflags |= kAoActive;
    } else {
        // The index stays selected and is returned, but a velocity of 1e-10 or less keeps the
        // table inactive.
        g.aoflags |= kAoVelocityZero;
        g.aoflags &= ~kAoActive;
    }
    return index;
}

void LoadTrvelToAoTables(std::int32_t axis, std::int32_t entries, std::int32_t count) {
    if (!ValidAxis(axis) || count < 0 || count > kAoMaxTables || entries < 0) {
        printk(KERN_ERR "LoadTrvelToAoTables: axis %i, %i tables of %i entries refused\n", axis,
               count, entries);
        MXI_IntToLink(-1);
        MXI_IntToLink(0);
        return;
    }
    zmu::wire::GdC& g = GdC[axis];
    // Refused before any velocity is read from the link. Every path replies with exactly two
    // integers, so the reply keeps its shape.
    if (std::atomic_ref<std::uint32_t>(g.axst).load() & kAxstLoopClosed) {
        MXI_IntToLink(-1);
        MXI_IntToLink(0);
        return;
    }
    // Deactivated before the table data changes; loading selects index 0 but leaves activation to
    // SetTableIndexToAoTables.
    g.aoflags &= ~kAoActive;
    g.aocount = count;
    g.aokind = entries;
    g.aoindex = 0;
    for (std::int32_t i = 0; i < count; ++i) g.aovel[i] = MXI_DoubleFromLink();
    // Equal read and write pointers leave the spooler empty, and its start becomes the table
    // address in the reply.
    g.sprd = g.spbase;
    g.spwr = g.spbase;
    MXI_IntToLink(0);
    MXI_IntToLink(static_cast<std::int32_t>(g.spwr.offset() & 0x1FFFFFFFu));
}

}  // namespace zmu::runtime
