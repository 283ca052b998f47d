// Axis synchronisation bits: a command context posts an axis command, sets the axis's bit in the
// sync word of SysGlobal and waits until the profile generator of a later sample has taken the
// command over and cleared the bit.
#include "ctrlr_internal.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The sync bits of the listed axes; entries whose axis index is not an axis are left out.
std::uint32_t SyncMask(int n, const std::int32_t* axes) {
    std::uint32_t mask = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis < kAxisRecords) mask |= Axis(axis).syncbit;
    }
    return mask;
}

// Polls that find the sample interrupt pending before the wait gives up.
constexpr int kPendingPolls = 51;

}  // namespace

void CTRLRSetSyncSema(int n, const std::int32_t* axes) {
    const std::uint32_t mask = SyncMask(n, axes);
    if (mask != 0) SetBits(SG().syncbits, mask);
}

void CTRLRWaitSyncSema(int n, const std::int32_t* axes) {
    const std::uint32_t mask = SyncMask(n, axes);
    if (mask == 0) return;
    std::atomic_ref<std::uint32_t> syncbits(SG().syncbits);
    std::atomic_ref<std::uint32_t> samplecount(SG().samplecount);

    // Besides the poll rule (the 52nd poll that finds the sample interrupt pending ends the
    // wait), the wait ends when the sample count has stood still for kSyncWaitStallNs of board
    // time: a stopped sample cycle would otherwise keep the caller spinning forever.
    std::uint32_t last_count = samplecount.load(std::memory_order_relaxed);
    std::int64_t last_progress = board::now_ns();
    int pending_polls = 0;
    while ((syncbits.load(std::memory_order_acquire) & mask) != 0) {
        if (Svc().InterruptActive() != 0) {
            if (pending_polls == kPendingPolls) {
                RaiseError(wire::kErrorregSyncTimeout);
                return;
            }
            ++pending_polls;
        }
        const std::uint32_t count = samplecount.load(std::memory_order_relaxed);
        const std::int64_t now = board::now_ns();
        if (count != last_count) {
            last_count = count;
            last_progress = now;
        } else if (now - last_progress > kSyncWaitStallNs) {
            board::printk(KERN_WARNING "axis sync wait abandoned: the sample cycle does not run\n");
            RaiseError(wire::kErrorregSyncTimeout);
            return;
        }
        board::udelay(1);
        board::cond_resched();
    }
}

}  // namespace zmu::motion
