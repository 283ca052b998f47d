/*
 * Keeps the records of the tasks in one static array: state word, error words, instruction offset,
 * and window offsets of the code memory and common buffer. NCInit has to run before the memories
 * are used, and NCFreeMemory gives them back. NCCommand moves a task between stopped and runnable,
 * and NextNcOpcode stops the task it is asked to step, after one log message. Apart from the
 * offsets passed to the allocator, the functions find a record by task number, which they check
 * first.
 */
#include "task_seam.h"

#include <cstring>

#include "boardexports.h"
#include "module.h"
#include "records.h"
#include "runtime/bootkeys.h"
#include "zmu/board/log.h"

using zmu::board::printk;

namespace {

// An offset of 0 in code or cbuf means that no memory is held; NCFreeMemory and NCTaskCode rely on
// this.
struct TaskRecord {
    std::int32_t state = kTaskStopped;
    std::int32_t err = 0;
    std::int32_t errline = 0;
    std::int32_t lines[3] = {};
    std::uint32_t code = 0;  // window offsets
    std::int32_t codesize = 0;
    std::uint32_t cbuf = 0;
    std::int32_t cbufsize = 0;
    std::uint32_t ip = 0;  // byte offset of the next instruction in the code memory
    std::uint32_t info = 0;
    bool reported = false;
};

TaskRecord tasks[kTasks];
int active = -1;

bool ValidTask(std::int32_t t) {
    return t >= 0 && t < kTasks;
}

// A zero or negative value counts as absent, so a task size of -5 gives the default 100000.
std::int32_t SizeKey(const char* key, int task, std::int32_t absent) {
    const std::int32_t v = BootKeyAxisInt(key, task, absent);
    return v > 0 ? v : absent;
}

}  // namespace

int NCInit() {
    const ZmuBoardExports* ex = zmu_board_exports();
    for (int t = 0; t < kTasks; ++t) {
        TaskRecord& r = tasks[t];
        r = TaskRecord{};
        r.codesize = SizeKey("SZTSK", t, kDefaultTaskCodeSize);
        r.cbufsize = SizeKey("SZCBUF", t, kDefaultCommonBufferSize);
        const auto code = ex->allocator->alloc(static_cast<std::uint32_t>(r.codesize), 8);
        // Tasks set up before the failure keep their memory until NCFreeMemory runs.
        if (!code) {
            printk(KERN_ERR "Error 1 in NcInit()\n");
            printk(KERN_ERR "  (%i bytes)\n", r.codesize);
            ZRMOSTerminate(1);
            return -1;
        }
        r.code = *code;
        const auto cbuf = ex->allocator->alloc(static_cast<std::uint32_t>(r.cbufsize), 8);
        if (!cbuf) {
            printk(KERN_ERR "Error 2 in NcInit()\n");
            printk(KERN_ERR "  (%i bytes)\n", r.cbufsize);
            ZRMOSTerminate(1);
            return -1;
        }
        r.cbuf = *cbuf;
        std::memset(ex->allocator->ptr(r.code), 0, r.codesize);
        std::memset(ex->allocator->ptr(r.cbuf), 0, r.cbufsize);
        ZmuStatus->memtotal += r.codesize + r.cbufsize;
        ZmuStatus->taskmem[2 * t] = static_cast<std::int32_t>(zmu::wire::ControllerAddress(r.code));
        // The pair holds the start of the code memory and the address just past the common buffer.
        ZmuStatus->taskmem[2 * t + 1] =
            static_cast<std::int32_t>(zmu::wire::ControllerAddress(r.cbuf + r.cbufsize));
        r.state = kTaskStopped;
        r.ip = 1024;
        CNCTskInit(t);
    }
    return 0;
}

// Resetting each record makes a second call harmless, and a half-finished NCInit can be undone
// because offsets still at 0 are skipped.
void NCFreeMemory() {
    const ZmuBoardExports* ex = zmu_board_exports();
    for (TaskRecord& r : tasks) {
        if (ex != nullptr && r.code != 0) ex->allocator->free(r.code);
        if (ex != nullptr && r.cbuf != 0) ex->allocator->free(r.cbuf);
        r = TaskRecord{};
    }
}

void CNCTskInit(std::int32_t task) {
    if (!ValidTask(task)) return;
    tasks[task].ip = 1536;
    tasks[task].reported = false;
}

// Returns the code even when it is unknown; then err becomes 64 and the state stays as it was.
// Continue does nothing while err is set, so after such a code a start, single step or reset is
// needed first.
std::int32_t NCCommand(std::int32_t code, std::int32_t task) {
    if (!ValidTask(task)) return -1;
    TaskRecord& r = tasks[task];
    switch (code) {
        case 57:
        case 210:  // start
            r.state = kTaskStopped;
            r.err = r.errline = 0;
            CNCTskInit(task);
            r.info &= ~0xFu;
            r.state = kTaskRunnable;
            break;
        case 58:
        case 212:  // stop
            r.state = kTaskStopped;
            break;
        case 59:
        case 209:  // continue
            if (r.err == 0) {
                r.info &= ~0x7u;
                r.state = kTaskRunnable;
            }
            break;
        case 60:
        case 211:  // single step
            // Unlike start, this keeps the instruction offset.
            r.err = r.errline = 0;
            r.info &= ~0x7u;
            r.state = kTaskRunnable;
            break;
        case 34:
        case 213:  // reset
            r.state = kTaskStopped;
            r.err = r.errline = 0;
            CNCTskInit(task);
            break;
        default:
            r.err = 64;
            break;
    }
    return code;
}

void NCResetAllTasks() {
    for (int t = 0; t < kTasks; ++t) NCCommand(34, t);
}

void NextNcOpcode(std::int32_t task) {
    if (!ValidTask(task)) return;
    TaskRecord& r = tasks[task];
    active = task;
    // CNCTskInit clears the flag, so a start or reset allows one new message, while a continue
    // does not.
    if (!r.reported) {
        printk(KERN_INFO "Task %i stopped: no task interpreter in this build\n", task);
        r.reported = true;
    }
    r.state = kTaskStopped;
    active = -1;
}

std::int32_t& NCTaskState(int task) {
    // A reference cannot be null, so an out-of-range number gives task 0's word.
    return tasks[ValidTask(task) ? task : 0].state;
}

std::uint8_t* NCTaskCode(int task, std::int32_t* size) {
    const ZmuBoardExports* ex = zmu_board_exports();
    if (!ValidTask(task) || tasks[task].code == 0 || ex == nullptr) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = tasks[task].codesize;
    return static_cast<std::uint8_t*>(ex->allocator->ptr(tasks[task].code));
}

void NCTaskLines(int task, std::int32_t lines[3]) {
    for (int i = 0; i < 3; ++i) lines[i] = ValidTask(task) ? tasks[task].lines[i] : 0;
}

int NCActiveTask() {
    return active;
}
