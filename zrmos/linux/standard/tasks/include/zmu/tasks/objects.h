// The object interface as the rest of the controller uses it: the object lists that start-up
// builds and shutdown removes (PCI configuration area, scanner, cam, transformation,
// corner-geometry, resource and EtherCAT object lists, the SDO list), the accesses of the host's
// object commands, the per-sample hooks of the sample cycle and the cycle marker of a PCI card.
//
// Accesses go through one dispatch by object type; objects and their handles are in
// zmu/tasks/deviceobj.h. Until a type's handler is built its lists hold no objects and its
// accesses answer "unknown object type"; only the PCI configuration area is allocated and
// published as the mailbox directory expects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/axes.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// ---- Object lists -----------------------------------------------------------------------------

// For each axis, the axis whose digital-output word it uses (identity until configured).
extern std::int32_t SharedDigitalOutputChannels[zmu::wire::kMaxAxes];

void PCIInit();
void PCIExit();
void ScannerObjListInit();
void ElCamObjListInit();
void TcObjListInit();
void CornerGeoObjListInit();
void ResourceObjListInit();
void ECObjListInit();
void ScannerObjListExit();
void ElCamObjListExit();
void ResourceObjListExit();
void ECObjListExit();

// ---- Cams and transformations of the axes ------------------------------------------------------

// Stops the cam attached to the axis and resets its counters and scales (no cam is attached
// while the list holds none).
void ElCamReset(zmu::wire::GdC* axis);
// Clears bit 1 of the state byte of the transformation that holds this single axis bit (none
// while the list holds none).
void ClearTransformSpoolState(std::uint32_t axisbit);
// The coordinate rotation of the plane, kept in the axis controllers' plane record
// (zmu/motion/transformation.h), which the contour segments read.
void SetRotAngle(double angle);
void SetRotCenterX(double x);
void SetRotCenterY(double y);
double GetRotAngle();
double GetRotCenterX();
double GetRotCenterY();

// ---- Accesses ---------------------------------------------------------------------------------

// The handler of a field-bus peer of the board (object types 500 Interbus and 1400 power stage):
// the run-time attaches one at each start when the board has the peer, and null when it has
// none, which answers -1 as an unknown type does, without a log line. Other types are left alone.
using OptionPeerHandler = std::int32_t (*)(zmu::wire::ATDescriptor* descriptor, void* data,
                                           std::size_t capacity, std::int32_t caller);
void AttachOptionPeer(std::int32_t bn, OptionPeerHandler handler);

// Hands one access to the handler of the descriptor's object type (HandleATPciIO,
// HandleATPciMEM, HandleATEtherCAT, HandleATResource, HandleATScanner, HandleATElCam, HandleATTc)
// and returns its answer: 4 done, 2 busy (repeat later), -1 unknown object type (also for a type
// whose handler is not built), other values the handler's failure codes. `data` is the value to
// write or the place for the value read, `capacity` its bytes: a handler never writes more.
// `caller` 0 a program task (the descriptor lies in its code memory), 1 the host.
std::int32_t HandleATDescriptor(zmu::wire::ATDescriptor* descriptor, void* data,
                                std::size_t capacity, std::int32_t caller);
// When the cell holds the handle of an object, that object is no longer valid; a handle that
// names no object changes nothing. The cell becomes 0; 1.
std::int32_t DeviceObjSetHandleInvalid(std::int32_t* handle);

// ---- Per-sample hooks of the sample cycle -----------------------------------------------------

void SetFastSync();
void ResetFastSync();
void PerformScanCycle();

// The cycle marker on a PCI card: null when none is set up.
extern volatile void* CyclicSampleTick;
extern std::int32_t CyclicSampleDataType;  // 1 byte, 2 16-bit, 3 32-bit
extern std::uint32_t CyclicSampleSet;
extern std::uint32_t CyclicSampleReset;

}  // namespace zmu::tasks
