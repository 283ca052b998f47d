// Source files: the reader of a file in pieces, the paths of sources written for the original
// platform, and the scanner's file frames (opening the main source and include files, reading
// their lines, leaving them, and where the scanner stands).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "scanner.h"

#include "scanner_tables.h"
#include "zmu/sysdata/files.h"

namespace zmu::compiler {

namespace {

// Directories count as existing too; stat follows links, so a link to nothing counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The source is left with descriptor -1 and an empty range, so its destructor does not close the
// descriptor that now belongs to this reader.
SourceReader::SourceReader(SourceReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)) {}

SourceReader::~SourceReader() {
    Close();
}

void SourceReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The first piece is read at once, so a failing read is told here as well as a failing open. An
// empty file opens with success and has nothing available.
bool SourceReader::Open(const std::string& path) {
    Close();
    begin_ = end_ = 0;
    fd_ = sysdata::OpenRegularFile(path);
    if (fd_ < 0) return false;
    // The buffer is made once and kept when the reader opens another file. The extra characters
    // hold the zeros that Fill writes behind a completely full buffer.
    if (buffer_ == nullptr)
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kLineReadSlack + 1);
    return Fill(kBufferSize);
}

// The unread rest moves to the front and the buffer is filled up behind it; the file is closed
// at its end. A 0 is kept after the last character read.
bool SourceReader::Fill(std::size_t want) {
    // After the end of the file this returns true with fewer than `want` characters, so callers
    // check Available() themselves. `want` must not exceed kBufferSize: a read of zero bytes would
    // be taken for the end of the file.
    if (Available() >= want || fd_ < 0) return true;
    if (begin_ > 0) {
        // The ranges may overlap, hence memmove. Pointers taken from Data() before this point no
        // longer show the same text.
        std::memmove(buffer_.get(), buffer_.get() + begin_, Available());
        end_ -= begin_;
        begin_ = 0;
    }
    bool ok = true;
    while (end_ < want) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, kBufferSize - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the file and a success, a negative count a failure; both close
            // the file.
            ok = n == 0;
            Close();
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    // The 0 and the characters that may be read after it (kLineReadSlack) are defined; the
    // rest of the buffer is not touched before the file fills it.
    std::memset(buffer_.get() + end_, 0, kLineReadSlack + 1);
    return ok;
}

// On a read error the result is false, but `text` keeps what was read up to then.
bool ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = sysdata::OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    // The size only saves reallocations; the loop reads to the real end whatever fstat says.
    if (::fstat(fd, &st) == 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Source paths

std::string FindPathIgnoringCase(const std::string& path) {
    // A path that exists as spelled wins. Otherwise each component is matched in turn: with
    // inc/foo.h on disk, Inc/Foo.H finds inc in ".", then foo.h in inc/. If a component has no
    // match, the path comes back unchanged, so that opening it fails under the name the program
    // used.
    if (path.empty() || Exists(path)) return path;
    std::string current = path[0] == '/' ? "/" : "";
    std::size_t start = current.size();
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        const bool last = end == path.size();
        // Doubled slashes and a slash at the end give empty components, which are skipped.
        if (!component.empty()) {
            std::string candidate = current + component;
            if (!Exists(candidate)) {
                DIR* dir = ::opendir(current.empty() ? "." : current.c_str());
                if (dir == nullptr) return path;
                bool found = false;
                while (const dirent* entry = ::readdir(dir)) {
                    // Of several entries that differ only in case, the first one readdir delivers
                    // is taken.
                    if (CompareWords(entry->d_name, component, true) == 0) {
                        candidate = current + entry->d_name;
                        found = true;
                        break;
                    }
                }
                ::closedir(dir);
                if (!found) return path;
            }
            current = candidate;
            if (!last) current += '/';
        }
        start = end + 1;
    }
    return current;
}

// A bare name is looked for beside the including file: a.h included from src/main.c becomes
// src/a.h. A name with a slash is left as it is. The length limit applies to the joined path.
std::optional<std::string> ResolveSourcePath(std::string_view name, std::string_view relativeTo) {
    std::string path = NormalizeSourceName(name);
    if (path.find('/') == std::string::npos) {
        const std::size_t slash = relativeTo.rfind('/');
        if (slash != std::string_view::npos) path.insert(0, relativeTo.substr(0, slash + 1));
    }
    if (path.size() > kPathMax) return std::nullopt;
    return FindPathIgnoringCase(path);
}

// ---------------------------------------------------------------------------------------------
// The scanner's file frames

Scanner::Scanner(ScannerHost& host, ErrorRecorder& errors) : host_(host), errors_(errors) {
    // Location compares place_.frame with the address of a frame. With room for the maximum depth,
    // which PushInclude enforces, pushing never moves the frames already there.
    frames_.reserve(kMaxSourceFrames);
}

void Scanner::Reset() {
    frames_.clear();
    flags_ = ScanFlags{};
    postInclude_.clear();
    postIncludeRead_ = false;
    token_ = kTokEndOfSource;
    identifierKey_ = NameKey{};
    integer_ = 0;
    double_ = 0.0;
    string_.clear();
}

void Scanner::CloseAll() {
    frames_.clear();
}

// The hooks are asked first: a window number of 0 or more means the text comes from an editor and
// no file is opened. The frame is pushed only after success, so a failure leaves the stack as it
// was.
bool Scanner::OpenFrame(std::string name, OpenFileKind kind) {
    Frame frame;
    const int window = kind == OpenFileKind::MainSource ? host_.hooks().OpenMainSource()
                                                        : host_.hooks().OpenInclude(name);
    if (window >= 0) {
        frame.editor = true;
        frame.window = window;
    } else if (!frame.source.Open(name)) {
        errors_.Report(kErrOpenFile, OpenFileText(kind, name));
        return false;
    }
    frame.kind = kind;
    frame.name = std::move(name);
    frames_.push_back(std::move(frame));
    return true;
}

bool Scanner::Init(std::string_view mainSource) {
    frames_.clear();
    std::string name = NormalizeSourceName(mainSource);
    if (name.size() > kPathMax) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::MainSource, mainSource));
        return false;
    }
    return OpenFrame(FindPathIgnoringCase(name), OpenFileKind::MainSource);
}

// A name that is too long leaves `path` empty and is reported like a file that cannot be opened,
// with the name as written.
bool Scanner::PushInclude(std::string_view name) {
    if (!Ok()) return false;
    if (frames_.size() >= static_cast<std::size_t>(kMaxSourceFrames)) {
        errors_.Report(kErrTooManyNestedFiles);
        return false;
    }
    std::optional<std::string> path;
    if (name.size() <= kIncludeNameMax)
        path = ResolveSourcePath(name, frames_.empty() ? std::string_view{} : Top().name);
    if (!path) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Include, name));
        return false;
    }
    return OpenFrame(std::move(*path), OpenFileKind::Include);
}

// Clearing the mark lets the new file be read once, even if an earlier one was already read.
void Scanner::SetPostInclude(std::string_view name) {
    postInclude_ = name;
    postIncludeRead_ = false;
}

// False means the end of the source or a reported error; LeaveFrame tells them apart through Ok().
bool Scanner::FillLine(Frame& f) {
    if (f.editor) {
        const int n = host_.hooks().ReadLine(f.window, f.line, f.buffer.data(),
                                             static_cast<int>(kLineBufferSize));
        if (n == 0) return false;
        ++f.line;
        if (n < 0 || n > static_cast<int>(kLineBufferSize)) {
            errors_.Report(kErrLineTooLong);
            return false;
        }
        f.chars = f.buffer.data();
        // n may equal kLineBufferSize, so the buffer needs one element more than the size given to
        // the hook.
        f.buffer[static_cast<std::size_t>(n)] = 0;
        f.length = n;
        f.pos = 0;
        return true;
    }
    // Refilling before the search for the line feed means that a line is split only when it is
    // longer than kFileReadPiece or the file ends.
    if (f.source.Available() < kFileReadPiece && !f.source.Fill(kFileReadPiece)) {
        errors_.Report(kErrOpenFile, OpenFileText(f.kind, f.name));
        return false;
    }
    if (f.source.Available() == 0) return false;
    // Up to the line feed, in pieces of at most kFileReadPiece characters.
    const std::size_t piece = std::min(kFileReadPiece, f.source.Available());
    const char* start = f.source.Data();
    const void* feed = std::memchr(start, '\n', piece);
    const std::size_t n = feed != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1
                              : piece;
    // A piece that goes on with the line before it is no line of its own: the lines and the
    // columns stay those of the file.
    if (f.midLine) {
        // f.length is still that of the previous piece. If pieces held 100 characters, a line of
        // 250 would give lineStart 0, 100 and 200 under one line number.
        f.lineStart += f.length;
    } else {
        ++f.line;
        f.lineStart = 0;
    }
    f.midLine = feed == nullptr;
    // The line is not copied: it points into the reader's buffer and holds until this frame is
    // filled again.
    f.chars = start;
    f.source.Consume(n);
    f.length = static_cast<int>(n);
    f.pos = 0;
    return true;
}

// True means that there is a frame to go on reading. The main frame is never popped here; the
// post-include file is pushed on top of it once the main source has ended.
bool Scanner::LeaveFrame() {
    if (!Ok() || frames_.empty()) return false;
    if (frames_.size() > 1) {
        frames_.pop_back();
        return true;
    }
    if (!postInclude_.empty() && !postIncludeRead_) {
        // Marked before the push, so that returning to the ended main frame does not include the
        // file again.
        postIncludeRead_ = true;
        return PushInclude(postInclude_);
    }
    return false;
}

SourceLocation Scanner::Location(bool mainSource) const {
    SourceLocation where;
    if (frames_.empty()) return where;
    const int index = mainSource ? 0 : static_cast<int>(frames_.size()) - 1;
    where.line = frames_[index].line;
    where.file = frames_[index].name;
    // The nearest editor frame outward is taken, so a place in an include file read from disk
    // still gives the window and line that led to it.
    for (int i = index; i >= 0; --i) {
        if (frames_[i].editor) {
            where.window = frames_[i].window;
            where.windowLine = frames_[i].line;
            break;
        }
    }
    // place_ describes one frame only and says nothing about the others. Its start counts from 0
    // and the column from 1, so start 4 gives column 5; on another line the column stays unset.
    if (place_.frame == &frames_[static_cast<std::size_t>(index)]) {
        if (place_.line == where.line) where.column = place_.start + 1;
        where.previousLine = place_.previousLine;
        where.previousEnd = place_.previousEnd;
    }
    return where;
}

}  // namespace zmu::compiler
