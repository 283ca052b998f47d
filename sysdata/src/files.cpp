/*
 * Finds a file whose name differs from the wanted one only in ASCII letter case. An exact match
 * wins over a search of the folder, and ResolveFileName returns the path unchanged when nothing
 * matches, so that a caller can still create the file there.
 */
#include "zmu/sysdata/files.h"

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

}  // namespace

std::optional<fs::path> FindFileCaseInsensitive(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    const fs::path exact = dir / std::string(name);
    if (fs::exists(exact, ec)) return exact;

    std::optional<fs::path> best;
    for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string candidate = entry.path().filename().string();
        if (!EqualsIgnoringCase(candidate, name)) continue;
        // Directory order is not fixed, so the smallest spelling by byte value is taken:
        // System.dat is preferred to system.dat.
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

}  // namespace zmu::sysdata
