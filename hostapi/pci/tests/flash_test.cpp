// The board flash driver of libzmut5 against the simulated flash chips of the board: every chip
// type of the simulated board identified, the sector map of each (the 29F400T of the worked
// example among them) erased sector by sector, programming with its partial words, merges and
// word cache on both command sets, protection, and chips that never report ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "flash.h"
#include "zmu/simboard/busclock.h"
#include "zmu/simboard/norflash.h"
#include "zmu/simboard/physbus.h"

namespace {

using namespace zmu::zmut5;
using zmu::simboard::FlashChipType;
using zmu::simboard::NorFlash;

// A chip pair of one simulated type on a bus whose accesses take board time.
struct Board {
    // The window is twice the chip size because two chips sit side by side, each giving one half
    // of a 32-bit word. It starts filled with 0xFF, the erased state of NOR flash, so a test can
    // program at once without an erase.
    explicit Board(const FlashChipType& type, bool never_ready = false)
        : storage(2 * type.chip_size, 0xFF), flash(clock, storage, Config(type, never_ready)) {}

    static NorFlash::Config Config(const FlashChipType& type, bool never_ready) {
        NorFlash::Config c = NorFlash::Config::of(type);
        // These times are nanoseconds of board time, so a 2 ms chip erase costs the host no real
        // waiting.
        c.program_ns = 2'000;
        c.sector_erase_ns = 200'000;
        c.chip_erase_ns = 2'000'000;
        c.never_ready = never_ready;
        return c;
    }

    // Board time in nanoseconds, moved forward by the clock's second callback. Both callbacks hold
    // `this`, so a copied or moved Board would leave its clock working on the old object.
    std::uint64_t now = 0;
    zmu::simboard::BusClock clock{[this] { return now; }, 100,
                                  [this](std::uint64_t ns) { now += ns; }};
    // The order of declaration matters: `flash` is constructed from `clock` and `storage`, so both
    // have to stand above it.
    std::vector<std::uint8_t> storage;
    NorFlash flash;
    // Zeroed so that it can be read as a C string at any moment. It is also larger than the
    // driver's debug budget, so the buffer is not what ends the output in the budget test.
    char text[16384] = {};
    TextBuffer messages{text, sizeof text, true};
};

// Searches the driver's own table by its short name, such as "29F400T", which differs from the
// long name that identification reports, "AMD Am29F400T". An unknown name throws, so a typing
// error in a test fails at once. The reference points into the table and is not a copy.
const flash::ChipRow& Row(const char* name) {
    for (const flash::ChipRow& r : flash::ChipTable())
        if (std::string(r.name) == name) return r;
    throw std::runtime_error(name);
}

// The counterpart of Row() on the simulator's side. Tests that use both with one name rely on the
// two tables spelling it alike.
const FlashChipType& Chip(const char* name) {
    const FlashChipType* c = zmu::simboard::FindFlashChip(name);
    if (c == nullptr) throw std::runtime_error(name);
    return *c;
}

class FlashDriver : public testing::Test {
  protected:
    // Calls such as EraseSector() take no device argument, so the driver remembers the flash it
    // last identified. Without the reset a test would start with the Board of an earlier test,
    // which is already destroyed.
    void SetUp() override { flash::ResetDriverState(); }
};

TEST_F(FlashDriver, IdentifiesEveryChipOfTheSimulatedBoard) {
    const struct {
        const char* chip;
        const char* name;
    } cases[] = {
        {"29F400T", "AMD Am29F400T"},     {"29LV400B", "AMD Am29LV400B"},
        {"29LV650", "AMD Am29LV650"},     {"29LV651", "AMD Am29LV651"},
        {"28F200T", "Intel28F200T"},      {"28F016SA", "Intel28F016SA"},
        {"28F016SU", "Sharp LH28F016SU"}, {"28F160T", "Sharp LH28F160T"},
    };
    // A chip type added to the simulator without a line in `cases` fails here instead of going
    // untested.
    ASSERT_EQ(std::size(cases), zmu::simboard::FlashChips().size());
    for (const auto& c : cases) {
        Board b(Chip(c.chip));
        // Declared after the board, so it is destroyed before the buffer it refers to.
        flash::TextTarget target(b.messages);
        flash::FlashInfo info{};
        ASSERT_TRUE(flash::GetFlashCookie(b.flash, &info)) << c.chip;
        EXPECT_STREQ(info.name, c.name);
        // The driver reports figures for the pair, hence the factor 2 on chip and sector size and
        // the unit of 4 bytes, two 16-bit chips in one word.
        EXPECT_EQ(info.size, 2 * Chip(c.chip).chip_size) << c.chip;
        EXPECT_EQ(info.unit, 4);
        EXPECT_EQ(info.maxssize, 2 * Chip(c.chip).sector_size) << c.chip;
        EXPECT_NE(std::string(b.text).find("flash probe offs=0: manuf@0="), std::string::npos)
            << b.text;
    }
}

// A window whose high half-word answers differently from the low one, and plain memory.
class SplitChips : public zmu::board::RegBlock {
  public:
    explicit SplitChips(RegBlock& inner) : inner_(inner) {}
    uint32_t size() const override { return inner_.size(); }
    uint8_t read8(uint32_t off) override { return inner_.read8(off); }
    uint16_t read16(uint32_t off) override { return inner_.read16(off); }
    // Flips bit 16, the lowest bit of the high half-word: a pair answering 0x00010001 reads as
    // 0x00000001. Byte and half-word reads pass unchanged, so the disagreement shows only in
    // 32-bit reads.
    uint32_t read32(uint32_t off) override { return inner_.read32(off) ^ 0x00010000u; }
    void write8(uint32_t off, uint8_t v) override { inner_.write8(off, v); }
    void write16(uint32_t off, uint16_t v) override { inner_.write16(off, v); }
    void write32(uint32_t off, uint32_t v) override { inner_.write32(off, v); }

  private:
    // Not owned: the wrapped block has to outlive this object.
    RegBlock& inner_;
};

TEST_F(FlashDriver, ChipsThatDisagreeAndPlainMemoryAreNoFlash) {
    Board b(Chip("29LV400B"));
    SplitChips split(b.flash);
    EXPECT_FALSE(flash::GetFlashCookie(split));
    std::vector<std::uint8_t> ram(0x100000, 0);
    zmu::simboard::MemBlock memory(ram);
    EXPECT_FALSE(flash::GetFlashCookie(memory));
    // After a failed identification the driver has no flash to work on, so even offset 0 is
    // refused.
    EXPECT_EQ(flash::EraseSector(0), flash::kNotPossible);
    // 29LV650 and 29LV651 differ only in the extended identifier.
    Board b650(Chip("29LV650")), b651(Chip("29LV651"));
    // Both boards are probed without a reset in between, so the second name must come from a fresh
    // probe and not from the state the first one left.
    flash::FlashInfo info{};
    ASSERT_TRUE(flash::GetFlashCookie(b651.flash, &info));
    EXPECT_STREQ(info.name, "AMD Am29LV651");
    ASSERT_TRUE(flash::GetFlashCookie(b650.flash, &info));
    EXPECT_STREQ(info.name, "AMD Am29LV650");
}

TEST_F(FlashDriver, TheWorkedExampleSectorMap) {
    const std::vector<flash::Sector> map = flash::SectorMap(Row("29F400T"));
    std::vector<std::uint32_t> sizes;
    for (const flash::Sector& s : map) sizes.push_back(s.size);
    // Pair sizes, in ascending address order, with the small sectors at the top. Seven of 0x20000
    // make 0xE0000, 0x10000 brings it to 0xF0000, two of 0x4000 to 0xF8000, and the last 0x8000
    // closes the window at 0x100000.
    const std::vector<std::uint32_t> expected = {0x20000, 0x20000, 0x20000, 0x20000,
                                                 0x20000, 0x20000, 0x20000, 0x10000,
                                                 0x4000,  0x4000,  0x8000};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(map.back().offset + map.back().size, 0x100000u);
}

// Every sector of every simulated chip, in the driver's map, erases exactly its own bytes.
TEST_F(FlashDriver, EachSectorOfTheMapErasesExactlyItsBytes) {
    for (const FlashChipType& type : zmu::simboard::FlashChips()) {
        Board b(type);
        flash::TextTarget target(b.messages);
        ASSERT_TRUE(flash::GetFlashCookie(b.flash)) << type.name;
        flash::FlashInfo info{};
        std::vector<std::uint32_t> chip_sectors = type.sectors();
        std::uint32_t offset = 0;
        for (std::uint32_t chip_size : chip_sectors) {
            const std::uint32_t size = 2 * chip_size;
            // Asks for the last byte of the sector, where a lookup that is off by one would
            // already return the next sector.
            ASSERT_EQ(flash::Info(offset + size - 1, info), flash::kOk);
            EXPECT_EQ(info.soffs, offset) << type.name;
            EXPECT_EQ(info.ssize, size) << type.name;
            // Clears the memory directly, past the chip's commands. With zeros everywhere, an
            // erase that reaches too little and one that reaches too far both show up.
            std::fill(b.storage.begin(), b.storage.end(), 0x00);
            // An address in the middle is passed on purpose: any offset inside a sector has to
            // select the whole sector.
            ASSERT_EQ(flash::EraseSector(offset + size / 2), flash::kOk)
                << type.name << " @" << offset;
            // One byte in every 0x800 is sampled to keep the loop short; a 0x4000 sector of the
            // 29F400T still gets eight samples.
            for (std::uint32_t i = 0; i < b.storage.size(); i += 0x800) {
                const bool inside = i >= offset && i < offset + size;
                ASSERT_EQ(b.storage[i], inside ? 0xFF : 0x00)
                    << type.name << " sector @" << offset << " byte " << i;
            }
            offset += size;
        }
        // The sectors have to cover the device without a gap or a remainder.
        EXPECT_EQ(offset, flash::TotalSize()) << type.name;
    }
}

std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    // The step 7 is odd, so 256 successive bytes all differ and a shifted or swapped byte is
    // noticed. Seed 3 gives 3, 10, 17 and so on, modulo 256.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return v;
}

TEST_F(FlashDriver, ProgramsAndErasesBothCommandSets) {
    for (const char* name : {"29F400T", "29LV400B", "28F016SA", "28F160T", "28F016SU"}) {
        Board b(Chip(name));
        flash::TextTarget target(b.messages);
        ASSERT_TRUE(flash::GetFlashCookie(b.flash)) << name;
        // Across a sector boundary, with partial words at both ends.
        const std::uint32_t boundary = flash::SectorMap(Row(name))[1].offset;
        // The boundary is a multiple of 4, so the 250 bytes split into 1 byte ending a word, 25
        // full words up to the boundary, 37 full words after it and 1 byte beginning a word.
        const std::uint32_t at = boundary - 101;
        const std::vector<std::uint8_t> data = Pattern(250, 3);
        ASSERT_EQ(flash::Program(at, data.data(), static_cast<std::uint32_t>(data.size()), 0),
                  flash::kOk)
            << name;
        EXPECT_EQ(std::memcmp(b.storage.data() + at, data.data(), data.size()), 0) << name;
        // The neighbours share words with the first and last data byte. They stay 0xFF only if the
        // unused bytes of those partial words are programmed as 0xFF, which clears no bits.
        EXPECT_EQ(b.storage[at - 1], 0xFF) << name;
        EXPECT_EQ(b.storage[at + data.size()], 0xFF) << name;

        // New bits set where the flash has 0: a partial sector needs an erase. Mode 0 refuses and
        // changes nothing; mode 4 merges the sector and keeps the bytes around.
        const std::vector<std::uint8_t> before = b.storage;
        // The first new byte is 200 (0xC8) and replaces 8 * 7 + 3 = 59 (0x3B). Bits 6 and 7 would
        // have to go from 0 to 1, which programming cannot do. All 16 bytes lie in the first of
        // the two sectors.
        const std::vector<std::uint8_t> again = Pattern(16, 200);
        EXPECT_EQ(flash::Program(at + 8, again.data(), 16, 0), flash::kNeedsErase) << name;
        EXPECT_EQ(b.storage, before) << name;
        ASSERT_EQ(flash::Program(at + 8, again.data(), 16, flash::kModeMayErase), flash::kOk)
            << name;
        EXPECT_EQ(std::memcmp(b.storage.data() + at + 8, again.data(), 16), 0) << name;
        EXPECT_EQ(std::memcmp(b.storage.data() + at, data.data(), 8), 0)
            << name << ": merged bytes kept";
        // This range runs over the boundary, so it also shows that the second sector survived the
        // merge of the first.
        EXPECT_EQ(std::memcmp(b.storage.data() + at + 24, data.data() + 24, data.size() - 24), 0)
            << name;

        std::vector<std::uint8_t> read(data.size());
        ASSERT_EQ(flash::Read(at, read.data(), static_cast<std::uint32_t>(read.size())),
                  flash::kOk);
        EXPECT_EQ(std::memcmp(read.data(), b.storage.data() + at, read.size()), 0);
        // Two of the four bytes would lie behind the end; the whole request is refused, not
        // shortened.
        EXPECT_EQ(flash::Program(flash::TotalSize() - 2, data.data(), 4, 0), flash::kNotPossible);

        const bool amd = Chip(name).command_set == zmu::simboard::FlashCommandSet::Amd;
        // Erasing the whole device works on the AMD command set only; on the other one the driver
        // reports that it is not possible.
        EXPECT_EQ(flash::EraseDevice(), amd ? flash::kOk : flash::kNotPossible) << name;
        if (amd) {
            EXPECT_EQ(std::count(b.storage.begin(), b.storage.end(), 0xFF),
                      static_cast<long>(b.storage.size()));
        }
    }
}

TEST_F(FlashDriver, ThreeBytesWaitInTheWordCacheUntilTheNextProgramCall) {
    Board b(Chip("29LV400B"));
    flash::TextTarget target(b.messages);
    ASSERT_TRUE(flash::GetFlashCookie(b.flash));
    const std::uint8_t tiny[3] = {0x11, 0x22, 0x33};
    // Offsets 0x101 to 0x103 are part of one word. kOk here means accepted, not programmed: the
    // flash still reads 0xFF until a further call flushes the cache.
    ASSERT_EQ(flash::Program(0x101, tiny, 3, 0), flash::kOk);
    EXPECT_EQ(b.storage[0x101], 0xFF) << "still in the cache";
    EXPECT_NE(std::string(b.text).find("write 3 bytes to tiny cache offs 0x101"), std::string::npos)
        << b.text;
    const std::uint8_t other[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash::Program(0x200, other, 4, 0), flash::kOk);
    // The flush writes the whole word at 0x100, with 0xFF in the byte the caller never gave. The
    // messages differ for the same reason: the first names the byte offset, the second the word
    // offset.
    EXPECT_EQ(b.storage[0x100], 0xFF);
    EXPECT_EQ(b.storage[0x101], 0x11);
    EXPECT_EQ(b.storage[0x103], 0x33);
    EXPECT_EQ(b.storage[0x200], 1);
    EXPECT_NE(std::string(b.text).find("flush tiny cache to 0x100"), std::string::npos) << b.text;
}

TEST_F(FlashDriver, ProtectedSectorsRefuseEraseAndProgram) {
    for (const char* name : {"29LV400B", "28F016SA", "28F016SU"}) {
        Board b(Chip(name));
        b.flash.set_protected(1, true);
        flash::TextTarget target(b.messages);
        ASSERT_TRUE(flash::GetFlashCookie(b.flash)) << name;
        // The offset of the sector with index 1, the protected one, is the pair size of sector 0.
        const std::uint32_t second = 2 * Chip(name).sectors()[0];
        flash::FlashInfo info{};
        flash::Info(second, info);
        EXPECT_EQ(info.sprot, 1u) << name;
        flash::Info(0, info);
        EXPECT_EQ(info.sprot, 0u) << name;
        EXPECT_EQ(flash::EraseSector(second), flash::kProtected) << name;
        // Zeros can be programmed over erased bytes without an erase, so protection is the only
        // ground left for refusing. The same data is accepted in sector 0.
        const std::uint8_t data[8] = {};
        EXPECT_EQ(flash::Program(second + 16, data, 8, 0), flash::kProtected) << name;
        EXPECT_EQ(b.storage[second + 16], 0xFF) << name;
        EXPECT_EQ(flash::Program(16, data, 8, 0), flash::kOk) << name;
    }
}

TEST_F(FlashDriver, AChipThatNeverReportsReadyFailsAfterTheLimit) {
    for (const char* name : {"29LV400B", "28F016SA"}) {
        {
            // Identification still succeeds on such a chip; only programming and erasing wait for
            // the ready status. That wait is measured in board time, so the test ends quickly.
            Board b(Chip(name), true);
            flash::TextTarget target(b.messages);
            ASSERT_TRUE(flash::GetFlashCookie(b.flash)) << name;
            // One full aligned word, so it is programmed at once and does not wait in the word
            // cache.
            const std::uint8_t data[4] = {0, 0, 0, 0};
            EXPECT_EQ(flash::Program(0x40, data, 4, 0), flash::kChipError) << name;
            EXPECT_NE(std::string(b.text).find("TIMEOUT @40"), std::string::npos) << b.text;
        }
        {
            // A new board, so that the erase does not start on a chip still busy with the failed
            // program command.
            Board b(Chip(name), true);
            flash::TextTarget target(b.messages);
            ASSERT_TRUE(flash::GetFlashCookie(b.flash)) << name;
            EXPECT_EQ(flash::EraseSector(0), flash::kChipError) << name;
        }
    }
}

TEST_F(FlashDriver, DebugLinesStopWhenTheBudgetRunsOut) {
    Board b(Chip("29LV400B"));
    flash::TextTarget target(b.messages);
    ASSERT_TRUE(flash::GetFlashCookie(b.flash));
    const std::uint8_t data[8] = {};
    // Each call starts one byte into a word and splits into 3, 4 and 1 bytes. The addresses
    // advance by 16 and never overlap, so no call needs an erase, and the 2000 calls offer more
    // text than the budget admits.
    for (std::uint32_t i = 0; i < 2000; ++i) flash::Program(0x1000 + 16 * i + 1, data, 8, 0);
    const std::size_t length = std::strlen(b.text);
    // The lower bound shows that lines were written, the upper one that they stopped near 10000
    // characters, with 256 to spare for the last line.
    EXPECT_GT(length, 9000u);
    EXPECT_LT(length, 10000u + 256u);
}

}  // namespace
