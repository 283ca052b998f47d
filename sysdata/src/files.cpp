#include "zmu/sysdata/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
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

bool ReadFilePrefix(const fs::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(maxBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(maxBytes));
    if (in.bad()) {
        bytes.clear();
        return false;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

WriteStatus WriteFileReplacing(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string base = "." + path.filename().string() + ".new-" + std::to_string(::getpid());

    // A name of our own beside the target; the mode honours the umask like any new file.
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / (base + "-" + std::to_string(attempt));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return WriteStatus::CannotCreate;
    }
    if (fd < 0) return WriteStatus::CannotCreate;

    WriteStatus status = WriteStatus::Ok;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) status = WriteStatus::WriteFailed;
    if (::close(fd) != 0 && status == WriteStatus::Ok) status = WriteStatus::CloseFailed;
    if (status == WriteStatus::Ok && std::rename(temp.c_str(), path.c_str()) != 0)
        status = WriteStatus::CannotReplace;
    if (status != WriteStatus::Ok) ::unlink(temp.c_str());
    return status;
}

}  // namespace zmu::sysdata
