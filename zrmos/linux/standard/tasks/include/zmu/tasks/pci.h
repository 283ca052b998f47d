// PCI objects (object types 100 PCI I/O and 200 PCI memory): registers of other PCI cards that
// the board reaches through its two initiator windows, found by vendor and device id in the PCI
// configuration table that the host fills (the table lies in the board window; its controller
// address and size are published in the mailbox directory).
//
// Descriptor: DN vendor id × 65536 + device id; I card number × 65536 + base address register
// index (the card number counts the matching cards of the table from 1), or, below 65536, an I/O
// port number (PCI I/O only); SI the byte offset; DT the width (1 byte, 2 halfword, 3 and 5 word,
// 4 eight bytes, memory only). A PCI I/O object with AT 3 is the cyclic sample tick.
//
// The PCI bus behind the windows is a service (`PciBus`): every access names a bus address and a
// width and is answered only where a card maps it; an object is made only for an address that is
// mapped, so that no access ever leaves what the bus has. On this machine the bus is simulated
// (`SimPciBus`): register-file cards with memory and I/O base address registers, and an I/O
// port space of 64 KiB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

enum class PciSpace : std::uint8_t { io, memory };

// What the PCI objects need of the PCI bus. `Map` gives the register's storage when `width`
// bytes at the bus address are mapped (the sample cycle's tick writes it directly), else null.
struct PciBus {
    std::uint8_t* (*Map)(PciSpace space, std::uint32_t address, std::uint32_t width) = nullptr;
};
void PciAttach(const PciBus& bus);

// A simulated PCI bus: cards whose base address registers map register files, and the I/O port
// space. One instance serves the controller (`SimPciBus::Instance`).
class SimPciBus {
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
    // The bus service bound to this instance.
    static PciBus Service();

    void Clear();
    // Adds a card; its index.
    std::size_t AddCard(std::uint16_t vendor, std::uint16_t device, const std::array<Bar, 6>& bars);
    Card& CardAt(std::size_t i) { return cards_[i]; }
    // The first 64 bytes of a card's configuration space as the host copies them into the table.
    std::array<std::uint8_t, 64> ConfigHeader(std::size_t i) const;
    std::uint8_t* Map(PciSpace space, std::uint32_t address, std::uint32_t width);
    std::uint8_t* Port(std::uint32_t port) { return port < ports_.size() ? &ports_[port] : nullptr; }

  private:
    std::vector<Card> cards_;
    std::vector<std::uint8_t> ports_ = std::vector<std::uint8_t>(65536);
};

class PciObj : public DeviceObj {
  public:
    PciSpace space = PciSpace::io;
    std::uint32_t address = 0;  // bus address of the register
    std::uint32_t base = 0;     // the card's base address (or the port)
};

class ListPciObj : public ListDeviceObj {};

extern ListPciObj* ListPciObjectsQPL;
extern ListPciObj* ListPciObjectsPCAP;

std::int32_t HandleATPciIO(wire::ATDescriptor* d, void* data, std::size_t capacity, std::int32_t caller);
std::int32_t HandleATPciMEM(wire::ATDescriptor* d, void* data, std::size_t capacity, std::int32_t caller);

// The bus address of a register of the `card`-th card (from 1) with the vendor/device id, base
// register `bar` and byte offset, with its base; false when the table names no such card.
bool PciFindResource(std::int32_t bn, std::int32_t id, std::int32_t card, std::int32_t bar,
                     std::int32_t offset, std::uint32_t& address, std::uint32_t& base);
// The PCI configuration table in the board window (null before PCIInit) and its size.
std::uint8_t* PciConfigTable();

// Reads and writes of a valid PCI object by data type (the scanner's channels use them).
std::int32_t hPciRead(const PciObj& o, std::int32_t dt, void* data, std::size_t capacity);
std::int32_t hPciWrite(const PciObj& o, std::int32_t dt, const void* data, std::size_t capacity);
// The valid PCI object a handle names, in either list, or null.
const PciObj* PciByHandle(std::int32_t handle);

}  // namespace zmu::tasks
