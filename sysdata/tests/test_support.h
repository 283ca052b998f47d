// Helpers of the sysdata tests: temporary directories, running the real programs, and reading
// and writing raw bytes at fixed offsets (so that tests check layouts independently of the
// library's structs).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "zmu/files/test_entries.h"

namespace zmu::sysdata::testing {

namespace fs = std::filesystem;
// Temporary folders, file bytes and the entries that are no regular files, shared with the tests
// of the files library.
using files::testing::Bytes;
using files::testing::DescribeEntry;
using files::testing::DeviceNode;
using files::testing::MakeSpecialEntry;
using files::testing::ReadBytes;
using files::testing::SpecialEntry;
using files::testing::TempDir;
using files::testing::WriteBytes;

struct ProgramResult {
    int exitCode = -1;   // -1 when a signal ended the program
    std::string output;  // standard output
    std::string error;   // standard error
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
    int pipeFds[2], errFds[2];
    if (::pipe(pipeFds) != 0 || ::pipe(errFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errFds[1], STDERR_FILENO);
        for (int fd : {pipeFds[0], pipeFds[1], errFds[0], errFds[1]}) ::close(fd);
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
    ::close(errFds[1]);
    ProgramResult result;
    char buf[4096];
    ssize_t n;
    // The programs write a few lines to standard error at most: it is read after the output.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, n);
    while ((n = ::read(errFds[0], buf, sizeof buf)) > 0) result.error.append(buf, n);
    ::close(pipeFds[0]);
    ::close(errFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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
