// The board's address map.
#include "zmu/board/iomap.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zmu::board {

namespace {

// A block's range, its end taken when it is mapped (a block keeps its size while mapped).
struct Mapping {
    uint32_t addr;
    uint64_t end;
    RegBlock* block;
};

using Map = std::vector<Mapping>;

std::mutex g_lock;
Map g_map;  // under g_lock

// ioremap reads a published copy of the map without the lock: the task interpreter asks for a
// window once per instruction. A copy is published at every change of the map and kept for the
// life of the process, never destroyed (a reader may still be looking at it, also while statics
// end; the map changes only when a board or module comes or goes).
std::vector<std::unique_ptr<const Map>>& copies() {  // under g_lock
    static auto* kept = new std::vector<std::unique_ptr<const Map>>;
    return *kept;
}
std::atomic<const Map*> g_published{nullptr};

void publish() {
    copies().push_back(std::make_unique<const Map>(g_map));
    g_published.store(copies().back().get(), std::memory_order_release);
}

struct Claim {
    uint64_t start;
    uint64_t length;
    std::string name;
};

std::vector<Claim> g_claims;

}  // namespace

bool map_registers(uint32_t addr, RegBlock& block) {
    std::lock_guard<std::mutex> l(g_lock);
    const Mapping add{addr, uint64_t{addr} + block.size(), &block};
    for (const auto& m : g_map) {
        if (add.addr < m.end && m.addr < add.end) return false;
    }
    g_map.push_back(add);
    publish();
    return true;
}

void unmap_registers(RegBlock& block) {
    std::lock_guard<std::mutex> l(g_lock);
    if (std::erase_if(g_map, [&block](const Mapping& m) { return m.block == &block; }) > 0)
        publish();
}

RegWindow ioremap(uint32_t addr) {
    const Map* map = g_published.load(std::memory_order_acquire);
    if (map == nullptr) return RegWindow();
    for (const auto& m : *map) {
        if (addr >= m.addr && addr < m.end) return RegWindow(m.block, addr - m.addr);
    }
    return RegWindow();
}

bool request_mem_region(uint64_t start, uint64_t length, const char* name) {
    std::lock_guard<std::mutex> l(g_lock);
    if (length == 0 || start + length < start) return false;
    for (const auto& c : g_claims) {
        if (start < c.start + c.length && c.start < start + length) return false;
    }
    g_claims.push_back({start, length, name != nullptr ? name : ""});
    return true;
}

void release_mem_region(uint64_t start, uint64_t length) {
    std::lock_guard<std::mutex> l(g_lock);
    std::erase_if(g_claims, [&](const Claim& c) { return c.start == start && c.length == length; });
}

std::optional<std::string> mem_region_owner(uint64_t addr) {
    std::lock_guard<std::mutex> l(g_lock);
    for (const auto& c : g_claims) {
        if (addr >= c.start && addr - c.start < c.length) return c.name;
    }
    return std::nullopt;
}

}  // namespace zmu::board
