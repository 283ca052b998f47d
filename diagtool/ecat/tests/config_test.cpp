// The configuration tree from recorded records with upstream neighbours: the branch rule, the
// naming, the previous-port texts and the process-data grids.
#include <gtest/gtest.h>

#include <map>

#include "zmu/diag/ec/config.h"
#include "zmu/diag/ec/session.h"
#include "zmu/diag/ec/recorded_master.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

// Devices by product code: the physics says the kind; 0x402 is a drive.
DeviceLookup PhysicsLookup() {
    // The third text of each entry is the physics, which the branch rule works on and
    // PreviousPortTexts reads back as YYYY for 0x102. The map is static, so the returned lookup
    // can still use it after this function has ended.
    static const std::map<std::uint32_t, DeviceFacts> kDevices{
        {0x100, {"EK1100 Coupler", "SystemBk", "YK", "", -2000}},
        {0x101, {"EL1004 4Ch In", "DigIn", "KK", "", 100}},
        {0x102, {"EK1122 Junction", "SystemBk", "YYYY", "", 0}},
        {0x103, {"BK9000 Box", "Box", "YY", "", 0}},
        {0x104, {"EL9410 Feed", "SystemBk", "KY", "", -1500}},
        {0x402, {"AX5101 Servo", "Drive", "YY", "402", 0}},
    };
    // The product code alone selects the facts; the other two arguments are ignored. A code
    // outside the map, such as 0x999, yields no facts, and that is how a test gets an unknown
    // device.
    return [](std::uint32_t, std::uint32_t product, std::uint32_t) -> std::optional<DeviceFacts> {
        auto it = kDevices.find(product);
        if (it == kDevices.end()) return std::nullopt;
        return it->second;
    };
}

// A failed read is reported but does not end the test, since the ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with whatever the bus holds.
Bus Read(RecordedMaster& m) {
    Bus bus;
    EXPECT_EQ(ReadBus(m, PhysicsLookup(), NamePrefixes{}, bus), 0);
    return bus;
}

// Five physics texts times ports 1 to 3 give fifteen buses of two slaves. With YK on port 1 the
// lower slave hangs under the upper one and keeps port 1; with YK on port 2 it hangs under node 0,
// the master, and its port reads 0.
TEST(EcConfig, BranchRuleForEachPortAndPhysics) {
    struct Case {
        std::uint32_t upstream_product;
        const char* physics;
    } kinds[] = {{0x100, "YK"}, {0x101, "KK"}, {0x102, "YYYY"}, {0x103, "YY"}, {0x104, "KY"}};
    // The physics here feeds the expected value and the failure text, while the tree gets its own
    // from PhysicsLookup through the product code. A change to one table needs the same change in
    // the other.
    for (const auto& k : kinds)
        for (int port = 1; port <= 3; ++port) {
            RecordedMaster m;
            m.slaves = {{"Up", k.upstream_product, {}}, {"Down", 0x101, {}}};
            m.Link(0, port, 1);
            Bus bus = Read(m);
            ConfigTree t = BuildTree(bus);
            // Port 2 opens no branch even on a YYYY junction, and YY or KK upstream opens none on
            // any of the three ports.
            const bool child = (port == 1 || port == 3) && std::string(k.physics) != "YY" &&
                               std::string(k.physics) != "KK";
            const int parent = t.nodes[t.slave_node[1]].parent;
            EXPECT_EQ(parent, child ? t.slave_node[0] : 0) << k.physics << " port " << port;
            EXPECT_EQ(bus.slaves[1].port, child ? port : 0) << k.physics << " port " << port;
        }
}

// Two reasons keep the chain flat: the YY box takes no children, and the second terminal sits
// behind a KK terminal, so it shares that one's parent, which is the master node.
TEST(EcConfig, LinearChainBehindABoxStaysOnTheMasterLevel) {
    RecordedMaster m;
    m.slaves = {{"BK9000 Box", 0x103, {}}, {"EL1004 A", 0x101, {}}, {"EL1004 B", 0x101, {}}};
    m.Link(0, 1, 1);
    m.Link(1, 1, 2);
    Bus bus = Read(m);
    ConfigTree t = BuildTree(bus);
    ASSERT_EQ(t.nodes[0].text, "Device 1 (EtherCAT)");
    EXPECT_EQ(t.nodes[1].text, "Device 1-Image");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.nodes[t.slave_node[i]].parent, 0) << i;
}

TEST(EcConfig, CouplerChildrenAndJunctionBranches) {
    RecordedMaster m;
    // Junction 0: port 1 a coupler with two terminals, port 3 a second coupler, port 2 a box.
    m.slaves = {{"EK1122 Junction", 0x102, {}}, {"EK1100 Coupler", 0x100, {}},
                {"EL1004 In", 0x101, {}},       {"EL1004 In", 0x101, {}},
                {"EK1100 Coupler", 0x100, {}},  {"BK9000 Box", 0x103, {}}};
    m.Link(0, 1, 1);
    m.Link(1, 1, 2);
    m.Link(2, 1, 3);
    m.Link(0, 3, 4);
    m.Link(0, 2, 5);
    Bus bus = Read(m);
    ConfigTree t = BuildTree(bus);
    auto parent = [&](int s) { return t.nodes[t.slave_node[s]].parent; };
    EXPECT_EQ(parent(0), 0);
    EXPECT_EQ(parent(1), t.slave_node[0]);
    EXPECT_EQ(parent(2), t.slave_node[1]);
    EXPECT_EQ(parent(3), t.slave_node[1]);  // behind a terminal: its sibling
    EXPECT_EQ(parent(4), t.slave_node[0]);
    EXPECT_EQ(parent(5), 0);  // port C stays on the junction's level
    // Three steps lead up to the master: terminal 2, coupler 1, junction 0.
    EXPECT_EQ(t.Level(t.slave_node[2]), 3);
    // Names by kind with running numbers; images by kind; data words.
    EXPECT_EQ(bus.slaves[0].display_name, "Box 1 (EK1122)");
    // Each kind counts for itself in ring order, so slaves 1, 2 and 3 become Term 1 to 3 while
    // slaves 0 and 5 become Box 1 and 2. A coupler is numbered as a terminal although its tree
    // image is the box.
    EXPECT_EQ(bus.slaves[1].display_name, "Term 1 (EK1100)");
    EXPECT_EQ(bus.slaves[3].display_name, "Term 3 (EL1004)");
    EXPECT_EQ(bus.slaves[5].display_name, "Box 2 (BK9000)");
    EXPECT_EQ(t.nodes[t.slave_node[1]].image, TreeImages::kBox);
    EXPECT_EQ(t.nodes[t.slave_node[2]].image, TreeImages::kOther);
    EXPECT_EQ(t.nodes[t.slave_node[4]].data, NodeData(4, kNodeSlave));
    // The id is the ring position plus 2, here 4 + 2; DetailTabsByNodeKind sees the same for slave
    // 0, whose id is 2.
    EXPECT_EQ(bus.slaves[4].id, 6);
}

// The drive has the same physics YY as the BK9000 box, so its kind has to come from its other
// facts. The unknown device between the two drives uses up no drive number, so the last one is
// Drive 2.
TEST(EcConfig, NamesOfDrivesAndUnknownDevices) {
    RecordedMaster m;
    m.slaves = {
        {"AX5101 Servo", 0x402, {}}, {"Mystery thing", 0x999, {}}, {"AX5101 Servo", 0x402, {}}};
    Bus bus = Read(m);
    EXPECT_EQ(bus.slaves[0].display_name, "Drive 1 (AX5101)");
    EXPECT_EQ(bus.slaves[0].image, TreeImages::kDrive);
    EXPECT_EQ(bus.slaves[1].display_name, "?3 0 (Mystery)");
    EXPECT_EQ(bus.slaves[2].display_name, "Drive 2 (AX5101)");
    EXPECT_EQ(bus.unknown_devices.size(), 1u);
}

TEST(EcConfig, PreviousPortTexts) {
    RecordedMaster m;
    m.slaves = {{"EK1122 Junction", 0x102, {}},
                {"EL1004 In", 0x101, {}},
                {"EL1004 In", 0x101, {}},
                {"EL1004 In", 0x101, {}}};
    // Ports 2 and 3 are shown as the letters C and D in the texts expected below.
    m.Link(0, 2, 1);
    m.Link(0, 3, 2);
    m.slaves[3].next[0] = 1;  // names slave 1 as upstream, which has no port naming it
    Bus bus = Read(m);
    EXPECT_EQ(EthercatFor(bus, 0).previous_ports, std::vector<std::string>{"Master"});
    EXPECT_EQ(EthercatFor(bus, 1).previous_ports, std::vector<std::string>{"Box 1 (EK1122) - C"});
    EXPECT_EQ(EthercatFor(bus, 2).previous_ports, std::vector<std::string>{"Box 1 (EK1122) - D"});
    EXPECT_EQ(EthercatFor(bus, 3).previous_ports, std::vector<std::string>{"Term 1 (EL1004) - ?"});
    EXPECT_EQ(EthercatFor(bus, 0).physics, "YYYY");
    // Product and revision are printed as eight hex digits each; the revision was never set here
    // and reads as zero.
    EXPECT_EQ(EthercatFor(bus, 0).product_revision, "00000102 / 00000000");
}

TEST(EcConfig, AUpstreamThatIsNotEarlierCountsAsNone) {
    RecordedMaster m;
    m.slaves = {{"EL1004 In", 0x101, {}}, {"EL1004 In", 0x101, {}}};
    // An upstream counts only if it has a lower position. Each step upward then lowers the
    // position, so a climb ends even when two slaves name each other.
    m.slaves[0].next[0] = 1;  // a loop: 0 names 1 and 1 names 0
    m.slaves[1].next[0] = 0;
    m.slaves[0].next[1] = 1;
    Bus bus = Read(m);
    ConfigTree t = BuildTree(bus);
    EXPECT_EQ(t.nodes[t.slave_node[0]].parent, 0);
    EXPECT_EQ(Upstream(bus, 0), -1);
}

TEST(EcConfig, MissingMasterGivesTheNotAvailableNode) {
    Bus bus;
    // The bus is left as constructed, without ReadBus, to stand for a master that is not there.
    // The tree then has its root alone, without the image node, and the root offers no detail
    // panel.
    ConfigTree t = BuildTree(bus);
    ASSERT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.nodes[0].text, "Device 1 (EtherCAT not available!)");
    EXPECT_EQ(t.nodes[0].image, TreeImages::kMasterMissing);
    EXPECT_FALSE(TabsFor(bus, t.nodes[0].data).panel);
}

// A terminal with a mailbox pair, an input sync manager of two PDOs and an output one.
RecordedMaster IoTerminal() {
    // The tests address these sync managers by position: 0 and 1 are the mailboxes, 2 the inputs,
    // 3 the outputs. The first input PDO has 1 + 4 + 3 = 8 bits and the second 16, so the inputs
    // fill 3 bytes.
    RecordedMaster m;
    m.slaves = {{"EL1004 In",
                 0x101,
                 {{0x26, {}},
                  {0x22, {}},
                  {kIn,
                   {{0x1a00,
                     "Status",
                     {{0x6000, 1, 1, "Input 1"}, {0x6000, 2, 4, "Nibble"}, {0x6000, 3, 3, "Rest"}}},
                    {0x1a01, "Value", {{0x6010, 1, 16, "Value"}}}}},
                  {kOut, {{0x1600, "Out", {{0x7000, 1, 1, "Output 1"}}}}}}}};
    return m;
}

TEST(EcConfig, ProcessDataGrids) {
    RecordedMaster m = IoTerminal();
    Bus bus = Read(m);
    // These two values are set in the bus after the read and must be in place before the grids are
    // built. The address shows up in the PDO assignment label, the size in the first mailbox row.
    bus.syncs[2].rec.physical_start_address = 0x1100;
    bus.syncs[0].rec.default_size = 128;
    Grid sm = SyncManagerGrid(bus, 0);
    // Row 0 of each grid is the header, so four sync managers make five rows and sync manager n is
    // in row n + 1.
    ASSERT_EQ(sm.rows.size(), 5u);
    EXPECT_EQ(sm.rows[1].cells, (std::vector<std::string>{"0", "128", "MbxOut", ""}));
    EXPECT_EQ(sm.rows[2].cells[2], "MbxIn");
    EXPECT_EQ(sm.rows[3].cells, (std::vector<std::string>{"2", "3", "Inputs", ""}));
    EXPECT_EQ(sm.rows[4].cells[2], "Outputs");
    EXPECT_EQ(sm.rows[3].objects[0], static_cast<std::intptr_t>(NodeData(2, kNodeSync)));
    Grid pdos = PdoListGrid(bus, 0);
    ASSERT_EQ(pdos.rows.size(), 4u);
    // Sizes are written as bytes, a dot and the remaining bits: 8 bits give 1.0 and the 16-bit PDO
    // gives 2.0.
    EXPECT_EQ(pdos.rows[1].cells,
              (std::vector<std::string>{"0x1A00", "1.0", "Status", "", "2", "0"}));
    EXPECT_EQ(pdos.rows[2].cells[1], "2.0");
    Grid content = PdoContentGrid(bus, 0);
    ASSERT_EQ(content.rows.size(), 4u);
    EXPECT_EQ(content.rows[1].cells,
              (std::vector<std::string>{"0x6000:01", "0.1", "0.0", "Input 1", "BOOL", ""}));
    // The third cell is the offset within the PDO, the sum of the sizes before it: 0.1 after the
    // 1-bit entry, 0.5 after 1 + 4 bits.
    EXPECT_EQ(content.rows[2].cells[2], "0.1");
    EXPECT_EQ(content.rows[3].cells[2], "0.5");
    // Four bits match no data type the grid can name, unlike the single bit shown as BOOL.
    EXPECT_EQ(content.rows[2].cells[4], "?");
    EXPECT_EQ(PdoContentLabel(bus, 1), "PDO Content: (0x1A01)");
    EXPECT_EQ(PdoAssignmentLabel(bus, 2), "PDO Assignment: (0x1100)");
    auto items = PdoAssignment(bus, 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, "0x1A01");
    EXPECT_TRUE(items[1].checked);
}

TEST(EcConfig, TreeHoldsPdosAndEntriesWithTheirImages) {
    RecordedMaster m = IoTerminal();
    Bus bus = Read(m);
    ConfigTree t = BuildTree(bus);
    const auto& slave = t.nodes[t.slave_node[0]];
    // PDOs hang directly under the slave, with no level for sync managers, and the two mailboxes
    // add no node. Children 0 and 1 are the inputs, child 2 the output.
    ASSERT_EQ(slave.children.size(), 3u);
    const auto& in = t.nodes[slave.children[0]];
    EXPECT_EQ(in.text, "Status");
    EXPECT_EQ(in.image, TreeImages::kInPdo);
    EXPECT_EQ(t.nodes[in.children[0]].image, TreeImages::kInEntry);
    EXPECT_EQ(t.nodes[in.children[0]].data, NodeData(0, kNodeEntry));
    const auto& out = t.nodes[slave.children[2]];
    EXPECT_EQ(out.image, TreeImages::kOutPdo);
    EXPECT_EQ(t.nodes[out.children[0]].image, TreeImages::kOutEntry);
}

TEST(EcConfig, DetailTabsByNodeKind) {
    RecordedMaster m = IoTerminal();
    // This slave has no sync managers, which is why its process data tab is missing below.
    m.slaves.push_back({"EL9011 End", 0x101, {}});
    Bus bus = Read(m);
    ConfigTree t = BuildTree(bus);
    auto master = TabsFor(bus, NodeData(0, kNodeMaster));
    EXPECT_TRUE(master.master_online && master.general && master.xml_dir);
    EXPECT_FALSE(master.ethercat || master.process_data || master.slave_online || master.summary);
    auto slave = TabsFor(bus, NodeData(0, kNodeSlave));
    EXPECT_TRUE(slave.ethercat && slave.process_data && slave.slave_online && slave.summary);
    EXPECT_FALSE(TabsFor(bus, NodeData(1, kNodeSlave)).process_data);
    auto image = TabsFor(bus, NodeData(0, kNodeImage));
    EXPECT_TRUE(image.summary && image.general);
    EXPECT_FALSE(image.ethercat || image.master_online);
    GeneralPage g = GeneralFor(bus, t, NodeData(0, kNodeImage));
    EXPECT_EQ(g.type, "Master-Sync Image");
    g = GeneralFor(bus, t, NodeData(0, kNodeSlave));
    EXPECT_EQ(g.name, "Term 1 (EL1004)");
    EXPECT_EQ(g.type, "EL1004 In");
    EXPECT_EQ(g.id, "2");
}

}  // namespace
}  // namespace zmu::diag::ec

namespace zmu::diag::ec {
namespace {

// The header click of the summary: arrows, direction bits, and inputs before outputs always.
TEST(EcSession, SummaryHeaderClick) {
    // The output sync manager is recorded first on purpose: if inputs lead in the sorted rows, the
    // sort put them there and not the bus order.
    RecordedMaster m;
    m.slaves = {{"EL1004 In",
                 0x101,
                 {{kOut, {{0x1600, "O", {{0x7000, 1, 8, "Zeta"}}}}},
                  {kIn, {{0x1a00, "I", {{0x6000, 1, 8, "Beta"}, {0x6000, 2, 8, "Alpha"}}}}}}}};
    EcSession session;
    EXPECT_EQ(session.Update(&m, PhysicsLookup(), NamePrefixes{}), kOnlineText);
    Grid g = session.Summary(-1);
    // The caller keeps the sort directions between clicks, one for each column. The first click on
    // Name sorts descending and the second ascending, yet Size still starts with its own
    // descending arrow.
    unsigned bits = ~0u;  // inverted once when the grid was filled
    SortSummaryByHeader(g, 0, bits);
    EXPECT_EQ(g.rows[0].cells[0], "<Name");
    EXPECT_EQ(g.rows[1].cells[0], "      Beta");  // descending names, inputs still first
    EXPECT_EQ(g.rows[2].cells[0], "      Alpha");
    EXPECT_EQ(g.rows[3].cells[0], "      Zeta");
    SortSummaryByHeader(g, 0, bits);
    EXPECT_EQ(g.rows[0].cells[0], ">Name");
    EXPECT_EQ(g.rows[1].cells[0], "      Alpha");
    // Sorting by another column also takes the arrow off the Name header.
    SortSummaryByHeader(g, 2, bits);
    EXPECT_EQ(g.rows[0].cells[0], "Name");
    EXPECT_EQ(g.rows[0].cells[2], "<Size");
    SortSummaryByHeader(g, 4, bits);  // In/Out: no arrow, outputs first now
    EXPECT_EQ(g.rows[0].cells[4], "In/Out");
    EXPECT_EQ(g.rows[1].cells[4], "Outputs");
    // Updating without a master drops the tree of the earlier read and leaves the not-available
    // node.
    EXPECT_EQ(session.Update(nullptr, PhysicsLookup(), NamePrefixes{}), kOfflineText);
    EXPECT_EQ(session.tree().nodes[0].text, "Device 1 (EtherCAT not available!)");
}

}  // namespace
}  // namespace zmu::diag::ec
