// The DMA driver against the simulated DMA controller.
#include "testboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

namespace {

// Every StartDMABlockMode call in these tests gets this same array, so the cases differ only in
// channel, descriptor and chain address.
constexpr uint64_t kIncrement[4] = {4, 4, 0, 0};

// Here `at` is an offset into the simulated RAM, not a bus address. The controller sees that RAM
// from 0x80000000, so offset 0x3000 is 0x80003000 in a chain link.
void put_descriptor(TestBoard& b, uint32_t at, const DmaDescriptor& d) {
    std::memcpy(b.ram.data() + at, &d, sizeof d);
}

// Channel register blocks lie 0x40 apart, so channel 2 has its status at 0xB8.
uint64_t status(int ch) {
    return DmaController.read64(0x40 * ch + 0x38);
}

}  // namespace

TEST(Dma, ArbiterAndChannelResets) {
    TestBoard b;
    b.attach();
    InitDmaArbiter();
    EXPECT_EQ(b.dma.master_control(), 0x7Bu);
    for (int ch = 0; ch < 4; ++ch) {
        // A non-zero value goes in first, so the zero read back below must come from ResetDMA.
        DmaController.write64(0x40 * ch + 0x08, 0x1234);
        EXPECT_EQ(ResetDMA(ch), 0);
        EXPECT_EQ(DmaController.read64(0x40 * ch + 0x08), 0u);
        EXPECT_EQ(DmaController.read64(0x40 * ch + 0x30), 0u);
    }
}

TEST(Dma, BadChannelsAreRefusedWithoutAnyAccess) {
    TestBoard b;
    b.attach();
    // Register accesses cost simulated bus time, so an unchanged clock shows that the channel
    // check comes before the first access.
    uint64_t before = b.clock.now();
    EXPECT_EQ(ResetDMA(4), -1);
    EXPECT_EQ(ResetDMA(-1), -1);
    EXPECT_EQ(SetDMApar(4, DmaDescriptor{}), -1);
    EXPECT_EQ(StartDMABlockMode(4, kIncrement, 0), -1);
    EXPECT_EQ(WaitDma(4), -1);
    EXPECT_EQ(b.clock.now(), before);  // no register was touched
}

TEST(Dma, BlockCopyFromRegisters) {
    TestBoard b;
    b.attach();
    // The 256 bytes run 1, 2, ... 255, 0 with no value repeated, so a shifted copy fails the
    // comparison too.
    std::iota(b.ram.begin() + 0x1000, b.ram.begin() + 0x1100, uint8_t{1});
    ASSERT_EQ(SetDMApar(0, DmaDescriptor{0, 0x80001000, 0x80002000, 0x100}), 0);
    ASSERT_EQ(StartDMABlockMode(0, kIncrement, 0), 0);
    EXPECT_TRUE(status(0) & kDmcsrActive);  // the copy takes its time
    EXPECT_EQ(WaitDma(0), 0);
    EXPECT_EQ(status(0), 0u);  // WaitDma cleared the completion
    EXPECT_EQ(std::memcmp(b.ram.data() + 0x1000, b.ram.data() + 0x2000, 0x100), 0);
    EXPECT_EQ(b.dma.bytes_moved(0), 0x100u);
}

TEST(Dma, ChainReadsEncoderChannelsIntoMemory) {
    TestBoard b;
    b.attach();
    b.boot();
    const int16_t counts[3] = {1234, -5, 32767};
    for (int ch = 0; ch < 3; ++ch) b.fpga.enc_set_position(ch, counts[ch]);
    // One 8-byte descriptor per channel (status, counter, two latches).
    for (int ch = 0; ch < 3; ++ch) {
        // The descriptors lie at 0x3000, 0x3020 and 0x3040. Each link holds the bus address of the
        // next one, and 0 in the last ends the chain.
        uint32_t at = 0x3000 + 32 * ch;
        uint64_t next = ch < 2 ? 0x80000000u + at + 32 : 0;
        put_descriptor(b, at,
                       DmaDescriptor{next, 0xBBF00200u + 32u * ch, 0x80004000u + 8u * ch, 8});
    }
    DmaDescriptor first;
    // The first descriptor is loaded into the registers and its RAM address is also passed to the
    // start call, so both must describe the same transfer.
    std::memcpy(&first, b.ram.data() + 0x3000, sizeof first);
    ASSERT_EQ(SetDMApar(1, first), 0);
    ASSERT_EQ(StartDMABlockMode(1, kIncrement, 0x80003000), 0);
    ASSERT_EQ(WaitDma(1), 0);
    for (int ch = 0; ch < 3; ++ch) {
        int16_t c;
        // The counter is the second 16-bit word of each 8-byte block; for channel 2 that is offset
        // 0x4012.
        std::memcpy(&c, b.ram.data() + 0x4000 + 8 * ch + 2, 2);
        EXPECT_EQ(c, counts[ch]) << ch;
    }
}

TEST(Dma, UnmappedAddressIsReportedAtStart) {
    TestBoard b;
    b.attach();
    SetDMApar(2, DmaDescriptor{0, 0x0F000000, 0x80002000, 16});
    int64_t r = StartDMABlockMode(2, kIncrement, 0);
    EXPECT_TRUE(r & static_cast<int64_t>(kDmcsrError));
    ASSERT_EQ(b.log.size(), 1u);
    EXPECT_EQ(b.log[0].first, kLogErr);
    EXPECT_EQ(b.log[0].second, "Error in StartDMABlockMode Chan: 2 DMCSR:80 DMCCR:28000120!\n");
    EXPECT_EQ(WaitDma(2), static_cast<int64_t>(kDmcsrError));  // no normal completion
}

TEST(Dma, WaitIsBounded) {
    Dma::Config slow;
    slow.ns_per_byte = 1000000;  // 64 bytes take 64 ms, far beyond the polls
    TestBoard b({}, slow);
    b.attach();
    SetDMApar(3, DmaDescriptor{0, 0x80001000, 0x80002000, 64});
    ASSERT_EQ(StartDMABlockMode(3, kIncrement, 0), 0);
    int64_t r = WaitDma(3);
    EXPECT_TRUE(r & static_cast<int64_t>(kDmcsrActive));
    ASSERT_FALSE(b.log.empty());
    EXPECT_EQ(b.log.back().second.rfind("WaitDma: channel 3 still active", 0), 0u);
    // 100 ms exceeds the 64 ms the copy needs. The wait that gave up did not stop the transfer, so
    // a later wait finds it completed.
    b.advance_us(100000);
    EXPECT_EQ(WaitDma(3), 0);
}
