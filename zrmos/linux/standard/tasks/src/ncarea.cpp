// The state every part of the task library shares about the tasks' memories (where the records
// and areas lie, the task being stepped) and the stop of a task on a failed check: see ncarea.h.
// It calls nothing of the library, so the interpreter's instructions, the task control and the
// object lists can all reach it without reaching each other.
#include "ncarea.h"

#include "zmu/board/log.h"

namespace zmu::tasks {

using zmu::board::printk;

GdNcRecord* GdNcs = nullptr;
NcArea NcAreas[kNcTasks];
std::uint8_t* NcWindow = nullptr;
int NcStepping = -1;

std::uint32_t NcArea::InstructionLimit(std::uint32_t ip) const {
    if (ip % 4 != 0) return 0;
    if (ip >= code_off + kNcCodeOffset &&
        std::uint64_t{ip} + 4 <= std::uint64_t{code_off} + code_size)
        return code_off + code_size;
    const std::uint32_t wait = rec_off + offsetof(GdNcRecord, waittrampoline);
    const std::uint32_t wait_end = rec_off + offsetof(GdNcRecord, timerstart);
    if (ip >= wait && ip < wait_end) return wait_end;
    const std::uint32_t timer = rec_off + offsetof(GdNcRecord, timertrampoline);
    const std::uint32_t timer_end = rec_off + offsetof(GdNcRecord, eventbit);
    if (ip >= timer && ip < timer_end) return timer_end;
    return 0;
}

void NcTask::Stop(std::int32_t error) {
    r.tskerr = error;
    r.tskerrline = r.tskline;
    r.tskstate = kNcStopped;
}

void NcTask::StopBadOperand(std::int32_t error, const char* what, std::int64_t value) {
    printk(KERN_ERR "Task %i, Line %i: %s %lld of instruction %i out of range\n", task, r.tskline,
           what, static_cast<long long>(value), opcode);
    Stop(error);
}

void NcTask::StopBadPointer(std::uint32_t ip) {
    printk(KERN_ERR "EXTENDED_DIAG: Fatal NC Task Instruction Pointer Error [0x%x]!\n", ip);
    printk(KERN_ERR "Task %i, Source Line [current / previous / pre.prev.] = [%i / %i / %i]\n",
           task, r.tskline, r.lines[1], r.lines[2]);
    Stop(kNcErrPointer);
}

}  // namespace zmu::tasks
