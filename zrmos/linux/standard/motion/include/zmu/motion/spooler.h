// The motion spooler of every axis: the ring of elements in the axis's spooler block, its
// writers, the decoder that takes one element at a time for the profile generator, the spooler
// special functions and PVT triples, and the sync groups of axes whose spoolers run in step.
//
// Ring: `DefaultMSM` bytes from `spbase`, followed by wire::kSpoolerTail bytes of tail. A writer
// puts a whole element at `spwr`, charges `lsm` with its length and counts it in `nspooled`; the
// wrap test (CheckSpptrin) runs after the whole element, so an element never splits. The decoder
// reads at `sprd` and gives the bytes back when it has consumed them. A writer refuses an
// element that does not fit into `lsm`: unread data is never overwritten.
//
// Locks: writers take zrmos_rt_mutex for the write of an element and its bookkeeping (the block
// writers copy their values before they take it); the decoder runs in the sample cycle, which
// holds it.
#pragma once

#include <cstdint>

#include "zmu/motion/ctrlr.h"
#include "zmu/wire/spooler.h"

namespace zmu::motion {

// ---------------------------------------------------------------------------------------------
// Ring

// The pointer wrap checks: back to `spbase` once `spwr` (`sprd`) is the ring size or more past it.
void CheckSpptrin(GdC& g);
void CheckSpptrout(GdC& g);

// Why a writer refused.
enum class SpoolStatus : std::int32_t {
    Ok = 0,
    Full = 1,     // not enough free bytes (ERRORREG 0x10)
    Invalid = 2,  // the element or its parameters are refused (count, time, length)
};

// Writes one element of `length` bytes (a multiple of 8, at most the tail size) at `spwr` and does
// the writer's bookkeeping: `spwr`, `lsm`, `nspooled`, wrap. The caller holds zrmos_rt_mutex.
SpoolStatus SpoolerPut(GdC& g, const void* element, std::int32_t length);

// A writer notes the owner of the element it places next at `spwr`: task `task`'s current run,
// or the host (-1), recorded beside the spooler for as long as the element is queued
// (QueueOwner, runend.cpp). An element placed without a note is the host's. What a run's end
// brakes, and what is given up before another run takes the axis, is only what that run owns.
// `moves` is false for an element that only holds the axis still (a distance of 0). The caller
// holds zrmos_rt_mutex.
void NoteQueuedBy(GdC& g, std::int32_t task, bool moves = true);
// The same for a spooler wait or a stop of the spooler (SpecialFunctionHolds): it begins an owner
// record of its own, so that what is queued behind it can be given up from the wait on.
void NoteQueuedWait(GdC& g, std::int32_t task);

// The bytes of a spooler block at window offset `offset` (null when they do not lie inside the
// axis's block).
std::uint8_t* SpoolerBytes(const GdC& g, std::uint32_t offset, std::uint32_t length);

// The position factor of the axis (increments per user unit of position).
double PositionFactor(const GdC& g);

// Position blocks (96 absolute, 120 absolute with program lines, 121 increments per sample) and
// PVT blocks, in user units: they multiply positions (and PVT velocities) by the position
// factor. The values are copied before zrmos_rt_mutex is taken; `lsm`, `nspooled`, `tp` and `tv`
// change under it.
SpoolStatus MFspd(int axis, std::int32_t n, const double* values);
SpoolStatus MFspda(int axis, std::int32_t n, std::int32_t firstpcap, const double* values);
SpoolStatus MFspdr(int axis, std::int32_t n, std::int32_t firstpcap, const double* values);
// Triples of end position (user units), end velocity (user units per sample) and duration (s).
SpoolStatus MFspvtd(int axis, std::int32_t n, const double* triples);

// Direct mode: the spooler is emptied and the axis holds its set-point as the new target.
void switch_to_direct_mode(GdC& g);

// Starts the spooled motion of the `n` listed axes (entries: axis number in the low 24 bits):
// every listed axis with an element in its spooler starts in the same sample. Without a spline
// block size the loaded spline points are spooled first (MFexesspline of every point).
void MFssms(std::int32_t n, const std::int32_t* axes);
// The same for `starter` (task -1: the host); MFssms is the host's start. A task's start
// (TaskSsms: SSMS) first gives up what ended runs left never started on the listed axes
// (RunStartsAxes): no run starts another ended run's elements, and a start of another live run's
// queued elements is named in the log.
void StartSpoolers(std::int32_t starter, std::int32_t n, const std::int32_t* axes);
void TaskSsms(std::int32_t task, std::int32_t n, const std::int32_t* axes);
// STOPTOSS for task `task`: its run's start of the listed axes, as TaskSsms, while its run is
// live (`live`) or after it ended: then the elements its last run left never started are started
// as that run's own, and only other runs' ended leftovers are given up.
void TaskSsmsFor(std::int32_t task, bool live, std::int32_t n, const std::int32_t* axes);
// Replays the sequence marked at the last start, whoever made that start: every listed axis
// whose spooler is empty goes back to the marks of axis command 53 when they hold two elements
// or more; an empty axis without such marks takes over its set-point as its target; the segment
// vmax of both is cleared. Then every listed axis is started as by MFssms (an axis that still
// holds elements is only started). The replay is refused as a whole, with a log line and
// ERRORREG 0x200, when a writer has overwritten the marked elements of an axis it would rewind
// since, or when the axes it would rewind were marked by different starts: nothing is rewound
// or started then. MFssmsr is the host's replay; a task's (TaskSsmsr) first gives up what ended
// runs left never started on the listed axes and names the live runs whose queued elements it
// starts (RunStartsAxes). The replayed elements are owned by who replays
// them.
void MFssmsr(std::int32_t n, const std::int32_t* axes);
void TaskSsmsr(std::int32_t task, std::int32_t n, const std::int32_t* axes);
// The end velocity (path units per sample) of the queued sequence of the listed axes: the newest
// chained element of each ends at it, limited to the first listed axis's junction limit, and the
// backward pass raises the junctions before it.
void MFsstvl(std::int32_t n, const std::int32_t* axes, const double* vend);
// Stop (axis command 54) and delete (55) the spooled motion of the listed axes; each returns
// once the sample cycle has taken the command on every listed axis.
void MFsstps(std::int32_t n, const std::int32_t* axes);
void MFsdels(std::int32_t n, const std::int32_t* axes);
// A task's delete of the listed axes' spooled motion: the never-started elements that ended runs
// queued there are given up first, whole, on every axis they span (RunDeletesOnAxes), so that no
// part of one runs on the axes the delete leaves.
void TaskSdels(std::int32_t task, std::int32_t n, const std::int32_t* axes);
// Queues the spooler function `subcode` with its value and its word (the PcapIndex, or a
// resource handle for kSsfHandle) on every listed axis. A handle must name a valid object of the
// object handle table (ObjectHandleValid, objecthandles.h); any other is reported (ERRORREG
// 0x200) and the element is refused on every axis. The sub-code kSsfEndSequence writes no
// element: the pending contour segment of the listed axes' transformation object and the loaded
// spline points are spooled first, then the newest chained element of every listed axis ends at
// rest (its `lastvep`, `tv` = 0) and the start pass of the look-ahead plans the chain.
inline constexpr std::int32_t kSsfEndSequence = 2001;
inline constexpr std::int32_t kSsfHandle = 3000;
// `task`: the task whose run queues the elements (-1: the host).
void MFssf(std::int32_t n, const std::int32_t* axes, std::int32_t subcode, double value,
           std::int32_t lineorpcap, std::int32_t task = -1);

// ---------------------------------------------------------------------------------------------
// Decoder

// Takes the next element(s) of the axis's spooler: special functions and waits, then one motion
// element into the segment registers. Called by the profile generator when `profstate` is 1.
void GetSpoolerData(GdC& g, AXISCOM& ac);
// Takes the next PVT triple while a PVT block is in work and no triple runs.
void SpoolerSpecialHandling(GdC& g, AXISCOM& ac);

// The byte length of the element that starts at `sprd`, 0 for an unknown opcode (for tools and
// tests; the decoder consumes elements with the same table).
std::int32_t SpoolerElementLength(const GdC& g, std::uint32_t offset);

// A spooler special function (sub-code and value of element 112) executed on axis `g` as the
// decoder does; true when it started a wait or stopped the spooler.
bool ExecuteSpecialFunction(GdC& g, std::int32_t subcode, double value, std::int32_t word);
// Whether the special function `subcode` holds what is queued behind it: a wait (on a time,
// inputs, a word or a sync bit) or a stop of the spooler.
bool SpecialFunctionHolds(std::int32_t subcode);

// ---------------------------------------------------------------------------------------------
// Sync groups

// Registers the group of a path move (n <= 26 entries: axis in bits 0..23, flags 24..31).
void SpoolerSyncCheckEntry(int n, const std::int32_t* entries);
// The axis gives up the group it owns (the next member takes it over) and leaves all groups.
void SpoolerSyncRemoveEntry(GdC& g);
// Removes the axis from every group owned by a lower-numbered axis.
void SpoolerSyncCheckEntries(GdC& g);
// Removes `axis` from the list of `owner`.
void SpoolerSyncRemoveAxis(GdC& owner, std::int32_t axis);
// Per sample: members working on another program line than their owner for three samples get
// `axst` bit 0x80000 and the owner's guard.
void SpoolerSyncMonitor();

}  // namespace zmu::motion
