// The board's address map: which register block answers at which address.
// Controller code asks for a window at the address it would use on the board
// (0xBC000000 for the CPLD, 0xFF1FF000 for the TX49 timers) instead of
// dereferencing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zmu/board/regblock.h"

namespace zmu::board {

// Places `block` at [addr, addr + block.size()); false when that overlaps a
// block already mapped. The block keeps that size while it is mapped.
bool map_registers(uint32_t addr, RegBlock& block);
void unmap_registers(RegBlock& block);
// A window at `addr`, or the null window when no block answers there.
RegWindow ioremap(uint32_t addr);

// Physical address ranges a driver claims for itself, as the kernel's resource tree keeps them:
// true when [start, start + length) overlaps no range claimed already, which it then holds
// under `name`.
bool request_mem_region(uint64_t start, uint64_t length, const char* name);
// Gives back the range claimed at exactly `start` with `length`.
void release_mem_region(uint64_t start, uint64_t length);
// The name under which the range holding `addr` is claimed; nothing when it is free.
std::optional<std::string> mem_region_owner(uint64_t addr);

}  // namespace zmu::board
