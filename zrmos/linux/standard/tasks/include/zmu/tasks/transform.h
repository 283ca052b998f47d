// Transformation objects (object type 1300) and the contour segment list.
//
// `ListTcObjects` keeps the working plane (17, 18 or 19 with three axis numbers) and the largest
// radius change per turn of compensated arcs, and holds the numbered transforms: each binds an
// axis pair to a tool table (value A: tool radius, value B: Z offset, 1024 entries each), a
// side (direction factor) and an active bit that switches tool-radius compensation on. The
// motion commands receive a transform's data record (zmu/wire/transform.h) by address.
//
// Each transform is one of the axis controllers' transformations (zmu/motion/transformation.h):
// it registers itself there when the access that creates it has added it to the list, and
// unregisters when it is freed. The list writes the plane values the contour segments read (the
// plane's axes in plane order, the largest radius change) into the axis controllers' record
// whenever they change; the rotation of the plane lives in that record (SetRotAngle ...).
//
// `ListZpwObjects` holds the contour segments of other axes that wait behind a pending
// compensated segment; they run, in the order they came, after it. The transforms offer it to
// the contour segments as the segments waiting behind their pending one.
//
// Accesses (HandleATTc): AT 1 read, AT 2 write; DN 0 the list's settings by I, DN 1 the transform
// numbered I (0: the plane's default transform) by SI. Callers hold mxi_mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/motion/transformation.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/transform.h"

namespace zmu::tasks {

class TcObj : public DeviceObj, public motion::Transformation {
  public:
    TcObj() { GenericInit(); }
    ~TcObj() override;
    void GenericInit();
    wire::TcData data{};

    // As the axis controllers' transformation.
    bool InUse() const override { return Valid(); }
    wire::TcData& Record() override { return data; }
    void SpoolerCleared() override;  // the pending segment is dropped
    bool WaitBehind(const wire::StoredSegment& s) override;
    void RunWaiting(void (*run)(const wire::StoredSegment& s)) override;
    void ForgetWaiting() override;
    // The follow-up of a jog of one of its axes: the change of the axis's position-table entry
    // since it was last latched (0 while the transform is inactive); the latch-pending bit is
    // cleared.
    double ClearForJog(int axis) override;
};

class ListTcObj : public ListDeviceObj {
  public:
    ListTcObj() { GenericInit(); }
    void GenericInit();
    // Settings reset, every transform inactive without errors, latched positions and position
    // table cleared.
    void Init();
    // Every transform inactive without errors, latched X and Y and the position table cleared.
    void ResetAll();
    TcObj* FindIndex(std::int32_t index) const;

    std::int32_t xaxis = 0, yaxis = 0, zaxis = 0;
    std::int32_t plane = 17;
    double maxradiusdiff = 0.2;
};

class ZpwObj : public DeviceObj {
  public:
    ZpwObj() { seg.n = 0; }
    wire::StoredSegment seg;
};

class ListZpwObj : public ListDeviceObj {
  public:
    // Runs the queued segments from the head, up to the first free object.
    void ProcessList(void (*run)(const wire::StoredSegment& s)) const;
    // Queues a segment behind the others: a free object of the list or a new one. False when
    // no object could be made.
    bool Queue(const wire::StoredSegment& s);
};

extern ListTcObj* ListTcObjects;
extern ListZpwObj* ListZpwObjects;

void ZpwObjListInit();
void TcObjListExit();
void ZpwObjListExit();

std::int32_t HandleATTc(wire::ATDescriptor* d, void* data, std::size_t capacity,
                        std::int32_t caller);

// For the motion commands.
wire::TcData* GetTcObjData(std::uint32_t mask);
wire::TcData* GetTcObjSingle(std::uint32_t axisbit);
// The jog follow-up of the first transform that has `axis` (TcObj::ClearForJog), as the axis
// controllers' jogs reach it through their transformations; 0 for an axis in none.
double ClearTCperJog(int axis);
std::int32_t GetTcPlane();
void SetTcPlane(std::int32_t plane);
int GetTcXAxisNr();
int GetTcYAxisNr();
int GetTcZAxisNr();
double GetMaxRadiusDiff();
// The plane's axes in plane order and the largest radius change into the axis controllers'
// plane record: after every change of the list's settings, and when the list is made or removed.
void PublishPlane();
// The segment list as the motion commands use it.
void ZpwClean();
bool ZpwQueue(const wire::StoredSegment& s);
void ZpwProcessList(void (*run)(const wire::StoredSegment& s));

}  // namespace zmu::tasks
