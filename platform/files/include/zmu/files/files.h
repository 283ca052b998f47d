// Reading and replacing files safely: the one place every program of the system opens a file it
// was named to read, and writes a file it replaces.
//
// Readers take regular files only (a link to one is followed): a FIFO, a device, a folder or a
// socket is refused before a byte is read, so that no reader blocks on a FIFO without a writer or
// reads an endless device.
//
// Writers never write into an existing entry. They refuse a target that exists and is not a
// regular file (a symbolic link, a FIFO, a device, a folder, a socket), write a new file of their
// own beside the target, flush it, and only then rename it over the target. The new file has a
// unique name and is created with O_CREAT | O_EXCL | O_NOFOLLOW, so an entry planted under a
// predictable name ("FILE.part", "FILE.tmp") is never written through. A file the writer creates
// gets the mode 0666 under the umask; a file it replaces keeps its mode, and its owner where the
// process may set it. A target the process may not write (read-only) is refused. On any failure
// the old target is untouched and no new file is left behind; the new file of a writer that died
// is removed by the next write of its target.
//
// Readers and writers also work below a folder descriptor (`dir`, name), for code that keeps a
// folder of its own open (the controller's files, an archive being unpacked, a sandbox).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::files {

// ---- Entries ------------------------------------------------------------------------------------

enum class EntryKind { Missing, Regular, Folder, SymbolicLink, Fifo, Device, Socket, Other };

// What `path` itself is; a symbolic link is not followed.
EntryKind KindOf(const std::filesystem::path& path);

// The entry kind in a message: "a regular file", "a folder", "a FIFO", "a device"...
std::string_view KindName(EntryKind kind);

// True when `path` names a directory entry of any kind: a file, a folder, a FIFO, a device or a
// symbolic link, dangling or not.
bool EntryExists(const std::filesystem::path& path);

// ---- Readers ------------------------------------------------------------------------------------

// Opens `path` for reading when it is a regular file (a link to one is followed): a descriptor to
// close, or -1 when it is missing, cannot be opened, or is a FIFO, a device, a folder or a socket.
// The entry is checked before the open, so that no device is opened at all, and again on the
// open file, which may have been replaced in between. The open never waits for a FIFO's writer;
// the descriptor then reads like any other (blocking).
int OpenRegularFile(const std::filesystem::path& path);

// OpenRegularFile as a stream for reading ("rb"); null when refused or not opened.
std::FILE* OpenRegularStream(const std::filesystem::path& path);

// Reads at most `maxBytes` from the start of a regular file into `bytes` (OpenRegularFile). False
// when the file cannot be opened or read. A file shorter than `maxBytes` is not an error.
bool ReadFilePrefix(const std::filesystem::path& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& bytes);

enum class ReadStatus {
    Ok,
    Missing,     // no entry of that name
    NotRegular,  // a FIFO, a device, a folder or a socket (also behind a link)
    TooLarge,    // more than the bound
    ReadFailed,  // it could not be opened or read
};

// Reads the whole regular file `path` of at most `maxBytes` bytes into `bytes`; anything else is
// refused unread (beyond the bound: unread past it).
ReadStatus ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                           std::vector<std::uint8_t>& bytes);
ReadStatus ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                           std::string& text);

// ---- Readers below a folder descriptor ----------------------------------------------------------

// What a reader takes besides a regular file.
struct ReadRules {
    bool follow_link = true;   // a symbolic link to a regular file is read (false: refused)
    bool single_link = false;  // a file of more than one name (a hard link) is refused
};

// Opens the regular file `name` below the folder `dir` (AT_FDCWD: the current folder, and then
// `name` may be any path) of at most `maxBytes` bytes for reading: the descriptor (blocking,
// close on exec) in `fd` and its size in `size`. The entry is checked before the open, so that no
// device is opened at all and no FIFO waited on, and again on the open file. NotRegular, TooLarge,
// Missing or ReadFailed (errno set) with `fd` -1.
ReadStatus OpenRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, int& fd, std::uint64_t& size);
// The whole file so opened, read into `bytes` (a file that grew past the bound is TooLarge).
ReadStatus ReadRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, std::vector<std::uint8_t>& bytes);
ReadStatus ReadRegularFileAt(int dir, const std::string& name, std::size_t maxBytes,
                             ReadRules rules, std::string& text);

// Why a read failed, for a message after the file's name: "is a FIFO, not a regular file",
// "is larger than 1048576 bytes", "does not exist"...
std::string ReadFailureText(const std::filesystem::path& path, ReadStatus status,
                            std::size_t maxBytes);

// ---- Writers ------------------------------------------------------------------------------------

// A name for a new file of our own beside the file named `name` (a name without a folder):
// ".NAME.KIND-PID-N-RANDOM", unique to this process and call, NAME cut so that the whole stays
// within the file system's limit. For writers that work below a folder descriptor.
std::string SiblingFileName(std::string_view name, std::string_view kind);

enum class WriteStatus {
    Ok,
    NotRegular,       // the target exists and is not a regular file: it is left alone
    ReadOnly,         // the target is a regular file this process may not write: it is left alone
    CannotCreate,     // no new file could be created beside the target
    WriteFailed,      // writing or flushing the contents failed
    CloseFailed,      // closing the written file failed
    CannotReplace,    // the new file could not be renamed over the target
    CannotKeepOwner,  // the replaced file could not keep its owner, group or setgid bit: left alone
    NotReplaced,      // written completely, but left out because another file of its set failed
};

// Why a write failed, for a message after the target's name: "is a FIFO, not a regular file",
// "cannot be written: No space left on device"... `error` is the errno of the failure.
std::string WriteFailureText(const std::filesystem::path& path, WriteStatus status, int error);

// Ok when `path` is missing or a regular file this process may write; NotRegular for any other
// entry (a symbolic link too: it is not followed), ReadOnly for a regular file without write
// permission for this process (access(W_OK), the rule of the IDE's saves: "No sufficient
// permission").
WriteStatus CheckWriteTarget(const std::filesystem::path& path);
// The same with the errno of a refusal in `error` (EACCES, EROFS), for WriteFailureText.
WriteStatus CheckWriteTarget(const std::filesystem::path& path, int& error);

struct WriteOptions {
    // Flush the contents to the disk (fsync) before the rename, so that the target holds the old
    // or the new contents after a crash. Without it the new file is only written out; an older
    // target is then exchanged with it and removed, so that the file system is not asked to
    // write it out either (ext4 does that for a rename over an existing file).
    bool sync = true;
    // A target of more than one name (a hard link) is refused like a symbolic link, for writers
    // that keep a folder of files of their own (the controller's files, an unpacked archive).
    bool single_link = false;
    // The new file is opened for reading too (a stream opened "w+").
    bool readable = false;
    // The mode of a new target, under the umask (a replaced one keeps its own).
    unsigned new_mode = 0666;
};

// One file being replaced, written as a stream: Open checks the target and creates the new file
// beside it, Write (or writes to fd()) fill it, Commit puts it in place. A file that is not
// committed is removed by Discard or the destructor, and the target stays as it was.
//
// The writer works below a descriptor of the target's folder, taken once at Open, so that the
// new file, the checks and the rename all concern the same folder. A new file is created under
// ".NAME.new-PID-N-RANDOM" and held under an exclusive lock (flock) while it is written; a new
// file of the same target left by a writer that died (its process is gone and its lock free) is
// removed by the next Open. The new file is created open to its owner alone and gets its last
// mode only once its contents are in place (Commit): no other user can open it meanwhile. A
// replaced file keeps its mode, owner, group and setgid bit; where this process may not give
// them (a member of the file's group who is not its owner), Open or Commit fails
// (CannotKeepOwner) and the target is left as it is. A new target gets `new_mode` under the umask.
class ReplacingFile {
  public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;

    WriteStatus Open(const std::filesystem::path& target, WriteOptions options = {});
    // The same for the file `name` (a name without a folder) below the folder `dir`, which the
    // writer duplicates (the caller keeps its own descriptor).
    WriteStatus OpenAt(int dir, std::string_view name, WriteOptions options = {});
    bool is_open() const { return fd_ >= 0; }
    // The new file's descriptor (for pwrite and the like); -1 when none is open.
    int fd() const { return fd_; }
    // Hands a descriptor of the new file to the caller (a stream of its own), who closes it
    // before Commit; Commit then gives the file its mode and puts it in place without flushing
    // it. -1 when none is open (or one was handed already).
    int TakeFd();
    // Appends `bytes`; false when the write failed (and then Commit fails too).
    bool Write(std::span<const std::uint8_t> bytes);
    bool Write(std::string_view text);
    // Marks the contents as failed, for callers that write through fd() themselves.
    void Fail(int error);
    // Flushes, closes and renames the new file over the target. On failure the new file is
    // removed and the target stays as it was.
    WriteStatus Commit();
    void Discard();
    // The errno of the last failure (0 when none).
    int error() const { return error_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temp_; }

  private:
    WriteStatus Fails(WriteStatus status, int error);
    WriteStatus Begin(int dir, std::string_view name);
    void MoveFrom(ReplacingFile& other) noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int dir_ = -1;           // the target's folder
    std::string name_;       // the target's name in it
    std::string temp_name_;  // the new file's name in it
    bool taken_ = false;     // the caller took the descriptor
    int fd_ = -1;
    unsigned mode_ = 0;  // the mode the file gets once written
    int error_ = 0;
    bool failed_ = false;
    WriteOptions options_;
};

// Writes `bytes` to a new file beside `path` and renames it over `path` once every byte is
// written and flushed. On any failure `path` is untouched and no new file is left.
WriteStatus WriteFileReplacing(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes);
WriteStatus WriteFileReplacing(const std::filesystem::path& path, std::string_view text);
// The same with the errno of a failure in `error`.
WriteStatus WriteFileReplacing(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes, int& error);
WriteStatus WriteFileReplacing(const std::filesystem::path& path, std::string_view text,
                               int& error);
// The same for the file `name` below the folder `dir`.
WriteStatus WriteFileReplacingAt(int dir, std::string_view name,
                                 std::span<const std::uint8_t> bytes, int& error,
                                 WriteOptions options = {});

// A text printed into a stream in memory (for writers that print with fprintf) and then put in
// place of a file whole with WriteFileReplacing.
class CollectedText {
  public:
    CollectedText();
    ~CollectedText();
    CollectedText(const CollectedText&) = delete;
    CollectedText& operator=(const CollectedText&) = delete;
    // The stream to print into; null when no memory could be had.
    std::FILE* stream() const { return stream_; }
    // Ends the stream and replaces `path` with the text; NotRegular etc. as WriteFileReplacing,
    // WriteFailed when the stream failed.
    WriteStatus WriteTo(const std::filesystem::path& path, int* error = nullptr);

  private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_ = nullptr;
};

struct FileToWrite {
    std::filesystem::path path;
    std::span<const std::uint8_t> bytes;
};

// Replaces a set of files all or nothing; one status per file, in the order given.
//  1. Every target must be missing or a regular file; otherwise nothing is written.
//  2. Every file is written to a new file beside its target and flushed. When any of them
//     fails, every new file is removed and no target is touched.
//  3. Every existing target keeps its old contents under a second name ".NAME.old-..." beside
//     it (a copy with its mode, which works on file systems without hard links too).
//  4. The new files are renamed over their targets in the order given. When a rename fails,
//     the targets already replaced get their old contents back from their second names (or
//     are removed when they did not exist before), in reverse order.
//  5. The second names are removed.
// Only a process that dies during step 4 (or a rename back that fails) leaves a set of mixed old
// and new files; the old contents then stay under their ".old-" names until the next write of
// that file, once the process that left them is gone.
std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files);
// The same, with the reason of each file's failure in `errors` (an errno value, 0 where there is
// none: the file was written, or left as it is because another one failed), for
// WriteFailureText.
std::vector<WriteStatus> WriteFilesReplacing(std::span<const FileToWrite> files,
                                             std::vector<int>& errors);

// ---- Logs ---------------------------------------------------------------------------------------

// Opens `path` for writing in place, for a log or a trace written as it goes: created (0666 under
// the umask) when missing, emptied (or, with `append`, appended to) when it is a regular file of
// one name. Any other entry (a symbolic link, a hard link, a FIFO, a device, a folder) is refused
// without waiting: a FIFO without a reader never blocks the caller, and nothing is written
// through a second name into another file. A read-only file is refused (ReadOnly). Ok with the
// descriptor in `fd` (blocking, close on exec), NotRegular, or CannotCreate with errno set.
WriteStatus OpenLogFile(const std::filesystem::path& path, bool append, int& fd);
// The same as a stream; null when refused, with the status in `status` when given.
std::FILE* OpenLogStream(const std::filesystem::path& path, bool append,
                         WriteStatus* status = nullptr);

namespace testing {
// Called before each rename over a target, so that tests can change the target in between.
using BeforeRename = void (*)(const std::filesystem::path& target);
void SetBeforeRename(BeforeRename hook);
// Called as soon as a new file is created below the folder `dir` under `name`, before anything
// else is done to it, so that tests can see its first mode.
using AfterCreate = void (*)(int dir, const std::string& name);
void SetAfterCreate(AfterCreate hook);
}  // namespace testing

}  // namespace zmu::files
