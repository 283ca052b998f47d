// The TX49 timers' registers as the controller reads them back after reprogramming a running
// timer: every access applies the matches up to its moment, and a setting written between two
// accesses counts from the write on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zmu/board/kernel.h"
#include "zmu/board/tx49.h"

using namespace zmu::board;
using namespace zmu::board::tx49;

namespace {

constexpr int64_t kNsPerTick = 40;  // the count clock: half the 50 MHz internal bus

struct Write {
    uint32_t reg;
    uint32_t value;
};

// Timer 0 runs from tick 0 with `start`; its status is read at tick 500, `change` is written, and
// the status is read again at tick 750.
struct Case {
    const char* name;
    std::vector<Write> start;
    std::vector<Write> change;
    uint32_t status_at_750;
};

const Case kCases[] = {
    {"compare moved before the match the first read expected",
     {{CPRA, 1000}, {TCR, TCR_TCE | MODE_INTERVAL}},
     {{CPRA, 600}},
     TISR_TIIS},
    {"compare moved past the match",
     {{CPRA, 600}, {TCR, TCR_TCE | MODE_INTERVAL}},
     {{CPRA, 1000}},
     0},
    {"watchdog mode, which matches nothing, turned into interval mode",
     {{CPRA, 600}, {TCR, TCR_TCE | MODE_WATCHDOG}},
     {{TCR, TCR_TCE | MODE_INTERVAL}},
     TISR_TIIS},
    {"pulse generator whose compare A is moved before the period's end",
     {{CPRA, 0}, {CPRB, 2000}, {TCR, TCR_TCE | MODE_PULSE}},
     {{CPRA, 700}},
     TISR_TPIAS},
    {"pulse generator whose period is shortened",
     {{CPRA, 0}, {CPRB, 2000}, {TCR, TCR_TCE | MODE_PULSE}},
     {{CPRB, 700}},
     TISR_TPIBS},
    {"status cleared and interrupts enabled, the compare kept",
     {{CPRA, 600}, {TCR, TCR_TCE | MODE_INTERVAL}},
     {{TISR, 0}, {ITMR, ITMR_TIIE}},
     TISR_TIIS},
    {"stopped counter started again", {{CPRA, 200}}, {{TCR, TCR_TCE | MODE_INTERVAL}}, TISR_TIIS},
};

}  // namespace

TEST(Tx49Registers, AChangeBetweenTwoReadsCountsFromTheChangeOn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto kernel = Kernel::create({});
        Tx49Irc irc;
        Tx49Timers timers(*kernel, irc);
        for (const Write& w : c.start) timers.write32(w.reg, w.value);
        kernel->run_until(500 * kNsPerTick);
        EXPECT_EQ(timers.read32(TISR), 0u);
        for (const Write& w : c.change) timers.write32(w.reg, w.value);
        kernel->run_until(750 * kNsPerTick);
        EXPECT_EQ(timers.read32(TISR), c.status_at_750);
    }
}

TEST(Tx49Registers, AMatchShowsFromTheBoardTimeOfItsTickOn) {
    // Ticks of 40 ns at the default bus clock; of 1000/33 ns at 66 MHz, where tick 600 begins
    // at 18181.8 ns.
    struct Clock {
        uint32_t imbus_hz;
        int64_t match_ns;
    };
    for (const Clock& c : {Clock{50000000, 600 * kNsPerTick}, Clock{66000000, 18182}}) {
        SCOPED_TRACE(c.imbus_hz);
        KernelConfig cfg;
        cfg.clocks.imbus_hz = c.imbus_hz;
        auto kernel = Kernel::create(cfg);
        Tx49Irc irc;
        Tx49Timers timers(*kernel, irc);
        timers.write32(CPRA, 600);
        timers.write32(TCR, TCR_TCE | MODE_INTERVAL);
        EXPECT_EQ(timers.read32(TISR), 0u);
        kernel->run_until(c.match_ns - 1);
        EXPECT_EQ(timers.read32(TISR), 0u);
        kernel->run_until(c.match_ns);
        EXPECT_EQ(timers.read32(TISR), TISR_TIIS);
    }
}
