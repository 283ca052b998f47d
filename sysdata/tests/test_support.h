// Helpers of the sysdata tests: temporary directories, running the real programs, and reading
// and writing raw bytes at fixed offsets (so that tests check layouts independently of the
// library's structs).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::sysdata::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh, empty directory that is removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zmu-sysdata-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / std::string(name); }

    // The names of the entries, sorted.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename());
        return names;
    }

  private:
    fs::path path_;
};

struct ProgramResult {
    int exitCode = -1;   // -1 when a signal ended the program
    std::string output;  // standard output
};

// A program still running after this time is ended by SIGALRM, so that a test of a program that
// blocks (on a FIFO, say) fails instead of hanging. It guards against hangs only: no test here
// depends on how long a program takes.
inline constexpr unsigned kProgramTimeoutSeconds = 60;

// Runs `exe` with `args` in `cwd`. With `fileSizeLimit` > 0 the program cannot write files
// larger than that many bytes (its writes fail), which lets tests provoke write errors whatever
// user they run as.
inline ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                                const fs::path& cwd, rlim_t fileSizeLimit = 0) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(125);
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::alarm(kProgramTimeoutSeconds);  // the timer survives the exec
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(126);
    }
    ::close(pipeFds[1]);
    ProgramResult result;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Directory entries that are not regular files, for tests of the readers that must refuse them
// unread and of the writers that must not replace them unasked.
enum class SpecialEntry { Fifo, Directory, LinkToDevZero, LinkToFifo, DanglingLink };

inline void MakeSpecialEntry(const fs::path& path, SpecialEntry kind) {
    const fs::path fifo = path.string() + ".fifo";
    switch (kind) {
        case SpecialEntry::Fifo:
            if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
            break;
        case SpecialEntry::Directory:
            fs::create_directory(path);
            break;
        case SpecialEntry::LinkToDevZero:
            fs::create_symlink("/dev/zero", path);
            break;
        case SpecialEntry::LinkToFifo:
            if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
            fs::create_symlink(fifo.filename(), path);
            break;
        case SpecialEntry::DanglingLink:
            fs::create_symlink("no-such-file", path);
            break;
    }
}

// A character device like /dev/NAME ("null", "zero", "full") to hand a program as a file: a node
// of the same device made as `dir`/NAME when this user may make one, so that a program that
// wrongly replaced it harms nothing else on the machine; else /dev/NAME itself, which such a user
// cannot replace anyway.
inline fs::path DeviceNode(const fs::path& dir, const std::string& name) {
    const fs::path real = "/dev/" + name;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        throw std::runtime_error(real.string() + " is no character device");
    const fs::path node = dir / name;
    if (::mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) return node;
    return real;
}

// What an entry is, for comparisons before and after a program ran: its type, a link's target,
// a regular file's size and a hash of its bytes.
inline std::string DescribeEntry(const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    switch (st.type()) {
        case fs::file_type::not_found:
            return "missing";
        case fs::file_type::regular: {
            std::uint64_t hash = 14695981039346656037u;  // FNV-1a of the contents
            const Bytes bytes = ReadBytes(path);
            for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
            return "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                   std::to_string(hash);
        }
        case fs::file_type::directory:
            return "directory";
        case fs::file_type::fifo:
            return "fifo";
        case fs::file_type::symlink:
            return "link to " + fs::read_symlink(path).string();
        case fs::file_type::character: {
            struct stat st {};
            ::lstat(path.c_str(), &st);
            return "character device " + std::to_string(major(st.st_rdev)) + "," +
                   std::to_string(minor(st.st_rdev));
        }
        default:
            return "other";
    }
}

template <class T>
T Get(const Bytes& bytes, std::size_t offset) {
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("Get beyond the bytes");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The NUL-terminated text at `offset`, at most `size` bytes.
inline std::string GetText(const Bytes& bytes, std::size_t offset, std::size_t size) {
    if (offset + size > bytes.size()) throw std::out_of_range("GetText beyond the bytes");
    const char* p = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(p, strnlen(p, size));
}

inline bool AllZero(const Bytes& bytes, std::size_t from, std::size_t to) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return b == 0; });
}

// Builds a file image by offsets; the image grows as needed and unwritten bytes are zero.
class ByteBuilder {
  public:
    explicit ByteBuilder(std::size_t size = 0) : bytes_(size, 0) {}

    template <class T>
    void Put(std::size_t offset, T value) {
        Grow(offset + sizeof(T));
        std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }
    // `text` cut to `size` bytes; the rest of the field zero.
    void PutText(std::size_t offset, std::string_view text, std::size_t size) {
        Grow(offset + size);
        std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
        std::memcpy(bytes_.data() + offset, text.data(), std::min(size, text.size()));
    }
    void Resize(std::size_t size) { bytes_.resize(size, 0); }
    const Bytes& bytes() const { return bytes_; }

  private:
    void Grow(std::size_t size) {
        if (bytes_.size() < size) bytes_.resize(size, 0);
    }
    Bytes bytes_;
};

}  // namespace zmu::sysdata::testing
