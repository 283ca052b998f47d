// Files on the controller: the file-access switch between the C library and the connection's
// remote file functions, the remote directory listing with its sort and mode texts, the path
// rules of the remote browser, and the console's text rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::ide {

// One entry of a remote directory listing (the fields of `EntryDetails` that the IDE uses).
struct RemoteEntry {
    std::string name;
    std::int32_t mode = 0;
    std::int32_t size = 0;
    std::int32_t mtime = 0;
};

// The remote file functions of the connection (web-service library, or a test's own).
class RemoteFileSystem {
  public:
    virtual ~RemoteFileSystem() = default;
    virtual std::uint64_t open(const std::string& name, const char* mode) = 0;
    virtual int close(std::uint64_t file) = 0;
    virtual std::int64_t read(void* buffer, std::int32_t size, std::int32_t count,
                              std::uint64_t file) = 0;
    virtual std::int64_t write(const void* data, std::int32_t size, std::int32_t count,
                               std::uint64_t file) = 0;
    // Listing of a directory (empty when it cannot be read) and the entry of one path.
    virtual std::vector<RemoteEntry> list(const std::string& directory) = 0;
    virtual bool stat(const std::string& name, RemoteEntry& entry) = 0;
    virtual int remove(const std::string& name) = 0;
};

// The file-access switch: `remote` 0 the C library, 1 the remote file system (when there is
// none, every remote call fails with 0).
class FileAccess {
  public:
    explicit FileAccess(RemoteFileSystem* remote = nullptr) : remote_(remote) {}
    void set_remote(RemoteFileSystem* remote) { remote_ = remote; }
    RemoteFileSystem* remote() const { return remote_; }

    std::uint64_t fioOpen(int remote, const std::string& name, const char* mode);
    int fioClose(int remote, std::uint64_t file);
    std::int64_t fioRead(int remote, void* buffer, std::int32_t size, std::int32_t count,
                         std::uint64_t file);
    std::int64_t fioWrite(int remote, const void* data, std::int32_t size, std::int32_t count,
                          std::uint64_t file);
    int fioLstat(const std::string& name);

    // Whole-file helpers of the editor: the text of a file (false when it cannot be opened) and
    // a write that is true only when every byte was written and the file closed.
    bool ReadWhole(int remote, const std::string& name, std::string& text, std::size_t limit);
    bool WriteWhole(int remote, const std::string& name, std::string_view text);

  private:
    RemoteFileSystem* remote_;
};

// `TFileItem`: one row of the remote browser.
struct TFileItem {
    std::string name;
    std::int32_t size = 0;
    std::int32_t mtime = 0;
    std::int32_t mode = 0;
    std::int32_t image = 1;  // 0 directory, 2 symbolic link, 1 anything else
    bool directory = false;
};
TFileItem MakeFileItem(const RemoteEntry& e);
// Directories first, each group by name without regard to case.
void SortFileItems(std::vector<TFileItem>& items);
// The 10-character mode text ("-rwxr-xr-x").
std::string ModeText(std::int32_t mode);
// The date and time columns from a time: "%4s %4s %4s %4s" of weekday, month, day and year,
// and "hh:mm".
std::string DateText(std::int32_t time);
std::string TimeText(std::int32_t time);
// The folder that the web service serves: the controller resolves a name without a leading '/'
// in it (a service may refuse names outside it, "/" included).
inline constexpr std::string_view kServiceRoot = ".";
// Deletes from the last '/' to the end; an empty result becomes "/" for an absolute path and
// the service's folder for a relative one.
std::string RemoveLastComponent(std::string_view path);
// Where the remote browser starts for a file name: an absolute name as it is, else its bare name
// in the service's folder (the folder itself for an empty name).
std::string RemoteStartPath(std::string_view name);
// The browser's line for a directory that listed nothing (a readable one lists at least "." and
// ".."); `dropped_online` when the refusal ended the online mode, `offline` when the IDE is not
// online now (the line then names the way back).
std::string UnlistedDirectoryText(std::string_view path, bool dropped_online, bool offline);
// Whether the web service can answer an existence test for a name: one inside its folder (not
// empty, no leading '/', no ".." part). It refuses every other name, and a refused call ends the
// online mode through the library's error routine, so such names are not asked about.
bool ServiceCanCheck(std::string_view name);
// The line that tells why a name was not tested on the controller.
std::string UncheckedNameText(std::string_view caption, std::string_view name);
// path + name, with a '/' between unless the path ends in one.
std::string JoinPath(std::string_view path, std::string_view name);
bool IsRegularFile(std::int32_t mode);

// The console window's memo: applies one chunk of bytes from the controller's console.
// Backspace removes the last character of the current line, line feed is ignored, carriage
// return closes the line; lines hold the memo (the last one is the current line).
void ApplyConsoleChunk(std::vector<std::string>& lines, std::string_view chunk);
inline constexpr std::size_t kConsoleChunk = 400;

}  // namespace zmu::ide
