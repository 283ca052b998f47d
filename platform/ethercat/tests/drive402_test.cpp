// The CiA 402 drive model as a master sees it through its objects.
#include <gtest/gtest.h>

#include "zmu/ethercat/catalogue.h"
#include "zmu/ethercat/drive402.h"
#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {
namespace {

class Drive : public ::testing::Test {
  protected:
    Drive() : slave(*FindDevice("AKD"), settings(), 0) {}
    static SlaveSettings settings() {
        SlaveSettings s;
        s.transport_delay = 2;
        return s;
    }
    std::uint64_t& Obj(std::uint16_t i, std::uint8_t sub = 0) { return slave.Find(i, sub)->value; }
    std::uint16_t Sw() { return static_cast<std::uint16_t>(Obj(0x6041)); }
    void Step(std::uint16_t cw, int n = 1) {
        Obj(0x6040) = cw;
        for (int i = 0; i < n; ++i) slave.drive()->Step(1'000'000);
    }
    std::int32_t Pos() { return static_cast<std::int32_t>(Obj(0x6064)); }
    void Enable() {
        Step(0, 3);
        Step(0x06);
        Step(0x07);
        Step(0x0F);
    }
    Slave slave;
};

// Controlword sequences and the state each leaves in the Statusword (mask 0x6F).
TEST_F(Drive, PowerStateMachine) {
    // clang-format off
    const struct {
        std::uint16_t cw;
        std::uint16_t state;
    } steps[] = {
        {0x0000, 0x0000}, {0x0000, 0x0000}, {0x0000, 0x0040},  // start phase, switch on disabled
        {0x0006, 0x0021},                                      // shutdown: ready to switch on
        {0x0007, 0x0023},                                      // switch on
        {0x000F, 0x0027},                                      // enable operation
        {0x0007, 0x0023},                                      // disable operation
        {0x000F, 0x0027},
        {0x0002, 0x0007},  // quick stop active (standing still: leaves at the next cycle)
        {0x0002, 0x0040},
        {0x0006, 0x0021},
        {0x0000, 0x0040},  // disable voltage
    };
    // clang-format on
    for (const auto& s : steps) {
        Step(s.cw);
        EXPECT_EQ(Sw() & 0x6F, s.state) << std::hex << s.cw;
    }
}

TEST_F(Drive, FaultAndResetOnTheRisingEdgeOfBit7) {
    Enable();
    slave.drive()->InjectFault(0x7500);
    Step(0x0F);
    EXPECT_EQ(Sw() & 0x6F, 0x0008);
    EXPECT_EQ(Obj(0x603F), 0x7500u);
    Step(0x8F);  // rising edge: reset
    EXPECT_EQ(Sw() & 0x6F, 0x0040);
    EXPECT_EQ(Obj(0x603F), 0u);
    slave.drive()->InjectFault(0x2310);
    Step(0x80);
    Step(0x80);  // bit 7 held: no new edge
    EXPECT_EQ(Sw() & 0x6F, 0x0008);
}

TEST_F(Drive, ModesFollowTheirSetPointsAfterTheTransportDelay) {
    Obj(0x6060) = 8;
    Enable();
    EXPECT_EQ(Obj(0x6061), 8u);
    Obj(0x607A) = 1000;
    Step(0x0F);
    Step(0x0F);
    EXPECT_EQ(Pos(), 0) << "two cycles of delay";
    EXPECT_NE(Sw() & 0x1000, 0);
    Step(0x0F);
    EXPECT_EQ(Pos(), 1000);
    EXPECT_EQ(static_cast<std::int32_t>(Obj(0x606C)), 1'000'000) << "1000 counts in 1 ms";
    // Following error beyond the window: bit 13.
    Obj(0x6065) = 100;
    Obj(0x607A) = 5000;
    Step(0x0F);
    EXPECT_NE(Sw() & 0x2000, 0);
    Step(0x0F, 2);
    EXPECT_EQ(Sw() & 0x2000, 0);

    Obj(0x6060) = 9;
    Obj(0x60FF) = 200'000;  // counts per second
    Step(0x0F, 3);
    EXPECT_EQ(Obj(0x6061), 9u);
    const std::int32_t p = Pos();
    Step(0x0F, 10);
    EXPECT_EQ(Pos() - p, 2000);

    Obj(0x6060) = 10;
    Obj(0x6071) = 100;
    Step(0x0F, 3);
    EXPECT_EQ(static_cast<std::int16_t>(Obj(0x6077)), 100);
}

TEST_F(Drive, InputsAndTouchProbes) {
    slave.drive()->SetInputs(0x30000);
    EXPECT_EQ(Obj(0x60FD), 0x30000u);
    Obj(0x6060) = 8;
    Enable();
    Obj(0x607A) = 777;
    Step(0x0F, 3);
    Obj(0x60B8) = 0x0011;  // probe 1 enabled, rising edge
    Step(0x0F);
    EXPECT_EQ(Obj(0x60B9) & 0x1, 1u);
    slave.drive()->TouchProbeEdge(1, false);  // not enabled for the falling edge
    slave.drive()->TouchProbeEdge(1, true);
    Step(0x0F);
    EXPECT_EQ(Obj(0x60B9) & 0x7, 0x3u);
    EXPECT_EQ(Obj(0x60BA), 777u);
    Obj(0x60B8) = 0;
    Step(0x0F);
    EXPECT_EQ(Obj(0x60B9), 0u);
}

}  // namespace
}  // namespace zmu::ethercat
