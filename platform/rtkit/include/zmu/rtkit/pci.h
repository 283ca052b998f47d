// The PCI side of the real-time kit as the PCI host libraries need it: card
// discovery by vendor/device word, the card's windows (RAM, processor
// registers, I/O ports), its configuration space and its interrupt.
//
// Back end: the virtual cards of the simulated board (zmu/simboard/vcard.h).
// Virtual card N appears on the bus at bus N / 32, slot N % 32, function 0,
// when its register page "/zmu-<uid>-card<N>-regs" is set up; its
// configuration header is the one in that page. A bus object covers a range
// of card numbers (0..31 by default), so tests can keep to numbers of their
// own.
//
// Windows of a TX49 card (the only kind the simulated board builds):
//   RAM window (BAR2)       the card's shared RAM, mapped into the process; in
//                           flash mode (boot value 31 at the last soft reset)
//                           the board's flash chips, reached through ram_bus();
//   register window (BAR4)  the TX49 processor registers the host uses
//                           (kReg... below), decoded onto the register page;
//   I/O ports (BAR5)        256 ports: the reset and bank ports (kPort...).
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/wire/doorbell.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace zmu::board::vcard {
class Card;
}

namespace zmu::rtkit {

class DeviceInterrupt;

// Vendor/device words (vendor in the low 16 bits) of the two board families.
inline constexpr uint32_t kVendorDeviceTx49 = 0x0180102F;
inline constexpr uint32_t kVendorDeviceGt64115 = 0x461111AB;
inline constexpr uint32_t kCardIds[] = {kVendorDeviceGt64115, kVendorDeviceTx49};

// Register window offsets (TX49).
inline constexpr uint32_t kRegBoardTimer =
    0xFF0F0;  // read: board timer, counts up at the bus clock
inline constexpr uint32_t kRegDoorbell =
    0xFF514;  // write 1: command doorbell, 2048: console doorbell,
              // 4: acknowledge the interrupt; read: bit 2 = cause
inline constexpr uint32_t kRegIrqEnable =
    0xFF524;  // bit 2: the board's interrupt to the host enabled
inline constexpr uint32_t kIrqCauseBit = zmu::wire::kDoorbellHostIrq;

// I/O port offsets from the port base (TX49).
inline constexpr uint32_t kPortReset =
    0;  // write with bit 0 set: soft reset of the board processor
inline constexpr uint32_t kPortResetHold =
    2;  // written with 1 before the reset (no effect of its own here)
inline constexpr uint32_t kPortBank =
    8;  // read: bank register; write: boot value for the next reset

struct PciLocation {
    uint32_t bus = 0;
    uint32_t slot = 0;
    uint32_t function = 0;
    friend bool operator==(const PciLocation&, const PciLocation&) = default;
};

// One PCI function with its 256-byte configuration header.
struct PciFunction {
    PciLocation location;
    std::array<uint8_t, 256> config{};

    uint32_t config_dword(uint32_t reg) const;  // little-endian dword at reg & 0xFC
    uint32_t vendor_device() const { return config_dword(0x00); }
    uint32_t subsystem() const { return config_dword(0x2C); }  // subsystem device high, vendor low
    uint32_t bar(unsigned i) const { return config_dword(0x10 + 4 * i); }
    uint8_t interrupt_line() const { return config[0x3C]; }
};

// An opened card. Its windows stay valid while the object lives; an interrupt
// created from it keeps the card's shared memory mapped on its own.
class Card {
  public:
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    const PciLocation& location() const { return location_; }
    // True once another board program has taken the card's place since it was opened (the board
    // program was started again): the windows show the board that is gone; open the card anew.
    bool replaced() const;
    // The configuration header as it is now.
    PciFunction function() const;

    std::span<uint8_t> ram() const;      // BAR2
    board::RegBlock& registers() const;  // BAR4
    board::RegBlock& io_ports() const;   // BAR5
    // The RAM window (BAR2) as bus cycles: the RAM, or after a soft reset with
    // the boot value of flash mode the board's flash chips (their type and
    // faults as the register page names them; none: the window reads 0).
    board::RegBlock& ram_bus();
    // Configuration dwords (reg & 0xFC). The identification dwords (vendor and
    // device, class and revision, subsystem) are read-only; writes to them
    // are ignored, as on the hardware.
    uint32_t read_config(uint32_t reg) const;
    void write_config(uint32_t reg, uint32_t value);

    // Installs `handler` for the card's interrupt to the host (see interrupt.h).
    std::unique_ptr<DeviceInterrupt> create_interrupt(std::function<void()> handler);

  private:
    friend class PciBus;
    struct Windows;
    Card(PciLocation location, std::shared_ptr<board::vcard::Card> card);

    PciLocation location_;
    std::shared_ptr<board::vcard::Card> card_;
    std::unique_ptr<Windows> windows_;
};

class PciBus {
  public:
    // The bus of virtual cards first .. first + count - 1 (at most card 8191,
    // bus 255).
    explicit PciBus(unsigned first_card = 0, unsigned card_count = 32);

    // Every function on the bus, in bus/slot order.
    std::vector<PciFunction> scan() const;
    // The functions whose vendor/device word equals one of the non-zero ids,
    // in bus/slot order: the i-th of them is card i.
    std::vector<PciFunction> find(std::span<const uint32_t> ids = kCardIds) const;
    // Opens the card at that location; null with `ec` set when there is none.
    std::unique_ptr<Card> open(const PciLocation& at, std::error_code* ec = nullptr) const;

    // Location of virtual card n.
    static PciLocation location_of(unsigned card) { return {card / 32, card % 32, 0}; }

  private:
    unsigned first_;
    unsigned count_;
};

}  // namespace zmu::rtkit
