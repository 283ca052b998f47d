// PCI objects (object types 100 and 200) over the simulated PCI bus: a task program reads and
// writes a register of a simulated card found through the configuration table, addresses that
// no card maps are refused, the I/O port space, the cyclic sample tick, and a scanner channel on
// a PCI register.
#include "zmu/tasks/pci.h"

#include <cstring>

#include "task_fixture.h"
#include "zmu/simboard/pcibus.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/scanner.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::simboard::SimPciBus;
using zmu::tasks::PciSpace;
using zmu::wire::ATDescriptor;

constexpr int kTask = 1;
constexpr std::int32_t kId = 0x10B5 * 65536 + 0x9050;  // vendor, device

struct PciRig : Rig {
    PciRig() {
        SimPciBus& bus = SimPciBus::Instance();
        bus.Clear();
        SimPciBus::Bar mem{PciSpace::memory, 0xE0001000, 256};
        SimPciBus::Bar io{PciSpace::io, 0xD000, 32};
        // Two cards of the same kind and one other: the host's table lists all three.
        bus.AddCard(0x10B5, 0x9050, {mem, io});
        bus.AddCard(0x8086, 0x1234, {SimPciBus::Bar{PciSpace::memory, 0xE0100000, 64}});
        bus.AddCard(0x10B5, 0x9050,
                    {SimPciBus::Bar{PciSpace::memory, 0xE0002000, 128},
                     SimPciBus::Bar{PciSpace::io, 0xD100, 16}});
        zmu::tasks::PciAttach(&bus);  // as the run-time's start-up attaches the board's bus
        PCIInit();
        std::uint8_t* table = zmu::tasks::PciConfigTable();
        for (std::size_t c = 0; c < 3; ++c) {
            const auto h = bus.ConfigHeader(c);
            std::memcpy(table + 64 * c, h.data(), 64);
        }
    }
    ~PciRig() {
        PCIExit();
        zmu::tasks::PciAttach(nullptr);
        SimPciBus::Instance().Clear();
    }
    static std::uint32_t Reg(std::size_t card, std::size_t bar, std::size_t offset) {
        std::uint32_t v;
        std::memcpy(&v, SimPciBus::Instance().CardAt(card).regs[bar].data() + offset, 4);
        return v;
    }
};

std::uint32_t Inline(Asm& a, const ATDescriptor& d) {
    const int over = a.Forward(op::Jump);
    const std::uint32_t at = a.Here();
    for (std::int32_t w : {d.handle, d.AT, d.DT, d.BN, d.DN, d.I, d.SI})
        a.Word(static_cast<std::uint32_t>(w));
    a.Resolve(over);
    return at;
}

TEST(PciObjects, ATaskReadsAndWritesARegisterOfASimulatedCard) {
    PciRig rig;
    std::uint32_t init = 0xCAFE0001;
    // Card 2 of the kind, base register 0, offset 8.
    std::memcpy(SimPciBus::Instance().CardAt(2).regs[0].data() + 8, &init, 4);
    Asm a;
    const std::uint32_t rd = Inline(a, {0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00020000, 8});
    const std::uint32_t wr = Inline(a, {0, 2, 3, zmu::wire::kBnPciMemory, kId, 0x00020000, 12});
    a.Op(op::LoadBusInteger, static_cast<std::int32_t>(rd));
    a.PushI(0x5A5A1234).Op(op::StoreBusInteger, static_cast<std::int32_t>(wr));
    a.Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    ASSERT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(Rig::Global<std::uint32_t>(kTask, 0), 0xCAFE0001u);
    EXPECT_EQ(PciRig::Reg(2, 0, 12), 0x5A5A1234u);
    EXPECT_EQ(PciRig::Reg(0, 0, 12), 0u) << "the first card of the kind is untouched";
}

// Without a bus attached (a board that gives none) a register a card maps is refused all the same.
TEST(PciObjects, WithoutABusEveryObjectIsRefused) {
    PciRig rig;
    zmu::tasks::PciAttach(nullptr);
    ATDescriptor d{0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00020000, 8};
    std::int32_t v = 7;
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 16);
    EXPECT_EQ(d.handle, 0);
    EXPECT_NE(rig.log.text().find("is not mapped"), std::string::npos) << rig.log.text();
    zmu::tasks::PciAttach(&SimPciBus::Instance());
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4) << "the same descriptor with the bus";
}

// With the verbose flag the search reports the table once and every step of each search.
TEST(PciObjects, VerboseSearchMessages) {
    PciRig rig;
    rig.verbose = 1;
    for (int k = 0; k < 2; ++k) {
        ATDescriptor d{0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00020000, 8};
        std::int32_t v = 0;
        ASSERT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4);
    }
    ATDescriptor port{0, 1, 1, zmu::wire::kBnPciIo, kId, 0xD004, 0};
    std::int32_t v = 0;
    ASSERT_EQ(HandleATDescriptor(&port, &v, sizeof v, 1), 4);
    const std::string log = rig.log.text();
    for (const char* text :
         {"PCI card info: 3 cards registered from host.",
          "Searching PCI Card - VendorDeviceId = 10b59050, SelectedCardNr = 2, BaseReg = 0, "
          "ByteOffset = 8",
          "Vendor + Device seen @ index 0", "Vendor + Device seen @ index 2",
          "Remapped BaseAddress = 0xE0002000", "PCI-Card 2 found @ index 2",
          "   Base-Address[0] = 0xe0002000", "   Base-Address virt[0] = 0xb0002008",
          "   Base-Address [isa io]      = 0xd004", "   Base-Address virt [isa io] = 0xb800d004"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("PCI card info"), log.rfind("PCI card info")) << "once";
}

// A restarted controller (the objects' stop and start in the same process, as the board program
// reloads the kernel) reports the cards the host registered again.
TEST(PciObjects, EveryStartReportsTheRegisteredCards) {
    PciRig rig;
    rig.verbose = 1;
    auto search = [] {
        ATDescriptor d{0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00010000, 8};
        std::int32_t v = 0;
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    };
    auto reports = [&rig] {
        const std::string log = rig.log.text();
        std::size_t n = 0;
        for (std::size_t at = log.find("PCI card info"); at != std::string::npos;
             at = log.find("PCI card info", at + 1))
            ++n;
        return n;
    };
    ASSERT_EQ(search(), 4);
    ASSERT_EQ(search(), 4);
    EXPECT_EQ(reports(), 1u) << "once per start";
    PCIExit();
    PCIInit();
    const auto h = SimPciBus::Instance().ConfigHeader(0);
    std::memcpy(zmu::tasks::PciConfigTable(), h.data(), 64);
    ASSERT_EQ(search(), 4);
    EXPECT_EQ(reports(), 2u) << rig.log.text();
    EXPECT_NE(rig.log.text().find("PCI card info: 1 cards registered from host."),
              std::string::npos)
        << rig.log.text();
}

// I/O registers take bytes, halfwords and words (data types 1 to 3); any other type reads 0
// (the whole value: eight bytes for the eight-byte type), writes nothing and is done. Memory takes
// the second word type (5) and eight bytes (4) too.
TEST(PciObjects, DataTypesOfTheTwoSpaces) {
    PciRig rig;
    constexpr std::uint64_t kPattern = 0x1122334455667788ull;
    const struct {
        zmu::tasks::PciSpace space;
        std::int32_t dt;
        std::uint64_t read;     // the value read (8 bytes of room)
        std::uint64_t written;  // the register's 8 bytes after a write of all ones
    } cases[] = {
        {PciSpace::io, 1, 0x88, 0x11223344556677FFull},
        {PciSpace::io, 2, 0x7788, 0x112233445566FFFFull},
        {PciSpace::io, 3, 0x55667788, 0x11223344FFFFFFFFull},
        {PciSpace::io, 4, 0, kPattern},
        {PciSpace::io, 5, 0, kPattern},
        {PciSpace::io, 6, 0, kPattern},
        {PciSpace::io, 9, 0, kPattern},
        {PciSpace::io, 0, 0, kPattern},
        {PciSpace::memory, 5, 0x55667788, 0x11223344FFFFFFFFull},
        {PciSpace::memory, 4, kPattern, ~0ull},
        {PciSpace::memory, 7, 0, kPattern},
    };
    for (const auto& c : cases) {
        const bool memory = c.space == PciSpace::memory;
        SCOPED_TRACE(std::string(memory ? "memory" : "I/O") + " data type " + std::to_string(c.dt));
        const std::size_t bar = memory ? 0 : 1;
        std::uint8_t* reg = SimPciBus::Instance().CardAt(0).regs[bar].data() + 8;
        std::memcpy(reg, &kPattern, 8);
        const std::int32_t bn = memory ? zmu::wire::kBnPciMemory : zmu::wire::kBnPciIo;
        const std::int32_t i = memory ? 0x00010000 : 0x00010001;
        ATDescriptor rd{0, 1, c.dt, bn, kId, i, 8};
        std::uint64_t v = ~0ull;
        EXPECT_EQ(HandleATDescriptor(&rd, &v, sizeof v, 1), 4);
        // The eight-byte type fills the whole value in either space (0 where the space does not
        // carry it); every other type fills one word and leaves the room beyond it alone.
        const std::uint64_t read = c.dt == 4 ? v : v & 0xFFFFFFFFull;
        EXPECT_EQ(read, c.read);
        if (c.dt != 4) {
            EXPECT_EQ(v >> 32, 0xFFFFFFFFull);
        }
        ATDescriptor wr{0, 2, c.dt, bn, kId, i, 8};
        std::uint64_t ones = ~0ull;
        EXPECT_EQ(HandleATDescriptor(&wr, &ones, sizeof ones, 1), 4);
        std::uint64_t after = 0;
        std::memcpy(&after, reg, 8);
        EXPECT_EQ(after, c.written);
    }
}

TEST(PciObjects, AddressesOutsideTheWindowsAreRefused) {
    PciRig rig;
    const struct {
        const char* what;
        std::int32_t bn, dt, dn, i, si;
    } cases[] = {
        {"beyond the register file", zmu::wire::kBnPciMemory, 3, kId, 0x00010000, 256},
        {"misaligned word", zmu::wire::kBnPciMemory, 3, kId, 0x00010000, 6},
        {"a third card of the kind", zmu::wire::kBnPciMemory, 3, kId, 0x00030000, 0},
        {"a base register without a region", zmu::wire::kBnPciMemory, 3, kId, 0x00010003, 0},
        {"an I/O region through the memory type", zmu::wire::kBnPciMemory, 3, kId, 0x00010001, 0},
        {"an unknown card", zmu::wire::kBnPciMemory, 3, 0x11112222, 0x00010000, 0},
        {"a port through the memory type", zmu::wire::kBnPciMemory, 1, kId, 0x300, 0},
        {"a port beyond the port space", zmu::wire::kBnPciIo, 1, kId, 0xFFFF, 1},
    };
    for (const auto& c : cases) {
        ATDescriptor d{0, 1, c.dt, c.bn, c.dn, c.i, c.si};
        std::int32_t v = 7;
        EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 16) << c.what;
        EXPECT_EQ(d.handle, 0) << c.what;
        EXPECT_EQ(v, 0) << c.what;
    }
    // The cards' I/O base register and the port space answer.
    ATDescriptor io{0, 2, 2, zmu::wire::kBnPciIo, kId, 0x00010001, 4};
    std::int32_t v = 0xBEEF;
    EXPECT_EQ(HandleATDescriptor(&io, &v, sizeof v, 1), 4);
    EXPECT_EQ(PciRig::Reg(0, 1, 4) & 0xFFFF, 0xBEEFu);
    ATDescriptor port{0, 2, 1, zmu::wire::kBnPciIo, kId, 0x378, 0};
    v = 0x1A5;
    EXPECT_EQ(HandleATDescriptor(&port, &v, sizeof v, 1), 4);
    EXPECT_EQ(*SimPciBus::Instance().Port(0x378), 0xA5);
}

TEST(PciObjects, CyclicSampleTickAndAScannerChannel) {
    PciRig rig;
    ATDescriptor tick{0, 3, 3, zmu::wire::kBnPciIo, kId, 0x00010001, 8};
    std::int32_t four = 4;
    ASSERT_EQ(HandleATDescriptor(&tick, &four, sizeof four, 1), 4);
    ASSERT_NE(CyclicSampleTick, nullptr);
    EXPECT_EQ(CyclicSampleDataType, 3);
    EXPECT_EQ(CyclicSampleSet, 4u);
    EXPECT_EQ(CyclicSampleReset, ~4u);
    std::int32_t zero = 0;
    ASSERT_EQ(HandleATDescriptor(&tick, &zero, sizeof zero, 1), 4);
    EXPECT_EQ(CyclicSampleTick, nullptr) << "a write of 0 stops the tick";

    // A scanner channel on a card register.
    zmu::tasks::ListScanObjects = new zmu::tasks::ListScanObj(256);
    ATDescriptor reg{0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00010000, 16};
    std::int32_t v = 0;
    ASSERT_EQ(HandleATDescriptor(&reg, &v, sizeof v, 1), 4);
    ATDescriptor channel{0, 3, 3, zmu::wire::kBnScanner, 1, 1, reg.handle};
    ASSERT_EQ(HandleATDescriptor(&channel, &v, sizeof v, 1), 4);
    auto control = [](std::int32_t i, std::int32_t value) {
        ATDescriptor d{0, 2, 3, zmu::wire::kBnScanner, 0, i, 0};
        return HandleATDescriptor(&d, &value, sizeof value, 1);
    };
    ASSERT_EQ(control(7, 3), 4);
    ASSERT_EQ(control(2, 1), 4);
    ASSERT_EQ(control(3, 1), 4);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t value = 0x100 + k;
        std::memcpy(SimPciBus::Instance().CardAt(0).regs[0].data() + 16, &value, 4);
        PerformScanCycle();
    }
    EXPECT_EQ(zmu::tasks::ListScanObjects->done, 3);
    const auto* ring = reinterpret_cast<const std::uint8_t*>(Rig::Window().data()) +
                       zmu::tasks::ListScanObjects->Start();
    for (std::uint32_t k = 0; k < 3; ++k) {
        std::uint32_t got;
        std::memcpy(&got, ring + 4 * k, 4);
        EXPECT_EQ(got, 0x100 + k);
    }
    ScannerObjListExit();
}

TEST(PciObjects, TheConfigurationTableIsPublishedInTheMailbox) {
    PciRig rig;
    EXPECT_EQ(MxiDev->pcicfgsize, 6400);
    const auto offset = static_cast<std::uint32_t>(MxiDev->pcicfgpos) & 0xFFFFFF;
    const auto* table = reinterpret_cast<const std::uint8_t*>(Rig::Window().data()) + offset;
    EXPECT_EQ(table, zmu::tasks::PciConfigTable());
    std::uint32_t id;
    std::memcpy(&id, table + 64, 4);
    EXPECT_EQ(id, 0x12348086u) << "device id high, vendor id low";
    // The clean command of each caller's list.
    ATDescriptor d{0, 1, 3, zmu::wire::kBnPciMemory, kId, 0x00010000, 0};
    std::int32_t v = 0;
    ASSERT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4);
    ATDescriptor clean{0, 2, 3, zmu::wire::kBnPciMemory, 0, 256, 0};
    std::int32_t two = 2, one = 1;
    EXPECT_EQ(HandleATDescriptor(&clean, &two, sizeof two, 1), 16);
    EXPECT_EQ(HandleATDescriptor(&clean, &one, sizeof one, 1), 4);
    EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 512);
}

}  // namespace
}  // namespace tasks_test
