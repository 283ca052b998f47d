// The board's address map.
#include "zmu/board/iomap.h"

#include <mutex>
#include <vector>

namespace zmu::board {

namespace {

struct Mapping {
    uint32_t addr;
    RegBlock* block;
};

std::mutex g_lock;
std::vector<Mapping> g_map;

uint64_t end_of(const Mapping& m) { return uint64_t{m.addr} + m.block->size(); }

}  // namespace

bool map_registers(uint32_t addr, RegBlock& block) {
    std::lock_guard<std::mutex> l(g_lock);
    Mapping add{addr, &block};
    for (const auto& m : g_map) {
        if (add.addr < end_of(m) && m.addr < end_of(add)) return false;
    }
    g_map.push_back(add);
    return true;
}

void unmap_registers(RegBlock& block) {
    std::lock_guard<std::mutex> l(g_lock);
    std::erase_if(g_map, [&block](const Mapping& m) { return m.block == &block; });
}

RegWindow ioremap(uint32_t addr) {
    std::lock_guard<std::mutex> l(g_lock);
    for (const auto& m : g_map) {
        if (addr >= m.addr && addr < end_of(m)) return RegWindow(m.block, addr - m.addr);
    }
    return RegWindow();
}

}  // namespace zmu::board
