/*
 * Steps the NC tasks in time slices from a high-resolution board timer: each expiry runs one tick
 * and arms the timer again with the delay that tick returns. A tick either works off one entry of
 * the pending command list or steps the runnable tasks in rounds, one opcode per task. Both need
 * mxi_mutex and bracket their work with an FPU save and restore inside the lock. Setup has to come
 * before start, which does nothing without a timer.
 */
#include "tasktimer.h"

#include <memory>

#include "axisctrl.h"
#include "interrupts.h"
#include "module.h"
#include "specialcmd.h"
#include "timers.h"
#include "zmu/board/fpu.h"
#include "zmu/board/hrtimer.h"
#include "zmu/tasks/nc.h"

NdxrCmdPendingList NdxrCmdPending;

namespace {

std::unique_ptr<zmu::board::HrTimer> hrtimer_nc;
int millionsteps = 0;

bool AnyTaskRunnable() {
    for (int t = 0; t < kTasks; ++t)
        if (NCTaskState(t) == kTaskRunnable) return true;
    return false;
}

// Executes the last element of the pending list (one per tick).
void WorkOffPending() {
    NdxrCmdPendingList& p = NdxrCmdPending;
    const std::int32_t code = p.code;
    if ((code == 9 || code == 33) && p.count > 0) {
        // The count drops first and then serves as index: count 3 handles entry 2, count 1 handles
        // entry 0 and clears the code, which lets the next tick reach the tasks again.
        p.count -= 1;
        if (p.count == 0) p.code = 0;
        const int axis = p.axis[p.count];
        if (axis < 0 || axis >= kMaxAxes) return;  // an entry beyond the axis records
        if (code == 9) {
            NDXRshp(axis, p.value[axis]);
        } else {
            NDXRra(axis);
            CTRLRUpdateEventErrs();
        }
    } else {
        // An unknown code or an empty list is dropped here, because a nonzero code keeps every
        // tick away from the tasks.
        p.code = 0;
    }
}

void HrTimerNCHandler() {
    const std::uint32_t next = HrTimerNCTick();
    zmu_nc_hrtimer_start(next);
}

}  // namespace

void TaskTimerReset() {
    millionsteps = 0;
    NdxrCmdPending = {};
}

std::uint32_t HrTimerNCTick() {
    for (int t = 0; t < kTasks; ++t) NCTaskState(t) &= ~0x8;

    if (NdxrCmdPending.code != 0) {
        // The timer callback must not wait for the lock; the code stays set, so the entry is tried
        // again next tick.
        if (!mxi_mutex.try_lock()) return kTaskTimerPeriodUs;
        zmu::board::fpu_kernel_save(0);
        WorkOffPending();
        zmu::board::fpu_kernel_restore();
        mxi_mutex.unlock();
        return kTaskTimerPeriodUs;
    }
    if (!AnyTaskRunnable() || SysGlobal->syncbits != 0) return kTaskTimerPeriodUs;

    int steps = 0;
    int rounds = 0;
    bool sample_pending = false;
    if (mxi_mutex.try_lock()) {
        zmu::board::fpu_kernel_save(0);
        while (true) {
            if (SysGlobal->speccmd != 0 || SysGlobal->ecaxisreq != 0) break;
            steps = 0;
            for (int t = 0; t < kTasks; ++t) {
                if (NCTaskState(t) == kTaskRunnable) {
                    NextNcOpcode(t);
                    steps += 1;
                }
                // Checked after each task, not once per round, so a due sample waits for one
                // opcode at most. The break leaves only the inner loop; the raised round count
                // then ends the outer one.
                sample_pending = InterruptActive() != 0;
                if (sample_pending || SysGlobal->syncbits != 0 || NdxrCmdPending.code != 0) {
                    rounds = kTaskRoundsMax;
                    break;
                }
            }
            // A round in which no task could step ends the slice: a task that waits for the next
            // tick stays so until the timer runs again, and the rounds left would only poll the
            // sample timer and the doorbell (a host command then waits for nothing).
            if (steps == 0) break;
            if (HostCommandWaiting()) break;
            rounds += 1;
            if (rounds >= kTaskRoundsMax) break;
        }
        zmu::board::fpu_kernel_restore();
        mxi_mutex.unlock();
    }

    if ((gcncp.ERRORREG & zmu::wire::kErrorregCommand) &&
        MxiDev->console.outwritten == MxiDev->console.outtaken)
        gcncp.ERRORREG &= ~zmu::wire::kErrorregCommand;
    millionsteps += steps * rounds;
    if (millionsteps >= 1000000) {
        ZmuStatus->taskmegasteps += 1;
        millionsteps = 0;
    }
    return sample_pending ? kTaskTimerShortUs : kTaskTimerPeriodUs;
}

void zmu_nc_hrtimer_setup() {
    if (hrtimer_nc) return;
    hrtimer_nc = std::make_unique<zmu::board::HrTimer>();
    hrtimer_nc->setup("zrmos-nc", HrTimerNCHandler);
}

void zmu_nc_hrtimer_start(std::uint32_t us) {
    // Microseconds become nanoseconds; widening first keeps delays above about 4.29 seconds from
    // overflowing 32 bits.
    if (hrtimer_nc) hrtimer_nc->start(static_cast<std::int64_t>(us) * 1000);
}

void zmu_nc_hrtimer_stop() {
    if (!hrtimer_nc) return;
    hrtimer_nc->cancel();
    hrtimer_nc.reset();
}
