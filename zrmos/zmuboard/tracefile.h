// A trace file of the board program (--encoder-trace, --mxi-trace): lines appended to an open
// stream by the board's threads. The first write, flush or close that fails (a full disk, a file
// size limit) is said once on standard error; nothing more is written after it, and the program
// ends with a non-zero status.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace zmuboard {

class TraceFile {
  public:
    // `what` names the trace in the message ("the encoder trace"); `report` receives the message
    // (standard error by default).
    TraceFile(std::FILE* file, std::string path, std::string what, std::FILE* report = stderr);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Appends `length` bytes; with `flush` the stream is flushed after them. False once the file
    // has failed.
    bool Put(const char* data, std::size_t length, bool flush);
    // Flushes and closes the file: false when it or any write before failed.
    bool Close();
    bool failed() const;

  private:
    void Fail(int error);

    mutable std::mutex lock_;
    std::FILE* file_;
    std::string path_, what_;
    std::FILE* report_;
    int error_ = 0;
};

}  // namespace zmuboard
