// Inside the task library: the records and services TaskAttach bound, the controller's shared
// records and run-time hooks that the axis controllers hold (CtrlrRecordsOf, CtrlrServicesOf),
// and the run-time's functions under the names the task sources call them by (each forwards to
// its table).
#pragma once

#include "zmu/board/sync.h"
#include "zmu/motion/axisvalues.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/tasks/services.h"
#include "zmu/wire/axes.h"

namespace zmu::tasks::detail {

struct Env {
    TaskRecords rec;
    TaskServices svc;
};
extern Env g_env;

inline wire::gcncp& Cncp() {
    return *motion::CtrlrRecordsOf().cncp;
}
inline wire::MxiDev& Mailbox() {
    return *g_env.rec.mxidev;
}
inline wire::ZmuStatus& Status() {
    return *motion::CtrlrRecordsOf().status;
}
// The sample cycle's global record; null: the resources that lie in it are refused.
inline wire::SysGlobal* SysGlobalRecord() {
    return motion::CtrlrRecordsOf().sysglobal;
}
// The configured axis count; 0 while none is bound.
inline int AxisCount() {
    return motion::CtrlrAxisCount();
}
// Axis record `axis`, or null when there are no axis records or the number is not below
// AxisCount().
inline wire::GdC* AxisRecord(std::int32_t axis) {
    wire::GdC* axes = motion::CtrlrRecordsOf().gdc;
    if (axes == nullptr) return nullptr;
    if (axis < 0 || axis >= AxisCount()) return nullptr;
    return axes + axis;
}

// ---- Machine functions --------------------------------------------------------------------

inline void MFWrLedRd(std::int32_t v) {
    g_env.svc.MFWrLedRd(v);
}
inline void MFWrLedYl(std::int32_t v) {
    g_env.svc.MFWrLedYl(v);
}
inline void MFWrLedGn(std::int32_t v) {
    g_env.svc.MFWrLedGn(v);
}
// The interrupt line to the host: bound once, in the profile generator's table.
inline void MFWrIrqPc(std::int32_t v) {
    motion::ProfileServicesOf().MFWrIrqPc(v);
}
inline std::int32_t MFRdLedRd() {
    return g_env.svc.MFRdLedRd();
}
inline std::int32_t MFRdLedYl() {
    return g_env.svc.MFRdLedYl();
}
inline std::int32_t MFRdLedGn() {
    return g_env.svc.MFRdLedGn();
}
inline std::int32_t MFRdIrqPc() {
    return g_env.svc.MFRdIrqPc();
}
inline std::int32_t MFCncTaskControl(std::int32_t code, std::int32_t task) {
    return g_env.svc.MFCncTaskControl(code, task);
}

// ---- System variables -----------------------------------------------------------------------

using zmu::tasks::kNdxOk;
using zmu::tasks::kNdxUnknownIndex;

// The axis values that the axis controller takes with an axis command are read and written in
// its rows (zmu/motion/axisvalues.h); the run-time's functions answer for every other number.
inline double MFaqrDouble(std::int32_t n, std::int32_t a) {
    double v = 0.0;
    if (motion::ReadAxisValue(n, a, v)) return v;
    return g_env.svc.MFaqrDouble(n, a);
}
inline std::int32_t MFaqrInt(std::int32_t n, std::int32_t a) {
    return g_env.svc.MFaqrInt(n, a);
}
inline std::int32_t MFaqrBool(std::int32_t n, std::int32_t a, std::int32_t bit) {
    return g_env.svc.MFaqrBool(n, a, bit);
}
inline void MFaqwDouble(std::int32_t n, std::int32_t a, double v) {
    if (const motion::AxisValue* value = motion::StoreAxisValue(n, a, v)) {
        motion::CTRLRCmd_as(value->command, a);
        return;
    }
    g_env.svc.MFaqwDouble(n, a, v);
}
inline void MFaqwInt(std::int32_t n, std::int32_t a, std::int32_t v) {
    g_env.svc.MFaqwInt(n, a, v);
}
inline void MFaqwBool(std::int32_t n, std::int32_t a, std::int32_t bit, std::int32_t v) {
    g_env.svc.MFaqwBool(n, a, bit, v);
}
inline std::int32_t MFaqrIntNdx(std::int32_t n, std::int32_t i, std::int32_t a, std::int32_t* r) {
    return g_env.svc.MFaqrIntNdx(n, i, a, r);
}
inline std::int32_t MFaqwIntNdx(std::int32_t n, std::int32_t i, std::int32_t a, std::int32_t v) {
    return g_env.svc.MFaqwIntNdx(n, i, a, v);
}
inline std::int32_t MFaqrDoubleNdx(std::int32_t n, std::int32_t i, std::int32_t a, double* r) {
    return g_env.svc.MFaqrDoubleNdx(n, i, a, r);
}
inline std::int32_t MFaqwDoubleNdx(std::int32_t n, std::int32_t i, std::int32_t a, double v) {
    return g_env.svc.MFaqwDoubleNdx(n, i, a, v);
}

// ---- Run-time ----------------------------------------------------------

inline double TimerLowSpeed() {
    return *g_env.svc.timer_low_speed;
}
inline std::uint32_t BootKeyIndexNumber(const char* name, int index) {
    return g_env.svc.BootKeyIndexNumber(name, index);
}
inline void ZRMOSTerminate(int reason) {
    motion::CtrlrServicesOf().ZRMOSTerminate(reason);
}
inline int Verbose() {
    return *motion::CtrlrServicesOf().verbose;
}
// The sample cycle's lock (the run-time's `zrmos_rt_mutex`); null: nothing else runs the sample
// cycle.
inline zmu::board::Mutex* RtMutex() {
    return motion::CtrlrServicesOf().rt_mutex;
}

// The sample cycle's lock for the scope of a change the cycle must not see half done; no lock
// while none is bound (the library's own tests).
struct RtGuard {
    RtGuard() {
        if (m != nullptr) m->lock();
    }
    ~RtGuard() {
        if (m != nullptr) m->unlock();
    }
    RtGuard(const RtGuard&) = delete;
    RtGuard& operator=(const RtGuard&) = delete;
    zmu::board::Mutex* m = RtMutex();
};

}  // namespace zmu::tasks::detail
