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
#include "zmu/simboard/vcard.h"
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

    // The controller's side of a command: waits for the command doorbell and takes it.
    void AwaitCommandRing() {
        auto& regs = board_.regs();
        while (!(vc::word(regs.doorbell).load() & vc::kDoorbellCommand))
            vc::futex_wait(regs.doorbell, 0, 1'000'000);
        vc::take_doorbell(regs, vc::kDoorbellCommand);
    }
    // Ends the command: the command word back at 0, both words woken.
    void EndCommand() {
        wire::MxiDev& m = mxi();
        std::atomic_ref<std::int32_t>(m.command).store(0, std::memory_order_release);
        vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.result));
        vc::futex_wake(*reinterpret_cast<std::uint32_t*>(&m.command));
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

    // A long reply (the file blocks of command 3024) runs on over the CI and CD areas up to the
    // end of the mailbox, and not beyond.
    mailbox_->begin();
    std::vector<std::uint8_t> reply(wire::kMxiDevSize - wire::kMxiReplyDataOffset);
    EXPECT_TRUE(mailbox_->get_block(reply.data(), reply.size(), 4));
    EXPECT_FALSE(mailbox_->get_int());
    mailbox_->begin();
    EXPECT_TRUE(mailbox_->get_int());  // 130908
    EXPECT_FALSE(mailbox_->get_block(reply.data(), reply.size() - 3, 1));
}

TEST_F(HostMailbox, ATransactionPostsLastAndWaitsForTheEcho) {
    std::atomic<bool> saw_cleared_result{false};
    std::thread controller([&] {
        AwaitCommandRing();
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
        EndCommand();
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

TEST_F(HostMailbox, AlignmentsOutsideTheRuleAreRefused) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    std::uint8_t back[4] = {};
    for (const std::size_t alignment : {0u, 3u, 6u, 16u, 32u}) {
        SCOPED_TRACE(alignment);
        std::memset(mxi().cmddata, 0, 16);
        mailbox_->begin();
        ASSERT_TRUE(mailbox_->put_block(bytes, 1, 1));
        EXPECT_FALSE(mailbox_->put_block(bytes, 4, alignment));
        EXPECT_EQ(mailbox_->command_length(), 1u) << "the pointer stays";
        EXPECT_EQ(mxi().cmddata[1], 0);
        EXPECT_FALSE(mailbox_->get_block(back, 4, alignment));
        EXPECT_EQ(mailbox_->get_int(), 0) << "the read pointer stayed at the start";
    }
}

TEST_F(HostMailbox, AttachTakesOnly8AlignedAreas) {
    Mailbox m(StepCount::per_card);
    auto* ram = reinterpret_cast<std::byte*>(board_.ram());
    EXPECT_FALSE(m.attach(ram + 4, nullptr));
    EXPECT_FALSE(m.attached());
    EXPECT_FALSE(m.put_int(1));
    EXPECT_TRUE(m.attach(ram, nullptr));
    EXPECT_EQ(m.area().data(), ram);
    EXPECT_TRUE(m.put_int(1));
    m.detach();
    EXPECT_TRUE(m.area().empty());
}

// Each kind of send: what it writes before the command word, and what ends its wait. A thread
// answers each ring the way the case says and notes the result word it found.
TEST_F(HostMailbox, SendKindsWriteAndWaitForTheirWords) {
    struct Case {
        const char* what;
        SendKind kind;
        std::int32_t answer;  // result word the controller writes; 0: none
        bool result_cleared;  // the result word the controller found was 0
        std::int32_t status;
    } cases[] = {
        {"N posts and does not wait", SendKind::N, 0, false, 0},
        {"C waits until the command is taken", SendKind::C, 0, false, 0},
        {"W waits for the echo", SendKind::W, 61, true, 0},
        {"W ends on an error answer", SendKind::W, -1, true, -1},
        {"Z takes the echo", SendKind::Z, 61, true, 0},
        {"Z returns another answer as it stands", SendKind::Z, 7, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic_ref<std::int32_t>(mxi().result).store(1234);
        std::int32_t found = -99;
        std::thread controller([&] {
            AwaitCommandRing();
            std::atomic_ref<std::int32_t> result(mxi().result);
            found = result.load();
            if (c.answer != 0) result.store(c.answer);
            EndCommand();
        });
        mailbox_->begin();
        EXPECT_EQ(mailbox_->send(c.kind, 61), c.status);
        controller.join();
        EXPECT_EQ(found == 0, c.result_cleared) << found;
        EXPECT_TRUE(mailbox_->wait_idle());
    }
}

// Counted per card, the steps of waits that end without their word add up until one succeeds;
// counted per wait, every wait starts afresh. The rows run in order on one mailbox.
TEST_F(HostMailbox, StepsCarryOverOnlyWhenCountedPerCard) {
    struct Row {
        const char* what;
        Until until;
        std::int32_t command, result;  // the words as the controller left them
        std::int32_t limit;
        std::int32_t per_card, per_wait;  // the wait's status
        std::int32_t steps_after;         // per card
    } rows[] = {
        {"a time-out uses up the limit", Until::idle, 5, 0, 100, -3, -3, 100},
        {"a wait with that limit then fails at once", Until::idle, 0, 0, 100, -3, 0, 100},
        {"a higher limit goes on and its success clears the steps", Until::idle, 0, 0, 1000, 0, 0,
         0},
        {"no echo within the limit", Until::echo, 0, 0, 100, -4, -4, 100},
        {"an error answer ends the wait and keeps the steps", Until::echo, 0, -1, 1000, -1, -1,
         100},
        {"a negative command word ends it and keeps them", Until::not_busy, -2, 0, 1000, 0, 0, 100},
        {"another answer than the echo clears them", Until::answer, 0, 7, 1000, 7, 7, 0},
        {"the command not taken within the limit", Until::taken, 9, 0, 100, -4, -4, 100},
    };
    auto* ram = reinterpret_cast<std::byte*>(board_.ram());
    Mailbox per_card(StepCount::per_card), per_wait(StepCount::per_wait);
    ASSERT_TRUE(per_card.attach(ram, nullptr));
    ASSERT_TRUE(per_wait.attach(ram, nullptr));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::atomic_ref<std::int32_t>(mxi().command).store(r.command);
        std::atomic_ref<std::int32_t>(mxi().result).store(r.result);
        EXPECT_EQ(per_card.wait(r.until, 9, r.limit), r.per_card);
        EXPECT_EQ(per_card.steps(), r.steps_after);
        EXPECT_EQ(per_wait.wait(r.until, 9, r.limit), r.per_wait);
    }
    EXPECT_FALSE(per_card.failed()) << "the long limit is not used up";
    per_card.reset_steps();
    EXPECT_EQ(per_card.steps(), 0);
}

TEST(HostMailboxOpen, NoCardIsAnError) {
    test::ClaimedCards cards;
    EXPECT_THROW(Mailbox::open(cards.card(3)), std::system_error);
}

}  // namespace
}  // namespace zmu::mxi
