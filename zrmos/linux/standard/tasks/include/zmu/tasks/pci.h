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
// The PCI bus behind the windows is the board's service (zmu/board/pcibus.h), attached by the
// run-time's start-up: every access names a bus address and a width and is answered only where a
// card maps it; an object is made only for an address that is mapped, so that no access ever
// leaves what the bus has. Without an attached bus every PCI object is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zmu/board/pcibus.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

using PciSpace = zmu::board::PciSpace;

// The PCI bus the objects reach; null: none (the default). Its `Map` gives a register's storage
// when `width` bytes at the bus address are mapped (the sample cycle's tick writes it directly).
void PciAttach(zmu::board::PciBus* bus);

class PciObj : public DeviceObj {
  public:
    PciSpace space = PciSpace::io;
    std::uint32_t address = 0;  // bus address of the register
    std::uint32_t base = 0;     // the card's base address (or the port)
};

class ListPciObj : public ListDeviceObj {};

extern ListPciObj* ListPciObjectsQPL;
extern ListPciObj* ListPciObjectsPCAP;

std::int32_t HandleATPciIO(wire::ATDescriptor* d, void* data, std::size_t capacity,
                           std::int32_t caller);
std::int32_t HandleATPciMEM(wire::ATDescriptor* d, void* data, std::size_t capacity,
                            std::int32_t caller);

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
