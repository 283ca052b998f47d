#include "zmu/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace zmu::files {

namespace fs = std::filesystem;

namespace {

testing::BeforeRename before_rename = nullptr;
testing::AfterCreate after_create = nullptr;

struct KindRow {
    EntryKind kind;
    mode_t type;  // S_IFMT bits, 0 for none
    std::string_view name;
};
constexpr KindRow kKinds[] = {
    {EntryKind::Missing, 0, "missing"},       {EntryKind::Regular, S_IFREG, "a regular file"},
    {EntryKind::Folder, S_IFDIR, "a folder"}, {EntryKind::SymbolicLink, S_IFLNK, "a symbolic link"},
    {EntryKind::Fifo, S_IFIFO, "a FIFO"},     {EntryKind::Device, S_IFCHR, "a device"},
    {EntryKind::Device, S_IFBLK, "a device"}, {EntryKind::Socket, S_IFSOCK, "a socket"},
    {EntryKind::Other, 0, "no regular file"},
};

EntryKind KindOfMode(mode_t mode) {
    for (const KindRow& row : kKinds)
        if (row.type != 0 && (mode & S_IFMT) == row.type) return row.kind;
    return EntryKind::Other;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadAll(int fd, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, bytes.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

// A part of the name that no other writer picks: the process, a count within it, and random bits.
std::string UniqueSuffix() {
    static std::atomic<unsigned> count{0};
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) random = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%u-%08x", static_cast<long>(::getpid()),
                  count.fetch_add(1), random);
    return text;
}

constexpr std::size_t kNameRoom = 180;  // of a target's name in the name of a file beside it

// The folder of `path` (O_PATH, close on exec): a descriptor, or -1 with errno set.
int OpenFolderOf(const fs::path& path) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

EntryKind KindOfAt(int dir, const std::string& name, struct stat& st) {
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
    return KindOfMode(st.st_mode);
}

// Whether the target `name` below `dir` may be replaced: missing, or a regular file (of one name
// with `single_link`) that this process may write. `st` holds the existing target.
WriteStatus CheckTargetAt(int dir, const std::string& name, bool single_link, struct stat& st,
                          bool& exists) {
    const EntryKind kind = KindOfAt(dir, name, st);
    exists = kind != EntryKind::Missing;
    if (!exists) return WriteStatus::Ok;
    if (kind != EntryKind::Regular || (single_link && st.st_nlink > 1))
        return WriteStatus::NotRegular;
    // The IDE's rule for a file it saves: what access(W_OK) refuses is read-only.
    if (::faccessat(dir, name.c_str(), W_OK, 0) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return WriteStatus::ReadOnly;
    return WriteStatus::Ok;
}

// The umask of this process, read without changing it (the kernel's status file; else by
// setting and restoring it).
mode_t CurrentUmask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Gives the new file `fd`, still empty, the owner and group of the file `keep` it replaces. False
// with errno EPERM when this process may not (a member of the file's group who is not its owner).
bool KeepOwner(int fd, const struct stat& keep) {
    struct stat own;
    if (::fstat(fd, &own) != 0) return false;
    if (own.st_uid == keep.st_uid && own.st_gid == keep.st_gid) return true;
    return ::fchown(fd, keep.st_uid, keep.st_gid) == 0;
}

// Gives the written file `fd` its last mode `mode` (set-id bits included, so after any change of
// owner, which clears them). False when the mode does not hold (errno EPERM when a bit was
// dropped: the setgid bit of a group this process is no member of).
bool GiveMode(int fd, mode_t mode) {
    struct stat st;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0) return false;
    if ((st.st_mode & 07777) == mode) return true;
    errno = EPERM;
    return false;
}

// Creates a new file ".NAME.KIND-..." beside the target `name` below `dir` that nothing else can
// have opened: a descriptor, or -1 with errno set. It is created open to its owner alone (and no
// more than `keep`, the file it replaces, is open to its owner), so that no other user can open
// it while it is written; with `keep` it is given that file's owner and group at once (EPERM when
// this process may not). Its last mode is given by GiveMode once its contents are in place.
int CreateNewFileAt(int dir, const std::string& name, std::string_view kind,
                    const struct stat* keep, bool readable, std::string& temp) {
    const int access = readable ? O_RDWR : O_WRONLY;
    const mode_t mode = keep != nullptr ? (keep->st_mode & 0600) : 0600;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = SiblingFileName(name, kind);
        const int fd =
            ::openat(dir, temp.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && after_create != nullptr) after_create(dir, temp);
        if (fd >= 0 && keep != nullptr && !KeepOwner(fd, *keep)) {
            const int e = errno;
            ::close(fd);
            ::unlinkat(dir, temp.c_str(), 0);
            errno = e;
            temp.clear();
            return -1;
        }
        if (fd < 0) temp.clear();
        return fd;
    }
    temp.clear();
    errno = EEXIST;
    return -1;
}

// The same below the folder of `target`, with the path of the new file in `temp`.
int CreateNewFile(const fs::path& target, std::string_view kind, const struct stat* keep,
                  fs::path& temp) {
    const int dir = OpenFolderOf(target);
    if (dir < 0) return -1;
    std::string name;
    const int fd = CreateNewFileAt(dir, target.filename().string(), kind, keep, false, name);
    const int e = errno;
    ::close(dir);
    temp = fd >= 0 ? target.parent_path() / name : fs::path();
    errno = e;
    return fd;
}

// The kinds of file a writer leaves beside its target when it dies: its new file and the kept
// old contents of a target in a set written all or nothing.
constexpr std::string_view kLeftoverKinds[] = {"new", "old"};

// The process of a writer's file ".NAME.KIND-PID-N-RANDOM" whose name starts with `prefix`
// (".NAME.KIND-"); 0 for any other name.
pid_t WriterOf(std::string_view entry, std::string_view prefix) {
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return 0;
    std::string_view rest = entry.substr(prefix.size());
    pid_t pid = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9';
         ++digits)
        pid = pid * 10 + (rest[digits] - '0');
    return digits > 0 && digits < rest.size() && rest[digits] == '-' ? pid : 0;
}

// The process of a file that a writer of the target `name` left beside it (a new file or kept old
// contents); 0 for any other entry.
pid_t LeftByWriter(std::string_view entry, const std::string& name) {
    const std::string stem = "." + name.substr(0, kNameRoom) + ".";
    for (const std::string_view kind : kLeftoverKinds) {
        const pid_t pid = WriterOf(entry, stem + std::string(kind) + "-");
        if (pid > 0) return pid;
    }
    return 0;
}

// Removes the writer's file `entry` below `dir` when no writer holds its lock: its writer ended.
void RemoveUnlocked(int dir, const std::string& entry) {
    const int fd =
        ::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(dir, entry.c_str(), 0);
    ::close(fd);
}

// Removes the files that writers of the target `name` below `dir` left when they died (a process
// killed while it wrote): new files and the kept old contents of a set, whose process named in
// the file's name is gone and whose lock no writer holds (a process of another PID namespace may
// carry the same number). The old contents of a live writer stay: it puts them back when its set
// fails.
void RemoveLeftovers(int dir, const std::string& name) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(folder)) {
        const pid_t pid = LeftByWriter(e->d_name, name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            stale.emplace_back(e->d_name);
    }
    ::closedir(folder);
    for (const std::string& entry : stale) RemoveUnlocked(dir, entry);
}

bool RenameFlags(int dir, const std::string& from, const std::string& to, unsigned flags) {
    return ::renameat2(dir, from.c_str(), dir, to.c_str(), flags) == 0;
}

bool PlainRename(int dir, const std::string& from, const std::string& to) {
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// Puts the finished file `temp` under the name `target` below `dir`, which must be missing or a
// regular file (of one name with `single_link`) at the moment it is replaced: a regular target is
// exchanged with the new file, checked under its second name, and only then removed; an entry of
// another kind that was planted meanwhile is exchanged back. A missing target is never created
// over an entry that appeared meanwhile.
WriteStatus PlaceFile(int dir, const std::string& temp, const std::string& target, bool single_link,
                      int& error) {
    struct stat st;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const EntryKind kind = KindOfAt(dir, target, st);
        if (kind == EntryKind::Missing) {
            if (RenameFlags(dir, temp, target, RENAME_NOREPLACE)) return WriteStatus::Ok;
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) break;
            if (PlainRename(dir, temp, target)) return WriteStatus::Ok;
            break;
        }
        if (kind != EntryKind::Regular || (single_link && st.st_nlink > 1))
            return WriteStatus::NotRegular;
        if (!RenameFlags(dir, temp, target, RENAME_EXCHANGE)) {
            if (errno == ENOENT) continue;
            if (errno != EINVAL && errno != ENOSYS) break;
            // A file system without exchange: a plain rename over the checked target.
            if (PlainRename(dir, temp, target)) return WriteStatus::Ok;
            break;
        }
        if (KindOfAt(dir, temp, st) == EntryKind::Regular && !(single_link && st.st_nlink > 1)) {
            ::unlinkat(dir, temp.c_str(), 0);  // the old contents, now under the new file's name
            return WriteStatus::Ok;
        }
        RenameFlags(dir, temp, target, RENAME_EXCHANGE);
        return WriteStatus::NotRegular;
    }
    error = errno;
    return WriteStatus::CannotReplace;
}

bool IsHardLinked(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

}  // namespace

std::string SiblingFileName(std::string_view name, std::string_view kind) {
    return "." + std::string(name.substr(0, kNameRoom)) + "." + std::string(kind) + "-" +
           UniqueSuffix();
}

// ---- Entries ------------------------------------------------------------------------------------

EntryKind KindOf(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
    return KindOfMode(st.st_mode);
}

std::string_view KindName(EntryKind kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return row.name;
    return "no regular file";
}

bool EntryExists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// ---- Readers ------------------------------------------------------------------------------------

namespace {

// Whether the open or checked file `st` is one a reader under `rules` takes.
ReadStatus Fits(const struct stat& st, std::size_t maxBytes, ReadRules rules) {
    if (!S_ISREG(st.st_mode) || (rules.single_link && st.st_nlink > 1))
        return ReadStatus::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    return ReadStatus::Ok;
}

ReadStatus Missed(int error) {
    return error == ENOENT || error == ENOTDIR ? ReadStatus::Missing : ReadStatus::ReadFailed;
}

}  // namespace

ReadStatus OpenRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, int& fd, std::uint64_t& size) {
    fd = -1;
    size = 0;
    struct stat st;
    // Checked first, so that no device is opened at all (a dangling link names no file either).
    if (::fstatat(dir, name.c_str(), &st, rules.follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return Missed(errno);
    if (const ReadStatus s = Fits(st, maxBytes, rules); s != ReadStatus::Ok) return s;
    const int opened = ::openat(
        dir, name.c_str(),
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (rules.follow_link ? 0 : O_NOFOLLOW));
    if (opened < 0) return errno == ELOOP ? ReadStatus::NotRegular : Missed(errno);
    // Again on the open file, which may have been replaced in between.
    ReadStatus s = ::fstat(opened, &st) == 0 ? Fits(st, maxBytes, rules) : ReadStatus::ReadFailed;
    const int flags = ::fcntl(opened, F_GETFL);
    if (s == ReadStatus::Ok && (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0))
        s = ReadStatus::ReadFailed;
    if (s != ReadStatus::Ok) {
        const int e = errno;
        ::close(opened);
        errno = e;
        return s;
    }
    fd = opened;
    size = static_cast<std::uint64_t>(st.st_size);
    return ReadStatus::Ok;
}

ReadStatus ReadRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    int fd = -1;
    std::uint64_t size = 0;
    const ReadStatus s = OpenRegularFileAt(dir, name, maxBytes, rules, fd, size);
    if (s != ReadStatus::Ok) return s;
    const std::size_t room = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    const bool read = ReadAll(fd, room, bytes);
    ::close(fd);
    if (!read) {
        bytes.clear();
        return ReadStatus::ReadFailed;
    }
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return ReadStatus::TooLarge;  // it grew after the check
    }
    return ReadStatus::Ok;
}

ReadStatus ReadRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, std::string& text) {
    std::vector<std::uint8_t> bytes;
    const ReadStatus status = ReadRegularFileAt(dir, name, maxBytes, rules, bytes);
    text.assign(bytes.begin(), bytes.end());
    return status;
}

int OpenRegularFile(const fs::path& path) {
    int fd = -1;
    std::uint64_t size = 0;
    OpenRegularFileAt(AT_FDCWD, path.string(), SIZE_MAX, {}, fd, size);
    return fd;
}

std::FILE* OpenRegularStream(const fs::path& path) {
    const int fd = OpenRegularFile(path);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (f == nullptr && fd >= 0) ::close(fd);
    return f;
}

bool ReadFilePrefix(const fs::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    const bool read = ReadAll(fd, maxBytes, bytes);
    ::close(fd);
    if (!read) bytes.clear();
    return read;
}

ReadStatus ReadRegularFile(const fs::path& path, std::size_t maxBytes,
                           std::vector<std::uint8_t>& bytes) {
    return ReadRegularFileAt(AT_FDCWD, path.string(), maxBytes, {}, bytes);
}

ReadStatus ReadRegularFile(const fs::path& path, std::size_t maxBytes, std::string& text) {
    return ReadRegularFileAt(AT_FDCWD, path.string(), maxBytes, {}, text);
}

std::string ReadFailureText(const fs::path& path, ReadStatus status, std::size_t maxBytes) {
    struct stat st;
    switch (status) {
        case ReadStatus::Ok:
            return "was read";
        case ReadStatus::Missing:
            return "does not exist";
        case ReadStatus::NotRegular:
            return "is " +
                   std::string(::stat(path.c_str(), &st) == 0 ? KindName(KindOfMode(st.st_mode))
                                                              : KindName(EntryKind::Other)) +
                   ", not a regular file";
        case ReadStatus::TooLarge:
            return "is larger than " + std::to_string(maxBytes) + " bytes";
        case ReadStatus::ReadFailed:
            break;
    }
    return "cannot be read";
}

// ---- Writers ------------------------------------------------------------------------------------

std::string WriteFailureText(const fs::path& path, WriteStatus status, int error) {
    const std::string reason = error != 0 ? std::string(": ") + std::strerror(error) : "";
    switch (status) {
        case WriteStatus::Ok:
            return "was written";
        case WriteStatus::NotRegular: {
            if (IsHardLinked(path))
                return "is a hard link (a file of more than one name), not a file of its own, and "
                       "is "
                       "left as it is";
            const EntryKind kind = KindOf(path);
            return "is " +
                   std::string(KindName(kind == EntryKind::Missing ? EntryKind::Other : kind)) +
                   ", not a regular file, and is left as it is";
        }
        case WriteStatus::ReadOnly:
            if (error == EROFS) return "is on a read-only file system, and is left as it is";
            return "is read-only (No sufficient permission), and is left as it is";
        case WriteStatus::CannotCreate:
            return "cannot be written: no new file can be created beside it" + reason;
        case WriteStatus::WriteFailed:
        case WriteStatus::CloseFailed:
            return "cannot be written" + reason;
        case WriteStatus::CannotReplace:
            return "cannot be replaced" + reason;
        case WriteStatus::CannotKeepOwner:
            return "cannot be replaced by this user keeping its owner, group and setgid bit (only "
                   "its owner, of its group, or root can), and is left as it is";
        case WriteStatus::NotReplaced:
            break;
    }
    return "was not replaced, because another file written with it failed";
}

WriteStatus CheckWriteTarget(const fs::path& path) {
    int error = 0;
    return CheckWriteTarget(path, error);
}

WriteStatus CheckWriteTarget(const fs::path& path, int& error) {
    struct stat st;
    bool exists = false;
    errno = 0;
    const WriteStatus status = CheckTargetAt(AT_FDCWD, path.string(), false, st, exists);
    error = status == WriteStatus::ReadOnly ? errno : 0;
    return status;
}

ReplacingFile::~ReplacingFile() {
    Discard();
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept {
    MoveFrom(other);
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
    if (this != &other) {
        Discard();
        MoveFrom(other);
    }
    return *this;
}

void ReplacingFile::MoveFrom(ReplacingFile& other) noexcept {
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    name_ = std::move(other.name_);
    temp_name_ = std::move(other.temp_name_);
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    taken_ = std::exchange(other.taken_, false);
    error_ = other.error_;
    failed_ = other.failed_;
    options_ = other.options_;
    other.temp_name_.clear();
}

WriteStatus ReplacingFile::Fails(WriteStatus status, int error) {
    error_ = error;
    Discard();
    return status;
}

WriteStatus ReplacingFile::Open(const fs::path& target, WriteOptions options) {
    Discard();
    target_ = target;
    options_ = options;
    failed_ = false;
    error_ = 0;
    const std::string name = target.filename().string();
    if (name.empty())  // "folder/": no file to write
        return Fails(CheckWriteTarget(target) == WriteStatus::Ok ? WriteStatus::CannotCreate
                                                                 : WriteStatus::NotRegular,
                     EISDIR);
    const int dir = OpenFolderOf(target);
    if (dir < 0) return Fails(WriteStatus::CannotCreate, errno);
    return Begin(dir, name);
}

WriteStatus ReplacingFile::OpenAt(int dir, std::string_view name, WriteOptions options) {
    Discard();
    target_ = fs::path(name);
    options_ = options;
    failed_ = false;
    error_ = 0;
    const int own = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return Fails(WriteStatus::CannotCreate, errno);
    return Begin(own, name);
}

// Checks the target `name` below the folder `dir` (now owned) and creates the new file.
WriteStatus ReplacingFile::Begin(int dir, std::string_view name) {
    dir_ = dir;
    name_ = std::string(name);
    struct stat st;
    bool exists = false;
    const WriteStatus checked = CheckTargetAt(dir_, name_, options_.single_link, st, exists);
    if (checked != WriteStatus::Ok)
        return Fails(checked, checked == WriteStatus::ReadOnly ? EACCES : 0);
    RemoveLeftovers(dir_, name_);
    fd_ =
        CreateNewFileAt(dir_, name_, "new", exists ? &st : nullptr, options_.readable, temp_name_);
    if (fd_ < 0)
        return Fails(
            exists && errno == EPERM ? WriteStatus::CannotKeepOwner : WriteStatus::CannotCreate,
            errno);
    mode_ = exists ? st.st_mode & 07777 : options_.new_mode & 0777 & ~CurrentUmask();
    // Held while the file is written: a writer that finds it (its process number taken by
    // another process) leaves it.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    temp_ = target_.parent_path() / temp_name_;
    return WriteStatus::Ok;
}

int ReplacingFile::TakeFd() {
    if (fd_ < 0 || taken_) return -1;
    // A second descriptor of the same open file: the writer keeps its own to give the file its
    // mode once the caller's stream is closed.
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) taken_ = true;
    return copy;
}

bool ReplacingFile::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || failed_) return false;
    if (!WriteAll(fd_, bytes)) Fail(errno);
    return !failed_;
}

bool ReplacingFile::Write(std::string_view text) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ReplacingFile::Fail(int error) {
    if (failed_) return;
    failed_ = true;
    error_ = error;
}

WriteStatus ReplacingFile::Commit() {
    if (fd_ < 0) return WriteStatus::CannotCreate;
    if (failed_) return Fails(WriteStatus::WriteFailed, error_);
    if (!taken_ && options_.sync && ::fsync(fd_) != 0)
        return Fails(WriteStatus::WriteFailed, errno);
    // Only now, with every byte in place, is the file opened to the others the target lets in.
    if (!GiveMode(fd_, mode_))
        return Fails(errno == EPERM ? WriteStatus::CannotKeepOwner : WriteStatus::WriteFailed,
                     errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Fails(WriteStatus::CloseFailed, errno);
    if (before_rename != nullptr) before_rename(target_);
    int error = 0;
    const WriteStatus placed = PlaceFile(dir_, temp_name_, name_, options_.single_link, error);
    if (placed != WriteStatus::Ok) return Fails(placed, error);
    temp_name_.clear();
    Discard();
    return WriteStatus::Ok;
}

void ReplacingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_name_.empty() && dir_ >= 0) ::unlinkat(dir_, temp_name_.c_str(), 0);
    temp_name_.clear();
    temp_.clear();
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    taken_ = false;
}

WriteStatus WriteFileReplacingAt(int dir, std::string_view name,
                                 std::span<const std::uint8_t> bytes, int& error,
                                 WriteOptions options) {
    ReplacingFile file;
    WriteStatus s = file.OpenAt(dir, name, options);
    if (s == WriteStatus::Ok) {
        file.Write(bytes);
        s = file.Commit();
    }
    error = file.error();
    return s;
}

WriteStatus WriteFileReplacing(const fs::path& path, std::span<const std::uint8_t> bytes) {
    int error = 0;
    return WriteFileReplacing(path, bytes, error);
}

WriteStatus WriteFileReplacing(const fs::path& path, std::string_view text) {
    int error = 0;
    return WriteFileReplacing(path, text, error);
}

WriteStatus WriteFileReplacing(const fs::path& path, std::span<const std::uint8_t> bytes,
                               int& error) {
    ReplacingFile file;
    WriteStatus s = file.Open(path);
    if (s == WriteStatus::Ok) {
        file.Write(bytes);
        s = file.Commit();
    }
    error = file.error();
    return s;
}

WriteStatus WriteFileReplacing(const fs::path& path, std::string_view text, int& error) {
    return WriteFileReplacing(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

CollectedText::CollectedText() : stream_(::open_memstream(&text_, &size_)) {}

CollectedText::~CollectedText() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
}

WriteStatus CollectedText::WriteTo(const fs::path& path, int* error) {
    int failure = ENOMEM;
    WriteStatus s = WriteStatus::WriteFailed;
    if (stream_ != nullptr && std::ferror(stream_) == 0 && std::fflush(stream_) == 0)
        s = WriteFileReplacing(path, std::string_view(text_, size_), failure);
    if (error != nullptr) *error = failure;
    return s;
}

namespace {

// One file of a set being replaced: the written new file until it is renamed, and the second
// name of the target's old contents.
struct Replacement {
    fs::path target;
    ReplacingFile fresh;
    fs::path backup;
    int backup_fd = -1;  // holds the backup's lock until the set is written or put back
    bool existed = false;

    void ReleaseBackup() {
        if (backup_fd >= 0) ::close(backup_fd);
        backup_fd = -1;
    }
};

// Keeps an existing target's old contents under a second name: a copy with its mode, which
// works on file systems without hard links too (FAT on a memory stick).
bool KeepOldContents(Replacement& r) {
    struct stat st;
    if (::lstat(r.target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    r.existed = true;
    std::vector<std::uint8_t> bytes;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (!ReadFilePrefix(r.target, size, bytes) || bytes.size() != size) return false;
    const int fd = CreateNewFile(r.target, "old", &st, r.backup);
    if (fd < 0) return false;
    // Locked while this writer may still need it: a writer of the same file that finds it (its
    // process number taken by another process) leaves it.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    r.backup_fd = fd;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0 || !GiveMode(fd, st.st_mode & 07777)) {
        ::unlink(r.backup.c_str());
        r.backup.clear();
        r.ReleaseBackup();
        return false;
    }
    return true;
}

// Undoes the renames of `placed`, last first: the old contents go back under their names, and a
// target that did not exist before is removed. A backup that cannot be put back keeps its name.
void PutOldContentsBack(std::span<Replacement> placed) {
    for (auto r = placed.rbegin(); r != placed.rend(); ++r) {
        if (!r->existed) {
            ::unlink(r->target.c_str());
        } else if (!r->backup.empty()) {
            // Put back, the second name is gone; or not, and it is the only copy left: either way
            // it must not be removed.
            std::rename(r->backup.c_str(), r->target.c_str());
            r->backup.clear();
            r->ReleaseBackup();
        }
    }
}

}  // namespace

std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files) {
    std::vector<int> errors;
    return WriteFilesReplacing(files, errors);
}

std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files,
                                             std::vector<int>& errors) {
    std::vector<Replacement> set(files.size());
    std::vector<WriteStatus> status(files.size(), WriteStatus::Ok);
    errors.assign(files.size(), 0);
    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        status[i] = CheckWriteTarget(files[i].path, errors[i]);
        ok = ok && status[i] == WriteStatus::Ok;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        Replacement& r = set[i];
        r.target = files[i].path;
        status[i] = r.fresh.Open(r.target);
        if (status[i] == WriteStatus::Ok && !r.fresh.Write(files[i].bytes))
            status[i] = WriteStatus::WriteFailed;
        errors[i] = r.fresh.error();
        if (status[i] == WriteStatus::Ok && ::fsync(r.fresh.fd()) != 0) {
            status[i] = WriteStatus::WriteFailed;
            errors[i] = errno;
        }
        ok = status[i] == WriteStatus::Ok;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        if (!KeepOldContents(set[i])) {
            status[i] = WriteStatus::CannotReplace;
            errors[i] = errno;
            ok = false;
        }
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        status[i] = set[i].fresh.Commit();
        errors[i] = set[i].fresh.error();
        if (status[i] != WriteStatus::Ok) {
            ok = false;
            PutOldContentsBack(std::span(set).first(i));
        }
    }
    for (Replacement& r : set) {
        r.fresh.Discard();
        if (!r.backup.empty()) ::unlink(r.backup.c_str());
        r.ReleaseBackup();
    }
    if (!ok) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (status[i] != WriteStatus::Ok) continue;
            status[i] = WriteStatus::NotReplaced;
            errors[i] = 0;
        }
    }
    return status;
}

// ---- Logs ---------------------------------------------------------------------------------------

WriteStatus OpenLogFile(const fs::path& path, bool append, int& fd) {
    fd = -1;
    if (const WriteStatus s = CheckWriteTarget(path); s != WriteStatus::Ok) return s;
    if (IsHardLinked(path)) return WriteStatus::NotRegular;  // a second name of another file
    // O_NONBLOCK: a FIFO planted since the check gives up at once instead of waiting for a
    // reader; O_NOFOLLOW: a link planted since is not followed.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (append ? O_APPEND : 0);
    const int opened = ::open(path.c_str(), flags, 0666);
    if (opened < 0)
        return errno == ELOOP || errno == ENXIO ? WriteStatus::NotRegular
                                                : WriteStatus::CannotCreate;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        ::close(opened);
        return WriteStatus::NotRegular;
    }
    const int mode = ::fcntl(opened, F_GETFL);
    if (mode < 0 || ::fcntl(opened, F_SETFL, mode & ~O_NONBLOCK) != 0 ||
        (!append && ::ftruncate(opened, 0) != 0)) {
        const int e = errno;
        ::close(opened);
        errno = e;
        return WriteStatus::CannotCreate;
    }
    fd = opened;
    return WriteStatus::Ok;
}

std::FILE* OpenLogStream(const fs::path& path, bool append, WriteStatus* status) {
    int fd = -1;
    WriteStatus s = OpenLogFile(path, append, fd);
    std::FILE* f = nullptr;
    if (s == WriteStatus::Ok && (f = ::fdopen(fd, append ? "a" : "w")) == nullptr) {
        ::close(fd);
        s = WriteStatus::CannotCreate;
    }
    if (status != nullptr) *status = s;
    return f;
}

namespace testing {
void SetBeforeRename(BeforeRename hook) {
    before_rename = hook;
}
void SetAfterCreate(AfterCreate hook) {
    after_create = hook;
}
}  // namespace testing

}  // namespace zmu::files
