// Reading the bus from recorded records, the FMMU emulation and the PDO summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diag/ec/image.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

Bus Read(RecordedMaster& m) {
    Bus bus;
    EXPECT_EQ(ReadBus(m, TerminalLookup(), NamePrefixes{}, bus), 0);
    return bus;
}

// One row's address by entry name.
std::string AddressOf(const std::vector<SummaryRow>& rows, const std::string& name) {
    // The first row with the name wins, so entries looked up this way need distinct names within a
    // test. The result joins address and domain: "1.4@0" is byte 1, bit 4 of domain 0.
    for (const auto& r : rows)
        if (r.name == name) return r.address + "@" + std::to_string(r.domain);
    return "missing";
}

TEST(EcImage, AddressCases) {
    RecordedMaster m;
    // Slave 0: one input byte, so the next FMMU of domain 0 starts at byte 1.
    m.slaves.push_back({"EL1008 8Ch", 1, {{kIn, {{0x1a00, "In", {{0x6000, 1, 8, "Byte"}}}}}}});
    // Slave 1: two 4-bit entries; a gap of 3 bits then a bit; outputs in domain 1.
    m.slaves.push_back({"EL3102",
                        2,
                        {{kIn,
                          {{0x1a00, "A", {{0x6000, 1, 4, "Lo"}, {0x6000, 2, 4, "Hi"}}},
                           {0x1a01, "B", {{0, 0, 3, ""}, {0x6010, 1, 1, "Bit"}}}}},
                         {kOut, {{0x1600, "C", {{0x7000, 1, 16, "Word"}}}}}}});
    // Slave 2: a sync manager the master gave no FMMU.
    m.slaves.push_back({"EL2004", 3, {{kOut, {{0x1600, "D", {{0x7000, 1, 1, "Orphan"}}}}}}});
    // Slave 1 starts at byte 1 of domain 0, so Lo is at 1.0 and Hi at 1.4. The 3-bit gap fills 2.0
    // to 2.2 and puts Bit at 2.3. Its outputs start domain 1 afresh at 0.0, and Orphan, without a
    // record, is shown in domain 9.
    m.Fmmu(0, 0, 0, 0, 1, 2);
    m.Fmmu(1, 0, 0, 1, 2, 2);
    m.Fmmu(1, 1, 1, 0, 2, 1);
    Bus bus = Read(m);
    FmmuEmulator emu(bus);
    auto rows = PdoSummary(bus, emu, -1);
    struct Case {
        const char* name;
        const char* address;
    } cases[] = {
        {"Byte", "0.0@0"}, {"Lo", "1.0@0"},   {"Hi", "1.4@0"},
        {"Bit", "2.3@0"},  {"Word", "0.0@1"}, {"Orphan", "0.0@9"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressOf(rows, c.name), c.address) << c.name;
    EXPECT_EQ(rows.size(), 6u);  // the gap has no row
    // Inputs before outputs, each in summary order.
    EXPECT_EQ(rows[3].direction, "Inputs");
    EXPECT_EQ(rows[4].direction, "Outputs");
    int bit = 0;
    // Object 0x7777 is in no PDO of slave 1, so registering it returns an error code instead of a
    // byte offset.
    EXPECT_EQ(emu.RegPdoEntry(1, 0x7777, 1, 0, bit), kEntryNotMapped);
}

TEST(EcImage, SeventeenthFmmuIsRefused) {
    RecordedMaster m;
    TSlave s{"EL9999", 1, {}};
    // Sixteen sync managers with one byte each use up sixteen FMMUs, and their entries land at
    // byte offsets 0 to 15.
    for (int i = 0; i < 16; ++i)
        s.syncs.push_back({kIn,
                           {{static_cast<std::uint16_t>(0x1a00 + i),
                             "P",
                             {{static_cast<std::uint16_t>(0x6000 + i), 1, 8, "E"}}}}});
    m.slaves.push_back(s);
    Bus bus = Read(m);
    FmmuEmulator emu(bus);
    int bit = 0;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(emu.RegPdoEntry(0, 0x6000 + i, 1, 0, bit), i);
    // This entry is already registered in domain 0, but asking for it in domain 1 needs an FMMU of
    // its own, the seventeenth.
    EXPECT_EQ(emu.RegPdoEntry(0, 0x6000, 1, 1, bit), kNoFmmuLeft);
    EXPECT_EQ(emu.RegPdoEntry(0, 0x6003, 1, 0, bit), 3);  // known FMMUs still answer
}

TEST(EcImage, MasterDisagreementShowsAMismatch) {
    RecordedMaster m;
    m.slaves.push_back({"EL1002", 1, {{kIn, {{0x1a00, "In", {{0x6000, 1, 8, "A"}}}}}}});
    m.slaves.push_back({"EL1002", 1, {{kIn, {{0x1a00, "In", {{0x6000, 1, 8, "B"}}}}}}});
    m.Fmmu(0, 0, 0, 1, 1, 2);  // the master placed them the other way round
    m.Fmmu(1, 0, 0, 0, 1, 2);
    Bus bus = Read(m);
    FmmuEmulator emu(bus);
    auto rows = PdoSummary(bus, emu, -1);
    // Placed in slave order, A would be at byte 0 and B at byte 1. The text names the offset the
    // master reported, so A shows 1 and B shows 0.
    EXPECT_EQ(AddressOf(rows, "A"), "Error: master offset 1@0");
    EXPECT_EQ(AddressOf(rows, "B"), "Error: master offset 0@0");
    EXPECT_FALSE(rows[0].address_ok);
}

TEST(EcBus, CountsAreBoundedAndTextsNeedNoNul) {
    RecordedMaster m;
    // The name fills its record field to the last character, leaving no room for a terminating
    // zero; reading must stop at the field's size.
    std::string full(wire::kEcTextSize, 'N');
    m.slaves.push_back({full, 1, {{kIn, {{0x1a00, full, {{0x6000, 1, 1, full}}}}}}});
    m.claimed_slaves = 0xFFFFFFF0;  // a master claiming far too many slaves
    m.claimed_domains = 0xFFFFFFF0;
    Bus bus;
    // Reading ends at the first slave that does not answer, not at the claimed count: one read for
    // slave 0 and one for slave 1. The list still holds two slaves, since the one that failed
    // already has its place.
    EXPECT_NE(ReadBus(m, TerminalLookup(), NamePrefixes{}, bus), 0);  // slave 1 does not answer
    EXPECT_EQ(m.reads, 2);
    ASSERT_EQ(bus.slaves.size(), 2u);
    EXPECT_EQ(bus.slaves[0].name, full);
    EXPECT_EQ(bus.pdos.at(0).name, full);
    EXPECT_EQ(bus.entries.at(0).name, full);
}

TEST(EcBus, NamingByKindAndUnknownDevicesOnce) {
    RecordedMaster m;
    m.slaves.push_back({"EL1008 8Ch. Dig. Input", 1, {}});
    m.slaves.push_back({"Mystery", 0xBAD, {}});
    m.slaves.push_back({"Mystery", 0xBAD, {}});
    m.slaves.push_back({"EL2008", 2, {{kOut, {{0x1600, "", {{0x7000, 1, 12, ""}}}}}}});
    Bus bus = Read(m);
    // The display name keeps only the first word of the device name. Unknown devices do not
    // advance the terminal count, so the fourth slave is Term 2.
    EXPECT_EQ(bus.slaves[0].display_name, "Term 1 (EL1008)");
    EXPECT_EQ(bus.slaves[1].display_name, "?3 0 (Mystery)");
    EXPECT_EQ(bus.slaves[3].display_name, "Term 2 (EL2008)");
    EXPECT_EQ(bus.unknown_devices.size(), 1u);
    // An unnamed PDO or entry is named after its index in hex and decimal: 0x1600 is 5632 and
    // 0x7000 is 28672.
    EXPECT_EQ(bus.pdos[0].name, "? 0x1600-1 (5632)");
    EXPECT_EQ(bus.entries[0].name, "? 0x7000-1 (28672)");
    // Twelve bits match no known data type.
    EXPECT_EQ(bus.entries[0].data_type, "?");
}

}  // namespace
}  // namespace zmu::diag::ec

namespace zmu::diag::ec {
namespace {

// Each row of the summary grid holds its entry's values under the header that names them, and
// the picture of its direction.
TEST(EcImage, SummaryGridPutsEachValueUnderItsHeader) {
    RecordedMaster m;
    m.slaves.push_back({"EL3102",
                        2,
                        {{kIn, {{0x1a00, "A", {{0x6000, 1, 4, "Lo"}, {0x6000, 2, 12, "Hi"}}}}},
                         {kOut, {{0x1600, "C", {{0x7000, 1, 16, "Word"}}}}}}});
    m.Fmmu(0, 0, 0, 0, 2, 2);
    m.Fmmu(0, 1, 1, 0, 2, 1);
    Bus bus = Read(m);
    FmmuEmulator emu(bus);
    const auto rows = PdoSummary(bus, emu, -1);
    ASSERT_EQ(rows.size(), 3u);
    const Grid g = SummaryGrid(rows);
    ASSERT_EQ(g.rows.size(), rows.size() + 1);
    const auto& header = g.rows[0].cells;
    // Columns are found by header text, so the test does not depend on their order. A name that is
    // absent would give header.size(), one past the last cell.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SummaryRow& r = rows[i];
        const auto& cells = g.rows[i + 1].cells;
        SCOPED_TRACE(r.name);
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[column("Name")], "      " + r.name);
        EXPECT_EQ(cells[column("Type")], r.type);
        EXPECT_EQ(cells[column("Size")], r.size);
        EXPECT_EQ(cells[column("Address")], r.address);
        EXPECT_EQ(cells[column("In/Out")], r.direction);
        EXPECT_EQ(cells[column("DOM")], std::to_string(r.domain));
        // Object 1 of a row is the number of its picture, 12 for inputs and 14 for outputs.
        EXPECT_EQ(g.rows[i + 1].objects[1], r.direction == "Inputs" ? 12 : 14);
    }
    // Sizes are written as bytes and bits: the 12 bits of Hi are 1 byte and 4 bits. Grid row 0 is
    // the header, so Hi, the second entry, is row 2.
    EXPECT_EQ(g.rows[2].cells[column("Size")], "1.4");
    EXPECT_EQ(g.rows[3].cells[column("Address")], "0.0");
}

}  // namespace
}  // namespace zmu::diag::ec
