// Inserting devices into the configuration: placement and links, the lists kept consistent
// through many random insertions, the dialog's port offers and the database's device choices.
#include <gtest/gtest.h>

#include <random>

#include "zmu/diag/ec/catalogue.h"
#include "zmu/diag/ec/config.h"
#include "zmu/diag/ec/image.h"
#include "zmu/diag/ec/insert.h"
#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diagtool/esi/database.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

// A device whose records carry its tag in every name, so that references can be followed.
DeviceRecords Device(const std::string& tag, const std::string& physics) {
    // Builds one slave with two sync managers, one PDO on each and two entries per PDO. The sync
    // and pdo references count from 0 within the device, so insertion has to shift them to where
    // the records end up in the bus lists.
    DeviceRecords d;
    d.facts = {tag + " device", "DigIn", physics, "", 0, {}};
    Slave s;
    Put(s.rec.name, tag + " device");
    // The counts stored in the records must match the number of records pushed below, here and for
    // the PDOs and entries.
    s.rec.sync_count = 2;
    d.parts.slaves.push_back(s);
    for (int y = 0; y < 2; ++y) {
        Sync sync;
        sync.rec.sync_index = 2 + y;
        sync.rec.control_register = y == 0 ? kIn : kOut;
        sync.rec.pdo_count = 1;
        d.parts.syncs.push_back(sync);
        Pdo p;
        p.sync = y;
        p.name = tag + "/" + std::to_string(y);
        p.rec.index = static_cast<std::uint16_t>(0x1a00 + y);
        p.rec.entry_count = 2;
        d.parts.pdos.push_back(p);
        for (int e = 0; e < 2; ++e) {
            Entry en;
            en.pdo = y;
            en.name = p.name + "/" + std::to_string(e);
            en.rec.index = 0x6000;
            en.rec.subindex = static_cast<std::uint8_t>(e + 1);
            en.rec.bit_length = 1;
            d.parts.entries.push_back(en);
        }
    }
    return d;
}

// Every record still points at the records of its own device.
void ExpectReferencesKept(const Bus& bus) {
    // Follows each entry up through its PDO and sync manager to the slave and compares names on
    // the way: "T1/0/1" must lead to the PDO "T1/0" and from there to "T1 device". A reference
    // that was not shifted ends at another tag.
    for (const auto& e : bus.entries) {
        const auto& pdo = bus.pdos[e.pdo];
        EXPECT_EQ(e.name.substr(0, pdo.name.size()), pdo.name);
        const auto& slave = bus.slaves[bus.syncs[pdo.sync].owner];
        EXPECT_EQ(pdo.name.substr(0, pdo.name.find('/')) + " device", slave.name);
    }
}

Bus Chain(int n) {
    Bus bus;
    bus.master_ok = true;
    // The first device is appended with -1, the master, as the selection, and each later one on
    // the slave before it. Ports count from 0 for A, so port 1 is B.
    for (int i = 0; i < n; ++i)
        InsertDevice(bus, Device("T" + std::to_string(i), "KK"), i - 1, InsertMode::Append, 1, {});
    return bus;
}

TEST(EcInsert, AppendInALineTakesOverTheNextSlave) {
    Bus bus = Chain(3);
    ASSERT_EQ(CheckConsistent(bus), "");
    EXPECT_EQ(Upstream(bus, 2), 1);
    // Port B of slave 0 is already taken by T1. The new slave goes in between at index 1, and T1
    // and T2 move on to indices 2 and 3.
    const int k = InsertDevice(bus, Device("N", "KK"), 0, InsertMode::Append, 1, {});
    EXPECT_EQ(k, 1);
    EXPECT_EQ(bus.slaves[1].name, "N device");
    EXPECT_EQ(Upstream(bus, 1), 0);
    EXPECT_EQ(Upstream(bus, 2), 1);  // the old slave 1 hangs on the new one
    EXPECT_EQ(PortTo(bus, 1, 2), 1);
    EXPECT_EQ(bus.slaves[2].name, "T1 device");
    // The position follows the index, so it has to be renumbered for the slaves that moved.
    EXPECT_EQ(bus.slaves[2].rec.position, 2);
    EXPECT_EQ(bus.slaves[3].id, 5);
    EXPECT_EQ(CheckConsistent(bus), "");
    ExpectReferencesKept(bus);
    // The number comes from the order of insertion, not from the place: this is the fourth
    // terminal, although it sits at index 1.
    EXPECT_EQ(bus.slaves[1].display_name, "Term 4 (N)");  // the counters continue
}

TEST(EcInsert, InsertBeforeTakesTheSlavesPlace) {
    Bus bus = Chain(3);
    // The new slave takes index 2 and the port of slave 1 that T2 was on; T2 moves to index 3 and
    // hangs on the new one.
    const int k = InsertDevice(bus, Device("N", "KK"), 2, InsertMode::InsertBefore, 0, {});
    EXPECT_EQ(k, 2);
    EXPECT_EQ(Upstream(bus, 2), 1);
    EXPECT_EQ(PortTo(bus, 1, 2), 1);
    EXPECT_EQ(Upstream(bus, 3), 2);
    EXPECT_EQ(bus.slaves[3].name, "T2 device");
    EXPECT_EQ(CheckConsistent(bus), "");
    // Before the first slave: the new one hangs on the master.
    InsertDevice(bus, Device("F", "KK"), 0, InsertMode::InsertBefore, 0, {});
    // An upstream index of -1 stands for the master.
    EXPECT_EQ(Upstream(bus, 0), -1);
    EXPECT_EQ(Upstream(bus, 1), 0);
    EXPECT_EQ(CheckConsistent(bus), "");
}

TEST(EcInsert, ABranchPortAddsAfterTheBranchsLastSlave) {
    Bus bus;
    bus.master_ok = true;
    InsertDevice(bus, Device("C", "YKY"), -1, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("A", "KK"), 0, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("B", "KK"), 1, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("Z", "YY"), 0, InsertMode::Append, 2,
                 {});  // port C: on the coupler's level
    ASSERT_EQ(bus.slaves[3].name, "Z device");
    // Port B of the coupler leads to A and then B, so the new terminal hangs on B at index 2 and
    // gets index 3. Z, on port C, is pushed to index 4 but keeps its place under the master, which
    // is tree node 0.
    const int k = InsertDevice(bus, Device("N", "KK"), 0, InsertMode::Append, 1, {});
    EXPECT_EQ(k, 3);  // after A and B, before Z
    EXPECT_EQ(Upstream(bus, 3), 2);
    ConfigTree t = BuildTree(bus);
    EXPECT_EQ(t.nodes[t.slave_node[3]].parent, t.slave_node[0]);
    EXPECT_EQ(t.nodes[t.slave_node[4]].parent, 0);
    EXPECT_EQ(CheckConsistent(bus), "");
    ExpectReferencesKept(bus);
}

// A junction in the coupler's E-Bus line carries the line on through its port B into a level of
// its own; a terminal appended on the coupler's E-Bus port still becomes the coupler's last child,
// behind the junction and everything under it, and not the last slave of the junction's level.
TEST(EcInsert, AppendOnACouplersEbusPortEndsUpDirectlyUnderTheCoupler) {
    Bus bus;
    bus.master_ok = true;
    InsertDevice(bus, Device("C", "YKY"), -1, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("A", "KK"), 0, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("J", "KKYY"), 1, InsertMode::Append, 1, {});
    InsertDevice(bus, Device("X", "KK"), 2, InsertMode::Append, 3, {});  // the junction's port D
    InsertDevice(bus, Device("Y", "KK"), 2, InsertMode::Append, 1, {});  // the line on behind it
    ASSERT_EQ(CheckConsistent(bus), "");
    ConfigTree before = BuildTree(bus);
    // In list order the slaves are C, A, J, X, Y. A and J are on the coupler's level, while X and
    // Y, on the junction's ports D and B, are both one level deeper.
    ASSERT_EQ(before.nodes[before.slave_node[2]].parent, before.slave_node[0]);
    ASSERT_EQ(before.nodes[before.slave_node[3]].parent, before.slave_node[2]);
    ASSERT_EQ(before.nodes[before.slave_node[4]].parent, before.slave_node[2]);

    const int k = InsertDevice(bus, Device("N", "KK"), 0, InsertMode::Append, 1, {});
    // Index 5 lies behind X and Y, so the junction's subtree stays in one piece in the list.
    EXPECT_EQ(k, 5);
    EXPECT_EQ(CheckConsistent(bus), "");
    ExpectReferencesKept(bus);
    ConfigTree t = BuildTree(bus);
    const auto& under_coupler = t.nodes[t.slave_node[0]].children;
    std::vector<int> slave_children;
    // A slave node also has its PDOs as children, so only nodes of the slave kind are counted.
    for (int c : under_coupler)
        if (DataKind(t.nodes[c].data) == kNodeSlave)
            slave_children.push_back(DataIndex(t.nodes[c].data));
    EXPECT_EQ(slave_children, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(Upstream(bus, 5), 2);  // on the junction, on a port that stays on its level
    EXPECT_NE(PortTo(bus, 2, 5), kNoPort);
    // The junction's port B already carries Y, and hanging the terminal behind Y would put it on
    // the junction's level. It therefore takes port C of the junction.
    EXPECT_EQ(EthercatFor(bus, 5).previous_ports,
              (std::vector<std::string>{bus.slaves[2].display_name + " - C"}));
    // An empty branch: the new slave hangs on the selected port itself.
    Bus lone;
    lone.master_ok = true;
    InsertDevice(lone, Device("C", "YKY"), -1, InsertMode::Append, 1, {});
    EXPECT_EQ(InsertDevice(lone, Device("T", "KK"), 0, InsertMode::Append, 1, {}), 1);
    EXPECT_EQ(Upstream(lone, 1), 0);
    EXPECT_EQ(PortTo(lone, 0, 1), 1);
}

TEST(EcInsert, TheMasterOrAnEmptyListAppendsAtTheEnd) {
    Bus bus;
    bus.master_ok = true;
    EXPECT_EQ(InsertDevice(bus, Device("A", "KK"), -1, InsertMode::Append, 0, {}), 0);
    EXPECT_EQ(InsertDevice(bus, Device("B", "KK"), -1, InsertMode::Append, 0, {}), 1);
    // Appending with the master selected hangs the device on the master itself and not on the
    // slave added before it.
    EXPECT_EQ(Upstream(bus, 1), -1);
    EXPECT_EQ(bus.syncs.size(), 4u);
    EXPECT_EQ(CheckConsistent(bus), "");
}

TEST(EcInsert, RandomInsertionsKeepTheListsConsistent) {
    std::mt19937 rng(58);
    const char* physics[] = {"KK", "YY", "YKY", "KKYY", "YK"};
    Bus bus;
    bus.master_ok = true;
    for (int i = 0; i < 300; ++i) {
        const int n = static_cast<int>(bus.slaves.size());
        // The remainder is cast to int before 1 is subtracted, so the range is -1 for the master
        // up to the last slave, n - 1. With an empty list only -1 can come out.
        const int selected = static_cast<int>(rng() % (n + 1)) - 1;
        const auto mode = rng() % 3 == 0 ? InsertMode::InsertBefore : InsertMode::Append;
        // Ports B to D are drawn without regard to the selected device, so some insertions name a
        // port its physics does not have. The lists must come out consistent then too.
        const int port = 1 + static_cast<int>(rng() % 3);
        const std::string tag = "S" + std::to_string(i);
        const int k = InsertDevice(bus, Device(tag, physics[rng() % 5]), selected, mode, port, {});
        ASSERT_EQ(bus.slaves[k].name, tag + " device");
        ASSERT_EQ(CheckConsistent(bus), "") << "after insertion " << i;
        if (selected >= 0 && mode == InsertMode::Append) {
            // Attached to the selected slave or further down its branch.
            int up = Upstream(bus, k);
            // If the new slave went in at or before the selected index, the selected one has moved
            // up by one.
            const int sel = selected < k ? selected : selected + 1;
            while (up > sel) up = Upstream(bus, up);
            // Upstream slaves have smaller indices, so the walk from the new slave either stops
            // exactly at the selected one or passes below it, which means it was attached to
            // another branch.
            ASSERT_EQ(up, sel) << "insertion " << i;
        }
    }
    ExpectReferencesKept(bus);
    ConfigTree t = BuildTree(bus);
    for (std::size_t i = 0; i < bus.slaves.size(); ++i) ASSERT_GE(t.slave_node[i], 0);
}

TEST(EcInsert, CheckFindsBrokenLists) {
    Bus bus = Chain(3);
    // Port A of slave 1 leads back to slave 0, and pointing it at slave 2 contradicts the link
    // seen from the other side.
    bus.slaves[1].rec.ports[0].next_slave = 2;
    EXPECT_NE(CheckConsistent(bus), "");
    bus = Chain(3);
    // Three devices have six sync managers, so 5 is a valid index, but it belongs to the last
    // slave. A range test alone would not notice this, nor the entry below that is moved to PDO 3
    // of another slave.
    bus.pdos[0].sync = 5;
    EXPECT_NE(CheckConsistent(bus), "");
    bus = Chain(3);
    bus.entries[0].pdo = 3;
    EXPECT_NE(CheckConsistent(bus), "");
}

// The physics string has one letter per port from A on, K for E-Bus and Y for Ethernet.
// InsertBefore offers only port A, Append the ports behind it. "K" still offers B, without a kind
// because it has no second letter, and with no slave selected there is a single Ethernet port A.
TEST(EcInsert, PortOffers) {
    const std::array<std::string, 4> labels{"X1 IN", "E-Bus", "X2 OUT", ""};
    struct Case {
        const char* physics;
        InsertMode mode;
        bool has_slave;
        const char* captions;  // enabled captions joined by "|"
    } cases[] = {
        {"YY", InsertMode::Append, true, "B (Ethernet)"},
        {"YY", InsertMode::InsertBefore, true, "A (Ethernet)"},
        {"YKY", InsertMode::Append, true, "B (E-Bus)|C (Ethernet)"},
        {"KKYY", InsertMode::Append, true, "B (E-Bus)|C (Ethernet)|D (Ethernet)"},
        {"KKYY", InsertMode::InsertBefore, true, "A (E-Bus)"},
        {"K", InsertMode::Append, true, "B"},
        {"", InsertMode::Append, true, ""},
        {"", InsertMode::Append, false, "A (Ethernet)"},
    };
    for (const auto& c : cases) {
        auto offers = PortOffers(c.physics, labels, c.mode, c.has_slave);
        std::string got;
        for (const auto& o : offers)
            if (o.enabled) got += (got.empty() ? "" : "|") + o.caption;
        EXPECT_EQ(got, c.captions) << c.physics;
    }
    auto offers = PortOffers("YKY", labels, InsertMode::Append, true);
    EXPECT_EQ(offers[1].label, "'E-Bus'");
    EXPECT_EQ(offers[1].kind, 'K');
    EXPECT_EQ(offers[2].kind, 'Y');
    EXPECT_EQ(offers[3].caption, "D");
    // The kind can be read back from the caption alone.
    EXPECT_EQ(PortKind(offers[1].caption), 'K');
    EXPECT_EQ(PortKind(offers[2].caption), 'Y');
}

class CatalogueChoices : public ::testing::Test {
  protected:
    void SetUp() override {
        db.SetCachePath("");
        // Open returns an error text that is empty on success. A fatal failure in SetUp keeps
        // gtest from running the test body on a database that did not load.
        ASSERT_EQ(db.Open(ESI_CATALOGUE), "");
    }
    diagtool::esi::EcXmlDatabase db;
};

TEST_F(CatalogueChoices, OnlyFittingVisibleDevicesUnderNonEmptyGroups) {
    for (char kind : {'K', 'Y'}) {
        auto vendors = DeviceChoices(db, kind);
        ASSERT_FALSE(vendors.empty());
        for (const auto& v : vendors) {
            EXPECT_EQ(v.data, 0u);
            ASSERT_FALSE(v.children.empty()) << v.text;
            for (const auto& g : v.children) {
                ASSERT_FALSE(g.children.empty()) << g.text;
                for (const auto& d : g.children) {
                    const int index = DataIndex(d.data);
                    EXPECT_EQ(DataKind(d.data), kNodeSlave);
                    const std::string physics(diagtool::esi::Text(db.Device(index)->physics));
                    // The first letter of the physics is the kind of port A, the side that faces
                    // the selected port, and it has to fit. A device without physics counts as
                    // E-Bus.
                    EXPECT_EQ(physics.empty() ? 'K' : physics[0], kind) << d.text;
                    EXPECT_FALSE(db.DeviceHidden(index)) << d.text;
                }
            }
        }
    }
    // The hidden revision of the EL5001 is not offered, its three newer ones are.
    int el5001 = 0;
    for (const auto& v : DeviceChoices(db, 'K'))
        for (const auto& g : v.children)
            for (const auto& d : g.children)
                if (d.text.rfind("EL5001", 0) == 0) {
                    ++el5001;
                    EXPECT_NE(db.Device(DataIndex(d.data))->master.revision_number, 0x00010000u);
                }
    EXPECT_EQ(el5001, 3);
}

TEST_F(CatalogueChoices, ADatabaseDeviceInsertsWithItsProcessData) {
    const int coupler = db.DeviceIndex(2, 0x044c2c52, 0x00110000);
    const int terminal = db.DeviceIndex(2, 0x03f63052, 0x00100000);
    // A negative index means the device was not found, so the lookups are checked before the
    // records are fetched.
    ASSERT_GE(coupler, 0);
    ASSERT_GE(terminal, 0);
    Bus bus;
    bus.master_ok = true;
    InsertDevice(bus, DeviceAsRecords(db, coupler), -1, InsertMode::Append, 0, {});
    auto el1014 = DeviceAsRecords(db, terminal);
    ASSERT_FALSE(el1014.parts.entries.empty());
    InsertDevice(bus, el1014, 0, InsertMode::Append, 1, {});
    // The same terminal goes on the same coupler port twice. The second lands behind the first, at
    // index 2, and both are children of the coupler in the tree.
    InsertDevice(bus, el1014, 0, InsertMode::Append, 1, {});
    EXPECT_EQ(CheckConsistent(bus), "");
    EXPECT_EQ(bus.slaves[0].display_name, "Term 1 (EK1100)");
    EXPECT_EQ(bus.slaves[0].port_labels[0], "X1 IN");
    EXPECT_EQ(bus.slaves[2].display_name, "Term 3 (EL1014)");
    ConfigTree t = BuildTree(bus);
    EXPECT_EQ(t.nodes[t.slave_node[1]].parent, t.slave_node[0]);
    EXPECT_EQ(t.nodes[t.slave_node[2]].parent, t.slave_node[0]);
    Grid pdos = PdoListGrid(bus, 1);
    // One row is the header, so two rows mean at least one PDO came along from the database.
    EXPECT_GE(pdos.rows.size(), 2u);
    FmmuEmulator emu(bus);
    // This bus was built by insertion and not read from a master, so the addresses come from the
    // emulation and each row must have a usable one.
    for (const auto& r : PdoSummary(bus, emu, -1))
        EXPECT_TRUE(r.address_ok) << r.name << " " << r.address;
}

}  // namespace
}  // namespace zmu::diag::ec
