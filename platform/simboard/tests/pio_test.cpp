// Doorbell and interrupt-to-host flags seen from both sides.
#include "zmu/simboard/pio.h"

#include <gtest/gtest.h>

using namespace zmu::simboard;
using namespace zmu::board::vcard;

TEST(PioFlags, CommandDoorbellFromHostToController) {
    VcardRegs regs{};
    std::vector<int> irqs;
    // The callback records each interrupt line that is raised, so the test can check both the line
    // and that it came once.
    PioFlags pio(regs, [&irqs](int line) { irqs.push_back(line); });
    HostRegisterWindow host(regs, [] { return int64_t{0}; });

    EXPECT_EQ(pio.read32(kPioDoorbellReg) & 1, 1u);  // idle: flag reads 1
    EXPECT_FALSE(pio.poll());
    host.write32(0xFF514, 1);                        // host rings after posting a command
    EXPECT_EQ(pio.read32(kPioDoorbellReg) & 1, 0u);  // pending: reads 0
    EXPECT_TRUE(pio.poll());
    EXPECT_EQ(irqs, std::vector<int>{kMailboxIrqLine});
    pio.write32(kPioDoorbellReg, 1);  // controller acknowledges
    EXPECT_EQ(pio.read32(kPioDoorbellReg) & 1, 1u);
    EXPECT_FALSE(pio.poll());

    // 2048 is 0x800, the console flag. Flags read inverted, so with only the console pending the
    // mask 0x801 gives 0x001.
    host.write32(0xFF514, 2048);  // console input
    EXPECT_EQ(pio.read32(kPioDoorbellReg) & 0x801, 0x001u);
    pio.write32(kPioDoorbellReg, 0x800);
    EXPECT_EQ(pio.read32(kPioDoorbellReg) & 0x801, 0x801u);
}

TEST(PioFlags, InterruptLineToTheHost) {
    VcardRegs regs{};
    PioFlags pio(regs, nullptr);
    HostRegisterWindow host(regs, [] { return int64_t{0}; });

    host.write32(0xFF524, 4);
    EXPECT_EQ(regs.host_irq_enable, 4u);
    // Bit 4 of the same register works the other way: the controller's write raises the line to
    // the host.
    pio.write32(kPioDoorbellReg, 4);  // raise
    EXPECT_EQ(pio.read32(kPioLineReg) & 4, 4u);
    EXPECT_EQ(host.read32(0xFF514) & 4, 4u);  // the host sees the cause
    host.write32(0xFF514, 4);                 // and acknowledges it
    EXPECT_EQ(pio.read32(kPioLineReg) & 4, 0u);

    pio.write32(kPioDoorbellReg, 4);
    // Reading first and clearing only bit 4 leaves the other lines as they are.
    pio.write32(kPioLineReg, pio.read32(kPioLineReg) & ~4u);  // controller drops the line
    EXPECT_EQ(host.read32(0xFF514) & 4, 0u);
    // The count goes up with each raise and is not lowered when the host acknowledges or the
    // controller drops the line.
    EXPECT_EQ(regs.host_irq_count, 2u);
}

TEST(PioFlags, HostReadsTheBoardTimer) {
    VcardRegs regs{};
    regs.timer_hz = 50000000;
    regs.timer_epoch_ns = 0;
    int64_t now = 2000;
    HostRegisterWindow host(regs, [&now] { return now; });
    // At 50 MHz a tick lasts 20 ns, so 2000 ns after the epoch make 100 ticks.
    EXPECT_EQ(host.read32(0xFF0F0), 100u);
}
