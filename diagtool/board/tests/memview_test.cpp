// Hex dump and register lines at the edges of their windows.
#include <gtest/gtest.h>

#include <numeric>

#include "zmu/diag/memview.h"

namespace {

using zmu::diag::HexDump;

std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    std::iota(b.begin(), b.end(), std::uint8_t{0x30});
    return b;
}

TEST(HexDump, EdgeCasesOfOffsetLengthAndWindowEnd) {
    const std::vector<std::uint8_t> w = Bytes(40);
    const struct {
        std::uint64_t offset, length;
        std::vector<std::string> lines;
    } cases[] = {
        // An offset at or past the end: the offset, ": " and three blanks.
        {40, 100, {"00000028:    "}},
        {0x1'0000'0000ull, 16, {"100000000:    "}},
        // Length 20: the second line has 4 bytes and blanks in the other columns.
        {0,
         20,
         {"00000000: 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f    0123456789:;<=>?",
          "00000010: 40 41 42 43                                        @ABC            "}},
        // The window ends inside the line: columns past it are left out, nothing past it is read.
        {32, 100, {"00000020: 50 51 52 53 54 55 56 57    PQRSTUVW"}},
        {0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexDump(w, c.offset, c.length), c.lines) << c.offset << "+" << c.length;
}

TEST(HexDump, NonPrintingBytesShowAsDotsAndHugeLengthsStopAtTheEnd) {
    std::vector<std::uint8_t> w = {0x00, 0x41, 0x7F, 0xFF};
    EXPECT_EQ(HexDump(w, 0, ~0ull), std::vector<std::string>{"00000000: 00 41 7f ff    .A.."});
    // An offset near the top of the 64-bit range never wraps around.
    EXPECT_EQ(HexDump(w, ~0ull - 3, ~0ull).size(), 1u);
}

TEST(RegisterLines, WordPairsStopAtTheLengthAndBelowByte4080) {
    std::vector<std::uint8_t> regs(4096);
    zmu::diag::SetWindowWord(regs, 8, 0xDEADBEEF);
    zmu::diag::SetWindowWord(regs, 12, 0x12345678);
    auto lines = zmu::diag::RegisterLines(regs, 8, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "00000008: DEADBEEF 12345678");
    lines = zmu::diag::RegisterLines(regs, 4072, 100);
    ASSERT_EQ(lines.size(), 1u);  // words 1018 and 1019 only: 1020 * 4 = 4080
    EXPECT_EQ(lines[0].substr(0, 8), "00000FE8");
    EXPECT_TRUE(zmu::diag::RegisterLines(regs, 4080, 10).empty());
    // A window too short for a word reads 0, never past its end.
    EXPECT_EQ(zmu::diag::RegisterLines(std::span<const std::uint8_t>(regs.data(), 10), 8, 2)[0],
              "00000008: 00000000 00000000");
}

TEST(DecoderLines, FifteenPairsFrom1024) {
    std::vector<std::uint8_t> regs(4096);
    zmu::diag::SetWindowWord(regs, 1136, 7);
    zmu::diag::SetWindowWord(regs, 1140, 0xABCDEF01);
    const auto lines = zmu::diag::DecoderLines(regs);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.front(), "00000400 [low, high]: 00000000, 00000000");
    EXPECT_EQ(lines.back(), "00000470 [low, high]: 00000007, ABCDEF01");
    zmu::diag::SetWindowWord(regs, 1132, 0x100000);
    EXPECT_TRUE(zmu::diag::BootRemapped(regs));
    EXPECT_EQ(zmu::diag::FlashHeading(true),
              "----- ZMU-T5 Memory Contents [Remapped to EPROM-Section!] ---------");
    EXPECT_EQ(zmu::diag::EpromHeading(false),
              "----- ZMU-T5 BOOT CS3-Memory Contents [EPROM] ---------");
}

}  // namespace
