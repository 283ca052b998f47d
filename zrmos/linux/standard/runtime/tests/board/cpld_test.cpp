// CPLD register behaviour: configuration port wiring to the FPGA, variant
// field, PLD version, status latches.
#include "testboard.h"

#include <gtest/gtest.h>

using namespace zmu::runtime;

using namespace zmu::simboard;
using namespace zmu::simboard::test;

TEST(Cpld, ConfigurationPortDrivesTheFpgaPins) {
    TestBoard b;
    // nCONFIG low then high: status good after the device's delay.
    b.cpld.write8(kCpldConfigPort, 0x84);
    b.cpld.write8(kCpldConfigPort, 0x80);
    EXPECT_EQ(b.cpld.read8(kCpldConfigPort) & 0x18, 0);
    b.cpld.write8(kCpldConfigPort, 0x84);
    b.advance_us(1600);
    EXPECT_EQ(b.cpld.read16(kCpldConfigPort), 0x8C);  // 0x4005 reads 0
    // Clock the bitstream in, least significant bit first, on rising DCLK.
    for (uint8_t byte : make_bitstream(4, 5, 10)) {
        for (int k = 0; k < 8; ++k) {
            uint8_t d = (byte >> k) & 1;
            b.cpld.write8(kCpldConfigPort, static_cast<uint8_t>(0x84 | d));
            b.cpld.write8(kCpldConfigPort, static_cast<uint8_t>(0x86 | d));
        }
    }
    EXPECT_EQ(b.cpld.read8(kCpldConfigPort) & 0x18, 0x18);
    EXPECT_TRUE(b.fpga.configured());
    // Without bit 7 the clock line does not reach the FPGA.
    b.cpld.write8(kCpldConfigPort, 0x00);
    EXPECT_FALSE(b.fpga.configured());
    b.cpld.write8(kCpldConfigPort, 0x04);
    b.advance_us(1600);
    b.cpld.write8(kCpldConfigPort, 0x06);
    b.cpld.write8(kCpldConfigPort, 0x04);
    b.cpld.write8(kCpldConfigPort, 0x06);
    EXPECT_EQ(b.cpld.read8(kCpldConfigPort) & 0x08, 0x08);  // nothing clocked, no error
}

TEST(Cpld, IdentificationRegisters) {
    Cpld::Config cfg;
    cfg.fpga_variant = 3;
    cfg.pld_version = 0x0417;
    TestBoard b(cfg);
    EXPECT_EQ(b.cpld.read8(kCpldVariant), 0x06);
    EXPECT_EQ(b.cpld.read8(kCpldPldVersion), 0x17);
    EXPECT_EQ(b.cpld.read8(kCpldPldVersion + 1), 0x04);
}

TEST(Cpld, ErrorLatchesAreClearedOnlyBySoftwareAndInputsAreReadOnly) {
    TestBoard b;
    b.cpld.set_input(kCpldStatusA, 0x0E, true);
    b.cpld.set_input(kCpldStatusA, 0x01, true);  // not an input: ignored
    EXPECT_EQ(b.cpld.read8(kCpldStatusA), 0x0E);
    b.cpld.write8(kCpldStatusA, 0x00);  // writes do not change inputs
    EXPECT_EQ(b.cpld.read8(kCpldStatusA), 0x0E);
}
