// Digital inputs set from outside the board (the register page's outside_inputs, which
// tools/zmuinput writes) reach the I/O modules' input words at the next plant step, ORed with the
// plant's switches: a bit let go clears where no switch writes it, and a switch that is on keeps
// its bit whatever the outside does.
#include <gtest/gtest.h>

#include <cstdint>

#include "zmu/board/iomap.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/zmuboard/simcard.h"

namespace {

namespace zb = zmu::board;

constexpr std::uint32_t kFpgaAddress = 0xBBF00000;

TEST(SimCardOutsideInputs, ReachTheInputWordsBesideThePlantSwitches) {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = zb::TimeMode::Simulated;
    // Channel 0's upper limit switch is on where the axis stands (bit 0 of bus 1's word 0).
    o.plant_limits.push_back({0, -10.0, 0.0});
    zmuboard::SimCard card(std::move(o));
    zb::Kernel& k = card.kernel();
    struct Step {
        const char* name;
        std::uint32_t bus1_word0, bus2_word0;  // outside inputs set
        std::uint16_t want_bus1_word0, want_bus2_word0;
    };
    const Step steps[] = {
        {"input 4 of A1 and 6 of A4 on", 0x0008, 0x0020, 0x0009, 0x0020},
        {"input 4 off, the switch's bit on from outside too", 0x0001, 0x0020, 0x0001, 0x0020},
        {"all off: the switch keeps its bit", 0x0000, 0x0000, 0x0001, 0x0000},
        {"input 16 on", 0x8000, 0x0000, 0x8001, 0x0000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        card.regs().outside_inputs[0] = s.bus1_word0;
        card.regs().outside_inputs[2] = s.bus2_word0;
        k.run_until_done(k.spawn("reader", zb::ContextKind::Main, [&] {
            zb::msleep(2);  // a plant step later
            (void)zb::ioremap(kFpgaAddress).read16(0);
        }));
        EXPECT_EQ(card.fpga().io_module(0).inputs[0], s.want_bus1_word0);
        EXPECT_EQ(card.fpga().io_module(1).inputs[0], s.want_bus2_word0);
    }
}

}  // namespace
