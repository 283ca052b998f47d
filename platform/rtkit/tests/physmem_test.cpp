// Host memory blocks by bus address: allocation, the board's view through
// attach, range checks, and slots freed by their owner or its death.
#include "zmu/rtkit/physmem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace zmu::rtkit;

TEST(PhysBlock, BoardReachesTheHostBlockByBusAddress) {
    std::error_code ec;
    auto block = PhysBlock::allocate(kPhysSlotSize, &ec);  // the scanner block size
    ASSERT_NE(block, nullptr) << ec.message();
    uint32_t a = block->address();
    EXPECT_GE(a, kPhysBase);
    EXPECT_EQ((a - kPhysBase) % kPhysSlotSize, 0u);
    EXPECT_EQ(block->size(), kPhysSlotSize);
    EXPECT_EQ(block->data()[0], 0);
    EXPECT_EQ(block->data()[kPhysSlotSize - 1], 0);

    // The board writes recorded data at an offset that is not page-aligned ...
    auto view = PhysBlock::attach(a + 5000, 100, &ec);
    ASSERT_NE(view, nullptr) << ec.message();
    std::memcpy(view->data(), "scan", 4);
    EXPECT_EQ(std::memcmp(block->data() + 5000, "scan", 4), 0);
    // ... and sees what the host writes.
    block->data()[5099] = 0x5A;
    EXPECT_EQ(view->data()[99], 0x5A);

    auto other = PhysBlock::allocate(4096);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->address(), a);
}

TEST(PhysBlock, AddressesOutsideAllocatedBlocksAreRefused) {
    auto block = PhysBlock::allocate(1u << 20);
    ASSERT_NE(block, nullptr);
    uint32_t a = block->address();
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t size;
    } cases[] = {
        {"below the range", kPhysBase - 4096, 16},
        {"above the range", kPhysBase + kPhysSlots * kPhysSlotSize, 16},
        {"across the end of the slot", a + kPhysSlotSize - 8, 16},
        {"empty", a, 0},
        {"top of the 32-bit space", 0xFFFFFFF0u, 16},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        EXPECT_EQ(PhysBlock::attach(c.address, c.size, &ec), nullptr) << c.what;
        EXPECT_EQ(ec, std::errc::bad_address) << c.what;
    }
    std::error_code ec;
    EXPECT_EQ(PhysBlock::allocate(0, &ec), nullptr);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(PhysBlock::allocate(kPhysSlotSize + 1, &ec), nullptr);

    block.reset();  // freed: the address leads nowhere now
    EXPECT_EQ(PhysBlock::attach(a, 16, &ec), nullptr);
}

TEST(PhysBlock, SlotOfADeadOwnerIsFreeAndReallocatedBlocksStartZeroed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        auto block = PhysBlock::allocate(4096);
        uint32_t a = block ? block->address() : 0;
        if (block) std::memset(block->data(), 0xEE, 4096);
        if (write(fds[1], &a, sizeof a) != sizeof a) _exit(1);
        for (;;) pause();
    }
    uint32_t a = 0;
    ASSERT_EQ(read(fds[0], &a, sizeof a), static_cast<ssize_t>(sizeof a));
    ASSERT_NE(a, 0u);
    EXPECT_NE(PhysBlock::attach(a, 16), nullptr);  // owned by the child
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(PhysBlock::attach(a, 16), nullptr);  // its owner is gone

    // Whatever slot a new block gets, it starts zeroed.
    for (int round = 0; round < 2; ++round) {
        auto block = PhysBlock::allocate(4096);
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(block->data()[i], 0) << "byte " << i;
        std::memset(block->data(), 0xEE, 4096);
    }
}

TEST(PhysBlock, EachCardHasASlotOfItsOwn) {
    EXPECT_EQ(PhysBlock::card_slot(5), 5u);
    EXPECT_EQ(PhysBlock::card_slot(kPhysSlots + 5), 5u);
    EXPECT_EQ(PhysBlock::slot_address(5), kPhysBase + 5 * kPhysSlotSize);
    std::error_code ec;
    auto block = PhysBlock::allocate_at(PhysBlock::card_slot(42), kPhysSlotSize, &ec);
    ASSERT_NE(block, nullptr) << ec.message();
    EXPECT_EQ(block->address(), PhysBlock::slot_address(42));
    EXPECT_EQ(PhysBlock::allocate_at(42, 4096, &ec), nullptr) << "taken";
    EXPECT_EQ(ec, std::errc::device_or_resource_busy);
    EXPECT_EQ(PhysBlock::allocate_at(kPhysSlots, 4096, &ec), nullptr);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // Allocations without a slot of their own pass a taken slot by.
    auto any = PhysBlock::allocate(4096, &ec);
    ASSERT_NE(any, nullptr);
    EXPECT_NE(any->address(), block->address());
}
