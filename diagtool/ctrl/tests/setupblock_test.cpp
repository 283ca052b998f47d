// The set-up block codec of the ASM-Setup and Flash-Setup pages, and one axis selector for the
// page's read and write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zmu/diagctrl/setupblock.h"

namespace {

using namespace zmu::diagctrl;

// A pulse count n from 0 to 32 is stored as 2n + 4, so 32 gives 68. Counts outside that range are
// stored as 0, which decodes to (0 - 4) / 2 = -2 and not to the original number. Clock dividers
// outside 0 to 255 are also stored as 0.
TEST(SetupBlock, SsiPulsesAndClockDividerCases) {
    struct Case {
        int pulses;
        std::uint8_t stored;
        int back;
    } pulses[] = {{0, 4, 0}, {1, 6, 1}, {32, 68, 32}, {33, 0, -2}, {-1, 0, -2}};
    for (const Case& c : pulses) {
        EXPECT_EQ(EncodeSsiPulses(c.pulses), c.stored) << c.pulses;
        EXPECT_EQ(DecodeSsiPulses(EncodeSsiPulses(c.pulses)), c.back) << c.pulses;
    }
    EXPECT_EQ(DecodeSsiPulses(70), 0) << "beyond 68";
    EXPECT_EQ(DecodeSsiPulses(0x90), 0) << "negative as a signed byte";
    for (auto [div, stored] :
         std::vector<std::pair<int, int>>{{0, 0}, {256, 0}, {1, 1}, {255, 255}, {-3, 0}})
        EXPECT_EQ(EncodeClockDivider(div), stored) << div;
}

TEST(SetupBlock, AsmFieldsByAxisParityKeepOtherFlagBits) {
    SetupBlock b{};
    b[12] = 0x70;  // bits 4 to 6 of the even flags are not the page's
    AsmSetup even;
    even.board_id = "ASM-9000-12345";  // longer than the field: cut to 11
    even.clock_divider = 10;
    even.ssi_pulses = 25;
    even.adc[1] = even.adc[3] = true;
    even.nmi_latch = true;
    even.dac_offset = -150;
    // Axis 2 is even, so decoding with axis 0 below finds the same fields, while axis 1 sees the
    // untouched odd ones.
    EncodeAsm(b, even, 2);
    // Bits 4 to 6 survive as 0x70, the latch adds 0x80, and inputs 1 and 3 add 0x02 + 0x08 = 0x0A.
    EXPECT_EQ(b[12], 0x70 | 0x80 | 0x0A);
    EXPECT_EQ(b[14], 0);
    EXPECT_EQ(b[16], 10);
    // 25 pulses are stored as 2 * 25 + 4 = 54.
    EXPECT_EQ(b[17], 54);
    std::int16_t off;
    std::memcpy(&off, &b[20], 2);
    EXPECT_EQ(off, -150);
    EXPECT_EQ(b[11], 0) << "the text ends before byte 12";
    const AsmSetup back = DecodeAsm(b, 0);
    EXPECT_EQ(back.board_id, "ASM-9000-12");
    EXPECT_EQ(back.ssi_pulses, 25);
    EXPECT_TRUE(back.nmi_latch && back.adc[1] && back.adc[3] && !back.adc[0]);
    const AsmSetup odd = DecodeAsm(b, 1);
    EXPECT_FALSE(odd.nmi_latch);
    EXPECT_EQ(odd.dac_offset, 0);
}

TEST(SetupBlock, FlashOffsetsHavePlacesForTwentyAxes) {
    SetupBlock b{};
    FlashSetup s{"ZMU-7100", 3, -77};
    ASSERT_TRUE(EncodeFlash(b, s, 19));
    // Offsets are 32-bit values starting at byte 16, so axis 19 lands at 16 + 19 * 4 = 92 and ends
    // exactly at byte 96. Axis 20 would start past the block.
    std::int32_t v;
    std::memcpy(&v, &b[92], 4);
    EXPECT_EQ(v, -77);
    EXPECT_EQ(DecodeFlash(b, 19).dac_offset, -77);
    // The revision was written with axis 19 and is read with axis 0: it is shared by all axes,
    // unlike the offset.
    EXPECT_EQ(DecodeFlash(b, 0).revision, 3);
    // A refused encode must leave the block as it was, so this copy is compared afterwards.
    const SetupBlock before = b;
    EXPECT_FALSE(EncodeFlash(b, s, 20)) << "no place in 96 bytes";
    EXPECT_EQ(b, before);
    EXPECT_EQ(SetupModelOf(8), SetupModel::Asm);
    EXPECT_EQ(SetupModelOf(16), SetupModel::Flash);
    EXPECT_EQ(SetupModelOf(0), SetupModel::None);
}

// A controller with one block per axis that records the axis of every read and write.
class Blocks : public SetupPort {
  public:
    // The axis indexes `store` unchecked, so tests must stay within 0 to 3. The log keeps the
    // order of calls as well as their axes.
    std::int32_t rdAsmSecureParams(std::int32_t axis, void* block) override {
        calls.push_back("rd " + std::to_string(axis));
        std::memcpy(block, store[axis].data(), kSetupBlockSize);
        return 0;
    }
    std::int32_t wrAsmSecureParams(std::int32_t axis, const void* block) override {
        calls.push_back("wr " + std::to_string(axis));
        std::memcpy(store[axis].data(), block, kSetupBlockSize);
        return 0;
    }
    SetupBlock store[4]{};
    std::vector<std::string> calls;
};

TEST(SetupSession, ReadsAndWritesWithTheSameSelector) {
    Blocks c;
    // Axis 1 is given a text of its own so that a write landing one axis too low would show.
    PutBoardId(c.store[1], "AXIS-ONE");
    SetupSession page(c);
    page.Refresh(2);
    ASSERT_TRUE(page.ProgramFlash(2, FlashSetup{"NEW", 1, 42}));
    // The first read is the Refresh. Programming then reads the block, changes it, writes it and
    // reads it back, all with the selector it was given.
    EXPECT_EQ(c.calls, (std::vector<std::string>{"rd 2", "rd 2", "wr 2", "rd 2"}));
    EXPECT_EQ(BoardIdOf(c.store[1]), "AXIS-ONE") << "another axis's block stays";
    EXPECT_EQ(DecodeFlash(page.block(), 2).dac_offset, 42) << "read back";
    // Emptying the log leaves only the next call's traffic, which shows that programming does its
    // own read first without a Refresh for axis 3.
    c.calls.clear();
    page.ProgramAsm(3, AsmSetup{});
    EXPECT_EQ(c.calls, (std::vector<std::string>{"rd 3", "wr 3", "rd 3"}));
}

}  // namespace
