// The posted couplings to a master axis: see zmu/motion/mastersync.h.
#include "zmu/motion/mastersync.h"

#include <array>
#include <atomic>

#include "mastersync_internal.h"
#include "zmu/wire/axes.h"

namespace zmu::motion {

namespace detail {
std::array<PostedMasterSync, wire::kMaxAxes> g_posted_syncs;
}  // namespace detail

namespace {

using detail::g_posted_syncs;
using detail::PostedMasterSync;

std::atomic<std::int32_t> g_posted{0};

PostedMasterSync* SlotOf(int axis) {
    if (axis < 0 || axis >= wire::kMaxAxes) return nullptr;
    return &g_posted_syncs[static_cast<std::size_t>(axis)];
}

// The block is pending for the next sample; a post with restart keeps restart set until taken.
void MarkPending(PostedMasterSync& s, bool restart) {
    if (restart) std::atomic_ref<bool>(s.restart).store(true, std::memory_order_relaxed);
    g_posted.fetch_add(1, std::memory_order_acq_rel);
    if (std::atomic_ref<bool>(s.pending).exchange(true, std::memory_order_acq_rel))
        g_posted.fetch_sub(1, std::memory_order_acq_rel);  // it was waiting already
}

}  // namespace

void PostMasterSync(int axis, const MasterSync& sync) {
    PostedMasterSync* s = SlotOf(axis);
    if (s == nullptr) return;
    std::atomic_ref<std::uint32_t> sequence(s->sequence);
    sequence.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    s->block = sync;  // its restart is the slot's own flag
    MarkPending(*s, sync.restart);
    sequence.fetch_add(1, std::memory_order_release);
}

bool TakePostedMasterSync(int axis, MasterSync& out) {
    PostedMasterSync* s = SlotOf(axis);
    if (s == nullptr) return false;
    // A plain load first: every axis asks in every sample, a post is rare.
    std::atomic_ref<bool> pending(s->pending);
    std::atomic_ref<std::uint32_t> sequence(s->sequence);
    if (!pending.load(std::memory_order_acquire)) return false;
    const std::uint32_t before = sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) return false;  // a post is under way: the next sample takes it
    if (!pending.exchange(false, std::memory_order_acq_rel)) return false;
    std::atomic_ref<bool> restart(s->restart);
    const bool restarted = restart.exchange(false, std::memory_order_acq_rel);
    out = s->block;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != before) {
        if (restarted) restart.store(true, std::memory_order_relaxed);
        pending.store(true, std::memory_order_relaxed);  // torn: taken again at a later sample
        return false;
    }
    out.restart = restarted;
    g_posted.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

bool AnyMasterSyncPosted() {
    return g_posted.load(std::memory_order_acquire) != 0;
}

void ClearPostedMasterSyncs() {
    for (PostedMasterSync& s : g_posted_syncs) s = PostedMasterSync{};
    g_posted.store(0, std::memory_order_release);
}

}  // namespace zmu::motion
