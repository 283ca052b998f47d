// The PCI bus behind the board's two initiator windows (I/O and memory): other cards' registers
// by bus address. The board program gives its bus to the controller with its exports; a
// controller without one refuses every PCI object.
#pragma once

#include <cstdint>

namespace zmu::board {

enum class PciSpace : std::uint8_t { io, memory };

class PciBus {
  public:
    virtual ~PciBus() = default;
    // The storage of `width` bytes at a bus address when a card maps them all, else null.
    virtual std::uint8_t* Map(PciSpace space, std::uint32_t address, std::uint32_t width) = 0;
};

}  // namespace zmu::board
