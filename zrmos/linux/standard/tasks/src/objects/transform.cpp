// Transformation objects and the contour segment list: see zmu/tasks/transform.h.
#include "zmu/tasks/transform.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/transformation.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/motionvalue.h"

namespace zmu::tasks {

ListTcObj* ListTcObjects = nullptr;
ListZpwObj* ListZpwObjects = nullptr;

namespace {

// Answers of the handler.
constexpr std::int32_t kDone = wire::kObjDone;
constexpr std::int32_t kUnknownItem = 1;
constexpr std::int32_t kRefused = 16;

constexpr std::int32_t kHighestAxis = wire::kMaxAxes - 1;

void ClearLatches(wire::TcData& t, bool z) {
    t.lastx = t.lasty = 0.0;
    if (z) t.lastz = 0.0;
    std::fill(std::begin(t.pendpos), std::end(t.pendpos), 0.0);
}

// Clears every object's state, errors and latches (the z latch only with `z`).
void ResetObjects(const ListTcObj& list, bool z) {
    for (ListTcObj::Node* n = list.Head(); n != nullptr; n = n->next) {
        wire::TcData& t = static_cast<TcObj*>(n->obj)->data;
        t.state = t.errors = 0;
        ClearLatches(t, z);
    }
}

}  // namespace

// ---- Objects and lists --------------------------------------------------------------------

TcObj::~TcObj() {
    motion::UnregisterTransformation(*this);
}

void TcObj::GenericInit() {
    wire::TcData& t = data;
    std::memset(&t, 0, sizeof t);
    t.index = t.xaxis = t.yaxis = t.zaxis = -1;
    t.xslot = t.yslot = t.zslot = -1;
    t.direction = 1.0;
}

void ListTcObj::GenericInit() {
    if (xaxis + yaxis + zaxis == 0) {
        xaxis = 0;
        yaxis = 1;
        zaxis = 2;
    }
    plane = 17;
    maxradiusdiff = 0.2;
    SetRotAngle(0.0);
    SetRotCenterX(0.0);
    SetRotCenterY(0.0);
}

void ListTcObj::Init() {
    GenericInit();
    ResetObjects(*this, true);
    PublishPlane();
}

void ListTcObj::ResetAll() {
    ResetObjects(*this, false);
}

TcObj* ListTcObj::FindIndex(std::int32_t index) const {
    for (Node* n = Head(); n != nullptr; n = n->next) {
        auto* o = static_cast<TcObj*>(n->obj);
        if (o->Valid() && o->data.index == index) return o;
    }
    return nullptr;
}

void ListZpwObj::ProcessList(void (*run)(const wire::StoredSegment& s)) const {
    for (Node* n = Head(); n != nullptr && n->obj->Valid(); n = n->next)
        run(static_cast<const ZpwObj*>(n->obj)->seg);
}

bool ListZpwObj::Queue(const wire::StoredSegment& s) {
    Node* node = FindInvalidTop();
    if (node == nullptr) {
        auto* o = new (std::nothrow) ZpwObj;
        if (o == nullptr) return false;
        node = AddTop(o);
        if (node == nullptr) return false;
        // Behind reused objects the new node is linked after the last valid one.
        Node* last = nullptr;
        for (Node* n = Head(); n != nullptr && n != node; n = n->next) last = n;
        if (last != nullptr && last->next != node) {
            node->next = last->next;
            last->next = node;
        }
    }
    auto* o = static_cast<ZpwObj*>(node->obj);
    o->seg = s;
    o->state = static_cast<std::uint8_t>((o->state | kObjValid) & ~kObjCleaned);
    return true;
}

void ZpwObjListInit() {
    delete ListZpwObjects;
    ListZpwObjects = new (std::nothrow) ListZpwObj;
}

void ZpwObjListExit() {
    delete ListZpwObjects;
    ListZpwObjects = nullptr;
}

void TcObjListExit() {
    delete ListTcObjects;
    ListTcObjects = nullptr;
    PublishPlane();
}

// ---- For the motion commands ----------------------------------------------------------------

namespace {
template <class Match>
TcObj* FirstValid(Match match) {
    if (ListTcObjects == nullptr) return nullptr;
    for (ListDeviceObj::Node* n = ListTcObjects->Head(); n != nullptr; n = n->next) {
        auto* o = static_cast<TcObj*>(n->obj);
        if (o->Valid() && match(static_cast<std::uint32_t>(o->data.axismask))) return o;
    }
    return nullptr;
}
TcObj* FirstHolding(std::uint32_t axisbit) {
    return FirstValid([axisbit](std::uint32_t m) { return (m & axisbit) != 0; });
}
}  // namespace

wire::TcData* GetTcObjData(std::uint32_t mask) {
    TcObj* o = FirstValid([mask](std::uint32_t m) { return m != 0 && (m & ~mask) == 0; });
    return o != nullptr ? &o->data : nullptr;
}

wire::TcData* GetTcObjSingle(std::uint32_t axisbit) {
    TcObj* o = FirstHolding(axisbit);
    return o != nullptr ? &o->data : nullptr;
}

double ClearTCperJog(int axis) {
    if (axis < 0 || axis > 30) return 0.0;
    TcObj* o = FirstHolding(1u << axis);
    return o != nullptr ? o->ClearForJog(axis) : 0.0;
}

std::int32_t GetTcPlane() {
    return ListTcObjects != nullptr ? ListTcObjects->plane : 17;
}

void SetTcPlane(std::int32_t plane) {
    if (ListTcObjects != nullptr) ListTcObjects->plane = plane;
    PublishPlane();
}

namespace {
// The stored axis numbers in plane order: 17 X, Y, Z; 18 Z, X, Y; 19 Y, Z, X.
int PlaneAxis(int k) {
    if (ListTcObjects == nullptr) return k;
    const ListTcObj& l = *ListTcObjects;
    const std::int32_t stored[3] = {l.xaxis, l.yaxis, l.zaxis};
    const int shift = l.plane == 18 ? 2 : l.plane == 19 ? 1 : 0;
    return stored[(k + shift) % 3];
}
}  // namespace

int GetTcXAxisNr() {
    return PlaneAxis(0);
}
int GetTcYAxisNr() {
    return PlaneAxis(1);
}
int GetTcZAxisNr() {
    return PlaneAxis(2);
}

double GetMaxRadiusDiff() {
    return ListTcObjects != nullptr ? ListTcObjects->maxradiusdiff : 0.2;
}

void PublishPlane() {
    motion::TransformationPlane& p = motion::TransformationPlaneOf();
    p.x = GetTcXAxisNr();
    p.y = GetTcYAxisNr();
    p.z = GetTcZAxisNr();
    p.maxradiusdiff = GetMaxRadiusDiff();
}

void ZpwClean() {
    if (ListZpwObjects != nullptr) ListZpwObjects->Clean();
}

bool ZpwQueue(const wire::StoredSegment& s) {
    return ListZpwObjects != nullptr && ListZpwObjects->Queue(s);
}

void ZpwProcessList(void (*run)(const wire::StoredSegment& s)) {
    if (ListZpwObjects != nullptr) ListZpwObjects->ProcessList(run);
}

// ---- As the axis controllers' transformation ------------------------------------------------

double TcObj::ClearForJog(int axis) {
    wire::TcData* t = &data;
    const bool active = (t->state & wire::kTcActive) != 0;
    const std::int32_t axes[3] = {t->xaxis, t->yaxis, t->zaxis};
    const std::int32_t slots[3] = {t->xslot, t->yslot, t->zslot};
    double* latched[3] = {&t->lastx, &t->lasty, &t->lastz};
    double change = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (axes[k] != axis) continue;
        change = 0.0;
        if (active && slots[k] >= 0 && slots[k] < wire::kMaxAxes) {
            change = t->pendpos[slots[k]] - *latched[k];
            *latched[k] = t->pendpos[slots[k]];
        }
        t->state &= ~wire::kTcPending;
    }
    return change;
}

void TcObj::SpoolerCleared() {
    data.state &= ~wire::kTcPending;
}

bool TcObj::WaitBehind(const wire::StoredSegment& s) {
    return ZpwQueue(s);
}

void TcObj::RunWaiting(void (*run)(const wire::StoredSegment& s)) {
    ZpwProcessList(run);
}

void TcObj::ForgetWaiting() {
    ZpwClean();
}

// ---- Accesses -------------------------------------------------------------------------------

namespace {

// The value of an access: an int32 or a double in the caller's buffer.
struct Value {
    void* data;
    std::size_t capacity;
    bool Int(std::int32_t& v) const {
        if (capacity < sizeof v) return false;
        std::memcpy(&v, data, sizeof v);
        return true;
    }
    bool Double(double& v) const {
        if (capacity < sizeof v) return false;
        std::memcpy(&v, data, sizeof v);
        return true;
    }
    std::int32_t Put(std::int32_t v) const {
        if (capacity < sizeof v) return kRefused;
        std::memcpy(data, &v, sizeof v);
        return kDone;
    }
    std::int32_t Put(double v) const {
        if (capacity < sizeof v) return kRefused;
        std::memcpy(data, &v, sizeof v);
        return kDone;
    }
};

std::int32_t AxisCountOf() {
    return detail::Cncp().NOA;
}

// The spline pool's word of points in use to 0, under the sample cycle's lock.
void ClearSplinePoolCount() {
    const detail::RtGuard lock;
    motion::Spl().count = 0;
}

std::int32_t ReadFunction(ListTcObj& l, const wire::ATDescriptor& d, const Value& v) {
    switch (d.I) {
        case 2: {
            if (d.SI >= AxisCountOf()) return kRefused;
            if (d.SI < 0 || d.SI > 2) {
                v.Put(std::int32_t{0});
                return kRefused;
            }
            const std::int32_t axes[3] = {l.xaxis, l.yaxis, l.zaxis};
            return v.Put(axes[d.SI]);
        }
        case 3:
            return v.Put(l.plane);
        case 20:
            return v.Put(GetRotAngle());
        case 21:
            return v.Put(GetRotCenterX());
        case 22:
            return v.Put(GetRotCenterY());
        default:
            v.Put(std::int32_t{0});
            return kUnknownItem;
    }
}

// A new axis number for X (0), Y (1) or Z (2); another axis that has it takes the old one.
std::int32_t SetPlaneAxis(ListTcObj& l, std::int32_t si, std::int32_t axis) {
    std::int32_t* axes[3] = {&l.xaxis, &l.yaxis, &l.zaxis};
    if (si < 0 || si > 2) return kRefused;
    const std::int32_t old = *axes[si];
    for (int k = 0; k < 3; ++k)
        if (k != si && *axes[k] == axis) *axes[k] = old;
    *axes[si] = axis;
    PublishPlane();
    return kDone;
}

std::int32_t WriteFunction(ListTcObj& l, const wire::ATDescriptor& d, const Value& v) {
    std::int32_t iv = 0;
    double dv = 0;
    switch (d.I) {
        case 1:
            if (!v.Int(iv) || iv != 1) return kRefused;
            l.Clean();
            return kDone;
        case 2:
            if (!v.Int(iv) || iv < 0 || iv >= AxisCountOf() || d.SI >= AxisCountOf())
                return kRefused;
            return SetPlaneAxis(l, d.SI, iv);
        case 3:
            if (!v.Int(iv) || iv < 17 || iv > 19 || (iv != 17 && AxisCountOf() < 3))
                return kRefused;
            l.plane = iv;
            PublishPlane();
            return kDone;
        case 11:
            l.Init();
            return kDone;
        case 12:
            l.ResetAll();
            ClearSplinePoolCount();
            return kDone;
        case 20:
            if (!v.Double(dv)) return kRefused;
            SetRotAngle(dv);
            return kDone;
        case 21:
            if (!v.Double(dv)) return kRefused;
            SetRotCenterX(dv);
            return kDone;
        case 22:
            if (!v.Double(dv)) return kRefused;
            SetRotCenterY(dv);
            return kDone;
        default:
            return kUnknownItem;
    }
}

// The transform a DN 1 descriptor names; created when there is none.
TcObj* AllocateTcObject(ListTcObj& l, wire::ATDescriptor& d, std::int32_t caller) {
    std::int32_t index = d.I;
    if (index == 0) index = l.plane == 18 ? 2 : l.plane == 19 ? 3 : 1;
    auto* named = static_cast<TcObj*>(l.Named(d.handle));
    if (named != nullptr && named->data.index == index) return named;
    TcObj* o = l.FindIndex(index);
    if (o != nullptr) {
        d.handle = o->Handle();
        return o;
    }
    ListDeviceObj::Node* n = l.FindInvalidTop();
    if (n != nullptr) {
        o = static_cast<TcObj*>(n->obj);
    } else {
        o = new (std::nothrow) TcObj;
        if (o == nullptr || l.Add(o) == nullptr) return nullptr;
        // Newest first, as the list keeps it.
        motion::RegisterTransformation(*o);
    }
    if (!l.Validate(*o, d, caller)) return nullptr;
    o->data.index = index;
    ClearLatches(o->data, true);
    return o;
}

std::int32_t ReadObj(const wire::TcData& t, std::int32_t si, const Value& v) {
    switch (si) {
        case 1:
            return v.Put(t.errors);
        case 3:
            return v.Put(t.state);
        case 4:
            return v.Put(t.xaxis);
        case 5:
            return v.Put(t.yaxis);
        case 7:
            return v.Put(t.valueA);
        case 8:
            return v.Put(t.tableindex);
        case 12:
            return v.Put(t.valueB);
        default:
            return kUnknownItem;
    }
}

// Switching compensation off spools the segment it holds back; a task's run gives up one that a
// run which has ended left there instead (it runs under no other run). The host's switch spools
// it for the run that queued it.
void Activate(TcObj& o, bool on, std::int32_t caller) {
    if (!on && caller == kAtObjTask)
        motion::GiveUpEndedHeld(o, "before a task's run switches its transformation off");
    wire::TcData& t = o.data;
    const bool active = (t.state & wire::kTcActive) != 0;
    if (on && !active) {
        if (t.xaxis < 0 || t.yaxis < 0) on = false;
        const double latched[3] = {t.lastx, t.lasty, t.lastz};
        const std::int32_t slots[3] = {t.xslot, t.yslot, t.zslot};
        for (int k = 0; k < 3; ++k)
            if (slots[k] >= 0 && slots[k] < wire::kMaxAxes) t.pendpos[slots[k]] = latched[k];
        t.state &= ~wire::kTcPending;
    }
    if (!on && active && (t.state & wire::kTcPending)) motion::ExecuteLastProf(&o);
    t.state = on ? (t.state | wire::kTcActive) : (t.state & ~wire::kTcActive);
}

// The highest axis number a transform takes: the real axes and the virtual ones behind them
// (bounded so that the axis-pair mask keeps its bit).
std::int32_t HighestAxis() {
    const wire::SysGlobal* sg = detail::SysGlobalRecord();
    const std::int32_t virtuals = sg != nullptr && sg->virtualaxes > 0 ? sg->virtualaxes : 0;
    return std::min(kHighestAxis + virtuals, 30);
}

bool SetAxis(wire::TcData& t, std::int32_t si, std::int32_t axis) {
    if ((t.state & wire::kTcActive) || axis < 0 || axis > HighestAxis()) return false;
    (si == 4 ? t.xaxis : si == 5 ? t.yaxis : t.zaxis) = axis;
    t.axismask = 0;
    if (t.xaxis >= 0) t.axismask |= 1 << t.xaxis;
    if (t.yaxis >= 0) t.axismask |= 1 << t.yaxis;
    return true;
}

// A radius or offset that is not a number, infinite or beyond what an axis reaches is refused
// like a negative radius, with a log line.
bool UsableOffset(const wire::TcData& t, const char* what, double v) {
    if (wire::UsableMotionValue(v)) return true;
    board::printk(KERN_ERR "Transform %i: %s %g refused, not a usable motion value\n", t.index,
                  what, v);
    return false;
}

// One setting of a transform: done, or refused (false).
bool WriteSetting(TcObj& o, std::int32_t si, const Value& v, std::int32_t caller) {
    wire::TcData& t = o.data;
    const bool active = (t.state & wire::kTcActive) != 0;
    std::int32_t iv = 0;
    double dv = 0;
    switch (si) {
        case 1:
            t.errors = 0;
            return true;
        case 2:
            t.errors = 0;
            t.state = 0;
            return true;
        case 3:
            if (!v.Int(iv)) return false;
            Activate(o, iv & 1, caller);
            return true;
        case 4:
        case 5:
        case 11:
            return v.Int(iv) && SetAxis(t, si, iv);
        case 7:
            if (!v.Double(dv) || !UsableOffset(t, "tool radius", dv) || dv < 0) return false;
            t.valueA = t.tableA[t.tableindex] = dv;
            return true;
        case 12:
            if (!v.Double(dv) || !UsableOffset(t, "Z offset", dv)) return false;
            t.valueB = t.tableB[t.tableindex] = dv;
            return true;
        case 8:
            if (!v.Int(iv) || iv < 0 || iv >= wire::kTcTableEntries || active) return false;
            t.tableindex = iv;
            t.valueA = t.tableA[iv];
            t.valueB = t.tableB[iv];
            return true;
        case 9:
        case 10:
            if (active) return false;
            t.direction = si == 9 ? -1.0 : 1.0;
            return true;
        default:
            return false;
    }
}

std::int32_t WriteObj(TcObj& o, std::int32_t si, const Value& v, std::int32_t caller) {
    if (si < 1 || si > 12 || si == 6) return kUnknownItem;
    if (!WriteSetting(o, si, v, caller)) o.data.errors |= wire::kTcErrRefused;
    return kDone;
}

}  // namespace

std::int32_t HandleATTc(wire::ATDescriptor* d, void* data, std::size_t capacity,
                        std::int32_t caller) {
    if (ListTcObjects == nullptr || d == nullptr) return kUnknownItem;
    ListTcObj& l = *ListTcObjects;
    const Value v{data, capacity};
    const bool read = d->AT == wire::kAtRead, write = d->AT == wire::kAtWrite;
    if ((!read && !write) || d->DN < 0 || d->DN > 1) return kUnknownItem;
    if (d->DN == 0) return read ? ReadFunction(l, *d, v) : WriteFunction(l, *d, v);
    TcObj* o = AllocateTcObject(l, *d, caller);
    if (o == nullptr) return kUnknownItem;
    return read ? ReadObj(o->data, d->SI, v) : WriteObj(*o, d->SI, v, caller);
}

void TcObjListInit() {
    delete ListTcObjects;
    ListTcObjects = new (std::nothrow) ListTcObj;
    PublishPlane();
}

void CornerGeoObjListInit() {
    ZpwObjListInit();
}

void ClearTransformSpoolState(std::uint32_t axisbit) {
    if (TcObj* t = FirstHolding(axisbit)) t->SpoolerCleared();
}

}  // namespace zmu::tasks
