#include "transfer/kfiles.h"

#include <cerrno>
#include <cstring>

#include "zmu/board/files.h"
#include "zmu/board/log.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/wire/filename.h"

namespace zmu::runtime {

namespace zb = zmu::board;
using zmu::board::printk;

char TargetFileName[kTargetFileNameSize] = {};

namespace {

// The file open for reading (-1 when none) and the position of the open file.
int ReadHandle = -1;
std::int64_t TmpFilePos = 0;
// The file being written: a new file of its own beside its target, which takes the target's name
// only once it is complete, so a failed or interrupted write leaves the old file as it was.
zb::ReplacingFile Writing;
// The name the file being written takes when it is complete ("" while nothing is written).
char WritingTarget[kTargetFileNameSize] = {};

const char* FilesDir() {
    const ZmuBoardExports* ex = zmu_board_exports();
    return ex != nullptr && ex->files_dir != nullptr && ex->files_dir[0] != '\0' ? ex->files_dir
                                                                                 : nullptr;
}

// The folder, created when missing; -errno when there is none or it is not a plain directory.
int OpenFolder() {
    const char* dir = FilesDir();
    return dir != nullptr ? zb::open_folder(dir, true) : -ENOENT;
}

// The descriptor of the open file, for reading or being written; -1 when none is open.
int OpenHandle() {
    return ReadHandle >= 0 ? ReadHandle : Writing.fd();
}

// Opens `name` in the folder: for reading a regular file with a single link (never through a
// link, never blocking on a special file), for writing a new file that replaces such a file (or
// none) on commit. 0, or -errno (-EPERM for a link, a special file or a folder planted there).
int OpenInFolder(const char* name, FileAccess access, zb::ReplacingFile& writing) {
    if (!zmu::wire::IsControllerFileName(name)) return -EINVAL;
    const int dir = OpenFolder();
    if (dir < 0) return dir;
    int r = 0;
    if (access == FileAccess::Write) {
        r = writing.open(dir, name, zb::FileRule::Own);
    } else {
        r = zb::open_file_at(dir, name, zb::FileRule::Own);
        if (r >= 0) ReadHandle = r;
    }
    zb::close_file(dir);
    return r < 0 ? r : 0;
}

// The message of a file that cannot be opened or written, and the reason on a line of its own.
void LogCannotAccess(const char* name, int error = 0) {
    const char* dir = FilesDir();
    printk(KERN_ERR "Error: File %s/%.255s cannot be accessed!\n", dir != nullptr ? dir : "", name);
    if (error < 0) printk(KERN_ERR "File %.255s: %s (%i)\n", name, std::strerror(-error), error);
}

}  // namespace

int linux_wrfilename(const char* name) {
    if (name == nullptr) return -1;
    const std::size_t n = strnlen(name, kTargetFileNameSize);
    if (n >= kTargetFileNameSize || !zmu::wire::IsControllerFileName({name, n})) return -1;
    std::memcpy(TargetFileName, name, n + 1);
    return 0;
}

int openfile(FileAccess access) {
    closefile();
    const int r = OpenInFolder(TargetFileName, access, Writing);
    if (r < 0) {
        LogCannotAccess(TargetFileName, r);
        return 0;
    }
    TmpFilePos = 0;
    if (access == FileAccess::Write)
        std::memcpy(WritingTarget, TargetFileName, sizeof WritingTarget);
    return 1;
}

int closefile() {
    zb::close_file(ReadHandle);
    ReadHandle = -1;
    Writing.discard();
    WritingTarget[0] = '\0';
    return 0;
}

int commitfile() {
    if (WritingTarget[0] == '\0') return closefile();
    const int r = Writing.commit();
    if (r != 0) LogCannotAccess(WritingTarget, r);
    WritingTarget[0] = '\0';
    return r;
}

bool FileOpen() {
    return OpenHandle() >= 0;
}

long readFromFile(void* buffer, std::size_t length) {
    const int fd = OpenHandle();
    if (fd < 0) return 0;
    const long n = zb::read_at(fd, buffer, length, TmpFilePos);
    if (n > 0) TmpFilePos += n;
    return n;
}

long writeToFile(const void* buffer, std::size_t length) {
    const int fd = OpenHandle();
    if (fd < 0) return 0;
    const long n = zb::write_at(fd, buffer, length, TmpFilePos);
    if (n > 0) TmpFilePos += n;
    return n;
}

std::int64_t OpenFileSize() {
    const int fd = OpenHandle();
    const std::int64_t size = fd >= 0 ? zb::file_size(fd) : -1;
    return size >= 0 ? size : -1;
}

int WriteWholeFile(const char* name, const std::string& text) {
    int r = zmu::wire::IsControllerFileName(name) ? OpenFolder() : -EINVAL;
    if (r >= 0) {
        const int dir = r;
        r = zb::write_file_at(dir, name, text, zb::FileRule::Own);
        zb::close_file(dir);
    }
    if (r != 0) LogCannotAccess(name, r);
    return r;
}

void FileServicesReset() {
    closefile();
    TargetFileName[0] = '\0';
}

}  // namespace zmu::runtime
