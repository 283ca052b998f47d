// Host memory blocks reachable by bus address: one shared-memory object per
// 16 MiB slot of the bus address range.
#include "zmu/rtkit/physmem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmu::rtkit {

namespace {

void set_error(std::error_code* ec, int e) {
    if (ec) *ec = std::error_code(e, std::generic_category());
}

size_t page_size() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Gives the slot's pages back and leaves it reading as zeros. The object
// keeps its full slot size, so mappings of it never fault.
bool clear_slot(int fd) {
    return fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, kPhysSlotSize) == 0;
}

}  // namespace

std::string PhysBlock::object_name(unsigned slot) {
    return "/zmu-" + std::to_string(getuid()) + "-phys" + std::to_string(slot);
}

std::unique_ptr<PhysBlock> PhysBlock::allocate(uint32_t size, std::error_code* ec) {
    for (unsigned slot = 0; slot < kPhysSlots; ++slot) {
        std::error_code e;
        auto block = allocate_at(slot, size, &e);
        // Only a busy slot moves the search on; success or any other error ends it, so ENOSPC
        // means every slot was locked.
        if (block || e != std::errc::device_or_resource_busy) {
            if (ec) *ec = e;
            return block;
        }
    }
    set_error(ec, ENOSPC);
    return nullptr;
}

std::unique_ptr<PhysBlock> PhysBlock::allocate_at(unsigned slot, uint32_t size,
                                                  std::error_code* ec) {
    if (size == 0 || size > kPhysSlotSize || slot >= kPhysSlots) {
        set_error(ec, EINVAL);
        return nullptr;
    }
    int fd = shm_open(object_name(slot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_error(ec, errno);
        return nullptr;
    }
    // The lock, not the object's existence, marks ownership: it lasts as long as this descriptor
    // stays open, and the kernel drops it when the owning process dies. Clearing waits until the
    // lock is held, or it would wipe another owner's data.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another block lives here
        close(fd);
        set_error(ec, EBUSY);
        return nullptr;
    }
    // Rounds up to whole pages: with 4096-byte pages, size 5000 maps 8192.
    size_t map_size = (size + page_size() - 1) / page_size() * page_size();
    void* map = MAP_FAILED;
    if (ftruncate(fd, kPhysSlotSize) == 0 && clear_slot(fd))
        map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        set_error(ec, errno);
        close(fd);
        return nullptr;
    }
    if (ec) ec->clear();
    return std::unique_ptr<PhysBlock>(new PhysBlock(
        fd, true, map, map_size, static_cast<uint8_t*>(map), size, slot_address(slot)));
}

std::unique_ptr<PhysBlock> PhysBlock::attach(uint32_t address, uint32_t size, std::error_code* ec) {
    // An address below the base wraps to a huge value here, so the check below also compares the
    // address itself. The 64-bit sum off + size cannot wrap.
    uint64_t rel = static_cast<uint64_t>(address) - kPhysBase;
    unsigned slot = static_cast<unsigned>(rel / kPhysSlotSize);
    uint64_t off = rel % kPhysSlotSize;
    if (address < kPhysBase || slot >= kPhysSlots || size == 0 || off + size > kPhysSlotSize) {
        set_error(ec, EFAULT);
        return nullptr;
    }
    int fd = shm_open(object_name(slot).c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_error(ec, errno == ENOENT ? EFAULT : errno);
        return nullptr;
    }
    // A slot that can be locked shared has no owner: nothing is allocated there.
    struct stat st {};
    // A locked object may still be short of its full size while its owner sets it up; mapping past
    // its end would fault on access.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 || fstat(fd, &st) != 0 ||
        static_cast<uint64_t>(st.st_size) < kPhysSlotSize) {
        close(fd);
        set_error(ec, EFAULT);
        return nullptr;
    }
    // mmap needs a page-aligned offset: with 4096-byte pages, off 5000 and size 100 give page_off
    // 4096 and map_size 1004, and data starts 904 bytes into the mapping.
    size_t page_off = static_cast<size_t>(off) / page_size() * page_size();
    size_t map_size = static_cast<size_t>(off) - page_off + size;
    void* map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                     static_cast<off_t>(page_off));
    // close may overwrite errno, so mmap's is saved first; the mapping outlives the descriptor.
    int e = errno;
    close(fd);
    if (map == MAP_FAILED) {
        set_error(ec, e);
        return nullptr;
    }
    if (ec) ec->clear();
    uint8_t* data = static_cast<uint8_t*>(map) + (off - page_off);
    return std::unique_ptr<PhysBlock>(new PhysBlock(-1, false, map, map_size, data, size, address));
}

PhysBlock::~PhysBlock() {
    munmap(map_, map_size_);
    if (owner_) {
        // Clears while the lock is still held; after the close, the slot may already belong to a
        // new block.
        clear_slot(fd_);
        close(fd_);  // drops the lock: the slot is free
    }
}

}  // namespace zmu::rtkit
