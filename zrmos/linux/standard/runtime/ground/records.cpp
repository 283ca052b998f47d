/*
 * Holds the run-time's global records and connects them to the memory window the board exports.
 * RecordsAttach must succeed first: it resolves the shared records inside that window and takes a
 * message buffer from the window's allocator. The init functions then write start values through
 * those pointers, and a non-zero `first` adds the fields that a later re-initialisation leaves as
 * they are. RecordsDetach gives the message buffer back.
 */
#include "ground/records.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ground/version.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/tasks/objects.h"

namespace zmu::runtime {

using zmu::board::printk;

zmu::wire::MxiDev* MxiDev = nullptr;
zmu::wire::SysGlobal* SysGlobal = nullptr;
zmu::wire::GdC* GdC = nullptr;
zmu::wire::ZmuStatus* ZmuStatus = nullptr;
zmu::wire::gcncp gcncp;
zmu::wire::tosinfos tosinfos;
zmu::wire::AXISCOM axiscom[kMaxAxes];
char* MsgStr = nullptr;

int ZRMOSVerbose = 0;
std::uint8_t MotorTypeOptions[kMaxAxes];
int SampleIrqNesting = 0;
std::uint32_t ZrmosProgStatusHigh = 0;
std::uint32_t ZrmosProgStatusLow = 0;
std::int32_t PCAPCommand = 0;
NdxrCmdPendingList NdxrCmdPending;
std::uint32_t TimerDiffMin, TimerDiffMax, TimerSum, TimerCounter;
double TimerLowSpeed;
int FullSDI = 0;
std::int32_t SdiAxisUsed = 0;
std::int16_t DAC8555_CH4 = 0;
int RxOptionData = 0;
ReadRpFn pReadRpCallback[kReadRpSources];
std::byte* MXIRxPtr = nullptr;
std::byte* pMxiDevAxrt = nullptr;

namespace {

std::span<std::byte> window;
zmu::board::WindowAllocator* allocator = nullptr;
// 0 stands for "no buffer held": RecordsAttach allocates only then, and RecordsDetach frees only
// otherwise.
std::uint32_t msgstr_offset = 0;

}  // namespace

bool RecordsAttach() {
    const ZmuBoardExports* ex = zmu_board_exports();
    if (ex == nullptr || ex->window.empty() || ex->allocator == nullptr) {
        printk(KERN_ERR "ZrMos: the board exports no window\n");
        return false;
    }
    window = ex->window;
    allocator = ex->allocator;
    MxiDev = zmu::wire::MxiDevOf(window);
    SysGlobal = zmu::wire::Ref32<zmu::wire::SysGlobal>(ex->sysglobal).resolve(window);
    GdC = zmu::wire::Ref32<zmu::wire::GdC>(ex->gdc).resolve(window, kMaxAxes);
    ZmuStatus = zmu::wire::Ref32<zmu::wire::ZmuStatus>(ex->zmustatus).resolve(window);
    // A record that cannot be resolved within the window comes back null, so this must be checked
    // before anything is written through the pointers.
    if (MxiDev == nullptr || SysGlobal == nullptr || GdC == nullptr || ZmuStatus == nullptr) {
        printk(KERN_ERR "ZrMos: the board's shared records do not lie in its window\n");
        return false;
    }
    // A repeated attach without a detach in between keeps the buffer it already has; its text is
    // cleared below either way.
    if (msgstr_offset == 0) {
        const auto at = allocator->alloc(kMsgStrSize, 8);
        if (!at) {
            printk(KERN_ERR "ZrMos: no window memory for the message buffer\n");
            return false;
        }
        msgstr_offset = *at;
    }
    MsgStr = static_cast<char*>(allocator->ptr(msgstr_offset));
    std::memset(MsgStr, 0, kMsgStrSize);
    // Only the run-time's own records are zeroed here; the contents of the board's shared records
    // are left alone.
    std::memset(&gcncp, 0, sizeof gcncp);
    std::memset(&tosinfos, 0, sizeof tosinfos);
    std::memset(axiscom, 0, sizeof axiscom);
    return true;
}

void RecordsDetach() {
    if (allocator != nullptr && msgstr_offset != 0) allocator->free(msgstr_offset);
    msgstr_offset = 0;
    MsgStr = nullptr;
}

std::span<std::byte> BoardWindow() {
    return window;
}

void SysGlobalInit(int first) {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    if (first) {
        sg.axmask = 0;
        sg.fdigicgf0 = 0;
        sg.fdigicgf1 = 0;
    }
    zmu::motion::SetUnitTables(sg);
    sg.lahoverrun = 0;
    sg.stallmpe = 0;
}

void GdCInit(int first) {
    const int records = kMaxAxes;  // 26 + virtual axes, and virtual axes are always 0
    for (int i = 0; i < records; ++i) {
        zmu::wire::GdC& g = GdC[i];
        g.pathcomp = 0;
        g.mpestopcnt = 0;
        g.servoword = 0;
        if (first) {
            g.an = i;
            // An atomic OR sets this one bit and keeps the others, even if another context changes
            // the word at the same moment.
            std::atomic_ref<std::uint32_t>(g.ctrlrflags).fetch_or(0x10);
            int owner = tasks::SharedDigitalOutputChannels[i];
            if (owner < 0 || owner >= kMaxAxes) owner = i;  // a table entry outside the records
            // Axes with the same owner share one output word: if entry 5 holds 2, axis 5 refers to
            // the `digo` of axis 2; with -1 it refers to its own.
            g.digoptr = WindowRef(&GdC[owner].digo);
        }
    }
}

void gcncpInit(int first) {
    zmu::wire::gcncp& c = gcncp;
    if (first) c.ERRORREG = 0;
    c.OSVERSION = VersionGetBuildNumber();
    // RecordsAttach zeroes `tosinfos`, so the axis count has to be filled in before this call or
    // NOA becomes 0.
    c.NOA = tosinfos.count;
    c.TRAC = c.TRVL = c.TRTVL = c.LST = c.TRJERK = 0.0;
    c.TROVR = 1.0;
    c.LET = 1.0;
    c.SHORTPROFILE = 5.0;
    c.pathunit = c.PU = c.TU = c.accunit = c.acctime = 0;
    c.MODEREG = 0;
    c.NFRAX = 0;
    c.maxspooled = 0;
}

void OtherInit() {
    SysGlobal->cpunr = 1;
    SysGlobal->spoolinfo1 = 0;
    SysGlobal->msgstr = WindowRef(MsgStr);
    // `cpunr` is set above, so the text starts with "CPU #: 1."; output longer than the buffer is
    // cut off.
    std::snprintf(MsgStr, kMsgStrSize, "CPU #: %i. \nCode Created at: %s, %s", SysGlobal->cpunr,
                  CompileDate(), CompileTime());
    zmu::motion::SplineClearState();
}

// Only logs and returns, so the caller carries on; a negative `axis` means no axis and drops the
// second line.
void ProcStop_(int code, int axis) {
    printk(KERN_ERR "Error: ProcStop_(%i) called!\n", code);
    if (axis >= 0) printk(KERN_ERR "ProcStop_(%i): axis index %i\n", code, axis);
}

}  // namespace zmu::runtime
