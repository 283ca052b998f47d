// NOR flash chip pair: command set, erase to 0xFF, programming clears bits.
#include "zmu/simboard/norflash.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zmu::simboard;

namespace {

// Puts one 16-bit value on both halves of the 32-bit bus, one for each chip: 0xAA becomes
// 0x00AA00AA. The widening before the shift matters, as a value from 0x8000 up would otherwise be
// shifted as a signed int and overflow.
constexpr uint32_t both(uint16_t v) {
    return v | uint32_t{v} << 16;
}

// A pair of chips in simulated time: `now` moves only when the clock's callback or a test moves
// it. The clock and the storage must stay declared before the flash, since members are built in
// that order and the flash is built from both.
struct FlashFixture : ::testing::Test {
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x100000, 0xFF);
    NorFlash flash{clock, mem};

    // The chips count in 16-bit words, and the two words side by side take 4 bytes of the window,
    // hence the factor 4 on each command address.
    void unlock() {
        flash.write32(0x5555 * 4, both(0xAA));
        flash.write32(0x2AAA * 4, both(0x55));
    }
    // The value is written as it is, not through both(): each chip programs its own 16-bit half.
    void program(uint32_t off, uint32_t v) {
        unlock();
        flash.write32(0x5555 * 4, both(0xA0));
        flash.write32(off, v);
    }
    // An erase needs the unlock twice, before 0x80 and again before the last cycle. That cycle
    // goes to an address within the sector, which selects what is erased.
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
    // The new value has ones where the cell already holds zeros, and those stay zero: 0x0F0F00FF &
    // 0xFFFFF0F0 = 0x0F0F00F0. Only an erase brings ones back.
    program(0x100, 0xFFFFF0F0);
    EXPECT_EQ(flash.read32(0x100), 0x0F0F00F0u);  // AND of both values
    EXPECT_EQ(flash.read32(0x104), 0xFFFFFFFFu);  // neighbour untouched
}

TEST_F(FlashFixture, SectorEraseSetsOnlyThatSectorToFF) {
    // Chip sector 4 starts at chip byte 0x10000 = chip word 0x8000 = window 0x20000.
    program(0x20000, 0);
    program(0x3FFFC, 0);  // last word of that sector
    program(0x40000, 0);  // first word of the next sector
    erase_sector(0x20000);
    EXPECT_EQ(flash.read32(0x20000), 0xFFFFFFFFu);
    EXPECT_EQ(flash.read32(0x3FFFC), 0xFFFFFFFFu);
    EXPECT_EQ(flash.read32(0x40000), 0u);
}

TEST_F(FlashFixture, ChipEraseAndProtection) {
    program(0x0, 0);
    program(0x80000, 0);
    // The protection comes after the two programs, as it would have kept the 0 out of word 0.
    flash.set_protected(0, true);
    unlock();
    flash.write32(0x5555 * 4, both(0x80));
    unlock();
    // The last cycle of a chip erase is 0x10 at the command address, where a sector erase has 0x30
    // at the sector.
    flash.write32(0x5555 * 4, both(0x10));
    EXPECT_EQ(flash.read32(0x0), 0u);  // protected boot sector kept
    EXPECT_EQ(flash.read32(0x80000), 0xFFFFFFFFu);
    program(0x4, 0);
    EXPECT_EQ(flash.read32(0x4), 0xFFFFFFFFu);  // protected: not programmed
}

TEST_F(FlashFixture, AutoselectIdentifiesTheChips) {
    unlock();
    flash.write32(0x5555 * 4, both(0x90));
    // Window offset 4 * n shows word n of the identification: the maker, the device, and the
    // protection of the sector, here 0 for unprotected.
    EXPECT_EQ(flash.read32(0 * 4), both(0x01));
    EXPECT_EQ(flash.read32(1 * 4), both(0xBA));
    EXPECT_EQ(flash.read32(2 * 4), 0u);
    unlock();
    flash.write32(0x5555 * 4, both(0xF0));
    EXPECT_EQ(flash.read32(0), 0xFFFFFFFFu);  // read mode again
}

TEST_F(FlashFixture, BrokenUnlockDoesNotProgram) {
    flash.write32(0x5555 * 4, both(0xAA));
    flash.write32(0x2AAB * 4, both(0x55));  // wrong address
    // The wrong address has broken the sequence, so 0xA0 arrives without an unlock and the write
    // after it is no program data.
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
    // The sector gets a 0 first, so that the 0xFFFFFFFF at the end can only come from the erase.
    flash.write32(0x20000, 0);
    unlock();
    flash.write32(0x5555 * 4, both(0x80));
    unlock();
    flash.write32(0x20000, both(0x30));
    // The toggle bit changes from one status read to the next, so it takes two reads of the same
    // address and their XOR to see it.
    uint32_t a = flash.read32(0x20000), b = flash.read32(0x20000);
    EXPECT_EQ(a & both(0x80), 0u);                // DQ7 0 while erasing
    EXPECT_EQ((a ^ b) & both(0x40), both(0x40));  // DQ6 toggles
    // The erase was set to 1,000,000 ns, and this step of 2,000,000 ns takes the clock past its
    // end.
    now += 2000000;
    EXPECT_EQ(flash.read32(0x20000), 0xFFFFFFFFu);
}

TEST(NorFlash, GeometryMustMatchStorage) {
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
    std::vector<uint8_t> mem(1000);
    // 1000 bytes cannot hold the default chip pair, for which the other tests supply 0x100000
    // bytes, so the constructor throws.
    EXPECT_THROW(NorFlash(clock, mem), std::invalid_argument);
}

// ---- The Intel command set, the chip types of the board, never-ready chips ----------------------

namespace {

// The storage is twice the chip size because two chips share the bus. `type` must stay declared
// before `mem` and `flash`, whose initialisers read it, and the name must be a known one, as
// FindFlashChip returns null for others.
struct IntelFixture : ::testing::Test {
    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    const FlashChipType& type = *FindFlashChip("28F016SA");
    std::vector<uint8_t> mem = std::vector<uint8_t>(2 * type.chip_size, 0xFF);
    NorFlash flash{clock, mem, NorFlash::Config::of(type)};
};

}  // namespace

TEST_F(IntelFixture, IdentifierProgramEraseAndStatus) {
    flash.write32(0, both(0x90));
    EXPECT_EQ(flash.read32(0), both(0x89));
    EXPECT_EQ(flash.read32(4), both(0xA0));
    flash.write32(0, both(0xFF));
    EXPECT_EQ(flash.read32(0), 0xFFFFFFFFu);

    // No unlock cycles here: 0x40 announces the program and the next write carries the data.
    // Afterwards reads show the status until 0xFF returns the chips to their contents.
    flash.write32(0x100, both(0x40));
    flash.write32(0x100, 0x12345678);
    EXPECT_EQ(flash.read32(0x100), both(0x80)) << "the status after a program: ready";
    flash.write32(0x100, both(0xFF));
    EXPECT_EQ(flash.read32(0x100), 0x12345678u);

    // An erase also takes two writes to the block, 0x20 and then the confirmation 0xD0.
    flash.write32(0x100, both(0x20));
    flash.write32(0x100, both(0xD0));
    EXPECT_EQ(flash.read32(0x100) & both(0x80), both(0x80));
    flash.write32(0, both(0xFF));
    EXPECT_EQ(flash.read32(0x100), 0xFFFFFFFFu);

    // A locked block: program and erase report errors in the status and change nothing.
    flash.set_protected(1, true);
    // Block 1 starts at twice the sector size in the window, since the sectors of both chips lie
    // interleaved.
    const uint32_t block1 = 2 * type.sector_size;
    flash.write32(0, both(0x90));
    EXPECT_EQ(flash.read32(block1 + 8), both(0x01)) << "word 2 of the block: locked";
    flash.write32(block1, both(0x40));
    flash.write32(block1, 0);
    // 0x92 in each chip: ready (0x80) together with the error bits of the refused program.
    EXPECT_EQ(flash.read32(block1), both(0x80 | 0x10 | 0x02));
    // 0x50 clears the error bits, and 0xFF then leaves the status so that the unchanged contents
    // can be read.
    flash.write32(block1, both(0x50));
    flash.write32(block1, both(0xFF));
    EXPECT_EQ(flash.read32(block1), 0xFFFFFFFFu);
    // The AMD unlock cycles mean nothing to it.
    flash.write32(0x5555 * 4, both(0xAA));
    flash.write32(0x2AAA * 4, both(0x55));
    EXPECT_EQ(flash.read32(block1), 0xFFFFFFFFu);
}

TEST(NorFlash, BlockStatusOfTheExtendedStatus) {
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
    const FlashChipType& type = *FindFlashChip("28F016SU");
    std::vector<uint8_t> mem(2 * type.chip_size, 0xFF);
    NorFlash flash(clock, mem, NorFlash::Config::of(type));
    flash.set_protected(2, true);
    // The order counts: 0x71 comes last, and the reads after it show the extended status instead
    // of the contents.
    for (uint32_t c : {0xFFu, 0x97u, 0xD0u, 0x71u}) flash.write32(0, both(c));
    EXPECT_EQ(flash.read32(8), both(0x80)) << "global status: ready";
    EXPECT_EQ(flash.read32(4), both(0xC0)) << "block 0 not locked";
    // One factor 2 is the block number, the other stands for the two chips. The block status is at
    // word 1 of its block, and its bit 0x40 is set for an unlocked block and clear for a locked
    // one.
    EXPECT_EQ(flash.read32(2 * 2 * type.sector_size + 4), both(0x80)) << "block 2 locked";
}

// Only the ends of each sector list are spelled out; the sum against the chip size covers what
// lies between. The small sectors at one end add up to one of 0x10000, as in 0x8000 + 0x2000 +
// 0x2000 + 0x4000.
TEST(NorFlash, ChipTypesOfTheBoard) {
    const struct {
        const char* name;
        std::vector<uint32_t> head, tail;
    } cases[] = {
        {"29F400T", {0x10000}, {0x8000, 0x2000, 0x2000, 0x4000}},
        {"29LV400B", {0x4000, 0x2000, 0x2000, 0x8000, 0x10000}, {0x10000}},
        {"28F160T", {0x10000}, {0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000}},
        {"29LV650", {0x10000, 0x10000}, {0x10000}},
    };
    for (const auto& c : cases) {
        const FlashChipType* t = FindFlashChip(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        const std::vector<uint32_t> s = t->sectors();
        uint64_t total = 0;
        for (uint32_t x : s) total += x;
        EXPECT_EQ(total, t->chip_size) << c.name;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), s.begin())) << c.name;
        // The tail is written in address order but compared from the back, so that its last entry
        // meets the chip's last sector whatever their number.
        EXPECT_TRUE(std::equal(c.tail.rbegin(), c.tail.rend(), s.rbegin())) << c.name;
    }
    EXPECT_EQ(FindFlashChip("nothing"), nullptr);
}

TEST(NorFlash, NeverReadyChipsStayBusy) {
    for (const char* name : {"29LV400B", "28F016SA"}) {
        uint64_t now = 0;
        BusClock clock{[&now] { return now; }, 100, [&now](uint64_t ns) { now += ns; }};
        const FlashChipType& type = *FindFlashChip(name);
        std::vector<uint8_t> mem(2 * type.chip_size, 0xFF);
        NorFlash::Config cfg = NorFlash::Config::of(type);
        cfg.never_ready = true;
        NorFlash flash(clock, mem, cfg);
        if (type.command_set == FlashCommandSet::Amd) {
            flash.write32(0x5555 * 4, both(0xAA));
            flash.write32(0x2AAA * 4, both(0x55));
            flash.write32(0x5555 * 4, both(0xA0));
        } else {
            flash.write32(0x40, both(0x40));
        }
        flash.write32(0x40, 0);
        // Ten simulated seconds, which cost the test no waiting.
        now += 10'000'000'000;
        const uint32_t status = flash.read32(0x40);
        // Busy: the AMD type shows the complement of the programmed bit 7, the Intel type bit 7
        // clear.
        const uint32_t busy_bit7 = type.command_set == FlashCommandSet::Amd ? both(0x80) : 0u;
        EXPECT_EQ(status & both(0x80), busy_bit7) << name << ": still busy";
        EXPECT_EQ(status & both(0x20), 0u) << name << ": no time-out bit either";
    }
}
