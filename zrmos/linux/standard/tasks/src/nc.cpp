// Task records and task control: NCInit, CNCTskInit, NCCommand, the waits of a task, and the
// task memories in the board window.
#include "zmu/tasks/nc.h"

#include <cmath>
#include <cstring>

#include "ncarea.h"
#include "programvalues.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/motion/runend.h"
#include "zmu/motion/spooler.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/opcodes.h"

namespace zmu::tasks {

using zmu::board::printk;
using namespace detail;

GdNcRecord* GdNc = nullptr;
std::int32_t MinCncStackFree = 0;
double ModuloTimerLowSpeed = 137438953472.0;  // 2^37 µs

namespace {

std::uint32_t records_off = 0;

// Whether a task's run is live: from its start (or the continue or single step that begins a
// run) until it ends. A stop only pauses a live run.
bool run_live[kNcTasks] = {};

bool ValidTask(std::int32_t t) {
    return t >= 0 && t < kNcTasks && NcAreas[t].rec != nullptr;
}

// A memory size from the boot key `name` followed by the task number; absent or 0 gives the
// default.
std::uint32_t SizeKey(const char* name, int task, std::int32_t fallback) {
    const std::uint32_t v = BootKeyIndexNumber(name, task);
    return v != 0 ? v : static_cast<std::uint32_t>(fallback);
}

// Allocation failure at start-up: the two messages, then the kernel stops.
int InitFailed(int which, std::uint32_t size, const char* what, int task) {
    printk(KERN_ERR "Error %i in NcInit()\n", which);
    printk(KERN_ERR "  calloc(%i) %s for Task %i!\n", static_cast<std::int32_t>(size), what, task);
    ZRMOSTerminate(1);
    return -1;
}

}  // namespace

int NCInit() {
    zmu::board::WindowAllocator& window = *zmu::board::board_window();
    NcWindow = window.base();
    ModuloTimerLowSpeed = 137438953472.0;
    MinCncStackFree = 4 * AxisCount();

    const auto records = window.alloc(kNcTasks * kGdNcSize, 8);
    if (!records) {
        printk(KERN_ERR "NcInit(): no window memory for the task records (%i bytes)\n",
               static_cast<std::int32_t>(kNcTasks * kGdNcSize));
        ZRMOSTerminate(1);
        return -1;
    }
    records_off = *records;
    GdNcs = static_cast<GdNcRecord*>(window.ptr(records_off));
    std::memset(GdNcs, 0, kNcTasks * kGdNcSize);
    // The motion side reads whether a task runs and writes the line of the element in work.
    for (int t = 0; t < kNcTasks; ++t)
        zmu::motion::TaskWordsAt(t,
                                 {&GdNcs[t].tskline, &GdNcs[t].tskstate, kNcWaitTick, kNcRunning});
    for (bool& live : run_live) live = false;
    values::Clear();

    for (int t = 0; t < kNcTasks; ++t) {
        NcArea& a = NcAreas[t];
        a = NcArea{};
        a.rec_off = records_off + static_cast<std::uint32_t>(t * kGdNcSize);
        a.rec = &GdNcs[t];
        GdNc = a.rec;
        GdNcRecord& r = *a.rec;
        r.task = t;

        std::uint32_t codesize = SizeKey("SZTSK", t, kDefaultTaskCodeSize);
        if (codesize < static_cast<std::uint32_t>(kMinTaskCodeSize)) {
            printk(KERN_WARNING "SZTSK%i: %u bytes hold no task code file, %i bytes taken\n", t,
                   codesize, kMinTaskCodeSize);
            codesize = kMinTaskCodeSize;
        }
        const auto code = window.alloc(codesize, 8);
        if (!code) return InitFailed(1, codesize, "opcodes", t);
        a.code_off = *code;
        a.code_size = codesize;
        a.code = static_cast<std::uint8_t*>(window.ptr(a.code_off));
        std::memset(a.code, 0, codesize);
        if (Verbose())
            printk(KERN_INFO "calloc CNC-Task-Memory (Task %i): %p (%i bytes)\n", t,
                   reinterpret_cast<void*>(
                       static_cast<std::uintptr_t>(zmu::wire::ControllerAddress(a.code_off))),
                   static_cast<std::int32_t>(codesize));
        Status().memtotal += static_cast<std::int32_t>(codesize);
        Status().taskmem[2 * t] =
            static_cast<std::int32_t>(zmu::wire::ControllerAddress(a.code_off));

        const std::uint32_t cbufsize = SizeKey("SZCBUF", t, kDefaultCommonBufferSize);
        const auto cbuf = window.alloc(cbufsize, 8);
        if (!cbuf) return InitFailed(2, cbufsize, "CommonBuffer", t);
        a.cbuf_off = *cbuf;
        a.cbuf_size = cbufsize;
        a.cbuf = static_cast<std::uint8_t*>(window.ptr(a.cbuf_off));
        std::memset(a.cbuf, 0, cbufsize);
        Status().taskmem[2 * t + 1] =
            static_cast<std::int32_t>(zmu::wire::ControllerAddress(a.cbuf_off + cbufsize));
        // The window is shared memory: the host and the programs see each other's writes to a
        // common buffer of any size at once, so the board's uncached alias for buffers above
        // 1000 bytes has no counterpart here.
        if (Verbose())
            printk(KERN_INFO "calloc Task CMN-Buffer (Task %i): %p\n", t,
                   reinterpret_cast<void*>(
                       static_cast<std::uintptr_t>(zmu::wire::ControllerAddress(a.cbuf_off))));
        Status().memtotal += static_cast<std::int32_t>(cbufsize);

        r.code = NcRef(a.code_off);
        r.codesize = static_cast<std::int32_t>(codesize);
        r.cbuf = NcRef(a.cbuf_off);
        r.cbufsize = static_cast<std::int32_t>(cbufsize);
        r.tskstate = kNcStopped;
        r.eventvector = NcRef(a.code_off + kNcEventVectorOffset);
        CNCTskInit(t);
        r.textwrite = NcRef(a.rec_off + offsetof(GdNcRecord, tskstr));
        r.tskinfo = kNcInfoLineComplete;
        r.tskstr[0] = '\0';
        // A task started before anything was downloaded stops at its first instruction.
        const std::uint32_t halt = zmu::wire::OpcodeWord(zmu::wire::op::End, 0);
        std::memcpy(a.code + kNcCodeOffset, &halt, sizeof halt);
    }
    return 0;
}

void NCFreeMemory() {
    zmu::board::WindowAllocator* window = zmu::board::board_window();
    for (int t = 0; t < kNcTasks; ++t) NCReleaseTaskObjects(t);
    for (NcArea& a : NcAreas) {
        if (window != nullptr && a.code_off != 0) window->free(a.code_off);
        if (window != nullptr && a.cbuf_off != 0) window->free(a.cbuf_off);
        a = NcArea{};
    }
    if (window != nullptr && records_off != 0) window->free(records_off);
    records_off = 0;
    for (int t = 0; t < kNcTasks; ++t) zmu::motion::TaskWordsAt(t, {});
    GdNcs = GdNc = nullptr;
    NcStepping = -1;
}

void CNCTskInit(std::int32_t task) {
    if (!ValidTask(task)) return;
    const NcArea& a = NcAreas[task];
    GdNcRecord& r = *a.rec;
    r.ip = NcRef(a.code_off + kNcCodeOffset);
    r.sp = r.fp = r.gp = NcRef(a.StackOff());
    r.tskstackfree = kNcStackSize;
    r.valuelist = NcRef(a.ValueListOff(0));
    r.lasttype = kNcTypeNone;
    r.tskline = r.insline = 0;
    r.lines[0] = r.lines[1] = r.lines[2] = 0;
    r.singlestep = r.singlestepline = 0;
    r.reserved = 0;
    r.loopdepth = 0;
    r.loopcounter[0] = 0;
    r.eventlevel = 0;
    r.activeevents = 0;
    for (std::int32_t& e : r.eventenable) e = 0;
    for (std::int32_t i = 0; i < kNcAxisMapWords; ++i) std::memcpy(r.stack + 4 * i, &i, sizeof i);
}

namespace {

// A fresh start of the task's program: the task runs a new run from its first instruction.
void StartProgram(GdNcRecord& r, std::int32_t task) {
    r.tskstate = kNcStopped;
    r.tskerr = r.tskerrline = 0;
    CNCTskInit(task);
    r.tskinfo &= ~0xF;
    r.tskstate = kNcRunning;
    run_live[task] = true;
}

// Whether the task's instruction pointer stands at its program's first instruction, as the
// program end of M30, a download and a reset leave it.
bool AtFirstInstruction(const GdNcRecord& r, std::int32_t task) {
    return r.ip.offset() == NcAreas[task].code_off + kNcCodeOffset;
}

// The continue: the task runs on from its instruction pointer, nothing else of the record
// changes (the task option bit 3 of the text flags stays). A live run goes on. Where the
// program stands at its first instruction, a new run begins there; after the end of a run
// (END., ABORT) the pointer still stands on the halt, which executes again and begins no run
// (an event entered before it is the begin of one, NCTaskRunBegins). Refused while an error is
// set.
void ContinueProgram(GdNcRecord& r, std::int32_t task) {
    if (r.tskerr != 0) return;
    if (!run_live[task] && AtFirstInstruction(r, task)) run_live[task] = true;
    r.tskinfo &= ~0x7;
    r.tskstate = kNcRunning;
}

// STOPTOSS for the task: its stopped run (live, or ended with its never-started elements left)
// has the spoolers of the AXSEL axes started as its own start, and the task enters state 2.
void StartSpoolersFor(GdNcRecord& r, std::int32_t task) {
    if (r.tskerr != 0 || (r.tskstate & ~kNcWaitTick) != kNcStopped) return;
    std::int32_t axes[zmu::wire::kMaxAxes];
    std::int32_t n = 0;
    for (std::int32_t axis = 0; axis < zmu::wire::kMaxAxes; ++axis)
        if (Cncp().AXSEL & (1 << axis)) axes[n++] = axis;
    zmu::motion::TaskSsmsFor(task, run_live[task], n, axes);
    r.tskstate = kNcStepped;
}

}  // namespace

std::int32_t NCCommand(std::int32_t code, std::int32_t task) {
    if (!ValidTask(task)) return -1;
    GdNcRecord& r = *NcAreas[task].rec;
    switch (code) {
        case 57:
        case 210:  // start
            StartProgram(r, task);
            break;
        case 58:
        case 212:  // stop, the instruction pointer kept: the run pauses, nothing of it ends
            r.tskstate = kNcStopped;
            break;
        case 59:
        case 209:  // continue, refused while an error is set
            ContinueProgram(r, task);
            break;
        case 60:
        case 211:  // single step from the kept instruction (after an error: as a new run)
            r.singlestep = 1;
            r.singlestepline = -1;
            r.tskerr = r.tskerrline = 0;
            r.tskinfo &= ~0x7;
            r.tskstate = kNcRunning;
            run_live[task] = true;
            break;
        case 34:
        case 213:  // reset; the task stays stopped, the objects it created live on
            r.tskstate = kNcStopped;
            NcAreas[task].motionaxes = 0;
            // The run ends (a system reset empties its motion itself; a task reset's motion was
            // ended by the caller) and the values it held go back.
            run_live[task] = false;
            values::RunEnds(task);
            r.tskerr = r.tskerrline = 0;
            CNCTskInit(task);
            break;
        case 2052:  // start the spoolers of the selected axes; the stopped run stays paused
            StartSpoolersFor(r, task);
            break;
        default:
            r.tskerr = kNcErrCommand;
            break;
    }
    return code;
}

void NCTaskRunEnds(std::int32_t task) {
    if (!ValidTask(task)) return;
    NcArea& a = NcAreas[task];
    run_live[task] = false;
    values::RunEnds(task);
    const std::uint32_t axes = a.motionaxes;
    a.motionaxes = 0;
    if (GdNcs != nullptr && GdNcs[task].tskerr != 0) zmu::motion::TaskMotionFails(task);
    zmu::motion::TaskMotionEnds(task, axes);
}

void NCTaskRunBegins(std::int32_t task) {
    if (ValidTask(task)) run_live[task] = true;
}

bool NCTaskRunLive(int task) {
    return ValidTask(task) && run_live[task];
}

void NCTaskDownloaded(std::int32_t task) {
    if (ValidTask(task)) values::TaskDownloaded(task);
}

void NCHostWroteValue(std::int32_t number, std::int32_t axis) {
    values::NoteHostWrite(number, axis);
}

bool NCTaskRuns(int task) {
    if (GdNcs == nullptr || !ValidTask(task)) return false;
    return (GdNcs[task].tskstate & ~kNcWaitTick) == kNcRunning;
}

void NCSystemDataSent() {
    values::SystemDataSent();
}

void NCResetAllTasks() {
    for (int t = 0; t < kNcTasks; ++t) NCCommand(34, t);
}

void NCStopCncAllTasks() {
    for (int t = 0; t < kNcTasks; ++t) NCCommand(58, t);
}

std::uint32_t NcTimerValue() {
    double t = std::fmod(TimerLowSpeed(), ModuloTimerLowSpeed);
    if (!(t >= 0.0)) t = t < 0.0 ? t + ModuloTimerLowSpeed : 0.0;
    return static_cast<std::uint32_t>(t / 64.0);
}

std::int32_t CheckProfilStatus(const std::int32_t* list) {
    if (GdNc == nullptr) return 1;
    const std::int32_t n = list[0] & 0xFFFFFF;
    for (std::int32_t i = 0; i < n && i < zmu::wire::kMaxAxes; ++i) {
        if ((GdNc->tskstate & ~kNcWaitTick) != kNcRunning) break;
        const std::int32_t status = MFaqrInt(186, list[1 + i] & 0xFFFFFF);
        if (((status >> 12) & 0x3) == 0x2) return 0;  // profile running
    }
    return 1;
}

void weop(const std::int32_t* list) {
    if (GdNc == nullptr || CheckProfilStatus(list) != 0) return;
    GdNcRecord& r = *GdNc;
    const NcArea& a = NcAreaOf(r);
    const std::int32_t level = r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) return;
    std::int32_t* t = r.waittrampoline[level];
    std::int32_t n = list[0] & 0xFFFFFF;
    if (n > zmu::wire::kMaxAxes) n = zmu::wire::kMaxAxes;
    t[0] = static_cast<std::int32_t>(
        zmu::wire::OpcodeWord(zmu::wire::op::WaitProfiles, static_cast<std::uint16_t>(r.tskline)));
    t[1] = n;
    for (std::int32_t i = 0; i < n; ++i) t[2 + i] = list[1 + i];
    t[2 + n] = static_cast<std::int32_t>(r.ip.offset());
    r.ip = NcRef(a.WaitTrampolineOff(level));
}

void wTimer(std::int32_t duration, std::uint32_t ret) {
    if (GdNc == nullptr) return;
    GdNcRecord& r = *GdNc;
    const NcArea& a = NcAreaOf(r);
    const std::int32_t level = r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) return;
    std::int32_t* t = r.timertrampoline[level];
    // The line of the word before the return address: the waiting instruction's own.
    t[0] = static_cast<std::int32_t>(
        zmu::wire::OpcodeWord(zmu::wire::op::WaitTime, static_cast<std::uint16_t>(r.insline)));
    t[1] = duration;
    t[2] = static_cast<std::int32_t>(ret);
    r.ip = NcRef(a.TimerTrampolineOff(level));
}

std::int32_t& NCTaskState(int task) {
    static std::int32_t none = kNcStopped;
    if (!ValidTask(task)) {
        none = kNcStopped;
        return none;
    }
    return NcAreas[task].rec->tskstate;
}

std::uint8_t* NCTaskCode(int task, std::int32_t* size) {
    if (!ValidTask(task)) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = static_cast<std::int32_t>(NcAreas[task].code_size);
    return NcAreas[task].code;
}

void NCTaskLines(int task, std::int32_t lines[3]) {
    if (!ValidTask(task)) {
        lines[0] = lines[1] = lines[2] = 0;
        return;
    }
    const GdNcRecord& r = *NcAreas[task].rec;
    lines[0] = r.tskline;
    lines[1] = r.lines[1];
    lines[2] = r.lines[2];
}

int NCActiveTask() {
    return NcStepping;
}

}  // namespace zmu::tasks
