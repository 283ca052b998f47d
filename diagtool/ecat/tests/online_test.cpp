// The master and slave pages' model: state texts, counters, the E-Bus budget, the slave list's
// indentation and sizes, port links and the state request countdown.
#include <gtest/gtest.h>

#include "zmu/diag/ec/online.h"
#include "zmu/diag/ec/recorded_master.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

// Checks the functions that turn master and slave records into page texts and grids, with small
// hand-made inputs and no window. Plain functions get their records directly. The slave grid test
// instead goes the whole way, from a recorded master through ReadBus and BuildTree to the grid,
// and the last test steps a state request refresh by refresh. Grid expectations are row, column
// and text triples, both counted from 0.
struct CellCase {
    std::size_t row, column;
    const char* text;
};
// A row out of range ends only this helper, so the calling test goes on. A column out of range
// makes at() throw, which fails the whole test.
void ExpectCells(const Grid& g, std::initializer_list<CellCase> cases) {
    for (const auto& c : cases) {
        ASSERT_LT(c.row, g.rows.size());
        EXPECT_EQ(g.rows[c.row].cells.at(c.column), c.text)
            << "row " << c.row << " column " << c.column;
    }
}

// One number reads differently for master and slave: 4 is unknown to the master but SAFEOP for a
// slave. In slave states 16 is the error flag on top of the state, so 18 is 2 + 16, PREOP + ERROR.
// 3 is not read as INIT plus PREOP.
TEST(EcOnline, StateTexts) {
    struct Case {
        std::uint8_t value;
        const char* master;
        const char* slave;
    } cases[] = {{0, "Waiting for device...", "???"},
                 {1, "Idle", "INIT"},
                 {2, "Operation", "PREOP"},
                 {4, "???", "SAFEOP"},
                 {8, "???", "OP"},
                 {18, "???", "PREOP + ERROR"},
                 {20, "???", "SAFEOP + ERROR"},
                 {3, "???", "???"}};
    for (const auto& c : cases) {
        // The cast makes a failure print a number, since a uint8_t streams as a character.
        EXPECT_EQ(MasterPhaseText(c.value), c.master) << int(c.value);
        EXPECT_EQ(AlStateText(c.value), c.slave) << int(c.value);
    }
}

// A difference of one frame counts as no loss, but from two on the full difference is shown: 1001
// - 1000 gives 0, 1002 - 1000 gives 2.
TEST(EcOnline, LostFrames) {
    struct Case {
        std::uint64_t tx, rx;
        const char* lost;
    } cases[] = {{1001, 1000, "0"}, {1002, 1000, "2"}, {1000, 1000, "0"}, {5, 0, "5"}};
    for (const auto& c : cases) {
        wire::ec_ioctl_master_t m{};
        m.tx_count = c.tx;
        m.rx_count = c.rx;
        Grid g = MasterCountersGrid(m);
        ASSERT_EQ(g.rows.size(), 12u);
        EXPECT_EQ(g.rows[5].cells[0], "Lost frames");
        EXPECT_EQ(g.rows[5].cells[1], c.lost) << c.tx << "/" << c.rx;
    }
}

// Rate index n lands in column n + 1. Byte rates are divided by 1024: 3072 gives 3.0, where 1000
// would give 3.1. Loss is 40 of 4000 frames, 1.0 %.
TEST(EcOnline, RatesAndFrameLoss) {
    wire::ec_ioctl_master_t m{};
    m.tx_frame_rates[0] = 4000000;  // 4000 frames per second (in thousandths)
    m.tx_byte_rates[1] = 3072;
    m.loss_rates[0] = 40000;
    m.tx_count = 7;
    m.tx_bytes = 700;
    ExpectCells(MasterCountersGrid(m), {{1, 1, "7"},
                                        {2, 1, "700"},
                                        {6, 0, "Tx frame rate [1/s]"},
                                        {6, 1, "4000"},
                                        {7, 2, "3.0"},
                                        {10, 1, "40"},
                                        {11, 0, "Frame loss [%]"},
                                        {11, 1, "1.0"},
                                        {11, 2, "0.0"}});  // no frames sent: no division
}

TEST(EcOnline, EbusBudget) {
    // A negative current is a supply and restarts the budget instead of adding to it: after 1780
    // the -1000 gives 1000, not 2780. Then 1000 - 1200 falls below zero, and the slave after it
    // stays empty too.
    auto b = EbusBudget({-2000, 100, 120, 0, -1000, 1200, 50});
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[0], 2000);
    EXPECT_EQ(b[1], 1900);
    EXPECT_EQ(b[2], 1780);
    EXPECT_FALSE(b[3]);  // no current of its own
    EXPECT_EQ(b[4], 1000);
    EXPECT_FALSE(b[5]);  // over budget
    EXPECT_FALSE(b[6]);
}

TEST(EcOnline, MasterSlaveGrid) {
    RecordedMaster m;
    m.slaves = {{"EK1100 Coupler", 1, {{kIn, {{0x1a00, "I", {{0x6000, 1, 8, "In"}}}}}}},
                {"EL1004 In", 2, {}},
                {"EL1004 In", 3, {}}};
    m.Link(0, 1, 1);
    m.Link(1, 1, 2);
    m.Fmmu(0, 0, 0, 0, 1, 2);
    Bus bus;
    // The lookup tells devices apart by the product number, the second value in each slave above.
    // ReadBus fills the bus, so it must succeed before the tree is built from it.
    ASSERT_EQ(ReadBus(
                  m,
                  [](std::uint32_t, std::uint32_t p, std::uint32_t) -> std::optional<DeviceFacts> {
                      return DeviceFacts{"", "", p == 1 ? "YK" : "KK", "",
                                         p == 1   ? -2000
                                         : p == 2 ? 100
                                                  : 120};
                  },
                  NamePrefixes{}, bus),
              0);
    ConfigTree t = BuildTree(bus);
    // One state per slave in bus order; a slave without a reading gets an empty cell. Row 0
    // precedes the slaves, so slave n is in row n. Each tree level indents the number by six
    // spaces, and 1780 is 2000 - 100 - 120.
    Grid g = MasterSlavesGrid(bus, t, {8, 2, std::nullopt});
    ASSERT_EQ(g.rows.size(), 4u);
    ExpectCells(g, {{1, 0, "      1"},
                    {2, 0, "            2"},
                    {1, 3, "OP"},
                    {2, 3, "PREOP"},
                    {3, 3, ""},
                    {1, 4, "1.0"},
                    {1, 5, ""},
                    {1, 6, "2000"},
                    {3, 6, "1780"}});
    EXPECT_EQ(g.rows[2].objects[2], 20);
    EXPECT_EQ(g.rows[2].objects[1], 168);
}

TEST(EcOnline, PortLinkTexts) {
    wire::ec_ioctl_slave_port_t p{};
    EXPECT_EQ(PortLinkText(p), "No Carrier / Open (No link)");
    p.signal_detected = p.loop_closed = p.link_up = 1;
    EXPECT_EQ(PortLinkText(p), "Carrier / Closed (Link detected)");
}

TEST(EcOnline, StateRequestCountdown) {
    RecordedMaster m;
    m.slaves = {{"EL1004 In", 1, {}}};
    StateRequest r;
    // Reads the slave's record anew each time, so a state changed in the master shows at the next
    // call.
    auto refresh = [&] {
        wire::ec_ioctl_slave_t s{};
        m.Slave(0, s);
        r.Refresh(AlStateText(s.al_state));
    };
    refresh();
    EXPECT_EQ(r.Requested(), "OP");
    // A slave that does not follow: the requested text stays for nine refreshes.
    ASSERT_EQ(r.Press("BECCfgSlaveOnlineInit"), 1);
    EXPECT_EQ(r.Requested(), "INIT");
    for (int i = 0; i < 8; ++i) refresh();
    EXPECT_EQ(r.Requested(), "INIT");
    EXPECT_EQ(r.Countdown(), 1);
    refresh();
    refresh();
    EXPECT_EQ(r.Requested(), "OP");
    // A slave that reaches the state: both fields agree at the next refresh.
    auto st = r.Press("BECCfgSlaveOnlinePreOp");
    ASSERT_TRUE(st);
    // This time the test hands the state over itself, so the next refresh finds PREOP and ends the
    // countdown early.
    m.SlaveState(0, *st);
    refresh();
    EXPECT_EQ(r.Requested(), "PREOP");
    EXPECT_EQ(r.Countdown(), 0);
    // Clearing an error yields just the flag value 16 and starts no countdown, as there is no new
    // state to wait for.
    EXPECT_EQ(r.Press("BECCfgSlaveOnlineClearError"), 16);
    EXPECT_EQ(r.Countdown(), 0);
    // An unknown button name gives an empty result, not state 0.
    EXPECT_FALSE(r.Press("NoSuchButton"));
}

}  // namespace
}  // namespace zmu::diag::ec
