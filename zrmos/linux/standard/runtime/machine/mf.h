// Machine functions: the controller's operations on the board LEDs, the interrupt line to the
// host, the axes and the program tasks that the host command dispatcher and the task
// interpreter share, the velocity-to-analog-output tables of an axis and `shiftDP`.
//
// Each is a thin layer over the axis controllers, the special commands of the sample cycle and
// the pending list of the task timer. Task control and the end of a task's run are calls of the
// task library (zmu/tasks/nc.h), the event-error summary and the period recording calls of the
// axis controllers (zmu/motion/ctrlr.h), a drive's opening goes through the drive
// registered on the axis (zmu/motion/drive.h); the special commands of the sample cycle are those
// of cycle/specialcmd.h, the interface status word the board's (board/boarddev.h), the busy wait
// the board layer's (zmu/board/kernel.h). The axis commands on lists of axes (one command per axis,
// the override ramp, the zero offset of every axis, the position recordings) are the axis
// controllers' own (zmu/motion/axislists.h); the dispatcher and the interpreter call them there.
//
// Callers hold `mxi_mutex` (mailbox interrupt, device path, task timer) unless a function says
// otherwise. The dispatcher and the task interpreter pass axis indices below `count` of
// `tosinfos`; the functions that write into a fixed list still refuse anything larger.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/leds.h"
#include "zmu/motion/axislists.h"
#include "zmu/wire/gdc.h"

namespace zmu::runtime {

// ---- Axes ---------------------------------------------------------------------------------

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

// The recording request as the host sends it (the axis controllers' list forms take it:
// zmu/motion/axislists.h).
using zmu::motion::MfRecordingRequest;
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
