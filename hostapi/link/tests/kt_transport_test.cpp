// KT4715's transport over the card driver: the driver handle across opens, transfers longer than a
// request's data area, the carried failure counter that leaves a link dead after one transfer that
// gave up, and the port requests.
#include <gtest/gtest.h>

#include "kttransport.h"
#include "peer.h"

namespace zmu::link::kt {
namespace {

using testing::Bytes;

class KtTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        ASSERT_EQ(Open(base()), 1);
    }
    void TearDown() override { EndSession(); }
    std::int32_t base() const { return static_cast<std::int32_t>(claim_.base()); }

    testing::ClaimedBase claim_;
    testing::TestPeer peer_{claim_.base()};
};

TEST_F(KtTransport, OneDriverHandlePerBase) {
    const portio::DriverHandle first = Driver();
    ASSERT_NE(first, 0);
    ASSERT_EQ(Open(base()), 1);
    EXPECT_EQ(Driver(), first) << "the same base keeps its handle";
    testing::ClaimedBase other;
    testing::TestPeer other_peer(other.base());
    ASSERT_EQ(Open(static_cast<std::int32_t>(other.base())), 1);
    EXPECT_NE(Driver(), first);
    EXPECT_EQ(portio::QldaClose(0, first), 0) << "the first handle was closed";
    std::int32_t failures = -1, open_base = 0;
    EXPECT_EQ(Status(&failures, &open_base), static_cast<std::int32_t>(other.base()));
    EXPECT_EQ(open_base, static_cast<std::int32_t>(other.base()));
    EXPECT_EQ(Open(0x210), -1);
}

TEST_F(KtTransport, TransfersLongerThanOneRequestGoInPieces) {
    Bytes data(3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(Write(1, data.data(), 3000), 3000);
    EXPECT_EQ(peer_.Sent(), data);
    peer_.Queue(data);
    Bytes back(3000);
    EXPECT_EQ(Read(1, back.data(), 3000), 3000);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Failures(), 0);
}

// A read of 8 bytes from a controller that sends 3 returns 3, and the link is given up: the next
// transfer returns -3 without a driver call, however much waits, until the link is opened again.
TEST_F(KtTransport, OneTransferThatGivesUpLeavesTheLinkDead) {
    peer_.Queue({1, 2, 3});
    std::uint8_t b[8] = {};
    EXPECT_EQ(Read(1, b, 8), 3);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(Failures(), 601);
    peer_.Queue({4});
    EXPECT_EQ(Read(1, b, 1), -3);
    EXPECT_EQ(Write(1, b, 1), -3);
    EXPECT_EQ(peer_.Unread(), 1u);
    EXPECT_EQ(peer_.Sent(), Bytes{});
    ASSERT_EQ(Open(base()), 1);
    EXPECT_EQ(Read(1, b, 1), 1);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(Failures(), 0);
}

TEST_F(KtTransport, PortRequestsForResetAndSettings) {
    peer_.adapter().ClearLineWrites();
    EXPECT_EQ(Reset(1), 1);
    EXPECT_EQ(SelectIrq(11), 11);
    EXPECT_EQ(SelectWindow(0xC800), 0xC8);
    std::uint16_t lines[16];
    const std::size_t n = peer_.adapter().LineWrites(lines, 16);
    const std::vector<std::uint16_t> expected = {
        17 * 256, 16 * 256, 16 * 256 + 1, 16 * 256, 20 * 256 + 2, 19 * 256 + 16, 22 * 256 + 0xC8};
    EXPECT_EQ(std::vector<std::uint16_t>(lines, lines + n), expected);
    EXPECT_EQ(Reset(2), -1);
}

TEST_F(KtTransport, AfterTheSessionEndsTransfersMoveNothing) {
    EXPECT_EQ(EndSession(), 1);
    EXPECT_EQ(EndSession(), 0);
    std::uint8_t b = 5;
    peer_.Queue({9});
    EXPECT_EQ(Write(1, &b, 1), 0) << "the handle passes, the driver call fails";
    EXPECT_EQ(Read(1, &b, 1), 0);
    std::int32_t failures = -1, open_base = 0;
    EXPECT_EQ(Status(&failures, &open_base), base()) << "the open base stays";
    EXPECT_EQ(Open(base()), 1);
    EXPECT_EQ(Read(1, &b, 1), 1);
}

}  // namespace
}  // namespace zmu::link::kt
