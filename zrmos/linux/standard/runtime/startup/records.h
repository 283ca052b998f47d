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

inline constexpr int kMaxAxes = zmu::wire::kMaxAxes;
inline constexpr std::size_t kMsgStrSize = 10001;

extern zmu::wire::MxiDev* MxiDev;
extern zmu::wire::SysGlobal* SysGlobal;
extern zmu::wire::GdC* GdC;  // GdC[0] .. GdC[25]
extern zmu::wire::ZmuStatus* ZmuStatus;
extern zmu::wire::gcncp gcncp;
extern zmu::wire::tosinfos tosinfos;
extern zmu::wire::AXISCOM axiscom[kMaxAxes];
extern char* MsgStr;  // kMsgStrSize bytes inside the board window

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
