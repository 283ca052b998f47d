// The board window: the PCI-visible memory the host reaches by offset. The
// allocator hands out aligned, non-overlapping ranges of one arena as window
// offsets and reports failure when no gap is large enough.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace zmu::board {

class WindowAllocator {
  public:
    WindowAllocator(void* base, uint32_t size);

    // `size` bytes at an offset that is a multiple of `align` (a power of
    // two); lowest fitting offset first. Nothing for size 0, a bad alignment
    // or a full window.
    std::optional<uint32_t> alloc(uint32_t size, uint32_t align = 8);
    // Claims a fixed range (the mailbox at offset 0); false when it leaves the
    // window or overlaps an allocation.
    bool reserve(uint32_t offset, uint32_t size);
    // Releases the allocation that starts at `offset`; false when there is none.
    bool free(uint32_t offset);

    // The address of a window offset, or null outside the window.
    void* ptr(uint32_t offset) const;
    uint8_t* base() const { return base_; }
    uint32_t size() const { return size_; }
    uint32_t used() const;

  private:
    uint8_t* base_;
    uint32_t size_;
    mutable std::mutex lock_;
    std::map<uint32_t, uint32_t> blocks_;  // offset -> size
};

// The window of this board, as the memory pool the device path maps.
void set_board_window(WindowAllocator* window);
WindowAllocator* board_window();
void* zmu_mempool_get_ptr();
uint32_t zmu_mempool_get_size();

}  // namespace zmu::board
