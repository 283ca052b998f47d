// The calls of the run-time into the axis controllers, into the sample cycle's special commands
// and into the board, as the run-time's tests see them. A test program built with
// zmu_runtime_seam() (CMakeLists.txt) is linked so that the calls of the functions listed in
// seam.cpp run through a wrapper: while a function's slot here is empty the wrapper passes the
// call on, while it is set the slot runs in the call's place. The axis controllers' calls to
// their own functions are not among them (the library is linked as one object, inside which
// they are bound): their spooler start, for one, still carries out its own axis commands, while
// the calls of the run-time and of the task library into them pass the seam. A test sets slots
// to record what the run-time asked for (and to have it not done), and empties them again
// (`seam = {}`) when it ends. Each slot has the type of its function; seam.cpp checks that.
#pragma once

#include "board/boarddev.h"
#include "cycle/specialcmd.h"
#include "zmu/board/kernel.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/path.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"

namespace runtime_test {

struct Seam {
    // Jogs and the acceleration stop.
    decltype(&zmu::motion::MFjr) MFjr = nullptr;
    decltype(&zmu::motion::MFja) MFja = nullptr;
    decltype(&zmu::motion::MFjhi) MFjhi = nullptr;
    decltype(&zmu::motion::MFjhl) MFjhl = nullptr;
    decltype(&zmu::motion::MFjhr) MFjhr = nullptr;
    decltype(&zmu::motion::MFjs) MFjs = nullptr;
    decltype(&zmu::motion::MFaccstop) MFaccstop = nullptr;
    // Spoolers, their functions and data blocks.
    decltype(&zmu::motion::MFssms) MFssms = nullptr;
    decltype(&zmu::motion::MFsstps) MFsstps = nullptr;
    decltype(&zmu::motion::MFsdels) MFsdels = nullptr;
    decltype(&zmu::motion::MFssf) MFssf = nullptr;
    decltype(&zmu::motion::MFsstvl) MFsstvl = nullptr;
    decltype(&zmu::motion::MFspd) MFspd = nullptr;
    decltype(&zmu::motion::MFspvtd) MFspvtd = nullptr;
    decltype(&zmu::motion::MFspda) MFspda = nullptr;
    decltype(&zmu::motion::MFspdr) MFspdr = nullptr;
    // Path moves, the move stop and the spline execution.
    decltype(&zmu::motion::MFml) MFml = nullptr;
    decltype(&zmu::motion::MFmh) MFmh = nullptr;
    decltype(&zmu::motion::MFmlk) MFmlk = nullptr;
    decltype(&zmu::motion::MFmc3d) MFmc3d = nullptr;
    decltype(&zmu::motion::MFms) MFms = nullptr;
    decltype(&zmu::motion::MFexesspline) MFexesspline = nullptr;
    // Axis commands, the sync bits, recordings, the open-loop step, a task's run end.
    decltype(&zmu::motion::CTRLRCmd_as) CTRLRCmd_as = nullptr;
    decltype(&zmu::motion::CTRLRWaitSyncSema) CTRLRWaitSyncSema = nullptr;
    decltype(&zmu::motion::CTRLRSetSyncSema) CTRLRSetSyncSema = nullptr;
    decltype(&zmu::motion::CTRLRrdl_as) CTRLRrdl_as = nullptr;
    decltype(&zmu::motion::CTRLRolsr) CTRLRolsr = nullptr;
    decltype(&zmu::motion::TaskMotionEnds) TaskMotionEnds = nullptr;
    // The special commands of the sample cycle, the board's interface status word, its busy wait.
    decltype(&zmu::runtime::NDXRra) NDXRra = nullptr;
    decltype(&zmu::runtime::NDXRrs) NDXRrs = nullptr;
    decltype(&zmu::runtime::NDXRshp) NDXRshp = nullptr;
    decltype(&zmu::runtime::EpmUpdateIfs) EpmUpdateIfs = nullptr;
    decltype(&zmu::board::udelay) udelay = nullptr;
};

inline Seam seam{};

}  // namespace runtime_test
