#include "zmu/files/files.h"

#include <fcntl.h>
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

namespace zmu::files {

namespace fs = std::filesystem;

namespace {

testing::BeforeRename before_rename = nullptr;

struct KindRow {
    EntryKind kind;
    mode_t type;  // S_IFMT bits, 0 for none
    std::string_view name;
};
constexpr KindRow kKinds[] = {
    {EntryKind::Missing, 0, "missing"},
    {EntryKind::Regular, S_IFREG, "a regular file"},
    {EntryKind::Folder, S_IFDIR, "a folder"},
    {EntryKind::SymbolicLink, S_IFLNK, "a symbolic link"},
    {EntryKind::Fifo, S_IFIFO, "a FIFO"},
    {EntryKind::Device, S_IFCHR, "a device"},
    {EntryKind::Device, S_IFBLK, "a device"},
    {EntryKind::Socket, S_IFSOCK, "a socket"},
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

// A name of our own beside `target`: ".NAME.KIND-PID-N-RANDOM". A long NAME is cut so that the
// whole name stays within the file system's limit.
fs::path SiblingName(const fs::path& target, std::string_view kind) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return dir / SiblingFileName(target.filename().string(), kind);
}

// The mode a replaced regular file keeps; nothing for a missing target.
std::optional<mode_t> ModeToKeep(const fs::path& target) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_mode & 07777;
}

// Creates a new file ".NAME.KIND-..." beside `target` that nothing else can have opened: a
// descriptor, or -1 with errno set. Its mode is `mode`, or without one that of a new file
// under the umask.
int CreateNewFile(const fs::path& target, std::string_view kind, std::optional<mode_t> mode,
                  fs::path& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = SiblingName(target, kind);
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && mode && ::fchmod(fd, *mode) != 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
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

bool RenameFlags(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// Puts the finished file `temp` under the name `target`, which must be missing or a regular file
// at the moment it is replaced: a regular target is exchanged with the new file, checked under
// its second name, and only then removed; an entry of another kind that was planted meanwhile is
// exchanged back. A missing target is never created over an entry that appeared meanwhile.
WriteStatus PlaceFile(const fs::path& temp, const fs::path& target, int& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const EntryKind kind = KindOf(target);
        if (kind == EntryKind::Missing) {
            if (RenameFlags(temp, target, RENAME_NOREPLACE)) return WriteStatus::Ok;
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) break;
            if (std::rename(temp.c_str(), target.c_str()) == 0) return WriteStatus::Ok;
            break;
        }
        if (kind != EntryKind::Regular) return WriteStatus::NotRegular;
        if (!RenameFlags(temp, target, RENAME_EXCHANGE)) {
            if (errno == ENOENT) continue;
            if (errno != EINVAL && errno != ENOSYS) break;
            // A file system without exchange: a plain rename over the checked target.
            if (std::rename(temp.c_str(), target.c_str()) == 0) return WriteStatus::Ok;
            break;
        }
        if (KindOf(temp) == EntryKind::Regular) {
            ::unlink(temp.c_str());  // the old contents, now under the new file's name
            return WriteStatus::Ok;
        }
        RenameFlags(temp, target, RENAME_EXCHANGE);
        return WriteStatus::NotRegular;
    }
    error = errno;
    return WriteStatus::CannotReplace;
}

}  // namespace

std::string SiblingFileName(std::string_view name, std::string_view kind) {
    constexpr std::size_t kNameRoom = 180;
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

int OpenRegularFile(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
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
    bytes.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)  // a dangling link names no file either
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::ReadFailed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    const std::size_t room = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    if (!ReadFilePrefix(path, room, bytes)) return ReadStatus::ReadFailed;
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return ReadStatus::TooLarge;  // it grew after the check
    }
    return ReadStatus::Ok;
}

ReadStatus ReadRegularFile(const fs::path& path, std::size_t maxBytes, std::string& text) {
    std::vector<std::uint8_t> bytes;
    const ReadStatus status = ReadRegularFile(path, maxBytes, bytes);
    text.assign(bytes.begin(), bytes.end());
    return status;
}

std::string ReadFailureText(const fs::path& path, ReadStatus status, std::size_t maxBytes) {
    struct stat st;
    switch (status) {
        case ReadStatus::Ok:
            return "was read";
        case ReadStatus::Missing:
            return "does not exist";
        case ReadStatus::NotRegular:
            return "is " + std::string(::stat(path.c_str(), &st) == 0
                                           ? KindName(KindOfMode(st.st_mode))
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
            const EntryKind kind = KindOf(path);
            return "is " + std::string(KindName(kind == EntryKind::Missing ? EntryKind::Other : kind)) +
                   ", not a regular file, and is left as it is";
        }
        case WriteStatus::CannotCreate:
            return "cannot be written: no new file can be created beside it" + reason;
        case WriteStatus::WriteFailed:
        case WriteStatus::CloseFailed:
            return "cannot be written" + reason;
        case WriteStatus::CannotReplace:
            return "cannot be replaced" + reason;
        case WriteStatus::NotReplaced:
            break;
    }
    return "was not replaced, because another file written with it failed";
}

WriteStatus CheckWriteTarget(const fs::path& path) {
    const EntryKind kind = KindOf(path);
    return kind == EntryKind::Missing || kind == EntryKind::Regular ? WriteStatus::Ok
                                                                     : WriteStatus::NotRegular;
}

ReplacingFile::~ReplacingFile() { Discard(); }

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
    if (CheckWriteTarget(target) != WriteStatus::Ok) return Fails(WriteStatus::NotRegular, 0);
    fd_ = CreateNewFile(target, "new", ModeToKeep(target), temp_);
    if (fd_ < 0) return Fails(WriteStatus::CannotCreate, errno);
    return WriteStatus::Ok;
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
    if (options_.sync && ::fsync(fd_) != 0) return Fails(WriteStatus::WriteFailed, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fails(WriteStatus::CloseFailed, errno);
    if (before_rename != nullptr) before_rename(target_);
    int error = 0;
    const WriteStatus placed = PlaceFile(temp_, target_, error);
    if (placed != WriteStatus::Ok) return Fails(placed, error);
    temp_.clear();
    return WriteStatus::Ok;
}

void ReplacingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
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
    bool existed = false;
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
    const int fd = CreateNewFile(r.target, "old", st.st_mode & 07777, r.backup);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(r.backup.c_str());
        r.backup.clear();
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
        }
    }
}

}  // namespace

std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files) {
    std::vector<Replacement> set(files.size());
    std::vector<WriteStatus> status(files.size(), WriteStatus::Ok);
    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        status[i] = CheckWriteTarget(files[i].path);
        ok = ok && status[i] == WriteStatus::Ok;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        Replacement& r = set[i];
        r.target = files[i].path;
        status[i] = r.fresh.Open(r.target);
        if (status[i] == WriteStatus::Ok && !r.fresh.Write(files[i].bytes))
            status[i] = WriteStatus::WriteFailed;
        if (status[i] == WriteStatus::Ok && ::fsync(r.fresh.fd()) != 0)
            status[i] = WriteStatus::WriteFailed;
        ok = status[i] == WriteStatus::Ok;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        if (!KeepOldContents(set[i])) {
            status[i] = WriteStatus::CannotReplace;
            ok = false;
        }
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        status[i] = set[i].fresh.Commit();
        if (status[i] != WriteStatus::Ok) {
            ok = false;
            PutOldContentsBack(std::span(set).first(i));
        }
    }
    for (Replacement& r : set) {
        r.fresh.Discard();
        if (!r.backup.empty()) ::unlink(r.backup.c_str());
    }
    if (!ok) {
        for (WriteStatus& s : status)
            if (s == WriteStatus::Ok) s = WriteStatus::NotReplaced;
    }
    return status;
}

// ---- Logs ---------------------------------------------------------------------------------------

WriteStatus OpenLogFile(const fs::path& path, bool append, int& fd) {
    fd = -1;
    if (CheckWriteTarget(path) != WriteStatus::Ok) return WriteStatus::NotRegular;
    // O_NONBLOCK: a FIFO planted since the check gives up at once instead of waiting for a
    // reader; O_NOFOLLOW: a link planted since is not followed.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (append ? O_APPEND : 0);
    const int opened = ::open(path.c_str(), flags, 0666);
    if (opened < 0)
        return errno == ELOOP || errno == ENXIO ? WriteStatus::NotRegular : WriteStatus::CannotCreate;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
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
void SetBeforeRename(BeforeRename hook) { before_rename = hook; }
}  // namespace testing

}  // namespace zmu::files
