// Machine functions: the controller's operations on the board LEDs, the interrupt line to the
// host, the axes and the program tasks that the host command dispatcher and the task
// interpreter share, the velocity-to-analog-output tables of an axis and `shiftDP`.
//
// Each is a thin layer over the axis controllers, the special commands of the sample cycle and
// the pending list of the task timer. Task control and the end of a task's run are calls of the
// task library (zmu/tasks/nc.h), the event-error summary, the position and period recording
// calls of the axis controllers (zmu/motion/ctrlr.h), a drive's opening goes through the drive
// registered on the axis (zmu/motion/drive.h); the special commands of the sample cycle are those of
// cycle/specialcmd.h, the interface status word the board's (board/boarddev.h), the busy wait the
// board layer's (zmu/board/kernel.h).
//
// Callers hold `mxi_mutex` (mailbox interrupt, device path, task timer) unless a function says
// otherwise. The dispatcher and the task interpreter pass axis indices below `count` of
// `tosinfos`; the functions that write into a fixed list still refuse anything larger.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/leds.h"
#include "zmu/wire/gdc.h"

namespace zmu::runtime {

// ---- Axes ---------------------------------------------------------------------------------

// Axis command `code` for each listed axis in order (the low 24 bits of an entry are the axis).
std::int32_t MFCmdCtrlr(std::int32_t code, std::int32_t n, const std::int32_t* list);
// Start the path override ramp on the listed axes in one sample.
void MFutrovr(std::int32_t n, const std::int32_t* list);
// Zero-offset index `v` for every axis, axis command 35 on all of them in one sample; returns
// once the cycle has taken it everywhere.
void MFazo(std::int32_t v);
// Reset the listed axes now (host command 33).
void MFra(std::int32_t n, const std::int32_t* list);
// Reset the listed axes through the pending list (task code): the last one now, the others one
// per task-timer tick. At most 26 entries; a longer list is refused with a message.
void MFraFromQPL(std::int32_t n, const std::int32_t* list);
// Reset the system (open EtherCAT drives first, wait up to 501 ms for them).
void MFrs();
// Set home: position × `rpfactor`, rounded half away from zero, posted to the sample cycle.
void MFshp(std::int32_t axis, double position);
// The same value stored as value[axis] of the pending list for task code.
void MFshpFromQPL(std::int32_t axis, double position);
// Set positions of task code: the listed axes (their values stored by MFshpFromQPL) go into the
// pending list as command 9; the last one is handed to the sample cycle now, the others one per
// task-timer tick. At most 26 entries; a longer list is refused with a message.
void MFshpPendingFromQPL(std::int32_t n, const std::int32_t* list);
// Half-away-from-zero rounding of position × `rpfactor` of the axis (the value MFshp posts).
double MFshpRaw(std::int32_t axis, double position);

// Task control codes 57 to 60, 209 to 213 and 2052; any other code is reported and ignored.
std::int32_t MFCncTaskControl(std::int32_t code, std::int32_t task);

// The recording request as the host sends it: 28 bytes, 4-byte packed.
#pragma pack(push, 4)
struct MfRecordingRequest {
    std::int32_t axis;
    double delay;
    double end;
    std::int32_t posunit;
    std::int32_t timeunit;
};
#pragma pack(pop)
static_assert(sizeof(MfRecordingRequest) == 28);
static_assert(offsetof(MfRecordingRequest, axis) == 0);
static_assert(offsetof(MfRecordingRequest, delay) == 4);
static_assert(offsetof(MfRecordingRequest, end) == 12);
static_assert(offsetof(MfRecordingRequest, posunit) == 20);
static_assert(offsetof(MfRecordingRequest, timeunit) == 24);

// `request` points at the 28 request bytes followed by 4 more readable bytes (the recording
// record that the axis controller takes is 28 bytes from the delay field on).
void MFlpr_as(const std::byte* request);
void MFlprs(std::int32_t n, const std::int32_t* list, const std::byte* request);
void MFlps(std::int32_t axis, std::int32_t period);

// Bytes of the gear-ratio table that host command 254 writes (15 entries of 120 bytes).
inline constexpr std::size_t kMfGearTableBytes = zmu::wire::kGearTableBytes;
void MFscp(std::int32_t axis, const std::byte* table);

// Adds `d` to every desired position of the axis: dp, tp, psegstart, pseqbase, pend,
// dphist[1] to dphist[11], dpdelay and dpdelay1 (dphist[0] stays).
void shiftDP(zmu::wire::GdC& axis, double d);

// Refreshes `ifs` of SysGlobal (interface status, bit 21 EtherCAT state, bit 2 the axis's
// output-mode bit 2) and returns it.
std::uint32_t MFUpdateAsmsIfs(std::int32_t axis);
// Refreshes the interface-status word and reports newly set error bits (command 78, start-up).
void DummyChecks();
// Forgets the error bits reported so far (module start).
void DummyChecksReset();

// ---- Velocity-to-analog-output tables ------------------------------------------------------

inline constexpr std::uint32_t kAoActive = 0x1;
inline constexpr std::uint32_t kAoHeadersLoaded = 0x2;
inline constexpr std::uint32_t kAoTooManyVelocities = 0x10000;
inline constexpr std::uint32_t kAoIndexOutOfRange = 0x20000;
inline constexpr std::uint32_t kAoVelocityZero = 0x40000;
inline constexpr std::uint32_t kAoBadHeader = 0x80000;
inline constexpr int kAoMaxTables = 8;

// Selects table `index`: the index, or -1 (tables inactive) when it is not a loaded table.
std::int32_t SetTableIndexToAoTables(std::int32_t axis, std::int32_t index);
// Reads `count` velocities from the command data and empties the spooler, whose memory becomes
// the table memory; replies status 0 and its bus address, or -1 and 0 while the loop is closed
// or when `count` is not 0 to 8 or `entries` is negative.
void LoadTrvelToAoTables(std::int32_t axis, std::int32_t entries, std::int32_t count);

}  // namespace zmu::runtime
