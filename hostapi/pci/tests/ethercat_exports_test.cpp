// The EtherCAT pass-through exports against a controller card of the test process: what goes on
// the wire, records copied byte for byte, a record of another size refused with 2500 and the
// buffer untouched, the state request's result passed on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/wire/ethercat.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;

const uint32_t kIds[] = {0x461111AB, 0x0180102F};

class EcExports : public testing::Test {
  protected:
    EcExports() : cards_(1) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        int32_t found = 0;
        EXPECT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        EXPECT_EQ(zr_SelectPciCard(0), 0);
        EXPECT_EQ(zrMXI_Open(0), 0);
    }
    ~EcExports() override {
        ZmuClose();
        CardSelect(-1);
    }
    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
};

TEST_F(EcExports, RecordsAreCopiedOnlyAtTheirSize) {
    wire::ec_ioctl_slave_t sent{};
    sent.position = 7;
    sent.vendor_id = 0x6A;
    std::strcpy(sent.name, "drive");
    std::int32_t size = 416;
    std::vector<std::int32_t> params;
    board_->On(2512, [&](Command& c) {
        params = {c.Int(), c.Int()};
        c.ReplyInt(0);
        c.ReplyInt(size);
        c.ReplyBlock(&sent, sizeof sent, 1);
    });
    wire::ec_ioctl_slave_t got{};
    EXPECT_EQ(ec_mxi_ioctl_slave(0x1234, 7, &got), 0);
    EXPECT_EQ(params, (std::vector<std::int32_t>{0x1234, 7}));
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof got), 0);

    size = 415;  // a controller of another version
    std::vector<std::uint8_t> buffer(416, 0xA5);
    EXPECT_EQ(ec_mxi_ioctl_slave(0x1234, 7, buffer.data()), 2500);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(416, 0xA5));

    // A master error is the result; nothing else is read or copied.
    board_->On(2516, [](Command& c) {
        c.Int(), c.Int();
        c.ReplyInt(-22);
        c.ReplyInt(20);
        const std::uint8_t junk[20] = {1, 2, 3};
        c.ReplyBlock(junk, sizeof junk, 1);
    });
    std::vector<std::uint8_t> domain(20, 0x5A);
    EXPECT_EQ(ec_mxi_ioctl_domain(0x1234, 0, domain.data()), -22);
    EXPECT_EQ(domain, std::vector<std::uint8_t>(20, 0x5A));
}

TEST_F(EcExports, ProbeAttachDataAndStateRequests) {
    board_->On(2500, [](Command& c) { c.ReplyInt(1); });
    board_->On(2510, [](Command& c) { c.ReplyInt(c.Int() == 0 ? 0x45430A00 : 0); });
    board_->On(2518, [](Command& c) {
        c.Int(), c.Int();
        const std::int32_t n = c.Int();
        c.ReplyInt(0);
        c.ReplyInt(n == 5 ? 5 : 4);
        const std::uint8_t data[5] = {9, 8, 7, 6, 5};
        c.ReplyBlock(data, 5, 1);
    });
    std::vector<std::int32_t> state;
    board_->On(2519, [&](Command& c) {
        state = {c.Int(), c.Int(), c.Int()};
        c.ReplyInt(-22);
        c.ReplyInt(4);
        c.ReplyInt(0);
    });
    // The option probe waits only the short limit, which a board thread that the machine has not
    // yet scheduled can miss (the probe then reads 0); asked again, it answers.
    std::int32_t option = 0;
    for (int tries = 0; tries < 100 && option != 1; ++tries) {
        option = ec_chk_option();
        if (option != 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(option, 1);
    EXPECT_EQ(ec_mxi_attach_master(0), 0x45430A00);
    EXPECT_EQ(ec_mxi_attach_master(1), 0);
    std::uint8_t data[8] = {};
    EXPECT_EQ(ec_mxi_ioctl_domain_data(1, 0, 5, data), 0);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[4], 5);
    std::uint8_t untouched[8] = {};
    EXPECT_EQ(ec_mxi_ioctl_domain_data(1, 0, 6, untouched), 2500);
    EXPECT_EQ(untouched[0], 0);
    // Both names of the state request send their three words and return the controller's result.
    EXPECT_EQ(ec_mxi_ioctl_slave_state(1, 3, 2), -22);
    EXPECT_EQ(state, (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_EQ(ec_mxi_ioctl_salve_state(1, 4, 8), -22);
    EXPECT_EQ(state, (std::vector<std::int32_t>{1, 4, 8}));
}

}  // namespace

namespace {

// A controller that stops answering (a stopped or killed board): every call fails, and the
// reply area's earlier record reaches no caller as a success.
TEST_F(EcExports, UnansweredCommandsFailAndLeaveTheBufferUntouched) {
    wire::ec_ioctl_slave_t sent{};
    sent.position = 3;
    std::strcpy(sent.name, "stale");
    board_->On(2510, [](Command& c) { c.Int(), c.ReplyInt(0x45430A00); });
    board_->On(2512, [&](Command& c) {
        c.Int(), c.Int();
        c.ReplyInt(0);
        c.ReplyInt(static_cast<std::int32_t>(sizeof sent));
        c.ReplyBlock(&sent, sizeof sent, 1);
    });
    board_->On(2519, [](Command& c) {
        c.Int(), c.Int(), c.Int();
        c.ReplyInt(0);
    });
    ASSERT_EQ(ec_mxi_attach_master(0), 0x45430A00);
    wire::ec_ioctl_slave_t got{};
    ASSERT_EQ(ec_mxi_ioctl_slave(1, 3, &got), 0);
    ASSERT_EQ(ec_mxi_ioctl_slave_state(1, 3, 8), 0);

    board_->Silent(true);
    std::vector<std::uint8_t> buffer(sizeof sent, 0xA5);
    EXPECT_NE(ec_mxi_ioctl_slave(1, 4, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(sizeof sent, 0xA5));
    EXPECT_NE(ec_mxi_ioctl_slave_state(1, 4, 8), 0);
    EXPECT_EQ(ec_mxi_attach_master(0), 0) << "no master handle from an unanswered command";
    EXPECT_EQ(ec_chk_option(), 0);
}

}  // namespace
