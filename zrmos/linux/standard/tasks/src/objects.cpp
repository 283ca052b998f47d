// The object interface while no object handler is built: see zmu/tasks/objects.h.
#include "zmu/tasks/objects.h"

#include <cstring>
#include <optional>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/wire/mxidev.h"

// Answers the object interface without any objects behind it: the list, scan and transform entry
// points do nothing or return a fixed answer, so callers can run their usual sequence. The working
// part is PCIInit, which reserves one zeroed area in the board window and publishes its position
// and size in the mailbox; PCIExit gives the area back. Both share pci_area, where 0 means that no
// area is held. The rotation setters and getters just store and return three values.
std::int32_t SharedDigitalOutputChannels[zmu::wire::kMaxAxes] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

volatile void* CyclicSampleTick = nullptr;
std::int32_t CyclicSampleDataType = 0;
std::uint32_t CyclicSampleSet = 0;
std::uint32_t CyclicSampleReset = 0xFFFFFFFF;

namespace {
std::uint32_t pci_area = 0;  // window offset of the PCI configuration area
double rot_angle = 0.0, rot_center_x = 0.0, rot_center_y = 0.0;
}  // namespace

void PCIInit() {
    zmu::board::WindowAllocator* window = zmu::board::board_window();
    zmu::wire::MxiDev& dev = zmu::tasks::detail::Mailbox();
    std::optional<std::uint32_t> at;
    // A call made while an area is already held skips the allocation, so repeated calls publish
    // the same area instead of reserving a second one.
    if (window != nullptr && pci_area == 0) at = window->alloc(zmu::wire::kPciCfgAreaSize, 8);
    if (at) {
        pci_area = *at;
        std::memset(window->ptr(pci_area), 0, zmu::wire::kPciCfgAreaSize);
    }
    // Reached with an area from this call or an earlier one; without one, position and size both
    // go to 0.
    if (pci_area != 0) {
        dev.pcicfgpos = zmu::wire::MxiPosition(pci_area);
        dev.pcicfgsize = zmu::wire::kPciCfgAreaSize;
    } else {
        dev.pcicfgpos = 0;
        dev.pcicfgsize = 0;
        zmu::board::printk(KERN_ERR "Not enough Memory for Pci Bus Host configs!\n");
    }
}

void PCIExit() {
    zmu::board::WindowAllocator* window = zmu::board::board_window();
    if (window != nullptr && pci_area != 0) window->free(pci_area);
    pci_area = 0;
}

void ScannerObjListInit() {}
void ElCamObjListInit() {}
void TcObjListInit() {}
void CornerGeoObjListInit() {}
void ResourceObjListInit() {}
void SdoInitFromFile() {}
void ECObjListInit() {}
void ScannerObjListExit() {}
void ElCamObjListExit() {}
void ResourceObjListExit() {}
void SdoFromFileRemove() {
    zmu::board::printk(KERN_INFO "SDO Init: %i elements freed.\n", 0);
}
void ECObjListExit() {}

void ElCamReset(zmu::wire::GdC*) {}
void ClearTransformSpoolState(std::uint32_t) {}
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

std::int32_t HandleATDescriptor(zmu::wire::ATDescriptor*, void*, std::int32_t) {
    return zmu::wire::kObjUnknownType;
}

// Writes 0, the value that HandleTableFind treats as no handle, and returns 1 in all cases.
std::int32_t DeviceObjSetHandleInvalid(std::int32_t* handle) {
    *handle = 0;
    return 1;
}

void SetFastSync() {}
void ResetFastSync() {}
void PerformScanCycle() {}
