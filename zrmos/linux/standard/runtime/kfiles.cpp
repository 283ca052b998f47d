/*
 * Keeps the one file that a transfer reads or writes piece by piece, and writes whole files on the
 * side. A transfer first stores a checked name, then opens it, moves data at a shared position and
 * closes it. Each open goes through one routine that confines the name to the board's files folder
 * and accepts only plain files. Handle, position and name are module-wide state without a lock
 * here, so callers must not overlap.
 */
#include "kfiles.h"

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

// -1 means no open file; reads and writes then return 0.
int TmpFileHandle = -1;
std::int64_t TmpFilePos = 0;

const char* FilesDir() {
    const ZmuBoardExports* ex = zmu_board_exports();
    return ex != nullptr && ex->files_dir != nullptr && ex->files_dir[0] != '\0' ? ex->files_dir
                                                                                : nullptr;
}

// The folder, created when missing; -errno when there is none or it is not a plain directory.
int OpenFolder() {
    const char* dir = FilesDir();
    if (dir == nullptr) return -ENOENT;
    // An existing folder is fine; the open below then rejects a link or a non-directory under that
    // name.
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return -errno;
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// Opens `name` in the folder: a descriptor, or -errno. Never follows a link, never blocks on a
// special file, and takes only a regular file with a single link; writing empties it.
int OpenInFolder(const char* name, FileAccess access) {
    if (!zmu::wire::IsControllerFileName(name)) return -EINVAL;
    const int dir = OpenFolder();
    if (dir < 0) return dir;
    // No O_TRUNC here: the file is emptied only after the checks below, so a rejected file keeps
    // its contents. O_NONBLOCK keeps the open from hanging on a FIFO and is removed again once the
    // file is accepted.
    const int flags = (access == FileAccess::Read ? O_RDONLY : O_WRONLY | O_CREAT) | O_NOFOLLOW |
                      O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = openat(dir, name, flags, 0644);
    // Saved at once, because close() may change errno.
    const int open_errno = errno;
    close(dir);
    if (fd < 0) return -open_errno;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = -errno;
    else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        err = -EPERM;
    else if (access == FileAccess::Write && ftruncate(fd, 0) != 0)
        err = -errno;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = -errno;
    if (err != 0) {
        close(fd);
        return err;
    }
    return fd;
}

void LogCannotAccess(const char* name) {
    const char* dir = FilesDir();
    printk(KERN_ERR "Error: File %s/%.255s cannot be accessed!\n", dir != nullptr ? dir : "", name);
}

}  // namespace

// A refused name leaves the previous target in place. The length must stay below the buffer size
// so that the copy of n + 1 bytes includes the NUL.
int linux_wrfilename(const char* name) {
    if (name == nullptr) return -1;
    const std::size_t n = strnlen(name, kTargetFileNameSize);
    if (n >= kTargetFileNameSize || !zmu::wire::IsControllerFileName({name, n})) return -1;
    std::memcpy(TargetFileName, name, n + 1);
    return 0;
}

// Returns 1 on success and 0 on failure. The previous file is closed first, so after a failure no
// file is open.
int openfile(FileAccess access) {
    closefile();
    const int fd = OpenInFolder(TargetFileName, access);
    if (fd < 0) {
        LogCannotAccess(TargetFileName);
        return 0;
    }
    TmpFileHandle = fd;
    TmpFilePos = 0;
    return 1;
}

int closefile() {
    if (TmpFileHandle >= 0) close(TmpFileHandle);
    TmpFileHandle = -1;
    return 0;
}

bool FileOpen() {
    return TmpFileHandle >= 0;
}

long readFromFile(void* buffer, std::size_t length) {
    if (TmpFileHandle < 0) return 0;
    const ssize_t n = pread(TmpFileHandle, buffer, length, TmpFilePos);
    // A failed read leaves the position unchanged, so the same piece can be asked for again.
    if (n < 0) return -errno;
    TmpFilePos += n;
    return static_cast<long>(n);
}

// Returns the full length or a negative error. After an error the position stands behind the bytes
// already written, so repeating the whole buffer would store those twice.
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

// Uses a descriptor of its own, so a transfer in progress keeps its handle and position. The old
// contents are gone once the open succeeds; a later error leaves a partial file.
int WriteWholeFile(const char* name, const std::string& text) {
    const int fd = OpenInFolder(name, FileAccess::Write);
    if (fd < 0) {
        LogCannotAccess(name);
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
    close(fd);
    if (err != 0) LogCannotAccess(name);
    return err;
}

void FileServicesReset() {
    closefile();
    TargetFileName[0] = '\0';
}
