// Inside the DS402 drive layer: the bound records, the process images and the checked,
// unaligned little-endian accesses of a drive record's fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "zmu/ecmaster/ecdrive.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::ecmaster::ds402 {

namespace wire = zmu::wire;

inline const EcRecords& Rec() {
    return EcRecordsOf();
}

// The axis index of a record, -1 when it is not one of the 26 drive entries.
inline int AxisOf(const wire::GdC& g) {
    return g.an >= 0 && g.an < kEcAxes ? g.an : -1;
}

// The controller's shared records are the axis controllers' (none while they have no records:
// the drive layer has nothing to run): the axis records with their system data and count, the
// common task parameters, the sample cycle's global record and the status block.
inline const zmu::motion::CtrlrRecords& Shared() {
    return zmu::motion::CtrlrRecordsOf();
}

inline int AxisCount() {
    if (Shared().gdc == nullptr) return 0;
    const int n = zmu::motion::CtrlrAxisCount();
    return n > kEcAxes ? kEcAxes : n;
}

inline wire::GdC& Axis(int a) {
    return Shared().gdc[a];
}

enum class Image { In, Out };

// The process image and the bytes it may span (to the end of the board window); null while the
// master has not published it.
struct ImageView {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};
inline ImageView View(Image which) {
    const EcRecords& r = Rec();
    const wire::SysGlobal* sg = Shared().sysglobal;
    if (sg == nullptr || r.window == nullptr) return {};
    const wire::Ref32<std::uint8_t> ref = which == Image::In ? sg->ecdomain : sg->ecdomainout;
    if (ref.is_null() || ref.offset() >= r.window->size()) return {};
    return {r.window->base() + ref.offset(), r.window->size() - ref.offset()};
}

// The byte address of `width` bytes at `offset` of the image, null when the offset is -1 or
// would leave the image.
inline std::uint8_t* At(Image which, std::int32_t offset, std::uint32_t width) {
    if (offset < 0) return nullptr;
    const ImageView v = View(which);
    if (v.data == nullptr || static_cast<std::uint32_t>(offset) + width > v.size) return nullptr;
    return v.data + offset;
}

inline std::int32_t Field(int axis, EcPdoField f) {
    return axis >= 0 && axis < kEcAxes ? ec_ds402_drive_pdo_offset[axis][f] : -1;
}
inline bool Mapped(int axis, EcPdoField f) {
    return Field(axis, f) >= 0;
}

template <class T>
T Load(Image which, std::int32_t offset) {
    T v{};
    if (const std::uint8_t* p = At(which, offset, sizeof(T))) std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void Store(Image which, std::int32_t offset, T v) {
    if (std::uint8_t* p = At(which, offset, sizeof(T))) std::memcpy(p, &v, sizeof(T));
}

// Fields of a drive record: inputs read from the input image, outputs written to the output
// image (a field that is not mapped reads 0 and is not written).
template <class T>
T In(int axis, EcPdoField f) {
    return Load<T>(Image::In, Field(axis, f));
}
template <class T>
void Out(int axis, EcPdoField f, T v) {
    Store<T>(Image::Out, Field(axis, f), v);
}
template <class T>
T OutValue(int axis, EcPdoField f) {
    return Load<T>(Image::Out, Field(axis, f));
}

// Atomic changes of words the mailbox thread and the task timer poll; a word that already has
// the bits as wanted is only read.
inline void SetBits(std::uint32_t& word, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t> w(word);
    if ((w.load(std::memory_order_relaxed) & bits) != bits) w.fetch_or(bits);
}
inline void ClearBits(std::uint32_t& word, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t> w(word);
    if ((w.load(std::memory_order_relaxed) & bits) != 0) w.fetch_and(~bits);
}
inline void SetRequestBit(const wire::GdC& g) {
    if (Shared().sysglobal != nullptr) SetBits(Shared().sysglobal->ecaxisreq, g.syncbit);
}
inline void ClearRequestBit(const wire::GdC& g) {
    if (Shared().sysglobal != nullptr) ClearBits(Shared().sysglobal->ecaxisreq, g.syncbit);
}

// The axis's system data record, null without one.
inline wire::AXISCOM* SysData(int axis) {
    wire::AXISCOM* const ac = Shared().axiscom;
    return ac != nullptr && axis >= 0 ? &ac[axis] : nullptr;
}

// The position source's value before the wrap correction: bit 0 of the axis flags or the axis's
// no-range-limit byte keeps the encoder offset out.
inline bool OffsetFree(const wire::GdC& g) {
    const wire::AXISCOM* ac = SysData(AxisOf(g));
    return (g.ctrlrflags & 1u) != 0 || (ac != nullptr && ac->norangelimit != 0);
}

// What the drive layer asks of an axis's motor type (the motor-type table's row).
inline const zmu::motion::MotorType& TypeOf(const wire::GdC& g) {
    return zmu::motion::MotorTypeOf(g);
}
// A drive whose power stage the state machine runs (cyclic position, velocity or torque).
inline bool IsRealDrive(const wire::GdC& g) {
    return zmu::motion::InGroup(TypeOf(g), zmu::motion::kEtherCatDrive) &&
           !zmu::motion::InGroup(TypeOf(g), zmu::motion::kSimulatedDrive);
}
// A simulated twin that shares the process data of a real drive.
inline bool IsSimulatedDrive(const wire::GdC& g) {
    return zmu::motion::InGroup(TypeOf(g), zmu::motion::kEtherCatDrive) &&
           zmu::motion::InGroup(TypeOf(g), zmu::motion::kSimulatedDrive);
}
// Any EtherCAT axis: drives, simulated drives, the read-only drive and the terminal axes.
inline bool IsDriveIoAxis(const wire::GdC& g) {
    return zmu::motion::InGroup(TypeOf(g), zmu::motion::kEtherCatAxis);
}
// Cyclic synchronous position: the drive closes the position loop on a target position.
inline bool IsCsp(const wire::GdC& g) {
    return TypeOf(g).loop == zmu::motion::Loop::Csp;
}
// Cyclic synchronous torque: the output word is the drive's torque.
inline bool IsTorque(const wire::GdC& g) {
    return zmu::motion::InGroup(TypeOf(g), zmu::motion::kRecordsOutputWord);
}

// The drive's set-point of an axis: its field in the drive record and the mode of operation
// (0x6060) that selects it.
struct SetPoint {
    EcPdoField field;
    std::int8_t mode;
};
inline SetPoint SetPointOf(const wire::GdC& g) {
    if (IsCsp(g)) return {kPdoTargetPosition, 8};
    if (IsTorque(g)) return {kPdoTargetTorque, 10};
    return {kPdoTargetVelocity, 9};
}

}  // namespace zmu::ecmaster::ds402
