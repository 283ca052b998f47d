// The records the run-time keeps its state in.
//
// The mailbox `MxiDev`, `SysGlobal`, the 26 `GdC` records and `ZmuStatus` are the board's (they
// lie in the board window and outlive the module); the common task parameters `gcncp`, the OS
// information block `tosinfos`, the per-axis system data `axiscom` and the message buffer `MsgStr`
// are the module's. RecordsAttach binds the board's records at module start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zmu/wire/axiscom.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/ref32.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/tosinfos.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::runtime {

inline constexpr int kMaxAxes = zmu::wire::kMaxAxes;
inline constexpr std::size_t kMsgStrSize = 10001;

extern zmu::wire::MxiDev* MxiDev;
extern zmu::wire::SysGlobal* SysGlobal;
extern zmu::wire::GdC* GdC;  // GdC[0] .. GdC[25]
extern zmu::wire::ZmuStatus* ZmuStatus;
extern zmu::wire::gcncp gcncp;
extern zmu::wire::tosinfos tosinfos;
extern "C" zmu::wire::AXISCOM axiscom[kMaxAxes];
extern char* MsgStr;  // kMsgStrSize bytes inside the board window

// ---- The run-time's shared state ------------------------------------------------------------
// Every word that one room of the run-time writes and another reads lives here, at the ground,
// so that sharing a word never ties two working rooms to each other: the rooms above read and
// write these words and call only downwards. A word that only one room uses lives in that room.
// Beside each word: the room that fills it and the rooms that read it. All are
// constant-initialised (zero), never by a constructor, so the order of static initialisation does
// not matter.

// Verbose flag: optional start-up messages print only while it is non-zero. Filled by the start-up
// (cleared at load, the command-line word -ZRMOSVerbose, the boot key, startup/); read by the
// start-up, the per-axis boot configuration (config/), the serial bus (drivers/), the download
// (transfer/) and, through startup/bind.cpp, the axis controllers and the task library.
extern int ZRMOSVerbose;
// The motor-type options of each axis: filled by the per-axis boot configuration
// (config/axisenv.*); read by the motor outputs (drivers/mcp.*, drivers/stepper.*) and, through
// startup/bind.cpp, the axis controllers' filters.
extern std::uint8_t MotorTypeOptions[kMaxAxes];

// Nesting depth of the sample interrupt (only detects re-entry) and the program status words,
// shown by the fatal-exception report: the interrupts (cycle/interrupts.*) fill the depth and
// bit 31 of the high word (set while the sample cycle runs), the cam objects of the task library
// the low word (through startup/bind.cpp); the start-up clears all three at load.
extern int SampleIrqNesting;
extern std::uint32_t ZrmosProgStatusHigh;
extern std::uint32_t ZrmosProgStatusLow;
// The host command being executed: filled by the mailbox interrupt (cycle/interrupts.*) and the
// device path of the dispatcher (mailbox/dispatcher.*), cleared by the start-up; read by the
// fatal-exception report.
extern std::int32_t PCAPCommand;

// Axis resets and set-home requests of the program tasks: filled by the machine functions
// (machine/mf.*, 320 bytes), cleared by the re-initialisation of the axes
// (cycle/controllerreset.*), worked off
// by the task timer (cycle/tasktimer.*) one element per tick from the last to the first.
struct NdxrCmdPendingList {
    std::int32_t code;  // 9 set position, 33 reset axis, 0 none
    std::int32_t count;
    std::int32_t axis[kMaxAxes];
    double value[kMaxAxes];  // indexed by axis number: the position for code 9
};
static_assert(sizeof(NdxrCmdPendingList) == 320);
extern NdxrCmdPendingList NdxrCmdPending;

// Cycle-time statistics: shortest, longest, summed and counted sample times in count-register
// ticks, filled by the sample cycle (cycle/cycletimes.*), read and reset by the status tree
// (drivers/statustree.*); the low-speed timer in µs since start-up, filled by the sample cycle and
// read by it and, through startup/bind.cpp, by the task library's timers.
extern std::uint32_t TimerDiffMin, TimerDiffMax, TimerSum, TimerCounter;
extern double TimerLowSpeed;

// The serial I/O bus: 1 when the boot key "FullSDI" is exactly "yes" (both buses serve axes),
// filled by the system boot keys (startup/bootcfg.*), read by the bus (drivers/sdi.*); 0: bus 1
// only, 4: both buses, filled by SDIInit (drivers/sdi.*), read by the sample cycle; the value of
// D/A channel D of bus 1, filled by the resource objects of the task library (through
// startup/bind.cpp), sent by the bus.
extern int FullSDI;
extern std::int32_t SdiAxisUsed;
extern std::int16_t DAC8555_CH4;
// 1 when the FPGA has the converter interface: filled by the converter's initialisation
// (drivers/adc.*); the sample cycle (cycle/ndxr.*) reads the converter only then.
extern int RxOptionData;

// The position-source table indexed by `enctab` (21 entries): filled by the controller reset
// (drivers/encoder.*), called by the sample cycle (cycle/ndxr.*).
using ReadRpFn = void (*)(zmu::wire::GdC* axis, std::int32_t scratch[3]);
inline constexpr int kReadRpSources = 21;
extern ReadRpFn pReadRpCallback[kReadRpSources];

// The mailbox link: the read pointer into the command data, moved by the link primitives
// (link/mxi.*) and read by the file and download commands (transfer/); the device-path buffer
// (kMxiAxrtBufferSize bytes, 8-byte aligned), filled by the character device (drivers/chardev.*),
// null while there is none, read by the link primitives.
extern std::byte* MXIRxPtr;
extern std::byte* pMxiDevAxrt;

// Binds the board's records and places `MsgStr` in the window. False (with a message) when the
// board exports no window.
bool RecordsAttach();
// Gives the message buffer back to the window.
void RecordsDetach();

// The board window (empty before RecordsAttach).
std::span<std::byte> BoardWindow();
// The address a window reference names, or null.
template <class T>
T* WindowPtr(zmu::wire::Ref32<T> ref) {
    return ref.resolve(BoardWindow());
}
// The window reference of an address inside the board window (null for any other address).
template <class T>
zmu::wire::Ref32<T> WindowRef(T* p) {
    return zmu::wire::Ref32<T>::To(BoardWindow(), p).value_or(zmu::wire::Ref32<T>());
}

// Axis counts: all axes are those below `count` of `tosinfos`; real axes exclude the virtual ones.
// Both are bounded to the 26 records that exist.
// Inline: the sample cycle asks for them once per axis in several of its steps.
inline int AxisCount() {
    const int n = tosinfos.count;
    return n < 0 ? 0 : (n > kMaxAxes ? kMaxAxes : n);
}
inline int RealAxisCount() {
    const int n = AxisCount() - (SysGlobal ? SysGlobal->virtualaxes : 0);
    return n < 0 ? 0 : n;
}

// Initialisation routines of the full controller reset, in the order it runs them.
void SysGlobalInit(int first);
void GdCInit(int first);
void gcncpInit(int first);
void OtherInit();
// Reports an internal error and goes on: "Error: ProcStop_(%i) called!" with the code and, for
// an error that concerns an axis (`axis` >= 0), a second line with the axis index.
void ProcStop_(int code, int axis = -1);

}  // namespace zmu::runtime
