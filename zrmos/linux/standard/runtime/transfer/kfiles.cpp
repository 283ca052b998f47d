#include "transfer/kfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zmu/board/log.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/wire/filename.h"

using zmu::board::printk;

char TargetFileName[kTargetFileNameSize] = {};

namespace {

int TmpFileHandle = -1;
std::int64_t TmpFilePos = 0;

// A file being written goes to this name first and takes its own name only once it is complete,
// so a failed or interrupted write leaves the old file as it was. The "~" is outside the name
// rule: no host name reaches it.
constexpr char kWritingName[] = "~writing.tmp";
// The same for the output of a built-in command.
constexpr char kOutputName[] = "~output.tmp";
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
    if (dir == nullptr) return -ENOENT;
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return -errno;
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// 0 when `name` in the folder is missing or a regular file with a single link (a file a write
// may replace), else -EPERM (a link, a special file or a folder planted there), or -errno.
int Replaceable(int dir, const char* name) {
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -errno;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 ? 0 : -EPERM;
}

// Opens `name` in the folder: a descriptor, or -errno. Never follows a link, never blocks on a
// special file, and takes only a regular file with a single link. Writing opens an empty file
// under the writing name, for a name the write may replace.
int OpenInFolder(const char* name, FileAccess access, const char* writing = kWritingName) {
    if (!zmu::wire::IsControllerFileName(name)) return -EINVAL;
    const int dir = OpenFolder();
    if (dir < 0) return dir;
    const bool write = access == FileAccess::Write;
    if (const int r = write ? Replaceable(dir, name) : 0; r != 0) {
        close(dir);
        return r;
    }
    if (write) unlinkat(dir, writing, 0);
    const int flags = (write ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK |
                      O_CLOEXEC | O_NOCTTY;
    const int fd = openat(dir, write ? writing : name, flags, 0644);
    const int open_errno = errno;
    close(dir);
    if (fd < 0) return -open_errno;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = -errno;
    else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        err = -EPERM;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = -errno;
    if (err != 0) {
        close(fd);
        return err;
    }
    return fd;
}

// The message of a file that cannot be opened or written, and the reason on a line of its own.
void LogCannotAccess(const char* name, int error = 0) {
    const char* dir = FilesDir();
    printk(KERN_ERR "Error: File %s/%.255s cannot be accessed!\n", dir != nullptr ? dir : "", name);
    if (error < 0) printk(KERN_ERR "File %.255s: %s (%i)\n", name, std::strerror(-error), error);
}

// The file under the writing name becomes `target` (0), or is removed (-errno).
int RenameWritten(const char* target, const char* writing = kWritingName) {
    const int dir = OpenFolder();
    if (dir < 0) return dir;
    int r = Replaceable(dir, target);
    if (r == 0 && renameat(dir, writing, dir, target) != 0) r = -errno;
    if (r != 0) unlinkat(dir, writing, 0);
    close(dir);
    return r;
}

// The file under the writing name is dropped: the old file of that name stays.
void DropWritten(const char* writing = kWritingName) {
    const int dir = OpenFolder();
    if (dir < 0) return;
    unlinkat(dir, writing, 0);
    close(dir);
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
    const int fd = OpenInFolder(TargetFileName, access);
    if (fd < 0) {
        LogCannotAccess(TargetFileName, fd);
        return 0;
    }
    TmpFileHandle = fd;
    TmpFilePos = 0;
    if (access == FileAccess::Write) std::memcpy(WritingTarget, TargetFileName, sizeof WritingTarget);
    return 1;
}

int closefile() {
    if (TmpFileHandle >= 0) close(TmpFileHandle);
    TmpFileHandle = -1;
    if (WritingTarget[0] != '\0') DropWritten();
    WritingTarget[0] = '\0';
    return 0;
}

int commitfile() {
    if (WritingTarget[0] == '\0') return closefile();
    const int closed = TmpFileHandle >= 0 ? close(TmpFileHandle) : 0;
    TmpFileHandle = -1;
    const int r = closed != 0 ? -EIO : RenameWritten(WritingTarget);
    if (closed != 0) DropWritten();
    if (r != 0) LogCannotAccess(WritingTarget, r);
    WritingTarget[0] = '\0';
    return r;
}

bool FileOpen() {
    return TmpFileHandle >= 0;
}

long readFromFile(void* buffer, std::size_t length) {
    if (TmpFileHandle < 0) return 0;
    const ssize_t n = pread(TmpFileHandle, buffer, length, TmpFilePos);
    if (n < 0) return -errno;
    TmpFilePos += n;
    return static_cast<long>(n);
}

long writeToFile(const void* buffer, std::size_t length) {
    if (TmpFileHandle < 0) return 0;
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(TmpFileHandle, p + done, length - done, TmpFilePos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? -errno : -EIO;
        done += static_cast<std::size_t>(n);
        TmpFilePos += n;
    }
    return static_cast<long>(length);
}

std::int64_t OpenFileSize() {
    struct stat st {};
    if (TmpFileHandle < 0 || fstat(TmpFileHandle, &st) != 0) return -1;
    return st.st_size;
}

int WriteWholeFile(const char* name, const std::string& text) {
    const int fd = OpenInFolder(name, FileAccess::Write, kOutputName);
    if (fd < 0) {
        LogCannotAccess(name, fd);
        return fd;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < text.size() && err == 0) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = -errno;
        else if (n == 0)
            err = -EIO;
    }
    if (close(fd) != 0 && err == 0) err = -EIO;
    if (err == 0) err = RenameWritten(name, kOutputName);
    if (err != 0) {
        DropWritten(kOutputName);
        LogCannotAccess(name, err);
    }
    return err;
}

void FileServicesReset() {
    closefile();
    TargetFileName[0] = '\0';
}
