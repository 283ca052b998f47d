/*
 * Latches the first stream error while serialising writers on one mutex. Put and Close call Fail
 * with the lock held; once error_ is set, Put refuses data. Close still releases the stream then.
 */
#include "tracefile.h"

#include <cerrno>
#include <cstring>

namespace zmuboard {

TraceFile::TraceFile(std::FILE* file, std::string path, std::string what, std::FILE* report)
    : file_(file), path_(std::move(path)), what_(std::move(what)), report_(report) {}

TraceFile::~TraceFile() {
    Close();
}

void TraceFile::Fail(int error) {
    // error_ doubles as the failed flag, so a zero errno must become non-zero.
    error_ = error != 0 ? error : EIO;
    std::fprintf(report_, "zmuboard: %s %s cannot be written: %s; it ends here\n", what_.c_str(),
                 path_.c_str(), std::strerror(error_));
    std::fflush(report_);
}

bool TraceFile::Put(const char* data, std::size_t length, bool flush) {
    std::lock_guard<std::mutex> g(lock_);
    if (file_ == nullptr || error_ != 0) return false;
    // Clears any stale errno, which Fail would otherwise report.
    errno = 0;
    if (std::fwrite(data, 1, length, file_) != length || (flush && std::fflush(file_) != 0)) {
        Fail(errno);
        return false;
    }
    return true;
}

bool TraceFile::Close() {
    std::lock_guard<std::mutex> g(lock_);
    if (file_ == nullptr) return error_ == 0;
    errno = 0;
    const bool flushed = error_ != 0 || std::fflush(file_) == 0;
    const int flush_error = errno;
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    const int close_error = errno;
    // Lets the destructor's Close follow an explicit one without a second fclose.
    file_ = nullptr;
    // The flush came first, so its error wins over fclose's.
    if (error_ == 0 && !flushed)
        Fail(flush_error);
    else if (error_ == 0 && !closed)
        Fail(close_error);
    return error_ == 0;
}

bool TraceFile::failed() const {
    std::lock_guard<std::mutex> g(lock_);
    return error_ != 0;
}

}  // namespace zmuboard
