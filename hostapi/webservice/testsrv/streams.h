// The files of the controller under the service's root: names resolved beneath the root only
// (openat2 with RESOLVE_BENEATH, no magic links), the C standard's fopen modes only, and open
// streams known by random 64-bit ids from a table (never pointers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace zmu::zmut5x::testsrv {

// openat2 beneath `root_fd`; -1 with errno set when the name is empty, absolute, escapes the
// root (by "..", or a symbolic link leading out) or cannot be opened.
int OpenBeneath(int root_fd, const char* name, int flags, unsigned mode = 0);

// The open flags of one of the C standard's fopen modes ("r", "w", "a", each with "+" and/or
// "b"); false for any other text.
bool ModeFlags(const char* mode, int& flags);

class StreamTable {
public:
    // One open stream; `file` is null once the stream is closed.
    struct Stream {
        std::mutex lock;
        std::FILE* file = nullptr;
    };
    // A new id (never 0) for `file`.
    std::int64_t Add(std::FILE* file);
    // The stream of an id with its lock held for the call; `file` null for an unknown id.
    struct Held {
        std::shared_ptr<Stream> stream;
        std::unique_lock<std::mutex> lock;
        std::FILE* file = nullptr;
    };
    Held Find(std::int64_t id);
    // Takes the id out of the table and closes its stream into `result` (fclose's); false for
    // an unknown id.
    bool Close(std::int64_t id, int& result);
    ~StreamTable();

private:
    std::mutex lock_;
    std::map<std::int64_t, std::shared_ptr<Stream>> streams_;
    std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace zmu::zmut5x::testsrv
