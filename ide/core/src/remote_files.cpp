/*
 * Gives local files and files on the controller one set of calls, and holds the text and path
 * helpers for a remote file list. The remote argument picks the side: zero goes to stdio, other
 * values to remote_, which may be null and then counts as a failed call. Handles are 64-bit
 * numbers on both sides, with 0 for a file that did not open. ReadWhole and WriteWhole build on
 * the open, read, write and close calls. The free functions turn mode words, times and names into
 * what a list or a console shows.
 */
#include "zmu/ide/remote_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zmu/files/files.h"

namespace zmu::ide {
namespace {

// Undoes the cast made in fioOpen, so it may be given local handles only. A remote handle is a
// number of the other side and no pointer here.
std::FILE* as_file(std::uint64_t file) {
    return reinterpret_cast<std::FILE*>(static_cast<std::uintptr_t>(file));
}

// Returns -1, 0 or 1. When one name is the start of the other, the shorter comes first: "ab" sorts
// before "ABC".
int compare_ignoring_case(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Indexed by bits 12 to 15 of the mode word: 4 gives d, 8 gives -, 10 gives l. Unlisted types give
// a question mark.
constexpr char kTypeChars[] = "?pc?d?b?-?l?s???";

}  // namespace

std::uint64_t FileAccess::fioOpen(int remote, const std::string& name, const char* mode) {
    if (remote) return remote_ ? remote_->open(name, mode) : 0;
    // A mode that can write, "r+" included, goes straight to fopen; plain reading takes the
    // checked way below.
    if (mode[0] != 'r' || std::strchr(mode, '+') != nullptr)
        return reinterpret_cast<std::uintptr_t>(std::fopen(name.c_str(), mode));
    // Reading takes regular files only: a FIFO or a device would block or never end.
    const int fd = files::OpenRegularFile(name);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
    // fdopen takes over the descriptor only when it succeeds. After a failure it is still ours and
    // would leak without this close.
    if (f == nullptr && fd >= 0) ::close(fd);
    return reinterpret_cast<std::uintptr_t>(f);
}

int FileAccess::fioClose(int remote, std::uint64_t file) {
    if (file == 0) return -1;
    if (remote) return remote_ ? remote_->close(file) : -1;
    return std::fclose(as_file(file));
}

std::int64_t FileAccess::fioRead(int remote, void* buffer, std::int32_t size, std::int32_t count,
                                 std::uint64_t file) {
    // The sizes are signed, and a negative one would turn into a huge count when cast to size_t
    // below.
    if (file == 0 || size <= 0 || count <= 0) return 0;
    if (remote) return remote_ ? remote_->read(buffer, size, count, file) : 0;
    return static_cast<std::int64_t>(std::fread(buffer, static_cast<std::size_t>(size),
                                                static_cast<std::size_t>(count), as_file(file)));
}

std::int64_t FileAccess::fioWrite(int remote, const void* data, std::int32_t size,
                                  std::int32_t count, std::uint64_t file) {
    if (file == 0 || size <= 0 || count < 0) return 0;
    if (remote) return remote_ ? remote_->write(data, size, count, file) : 0;
    return static_cast<std::int64_t>(std::fwrite(data, static_cast<std::size_t>(size),
                                                 static_cast<std::size_t>(count), as_file(file)));
}

// Answers 1 when the remote stat succeeds and 0 otherwise, which is the reverse of the C library's
// lstat. Local files are not looked at.
int FileAccess::fioLstat(const std::string& name) {
    RemoteEntry e;
    return remote_ && remote_->stat(name, e) ? 1 : 0;
}

// True means that the file could be opened. A read error ends the loop just as the end of the file
// does, and a text cut at limit is not marked as cut. When the open fails, text keeps its old
// content.
bool FileAccess::ReadWhole(int remote, const std::string& name, std::string& text,
                           std::size_t limit) {
    const std::uint64_t file = fioOpen(remote, name, "rb");
    if (file == 0) return false;
    text.clear();
    char chunk[65536];
    for (;;) {
        const std::int64_t n = fioRead(remote, chunk, 1, sizeof chunk, file);
        if (n <= 0) break;
        // The item size is 1, so n counts bytes. The cap keeps append inside chunk even if the
        // remote side reports more than was asked for.
        text.append(chunk, static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof chunk)));
        // The length is checked after a whole chunk is added: with a limit of 100000, two full
        // chunks make 131072 bytes, which are then cut back to 100000.
        if (text.size() >= limit) {
            text.resize(limit);
            break;
        }
    }
    fioClose(remote, file);
    return true;
}

bool FileAccess::WriteWhole(int remote, const std::string& name, std::string_view text) {
    // A local file is replaced whole, never written into: a link, a FIFO or a device is left.
    if (!remote) return files::WriteFileReplacing(name, text) == files::WriteStatus::Ok;
    const std::uint64_t file = fioOpen(remote, name, remote ? "w" : "wb");
    if (file == 0) return false;
    const std::int64_t n = text.empty() ? 0
                                        : fioWrite(remote, text.data(), 1,
                                                   static_cast<std::int32_t>(text.size()), file);
    const int closed = fioClose(remote, file);
    // A short write or a failed close counts as failure. For an empty text n is 0, so the close
    // alone decides.
    return n == static_cast<std::int64_t>(text.size()) && closed == 0;
}

// image is 1 for a plain entry, 0 for a directory and 2 for a symbolic link. A link stays a
// non-directory here even if it points to one.
TFileItem MakeFileItem(const RemoteEntry& e) {
    TFileItem item{e.name, e.size, e.mtime, e.mode, 1, false};
    const std::int32_t type = e.mode & 0xF000;
    if (type == 0x4000) {
        item.image = 0;
        item.directory = true;
    } else if (type == 0xA000) {
        item.image = 2;
    }
    return item;
}

// Directories come first, then names without regard to case. The stable sort keeps the incoming
// order of names that differ in case alone.
void SortFileItems(std::vector<TFileItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TFileItem& a, const TFileItem& b) {
        if (a.directory != b.directory) return a.directory;
        return compare_ignoring_case(a.name, b.name) < 0;
    });
}

// Builds the ten characters known from ls -l: 0100644 gives -rw-r--r-- and 041777 gives
// drwxrwxrwt. The mask 0400 moves right by one bit per column, from the owner's r to the others'
// x.
std::string ModeText(std::int32_t mode) {
    std::string t(10, '-');
    t[0] = kTypeChars[(mode >> 12) & 15];
    static constexpr char kRwx[] = "rwx";
    for (int who = 0; who < 3; ++who)
        for (int bit = 0; bit < 3; ++bit)
            if (mode & (0400 >> (3 * who + bit)))
                t[static_cast<std::size_t>(1 + 3 * who + bit)] = kRwx[bit];
    struct Special {
        int bit;
        std::size_t at;
        char set, unset;
    };
    static constexpr Special kSpecial[] = {
        {04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
    // The special bit shares its column with x. A small letter says that x is set too, a capital
    // that it is not, so this must run after the rwx loop.
    for (const Special& s : kSpecial)
        if (mode & s.bit) t[s.at] = t[s.at] == 'x' ? s.set : s.unset;
    return t;
}

namespace {
// The parts of ctime's text: weekday, month, day, hour, minute, second, year.
struct TimeParts {
    // Seven characters and the terminator, to match the %7s widths in split_time.
    char weekday[8] = {}, month[8] = {}, day[8] = {}, hour[8] = {}, minute[8] = {}, second[8] = {},
         year[8] = {};
};
TimeParts split_time(std::int32_t time) {
    TimeParts p;
    const std::time_t t = time;
    char buffer[64] = {};
    std::tm tm{};
    // If the time cannot be converted, the parts stay empty and the callers print blanks.
    if (localtime_r(&t, &tm) == nullptr ||
        std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &tm) == 0)
        return p;
    std::sscanf(buffer, "%7s %7s %7s %2[0-9]:%2[0-9]:%2[0-9] %7s", p.weekday, p.month, p.day,
                p.hour, p.minute, p.second, p.year);
    return p;
}
}  // namespace

std::string DateText(std::int32_t time) {
    const TimeParts p = split_time(time);
    char text[64];
    std::snprintf(text, sizeof text, "%4s %4s %4s %4s", p.weekday, p.month, p.day, p.year);
    return text;
}

std::string TimeText(std::int32_t time) {
    const TimeParts p = split_time(time);
    return std::string(p.hour) + ":" + p.minute;
}

// "/a/b" gives "/a", "/a" gives "/", "a/b" gives "a", and a bare "a" gives kServiceRoot.
std::string RemoveLastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string out(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash));
    if (!out.empty()) return out;
    return path.starts_with('/') ? "/" : std::string(kServiceRoot);
}

// An absolute name is kept. From a relative one the last part is used, so "a/b" gives "b", while
// "a/" and an empty name give kServiceRoot.
std::string RemoteStartPath(std::string_view name) {
    if (name.starts_with('/')) return std::string(name);
    const std::size_t slash = name.rfind('/');
    const std::string_view bare = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return bare.empty() ? std::string(kServiceRoot) : std::string(bare);
}

std::string UnlistedDirectoryText(std::string_view path, bool dropped_online, bool offline) {
    std::string text = "\"" + std::string(path) + "\" cannot be listed on the controller.";
    if (dropped_online) text += " The web service refused it, which ended the online mode.";
    if (offline)
        text +=
            " AXDE is in demo mode: press Reconnect on the project window's Web Services page to go"
            " online again.";
    if (dropped_online)
        text += " Names without a leading \"/\" lie in the service's own folder (\".\").";
    return text;
}

bool ServiceCanCheck(std::string_view name) {
    if (name.empty() || name.starts_with('/')) return false;
    std::size_t start = 0;
    // Compares whole components, so "a/../b" is refused but "a..b" passes. After the last
    // component start becomes size + 1, which ends the loop.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        if (name.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

std::string UncheckedNameText(std::string_view caption, std::string_view name) {
    return std::string(caption) + " \"" + std::string(name) +
           "\" cannot be checked: the web service answers only for names inside its folder.";
}

std::string JoinPath(std::string_view path, std::string_view name) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out + std::string(name);
}

bool IsRegularFile(std::int32_t mode) {
    return (mode & 0xF000) == 0x8000;
}

void ApplyConsoleChunk(std::vector<std::string>& lines, std::string_view chunk) {
    // The last line is still open and the chunk goes on from it, so a line may arrive in pieces.
    // CR ends a line and LF is skipped, which makes CR LF one line end: "ab", CR, LF, "cd" gives
    // two lines.
    std::string current = lines.empty() ? std::string() : lines.back();
    const auto store = [&] {
        if (lines.empty())
            lines.push_back(current);
        else
            lines.back() = current;
    };
    for (const char c : chunk) {
        if (c == 8) {
            if (!current.empty()) current.pop_back();
        } else if (c == 10) {
        } else if (c == 13) {
            store();
            lines.emplace_back();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) store();
}

}  // namespace zmu::ide
