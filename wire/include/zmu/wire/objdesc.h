// ATDescriptor: the 28-byte object descriptor of the universal object interface.
//
// Seven little-endian int32 words. The host sends it with the object commands and takes the
// handle back from word 0; the compiler writes it inline into task code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire {

struct ATDescriptor {
    std::int32_t handle;  // 0: 0, or the handle of the object; written by the handler
    std::int32_t AT;      // 4: access type (kAt...)
    std::int32_t DT;      // 8: data type of the value (meaning per object type)
    std::int32_t BN;      // 12: object type, the bus number (kBn...)
    std::int32_t DN;      // 16: device number
    std::int32_t I;       // 20: index
    std::int32_t SI;      // 24: sub-index
};

inline constexpr std::size_t kATDescriptorSize = 28;

static_assert(sizeof(ATDescriptor) == kATDescriptorSize);
static_assert(std::is_standard_layout_v<ATDescriptor>);
static_assert(offsetof(ATDescriptor, handle) == 0);
static_assert(offsetof(ATDescriptor, AT) == 4);
static_assert(offsetof(ATDescriptor, DT) == 8);
static_assert(offsetof(ATDescriptor, BN) == 12);
static_assert(offsetof(ATDescriptor, DN) == 16);
static_assert(offsetof(ATDescriptor, I) == 20);
static_assert(offsetof(ATDescriptor, SI) == 24);

// Access types (AT).
enum : std::int32_t {
    kAtRead = 1,
    kAtWrite = 2,
    kAtHandle = 3,  // functions of an existing object, through its handle
};

// Object types (BN).
enum : std::int32_t {
    kBnPciIo = 100,
    kBnPciMemory = 200,
    kBnInterbus = 500,
    kBnEtherCAT = 600,
    kBnResource = 1000,
    kBnScanner = 1100,
    kBnElCam = 1200,
    kBnTransform = 1300,
    kBnPowerStage = 1400,
};

// Answers that every object handler shares; other values are failure codes of the handler.
enum : std::int32_t {
    kObjDone = 4,
    kObjBusy = 2,  // repeat the same access later
    kObjUnknownType = -1,
};

}  // namespace zmu::wire
