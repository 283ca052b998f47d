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
// write these words and call only downwards. Each word is named after what it holds; the room
// that writes it is named beside it. All are constant-initialised (zero, the cycle state its reset
// state), never by a constructor, so the order of static initialisation does not matter.

// Verbose flag: optional start-up messages print only while it is non-zero (boot key and
// command line, start-up).
extern int ZRMOSVerbose;
// The motor-type options of each axis (the per-axis boot configuration, axisenv.*).
extern std::uint8_t MotorTypeOptions[kMaxAxes];

// The interrupts (cycle/interrupts.*): nesting depth of the sample interrupt (only detects
// re-entry); bit 31 of the high word set while the sample cycle runs, both shown by the
// fatal-exception report; the host command being executed.
extern int level;
extern std::uint32_t ZrmosProgStatusHigh;
extern std::uint32_t ZrmosProgStatusLow;
extern std::int32_t PCAPCommand;

// The state of the sample cycle (cycle/ndxr.*).
// Cycle states: 1, 2, 3, 5, 4 start-up (reset) states; 12 and 13 lead into the cycle; 14 is the
// running state (13 and 15 run too); 0 leads to 12; any other value leads to 0.
enum : int {
    kNdxrLeadIn = 0,
    kNdxrReset = 1,
    kNdxrReadFlash = 2,
    kNdxrInitDevices = 3,
    kNdxrFetchReset = 4,
    kNdxrSendReset = 5,
    kNdxrEnter = 12,
    kNdxrFirstRun = 13,
    kNdxrRunning = 14,
    kNdxrRunning15 = 15,
};
extern volatile int NdxrStatus;

// Axis resets and set-home requests of the program tasks, executed by the task timer one element
// per tick from the last to the first (320 bytes, as the machine functions fill it).
struct NdxrCmdPendingList {
    std::int32_t code;  // 9 set position, 33 reset axis, 0 none
    std::int32_t count;
    std::int32_t axis[kMaxAxes];
    double value[kMaxAxes];  // indexed by axis number: the position for code 9
};
static_assert(sizeof(NdxrCmdPendingList) == 320);
extern NdxrCmdPendingList NdxrCmdPending;

// Cycle-time statistics (cycle/cycletimes.*): the count register at sample-interrupt entry, the
// statistics words, and the low-speed timer in µs since start-up.
extern std::uint32_t XcptTimer;
extern std::uint32_t TimerDiffAct, TimerDiffMin, TimerDiffMax, TimerSum, TimerCounter, TimerMiddle;
extern std::uint32_t OldMipsTimer;
extern double TimerLowSpeed;

// The serial I/O bus (drivers/sdi.*): 1 when the boot key "FullSDI" is exactly "yes" (both buses
// serve axes); 0: bus 1 only, 4: both buses (set by SDIInit when FullSDI is on); the value of D/A
// channel D of bus 1 (written by the resource objects).
extern int FullSDI;
extern std::int32_t SdiAxisUsed;
extern std::int16_t DAC8555_CH4;
// 1 when the FPGA has the converter interface (drivers/adc.*, decided at each initialisation);
// the sample cycle reads the converter only then.
extern int RxOptionData;

// The position-source table indexed by `enctab` (21 entries), filled by the controller reset
// (drivers/encoder.*).
using ReadRpFn = void (*)(zmu::wire::GdC* axis, std::int32_t scratch[3]);
inline constexpr int kReadRpSources = 21;
extern ReadRpFn pReadRpCallback[kReadRpSources];

// The move mode record of the path moves: filled by the move commands and the task interpreter,
// read by every path move; the dispatcher resets it at the start of each command (`pathvel`
// stays).
struct MoveModeRecord {
    std::int32_t flags;
    std::int32_t line;
    std::int32_t task;
    std::int32_t pcapindex;
    double pathvel;
    std::int32_t cutvelsrc1;  // radius-source axes of a cut-velocity move, -1 none
    std::int32_t cutvelsrc2;
};
static_assert(sizeof(MoveModeRecord) == 32);
static_assert(offsetof(MoveModeRecord, flags) == 0);
static_assert(offsetof(MoveModeRecord, line) == 4);
static_assert(offsetof(MoveModeRecord, task) == 8);
static_assert(offsetof(MoveModeRecord, pcapindex) == 12);
static_assert(offsetof(MoveModeRecord, pathvel) == 16);
static_assert(offsetof(MoveModeRecord, cutvelsrc1) == 24);
static_assert(offsetof(MoveModeRecord, cutvelsrc2) == 28);
extern MoveModeRecord Mode;

// The mailbox link (mailbox/mxi.*): the read pointer into the command data; the device-path
// buffer (kMxiAxrtBufferSize bytes, 8-byte aligned), set by the character device, null while
// there is none.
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
