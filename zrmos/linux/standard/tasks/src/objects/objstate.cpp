// The plain state that object kinds share with the run-time (zmu/tasks/objects.h): the sample
// tick a PCI object drives and the rotation the transforms set. It lies below the dispatch and
// the kinds and calls nothing of the library, so a kind reaches it without calling back into the
// dispatch.
#include "zmu/motion/transformation.h"
#include "zmu/tasks/objects.h"

namespace zmu::tasks {

volatile void* CyclicSampleTick = nullptr;
std::int32_t CyclicSampleDataType = 0;
std::uint32_t CyclicSampleSet = 0;
std::uint32_t CyclicSampleReset = 0xFFFFFFFF;

// The rotation of the plane is the contour segments' value: it lives in the axis controllers'
// plane record.
void SetRotAngle(double angle) {
    zmu::motion::TransformationPlaneOf().rotangle = angle;
}
void SetRotCenterX(double x) {
    zmu::motion::TransformationPlaneOf().rotcx = x;
}
void SetRotCenterY(double y) {
    zmu::motion::TransformationPlaneOf().rotcy = y;
}
double GetRotAngle() {
    return zmu::motion::TransformationPlaneOf().rotangle;
}
double GetRotCenterX() {
    return zmu::motion::TransformationPlaneOf().rotcx;
}
double GetRotCenterY() {
    return zmu::motion::TransformationPlaneOf().rotcy;
}

}  // namespace zmu::tasks
