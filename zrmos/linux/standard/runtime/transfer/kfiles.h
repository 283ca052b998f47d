// The controller's file services: one file name, one open file at a time, in the controller's
// file folder (the folder the board exports as `files_dir`, the card's state directory's
// "files", in place of /tmp).
//
// Nothing leaves the folder: a name is a plain name of the rule in zmu/wire/filename.h (no "/",
// "\\", "..", nothing outside [A-Za-z0-9._-]); files are opened relative to the folder, which
// must itself be a directory and no symbolic link, with O_NOFOLLOW, and only regular files with
// a single link are taken (a link planted in the folder is refused, never followed). A file is
// written under a name of its own and takes its name only when `commitfile` ends the write: a
// write that fails or is cut short leaves the old file whole. An open while a file is open closes
// that one first (a write not committed is dropped). All services run inside host commands under
// mxi_mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zmu::runtime {

inline constexpr std::size_t kTargetFileNameSize = 256;

// The current file name (without folder), set by linux_wrfilename.
extern char TargetFileName[kTargetFileNameSize];

// Takes `name` as the current file name: 0; -1 (nothing changed) for a name of 256 characters or
// more or one outside the name rule.
int linux_wrfilename(const char* name);

enum class FileAccess {
    Read,   // an existing regular file, from its start
    Write,  // a new empty file (0644 under the umask; a replaced file keeps its mode) that
            // replaces the old one on commitfile
};

// Opens the current file: 1, or 0 after the message "Error: File %s cannot be accessed!" (no
// file open then). A file already open is closed first.
int openfile(FileAccess access);
// Closes the open file (nothing when none is open); a file being written is dropped; 0.
int closefile();
// Ends the write of the open file: it takes its name in place of any old file of that name. 0, or
// a negative error number after a message (the file is dropped then). Closes a file open for
// reading like closefile.
int commitfile();
bool FileOpen();
// Up to `length` bytes at the position, which advances: bytes read, 0 at the end of the file or
// with no file open, or a negative error number.
long readFromFile(void* buffer, std::size_t length);
// `length` bytes at the position, which advances: bytes written (`length`), 0 with no file open,
// or a negative error number.
long writeToFile(const void* buffer, std::size_t length);
// Size of the open file in bytes, or -1.
std::int64_t OpenFileSize();

// Writes `text` as the whole content of the file `name` in the folder (the output of a built-in
// command): 0, or a negative error number after a message.
int WriteWholeFile(const char* name, const std::string& text);

// Closes the open file and forgets the name (module start and stop).
void FileServicesReset();

}  // namespace zmu::runtime
