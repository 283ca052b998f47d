// The simulated card's device events as a program meets them through the card's registers: a
// watchdog that a context keeps kicking never expires, and one left alone expires once, on time,
// with no register access to notice it. The card keeps the time of a device's next event while
// the device reports no change, so a change it failed to report would move or lose the expiry.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zmu/board/iomap.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/simboard/cpld.h"
#include "zmu/zmuboard/simcard.h"

namespace {

namespace zb = zmu::board;
namespace sim = zmu::simboard;

constexpr std::uint32_t kCpldAddress = 0xBC000000;
constexpr std::int64_t kMs = 1000000;

TEST(SimCardEvents, AKickedWatchdogExpiresOnceAfterTheKicksStop) {
    struct Case {
        const char* name;
        int kicks;  // 100 ms apart, from the watchdog's start
    };
    for (const Case& c : {Case{"never kicked", 0}, Case{"kicked for three seconds", 30}}) {
        SCOPED_TRACE(c.name);
        zmuboard::SimCardOptions o;
        o.shared_memory = false;
        o.mode = zb::TimeMode::Simulated;
        zmuboard::SimCard card(std::move(o));
        zb::Kernel& k = card.kernel();
        std::int64_t last_kick = -1;
        k.run_until_done(k.spawn("kicker", zb::ContextKind::Main, [&] {
            const zb::RegWindow cpld = zb::ioremap(kCpldAddress);
            cpld.write8(sim::kCpldWdogCtrl, 1);
            last_kick = zb::now_ns();
            for (int i = 0; i < c.kicks; ++i) {
                zb::msleep(100);
                cpld.write8(sim::kCpldWdogKick, 1);
                last_kick = zb::now_ns();
            }
        }));
        ASSERT_GE(last_kick, 0);
        EXPECT_TRUE(card.expired_watchdogs().empty()) << "while it was kicked";
        // The watchdog's period is a second.
        k.run_until(last_kick + 999 * kMs);
        EXPECT_TRUE(card.expired_watchdogs().empty()) << "before its time";
        k.run_until(last_kick + 1001 * kMs);
        EXPECT_EQ(card.expired_watchdogs(),
                  std::vector<sim::Cpld::Watchdog>{sim::Cpld::Watchdog::Cpld});
        k.run_until(last_kick + 3000 * kMs);
        EXPECT_EQ(card.expired_watchdogs().size(), 1u) << "a tripped watchdog stays tripped";
    }
}

}  // namespace
