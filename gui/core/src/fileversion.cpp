/*
 * Finds a program or library file by name and reads its names, four-part version number and
 * modification time. The constructor does the whole version lookup at once and keeps in valid_
 * whether all of it succeeded. File dates are fetched separately on request, through the same name
 * search.
 */
#include "zmu/gui/fileversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "zmu/win/dynload.h"
#include "zmu/win/pathsearch.h"
#include "zmu/win/version_note.h"

namespace zmu::gui {
namespace {

constexpr std::size_t kFieldLength = 259;  // texts of the resource are cut to this length

std::string cut(const std::string& s) {
    return s.substr(0, kFieldLength);
}

}  // namespace

CFileVersion::CFileVersion(const std::string& file_name) {
    valid_ = ReadVersionInfo(file_name);
}

std::optional<std::filesystem::path> CFileVersion::Resolve(const std::string& file_name) {
    if (file_name.empty()) return std::nullopt;
    // The order decides which of several files with the same name is taken: the program's own
    // folder, then the working folder, then the folders of PATH.
    std::vector<std::filesystem::path> dirs{zmu::win::executable_dir(),
                                            std::filesystem::current_path()};
    if (const char* path = std::getenv("PATH")) {
        for (auto& d : zmu::win::split_path_list(path)) dirs.push_back(std::move(d));
    }
    return zmu::win::search_dirs(file_name, dirs);
}

// Stops at the first missing entry and returns 0, so fields read before that point stay filled
// even though the result is not valid.
std::int32_t CFileVersion::ReadVersionInfo(const std::string& file_name) {
    const auto path = Resolve(file_name);
    if (!path) return 0;
    const auto note = zmu::win::read_version_note(path->string());
    if (!note) return 0;
    const std::string* internal = note->find("InternalName");
    if (!internal) return 0;
    internal_name_ = cut(*internal);
    const std::string* original = note->find("OriginalFileName");
    if (!original) return 0;
    original_file_name_ = cut(*original);
    const std::string* version = note->find("FileVersion");
    if (!version) return 0;
    return ParseVersion(*version);
}

std::int32_t CFileVersion::ParseVersion(std::string_view text) {
    // Commas separate the numbers only when the text has no point at all.
    const char delimiter = text.find('.') != std::string_view::npos ? '.' : ',';
    int found = 0;
    std::size_t pos = 0;
    while (found < 4 && pos < text.size()) {
        while (pos < text.size() && text[pos] == delimiter) ++pos;
        if (pos >= text.size()) break;
        std::size_t end = text.find(delimiter, pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string piece(text.substr(pos, end - pos));
        // strtol skips leading blanks and stops at the first other character, so "1, 2, 3, 4"
        // gives 1, 2, 3 and 4, and a piece without digits gives 0.
        version_[found++] = static_cast<std::int32_t>(std::strtol(piece.c_str(), nullptr, 10));
        pos = end;
    }
    // Fewer than four pieces count as failure, though those found are stored; text after the
    // fourth is ignored.
    return found == 4 ? 1 : 0;
}

std::string CFileVersion::FourNumbers() const {
    return std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." +
           std::to_string(version_[2]) + "." + std::to_string(version_[3]);
}

std::int32_t CFileVersion::GetFileDate(const std::string& file_name, std::string& text) {
    text.clear();
    const auto path = Resolve(file_name);
    if (!path) return 0;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return 0;
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    char buffer[32];
    if (!asctime_r(&local, buffer)) return 0;
    // asctime_r ends its text with a newline, which stays in the result.
    text = buffer;
    return 1;
}

}  // namespace zmu::gui
