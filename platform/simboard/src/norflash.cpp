/*
 * Simulates two 16-bit NOR flash chips side by side on a 32-bit bus, chip 0 on the low half and
 * chip 1 on the high half. A bus access takes its time from clock_, is split by chip and ends in
 * chip_read or chip_write; writes then step the AMD or Intel command sequence of that chip alone.
 * Program and erase change the storage at once, and the busy time that follows only alters what
 * reads return and makes writes ignored. Both chips share the geometry and the sector protection
 * in cfg_ and protected_.
 */
#include "zmu/simboard/norflash.h"

#include <cstring>
#include <stdexcept>

namespace zmu::simboard {

namespace {

constexpr uint16_t kIntelReady = 0x80;
constexpr uint16_t kIntelEraseError = 0x20;
constexpr uint16_t kIntelProgramError = 0x10;
constexpr uint16_t kIntelLocked = 0x02;
constexpr uint16_t kIntelUnlocked = 0x40;  // block status: the block takes program and erase

using CS = FlashCommandSet;
using LR = FlashLockReport;
using FB = FlashBoot;

// The chips the simulated board can carry (identifiers from the chips' data sheets).
constexpr FlashChipType kChips[] = {
    {"29F400T", 0x01, 0x23, 0, CS::Amd, LR::IdWord2, 0x80000, 0x10000, FB::Top, false},
    {"29LV400B", 0x01, 0xBA, 0, CS::Amd, LR::IdWord2, 0x80000, 0x10000, FB::Bottom, false},
    {"29LV650", 0x01, 0xD7, 0x10, CS::Amd, LR::IdWord2, 0x800000, 0x10000, FB::Uniform, false},
    {"29LV651", 0x01, 0xD7, 0x00, CS::Amd, LR::IdWord2, 0x800000, 0x10000, FB::Uniform, false},
    {"28F200T", 0x89, 0x74, 0, CS::Intel, LR::None, 0x40000, 0x20000, FB::Top, false},
    {"28F016SA", 0x89, 0xA0, 0, CS::Intel, LR::IdWord2, 0x200000, 0x10000, FB::Uniform, false},
    {"28F016SU", 0xB0, 0x88, 0, CS::Intel, LR::BlockStatus, 0x200000, 0x10000, FB::Uniform, false},
    {"28F160T", 0xB0, 0x48, 0, CS::Intel, LR::None, 0x200000, 0x10000, FB::Top, true},
};

}  // namespace

// Lists sector sizes in address order, with the sector at the boot end split into pieces. 29F400T
// has 0x80000 / 0x10000 = 8 sectors; its pieces use 0x8000, leaving one more of 0x8000. As a top
// boot chip it gets seven full sectors, then 0x8000, 0x2000, 0x2000, 0x4000.
std::vector<uint32_t> FlashChipType::sectors() const {
    const uint32_t count = chip_size / sector_size;
    if (boot == FB::Uniform) return std::vector<uint32_t>(count, sector_size);
    // The boot sector's pieces, from the boot end of the chip inwards.
    std::vector<uint32_t> pieces;
    if (small_boot_pieces)
        pieces.assign(7, 0x2000);
    else
        pieces = {0x4000, 0x2000, 0x2000};
    uint32_t used = 0;
    for (uint32_t p : pieces) used += p;
    // Seven small pieces use 0xE000, so a 0x10000 sector gets an eighth of 0x2000 here. Without
    // this step the sizes would not add up to chip_size and the NorFlash constructor would throw.
    if (sector_size > used) pieces.push_back(sector_size - used);
    std::vector<uint32_t> out;
    if (boot == FB::Bottom) {
        out = pieces;
        out.insert(out.end(), count - 1, sector_size);
    } else {
        out.assign(count - 1, sector_size);
        out.insert(out.end(), pieces.rbegin(), pieces.rend());
    }
    return out;
}

std::span<const FlashChipType> FlashChips() {
    return kChips;
}

// The name must match exactly, including case. The pointer leads into the constant table, so it
// stays valid and must not be freed; an unknown name gives null.
const FlashChipType* FindFlashChip(std::string_view name) {
    for (const FlashChipType& c : kChips)
        if (c.name == name) return &c;
    return nullptr;
}

// Program and erase times are not set from the type, so they keep the defaults of Config.
NorFlash::Config NorFlash::Config::of(const FlashChipType& type) {
    Config c;
    c.manufacturer = type.manufacturer;
    c.device = type.device;
    c.extended_id = type.extended_id;
    c.chip_size = type.chip_size;
    c.sectors = type.sectors();
    c.command_set = type.command_set;
    c.lock_report = type.lock_report;
    return c;
}

// The storage is only referenced and must outlive this object. protected_ is sized from cfg_, so
// cfg_ has to be declared before it in the class.
NorFlash::NorFlash(BusClock& clock, std::span<uint8_t> storage, Config cfg)
    : clock_(clock),
      storage_(storage),
      cfg_(std::move(cfg)),
      protected_(cfg_.sectors.size(), false) {
    uint64_t total = 0;
    for (uint32_t s : cfg_.sectors) total += s;
    // Two chips need twice chip_size: a 0x80000 chip takes exactly 0x100000 bytes. The bus methods
    // check offsets against the storage size alone, so this match is what keeps them within the
    // sectors too.
    if (total != cfg_.chip_size || storage_.size() != 2ull * cfg_.chip_size)
        throw std::invalid_argument("flash geometry does not match its storage");
}

// Each word index covers four bytes, two per chip. Word 3 of chip 1 is at bytes 14 and 15, low
// byte first.
uint16_t NorFlash::cell(int chip, uint32_t word) const {
    const uint8_t* p = storage_.data() + 4ull * word + 2 * chip;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void NorFlash::set_cell(int chip, uint32_t word, uint16_t v) {
    uint8_t* p = storage_.data() + 4ull * word + 2 * chip;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t NorFlash::sector_start(int sector) const {
    uint32_t a = 0;
    for (int i = 0; i < sector; ++i) a += cfg_.sectors[i];
    return a;
}

// Takes a byte offset within one chip, not a bus offset, and gives -1 past the last sector.
// Callers holding a word index double it first.
int NorFlash::sector_of(uint32_t chip_byte) const {
    uint32_t a = 0;
    for (std::size_t i = 0; i < cfg_.sectors.size(); ++i) {
        if (chip_byte < a + cfg_.sectors[i]) return static_cast<int>(i);
        a += cfg_.sectors[i];
    }
    return -1;
}

bool NorFlash::locked(uint32_t word) const {
    const int s = sector_of(word * 2);
    // An address outside the sectors counts as locked, so it never reaches programming.
    return s < 0 || protected_[s];
}

// A protected sector is skipped silently, so a chip erase leaves it intact while clearing the
// others. Callers that must report the refusal test the protection themselves.
void NorFlash::erase_sector(int chip, int sector) {
    if (sector < 0 || protected_[sector]) return;
    uint32_t first = sector_start(sector) / 2, words = cfg_.sectors[sector] / 2;
    for (uint32_t w = first; w < first + words; ++w) set_cell(chip, w, 0xFFFF);
}

uint16_t NorFlash::identifier(uint32_t word) const {
    switch (word & 0xFF) {
        case 0:
            return cfg_.manufacturer;
        case 1:
            return cfg_.device;
        case 2:
            // The whole word address selects the sector here, though only its low 8 bits select
            // the identifier. Software therefore reads the protection of a sector at word 2 from
            // its start.
            return cfg_.lock_report == FlashLockReport::IdWord2 && locked(word) ? 1 : 0;
        case 3:
            return cfg_.extended_id;
        default:
            return 0;
    }
}

// The caller sets the mode it wants beforehand, because a zero duration returns without touching
// it and the operation counts as finished. With never_ready the chip becomes stuck and stays busy
// whatever the time. dq7 is the bit 7 value that AMD type reads show meanwhile.
void NorFlash::start_busy(Chip& c, uint64_t t, uint64_t ns, uint16_t dq7) {
    c.busy_status = dq7;
    if (cfg_.never_ready) c.stuck = true;
    if (ns == 0 && !c.stuck) return;
    c.mode = Mode::Busy;
    c.busy_until = t + ns;
}

// True while the chip works on an operation; at its end the chip returns to
// read mode (AMD type) or to its status (Intel type).
bool NorFlash::busy(Chip& c, uint64_t t) {
    if (c.mode != Mode::Busy) return false;
    if (c.stuck || t < c.busy_until) return true;
    // The end of an operation is noticed only here, at the next access. chip_read and chip_write
    // therefore call this before they look at the mode.
    c.mode = cfg_.command_set == FlashCommandSet::Intel ? Mode::Status : Mode::Read;
    return false;
}

uint16_t NorFlash::chip_read(int chip, uint32_t word, uint64_t t) {
    Chip& c = chips_[chip];
    if (busy(c, t)) {
        if (cfg_.command_set == FlashCommandSet::Intel)
            return static_cast<uint16_t>(c.status & ~kIntelReady);
        // Bit 6 flips on each busy read, so two reads in a row differ until the operation ends.
        // That is how polling software sees that an AMD type chip is still working.
        c.toggle = !c.toggle;
        return static_cast<uint16_t>(c.busy_status | (c.toggle ? 0x40 : 0));
    }
    switch (c.mode) {
        case Mode::Autoselect:
            return identifier(word);
        case Mode::Status:
            return static_cast<uint16_t>(c.status | kIntelReady);
        case Mode::ExtendedStatus:
            // Only the second word of every four carries the block status; word 5 does, since 5 &
            // 3 is 1. The others show just the ready bit.
            if ((word & 3) == 1)
                return static_cast<uint16_t>(kIntelReady | (locked(word) ? 0 : kIntelUnlocked));
            return kIntelReady;
        default:
            return cell(chip, word);
    }
}

void NorFlash::chip_write(int chip, uint32_t word, uint16_t v, uint64_t t) {
    Chip& c = chips_[chip];
    if (busy(c, t)) return;  // commands are ignored while busy
    if (cfg_.command_set == FlashCommandSet::Intel)
        intel_write(c, chip, word, v, t);
    else
        amd_write(c, chip, word, v, t);
}

// Commands need 0xAA at 0x5555, 0x55 at 0x2AAA, then the code at 0x5555. Programming writes the
// data next (0xA0); erasing repeats the two unlock writes after 0x80 and ends with 0x10 or 0x30. A
// wrong step drops back to Idle, and only the low byte of a command counts.
void NorFlash::amd_write(Chip& c, int chip, uint32_t word, uint16_t v, uint64_t t) {
    uint32_t a = word & 0x7FFF;  // the chip decodes the unlock addresses on A0-A14
    uint8_t cmd = static_cast<uint8_t>(v);
    // Checked ahead of the reset command, since the data to program may itself end in 0xF0.
    if (c.seq == Seq::Program) {
        c.seq = Seq::Idle;
        if (!locked(word)) {
            // Programming can only clear bits: 0xF0F0 programmed with 0xFF00 becomes 0xF000.
            // Getting ones back takes an erase.
            set_cell(chip, word, static_cast<uint16_t>(cell(chip, word) & v));
            // While busy, bit 7 reads as the inverse of the data bit, so programming 0x0080 shows
            // 0 there and programming 0 shows 0x80.
            start_busy(c, t, cfg_.program_ns, static_cast<uint16_t>(~v & 0x80));
        }
        return;
    }
    if (cmd == 0xF0) {
        c.mode = Mode::Read;
        c.seq = Seq::Idle;
        return;
    }
    switch (c.seq) {
        case Seq::Idle:
            c.seq = (a == 0x5555 && cmd == 0xAA) ? Seq::Unlock1 : Seq::Idle;
            return;
        case Seq::Unlock1:
            c.seq = (a == 0x2AAA && cmd == 0x55) ? Seq::Unlock2 : Seq::Idle;
            return;
        case Seq::Unlock2:
            c.seq = Seq::Idle;
            if (a != 0x5555) return;
            if (cmd == 0x90) c.mode = Mode::Autoselect;
            if (cmd == 0xA0) c.seq = Seq::Program;
            if (cmd == 0x80) c.seq = Seq::EraseSetup;
            return;
        case Seq::EraseSetup:
            c.seq = (a == 0x5555 && cmd == 0xAA) ? Seq::EraseUnlock1 : Seq::Idle;
            return;
        case Seq::EraseUnlock1:
            c.seq = (a == 0x2AAA && cmd == 0x55) ? Seq::EraseUnlock2 : Seq::Idle;
            return;
        case Seq::EraseUnlock2:
            c.seq = Seq::Idle;
            // Set before start_busy so that an erase with zero duration also ends in read mode.
            c.mode = Mode::Read;
            if (cmd == 0x10 && a == 0x5555) {
                for (std::size_t s = 0; s < cfg_.sectors.size(); ++s)
                    erase_sector(chip, static_cast<int>(s));
                start_busy(c, t, cfg_.chip_erase_ns, 0);
            } else if (cmd == 0x30) {
                // Any address inside the sector will do. The busy time runs even when the sector
                // is protected and keeps its contents.
                erase_sector(chip, sector_of(word * 2));
                start_busy(c, t, cfg_.sector_erase_ns, 0);
            }
            return;
        default:
            c.seq = Seq::Idle;
            return;
    }
}

// Two-write commands remember their first write in seq, and the second is taken as data or
// confirmation whatever its value. Error bits pile up in status until 0x50 clears them, so an old
// failure still shows after a later success.
void NorFlash::intel_write(Chip& c, int chip, uint32_t word, uint16_t v, uint64_t t) {
    const uint8_t cmd = static_cast<uint8_t>(v);
    const Seq pending = c.seq;
    // Cleared first, so every path out of the second write leaves no command pending.
    c.seq = Seq::Idle;
    if (pending == Seq::Program) {
        c.mode = Mode::Status;
        if (locked(word)) {
            c.status |= kIntelProgramError | kIntelLocked;
            return;
        }
        set_cell(chip, word, static_cast<uint16_t>(cell(chip, word) & v));
        start_busy(c, t, cfg_.program_ns, 0);
        return;
    }
    if (pending == Seq::BlockErase || pending == Seq::Upload) {
        // Reads give the status after either outcome, until another command changes the mode.
        c.mode = Mode::Status;
        if (cmd != 0xD0) {
            c.status |= kIntelEraseError | kIntelProgramError;  // command sequence error
            return;
        }
        // A confirmed upload changes no storage and sets no error; it just leaves the chip showing
        // its status.
        if (pending == Seq::Upload) return;
        const int sector = sector_of(word * 2);
        // Tested here because erase_sector would skip the sector without a word, and the status
        // has to show the failure.
        if (sector < 0 || protected_[sector]) {
            c.status |= kIntelEraseError | kIntelLocked;
            return;
        }
        erase_sector(chip, sector);
        start_busy(c, t, cfg_.sector_erase_ns, 0);
        return;
    }
    switch (cmd) {
        case 0xFF:
            c.mode = Mode::Read;
            break;
        case 0x90:
            c.mode = Mode::Autoselect;
            break;
        case 0x70:
            c.mode = Mode::Status;
            break;
        case 0x71:
            c.mode = Mode::ExtendedStatus;
            break;
        case 0x50:
            // The mode stays, so a chip showing its status goes on showing it, now without errors.
            c.status = 0;
            break;
        case 0x40:
        case 0x10:
            c.seq = Seq::Program;
            break;
        case 0x20:
            c.seq = Seq::BlockErase;
            break;
        case 0x97:
            c.seq = Seq::Upload;
            break;
        default:
            break;  // not a command of this chip
    }
}

uint16_t NorFlash::read16(uint32_t off) {
    // The clock is asked before the offset is checked, so a refused access counts as one too.
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 1)) return 0;
    // Bit 1 of the offset picks the chip: offset 6 is word 1 of chip 1.
    return chip_read(static_cast<int>((off >> 1) & 1), off / 4, t);
}

// Does a full 16-bit read, so fetching both bytes of a half-word makes two accesses and flips the
// busy toggle twice.
uint8_t NorFlash::read8(uint32_t off) {
    return static_cast<uint8_t>(read16(off & ~1u) >> (8 * (off & 1)));
}

// Both chips are read at the same time t within a single clock access. Two read16 calls would ask
// the clock twice.
uint32_t NorFlash::read32(uint32_t off) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 3)) return 0;
    return chip_read(0, off / 4, t) | static_cast<uint32_t>(chip_read(1, off / 4, t)) << 16;
}

void NorFlash::write16(uint32_t off, uint16_t v) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 1)) return;
    chip_write(static_cast<int>((off >> 1) & 1), off / 4, v, t);
}

// Commands for both chips go in one write: 0x00AA00AA gives each chip 0xAA. The two sequences then
// advance independently.
void NorFlash::write32(uint32_t off, uint32_t v) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 3)) return;
    chip_write(0, off / 4, static_cast<uint16_t>(v), t);
    chip_write(1, off / 4, static_cast<uint16_t>(v >> 16), t);
}

}  // namespace zmu::simboard
