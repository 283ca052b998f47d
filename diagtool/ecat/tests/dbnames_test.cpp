// A master that reports its PDOs and entries without names: the names come from the device
// database (the generated description files), the data types too; what the database does not
// know keeps the "? 0x..." name. The description's picture becomes the slave's image.
#include <gtest/gtest.h>

#include "zmu/diag/ec/config.h"
#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diagtool/esi/database.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

constexpr std::uint32_t kEl1014 = 0x03f63052, kEl2004 = 0x07d43052, kEk1100 = 0x044c2c52;

TSlave Nameless(std::uint32_t product, std::uint8_t control, std::uint16_t pdo, std::uint16_t entry,
                std::uint8_t sub_step) {
    TSlave s{"", product, {{control, {}}}, 2};
    s.revision = 0x00100000;
    for (int ch = 0; ch < 4; ++ch)
        s.syncs[0].pdos.push_back(
            {static_cast<std::uint16_t>(pdo + ch),
             "",
             {{entry, static_cast<std::uint8_t>(sub_step * (ch + 1)), 1, ""}}});
    return s;
}

class NamesFromTheDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        db.SetCachePath("");
        ASSERT_EQ(db.Open(ESI_CATALOGUE), "");
        master.slaves = {{"", kEk1100, {}, 2}, Nameless(kEl1014, kIn, 0x1a00, 0x3101, 1)};
        master.slaves[0].revision = 0x00110000;
        master.Link(0, 1, 1);
        // A PDO and an entry the description does not have.
        master.slaves[1].syncs[0].pdos.push_back({0x1a7f, "", {{0x6fff, 9, 8, ""}}});
        ASSERT_EQ(ReadBus(master, DatabaseLookup(db), NamePrefixes{}, bus), 0);
    }
    // The database's own record texts of the EL1014.
    const diagtool::esi::ec_slave_sync_pdo_t* DbPdo(std::uint16_t index) {
        return db.DevicePdo(db.DeviceIndex(2, kEl1014, 0x00100000), 0, index);
    }
    diagtool::esi::EcXmlDatabase db;
    RecordedMaster master;
    Bus bus;
};

TEST_F(NamesFromTheDatabase, EmptyPdoAndEntryNamesComeFromTheDescription) {
    ASSERT_EQ(bus.pdos.size(), 5u);
    for (int ch = 0; ch < 4; ++ch) {
        const auto* dp = DbPdo(static_cast<std::uint16_t>(0x1a00 + ch));
        ASSERT_NE(dp, nullptr);
        EXPECT_EQ(bus.pdos[ch].name, FixedText(dp->master.name));
        EXPECT_EQ(bus.pdos[ch].name.rfind("TxPDO-Map 1A0", 0), 0u) << bus.pdos[ch].name;
        const auto& e = bus.entries[ch];
        EXPECT_EQ(e.name, "Input 3101:0" + std::to_string(ch + 1));
        EXPECT_EQ(e.data_type, "BOOL");
    }
    // Unknown to the description: the master's numbers.
    EXPECT_EQ(bus.pdos[4].name, "? 0x1a7f-1 (6783)");
    EXPECT_EQ(bus.entries[4].name, "? 0x6fff-9 (28671)");
    EXPECT_EQ(bus.entries[4].data_type, "USINT");
    // The tree shows them.
    const ConfigTree t = BuildTree(bus);
    const auto& terminal = t.nodes[t.slave_node[1]];
    ASSERT_EQ(terminal.children.size(), 5u);
    EXPECT_EQ(t.nodes[terminal.children[0]].text, bus.pdos[0].name);
    EXPECT_EQ(t.nodes[t.nodes[terminal.children[0]].children[0]].text, "Input 3101:01");
}

TEST_F(NamesFromTheDatabase, TheMastersOwnNamesStay) {
    master.slaves[1].syncs[0].pdos[0].name = "Channel 1";
    master.slaves[1].syncs[0].pdos[0].entries[0].name = "Input";
    ASSERT_EQ(ReadBus(master, DatabaseLookup(db), NamePrefixes{}, bus), 0);
    EXPECT_EQ(bus.pdos[0].name, "Channel 1");
    EXPECT_EQ(bus.entries[0].name, "Input");
    EXPECT_EQ(bus.entries[1].name, "Input 3101:02");
}

TEST_F(NamesFromTheDatabase, TheDescriptionsPicturesJoinTheImageList) {
    // Both devices' groups carry pictures in the generated files; each distinct picture once.
    ASSERT_FALSE(bus.icons.empty());
    for (const auto& s : bus.slaves) {
        ASSERT_GE(s.image, kFirstIconImage) << s.display_name;
        const auto& icon = bus.icons[static_cast<std::size_t>(s.image - kFirstIconImage)];
        ASSERT_GE(icon.size(), 2u);
        EXPECT_EQ(icon[0], 'B');
        EXPECT_EQ(icon[1], 'M');
    }
    for (std::size_t i = 0; i < bus.icons.size(); ++i)
        for (std::size_t j = i + 1; j < bus.icons.size(); ++j)
            EXPECT_NE(bus.icons[i], bus.icons[j]);
    // Without a picture, or with image data that is no bitmap, the kind's image stays.
    for (std::vector<std::uint8_t> data :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'X', 'Y', 0, 0}}) {
        const DeviceLookup lookup = [&](std::uint32_t, std::uint32_t,
                                        std::uint32_t) -> std::optional<DeviceFacts> {
            DeviceFacts f{"", "DigIn", "KK", "", 100};
            f.icon = data;
            return f;
        };
        Bus plain;
        ASSERT_EQ(ReadBus(master, lookup, NamePrefixes{}, plain), 0);
        EXPECT_TRUE(plain.icons.empty());
        for (const auto& s : plain.slaves) EXPECT_EQ(s.image, TreeImages::kOther);  // a terminal
    }
}

}  // namespace
}  // namespace zmu::diag::ec
