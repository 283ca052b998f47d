// Synchronisation parameters of the axes: see zmu/tasks/sync.h.
#include "zmu/tasks/sync.h"

#include <atomic>
#include <cstring>

#include "services_internal.h"

using namespace zmu::tasks;
using zmu::wire::GdC;

namespace {

SyncBlock blocks[zmu::wire::kMaxAxes];
// How many blocks may wait for the take-over: raised before a block becomes pending, lowered
// once its take-over succeeded. Never below the true number, so 0 means that no block waits.
std::atomic<std::int32_t> pending_blocks{0};

// The axis number of a record, -1 when it is none of the axis records.
std::int32_t AxisOf(const GdC* record) {
    for (std::int32_t i = 0; i < zmu::wire::kMaxAxes; ++i)
        if (detail::AxisRecord(i) == record) return i;
    return -1;
}

bool IntParameter(std::int32_t p) {
    return p >= kSyncState && p <= kSyncMasterSource;
}

// The block just written is handed to the profile generator at its next sample; a written state
// makes it a new coupling (or its end), any other parameter a change of the running one.
void Hand(SyncBlock& b, bool state) {
    if (state) std::atomic_ref<bool>(b.restart).store(true, std::memory_order_relaxed);
    pending_blocks.fetch_add(1, std::memory_order_acq_rel);
    if (std::atomic_ref<bool>(b.pending).exchange(true, std::memory_order_acq_rel))
        pending_blocks.fetch_sub(1, std::memory_order_acq_rel);  // it was waiting already
}

std::int32_t Coupling(SyncBlock& b, std::int32_t axis, GdC& record, std::int32_t value) {
    if (value == 0) {
        b.state = 0;
        Hand(b, true);
        return kSyncDone;
    }
    if (value != 1 && value != 5) return kSyncRefused;
    if (b.state != 0 || (b.master == axis && b.source != 2)) return kSyncRefused;
    if (GetSyncParams(&record) != kSyncDone) return kSyncRefused;
    b.state = value;
    Hand(b, true);
    return kSyncDone;
}

// Parameters 2 to 8; then the derived values anew. Refusals answer 16.
std::int32_t Parameter(SyncBlock& b, GdC& record, std::int32_t p, std::int32_t i, double d) {
    std::int32_t answer = kSyncDone;
    switch (p) {
        case kSyncMasterAxis:
            b.master = i;
            if (i < 0 || i >= detail::AxisCount()) {
                b.master = 0;
                answer = kSyncRefused;
            }
            break;
        case kSyncMasterSource:
            b.source = i;
            if (i != 2) b.ratio = 1.0;
            break;
        case kSyncValueA:
            b.a = d;
            break;
        case kSyncValueB:
            b.b = d;
            break;
        case kSyncValueC:
            b.c = d;
            break;
        case kSyncMasterFactor:
            b.factor = d;
            break;
        default:  // kSyncRatio
            if (b.state != 0) return kSyncRefused;
            b.ratio = d;
            break;
    }
    const std::int32_t derived = GetSyncParams(&record);
    Hand(b, false);
    return answer == kSyncDone ? derived : answer;
}

}  // namespace

SyncBlock* zmu::tasks::SyncBlockOf(std::int32_t axis) {
    if (axis < 0 || axis >= zmu::wire::kMaxAxes) return nullptr;
    return &blocks[axis];
}

bool zmu::tasks::SyncCouplingPending(std::int32_t axis) {
    if (axis < 0 || axis >= zmu::wire::kMaxAxes) return false;
    return std::atomic_ref<bool>(blocks[axis].pending).load(std::memory_order_acquire);
}

bool zmu::tasks::SyncAnyCouplingPending() {
    return pending_blocks.load(std::memory_order_acquire) != 0;
}

void zmu::tasks::SyncReset() {
    for (SyncBlock& b : blocks) b = SyncBlock{};
    pending_blocks.store(0, std::memory_order_release);
}

bool zmu::tasks::SyncTakeCoupling(std::int32_t axis, SyncBlock& out) {
    SyncBlock* b = SyncBlockOf(axis);
    if (b == nullptr) return false;
    // A plain load first: every axis asks in every sample, a write is rare.
    std::atomic_ref<bool> pending(b->pending);
    std::atomic_ref<std::uint32_t> sequence(b->sequence);
    if (!pending.load(std::memory_order_acquire)) return false;
    const std::uint32_t before = sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) return false;  // a write is under way: the next sample takes it
    if (!pending.exchange(false, std::memory_order_acq_rel)) return false;
    std::atomic_ref<bool> restart(b->restart);
    const bool restarted = restart.exchange(false, std::memory_order_acq_rel);
    out = *b;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != before) {
        if (restarted) restart.store(true, std::memory_order_relaxed);
        pending.store(true, std::memory_order_relaxed);  // torn: taken again at a later sample
        return false;
    }
    out.pending = false;
    out.restart = restarted;
    pending_blocks.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

std::int32_t GetSyncParams(GdC* record) {
    const std::int32_t axis = AxisOf(record);
    if (axis < 0) return kSyncRefused;
    SyncBlock& b = blocks[axis];
    GdC* master = detail::AxisRecord(b.master);
    if (master == nullptr) {
        b.master = 0;
        master = detail::AxisRecord(0);
    }
    std::int32_t answer = kSyncDone;
    if (b.source < 0 || b.source > 2) {
        b.source = 0;
        b.ratio = 1.0;
        answer = kSyncRefused;
    }
    double scale = master->dvfactor;
    switch (b.source) {
        case 0:
            b.master_value = &master->dp;
            b.factor = master->dpfactor;
            break;
        case 1:
            b.master_value = &master->rp;
            b.factor = master->rpfactor;
            break;
        default:
            b.master_value = &master->aux;
            scale = record->dvfactor;
            break;
    }
    b.master_timescale = &master->tsptr;
    b.a_scaled = b.a * b.factor;
    b.b_scaled = b.b * b.factor;
    b.c_scaled = b.c * scale;
    return answer;
}

std::int32_t SYNCWriteResource(const SyncResource& r, const void* value, std::size_t size) {
    if (r.parameter < kSyncState || r.parameter > kSyncRatio) return kSyncUnknownParameter;
    GdC* record = detail::AxisRecord(r.axis);
    const std::size_t need = IntParameter(r.parameter) ? 4 : 8;
    if (record == nullptr || value == nullptr || size < need) return kSyncRefused;
    std::int32_t i = 0;
    double d = 0.0;
    if (need == 4)
        std::memcpy(&i, value, 4);
    else
        std::memcpy(&d, value, 8);
    SyncBlock& b = blocks[r.axis];
    // The sequence word brackets the change (odd meanwhile) for the sample cycle's copy.
    std::atomic_ref<std::uint32_t> sequence(b.sequence);
    sequence.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    const std::int32_t answer = r.parameter == kSyncState ? Coupling(b, r.axis, *record, i)
                                                          : Parameter(b, *record, r.parameter, i, d);
    sequence.fetch_add(1, std::memory_order_release);
    return answer;
}

std::int32_t SYNCReadResource(const SyncResource& r, void* destination, std::size_t capacity) {
    const SyncBlock* b = SyncBlockOf(r.axis);
    if (r.parameter < kSyncState || r.parameter > kSyncRatio || b == nullptr) {
        const std::int32_t zero = 0;
        if (destination != nullptr && capacity >= sizeof zero)
            std::memcpy(destination, &zero, sizeof zero);
        return kSyncUnknownParameter;
    }
    const std::int32_t ints[] = {b->state, b->master, b->source};
    const double doubles[] = {b->a, b->b, b->c, b->factor, b->ratio};
    const bool is_int = IntParameter(r.parameter);
    const std::size_t need = is_int ? 4 : 8;
    if (destination == nullptr || capacity < need) return kSyncRefused;
    if (is_int)
        std::memcpy(destination, &ints[r.parameter - kSyncState], 4);
    else
        std::memcpy(destination, &doubles[r.parameter - kSyncValueA], 8);
    return kSyncDone;
}
