// The plain state that object kinds share with the run-time (zmu/tasks/objects.h): the sample
// tick a PCI object drives and the rotation the transforms set. It lies below the dispatch and
// the kinds and calls nothing, so a kind reaches it without calling back into the dispatch.
#include "zmu/tasks/objects.h"

volatile void* CyclicSampleTick = nullptr;
std::int32_t CyclicSampleDataType = 0;
std::uint32_t CyclicSampleSet = 0;
std::uint32_t CyclicSampleReset = 0xFFFFFFFF;

namespace {
double rot_angle = 0.0, rot_center_x = 0.0, rot_center_y = 0.0;
}  // namespace

void SetRotAngle(double angle) {
    rot_angle = angle;
}
void SetRotCenterX(double x) {
    rot_center_x = x;
}
void SetRotCenterY(double y) {
    rot_center_y = y;
}
double GetRotAngle() {
    return rot_angle;
}
double GetRotCenterX() {
    return rot_center_x;
}
double GetRotCenterY() {
    return rot_center_y;
}
