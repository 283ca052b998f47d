// Where the records are, the controller state of every axis, and the small services shared by
// all axis-controller code.
#include "ctrlr_internal.h"

namespace zmu::motion {

namespace detail {
Env g_env;
std::array<CtrlrAxis, kAxisRecords> g_axes;
}  // namespace detail

using namespace detail;

namespace {

const int kQuiet = 0;

void KeepMotorType(GdC&, int) {}
void NoTerminate(int) {}
void NoProcStop(int, std::int32_t) {}
int NoInterrupt() {
    return 0;
}
AxisBootKeys MissingBootKeys(int) {
    return AxisBootKeys{};
}

}  // namespace

CtrlrServices CtrlrDefaultServices() {
    CtrlrServices s;
    s.UpdateMotorType = &KeepMotorType;
    s.ZRMOSTerminate = &NoTerminate;
    s.ProcStop_ = &NoProcStop;
    s.InterruptActive = &NoInterrupt;
    s.verbose = &kQuiet;
    s.AxisBootKeysOf = &MissingBootKeys;
    return s;
}

void CtrlrAttach(const CtrlrRecords& records, const CtrlrServices& services) {
    g_env.rec = records;
    g_env.svc = services;
    const CtrlrServices defaults = CtrlrDefaultServices();
    // Entries left null take their default, as the profile generator's table does.
    auto fill = [](auto& entry, auto fallback) {
        if (entry == nullptr) entry = fallback;
    };
    fill(g_env.svc.UpdateMotorType, defaults.UpdateMotorType);
    fill(g_env.svc.ZRMOSTerminate, defaults.ZRMOSTerminate);
    fill(g_env.svc.ProcStop_, defaults.ProcStop_);
    fill(g_env.svc.InterruptActive, defaults.InterruptActive);
    fill(g_env.svc.verbose, defaults.verbose);
    fill(g_env.svc.AxisBootKeysOf, defaults.AxisBootKeysOf);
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
int CtrlrAxisCount() {
    return g_env.rec.osinfo != nullptr ? AxisCount() : 0;
}

CtrlrAxis& CtrlrAxisOf(int axis) {
    return g_axes[static_cast<std::size_t>(axis)];
}

void ClearEventErrs() {
    for (std::int32_t& e : CP().eventerr) e = 0;
}

void CTRLRUpdateEventErrs() {
    ClearEventErrs();
    // axst bits behind each event: TOASM, EO, DNR, LSH, LSS, MPE, UI.
    constexpr std::uint32_t kEventBits[7] = {0x1, 0x2, 0x4, 0x8 | 0x10, 0x20 | 0x40, 0x80, 0x8000};
    const int n = AxisCount();
    for (int axis = 0; axis < n; ++axis) {
        const std::uint32_t axst = std::atomic_ref<std::uint32_t>(Axis(axis).axst).load();
        for (int e = 0; e < 7; ++e)
            if (axst & kEventBits[e]) CP().eventerr[e] = 1;
    }
}

void UpdateCacheRtDatas(GdC& g) {
    PublishRtData(g);
}

}  // namespace zmu::motion
