// CPLD drivers against the simulated CPLD: LED patterns, watchdogs, status
// bits, I/O bus reset.
#include "testboard.h"

#include <gtest/gtest.h>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

namespace {
constexpr uint64_t kMs = 1000000;
}

TEST(BoardLeds, PortPatterns) {
    TestBoard b;
    b.attach();
    Leds_On_ZMUT5();
    EXPECT_EQ(b.cpld.led_port(), 0x08);  // three lit, all-off marker stays
    Leds_Off_ZMUT5();
    EXPECT_EQ(b.cpld.led_port(), 0x0F);
}

TEST(BoardLeds, BlinkingPatternTrace) {
    TestBoard b;
    b.attach();
    b.now = 5 * kMs;
    b.cpld.clear_led_trace();
    BlinkingLL_ZMUT5();

    // Writes: all off, five times on/off 70 ms apart, then on for good.
    const auto& tr = b.cpld.led_trace();
    ASSERT_EQ(tr.size(), 12u);
    EXPECT_EQ(tr[0].port, 0x0F);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(tr[1 + 2 * k].port, 0x08) << k;
        EXPECT_EQ(tr[2 + 2 * k].port, 0x0F) << k;
        // On for 70 ms, off for 70 ms (bus access times are below 1 µs).
        EXPECT_NEAR(double(tr[2 + 2 * k].t_ns - tr[1 + 2 * k].t_ns), 70.0 * kMs, 1000.0) << k;
        EXPECT_NEAR(double(tr[1 + 2 * k].t_ns - tr[0].t_ns), 140.0 * kMs * k, 5000.0) << k;
    }
    EXPECT_EQ(tr.back().port, 0x08);  // ends with all three LEDs lit
    EXPECT_EQ(b.cpld.led_port(), 0x08);
}

TEST(BoardWatchdog, RetriggeredWatchdogStaysQuietNeglectedOneBites) {
    TestBoard b;
    b.attach();
    EpmEnableWdog();
    for (int i = 0; i < 30; ++i) {  // 3 s of samples every 100 ms
        b.now += 100 * kMs;
        EpmResetWdog();
        EpmToggleWdogMIC706();
    }
    b.cpld.poll();
    EXPECT_TRUE(b.bites.empty());

    ASSERT_TRUE(b.cpld.next_event_ns().has_value());
    b.now = *b.cpld.next_event_ns();
    b.cpld.poll();
    ASSERT_EQ(b.bites.size(), 1u);  // 1 s after the last re-trigger
    EXPECT_EQ(b.bites[0], Cpld::Watchdog::Cpld);
    EXPECT_TRUE(b.cpld.wdog_tripped());
    EXPECT_EQ(EpmUpdateIfs() & (1 << 17), 1 << 17);  // CPLD error latch reported

    // A tripped watchdog is not re-triggered; the error reset clears the latches.
    EpmResetWdog();
    EXPECT_TRUE(b.cpld.wdog_tripped());
    EpmResetErrorStatus(1);
    EXPECT_EQ(EpmUpdateIfs() & (1 << 17), 0);
    EXPECT_EQ(b.cpld.read8(kCpldStatusA) & 1, 0);
}

TEST(BoardWatchdog, MicSupervisorRunsFromTheFirstToggle) {
    TestBoard b;
    b.attach();
    b.now = 10000 * kMs;
    b.cpld.poll();
    EXPECT_TRUE(b.bites.empty());  // never toggled: not running
    EpmToggleWdogMIC706();
    b.now += 1500 * kMs;
    EpmToggleWdogMIC706();
    b.now += 1500 * kMs;
    b.cpld.poll();
    EXPECT_TRUE(b.bites.empty());
    b.now += 200 * kMs;
    b.cpld.poll();
    ASSERT_EQ(b.bites.size(), 1u);
    EXPECT_EQ(b.bites[0], Cpld::Watchdog::Mic706);
    EXPECT_EQ(b.cpld.read8(kCpldStatusA) & 1, 1);
    EpmResetErrorStatus(0);  // without clear the latches stay
    EXPECT_EQ(b.cpld.read8(kCpldStatusA) & 1, 1);
}

TEST(BoardStatus, UpdateIfsCopiesEachCpldBit) {
    struct Case {
        uint32_t reg;
        uint8_t bit;
        int ifs_bit;
    } cases[] = {{kCpldStatusC, 0x01, 1},
                 {kCpldStatusA, 0x02, 16},
                 {kCpldStatusA, 0x08, 18},
                 {kCpldStatusB, 0x02, 19},
                 {kCpldStatusA, 0x04, 20}};
    for (const Case& c : cases) {
        TestBoard b;
        b.attach();
        b.ifs = 0x00C00001;  // bits owned by other drivers stay
        b.cpld.set_input(c.reg, c.bit, true);
        EXPECT_EQ(EpmUpdateIfs(), static_cast<int32_t>(0x00C00001u | 1u << c.ifs_bit)) << c.ifs_bit;
        EXPECT_EQ(b.ifs, static_cast<int32_t>(0x00C00001u | 1u << c.ifs_bit));
        b.cpld.set_input(c.reg, c.bit, false);
        EXPECT_EQ(EpmUpdateIfs(), 0x00C00001) << c.ifs_bit;
    }
}

TEST(BoardStatus, DeviceParametersAndIoBusReset) {
    TestBoard b;
    b.attach();
    b.cpld.write8(kCpldDevParam, 0x5A);
    EpmInitDeviceParameters();
    EXPECT_EQ(b.cpld.device_param(), 0);

    b.fpga.io_module(0).alive = true;
    EpmSdiReset();
    EXPECT_TRUE(b.cpld.io_reset_held());
    EXPECT_FALSE(b.fpga.io_module(0).alive);
    EXPECT_EQ(b.fpga.io_module(0).resets, 1u);
}
