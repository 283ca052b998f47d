// PCI objects over the board's PCI bus: see zmu/tasks/pci.h.
#include "zmu/tasks/pci.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/mxidev.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks {

ListPciObj* ListPciObjectsQPL = nullptr;
ListPciObj* ListPciObjectsPCAP = nullptr;

namespace {

constexpr std::int32_t kDone = wire::kObjDone;
constexpr std::int32_t kRefused = 1;
constexpr std::int32_t kOutOfRange = 16;
constexpr std::int32_t kCleanIndex = 256;
constexpr int kTableEntries = wire::kPciCfgAreaSize / 64;

std::uint32_t pci_area = 0;  // window offset of the configuration table
zmu::board::PciBus* bus = nullptr;

// The register storage of `width` bytes at a bus address, or null (also without a bus).
std::uint8_t* Map(PciSpace space, std::uint32_t address, std::uint32_t width) {
    return bus != nullptr ? bus->Map(space, address, width) : nullptr;
}

std::uint32_t Word(const std::uint8_t* entry, int k) {
    std::uint32_t w;
    std::memcpy(&w, entry + 4 * k, 4);
    return w;
}

// The data types each space carries, with their widths in bytes: I/O registers take bytes,
// halfwords and words only; memory also the second word type (5) and eight bytes (4).
constexpr struct {
    std::int32_t dt;
    std::uint32_t io, memory;
} kWidths[] = {{1, 1, 1}, {2, 2, 2}, {3, 4, 4}, {4, 0, 8}, {5, 0, 4}};

// Bytes of an access of data type `dt`; 0 for a type the space does not carry (a read of it
// gives 0 and a write writes nothing, both done).
std::uint32_t WidthOf(std::int32_t dt, PciSpace space) {
    for (const auto& w : kWidths)
        if (w.dt == dt) return space == PciSpace::memory ? w.memory : w.io;
    return 0;
}

// Bytes of a task's value of data type `dt`, whichever space it names: eight for the eight-byte
// type, else one word. A read fills the whole value, also when the space does not carry the type.
std::size_t ValueBytes(std::int32_t dt) {
    return WidthOf(dt, PciSpace::memory) == 8 ? 8 : 4;
}

// A read that gives nothing: the whole value (as far as there is room) is 0.
void ZeroValue(void* data, std::size_t capacity, std::int32_t dt) {
    if (data != nullptr) std::memset(data, 0, std::min(capacity, ValueBytes(dt)));
}

}  // namespace

// ---- The bus -------------------------------------------------------------------------------

void PciAttach(zmu::board::PciBus* b) {
    bus = b;
}

// ---- The configuration table ----------------------------------------------------------------

std::uint8_t* PciConfigTable() {
    zmu::board::WindowAllocator* w = zmu::board::board_window();
    return w != nullptr && pci_area != 0 ? static_cast<std::uint8_t*>(w->ptr(pci_area)) : nullptr;
}

namespace {

// The processor's view of the two PCI windows (uncached), as the verbose messages show it.
constexpr std::uint32_t kIoWindow = 0x18000000, kMemWindow = 0x10000000;
std::uint32_t Uncached(std::uint32_t physical) {
    return (physical & 0x1FFFFFFFu) | 0xA0000000u;
}

// Once per start: how many cards the host registered (entries before the first empty one).
bool cards_reported = false;
void ReportCards(const std::uint8_t* table) {
    if (cards_reported) return;
    cards_reported = true;
    int n = 0;
    while (n < kTableEntries && Word(table + 64 * n, 0) != 0) ++n;
    printk(KERN_INFO "PCI card info: %i cards registered from host.", n);
}

}  // namespace

bool PciFindResource(std::int32_t bn, std::int32_t id, std::int32_t card, std::int32_t bar,
                     std::int32_t offset, std::uint32_t& address, std::uint32_t& base) {
    const std::uint8_t* table = PciConfigTable();
    if (table == nullptr || bar < 0 || bar > 5 || offset < 0) return false;
    const bool verbose = detail::Verbose();
    if (verbose) {
        ReportCards(table);
        printk(KERN_INFO
               "Searching PCI Card - VendorDeviceId = %x, SelectedCardNr = %x, BaseReg = %x, "
               "ByteOffset = %x",
               static_cast<unsigned>(id), static_cast<unsigned>(card), static_cast<unsigned>(bar),
               static_cast<unsigned>(offset));
    }
    const std::uint32_t want =
        static_cast<std::uint32_t>(id) << 16 | static_cast<std::uint32_t>(id) >> 16;
    std::int32_t seen = 0;
    for (int e = 0; e < kTableEntries; ++e) {
        const std::uint8_t* entry = table + 64 * e;
        if (Word(entry, 0) != want) continue;
        if (verbose) printk(KERN_INFO "Vendor + Device seen @ index %i", e);
        if (++seen != card) continue;
        const std::uint32_t reg = Word(entry, 4 + bar);
        const bool memory = bn == wire::kBnPciMemory;
        base = memory ? reg & ~0xFu : reg & ~1u;
        address = base + static_cast<std::uint32_t>(offset);
        if (verbose) {
            const std::uint32_t cpu = memory ? kMemWindow + (base & 0x7FFFFF0u) : kIoWindow + base;
            if (memory) printk(KERN_INFO "Remapped BaseAddress = 0x%0X", base);
            printk(KERN_INFO "PCI-Card %i found @ index %i", card, e);
            printk(KERN_INFO "   Base-Address[%i] = 0x%0x", bar, base);
            printk(KERN_INFO "   Base-Address virt[%i] = 0x%0x", bar,
                   Uncached(cpu + static_cast<std::uint32_t>(offset)));
        }
        return true;
    }
    return false;
}

// ---- Objects --------------------------------------------------------------------------------

namespace {

ListPciObj* ListOf(std::int32_t caller) {
    return caller == kAtObjTask   ? ListPciObjectsQPL
           : caller == kAtObjHost ? ListPciObjectsPCAP
                                  : nullptr;
}

bool Aligned(std::int32_t dt, std::int32_t offset) {
    const std::int32_t a = dt == 2 ? 2 : dt == 3 || dt == 5 ? 4 : dt == 4 ? 8 : 1;
    return offset % a == 0;
}

// The register a descriptor names, checked against the bus: kDone, or the refusal.
std::int32_t Locate(const ATDescriptor& d, PciSpace space, std::uint32_t& address,
                    std::uint32_t& base) {
    if (d.SI < 0 || !Aligned(d.DT, d.SI)) return kOutOfRange;
    if (d.I >= 0 && d.I < 65536) {
        if (space != PciSpace::io) return kOutOfRange;
        base = static_cast<std::uint32_t>(d.I);
        address = base + static_cast<std::uint32_t>(d.SI);
        if (detail::Verbose()) {
            printk(KERN_INFO "   Base-Address [isa io]      = 0x%0lx",
                   static_cast<unsigned long>(base));
            printk(KERN_INFO "   Base-Address virt [isa io] = 0x%0x",
                   Uncached(kIoWindow + address));
        }
    } else if (!PciFindResource(d.BN, d.DN, d.I >> 16, d.I & 0xFFFF, d.SI, address, base)) {
        return kOutOfRange;
    }
    const std::uint32_t width = WidthOf(d.DT, space);
    if (Map(space, address, width != 0 ? width : 1) == nullptr) {
        printk(KERN_ERR "PCI: bus address 0x%x (%s) is not mapped\n", address,
               space == PciSpace::io ? "I/O" : "memory");
        return kOutOfRange;
    }
    return kDone;
}

// The object of an access: through its handle, or made for the descriptor.
PciObj* ObjectOf(ATDescriptor& d, std::int32_t caller, PciSpace space, std::int32_t& answer) {
    ListPciObj* l = ListOf(caller);
    answer = kRefused;
    if (l == nullptr) return nullptr;
    if (d.handle != 0) {
        if (l->CheckValid(d) != kHandleOk) {
            answer = 512;
            return nullptr;
        }
        return static_cast<PciObj*>(l->Named(d.handle));
    }
    std::uint32_t address = 0, base = 0;
    answer = Locate(d, space, address, base);
    if (answer != kDone) return nullptr;
    PciObj* o = nullptr;
    if (ListDeviceObj::Node* n = l->FindValid(d)) {
        d.handle = n->obj->Handle();
        return static_cast<PciObj*>(n->obj);
    }
    if (ListDeviceObj::Node* n = l->FindInvalidTop()) {
        o = static_cast<PciObj*>(n->obj);
    } else {
        o = new (std::nothrow) PciObj;
        if (o == nullptr || l->Add(o) == nullptr) return nullptr;
    }
    if (!l->Validate(*o, d, caller)) return nullptr;
    o->space = space;
    o->address = address;
    o->base = base;
    if (d.AT == wire::kAtHandle) {
        const std::uint32_t width = WidthOf(d.DT, space);
        CyclicSampleTick = width != 0 ? Map(space, address, width) : nullptr;
        CyclicSampleDataType = d.DT;
        // A new tick sets nothing and keeps every bit when the sample ANDs its reset mask in:
        // a reset mask of 0 would clear the whole register in every sample until the first
        // write gives the masks their values.
        CyclicSampleSet = 0;
        CyclicSampleReset = 0xFFFFFFFF;
    }
    return o;
}

std::int32_t WriteFunction(const ATDescriptor& d, const void* data, std::size_t capacity,
                           std::int32_t caller) {
    ListPciObj* l = ListOf(caller);
    if (d.I != kCleanIndex || l == nullptr) return kRefused;
    std::int32_t v = 0;
    if (capacity < 4) return kOutOfRange;
    std::memcpy(&v, data, 4);
    if (v != 1) return kOutOfRange;
    l->Clean();
    return kDone;
}

std::int32_t Handle(ATDescriptor* d, void* data, std::size_t capacity, std::int32_t caller,
                    PciSpace space) {
    if (d == nullptr) return kRefused;
    if (data == nullptr) capacity = 0;
    const bool read = d->AT == wire::kAtRead;
    const bool write =
        d->AT == wire::kAtWrite || (d->AT == wire::kAtHandle && space == PciSpace::io);
    if (!read && !write) return kRefused;
    if (d->DN == 0) {
        if (write) return WriteFunction(*d, data, capacity, caller);
        ZeroValue(data, capacity, d->DT);
        return kRefused;
    }
    std::int32_t answer = kRefused;
    PciObj* o = ObjectOf(*d, caller, space, answer);
    if (o == nullptr) {
        if (read) ZeroValue(data, capacity, d->DT);
        return answer;
    }
    return read ? hPciRead(*o, d->DT, data, capacity) : hPciWrite(*o, d->DT, data, capacity);
}

}  // namespace

std::int32_t hPciRead(const PciObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    if (!o.Valid()) {
        ZeroValue(data, capacity, dt);
        return kRefused;
    }
    const std::uint32_t width = WidthOf(dt, o.space);
    const std::uint8_t* reg = width != 0 ? Map(o.space, o.address, width) : nullptr;
    std::uint64_t v = 0;
    if (reg != nullptr) std::memcpy(&v, reg, width);
    const std::size_t out = ValueBytes(dt);
    if (capacity < out) return kOutOfRange;
    std::memcpy(data, &v, out);
    return kDone;
}

std::int32_t hPciWrite(const PciObj& o, std::int32_t dt, const void* data, std::size_t capacity) {
    if (!o.Valid()) return kRefused;
    if (o.AT == wire::kAtHandle) {
        std::uint32_t v = 0;
        if (capacity < 4) return kOutOfRange;
        std::memcpy(&v, data, 4);
        if (v == 0) {
            CyclicSampleTick = nullptr;
        } else {
            CyclicSampleSet = v;
            CyclicSampleReset = ~v;
        }
        return kDone;
    }
    const std::uint32_t width = WidthOf(dt, o.space);
    if (width == 0) return kDone;
    if (capacity < width) return kOutOfRange;
    std::uint8_t* reg = Map(o.space, o.address, width);
    if (reg != nullptr) std::memcpy(reg, data, width);
    return kDone;
}

const PciObj* PciByHandle(std::int32_t handle) {
    DeviceObj* o = HandleTableFind(handle);
    if (o == nullptr || !o->Valid()) return nullptr;
    if (o->Owner() != ListPciObjectsQPL && o->Owner() != ListPciObjectsPCAP) return nullptr;
    return static_cast<const PciObj*>(o);
}

std::int32_t HandleATPciIO(ATDescriptor* d, void* data, std::size_t capacity, std::int32_t caller) {
    return Handle(d, data, capacity, caller, PciSpace::io);
}

std::int32_t HandleATPciMEM(ATDescriptor* d, void* data, std::size_t capacity,
                            std::int32_t caller) {
    return Handle(d, data, capacity, caller, PciSpace::memory);
}

// ---- Start and stop -------------------------------------------------------------------------

void PCIInit() {
    cards_reported = false;
    zmu::board::WindowAllocator* window = zmu::board::board_window();
    zmu::wire::MxiDev& dev = detail::Mailbox();
    std::optional<std::uint32_t> at;
    if (window != nullptr && pci_area == 0) at = window->alloc(zmu::wire::kPciCfgAreaSize, 8);
    if (at) {
        pci_area = *at;
        std::memset(window->ptr(pci_area), 0, zmu::wire::kPciCfgAreaSize);
    }
    if (pci_area != 0) {
        dev.pcicfgpos = zmu::wire::MxiPosition(pci_area);
        dev.pcicfgsize = zmu::wire::kPciCfgAreaSize;
    } else {
        dev.pcicfgpos = 0;
        dev.pcicfgsize = 0;
        printk(KERN_ERR "Not enough Memory for Pci Bus Host configs!\n");
    }
    RenewListPair(ListPciObjectsQPL, ListPciObjectsPCAP);
}

void PCIExit() {
    zmu::board::WindowAllocator* window = zmu::board::board_window();
    if (window != nullptr && pci_area != 0) window->free(pci_area);
    pci_area = 0;
    CyclicSampleTick = nullptr;
    DropListPair(ListPciObjectsQPL, ListPciObjectsPCAP);
}

}  // namespace zmu::tasks
