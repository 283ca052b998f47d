// Seam: the object interface's lists and per-sample hooks that start-up, the sample cycle and
// shutdown call (PCI configuration area, scanner, cam, transformation, corner-geometry, resource
// and EtherCAT object lists, the SDO list, fast sync, the scanner cycle, the cycle marker).
//
// The object-interface issues replace this file. Until then the lists hold no objects; the PCI
// configuration area is allocated and published as the mailbox directory expects.
#pragma once

#include <cstdint>

#include "zmu/wire/axes.h"

// For each axis, the axis whose digital-output word it uses (identity until configured).
extern std::int32_t SharedDigitalOutputChannels[zmu::wire::kMaxAxes];

void PCIInit();
void PCIExit();
void ScannerObjListInit();
void ElCamObjListInit();
void TcObjListInit();
void CornerGeoObjListInit();
void ResourceObjListInit();
void SdoInitFromFile();
void ECObjListInit();
void ScannerObjListExit();
void ElCamObjListExit();
void ResourceObjListExit();
void SdoFromFileRemove();
void ECObjListExit();

// Per-sample hooks of the sample cycle.
void SetFastSync();
void ResetFastSync();
void PerformScanCycle();

// The cycle marker on a PCI card: null when none is set up.
extern volatile void* CyclicSampleTick;
extern std::int32_t CyclicSampleDataType;  // 1 byte, 2 16-bit, 3 32-bit
extern std::uint32_t CyclicSampleSet;
extern std::uint32_t CyclicSampleReset;
