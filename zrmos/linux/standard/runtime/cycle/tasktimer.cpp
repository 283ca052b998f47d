#include "cycle/tasktimer.h"

#include <atomic>
#include <memory>

#include "cycle/interrupts.h"
#include "module.h"
#include "cycle/specialcmd.h"
#include "board/timers.h"
#include "zmu/board/fpu.h"
#include "zmu/board/hrtimer.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/tasks/nc.h"

namespace zmu::runtime {

namespace {

std::unique_ptr<zmu::board::HrTimer> hrtimer_nc;
int millionsteps = 0;

// The timer parks itself after a tick that leaves it nothing to do and is re-armed by
// TaskTimerKick. While parked, `parked_due_ns` is the board time at which it would have run next;
// a kick arms it for that time or a later whole number of periods after it, so the ticks fall
// on the times they would have had if the timer had never stopped.
std::atomic<bool> parked{false};
std::int64_t parked_due_ns = 0;
// Keeps a kick's arming apart from the timer's removal at a stop. Never taken in the timer's own
// context: the timer is not parked while its tick runs, so a kick from a task returns before.
zmu::board::Mutex kick_mutex("task timer kick");

bool AnyTaskRunnable() {
    for (int t = 0; t < tasks::kTasks; ++t)
        if (tasks::NCTaskState(t) == tasks::kTaskRunnable) return true;
    return false;
}

// Executes the last element of the pending list (one per tick).
void WorkOffPending() {
    NdxrCmdPendingList& p = NdxrCmdPending;
    const std::int32_t code = p.code;
    if ((code == 9 || code == 33) && p.count > 0) {
        p.count -= 1;
        if (p.count == 0) p.code = 0;
        const int axis = p.axis[p.count];
        if (axis < 0 || axis >= kMaxAxes) return;  // an entry beyond the axis records
        if (code == 9) {
            NDXRshp(axis, p.value[axis]);
        } else {
            NDXRra(axis);
            zmu::motion::CTRLRUpdateEventErrs();
        }
    } else {
        p.code = 0;
    }
}

// Work for the next tick: a runnable task (also one that waits on time or for the next tick, whose
// wait bit the tick clears) or an element of the pending list. Without them a tick does nothing.
bool TaskTimerHasWork() {
    for (int t = 0; t < tasks::kTasks; ++t) {
        const std::int32_t state = tasks::NCTaskState(t);
        if (state == tasks::kTaskRunnable || (state & tasks::kNcWaitTick) != 0) return true;
    }
    return NdxrCmdPending.code != 0;
}

// Parks the timer after a tick that returned `next_us`. False when work arrived meanwhile and
// no kick took it over: the timer then goes on as before.
bool Park(std::uint32_t next_us) {
    parked_due_ns = zmu::board::now_ns() + static_cast<std::int64_t>(next_us) * 1000;
    parked.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!TaskTimerHasWork()) return true;
    return !parked.exchange(false);  // a kick that saw the work has armed the timer itself
}

void HrTimerNCHandler() {
    const std::uint32_t next = HrTimerNCTick();
    if (!TaskTimerHasWork() && Park(next)) return;
    zmu_nc_hrtimer_start(next);
}

// The first tick at or after `now` on the parked timer's grid. A tick due exactly now has run
// already when the caller's priority is below the timer's (the timer would have preempted it).
std::int64_t NextDueTick(std::int64_t now) {
    constexpr std::int64_t period = std::int64_t{kTaskTimerPeriodUs} * 1000;
    std::int64_t due = parked_due_ns;
    if (due < now) due += (now - due + period - 1) / period * period;
    const zmu::board::Context* self = zmu::board::current_context();
    const int timer_priority = zmu::board::default_priority(zmu::board::ContextKind::TaskTimer);
    if (due == now && (self == nullptr || self->priority() < timer_priority)) due += period;
    return due;
}

}  // namespace

void TaskTimerReset() {
    millionsteps = 0;
    NdxrCmdPending = {};
}

std::uint32_t HrTimerNCTick() {
    for (int t = 0; t < tasks::kTasks; ++t) tasks::NCTaskState(t) &= ~0x8;

    if (NdxrCmdPending.code != 0) {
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
            if (SysGlobal->speccmd != 0 ||
                std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load() != 0)
                break;
            steps = 0;
            for (int t = 0; t < tasks::kTasks; ++t) {
                if (tasks::NCTaskState(t) == tasks::kTaskRunnable) {
                    tasks::NextNcOpcode(t);
                    steps += 1;
                }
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

namespace {

// The kick behind TaskTimerKick (shared.h).
void Kick() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!parked.load(std::memory_order_relaxed)) return;
    zmu::board::MutexGuard g(kick_mutex);
    if (!hrtimer_nc || !TaskTimerHasWork() || !parked.exchange(false)) return;
    const std::int64_t now = zmu::board::now_ns();
    hrtimer_nc->start(NextDueTick(now) - now);
}

[[maybe_unused]] const bool kKickSet = (SetTaskTimerKick(Kick), true);

}  // namespace

bool TaskTimerParked() {
    return parked.load();
}

void zmu_nc_hrtimer_setup() {
    if (hrtimer_nc) return;
    parked.store(false);
    hrtimer_nc = std::make_unique<zmu::board::HrTimer>();
    hrtimer_nc->setup("zrmos-nc", HrTimerNCHandler);
}

void zmu_nc_hrtimer_start(std::uint32_t us) {
    if (hrtimer_nc) hrtimer_nc->start(static_cast<std::int64_t>(us) * 1000);
}

void zmu_nc_hrtimer_stop() {
    zmu::board::MutexGuard g(kick_mutex);
    parked.store(false);
    if (!hrtimer_nc) return;
    hrtimer_nc->cancel();
    hrtimer_nc.reset();
}

}  // namespace zmu::runtime
