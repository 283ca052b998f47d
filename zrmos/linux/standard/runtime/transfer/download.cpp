#include "transfer/download.h"

#include <cstring>
#include <string>

#include "config/axisenv.h"
#include "module.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "machine/taskcmd.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_ds402_setup_simulation;

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

// The instruction word a task memory holds at its first instruction when no program is loaded:
// the end instruction, so that a start stops at once.
constexpr std::int32_t kEndInstruction = 11;
constexpr std::int32_t kFirstInstruction = 1536;

// A block with the length word before it fits into the command data, so every block lies in it.
static_assert(4 + kDownloadBlockMax <= zmu::wire::kMxiCommandDataSize);

void Answer(std::int32_t status) {
    MXI_IntToLink(status);
    MXI_ResultToLink(cmd::txbf);
}

// Waits until the host has posted command 56 again with the next block. False when the host
// posted another command (which is refused) or posted nothing within the limit.
bool WaitForNextBlock() {
    const std::int64_t give_up = zmu::board::now_ns() + kDownloadBlockWaitNs;
    for (;;) {
        const std::int32_t posted = CheckMxiCommand();
        if (posted == cmd::txbf) return true;
        if (posted != 0) {
            printk(KERN_ERR
                   "txbf: command %i posted in the middle of a download; download aborted\n",
                   posted);
            MXI_ResultToLink(-1);
            return false;
        }
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "txbf: the host sent no further block; download aborted\n");
            return false;
        }
        zmu::board::msleep(1);
    }
}

// An aborted download leaves the task stopped with an empty code memory, so that no part of the
// new file runs together with what is left of the old one.
void EmptyTaskMemory(std::int32_t task, std::uint8_t* code, std::int32_t size) {
    std::memset(code, 0, static_cast<std::size_t>(size));
    if (size >= kFirstInstruction + 4) std::memcpy(code + kFirstInstruction, &kEndInstruction, 4);
    tasks::NCCommand(58, task);
    tasks::NCTaskRunEnds(task);
    tasks::CNCTskInit(task);
}

void DownloadTaskFile(std::int32_t task, std::int32_t length) {
    std::int32_t size = 0;
    std::uint8_t* code = tasks::NCTaskCode(task, &size);
    if (code == nullptr || size < length) {
        Answer(kDownloadTooLarge);
        return;
    }
    tasks::NCCommand(58, task);
    tasks::NCTaskRunEnds(task);
    tasks::NCTaskDownloaded(task);
    tasks::CNCTskInit(task);
    tasks::NCReleaseTaskObjects(task);
    // Past the new file lies no part of an earlier program: a start that runs beyond the file's
    // last instruction meets the end instruction.
    std::memset(code + length, 0, static_cast<std::size_t>(size - length));
    if (size - length >= 4) std::memcpy(code + length, &kEndInstruction, 4);
    std::int32_t done = 0;
    for (;;) {
        const std::int32_t block =
            length - done < kDownloadBlockMax ? length - done : kDownloadBlockMax;
        MXI_ReadLink(code + done, static_cast<std::size_t>(block), 1);
        done += block;
        Answer(kDownloadOk);
        if (done >= length) return;
        ClearMxiCommand();
        if (!WaitForNextBlock()) {
            EmptyTaskMemory(task, code, size);
            return;
        }
        MxiRewindLink();
    }
}

void DownloadSystemData(std::int32_t length, const std::byte* file) {
    if (length > kSystemFileMax) {
        Answer(kDownloadTooLarge);
        return;
    }
    // The axis records are taken from the file; a file that does not hold them all is refused.
    const int axes = AxisCount();
    if (length < kFileHeaderArea + kAxisDataBytes * axes) {
        printk(KERN_ERR "txbf: system data of %i bytes hold no records for %i axes\n", length,
               axes);
        Answer(kDownloadInvalidType);
        return;
    }
    SysGlobal->fdigicgf0 = 0;
    SysGlobal->fdigicgf1 = 0;
    for (int i = 0; i < axes; ++i) {
        std::memcpy(&axiscom[i], file + kFileHeaderArea + kAxisDataBytes * i, kAxisDataBytes);
        UpdateMotorType(&GdC[i], 0);
        zmu::motion::CTRLRCmd_as(0, i);
        zmu::motion::CTRLRCmd_as(146, i);
    }
    ec_ds402_setup_simulation();
    tasks::NCSystemDataSent();
    tosinfos.sysdataloaded = 1;
    NDXRConfigCheck();
    Answer(kDownloadOk);
}

// A file whose length does not fit its header (zmu/wire/download.h) is refused before anything
// is changed, with the file's size and the size it needs in the log. True when refused.
bool RefuseLength(std::int32_t length, zmu::wire::DownloadKind kind) {
    const std::string fault = zmu::wire::DownloadLengthFault(length, kind);
    if (fault.empty()) return false;
    printk(KERN_ERR "txbf: download refused (status %i): %s\n", kDownloadInvalidType,
           fault.c_str());
    Answer(kDownloadInvalidType);
    return true;
}

// The log line of a refused file: the other model it is of, where it names one.
void LogRefusal(const std::byte* file, std::int32_t status) {
    if (const auto m = zmu::wire::FindModelMismatch(file)) {
        printk(KERN_ERR
               "txbf: download refused (status %i): the file holds %.*s of a %.*s, this controller "
               "is a %.*s\n",
               status, static_cast<int>(m->kind.size()), m->kind.data(),
               static_cast<int>(m->model.size()), m->model.data(),
               static_cast<int>(zmu::wire::kControllerModel.size()),
               zmu::wire::kControllerModel.data());
        return;
    }
    if (status == zmu::wire::kDownloadInvalidTask) {
        std::int32_t task;
        std::memcpy(&task, file + zmu::wire::kFileTaskOffset, sizeof task);
        printk(KERN_ERR
               "txbf: download refused (status %i): the file names task %i (tasks are 0 to 3)\n",
               status, task);
        return;
    }
    printk(KERN_ERR
           "txbf: download refused (status %i): the file is neither task code nor system data of a "
           "%.*s\n",
           status, static_cast<int>(zmu::wire::kControllerModel.size()),
           zmu::wire::kControllerModel.data());
}

}  // namespace

bool MxiTransferCommand(std::int32_t n, int path) {
    switch (n) {
        case cmd::txbf:
            MxiDownload();
            return true;
        case cmd::rdap:
            // The device path answers with the snapshot of the character device.
            if (path == kMxiPathDevice) return mxi_axrt_rdap(n);
            MxiAxisRecord();
            return true;
        default:
            return TaskCommand(n) || MxiFlashParamCommand(n) || MxiAoTableCommand(n) ||
                   MxiObjectCommand(n) || MxiOptionCommand(n);
    }
}

void MxiDownload() {
    const std::int32_t length = MXI_IntFromLink();
    if (length < 0) {
        printk(KERN_ERR "txbf: file length %i refused\n", length);
        MXI_ResultToLink(-1);
        return;
    }
    // Only the bytes of this file are looked at: a file shorter than the header leaves an earlier
    // command's bytes where the rest of its header would lie.
    if (RefuseLength(length, zmu::wire::DownloadKind::Refused)) return;
    // The file starts at the read pointer; its header lies in the command data.
    const std::byte* file = MXIRxPtr;
    std::int32_t task;
    std::memcpy(&task, file, sizeof task);
    if (ZRMOSVerbose)
        printk(KERN_INFO "Rev. = %.40s, \tFileLength = %i, \tFileTaskNr = %i\n",
               reinterpret_cast<const char*>(file + kFileIdOffset), length, task);

    const zmu::wire::DownloadVerdict verdict = zmu::wire::CheckDownloadHeader(file);
    switch (verdict.kind) {
        case zmu::wire::DownloadKind::TaskCode:
            if (!RefuseLength(length, verdict.kind)) DownloadTaskFile(task, length);
            break;
        case zmu::wire::DownloadKind::SystemData:
            DownloadSystemData(length, file);
            break;
        case zmu::wire::DownloadKind::Refused:
            LogRefusal(file, verdict.status);
            Answer(verdict.status);
            break;
    }
}

}  // namespace zmu::runtime
