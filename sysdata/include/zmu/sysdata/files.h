// File access shared by the system-data readers and writers.
//
// The tools work on fixed file names ("SYSTEM.DAT", "AXDE.DAT"). Linux is case-sensitive, the
// system these files come from was not: a reader that misses the exact name takes a file of the
// same name in another case from the same directory. Readers take regular files only. Writers
// replace a file only after the new contents are completely on disk, so a failed write never
// loses the old file; a set of files is replaced all or nothing.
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

// True when `path` names a directory entry of any kind: a file, a directory, a FIFO, a device
// or a symbolic link, dangling or not.
bool EntryExists(const std::filesystem::path& path);

// Opens `path` for reading when it is a regular file (a link to one is followed): a descriptor
// to close, or -1 when it is missing, cannot be opened, or is a FIFO, a device or a directory.
// The entry is checked before the open, so that no device is opened at all, and again on the
// open file, which may have been replaced in between. The open never waits for a FIFO's writer;
// the descriptor then reads like any other (blocking). Every reader of a file goes through it:
// the tools here, the compiler's sources and system data, the disassembler.
int OpenRegularFile(const std::filesystem::path& path);

// Reads at most `maxBytes` from the start of a file into `bytes`. False when the file cannot be
// opened or read, and when it is not a regular file: a FIFO, a device or a directory is refused
// before a byte is read, so that a FIFO without a writer or an endless device never blocks the
// reader (OpenRegularFile). A file shorter than `maxBytes` is not an error.
bool ReadFilePrefix(const std::filesystem::path& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& bytes);

enum class WriteStatus {
    Ok,
    CannotCreate,   // no new file could be created beside the target
    WriteFailed,    // writing or flushing the contents failed
    CloseFailed,    // closing the written file failed
    CannotReplace,  // the new file could not be renamed over the target
    NotReplaced,    // written completely, but left out because another file of its set failed
};

// Writes `bytes` to a new file beside `path` and renames it over `path` once every byte is
// written and flushed. On any failure `path` is untouched and no temporary file is left.
WriteStatus WriteFileReplacing(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes);

struct FileToWrite {
    std::filesystem::path path;
    std::span<const std::uint8_t> bytes;
};

// Replaces a set of files all or nothing; one status per file, in the order given.
//  1. Every file is written to a new file beside its target and flushed. When any of them
//     fails, every new file is removed and no target is touched.
//  2. Every existing target other than a directory keeps its old contents under a second name
//     ".NAME.old-PID-N" beside it: a copy with the same mode for a regular file, a hard link for
//     anything else. When one cannot be made, nothing is touched.
//  3. The new files are renamed over their targets in the order given. When a rename fails,
//     the targets already replaced get their old contents back from their second names (or
//     are removed when they did not exist before), in reverse order.
//  4. The second names are removed.
// Every target therefore keeps a name for its old contents until the whole set is in place. Only
// a process that dies during step 3 (or a rename back that fails) leaves a set of mixed old and
// new files; the old contents then stay under their ".old-" names.
std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files);

}  // namespace zmu::sysdata
