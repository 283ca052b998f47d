#include "transfer/mxi_files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "transfer/cmdline.h"
#include "transfer/kfiles.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "transfer/rootfs.h"
#include "zmu/board/log.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

// State of a file being written: the size the host announced and the bytes written so far.
std::int64_t desired_fs = 0;
std::int64_t real_fs = 0;
// 1 while a file is open for the host (the handle of 3023), else 0.
std::int32_t FileIsOpen = 0;

// The block of a 3024 reply, never more than a reply area holds.
std::array<std::byte, zmu::wire::kMxiReplyDataSize> reply_block;

// Host input refused: result -1, the command-error bit, a message.
void Refuse(std::int32_t command, const char* what, long long value) {
    printk(KERN_ERR "mxi: command %i refused: %s %lli\n", command, what, value);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// A file operation that failed: result -1 and a message with the reason; the file is closed.
void Failed(std::int32_t command, const char* what, long value) {
    if (value < 0)
        printk(KERN_ERR "mxi: command %i failed: %s: %s (%li)\n", command, what,
               std::strerror(static_cast<int>(-value)), value);
    else
        printk(KERN_ERR "mxi: command %i failed: %s (%li)\n", command, what, value);
    closefile();
    FileIsOpen = 0;
    MXI_ResultToLink(-1);
}

void Close() {
    closefile();
    FileIsOpen = 0;
}

// A NUL-terminated text of at most 255 characters at the read pointer (alignment 1). False after
// refusing the command when the terminator is not within 256 bytes of the command data.
bool ReadText(std::int32_t command, char (&text)[kTargetFileNameSize]) {
    const std::size_t left = std::min(MxiBytesLeftToRead(), sizeof text);
    const void* nul = MXIRxPtr != nullptr ? std::memchr(MXIRxPtr, 0, left) : nullptr;
    if (nul == nullptr) {
        Refuse(command, "text without its end within bytes", static_cast<long long>(sizeof text));
        return false;
    }
    const std::size_t length = static_cast<const std::byte*>(nul) - MXIRxPtr;
    MXI_ReadLink(text, length + 1, 1);
    return true;
}

bool TakeName(std::int32_t command) {
    char name[kTargetFileNameSize];
    if (!ReadText(command, name)) return false;
    if (linux_wrfilename(name) != 0) {
        Refuse(command, "file name of length", static_cast<long long>(std::strlen(name)));
        return false;
    }
    return true;
}

void WriteFilename(std::int32_t n) {
    if (TakeName(n)) MXI_ResultToLink(n);
}

void OpenForReading(std::int32_t n) {
    if (!TakeName(n)) return;
    FileIsOpen = openfile(FileAccess::Read);
    if (FileIsOpen == 0) return Failed(n, "file cannot be opened", 0);
    MXI_IntToLink(static_cast<std::int32_t>(std::min<std::int64_t>(OpenFileSize(), INT32_MAX)));
    MXI_ResultToLink(n);
}

// One block of the open file: at most what was asked for, 102368 bytes and what fits behind the
// length word; the file is closed once a block comes short of that.
void SendBlock(std::int32_t n) {
    const std::int32_t asked = MXI_IntFromLink();
    if (FileIsOpen == 0 || !FileOpen()) return Failed(n, "no file open", 0);
    if (asked < 0) return Refuse(n, "block size", asked);
    std::byte* count_at = MXI_WriteLink(&asked, sizeof asked, 4);
    const std::size_t fits = std::min(MxiBytesLeftToWrite(), reply_block.size());
    const std::size_t want =
        std::min({static_cast<std::size_t>(asked), static_cast<std::size_t>(kFileBlockMax), fits});
    if (count_at == nullptr) return Failed(n, "no room for the reply", 0);
    const long got = readFromFile(reply_block.data(), want);
    if (got < 0) return Failed(n, "file read error", got);
    const auto count = static_cast<std::int32_t>(got);
    std::memcpy(count_at, &count, sizeof count);
    MXI_WriteLink(reply_block.data(), static_cast<std::size_t>(got), 1);
    if (static_cast<std::size_t>(got) < want) Close();
    MXI_ResultToLink(n);
}

// Writes the next block of `announced` bytes at most; false after answering the failure.
bool WriteBlock(std::int32_t n, std::int64_t announced) {
    const auto block = static_cast<std::size_t>(std::min<std::int64_t>(announced, kFileBlockMax));
    if (!MxiReadable(block, 1)) {
        Close();
        Refuse(n, "block beyond the command data, bytes", static_cast<long long>(block));
        return false;
    }
    const long written = writeToFile(MXI_ReadLink(nullptr, block, 1), block);
    if (written != static_cast<long>(block)) {
        Failed(n, "file write error", written);
        return false;
    }
    real_fs += static_cast<std::int64_t>(block);
    return true;
}

// The block was written: once the announced size is reached the file takes its name (a failure
// to do so fails the block); then the block's answer.
void BlockWritten(std::int32_t n) {
    if (real_fs >= desired_fs && FileIsOpen != 0) {
        FileIsOpen = 0;
        if (const int r = commitfile(); r != 0) return Failed(n, "file cannot take its name", r);
    }
    MXI_IntToLink(0);
    MXI_ResultToLink(n);
}

void WriteFirstBlock(std::int32_t n) {
    const std::int32_t size = MXI_IntFromLink();
    if (size <= 0) {
        Close();
        return Refuse(n, "file size", size);
    }
    desired_fs = size;
    real_fs = 0;
    FileIsOpen = openfile(FileAccess::Write);
    if (FileIsOpen == 0) return Failed(n, "file cannot be opened", 0);
    if (WriteBlock(n, size)) BlockWritten(n);
}

void WriteFurtherBlock(std::int32_t n) {
    const std::int32_t size = MXI_IntFromLink();
    if (size < 0) return Refuse(n, "block size", size);
    if (size > 0) {
        if (FileIsOpen == 0 || !FileOpen()) return Failed(n, "no file open", 0);
        if (!WriteBlock(n, size)) return;
    }
    BlockWritten(n);
}

void CommandLine(std::int32_t n) {
    char line[kTargetFileNameSize];
    if (!ReadText(n, line)) return;
    const int r = linux_cmd_line(line);
    MXI_ResultToLink(r == 0 ? n : r);
}

struct FileCommand {
    std::int32_t number;
    void (*run)(std::int32_t);
};
constexpr FileCommand kFileCommands[] = {
    {cmd::wrFilename, WriteFilename},    {cmd::wrFileFirst, WriteFirstBlock},
    {cmd::wrCmdLine, CommandLine},       {cmd::wrFile, WriteFurtherBlock},
    {cmd::ecFileToRead, OpenForReading}, {cmd::ReqSendFileBlock, SendBlock},
};

}  // namespace

void MxiFileCommandsReset() {
    FileServicesReset();
    RootFsReset();
    FileIsOpen = 0;
    desired_fs = 0;
    real_fs = 0;
}

bool MxiFileCommand(std::int32_t command) {
    for (const FileCommand& c : kFileCommands)
        if (c.number == command) {
            c.run(command);
            return true;
        }
    return false;
}

}  // namespace zmu::runtime
