/*
 * Reserves a zeroed PCI configuration area in the board's window and publishes its offset and size
 * in the mailbox; the list and per-sample hooks are empty, apart from one that logs a count of
 * zero. `pci_area` carries the offset from PCIInit to PCIExit, and PCIInit writes through
 * `MxiDev`, so that must be set first.
 */
#include "objects_seam.h"

#include <cstring>
#include <optional>

#include "boardexports.h"
#include "records.h"
#include "zmu/board/log.h"
#include "zmu/wire/mxidev.h"

std::int32_t SharedDigitalOutputChannels[zmu::wire::kMaxAxes] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

volatile void* CyclicSampleTick = nullptr;
std::int32_t CyclicSampleDataType = 0;
std::uint32_t CyclicSampleSet = 0;
std::uint32_t CyclicSampleReset = 0xFFFFFFFF;

namespace {
// 0 means that no area is held, which keeps PCIInit from allocating twice.
std::uint32_t pci_area = 0;  // window offset of the PCI configuration area
}

void PCIInit() {
    const ZmuBoardExports* ex = zmu_board_exports();
    std::optional<std::uint32_t> at;
    if (ex != nullptr && pci_area == 0) at = ex->allocator->alloc(zmu::wire::kPciCfgAreaSize, 8);
    if (at) {
        pci_area = *at;
        std::memset(ex->allocator->ptr(pci_area), 0, zmu::wire::kPciCfgAreaSize);
    }
    // Tests the kept offset, not `at`, so a repeated call publishes the area it already holds.
    if (pci_area != 0) {
        MxiDev->pcicfgpos = zmu::wire::MxiPosition(pci_area);
        MxiDev->pcicfgsize = zmu::wire::kPciCfgAreaSize;
    } else {
        MxiDev->pcicfgpos = 0;
        MxiDev->pcicfgsize = 0;
        zmu::board::printk(KERN_ERR "Not enough Memory for Pci Bus Host configs!\n");
    }
}

void PCIExit() {
    const ZmuBoardExports* ex = zmu_board_exports();
    if (ex != nullptr && pci_area != 0) ex->allocator->free(pci_area);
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

void SetFastSync() {}
void ResetFastSync() {}
void PerformScanCycle() {}
