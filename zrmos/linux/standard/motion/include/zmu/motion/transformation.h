// Transformations of a plane's axes, as the contour segments see them.
//
// A transformation binds an axis pair to tool-radius compensation: its data record
// (`wire::TcData`: the axes, the tool values, the side, the active and pending bits and the
// pending segment) is what `MFmlk` offsets segments with and holds a segment back in. The
// objects that own the records (the object interface's transformation objects) derive from
// `Transformation` and register themselves here when they are created; they unregister when they
// are freed. The registered transformations are searched newest first, the order in which the
// object list keeps them.
//
// What the contour segments need only as values (the plane's axes, the largest radius change of
// a compensated arc, the rotation of the plane) lies in `TransformationPlane`, written by the
// owner of those settings whenever they change; the axis controllers' initialisation sets the
// rotation back to 0.
#pragma once

#include <cstdint>

#include "zmu/wire/transform.h"

namespace zmu::motion {

class Transformation {
  public:
    Transformation() = default;
    Transformation(const Transformation&) = delete;
    Transformation& operator=(const Transformation&) = delete;
    virtual ~Transformation() = default;

    // In use: a cleaned object keeps its registration and transforms nothing until it is used
    // again.
    virtual bool InUse() const = 0;
    // The data record the contour segments work on.
    virtual wire::TcData& Record() = 0;
    // The spooler of one of its axes was emptied: a segment it holds back cannot follow the
    // elements before it any more.
    virtual void SpoolerCleared() = 0;

    // The segments of other axes that arrive while a segment is held back wait behind it, in
    // their order, and run after it.
    virtual bool WaitBehind(const wire::StoredSegment& s) = 0;  // false: no room
    virtual void RunWaiting(void (*run)(const wire::StoredSegment& s)) = 0;
    virtual void ForgetWaiting() = 0;

    // A jog of `axis`, one of its axes: the change of the axis's transformed position since the
    // last jog took it (user units; 0 while the transformation is not active), which the jog
    // leaves out of its distance; the change counts as taken.
    virtual double ClearForJog(int axis) = 0;

    // Who queued the segment it holds back (the pending bit of the record): a task's run, or the
    // host (task -1). Written by the contour segments with the pending segment.
    struct Holder {
        std::int32_t task = -1;
        std::uint32_t run = 0;
    };
    Holder held;

  private:
    friend struct TransformationChain;
    Transformation* next_ = nullptr;  // the next older registered transformation
};

// Registration, where the object is created and freed. A transformation is registered once.
void RegisterTransformation(Transformation& t);
void UnregisterTransformation(Transformation& t);

// The first transformation in use whose axis pair lies within `mask` (and has an axis); null for
// none.
Transformation* TransformationWithin(std::uint32_t mask);
// The first transformation in use that has the axis of bit `axisbit`; null for none.
Transformation* TransformationOn(std::uint32_t axisbit);

// The registered transformation after `t` (null: the newest), whether in use or not; null after
// the oldest.
Transformation* NextTransformation(const Transformation* t);

// The jog's share of the transformation on `axis` (ClearForJog of TransformationOn), 0 for an
// axis that no transformation in use has.
double TransformationJogChange(int axis);

// The values of the plane that the contour segments read.
struct TransformationPlane {
    // The plane's axes in plane order (plane 17: X, Y, Z; 18: Z, X, Y; 19: Y, Z, X).
    int x = 0, y = 1, z = 2;
    // The largest radius change of a compensated arc, per turn.
    double maxradiusdiff = 0.2;
    // The rotation of the plane: degrees, about (rotcx, rotcy).
    double rotangle = 0.0;
    double rotcx = 0.0, rotcy = 0.0;
};
TransformationPlane& TransformationPlaneOf();

}  // namespace zmu::motion
