/*
 * Serves the host commands for program tasks: it reads their arguments from the link, checks them
 * against the task record and the buffer sizes, then writes the data and a result word back.
 * TaskCommand picks the handler by number and returns false for a number it does not serve.
 * Records are found through TaskRecord, so the range check sits in one place. The link calls take
 * no offset, so words must be read and written in exactly the order the host lays them out. A
 * handler that gets null from ReadTask must stop, since the refusal has already been answered.
 */
#include "machine/taskcmd.h"

#include <cstring>

#include "machine/mf.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "zmu/board/log.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

// The cast to unsigned lets one comparison cover both ends of the range: task -1 becomes
// 4294967295 and fails like a number that is too high.
tasks::GdNcRecord* TaskRecord(std::int32_t task) {
    if (tasks::GdNcs == nullptr || static_cast<std::uint32_t>(task) >= tasks::kNcTasks)
        return nullptr;
    return &tasks::GdNcs[task];
}

// Reads the task number; null (after refusing the command) when it names no task.
tasks::GdNcRecord* ReadTask(std::int32_t command) {
    const std::int32_t task = MXI_IntFromLink();
    tasks::GdNcRecord* r = TaskRecord(task);
    if (r == nullptr) {
        printk(KERN_ERR "mxi: command %i refused: task %i\n", command, task);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
        MXI_ResultToLink(-1);
    }
    return r;
}

// The task's common buffer and its size, when the buffer lies in the board window.
std::uint8_t* CommonBuffer(const tasks::GdNcRecord& r, std::int32_t& size) {
    // A negative size becomes 0 and ends in null, so the cast to size_t below cannot turn it into
    // a huge length.
    size = r.cbufsize > 0 ? r.cbufsize : 0;
    if (size == 0) return nullptr;
    return r.cbuf.resolve(BoardWindow(), static_cast<std::size_t>(size));
}

// The distance from the start of the table is the task number, so `r` must point into GdNcs, as
// the pointers from ReadTask do.
std::int32_t TaskNumber(const tasks::GdNcRecord* r) {
    return static_cast<std::int32_t>(r - tasks::GdNcs);
}

void Control(std::int32_t n) {
    if (const tasks::GdNcRecord* r = ReadTask(n)) {
        MFCncTaskControl(n, TaskNumber(r));
        MXI_ResultToLink(n);
    }
}

void Status(std::int32_t n) {
    const tasks::GdNcRecord* r = ReadTask(n);
    if (r == nullptr) return;
    // The XOR flips bit 0 alone: a tskstate of 0 is sent as 1, 1 as 0, and higher bits pass
    // unchanged.
    const TaskStatusReply reply{r->tskerr, r->tskerrline, r->tskstackfree, r->tskstate ^ 1,
                                r->tskline};
    MXI_WriteLink(&reply, sizeof reply, 4);
    MXI_ResultToLink(n);
}

void FileHeader(std::int32_t n) {
    const tasks::GdNcRecord* r = ReadTask(n);
    if (r == nullptr) return;
    std::int32_t size = 0;
    const std::uint8_t* code = tasks::NCTaskCode(TaskNumber(r), &size);
    // A shorter block is refused because the copy below takes the full header length whatever the
    // size is.
    if (code == nullptr || size < kTaskFileHeaderBytes) {
        printk(KERN_ERR "mxi: command %i refused: no code memory\n", n);
        MXI_ResultToLink(-1);
        return;
    }
    MXI_WriteLink(code, kTaskFileHeaderBytes, 1);
    MXI_ResultToLink(n);
}

// The task text, cut to the size the host asks for (its NUL included); the text flags are
// cleared.
void TaskText(std::int32_t n) {
    tasks::GdNcRecord* r = ReadTask(n);
    if (r == nullptr) return;
    std::int32_t size = MXI_IntFromLink();
    if (size <= 0) {
        printk(KERN_ERR "GETTSKSTR: Stringsize not valid!\n");
        // The command goes on with size 1, so the stored text is emptied and the reply is a single
        // NUL.
        size = 1;
    }
    // With the text "HELLO" and a size of 4, count is 4 and the host gets "HEL" and the NUL; with
    // a size of 20, count is 6. The cut is made in the record itself, so a later read finds the
    // short text.
    const auto length = static_cast<std::int32_t>(strnlen(r->tskstr, tasks::kNcTextSize - 1));
    const std::int32_t count = length + 1 < size ? length + 1 : size;
    r->tskstr[count - 1] = 0;
    r->tskinfo &= ~0x7;
    MXI_IntToLink(count);
    MXI_WriteLink(r->tskstr, static_cast<std::size_t>(count), 1);
    MXI_ResultToLink(n);
}

// Status of a common-buffer transfer of `count` bytes; `fits` tells whether they fit into the
// mailbox.
std::int32_t BufferStatus(std::int32_t n, std::int32_t task, const tasks::GdNcRecord* r,
                          std::int32_t count, std::uint8_t*& buffer, bool fits) {
    // This test comes first because CommonBuffer dereferences the record. Callers may use `buffer`
    // only when the status is 0.
    if (r == nullptr) {
        printk(KERN_ERR "mxi: command %i: task %i\n", n, task);
        return kCbufBadTask;
    }
    std::int32_t size = 0;
    buffer = CommonBuffer(*r, size);
    if (buffer == nullptr || count < 0 || count > size) {
        printk(KERN_ERR "mxi: command %i: %i bytes for the common buffer of task %i (%i bytes)\n",
               n, count, task, size);
        return kCbufTooLarge;
    }
    if (!fits) {
        printk(KERN_ERR "mxi: command %i: %i bytes do not fit into the mailbox\n", n, count);
        return kCbufTooLarge;
    }
    return 0;
}

void CommonBufferTransfer(std::int32_t n) {
    const std::int32_t task = MXI_IntFromLink();
    const std::int32_t count = MXI_IntFromLink();
    const tasks::GdNcRecord* r = TaskRecord(task);
    // A negative count becomes 0 bytes for the room checks; BufferStatus still sees the original
    // count and refuses it.
    const auto bytes = static_cast<std::size_t>(count > 0 ? count : 0);
    std::uint8_t* buffer = nullptr;
    std::int32_t status = 0;
    switch (n) {
        // The room check allows 4 bytes for the status word, up to 4 for padding and the data, so
        // 100 bytes need 108.
        case cmd::rdcbcnct:
            // The status word goes before the 8-aligned data.
            status = BufferStatus(n, task, r, count, buffer, MxiWritable(4 + 4 + bytes, 4));
            MXI_IntToLink(status);
            if (status == 0) MXI_WriteLink(buffer, bytes, 8);
            break;
        case cmd::wrcbcnct:
            status = BufferStatus(n, task, r, count, buffer, MxiReadable(bytes, 8));
            if (status == 0) MXI_ReadLink(buffer, bytes, 8);
            MXI_IntToLink(status);
            break;
        default:  // the bus address of the buffer, for transfers the host makes itself
            status = BufferStatus(n, task, r, count, buffer, true);
            MXI_IntToLink(status);
            if (status == 0)
                MXI_IntToLink(static_cast<std::int32_t>(r->cbuf.offset() & 0x1FFFFFFFu));
            break;
    }
    // The result word repeats the command even after a failure; only the status word tells the
    // host about it.
    MXI_ResultToLink(n);
}

}  // namespace

std::int32_t* TaskInfoWord(std::int32_t task) {
    tasks::GdNcRecord* r = TaskRecord(task);
    return r != nullptr ? &r->tskinfo : nullptr;
}

bool TaskCommand(std::int32_t n) {
    switch (n) {
        case cmd::startcnct:
        case cmd::stopcnct:
        case cmd::contcnct:
        case cmd::stepcnct:
            Control(n);
            return true;
        case cmd::rdcncts:
            Status(n);
            return true;
        case cmd::getcnctsrclinenr:
            if (const tasks::GdNcRecord* r = ReadTask(n)) {
                MXI_IntToLink(r->tskline);
                MXI_ResultToLink(n);
            }
            // True also after a refusal: the command is known and has been answered.
            return true;
        case cmd::gettskinfo:
            if (const tasks::GdNcRecord* r = ReadTask(n)) {
                MXI_IntToLink(r->tskinfo);
                MXI_ResultToLink(n);
            }
            return true;
        case cmd::getcnctfh:
            FileHeader(n);
            return true;
        case cmd::gettskstr:
            TaskText(n);
            return true;
        case cmd::rdcbcnct:
        case cmd::wrcbcnct:
        case cmd::cbcnctaddr:
            CommonBufferTransfer(n);
            return true;
        default:
            return false;
    }
}

}  // namespace zmu::runtime
