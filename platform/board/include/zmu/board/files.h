// The board's file system as the controller sees it: folders opened step by step, files below
// folder descriptors read and replaced through the system's one reader and writer (zmu/files),
// and the descriptor calls of an open file. Controller code reaches files only from here.
//
// Every result is 0 (or a count, a descriptor, a size) or -errno. A file read or written is a
// regular file: a link, a FIFO, a device or a folder in its place is refused with -EPERM before
// anything is opened or written, and nothing ever waits on a FIFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::board {

// ---- Folders ------------------------------------------------------------------------------------

// The folder `path`, created (0700) when missing and `create`; never through a link at its last
// step. A descriptor or -errno.
int open_folder(const char* path, bool create);
// The folder `name` below the folder `dir`, created (0755) when missing and `create`; never
// through a link. A descriptor or -errno.
int open_folder_at(int dir, const char* name, bool create);
// Closes a folder or a file.
void close_file(int fd);

// ---- Reading ------------------------------------------------------------------------------------

// Which files a reader takes: `own` ones only (no link followed, no file of more than one name),
// or any regular file, a link to one followed.
enum class FileRule { Own, Any };

// Opens the regular file `name` below `dir` for reading: a descriptor (blocking) or -errno
// (-ENOENT missing, -EPERM no regular file of the rule).
int open_file_at(int dir, const char* name, FileRule rule);
// Reads the whole regular file `name` below `dir` (AT_FDCWD: `name` a path) of at most `max`
// bytes into `bytes`: 0, -ENOENT, -EPERM (no regular file of the rule), -EFBIG (larger), -errno.
int read_file_at(int dir, const char* name, FileRule rule, std::size_t max, std::string& bytes);
// The same for a path, any regular file (a link to one followed).
int read_file(const char* path, std::size_t max, std::string& bytes);
// Reads up to `length` bytes at `position` of an open file: the count or -errno.
long read_at(int fd, void* buffer, std::size_t length, std::int64_t position);
// Writes all `length` bytes at `position` of an open file: `length` or -errno.
long write_at(int fd, const void* buffer, std::size_t length, std::int64_t position);
// The size of an open file, or -errno.
std::int64_t file_size(int fd);
// True when `path` is a regular file of one name (not a link).
bool is_own_file(const char* path);
// The regular files (not links) whose names end in `extension` anywhere below the folder `path`,
// as paths relative to it, in the order the folders list them: 0 or -errno.
int find_files(const char* path, std::string_view extension, std::vector<std::string>& found);

// ---- Writing ------------------------------------------------------------------------------------

// A file that replaces `name` below a folder: written under a name of its own beside it and put
// in place whole by commit(); dropped (the old file stays) by discard() or the destructor.
class ReplacingFile {
  public:
    // 0 or -errno (-EPERM: the target is no regular file of the rule, and is left as it is).
    int open(int dir, const char* name, FileRule rule);
    // The new file's descriptor for write_at(); -1 when none is open.
    int fd() const;
    bool is_open() const;
    // Flushes and renames the new file over the target: 0 or -errno.
    int commit();
    void discard();

  private:
    zmu::files::ReplacingFile file_;
};

// Replaces `name` below `dir` with `bytes` as ReplacingFile does: 0 or -errno.
int write_file_at(int dir, const char* name, std::string_view bytes, FileRule rule);

// Renames `from` below `dir` to `to` (with `keep_existing`, never over an existing entry): 0 or
// -errno.
int rename_at(int dir, const char* from, const char* to, bool keep_existing);
// Removes the file `name` below `dir`: 0 or -errno.
int remove_at(int dir, const char* name);

}  // namespace zmu::board
