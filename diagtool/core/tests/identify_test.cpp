// Board identification and the window title, over a fake library.
#include <gtest/gtest.h>

#include "zmu/diag/identify.h"
#include "zmu/diag/fake_host.h"

namespace zmu::diag {
namespace {

using testing::FakeHostApi;

// Feeds control bytes straight to the lookup, so no fake library is involved.
TEST(Identify, Gt64BoardTypes) {
    struct Case {
        std::uint8_t byte;
        int model;
        const char* text;
        const char* id;
        const char* tab;
    };
    // 0xFD and 0x1F carry upper bits that must be ignored: they select rows 13 and 15. 0x0B gives
    // 11, which no row has, so the model stays 0 and nothing else is set.
    const Case cases[] = {
        {0x0C, 4, "ZMU-7000LC / QLX-5101LC", "ZMU-7000 RB", "FlashSetup"},
        {0xFD, 16, "ZMU-7400(C) / QLC-5101", "ZMU-7400 RA", "FlashSetup"},
        {0x0E, 4, "ZMU-7000 / QLX-5101", "ZMU-7000 RB", "FlashSetup"},
        {0x1F, 8, "ZMU-9000 / QLX-5401", "ZMU-9000 RB", "ASMSetup"},
        {0x0B, 0, "Unknown Board Type!", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const BoardIdentity id = IdentifyGt64(c.byte);
        EXPECT_EQ(id.model, c.model) << int(c.byte);
        EXPECT_EQ(id.type_text, c.text);
        // The word "unchanged" stands in for an unset default_id, so a row with nullptr checks
        // that no id was offered.
        EXPECT_EQ(id.default_id.value_or("unchanged"), c.id ? c.id : "unchanged");
        // EXPECT_STREQ treats null and an empty string as different, so both sides are mapped to
        // "" first.
        EXPECT_STREQ(id.setup_tab ? id.setup_tab : "", c.tab ? c.tab : "");
    }
}

TEST(Identify, Tx49RevisionWords) {
    struct Case {
        std::uint16_t word;
        const char* text;
        const char* id;
    };
    // The low nibble picks the type and the next one the letter: 0x0014 gives 4, the ZMU-7106, and
    // 1, so B. The 7 in 0x0017 is in no row and leads to the fixed fallback texts.
    const Case cases[] = {
        {0x0023, "ZMU-7100 / QLX-5108", "ZMU-7100 RC"},
        {0x0017, "ZMU-7100 / QLX-5108", "ZMU-7100 RB"},
        {0x0014, "ZMU-7106 / QLX-5108-STP-EVAI", "ZMU-7106 RB"},
        {0x0003, "ZMU-7100 / QLX-5108", "ZMU-7100 RA"},
    };
    for (const Case& c : cases) {
        const BoardIdentity id = IdentifyTx49(c.word);
        EXPECT_EQ(id.model, 32);
        EXPECT_EQ(id.type_text, c.text) << c.word;
        EXPECT_EQ(id.default_id.value_or(""), c.id) << c.word;
        EXPECT_STREQ(id.setup_tab, "FlashSetup");
    }
}

// The steps share one fake and build on each other, so their order matters: each expectation
// depends on the fields set before it.
TEST(Identify, BoardThroughTheLibrary) {
    FakeHostApi api;
    api.set_revision(0x0024);
    api.bus.bus = 1;
    api.bus.slot = 3;
    EXPECT_EQ(IdentifyBoard(api, 0).type_text, "ZMU-7106 / QLX-5108-STP-EVAI");
    EXPECT_EQ(IdentifyBoard(api, 0).bus.slot, 3);
    api.windows_mapped = false;  // revision word 0: the plain ZMU-7100
    EXPECT_EQ(IdentifyBoard(api, 0).default_id.value_or(""), "ZMU-7100 RB");
    api.bridge_type = 1;  // board-control window not mapped
    EXPECT_EQ(IdentifyBoard(api, 0).type_text, "Unknown Board Type!");
    api.windows_mapped = true;
    // Byte 40 is the one IdentifyBoard picks out of the board-control window; 15 selects the
    // ZMU-9000 row with model 8.
    api.board_control_window[40] = 15;
    EXPECT_EQ(IdentifyBoard(api, 0).model, 8);
    api.bridge_type = 7;
    EXPECT_EQ(IdentifyBoard(api, 0).type_text, "Unknown Bridge Type!");
    // A negative card returns before the bridge is asked, so the text is the unknown board and not
    // the unknown bridge that type 7 would give.
    EXPECT_EQ(IdentifyBoard(api, -1).type_text, "Unknown Board Type!");
    EXPECT_EQ(IdentifyBoard(api, -1).model, 0);
}

TEST(Identify, TitlesForNoneOneAndTwoBoards) {
    PciBusData bus{};
    EXPECT_EQ(WindowTitle(0, -1, bus, "Unknown Board Type!"),
              "ZMU-T5 TOOLSET [no dev. present!, current selected #: 0, (Bus) PCI Slot / Function: "
              "(0) 0/0, "
              "IRQ: 0, Board Type = Unknown Board Type!]");
    bus.bus = 1;
    bus.slot = 8;
    bus.function = 0;
    bus.interrupt_line = 11;
    EXPECT_EQ(WindowTitle(1, 0, bus, "ZMU-7100 / QLX-5108"),
              "ZMU-T5 TOOLSET [1 board present, current selected #: 1, (Bus) PCI Slot / Function: "
              "(1) 8/0, "
              "IRQ: 11, Board Type = ZMU-7100 / QLX-5108]");
    // The first 31 characters are the 16 of the prefix and 15 of the board count, enough to check
    // the plural.
    EXPECT_EQ(WindowTitle(2, 1, bus, "x").substr(0, 31), "ZMU-T5 TOOLSET [2 boards presen");
}

TEST(Identify, AxisMaskAndReport) {
    FakeHostApi api;
    api.axes = 4;
    // Only the bit of value 4 counts: axis 1 holds 3 and lacks it, axis 2 has no entry and reads
    // 0, and axis 3 has it within 0xFF. Axes 0 and 3 remain, binary 1001, which the report prints
    // as 9.
    api.ifs = {{0, 4}, {1, 3}, {3, 0xFF}, {5, 4}};  // axis 5 lies beyond the axis count
    EXPECT_EQ(KvuAxisMask(api), 0b1001);
    api.ec_option = 1;
    const auto lines = BoardReport(api, 1, 0);
    ASSERT_EQ(lines.size(), 6u);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(lines[0].rfind("Title=ZMU-T5 TOOLSET [1 board present", 0), 0u);
    EXPECT_EQ(lines[1], "Running=1");
    EXPECT_EQ(lines[2], "ModelCode=32");
    EXPECT_EQ(lines[3], "EtherCAT=1");
    EXPECT_EQ(lines[4], "Interbus=0");
    EXPECT_EQ(lines[5], "AxisMask=9");
    api.running = false;
    EXPECT_EQ(BoardReport(api, 1, 0)[1], "Running=0");
}

}  // namespace
}  // namespace zmu::diag
