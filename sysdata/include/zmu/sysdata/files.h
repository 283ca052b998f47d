// File access shared by the system-data readers and writers.
//
// The tools work on fixed file names ("SYSTEM.DAT", "AXDE.DAT"). Linux is case-sensitive, the
// system these files come from was not: a reader that misses the exact name takes a file of the
// same name in another case from the same directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::sysdata {

// `dir`/`name` when it exists; else the first entry of `dir` (in byte order of the names) whose
// name equals `name` ignoring ASCII case; else nothing.
std::optional<std::filesystem::path> FindFileCaseInsensitive(const std::filesystem::path& dir,
                                                             std::string_view name);

// The file to use for `path`: the path itself when it exists or when its directory holds no
// file of that name in another case, else that file. Readers and writers both go through it,
// so a rewrite replaces "system.dat" instead of adding "SYSTEM.DAT" beside it.
std::filesystem::path ResolveFileName(const std::filesystem::path& path);

// Every reader and writer of the tools is the system's shared one (zmu/files/files.h): readers
// take regular files only, writers replace a file by a new one renamed over it and never touch a
// target that is no regular file.
using files::EntryExists;
using files::FileToWrite;
using files::OpenRegularFile;
using files::ReadFilePrefix;
using files::WriteFileReplacing;
using files::WriteFilesReplacing;
using files::WriteStatus;

}  // namespace zmu::sysdata
