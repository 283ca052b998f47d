// Shared memory of the virtual card: create, open from a second mapping,
// doorbell futex across mappings, unlink.
#include "zmu/simboard/vcard.h"
#include "zmu/testing/cards.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace zmu::board::vcard;

namespace {
// Card numbers of their own so that parallel tests and real boards do not meet.
// Card k (0 to 3) of this test process.
unsigned test_card(unsigned k) {
    static const zmu::testcards::ClaimedCards cards(4);
    return cards[k];
}
}  // namespace

TEST(Vcard, NamesCarryUserAndCard) {
    std::string uid = std::to_string(getuid());
    EXPECT_EQ(ram_name(3), "/zmu-" + uid + "-card3-ram");
    EXPECT_EQ(regs_name(0), "/zmu-" + uid + "-card0-regs");
}

TEST(Vcard, CreateOpenShareAndUnlink) {
    unsigned n = test_card(0);
    {
        Card board = Card::create(n, 2u << 20, 66666666);
        Card host = Card::open(n);
        EXPECT_NE(board.ram(), host.ram());  // two mappings ...
        std::memcpy(board.ram() + 28500, "\x39\x00\x00\x00", 4);
        int32_t cmd;
        std::memcpy(&cmd, host.ram() + 28500, 4);
        EXPECT_EQ(cmd, 57);  // ... of one memory

        const VcardRegs& r = host.regs();
        EXPECT_EQ(r.magic, kMagic);
        EXPECT_EQ(r.card, n);
        EXPECT_EQ(host.ram_size(), 2u << 20);
        EXPECT_EQ(r.bank, 2u);
        EXPECT_EQ(r.timer_hz, 66666666u);
        uint32_t vendor_device;
        std::memcpy(&vendor_device, r.pci_config, 4);
        EXPECT_EQ(vendor_device, 0x0180102Fu);
        uint32_t subsystem;
        std::memcpy(&subsystem, r.pci_config + 0x2C, 4);
        EXPECT_EQ(subsystem, 0x04015A52u);
        uint32_t bar2;
        std::memcpy(&bar2, r.pci_config + 0x18, 4);
        EXPECT_NE(bar2 & ~0xFu, 0u);
    }
    Card::unlink(n);
    EXPECT_THROW(Card::open(n), std::system_error);
}

// Every card number the board program takes gets memory windows at non-zero bus addresses,
// distinct from those of the numbers next to it (a host refuses a window at address 0).
TEST(Vcard, EveryCardNumberHasItsOwnNonZeroWindows) {
    uint32_t previous = 0;
    for (unsigned card = 0; card < 256; ++card) {
        uint8_t cfg[256];
        fill_pci_config(cfg, card, kRamSize);
        uint32_t bar2, bar4;
        std::memcpy(&bar2, cfg + 0x18, 4);
        std::memcpy(&bar4, cfg + 0x20, 4);
        ASSERT_NE(bar2 & ~0xFu, 0u) << "card " << card;
        ASSERT_NE(bar4 & ~0xFu, 0u) << "card " << card;
        ASSERT_GE(bar4, bar2 + kRamSize) << "card " << card;
        ASSERT_NE(bar2, previous) << "card " << card;
        previous = bar2;
    }
}

TEST(Vcard, CreateReplacesAStaleCard) {
    unsigned n = test_card(1);
    {
        Card first = Card::create(n, 1u << 20);
        first.ram()[100] = 0xAB;
        set_board_state(first.regs(), kBoardRunning);
    }
    Card again = Card::create(n, 1u << 20);
    EXPECT_EQ(again.ram()[100], 0);
    EXPECT_EQ(again.regs().board_state, kBoardOff);
    Card::unlink(n);
}

TEST(Vcard, OpenRefusesAnotherLayout) {
    unsigned n = test_card(2);
    Card board = Card::create(n, 1u << 20);
    board.regs().version = kLayoutVersion + 1;
    EXPECT_THROW(Card::open(n), std::runtime_error);
    Card::unlink(n);
}

TEST(Vcard, DoorbellWakesTheOtherMapping) {
    unsigned n = test_card(3);
    Card board = Card::create(n, 1u << 20);
    Card host = Card::open(n);
    uint32_t seen = 0;
    std::thread waiter([&] {
        VcardRegs& r = board.regs();
        for (;;) {
            const uint32_t rings = word(r.doorbell_rings).load();
            if (word(r.doorbell).load() & kDoorbellCommand) break;
            futex_wait(r.doorbell_rings, rings, 5'000'000'000);
        }
        seen = take_doorbell(r, kDoorbellCommand | kDoorbellConsole);
    });
    ring_doorbell(host.regs(), kDoorbellCommand);
    waiter.join();
    EXPECT_EQ(seen, kDoorbellCommand);
    EXPECT_EQ(host.regs().doorbell, 0u);
    EXPECT_EQ(host.regs().doorbell_rings, 1u);

    raise_host_irq(board.regs());
    EXPECT_EQ(host.regs().host_irq & kHostIrqBit, kHostIrqBit);
    EXPECT_EQ(host.regs().host_irq_count, 1u);
    ack_host_irq(host.regs());
    EXPECT_EQ(board.regs().host_irq, 0u);
    Card::unlink(n);
}

TEST(Vcard, FutexWaitTimesOut) {
    uint32_t w = 5;
    EXPECT_FALSE(futex_wait(w, 5, 1'000'000));
    EXPECT_TRUE(futex_wait(w, 6, 1'000'000));  // value differs: returns at once
}

TEST(Vcard, BoardTimerCountsAtTheBusClock) {
    VcardRegs r{};
    r.timer_epoch_ns = 1'000'000'000;
    r.timer_hz = 50'000'000;
    EXPECT_EQ(board_timer(r, 1'000'000'000), 0u);
    EXPECT_EQ(board_timer(r, 1'000'001'000), 50u);
    EXPECT_EQ(board_timer(r, 1'000'000'000 + 100'000'000'000),
              static_cast<uint32_t>(5'000'000'000ull));
}

// One board program owns a card: a second claim is refused and names the owner's process, until
// the owner gives the card up or ends in any way (here killed, as a crashed board program is).
TEST(Vcard, ACardHasOneOwnerUntilItsProcessEnds) {
    const unsigned n = test_card(0);
    {
        std::optional<CardOwner> first = CardOwner::claim(n);
        ASSERT_TRUE(first);
        pid_t owner = 0;
        EXPECT_FALSE(CardOwner::claim(n, &owner));
        EXPECT_EQ(owner, getpid());
    }
    ASSERT_TRUE(CardOwner::claim(n));  // given up: free again

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        std::optional<CardOwner> held = CardOwner::claim(n);  // until the kill
        const char answer = held ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    pid_t owner = 0;
    EXPECT_FALSE(CardOwner::claim(n, &owner));
    EXPECT_EQ(owner, child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(CardOwner::claim(n));
}

// A card that a live board program owns (started by hand, or by another checkout's tests) is
// never claimed by a test, and its memory stays; once the program has ended the number is free.
TEST(TestCards, ACardThatALiveBoardProgramOwnsIsSkippedAndKeepsItsMemory) {
    unsigned n = 0;
    {
        const zmu::testcards::ClaimedCards free_one(1);
        n = free_one[0];
    }
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t board = fork();
    if (board == 0) {  // the board program: owns the card and its memory until told to end
        auto owner = CardOwner::claim(n);
        Card card = Card::create(n, 1u << 20);
        std::memcpy(card.ram() + 64, "live", 4);
        char c = owner ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_THROW(zmu::testcards::ClaimedCards(1, n, n), std::runtime_error);
    {
        Card host = Card::open(n);  // still there, with the owner's bytes
        EXPECT_EQ(std::memcmp(host.ram() + 64, "live", 4), 0);
    }
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(board, &status, 0);
    const zmu::testcards::ClaimedCards after(1, n, n);
    EXPECT_EQ(after[0], n);
}
