// File search along directory lists with the case-insensitive fallback.
#include "zmu/win/pathsearch.h"

#include <cstdlib>
#include <string>

namespace zmu::win {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing or unreachable path into false instead of an exception.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Case is ignored in the last component only; the directory part must exist as written. A path
// ending in a slash has no last component and finds nothing.
std::optional<fs::path> find_file_nocase(const fs::path& file) {
    if (file.empty()) return std::nullopt;
    if (is_file(file)) return file;
    const std::string want = file.filename().string();
    if (want.empty()) return std::nullopt;
    fs::path dir = file.parent_path();
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end;
    std::optional<std::string> best;
    // A read error ends the scan, and the best match seen so far still counts.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The file check comes last because it may ask the file system. "SYSTEM.DAT" beats
        // "System.dat", as 'Y' sorts before 'y'.
        if (equal_nocase(name, want) && (!best || name < *best) && is_file(it->path())) best = name;
    }
    if (!best) return std::nullopt;
    // Joined to the original directory, so a bare name comes back without the "./" used for the
    // scan.
    return dir / *best;
}

std::optional<fs::path> search_dirs(std::string_view name, const std::vector<fs::path>& dirs) {
    fs::path p{std::string(name)};
    if (name.empty()) return std::nullopt;
    if (p.has_parent_path()) return find_file_nocase(p);
    // Directory order outranks exactness: a match by case folding in an earlier directory wins
    // over an exact name in a later one.
    for (const fs::path& dir : dirs)
        if (auto found = find_file_nocase(dir / p)) return found;
    return std::nullopt;
}

std::optional<fs::path> search_env(std::string_view name, const char* variable) {
    std::vector<fs::path> dirs{fs::path(".")};
    if (const char* list = std::getenv(variable)) {
        std::vector<fs::path> more = split_path_list(list);
        dirs.insert(dirs.end(), more.begin(), more.end());
    }
    return search_dirs(name, dirs);
}

std::vector<fs::path> split_path_list(std::string_view list) {
    std::vector<fs::path> out;
    // "a::b:" gives "a" and "b": the empty middle part is skipped, and the last colon leaves an
    // empty rest that ends the loop.
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view part = list.substr(0, colon);
        if (!part.empty()) out.emplace_back(std::string(part));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return out;
}

}  // namespace zmu::win
