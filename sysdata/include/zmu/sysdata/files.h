// File access shared by the system-data readers and writers.
//
// The tools work on fixed file names ("SYSTEM.DAT", "AXDE.DAT"). Linux is case-sensitive, the
// system these files come from was not: a reader that misses the exact name takes a file of the
// same name in another case from the same directory. Writers replace a file only after the new
// contents are completely on disk, so a failed write never loses the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zmu::sysdata {

// `dir`/`name` when it exists; else the first entry of `dir` (in byte order of the names) whose
// name equals `name` ignoring ASCII case; else nothing.
std::optional<std::filesystem::path> FindFileCaseInsensitive(const std::filesystem::path& dir,
                                                             std::string_view name);

// The file to use for `path`: the path itself when it exists or when its directory holds no
// file of that name in another case, else that file. Readers and writers both go through it,
// so a rewrite replaces "system.dat" instead of adding "SYSTEM.DAT" beside it.
std::filesystem::path ResolveFileName(const std::filesystem::path& path);

// Reads at most `maxBytes` from the start of a file into `bytes`. False when the file cannot be
// opened or read (a file shorter than `maxBytes` is not an error).
bool ReadFilePrefix(const std::filesystem::path& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& bytes);

enum class WriteStatus {
    Ok,
    CannotCreate,   // no new file could be created beside the target
    WriteFailed,    // writing or flushing the contents failed
    CloseFailed,    // closing the written file failed
    CannotReplace,  // the new file could not be renamed over the target
};

// Writes `bytes` to a new file beside `path` and renames it over `path` once every byte is
// written and flushed. On any failure `path` is untouched and no temporary file is left.
WriteStatus WriteFileReplacing(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes);

}  // namespace zmu::sysdata
