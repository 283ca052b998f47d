// The process's attached adapters.
#include "claims.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmu::portio {

namespace {

// The inode of the adapter object at a base, 0 when there is none.
unsigned long ObjectInode(std::uint32_t base) {
    const int fd = shm_open(Adapter::ObjectName(base).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    struct stat st {};
    const unsigned long inode = fstat(fd, &st) == 0 ? st.st_ino : 0;
    close(fd);
    return inode;
}

}  // namespace

Adapter* AdapterClaims::Claim(std::uint32_t base) {
    if (!ValidBase(base)) return nullptr;
    const std::size_t k = (base - kFirstBase) / kAdapterPorts;
    std::lock_guard<std::mutex> hold(lock_);
    const unsigned long inode = ObjectInode(base);
    Adapter* held = slots_[k].load(std::memory_order_acquire);
    if (held != nullptr && inode != 0 && inode == inodes_[k]) {
        // Still the same object; it counts only while its owner lives.
        if (Adapter::Attach(base) != nullptr) return held;
        slots_[k].store(nullptr, std::memory_order_release);
        return nullptr;
    }
    auto fresh = Adapter::Attach(base);
    if (fresh == nullptr) {
        slots_[k].store(nullptr, std::memory_order_release);
        return nullptr;
    }
    Adapter* a = fresh.get();
    kept_.push_back(std::move(fresh));
    inodes_[k] = inode;
    slots_[k].store(a, std::memory_order_release);
    return a;
}

AdapterClaims& Claims() {
    static AdapterClaims claims;
    return claims;
}

}  // namespace zmu::portio
