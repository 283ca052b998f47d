// Electronic cams (object type 1200): a slave axis coupled to a master axis through a table of
// master and slave positions, interpolated in every sample.
//
// Programs and the host create a cam by index (DN 1, I the cam number), set its table size, load
// master and slave values point by point (or copy the table into the cam buffer and set the
// counts), set its parameters by sub-index and activate it through the flags (SI 10). Tables take
// their room from one cam buffer in the board window, so the host reaches a table at the address
// the cam reports (SI 20: a controller address, `address & window mask` is the window offset).
// Room is never given back while the kernel runs.
//
// DN 0 holds the list's functions by index (clean, spindle compensation mode, buffer address).
//
// Every axis number a cam takes must name a configured axis, a table size must fit what remains
// of the buffer, and a table whose last master value is not above its first cannot be activated:
// the sample cycle never divides by a zero period or indexes outside a table.
//
// Values are motion values (zmu/wire/motionvalue.h): a table point that is not a finite number
// below 2^63, appended (SI 11, 12) or committed with the counts (SI 21, every point of a table in
// the cam buffer), and a master or slave offset (SI 7, 8) whose position in increments of its
// axis leaves what an axis reaches, are refused with 16 and a log line. A refused commit leaves
// the cam without points: the host wrote the table's room before it asked, so the points the
// old counts named are gone.
//
// The set-point history and velocity memory of the cam step live in the slave's axis record
// (`GdC::camtarget`, `camvel`), initialised from its set position when a cam starts. Only one
// cam drives an axis at a time and each start initialises them, so two cams that drive one axis
// in turn each begin from where the axis stands. When a cam stops driving its slave (flags,
// reset, clean, a freed handle) nothing here touches the axis: the profile generator's cam step
// sees the slave without its cam and brakes it from its last velocity (motion/src/camrelease.cpp).
// Cams live until freed or cleaned: the end, reset or download of the task that made them does
// not switch them off.
//
// Callers of the accesses hold mxi_mutex; ElCamExecute (modes 0 and 2) and
// ElCamSpindelCompensation run in the sample cycle under zrmos_rt_mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zmu/motion/couplings.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// Flag bits of a cam (SI 10).
enum : std::uint32_t {
    kCamActive = 0x1,
    kCamMasterActual = 0x2,
    kCamSegmentActual = 0x4,
    kCamMultiSegment = 0x8,
    kCamFloatTable = 0x10,
    kCamSpindleComp = 0x20,
    kCamBlend = 0x40,
    kCamMasterDrive = 0x80,
    kCamSegmentDrive = 0x100,
};

// Error status bits of a cam (SI 1); any bit from kCamErrTableSize up blocks activation.
enum : std::uint32_t {
    kCamErrTableSize = 0x100,
    kCamErrCounts = 0x200,
    kCamErrMasterFull = 0x400,
    kCamErrSlaveFull = 0x800,
    kCamErrMasterAxis = 0x1000,
    kCamErrNotIncreasing = 0x2000,
    kCamErrSegment = 0x4000,
    kCamErrSegmentAxis = 0x8000,
    kCamErrSegmentCount = 0x10000,
    kCamErrSegmentStart = 0x20000,
    kCamErrSegmentEnd = 0x40000,
    kCamErrSegAxisNegative = 1u << 20,
    kCamErrSegAxisIsMaster = 1u << 21,
    kCamErrSegRangeEmpty = 1u << 22,
    kCamErrBlocking = ~0xFFu,
};

// Modes of ElCamExecute.
enum : std::int32_t {
    kCamSample = 0,        // the sample cycle: drive the slave axis
    kCamResult = 1,        // compute the result of SI 19
    kCamCompensation = 2,  // spindle compensation: add to the axis's compensation sum
};

// The data of one cam.
struct ElCamData {
    std::int32_t index = -1;
    std::int32_t slave = -1, master = -1, segaxis = -1;
    std::int32_t segments = 0;
    std::int32_t mcount = 0, scount = 0;
    std::uint32_t flags = 0;
    std::int32_t size = 0;  // points allocated; 0 none, -1 failed
    std::uint32_t error = 0;
    double scale = 1.0, moffset = 0.0, soffset = 0.0;
    double prevscale = 1.0, scaleoffset = 0.0;
    double segstart = 0.0, segend = 0.0;
    double result = 0.0;
    std::uint32_t table = 0;         // window offset of the table, 0 none
    std::uint8_t* points = nullptr;  // the table in the window (controller side only)
    std::int32_t hostaddr = 0;       // physical address of a table in host memory, 0 none
    std::uint32_t calls = 0;
    std::int32_t lo = -1, hi = -1;          // interval found last time
    std::int32_t nextlo = -1, nexthi = -1;  // the same in the next segment (blending)
};

// A cam is the coupling of its slave axis (zmu/motion/couplings.h): it registers itself on the
// slave when its flags make it active (ListElCamObj::BindSlave) and lets go when it stops, is
// reset, cleaned or its slot is reused.
class ElCamObj : public DeviceObj, public motion::AxisCoupling {
  public:
    ElCamData d;
    // The log has named a refused append and only refused appends of this cam came since.
    bool appends_said = false;

    // The sample's step of the slave: its set position and velocity from the master's position.
    void Step(wire::GdC& slave) override;
    // The cam's index while it is valid, active, on `axis` and not a spindle compensation.
    std::int32_t Drives(int axis, std::int32_t* master) const override;
    // The slave's reset: the cam stops, its run values start anew, and it lets go of the axis.
    void AxisReset(wire::GdC& slave) override;
};

// The list is the set of spindle compensations (zmu/motion/couplings.h), registered while it
// exists: at the end of every sample, with the mode on, every valid spindle-compensation cam
// adds to the real position of its slave.
class ListElCamObj : public ListDeviceObj, public motion::PositionCompensation {
  public:
    // The cam buffer: `bytes` from the board window (none when the window cannot give them).
    explicit ListElCamObj(std::uint32_t bytes);
    ~ListElCamObj() override;
    void Clean() override;

    // The valid cam with this index, or null.
    ElCamObj* FindIndex(std::int32_t index) const;
    // Room for `bytes` of table: its window offset, 0 when it does not fit what remains.
    std::uint32_t Take(std::uint64_t bytes);
    bool HasBuffer() const { return buffer_ != 0; }
    std::uint32_t Buffer() const { return buffer_; }
    std::uint32_t Size() const { return size_; }
    std::uint32_t Remaining() const { return end_ - next_; }

    std::uint32_t flags = 0;  // bit 0 spindle compensation mode

    // Registers (cam) or clears (null) the coupling of a slave axis 0 .. 25 in the axis
    // controllers' registry of couplings.
    void BindSlave(std::int32_t axis, ElCamObj* cam);

    void Compensate() override;

  private:
    std::uint32_t buffer_ = 0, size_ = 0, next_ = 0, end_ = 0;
};

extern ListElCamObj* ListElCamObjects;

std::int32_t HandleATElCam(wire::ATDescriptor* d, void* data, std::size_t capacity,
                           std::int32_t caller);

// The data of the valid, active cam whose slave axis is `axis`, or null.
ElCamData* GetElCamObjData(std::int32_t axis);
// One cam step (modes above); the sample cycle's step passes mode 0 and a null cam.
void ElCamExecute(std::int32_t mode, wire::GdC* axis, ElCamData* cam);
void ElCamSpindelCompensation();
// Whether a cam may be bound to any axis (false: the sample's cam step has nothing to do): a
// look at the registry of couplings while the list exists.
bool ElCamAnyBound();
void SetElCamSpindleCompMode(bool on);
bool GetElCamSpindleCompMode();

// The cam buffer as the device's memory mapping publishes it: a controller address and its size
// (0 without a list).
std::uint32_t zrmos_elcambuffer_get_ptr();
std::uint32_t zrmos_elcambuffer_get_size();

}  // namespace zmu::tasks
