// The file-backed NOR flash store.
#include "zmu/board/flash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace zmu::board {

namespace {

// Callers may pass a null `error` when they do not want the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Fills [from, to) of the file with 0xFF, the state of erased flash.
bool fill_erased(int fd, off_t from, off_t to) {
    char ff[4096];
    std::memset(ff, 0xFF, sizeof ff);
    // Advances by what pwrite took, so a short write just continues. Filling from 1000 to 10000
    // takes full writes of 4096, 4096 and then 808 bytes.
    while (from < to) {
        size_t n = static_cast<size_t>(std::min<off_t>(to - from, static_cast<off_t>(sizeof ff)));
        ssize_t w = pwrite(fd, ff, n, from);
        if (w <= 0) return false;
        from += w;
    }
    return true;
}

// Subtracts instead of adding, because at + len could wrap around. With size 0x1000, at 0xFFF and
// len 2, the test is 2 <= 1 and fails. An empty range exactly at the end is accepted.
bool in_range(uint32_t size, uint32_t at, size_t len) {
    return at <= size && len <= size - at;
}

std::mutex g_devices_lock;
// Holds plain pointers and owns no store: a store has to be taken out by registering null under
// its name before it is destroyed, or a lookup would return a dangling pointer.
std::map<std::string, FlashStore*, std::less<>> g_devices;

}  // namespace

std::unique_ptr<FlashStore> FlashStore::open(const std::string& path, uint32_t size,
                                             uint32_t erase_size,
                                             std::vector<FlashPartition> partitions,
                                             std::string* error) {
    // The zero tests come first, since the remainder by an erase size of 0 is undefined.
    if (size == 0 || erase_size == 0 || size % erase_size != 0) {
        fail(error, "flash size must be a non-zero multiple of the erase size");
        return nullptr;
    }
    for (const auto& p : partitions) {
        if (!in_range(size, p.offset, p.size)) {
            fail(error, "partition " + p.name + " lies outside the flash");
            return nullptr;
        }
    }
    // The store is a regular file of its own: a link is not followed, and a FIFO or a device is
    // refused at once (a FIFO would hold the start, a device is no store).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0644);
    if (fd < 0) {
        fail(error, path + ": " + std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, path + ": not a regular file");
        ::close(fd);
        return nullptr;
    }
    // A short file is extended with erased bytes and keeps its old content; a longer one is
    // accepted, and only its first `size` bytes are used. This must come before the mapping,
    // because touching a mapped page beyond the end of the file raises SIGBUS.
    if (st.st_size < static_cast<off_t>(size) && !fill_erased(fd, st.st_size, size)) {
        fail(error, path + ": " + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // MAP_SHARED carries changes in memory through to the file; with a private mapping they would
    // be lost at exit.
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        fail(error, path + ": " + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // From here the store owns the descriptor and the mapping, and its destructor releases both.
    return std::unique_ptr<FlashStore>(
        new FlashStore(fd, static_cast<uint8_t*>(map), size, erase_size, std::move(partitions)));
}

FlashStore::FlashStore(int fd, uint8_t* map, uint32_t size, uint32_t erase_size,
                       std::vector<FlashPartition> partitions)
    : fd_(fd),
      map_(map),
      size_(size),
      erase_size_(erase_size),
      partitions_(std::move(partitions)) {}

FlashStore::~FlashStore() {
    msync(map_, size_, MS_SYNC);
    munmap(map_, size_);
    ::close(fd_);
}

int FlashStore::read(uint32_t from, size_t len, size_t* retlen, uint8_t* buf) {
    // Cleared before the range check, so a refused call reports 0 bytes.
    if (retlen) *retlen = 0;
    if (!in_range(size_, from, len)) return -EINVAL;
    std::memcpy(buf, map_ + from, len);
    if (retlen) *retlen = len;
    return 0;
}

// Programming NOR flash can only clear bits, hence the AND: 0x3C written over 0xF0 leaves 0x30.
// Only an erase brings bits back to 1.
int FlashStore::write(uint32_t to, size_t len, size_t* retlen, const uint8_t* buf) {
    if (retlen) *retlen = 0;
    if (!in_range(size_, to, len)) return -EINVAL;
    size_t done = len;
    // A negative budget means no limit. With 10 left and len 16, the first 10 bytes are
    // programmed, the budget drops to 0, retlen is 10 and the result is -EIO; later non-empty
    // writes then program nothing.
    if (write_budget_ >= 0 && static_cast<uint64_t>(write_budget_) < len)
        done = static_cast<size_t>(write_budget_);
    for (size_t i = 0; i < done; ++i) map_[to + i] &= buf[i];
    if (write_budget_ >= 0) write_budget_ -= static_cast<int64_t>(done);
    if (retlen) *retlen = done;
    return done == len ? 0 : -EIO;
}

int FlashStore::erase(FlashErase* request) {
    // Only whole erase blocks are accepted: with 0x1000 blocks, addr 0x2000 and len 0x1000 pass,
    // while addr 0x2800 is refused. A refused request keeps its state, and its callback is not
    // called.
    if (!request || request->len == 0 || !in_range(size_, request->addr, request->len) ||
        request->addr % erase_size_ != 0 || request->len % erase_size_ != 0) {
        return -EINVAL;
    }
    std::memset(map_ + request->addr, 0xFF, request->len);
    request->state = MTD_ERASE_DONE;
    // The callback runs inside this call, after the state is set and before erase returns.
    if (request->callback) request->callback(request);
    return 0;
}

int FlashStore::sync() {
    return msync(map_, size_, MS_SYNC) == 0 ? 0 : -EIO;
}

// Registering a name again replaces its earlier store; null removes the entry, and removing an
// unknown name does nothing.
void register_flash_device(const char* name, FlashStore* flash) {
    std::lock_guard<std::mutex> l(g_devices_lock);
    if (flash)
        g_devices[name] = flash;
    else
        g_devices.erase(name);
}

FlashStore* find_flash_device(const char* name) {
    std::lock_guard<std::mutex> l(g_devices_lock);
    // The map's transparent comparison lets a string_view be looked up without building a string.
    // The lock covers only the lookup, so the caller must know that the store stays alive while it
    // is used.
    auto it = g_devices.find(std::string_view(name));
    return it == g_devices.end() ? nullptr : it->second;
}

}  // namespace zmu::board
