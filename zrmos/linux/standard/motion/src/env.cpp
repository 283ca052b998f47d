// Where the records are, the controller state of every axis, and the small services shared by
// all axis-controller code.
#include "ctrlr_internal.h"

namespace zmu::motion {

namespace detail {
Env g_env;
}  // namespace detail

using namespace detail;

namespace {

std::array<CtrlrAxis, kAxisRecords> g_axes;

}  // namespace

void CtrlrAttach(const CtrlrRecords& records, const CtrlrServices& services) {
    g_env.rec = records;
    g_env.svc = services;
    g_axes.fill(CtrlrAxis{});
    g_first_time = true;
    DefaultMSM.fill(kDefaultSpoolerSize);
}

const CtrlrRecords& CtrlrRecordsOf() {
    return g_env.rec;
}
const CtrlrServices& CtrlrServicesOf() {
    return g_env.svc;
}

CtrlrAxis& CtrlrAxisOf(int axis) {
    return g_axes[static_cast<std::size_t>(axis)];
}

void ClearEventErrs() {
    for (std::int32_t& e : CP().eventerr) e = 0;
}

void UpdateCacheRtDatas(GdC& g) {
    // The host reads the record through shared memory, which needs no cache write-back here;
    // what remains is refreshing the host-visible copies.
    g.auxpub = g.aux;
    g.axstpub = std::atomic_ref<std::uint32_t>(g.axst).load(std::memory_order_relaxed);
}

}  // namespace zmu::motion
