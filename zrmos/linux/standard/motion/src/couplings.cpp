// The registry of the couplings that drive the axes (couplings.h). It holds nothing but the
// entries: what a coupling does is the object's own.
#include "zmu/motion/couplings.h"

#include <array>
#include <atomic>

#include "zmu/wire/axes.h"

namespace zmu::motion {

namespace {

std::array<std::atomic<AxisCoupling*>, wire::kMaxAxes> g_coupling{};
// Number of occupied slots, so that AnyCouplingBound needs one load instead of a scan over the
// axes.
std::atomic<std::int32_t> g_bound{0};
std::atomic<PositionCompensation*> g_compensation{nullptr};

bool Valid(int axis) {
    return axis >= 0 && axis < wire::kMaxAxes;
}

}  // namespace

void CouplingBind(int axis, AxisCoupling* coupling) {
    if (!Valid(axis)) return;
    // Counted before the exchange publishes the pointer, so the count does not read zero while a
    // new coupling is already in its slot. Replacing a coupling adds one here and takes one off
    // below; binding null only takes off.
    if (coupling != nullptr) g_bound.fetch_add(1, std::memory_order_acq_rel);
    const AxisCoupling* before =
        g_coupling[static_cast<std::size_t>(axis)].exchange(coupling, std::memory_order_acq_rel);
    if (before != nullptr) g_bound.fetch_sub(1, std::memory_order_acq_rel);
}

void CouplingUnbind(int axis, const AxisCoupling* coupling) {
    if (!Valid(axis) || coupling == nullptr) return;
    auto* expected = const_cast<AxisCoupling*>(coupling);
    // Clears the slot only if it still holds this coupling, so a late unbind cannot remove a
    // successor bound to the same axis.
    if (g_coupling[static_cast<std::size_t>(axis)].compare_exchange_strong(expected, nullptr))
        g_bound.fetch_sub(1, std::memory_order_acq_rel);
}

AxisCoupling* CouplingOf(int axis) {
    if (!Valid(axis)) return nullptr;
    return g_coupling[static_cast<std::size_t>(axis)].load(std::memory_order_acquire);
}

bool AnyCouplingBound() {
    return g_bound.load(std::memory_order_acquire) != 0;
}

std::int32_t CouplingDriving(int axis, std::int32_t* master) {
    const AxisCoupling* c = CouplingOf(axis);
    // Without a coupling, or for an axis out of range, the result is -1 and master is not written.
    return c != nullptr ? c->Drives(axis, master) : -1;
}

void CompensationBind(PositionCompensation* set) {
    // Release pairs with the acquire in CompensationOf: a reader that gets the pointer also sees
    // what was written to the object before binding.
    g_compensation.store(set, std::memory_order_release);
}

PositionCompensation* CompensationOf() {
    return g_compensation.load(std::memory_order_acquire);
}

}  // namespace zmu::motion
