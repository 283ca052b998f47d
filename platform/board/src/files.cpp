// The board's file system (files.h): folders and descriptor calls over the OS, reading and
// replacing through zmu/files.
#include "zmu/board/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace zmu::board {

namespace files = zmu::files;

namespace {

// Own refuses both kinds of alias: a symbolic link is not followed, and a file with a second hard
// link is turned down, since a write through another name would change it too. Any takes the
// default rules of zmu/files.
files::ReadRules RulesOf(FileRule rule) {
    return rule == FileRule::Own ? files::ReadRules{.follow_link = false, .single_link = true}
                                 : files::ReadRules{};
}

// Turns a read status into 0 or a negative errno. Statuses that name their own cause get a fixed
// code, whatever `error` holds; only ReadFailed leaves the switch to use it.
int ErrorOf(files::ReadStatus status, int error) {
    switch (status) {
        case files::ReadStatus::Ok:
            return 0;
        case files::ReadStatus::Missing:
            return -ENOENT;
        case files::ReadStatus::NotRegular:
            return -EPERM;
        case files::ReadStatus::TooLarge:
            return -EFBIG;
        case files::ReadStatus::ReadFailed:
            break;
    }
    // A failure that comes with no errno becomes -EIO, because -0 would read as success to the
    // caller.
    return error != 0 ? -error : -EIO;
}

int ErrorOf(files::WriteStatus status, int error) {
    if (status == files::WriteStatus::Ok) return 0;
    if (status == files::WriteStatus::NotRegular) return -EPERM;
    if (status == files::WriteStatus::ReadOnly) return -EACCES;
    return error != 0 ? -error : -EIO;
}

// O_NOFOLLOW guards only the last component of the path; links in the folders before it are still
// followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The board's files are not flushed to the disk before the rename: a controller's write never
// waits for the disk (a host command holds the mailbox meanwhile). A new file of the controller is
// created 0644 (under the umask), as the controller's own open does; a replaced one keeps its mode.
files::WriteOptions OptionsOf(FileRule rule) {
    return {.sync = false, .single_link = rule == FileRule::Own, .new_mode = 0644};
}

}  // namespace

// Returns an open descriptor (0 or more), which the caller closes, or a negative errno. A folder
// that exists already is no error when creating; the open that follows decides whether the name
// really is a folder.
int open_folder(const char* path, bool create) {
    if (create && ::mkdir(path, 0700) != 0 && errno != EEXIST) return -errno;
    const int fd = ::open(path, kFolderFlags);
    return fd >= 0 ? fd : -errno;
}

int open_folder_at(int dir, const char* name, bool create) {
    if (create && ::mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return -errno;
    const int fd = ::openat(dir, name, kFolderFlags);
    return fd >= 0 ? fd : -errno;
}

// A negative descriptor is ignored, so the result of a failed open may be passed in unchecked.
void close_file(int fd) {
    if (fd >= 0) ::close(fd);
}

// SIZE_MAX means no size limit here, and the size found is dropped. errno is read straight after
// the call, before anything else can overwrite it.
int open_file_at(int dir, const char* name, FileRule rule) {
    int fd = -1;
    std::uint64_t size = 0;
    const files::ReadStatus s =
        files::OpenRegularFileAt(dir, name, SIZE_MAX, RulesOf(rule), fd, size);
    return s == files::ReadStatus::Ok ? fd : ErrorOf(s, errno);
}

int read_file_at(int dir, const char* name, FileRule rule, std::size_t max, std::string& bytes) {
    const files::ReadStatus s = files::ReadRegularFileAt(dir, name, max, RulesOf(rule), bytes);
    return ErrorOf(s, errno);
}

int read_file(const char* path, std::size_t max, std::string& bytes) {
    return read_file_at(AT_FDCWD, path, FileRule::Any, max, bytes);
}

// One successful pread ends the loop, so the count may be shorter than `length`, and 0 means the
// end of the file. Only an interrupted call is repeated.
long read_at(int fd, void* buffer, std::size_t length, std::int64_t position) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, length, position);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -errno;
    }
}

// Unlike read_at, this goes on until everything is written: with length 10 and a first pwrite of 4
// bytes, the second call writes 6 bytes from p + 4 at position + 4. After an error the bytes
// already written stay in the file, and their number is not reported.
long write_at(int fd, const void* buffer, std::size_t length, std::int64_t position) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, p + done, length - done, position + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A pwrite of 0 bytes makes no progress and sets no errno; it ends as -EIO, or the loop
        // would never finish.
        if (n <= 0) return n < 0 ? -errno : -EIO;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(length);
}

std::int64_t file_size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -errno;
}

bool is_own_file(const char* path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link to a regular file gives false, as does a
    // path that cannot be examined.
    return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// The names found are relative to `path` and come in the order of the directory walk, unsorted.
// `extension` includes its dot, as path::extension() returns it. When the walk stops on an error,
// `found` keeps what was collected before it.
int find_files(const char* path, std::string_view extension, std::vector<std::string>& found) {
    namespace fs = std::filesystem;
    found.clear();
    const fs::path base = path;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink() && it->path().extension() == extension)
            found.push_back(it->path().lexically_relative(base).string());
    return ec ? -ec.value() : 0;
}

int ReplacingFile::open(int dir, const char* name, FileRule rule) {
    const files::WriteStatus s = file_.OpenAt(dir, name, OptionsOf(rule));
    // The error number comes from the file object rather than from errno, which later calls may
    // have changed.
    return ErrorOf(s, file_.error());
}

int ReplacingFile::fd() const {
    return file_.fd();
}

bool ReplacingFile::is_open() const {
    return file_.is_open();
}

int ReplacingFile::commit() {
    const files::WriteStatus s = file_.Commit();
    return ErrorOf(s, file_.error());
}

void ReplacingFile::discard() {
    file_.Discard();
}

int write_file_at(int dir, const char* name, std::string_view bytes, FileRule rule) {
    int error = 0;
    const files::WriteStatus s = files::WriteFileReplacingAt(
        dir, name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        error, OptionsOf(rule));
    return ErrorOf(s, error);
}

int rename_at(int dir, const char* from, const char* to, bool keep_existing) {
    // RENAME_NOREPLACE has the kernel test and rename in one step, giving -EEXIST when `to`
    // exists; a separate check would leave a gap in which another process could create it. Plain
    // renameat replaces an existing `to`.
    const int r = keep_existing ? ::renameat2(dir, from, dir, to, RENAME_NOREPLACE)
                                : ::renameat(dir, from, dir, to);
    return r == 0 ? 0 : -errno;
}

int remove_at(int dir, const char* name) {
    // Without AT_REMOVEDIR, unlinkat removes files and links but refuses a folder.
    return ::unlinkat(dir, name, 0) == 0 ? 0 : -errno;
}

}  // namespace zmu::board
