// The mailbox directory: InitMxiDev, and the host reading records through it.
#include "zmu/wire/mxidev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zmu/wire/doorbell.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::wire {
namespace {

class MailboxTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kWindowSize = 2u << 20;  // 2 MiB is room for all records
    static constexpr MxiDirectory kDirectory{66666666, 0x32000, 0x33000, 0x32100};

    MailboxTest() { std::fill(window.begin(), window.end(), std::byte{0xAA}); }

    std::vector<std::uint64_t> storage = std::vector<std::uint64_t>(kWindowSize / 8);
    std::span<std::byte> window = std::as_writable_bytes(std::span(storage));

    std::int32_t Word(std::size_t offset) const {
        return load<std::int32_t>(window.data(), offset);
    }
};

TEST_F(MailboxTest, DirectoryWordsTheHostReads) {
    ASSERT_EQ(InitMxiDev(window, kDirectory), 0);

    EXPECT_EQ(Word(20500), 201920);
    EXPECT_EQ(Word(20504), 1);
    EXPECT_EQ(Word(20508), 66666666);
    EXPECT_EQ(Word(24500), 0x32000);  // ZmuStatus
    EXPECT_EQ(Word(24504), 240);
    EXPECT_EQ(Word(24508), 0x33000);  // GdC
    EXPECT_EQ(Word(24512), 29944);
    EXPECT_EQ(Word(24516), 0x32100);  // SysGlobal
    EXPECT_EQ(Word(24520), 912);
    EXPECT_EQ(Word(28500), 0);  // command word idle

    // CI and CD cleared; the words around them and the board kernel's areas untouched.
    for (std::size_t offset = 141152; offset < 153152; offset += 4) {
        ASSERT_EQ(Word(offset), 0) << offset;
    }
    EXPECT_EQ(Word(141148), static_cast<std::int32_t>(0xAAAAAAAA));  // end of the reply data
    EXPECT_EQ(Word(153152), static_cast<std::int32_t>(0xAAAAAAAA));
    EXPECT_EQ(Word(4), static_cast<std::int32_t>(0xAAAAAAAA));       // console counters
    EXPECT_EQ(Word(24532), static_cast<std::int32_t>(0xAAAAAAAA));   // OSTRACE (board kernel)
    EXPECT_EQ(Word(24548), static_cast<std::int32_t>(0xAAAAAAAA));   // PCI configuration area
    EXPECT_EQ(Word(130904), static_cast<std::int32_t>(0xAAAAAAAA));  // result word
}

TEST_F(MailboxTest, HostReadsAxisRecordsThroughTheDirectory) {
    ASSERT_EQ(InitMxiDev(window, kDirectory), 0);

    // Controller side: records overlaid at their window offsets.
    auto* gdc = reinterpret_cast<GdC*>(window.data() + kDirectory.gdc);
    auto* sg = reinterpret_cast<SysGlobal*>(window.data() + kDirectory.sysglobal);
    std::memset(gdc, 0, kMaxAxes * sizeof(GdC));
    gdc[3].rp = 1600.0;
    gdc[3].rpfactor = 800.0;
    gdc[3].digi = 0x8001;
    sg->sampletime = 1000;

    // Host side: only the directory and byte offsets.
    const std::span<const std::byte> host = window;
    const auto base = static_cast<std::size_t>(load<std::int32_t>(host.data(), 24508));
    const auto stride = static_cast<std::size_t>(load<std::int32_t>(host.data(), 24512));
    const std::size_t axis3 = base + 3 * stride;
    EXPECT_EQ(load<double>(host.data(), axis3 + 40) / load<double>(host.data(), axis3 + 880), 2.0);
    EXPECT_EQ(load<std::uint32_t>(host.data(), axis3 + 12), 0x8001u);
    const auto sgpos = static_cast<std::size_t>(load<std::int32_t>(host.data(), 24516));
    EXPECT_EQ(load<std::int32_t>(host.data(), sgpos + 4), 1000);
}

TEST_F(MailboxTest, RefusesADirectoryThatWouldMisleadTheHost) {
    struct Case {
        const char* what;
        MxiDirectory directory;
    };
    const std::uint32_t gdc_end = 0x33000 + kMaxAxes * sizeof(GdC);
    const Case cases[] = {
        {"record inside the mailbox", {0, 0x31000, 0x33000, 0x32100}},
        {"record straddles the mailbox end", {0, kMxiDevSize - 8, 0x33000, 0x32100}},
        {"record past the window", {0, 0x32000, 0x33000, kWindowSize - 8}},
        {"GdC array runs past the window", {0, 0x32000, kWindowSize - sizeof(GdC), 0x32100}},
        {"record not 8-aligned", {0, 0x32004, 0x33000, 0x32100}},
        {"records overlap", {0, 0x32000, 0x33000, 0x32000 + 200}},
        {"record overlaps the GdC array", {0, gdc_end - 8, 0x33000, 0x32100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InitMxiDev(window, c.directory), -1) << c.what;
        EXPECT_EQ(Word(20500), static_cast<std::int32_t>(0xAAAAAAAA)) << c.what;
        EXPECT_EQ(Word(141152), static_cast<std::int32_t>(0xAAAAAAAA)) << c.what;
    }
    EXPECT_EQ(InitMxiDev(window.first(kMxiDevSize - 1), kDirectory), -1);
    EXPECT_EQ(InitMxiDev(window.subspan(4), kDirectory), -1);  // mailbox not 8-aligned
}

TEST(MxiDirectoryPosition, IsTheLow24BitsOfTheControllerAddress) {
    EXPECT_EQ(MxiPosition(0x32000), 0x32000);
    EXPECT_EQ(MxiPosition(0xFFFFF8), 0xFFFFF8);

    // A window larger than 16 MiB: a record beyond 24 bits cannot be published, since the host
    // would read its position as a different place.
    std::vector<std::uint64_t> storage(((16u << 20) + (64u << 10)) / 8);
    const std::span<std::byte> window = std::as_writable_bytes(std::span(storage));
    EXPECT_EQ(InitMxiDev(window, {0, 0x32000, 0x33000, 0x1000000}), -1);
    ASSERT_EQ(InitMxiDev(window, {0, 0x32000, 0x33000, 0xFFFFF8}), 0);
    EXPECT_EQ(load<std::int32_t>(window.data(), 24516), 0xFFFFF8);
}

TEST(MailboxSections, AlignmentBothSidesRelyOn) {
    // An int32 first parameter is followed by a double at 28512; a double first reply lands at
    // 130912 (the next multiple of 8 after 130908).
    EXPECT_EQ(kMxiCommandDataOffset % 8, 0u);
    EXPECT_EQ((kMxiCommandDataOffset + 4 + 7) / 8 * 8, 28512u);
    EXPECT_EQ((kMxiReplyDataOffset + 7) / 8 * 8, 130912u);
}

}  // namespace
}  // namespace zmu::wire
