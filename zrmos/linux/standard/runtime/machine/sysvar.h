// System variables by number: the ten functions that map the read and write numbers of axis and
// system variables onto the controller records.
//
// The host dispatcher calls them with its command number as selector, the task interpreter with
// the numbers its axis qualifiers and system variables carry; both sides share one numbering, the
// system-variable table's (wire/sysvars.h: for example `rp` reads with 12 or 182 and writes
// with 7). Each number reaches one field of an
// axis record (`GdC`), the axis's system data (`axiscom`), `gcncp`, `SysGlobal` or `ZmuStatus`,
// with the unit scaling of that field:
//   positions  raw increments divided by the axis's factor (`rpfactor`, `dpfactor`, ...);
//              writes multiply by it;
//   velocities `dvfactor`, `rvfactor`;
//   volts      output-stage units o shown as o * 10 / (outscale * 0.5), written back inversely;
//   raw        the stored value in the user's unit.
// Axes of the "direct" motor types (drives that report position and velocity themselves, with
// bit 4 of their configuration word `axcfg` set) take some values straight from the record.
//
// Callers hold `mxi_mutex` (mailbox, device path, task timer). The writes that the sample cycle
// could see half done take `zrmos_rt_mutex` themselves. An unknown number is logged; reads then
// give 0 and writes change nothing. An axis index outside the 26 records, a task number outside
// 0 to 3 or a bit number outside 0 to 32 is logged and treated like an unknown number, so no
// caller can reach outside the records.
#pragma once

#include <cstdint>

#include "zmu/tasks/services.h"
#include "zmu/wire/gdc.h"

namespace zmu::runtime {

// Reads. Bit numbers count from 1: bit b selects the mask 1 << (b - 1); bit 0 selects no bit
// and reads 0.
double MFaqrDouble(std::int32_t number, std::int32_t axis);
std::int32_t MFaqrInt(std::int32_t number, std::int32_t axis);
std::int32_t MFaqrBool(std::int32_t number, std::int32_t axis, std::int32_t bit);

// Writes.
void MFaqwDouble(std::int32_t number, std::int32_t axis, double value);
void MFaqwInt(std::int32_t number, std::int32_t axis, std::int32_t value);
void MFaqwBool(std::int32_t number, std::int32_t axis, std::int32_t bit, std::int32_t value);

// Status of the indexed functions, as the task library's services table defines it.
using zmu::tasks::kNdxOk;
using zmu::tasks::kNdxUnknownIndex;
using zmu::tasks::kNdxUnknownNumber;

// Indexed variables (sysvar_indexed.cpp): the axis variables `varint` and `vardbl` and the system
// variables `SysVarInt` and `SysVarDbl`, by their read and write numbers. A failed read stores 0
// (0.0) into `result`.
std::int32_t MFaqrIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t* result);
std::int32_t MFaqwIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t value);
std::int32_t MFaqrDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double* result);
std::int32_t MFaqwDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double value);

// The two system variables free for programs and host (`SysVarInt` write index 0 and
// `SysVarDbl` index 0); module memory, zero at load.
extern std::int32_t SysTagInt;
extern double SysTagDbl;

// The word an axis's digital outputs live in (another axis's `digo` when they share a channel).
std::uint32_t& AxisDigoWord(zmu::wire::GdC& axis);
// True for an axis whose drive reports position and velocity itself: motor type 1, 4, 6, 22 or
// 32 with bit 4 of the axis's configuration word `axcfg` set.
bool IsDirectAxis(int axis);

// The longest a `SysVarInt` index 1 read waits for its sample delay (board time). The wait holds
// `mxi_mutex`, so host commands and task steps stand still meanwhile.
inline constexpr std::int64_t kSampleDelayLimitNs = 1'000'000'000;

}  // namespace zmu::runtime
