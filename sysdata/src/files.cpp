#include "zmu/sysdata/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace zmu::sysdata {

namespace fs = std::filesystem;

namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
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

// The name of the Nth try at a file of our own beside `target`: ".NAME.KIND-PID-N".
fs::path SiblingName(const fs::path& target, std::string_view kind, int attempt) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return dir / ("." + target.filename().string() + "." + std::string(kind) + "-" +
                  std::to_string(::getpid()) + "-" + std::to_string(attempt));
}

// Writes `bytes` to a new file ".NAME.KIND-..." beside `target` and flushes it; `temp` names it
// on success. On failure nothing is left behind. The mode is `mode`, or without one that of any
// new file under the umask.
WriteStatus WriteNewFile(const fs::path& target, std::string_view kind,
                         std::span<const std::uint8_t> bytes, fs::path& temp,
                         std::optional<mode_t> mode = std::nullopt) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = SiblingName(target, kind, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp.clear();
        return WriteStatus::CannotCreate;
    }
    WriteStatus status = WriteStatus::Ok;
    if (!WriteAll(fd, bytes) || (mode && ::fchmod(fd, *mode) != 0) || ::fsync(fd) != 0)
        status = WriteStatus::WriteFailed;
    if (::close(fd) != 0 && status == WriteStatus::Ok) status = WriteStatus::CloseFailed;
    if (status != WriteStatus::Ok) {
        ::unlink(temp.c_str());
        temp.clear();
    }
    return status;
}

// One file of a set being replaced: its target, the written new file until it is renamed, and
// the second name of the target's old contents.
struct Replacement {
    fs::path target;
    fs::path temp;
    fs::path backup;
    bool existed = false;
};

// A hard link ".NAME.old-..." to `target` (which may be a FIFO, a device or a symbolic link).
bool LinkSecondName(const fs::path& target, fs::path& backup) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        backup = SiblingName(target, "old", attempt);
        if (::link(target.c_str(), backup.c_str()) == 0) return true;
        if (errno != EEXIST) break;
    }
    backup.clear();
    return false;
}

// Keeps an existing target's old contents under a second name. A regular file is copied, with its
// mode, which works on file systems without hard links too (FAT on a memory stick); any other
// entry but a directory gets a hard link. A missing target needs nothing, and neither does a
// directory: no file can be renamed over it, so it is never replaced.
bool KeepOldContents(Replacement& r) {
    struct stat st;
    if (::lstat(r.target.c_str(), &st) != 0) return errno == ENOENT;
    r.existed = true;
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISREG(st.st_mode)) return LinkSecondName(r.target, r.backup);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> bytes;
    return ReadFilePrefix(r.target, size, bytes) && bytes.size() == size &&
           WriteNewFile(r.target, "old", bytes, r.backup, st.st_mode & 07777) == WriteStatus::Ok;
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

std::optional<fs::path> FindFileCaseInsensitive(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    const fs::path exact = dir / std::string(name);
    if (fs::exists(exact, ec)) return exact;

    std::optional<fs::path> best;
    for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string candidate = entry.path().filename().string();
        if (!EqualsIgnoringCase(candidate, name)) continue;
        if (!best || candidate < best->filename().string()) best = dir / candidate;
    }
    return best;
}

fs::path ResolveFileName(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    if (auto found = FindFileCaseInsensitive(path.parent_path(), path.filename().string()))
        return *found;
    return path;
}

bool EntryExists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int OpenRegularFile(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

WriteStatus WriteFileReplacing(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const FileToWrite file{path, bytes};
    return WriteFilesReplacing(std::span(&file, 1)).front();
}

std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files) {
    std::vector<Replacement> set(files.size());
    std::vector<WriteStatus> status(files.size(), WriteStatus::Ok);
    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        set[i].target = files[i].path;
        status[i] = WriteNewFile(files[i].path, "new", files[i].bytes, set[i].temp);
        ok = ok && status[i] == WriteStatus::Ok;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        if (!KeepOldContents(set[i])) {
            status[i] = WriteStatus::CannotReplace;
            ok = false;
        }
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        if (std::rename(set[i].temp.c_str(), set[i].target.c_str()) != 0) {
            status[i] = WriteStatus::CannotReplace;
            ok = false;
            PutOldContentsBack(std::span(set).first(i));
            break;
        }
        set[i].temp.clear();
    }
    for (Replacement& r : set) {
        if (!r.temp.empty()) ::unlink(r.temp.c_str());
        if (!r.backup.empty()) ::unlink(r.backup.c_str());
    }
    if (!ok) {
        for (WriteStatus& s : status)
            if (s == WriteStatus::Ok) s = WriteStatus::NotReplaced;
    }
    return status;
}

}  // namespace zmu::sysdata
