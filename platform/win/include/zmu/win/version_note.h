// The version resource of a program or library, kept as an ELF note.
//
// A file is stamped at build time with the CMake function
// `zmu_version_note()` (cmake/ZmuVersionNote.cmake): an allocated note
// section ".note.zmu.version" (it survives `strip`) holding one note
//   owner "ZMU", type kVersionNoteType,
//   descriptor: pairs of NUL-terminated texts, key then value
//               ("InternalName", "OriginalFileName", "FileVersion", ...).
// `read_version_note` finds that note by reading the file's section headers
// and note sections; the file is never loaded or executed. Every size and
// offset from the file is checked against the file before it is used, so a
// damaged or hostile file gives an error, not a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zmu::win {

inline constexpr char kVersionNoteOwner[] = "ZMU";
inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr char kVersionNoteSection[] = ".note.zmu.version";

struct VersionResource {
    std::vector<std::pair<std::string, std::string>> entries;  // in file order

    // Value of the first entry with that key, or null.
    const std::string* find(std::string_view key) const;
};

// Reads the version note of an ELF file (32 or 64 bit, little-endian).
// Returns nothing and sets `error` when the file cannot be read, is not such
// an ELF file, is damaged, or carries no version note.
std::optional<VersionResource> read_version_note(const std::string& path,
                                                 std::string* error = nullptr);

}  // namespace zmu::win
