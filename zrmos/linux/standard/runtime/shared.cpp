/*
 * Holds the two run-time locks and passes timer kicks and stop requests on through stored function
 * pointers. StopReset has to run before the first ZRMOSTerminate, since it creates the completion
 * that RunStop signals. The first stop request runs the sequence, directly or in a spawned service
 * context; later ones wait or return.
 */
#include "shared.h"

#include <atomic>
#include <memory>

#include "zmu/board/kernel.h"

namespace zmu::runtime {

zmu::board::Mutex mxi_mutex("mxi_mutex", zmu::board::lock_rank::kMailbox,
                            zmu::board::context_bit(zmu::board::ContextKind::Sample));
zmu::board::Mutex zrmos_rt_mutex("zrmos_rt_mutex", zmu::board::lock_rank::kRealTime);

namespace {

std::atomic<void (*)()> task_timer_kick{nullptr};
std::atomic<void (*)(int)> stop_sequence{nullptr};

std::atomic<bool> terminate_started{false};
std::unique_ptr<zmu::board::Completion> terminate_done;

void RunStop(int reason) {
    // Without a sequence the completion is still signalled, so waiting callers are released.
    if (auto* sequence = stop_sequence.load()) sequence(reason);
    terminate_done->complete_all();
}

}  // namespace

void TaskTimerKick() {
    if (auto* kick = task_timer_kick.load(std::memory_order_relaxed)) kick();
}

void SetTaskTimerKick(void (*kick)()) {
    task_timer_kick.store(kick);
}

void SetStopSequence(void (*sequence)(int reason)) {
    stop_sequence.store(sequence);
}

void StopReset() {
    terminate_started = false;
    terminate_done = std::make_unique<zmu::board::Completion>("zrmos terminate");
}

bool ZRMOSTerminated() {
    // True from the first stop request on, while the sequence may still be running.
    return terminate_started.load();
}

void ZRMOSTerminate(int reason) {
    const zmu::board::Context* ctx = zmu::board::current_context();
    // A caller without a context counts as process context and may block here.
    const bool process_context = ctx == nullptr || ctx->kind() == zmu::board::ContextKind::Main ||
                                 ctx->kind() == zmu::board::ContextKind::Service ||
                                 ctx->kind() == zmu::board::ContextKind::Other;
    // The exchange lets one caller through per StopReset, even when two ask at once.
    if (terminate_started.exchange(true)) {
        // A stop is under way: a process-context caller waits for its end.
        if (process_context && terminate_done) terminate_done->wait();
        return;
    }
    if (!process_context) {
        // Interrupt threads and the task timer cannot remove themselves; the stop runs in a
        // service context once the caller has returned.
        zmu::board::Kernel::current()->spawn("zrmos terminate", zmu::board::ContextKind::Service,
                                             [reason] { RunStop(reason); });
        return;
    }
    RunStop(reason);
}

}  // namespace zmu::runtime
