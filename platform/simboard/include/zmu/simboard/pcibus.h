// A simulated PCI bus beside the controller board: other PCI cards whose base address registers
// map register files, and an I/O port space of 64 KiB. The controller reaches them through its
// initiator windows (the PCI objects); the host sees their configuration headers when it scans
// its bus (the virtual card publishes them, see vcard.h). One instance per process
// (`SimPciBus::Instance`): the board program fills it from its command line and gives it to the
// controller run-time it loads as the board's PCI bus (zmu/board/pcibus.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zmu/board/pcibus.h"

namespace zmu::simboard {

using PciSpace = zmu::board::PciSpace;

class SimPciBus : public zmu::board::PciBus {
  public:
    struct Bar {
        PciSpace space = PciSpace::memory;
        std::uint32_t base = 0;  // bus address
        std::uint32_t size = 0;  // bytes, 0: not used
    };
    struct Card {
        std::uint16_t vendor = 0, device = 0;
        std::array<Bar, 6> bars{};
        std::array<std::vector<std::uint8_t>, 6> regs{};
    };
    static SimPciBus& Instance();

    void Clear();
    // Adds a card; its index.
    std::size_t AddCard(std::uint16_t vendor, std::uint16_t device, const std::array<Bar, 6>& bars);
    std::size_t CardCount() const { return cards_.size(); }
    Card& CardAt(std::size_t i) { return cards_[i]; }
    // The first 64 bytes of a card's configuration space: the ids, and the base address
    // registers (I/O ones with bit 0 set).
    std::array<std::uint8_t, 64> ConfigHeader(std::size_t i) const;
    // The storage of `width` bytes at a bus address when one register file (or the port space)
    // holds them all, else null.
    std::uint8_t* Map(PciSpace space, std::uint32_t address, std::uint32_t width) override;
    std::uint8_t* Port(std::uint32_t port) {
        return port < ports_.size() ? &ports_[port] : nullptr;
    }

  private:
    std::vector<Card> cards_;
    std::vector<std::uint8_t> ports_ = std::vector<std::uint8_t>(65536);
};

// A card as a command line gives it: "VVVV:DDDD" (vendor and device id in hex), then for each
// base address register in order ",mem@BASE+SIZE" or ",io@BASE+SIZE" (bus address in hex, size
// in bytes). Memory registers lie on 16-byte bounds and I/O ones on 4-byte bounds inside the
// 64 KiB port space; sizes from 1 byte to 1 MiB; at most six registers. Empty when the text is
// none of that, or names the controller card's own ids.
struct PciCardConfig {
    std::uint16_t vendor = 0, device = 0;
    std::array<SimPciBus::Bar, 6> bars{};
};
std::optional<PciCardConfig> ParsePciCard(std::string_view text);

}  // namespace zmu::simboard
