// NOR flash chip pair: command set, erase to 0xFF, programming clears bits.
#include "zmu/simboard/norflash.h"

#include <gtest/gtest.h>

using namespace zmu::simboard;

namespace {

constexpr uint32_t both(uint16_t v) { return v | uint32_t{v} << 16; }

struct FlashFixture : ::testing::Test {
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x100000, 0xFF);
    NorFlash flash{clock, mem};

    void unlock() {
        flash.write32(0x5555 * 4, both(0xAA));
        flash.write32(0x2AAA * 4, both(0x55));
    }
    void program(uint32_t off, uint32_t v) {
        unlock();
        flash.write32(0x5555 * 4, both(0xA0));
        flash.write32(off, v);
    }
    void erase_sector(uint32_t off) {
        unlock();
        flash.write32(0x5555 * 4, both(0x80));
        unlock();
        flash.write32(off, both(0x30));
    }
};

}  // namespace

TEST_F(FlashFixture, ProgrammingOnlyClearsBits) {
    program(0x100, 0x0F0F00FF);
    EXPECT_EQ(flash.read32(0x100), 0x0F0F00FFu);
    program(0x100, 0xFFFFF0F0);
    EXPECT_EQ(flash.read32(0x100), 0x0F0F00F0u);  // AND of both values
    EXPECT_EQ(flash.read32(0x104), 0xFFFFFFFFu);  // neighbour untouched
}

TEST_F(FlashFixture, SectorEraseSetsOnlyThatSectorToFF) {
    // Chip sector 4 starts at chip byte 0x10000 = chip word 0x8000 = window 0x20000.
    program(0x20000, 0);
    program(0x3FFFC, 0);   // last word of that sector
    program(0x40000, 0);   // first word of the next sector
    erase_sector(0x20000);
    EXPECT_EQ(flash.read32(0x20000), 0xFFFFFFFFu);
    EXPECT_EQ(flash.read32(0x3FFFC), 0xFFFFFFFFu);
    EXPECT_EQ(flash.read32(0x40000), 0u);
}

TEST_F(FlashFixture, ChipEraseAndProtection) {
    program(0x0, 0);
    program(0x80000, 0);
    flash.set_protected(0, true);
    unlock();
    flash.write32(0x5555 * 4, both(0x80));
    unlock();
    flash.write32(0x5555 * 4, both(0x10));
    EXPECT_EQ(flash.read32(0x0), 0u);              // protected boot sector kept
    EXPECT_EQ(flash.read32(0x80000), 0xFFFFFFFFu);
    program(0x4, 0);
    EXPECT_EQ(flash.read32(0x4), 0xFFFFFFFFu);     // protected: not programmed
}

TEST_F(FlashFixture, AutoselectIdentifiesTheChips) {
    unlock();
    flash.write32(0x5555 * 4, both(0x90));
    EXPECT_EQ(flash.read32(0 * 4), both(0x01));
    EXPECT_EQ(flash.read32(1 * 4), both(0xBA));
    EXPECT_EQ(flash.read32(2 * 4), 0u);
    unlock();
    flash.write32(0x5555 * 4, both(0xF0));
    EXPECT_EQ(flash.read32(0), 0xFFFFFFFFu);       // read mode again
}

TEST_F(FlashFixture, BrokenUnlockDoesNotProgram) {
    flash.write32(0x5555 * 4, both(0xAA));
    flash.write32(0x2AAB * 4, both(0x55));         // wrong address
    flash.write32(0x5555 * 4, both(0xA0));
    flash.write32(0x200, 0);
    EXPECT_EQ(flash.read32(0x200), 0xFFFFFFFFu);
}

TEST(NorFlash, BusyChipReportsStatusUntilDone) {
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
    std::vector<uint8_t> mem(0x100000, 0xFF);
    NorFlash::Config cfg;
    cfg.sector_erase_ns = 1000000;
    NorFlash flash(clock, mem, cfg);
    auto unlock = [&] {
        flash.write32(0x5555 * 4, both(0xAA));
        flash.write32(0x2AAA * 4, both(0x55));
    };
    unlock();
    flash.write32(0x5555 * 4, both(0xA0));
    flash.write32(0x20000, 0);
    unlock();
    flash.write32(0x5555 * 4, both(0x80));
    unlock();
    flash.write32(0x20000, both(0x30));
    uint32_t a = flash.read32(0x20000), b = flash.read32(0x20000);
    EXPECT_EQ(a & both(0x80), 0u);                  // DQ7 0 while erasing
    EXPECT_EQ((a ^ b) & both(0x40), both(0x40));    // DQ6 toggles
    now += 2000000;
    EXPECT_EQ(flash.read32(0x20000), 0xFFFFFFFFu);
}

TEST(NorFlash, GeometryMustMatchStorage) {
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
    std::vector<uint8_t> mem(1000);
    EXPECT_THROW(NorFlash(clock, mem), std::invalid_argument);
}
