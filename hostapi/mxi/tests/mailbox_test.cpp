// The host's mailbox transport against a virtual card made in this process: parameter
// alignment on absolute addresses, the bounds of the command and reply data, the order of a
// transaction (result cleared, command word last, doorbell), the waits, and the interrupt to
// the host. A thread plays the controller where a transaction needs one.
#include "zmu/mxi/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "test_cards.h"
#include "zmu/board/vcard.h"
#include "zmu/wire/status.h"

namespace zmu::mxi {
namespace {

namespace vc = zmu::board::vcard;
namespace wire = zmu::wire;
using namespace std::chrono_literals;

class HostMailbox : public testing::Test {
  protected:
    HostMailbox()
        : number_(cards_.card(0)),
          board_(vc::Card::create(number_, 1u << 20)),
          mailbox_(Mailbox::open(number_)) {}
    ~HostMailbox() override { vc::Card::unlink(number_); }

    wire::MxiDev& mxi() { return *reinterpret_cast<wire::MxiDev*>(board_.ram()); }
    std::int32_t CommandDataInt(std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, mxi().cmddata + offset, sizeof v);
        return v;
    }
    double CommandDataDouble(std::size_t offset) {
        double v;
        std::memcpy(&v, mxi().cmddata + offset, sizeof v);
        return v;
    }

    test::ClaimedCards cards_;
    unsigned number_;
    vc::Card board_;
    std::unique_ptr<Mailbox> mailbox_;
};

// One parameter of an alignment case: an int32, a double or a block of n bytes with alignment a.
struct Item {
    char kind;  // 'i', 'd', 'b'
    std::size_t length = 0, alignment = 1;
};

struct AlignmentCase {
    const char* name;
    std::vector<Item> items;
    std::vector<std::size_t> offsets;  // where each item lands, from the start of the command data
};

TEST_F(HostMailbox, ParametersLandByTheAlignmentRule) {
    const AlignmentCase cases[] = {
        {"int then double", {{'i'}, {'d'}}, {0, 8}},
        {"double first", {{'d'}}, {0}},
        {"two ints then double", {{'i'}, {'i'}, {'d'}}, {0, 4, 8}},
        {"byte block then int", {{'b', 3, 1}, {'i'}}, {0, 4}},
        {"byte blocks follow each other", {{'b', 1, 1}, {'b', 2, 1}, {'b', 1, 2}}, {0, 1, 4}},
        {"int then 8-aligned block", {{'i'}, {'b', 16, 8}}, {0, 8}},
        {"int, block of 4 aligned 4, double", {{'i'}, {'b', 4, 4}, {'d'}}, {0, 4, 8}},
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(mxi().cmddata, 0, 64);
        mailbox_->begin();
        std::uint8_t fill = 0x11;
        for (const Item& item : c.items) {
            std::vector<std::uint8_t> bytes(item.length, fill++);
            switch (item.kind) {
                case 'i':
                    ASSERT_TRUE(mailbox_->put_int(0x01020304));
                    break;
                case 'd':
                    ASSERT_TRUE(mailbox_->put_double(2.5));
                    break;
                default:
                    ASSERT_TRUE(mailbox_->put_block(bytes.data(), bytes.size(), item.alignment));
            }
        }
        for (std::size_t k = 0; k < c.items.size(); ++k) {
            const Item& item = c.items[k];
            const std::size_t at = c.offsets[k];
            const auto block_fill = static_cast<std::uint8_t>(0x11 + k);
            if (item.kind == 'i') {
                EXPECT_EQ(CommandDataInt(at), 0x01020304) << "item " << k;
            } else if (item.kind == 'd') {
                EXPECT_EQ(CommandDataDouble(at), 2.5) << "item " << k;
            } else {
                for (std::size_t j = 0; j < item.length; ++j)
                    EXPECT_EQ(mxi().cmddata[at + j], block_fill) << "item " << k;
            }
        }
    }
}

TEST_F(HostMailbox, CommandAndReplyDataHaveEnds) {
    std::vector<std::uint8_t> all(wire::kMxiCommandDataSize, 7);
    mailbox_->begin();
    ASSERT_TRUE(mailbox_->put_block(all.data(), all.size(), 8));
    EXPECT_EQ(mailbox_->command_length(), wire::kMxiCommandDataSize);
    EXPECT_FALSE(mailbox_->put_int(1));
    EXPECT_FALSE(mailbox_->put_block(all.data(), 1, 1));
    EXPECT_EQ(mxi().result, 0) << "the result word after the command data stays untouched";

    mailbox_->begin();
    ASSERT_TRUE(mailbox_->put_int(1));
    EXPECT_FALSE(mailbox_->put_block(all.data(), all.size(), 1)) << "4 bytes too many";

    mailbox_->begin();
    std::vector<std::uint8_t> reply(wire::kMxiReplyDataSize);
    EXPECT_TRUE(mailbox_->get_block(reply.data(), reply.size(), 4));
    EXPECT_FALSE(mailbox_->get_int());
    mailbox_->begin();
    EXPECT_TRUE(mailbox_->get_int());  // 130908
    EXPECT_FALSE(mailbox_->get_block(reply.data(), reply.size() - 3, 1));
}

TEST_F(HostMailbox, ATransactionPostsLastAndWaitsForTheEcho) {
    std::atomic<bool> saw_cleared_result{false};
    std::thread controller([&] {
        auto& regs = board_.regs();
        while (!(vc::word(regs.doorbell).load() & vc::kDoorbellCommand))
            vc::futex_wait(regs.doorbell, 0, 1'000'000);
        vc::take_doorbell(regs, vc::kDoorbellCommand);
        wire::MxiDev& m = mxi();
        const std::int32_t number = std::atomic_ref<std::int32_t>(m.command).load();
        saw_cleared_result = std::atomic_ref<std::int32_t>(m.result).load() == 0;
        // The parameters (an int32 then a double) are visible once the command word is.
        std::int32_t a;
        double d;
        std::memcpy(&a, m.cmddata, 4);
        std::memcpy(&d, m.cmddata + 8, 8);
        const std::int32_t reply_int = a + 1;
        const double reply_double = d * 2;
        std::memcpy(m.replydata, &reply_int, 4);
        std::memcpy(m.replydata + 4, &reply_double, 8);  // 130912: the next multiple of 8
        std::atomic_ref<std::int32_t>(m.result).store(number, std::memory_order_release);
        std::atomic_ref<std::int32_t>(m.command).store(0, std::memory_order_release);
        vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.result));
        vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.command));
    });

    mxi().result = 1234;  // left from an earlier command
    ASSERT_TRUE(mailbox_->wait_idle());
    mailbox_->begin();
    mailbox_->put_int(41);
    mailbox_->put_double(1.25);
    mailbox_->post(251);
    EXPECT_EQ(mailbox_->wait_result(251), 251);
    EXPECT_TRUE(mailbox_->wait_idle());
    EXPECT_EQ(mailbox_->get_int(), 42);
    EXPECT_EQ(mailbox_->get_double(), 2.5);
    controller.join();
    EXPECT_TRUE(saw_cleared_result);
}

TEST_F(HostMailbox, WaitsEndOnMinusOneOrTimeOut) {
    std::atomic_ref<std::int32_t>(mxi().result).store(-1);
    EXPECT_EQ(mailbox_->wait_result(33, 10ms), -1);

    std::atomic_ref<std::int32_t>(mxi().result).store(0);
    EXPECT_EQ(mailbox_->wait_result(33, 10ms), wire::kMailboxResultTimeout);

    std::atomic_ref<std::int32_t>(mxi().command).store(33);
    EXPECT_FALSE(mailbox_->wait_idle(10ms));
    std::thread later([&] {
        std::this_thread::sleep_for(5ms);
        std::atomic_ref<std::int32_t>(mxi().command).store(0);
        // No wake: the waiter finds the change at its next look.
    });
    EXPECT_TRUE(mailbox_->wait_idle(2s));
    later.join();
}

TEST_F(HostMailbox, PostWithoutWaitKeepsTheResultWord) {
    mxi().result = 77;
    mailbox_->begin();
    mailbox_->post(31, false);
    EXPECT_EQ(mxi().result, 77);
    EXPECT_EQ(mxi().command, 31);
    EXPECT_EQ(vc::word(board_.regs().doorbell).load() & vc::kDoorbellCommand, vc::kDoorbellCommand);
}

TEST_F(HostMailbox, TheHostAcknowledgesTheControllersInterrupt) {
    EXPECT_FALSE(mailbox_->irq_raised());
    vc::raise_host_irq(board_.regs());
    EXPECT_TRUE(mailbox_->irq_raised());
    mailbox_->ack_irq();
    EXPECT_FALSE(mailbox_->irq_raised());

    mailbox_->enable_irq(true);
    EXPECT_EQ(vc::word(board_.regs().host_irq_enable).load(), vc::kHostIrqBit);
    mailbox_->enable_irq(false);
    EXPECT_EQ(vc::word(board_.regs().host_irq_enable).load(), 0u);
}

TEST_F(HostMailbox, DirectoryValidOnlyWhenWritten) {
    EXPECT_FALSE(mailbox_->directory_valid());
    mxi().mxisize = static_cast<std::int32_t>(wire::kMxiDevSize);
    mxi().mxivalid = 1;
    EXPECT_TRUE(mailbox_->directory_valid());
}

TEST(HostMailboxOpen, NoCardIsAnError) {
    test::ClaimedCards cards;
    EXPECT_THROW(Mailbox::open(cards.card(3)), std::system_error);
}

}  // namespace
}  // namespace zmu::mxi
