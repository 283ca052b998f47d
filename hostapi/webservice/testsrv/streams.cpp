#include "streams.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zmu::zmut5x::testsrv {

int OpenBeneath(int root_fd, const char* name, int flags, unsigned mode) {
    if (name == nullptr || name[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, root_fd, name, &how, sizeof how));
}

namespace {

constexpr struct {
    char first;
    int flags;
    int plus_flags;
} kModes[] = {
    {'r', O_RDONLY, O_RDWR},
    {'w', O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC},
    {'a', O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT | O_APPEND},
};

}  // namespace

bool ModeFlags(const char* mode, int& flags) {
    if (mode == nullptr) return false;
    for (const auto& m : kModes) {
        if (mode[0] != m.first) continue;
        // The rest: at most one "+" and one "b", in either order.
        bool plus = false, binary = false;
        for (const char* c = mode + 1; *c != '\0'; ++c) {
            if (*c == '+' && !plus) plus = true;
            else if (*c == 'b' && !binary) binary = true;
            else return false;
        }
        flags = plus ? m.plus_flags : m.flags;
        return true;
    }
    return false;
}

std::int64_t StreamTable::Add(std::FILE* file) {
    auto stream = std::make_shared<Stream>();
    stream->file = file;
    std::lock_guard<std::mutex> g(lock_);
    std::int64_t id = 0;
    do {
        id = static_cast<std::int64_t>(random_());
    } while (id == 0 || streams_.count(id) != 0);
    streams_.emplace(id, std::move(stream));
    return id;
}

StreamTable::Held StreamTable::Find(std::int64_t id) {
    Held held;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return held;
        held.stream = it->second;
    }
    held.lock = std::unique_lock<std::mutex>(held.stream->lock);
    held.file = held.stream->file;  // null when a close came in between
    return held;
}

bool StreamTable::Close(std::int64_t id, int& result) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return false;
        stream = std::move(it->second);
        streams_.erase(it);
    }
    std::lock_guard<std::mutex> g(stream->lock);
    std::FILE* file = stream->file;
    stream->file = nullptr;
    if (file == nullptr) return false;
    result = std::fclose(file);
    return true;
}

StreamTable::~StreamTable() {
    for (auto& [id, stream] : streams_)
        if (stream->file != nullptr) std::fclose(stream->file);
}

}  // namespace zmu::zmut5x::testsrv
