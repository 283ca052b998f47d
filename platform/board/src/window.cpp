// The board window allocator.
#include "zmu/board/window.h"

#include <atomic>

namespace zmu::board {

namespace {

// Hands out blocks of one window of memory as 32-bit offsets from its base, and publishes a
// current window for the whole process. The ordered map of start offset to size is the only record
// of what is taken; the gaps between its entries are the free space. Changes to the map and the
// sum over it hold the allocator's lock, while the published pointer is a separate atomic.
std::atomic<WindowAllocator*> g_window{nullptr};

uint64_t align_up(uint64_t v, uint32_t align) {
    // Works only for a power of two: 5 with align 4 gives 8 and 8 stays 8. The 64-bit mask keeps
    // the upper half of v.
    return (v + align - 1) & ~uint64_t{align - 1};
}

}  // namespace

WindowAllocator::WindowAllocator(void* base, uint32_t size)
    : base_(static_cast<uint8_t*>(base)), size_(size) {}

std::optional<uint32_t> WindowAllocator::alloc(uint32_t size, uint32_t align) {
    if (size == 0 || align == 0 || (align & (align - 1)) != 0) return std::nullopt;
    std::lock_guard<std::mutex> l(lock_);
    uint64_t free_from = 0;  // start of the gap before the next block
    // First fit: the pass at end() tests the tail gap up to size_, so an empty map offers the
    // whole window.
    for (auto it = blocks_.begin();; ++it) {
        uint64_t gap_end = it == blocks_.end() ? size_ : it->first;
        uint64_t start = align_up(free_from, align);
        if (start + size <= gap_end) {
            blocks_.emplace(static_cast<uint32_t>(start), size);
            return static_cast<uint32_t>(start);
        }
        if (it == blocks_.end()) return std::nullopt;
        free_from = uint64_t{it->first} + it->second;
    }
}

bool WindowAllocator::reserve(uint32_t offset, uint32_t size) {
    if (size == 0 || uint64_t{offset} + size > size_) return false;
    std::lock_guard<std::mutex> l(lock_);
    auto next = blocks_.lower_bound(offset);
    // Blocks may touch but not overlap: with 100 bytes at 0, offset 100 is accepted and 99
    // refused.
    if (next != blocks_.end() && next->first < uint64_t{offset} + size) return false;
    if (next != blocks_.begin()) {
        auto prev = std::prev(next);
        if (uint64_t{prev->first} + prev->second > offset) return false;
    }
    blocks_.emplace(offset, size);
    return true;
}

bool WindowAllocator::free(uint32_t offset) {
    std::lock_guard<std::mutex> l(lock_);
    // Only a block's exact start offset matches; an offset inside a block returns false.
    return blocks_.erase(offset) == 1;
}

void* WindowAllocator::ptr(uint32_t offset) const {
    return offset < size_ ? base_ + offset : nullptr;
}

uint32_t WindowAllocator::used() const {
    std::lock_guard<std::mutex> l(lock_);
    uint64_t sum = 0;
    for (const auto& [off, sz] : blocks_) sum += sz;
    return static_cast<uint32_t>(sum);
}

void set_board_window(WindowAllocator* window) {
    g_window.store(window, std::memory_order_release);
}
WindowAllocator* board_window() {
    return g_window.load(std::memory_order_acquire);
}

void* zmu_mempool_get_ptr() {
    WindowAllocator* w = board_window();
    return w ? w->base() : nullptr;
}

uint32_t zmu_mempool_get_size() {
    WindowAllocator* w = board_window();
    return w ? w->size() : 0;
}

}  // namespace zmu::board
