// Synchronisation parameters of the axes: see zmu/tasks/sync.h.
#include "zmu/tasks/sync.h"

#include <cstring>

#include "services_internal.h"
#include "zmu/motion/mastersync.h"

namespace zmu::tasks {

using zmu::wire::GdC;

namespace {

// One block per possible axis, indexed by axis number. The writes, the reads and GetSyncParams all
// work on this table, and Hand copies from it for the profile generator.
SyncBlock blocks[zmu::wire::kMaxAxes];

// The axis number of a record, -1 when it is none of the axis records.
std::int32_t AxisOf(const GdC* record) {
    // The search compares addresses, so a copy of an axis record is not recognised.
    for (std::int32_t i = 0; i < zmu::wire::kMaxAxes; ++i)
        if (detail::AxisRecord(i) == record) return i;
    return -1;
}

// True for the parameters carried as 4-byte integers; the others are 8-byte doubles. Both resource
// functions take their size check from this.
bool IntParameter(std::int32_t p) {
    return p >= kSyncState && p <= kSyncMasterSource;
}

// The block just written is posted to the profile generator for its next sample, whole and
// converted as the profile generator couples an axis's profile time to its master with it; a
// written state makes it a new coupling (or its end), any other parameter a change of the
// running one.
void Hand(const SyncBlock& b, std::int32_t axis, bool state) {
    // The scaled values and the master pointer are copied as they stand, so GetSyncParams must
    // have run after the last change to the block's inputs.
    zmu::motion::MasterSync m;
    m.state = b.state;
    m.master = b.master;
    m.master_value = b.master_value;
    m.start = b.a_scaled;
    m.offs2 = b.b_scaled;
    m.ratio = b.ratio;
    m.scale = b.c_scaled;
    m.restart = state;
    zmu::motion::PostMasterSync(axis, m);
}

// Starts or ends a coupling. Ending with 0 is accepted in any state. Starting takes 1 or 5 and
// only from state 0, so going from 1 to 5 needs a 0 in between.
std::int32_t Coupling(SyncBlock& b, std::int32_t axis, GdC& record, std::int32_t value) {
    if (value == 0) {
        b.state = 0;
        Hand(b, axis, true);
        return kSyncDone;
    }
    if (value != 1 && value != 5) return kSyncRefused;
    // An axis may name itself as master only with source 2, which reads aux instead of dp or rp.
    if (b.state != 0 || (b.master == axis && b.source != 2)) return kSyncRefused;
    // Derived before the state is set: a refusal here leaves the axis uncoupled and posts nothing.
    if (GetSyncParams(&record) != kSyncDone) return kSyncRefused;
    b.state = value;
    Hand(b, axis, true);
    return kSyncDone;
}

// Parameters 2 to 8; then the derived values anew. Refusals answer 16.
std::int32_t Parameter(SyncBlock& b, std::int32_t axis, GdC& record, std::int32_t p, std::int32_t i,
                       double d) {
    std::int32_t answer = kSyncDone;
    switch (p) {
        case kSyncMasterAxis:
            b.master = i;
            // An axis number out of range selects master 0 and is still answered as refused; the
            // derivation and the posting below run all the same.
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
            // Lasts only with source 2: for sources 0 and 1 GetSyncParams overwrites it with the
            // master's own factor.
            b.factor = d;
            break;
        default:  // kSyncRatio
            // The ratio is fixed while coupled; this refusal returns before anything is derived or
            // posted.
            if (b.state != 0) return kSyncRefused;
            b.ratio = d;
            break;
    }
    const std::int32_t derived = GetSyncParams(&record);
    Hand(b, axis, false);
    // A refused master number takes precedence over the result of the derivation.
    return answer == kSyncDone ? derived : answer;
}

}  // namespace

SyncBlock* SyncBlockOf(std::int32_t axis) {
    if (axis < 0 || axis >= zmu::wire::kMaxAxes) return nullptr;
    return &blocks[axis];
}

void SyncReset() {
    for (SyncBlock& b : blocks) b = SyncBlock{};
    zmu::motion::ClearPostedMasterSyncs();
}

// Rebuilds the derived fields of the axis's block from its inputs and the master's record. It also
// repairs the inputs: a master without a record becomes axis 0, and a source of 7 becomes 0 with
// ratio 1.0 and a refusal.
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
    // The third value scales by the master's dvfactor, except with source 2, where the axis's own
    // applies.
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
    // With source 0, a = 2.5 and a master dpfactor of 1000, a_scaled is 2500.
    b.a_scaled = b.a * b.factor;
    b.b_scaled = b.b * b.factor;
    b.c_scaled = b.c * scale;
    return answer;
}

std::int32_t SYNCWriteResource(const SyncResource& r, const void* value, std::size_t size) {
    if (r.parameter < kSyncState || r.parameter > kSyncRatio) return kSyncUnknownParameter;
    GdC* record = detail::AxisRecord(r.axis);
    // A larger buffer is accepted; only the first 4 or 8 bytes are used.
    const std::size_t need = IntParameter(r.parameter) ? 4 : 8;
    if (record == nullptr || value == nullptr || size < need) return kSyncRefused;
    std::int32_t i = 0;
    double d = 0.0;
    if (need == 4)
        std::memcpy(&i, value, 4);
    else
        std::memcpy(&d, value, 8);
    SyncBlock& b = blocks[r.axis];
    return r.parameter == kSyncState ? Coupling(b, r.axis, *record, i)
                                     : Parameter(b, r.axis, *record, r.parameter, i, d);
}

std::int32_t SYNCReadResource(const SyncResource& r, void* destination, std::size_t capacity) {
    const SyncBlock* b = SyncBlockOf(r.axis);
    // Unlike a write, a read needs no axis record, only an axis number within the table. On
    // failure a 4-byte zero is stored if it fits.
    if (r.parameter < kSyncState || r.parameter > kSyncRatio || b == nullptr) {
        const std::int32_t zero = 0;
        if (destination != nullptr && capacity >= sizeof zero)
            std::memcpy(destination, &zero, sizeof zero);
        return kSyncUnknownParameter;
    }
    // The order in both arrays must follow the parameter numbers, since the offset from kSyncState
    // or kSyncValueA is the index.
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

}  // namespace zmu::tasks
