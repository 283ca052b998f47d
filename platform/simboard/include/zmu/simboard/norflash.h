// The board's NOR flash: two identical 16-bit flash chips side by side on a 32-bit
// data path (chip 0 on the low half-word, chip 1 on the high one), as the
// host's flash driver and the boot monitor see them. Chip word n lies at
// window byte offset 4 n (+2 for chip 1).
//
// Two command sets:
//  - AMD type: unlock cycles 0xAA at chip word 0x5555 and 0x55 at 0x2AAA,
//    then 0x90 autoselect (word 0 manufacturer, 1 device, 2 protection of the
//    addressed sector, 3 extended id), 0xA0 program one word (the next write),
//    0x80 + unlock + 0x10 at 0x5555 chip erase, 0x80 + unlock + 0x30 at a
//    sector sector erase; 0xF0 returns to read mode. While busy, reads return
//    the status: DQ7 the complement of the programmed bit 7 (0 while erasing),
//    DQ6 toggling at every read.
//  - Intel type: 0xFF read array, 0x90 read identifier (the same four words),
//    0x70 read status, 0x50 clear status, 0x20 + 0xD0 erase the block, 0x40 +
//    the data program one word, 0x97 + 0xD0 upload the block status and 0x71
//    read the extended status (word 1 of a block: its status, bit 6 = not
//    locked; word 2: the global status). Status bit 7 is 1 when ready; bit 5
//    erase error, bit 4 program error, bit 1 the block is locked. After a
//    program or erase the chip reads its status until 0xFF.
//
// NOR semantics: erase sets every byte of the erased range to 0xFF;
// programming can only clear bits (cell := cell AND data). Protected sectors
// ignore program and erase (the Intel type reports it in its status). With
// non-zero operation times the chip is busy for that long; a chip configured
// `never_ready` stays busy for ever after its first program or erase (a
// broken chip: the AMD type without ever raising DQ5, the Intel type with
// status bit 7 clear).
//
// Geometry: the chip's sector list (per chip, from address 0). The simulated
// chips of the board are the rows of `FlashChips()`; the default is the
// 29LV400B (manufacturer 0x01, device 0xBA, 512 KiB per chip, bottom boot
// sectors of 16, 8, 8 and 32 KiB, then 64 KiB sectors), 1 MiB in all. The
// contents live in caller-provided storage of twice the chip size (for
// instance a mapped file or shared memory).
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/busclock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zmu::simboard {

enum class FlashCommandSet { Amd, Intel };
// How a chip tells a protected sector: not at all, in word 2 of its identifier
// mode, or in the block status of the extended status (Intel type).
enum class FlashLockReport { None, IdWord2, BlockStatus };
// Where the small boot sectors of a chip lie.
enum class FlashBoot { Uniform, Top, Bottom };

// One simulated chip type: identifiers, command set and geometry.
struct FlashChipType {
    std::string_view name;
    uint16_t manufacturer;
    uint16_t device;
    uint16_t extended_id;
    FlashCommandSet command_set;
    FlashLockReport lock_report;
    uint32_t chip_size;    // bytes per chip
    uint32_t sector_size;  // bytes per chip sector
    FlashBoot boot;
    bool small_boot_pieces;  // the boot sector is split into 8 KiB pieces

    // The sector list of one chip from address 0: uniform sectors, the boot
    // sector split into 16, 8, 8 KiB and the rest (or seven 8 KiB pieces and
    // the rest) counted from the boot end of the chip.
    std::vector<uint32_t> sectors() const;
};

// The chips the simulated board can carry.
std::span<const FlashChipType> FlashChips();
const FlashChipType* FindFlashChip(std::string_view name);

class NorFlash : public board::RegBlock {
  public:
    struct Config {
        uint16_t manufacturer = 0x01;
        uint16_t device = 0xBA;
        uint16_t extended_id = 0;
        uint32_t chip_size = 0x80000;  // bytes per chip
        std::vector<uint32_t> sectors = {
            0x4000,  0x2000,  0x2000,  0x8000,  0x10000, 0x10000,
            0x10000, 0x10000, 0x10000, 0x10000, 0x10000};  // per chip, from 0
        FlashCommandSet command_set = FlashCommandSet::Amd;
        FlashLockReport lock_report = FlashLockReport::IdWord2;
        uint64_t program_ns = 0;
        uint64_t sector_erase_ns = 0;
        uint64_t chip_erase_ns = 0;
        bool never_ready = false;

        // The configuration of a chip type (operation times 0).
        static Config of(const FlashChipType& type);
    };

    // `storage` must hold 2 × chip_size bytes.
    NorFlash(BusClock& clock, std::span<uint8_t> storage, Config cfg);
    NorFlash(BusClock& clock, std::span<uint8_t> storage) : NorFlash(clock, storage, Config{}) {}

    uint32_t size() const override { return static_cast<uint32_t>(storage_.size()); }
    uint8_t read8(uint32_t off) override;
    uint16_t read16(uint32_t off) override;
    uint32_t read32(uint32_t off) override;
    void write8(uint32_t, uint8_t) override {}  // commands need 16- or 32-bit writes
    void write16(uint32_t off, uint16_t v) override;
    void write32(uint32_t off, uint32_t v) override;

    // Sector table of one chip: start (chip byte address) and size.
    const std::vector<uint32_t>& sector_sizes() const { return cfg_.sectors; }
    int sector_of(uint32_t chip_byte) const;
    void set_protected(int sector, bool on) { protected_.at(sector) = on; }
    std::span<const uint8_t> contents() const { return storage_; }

  private:
    enum class Mode { Read, Autoselect, Status, ExtendedStatus, Busy };
    enum class Seq {
        Idle,
        Unlock1,
        Unlock2,
        Program,
        EraseSetup,
        EraseUnlock1,
        EraseUnlock2,
        BlockErase,
        Upload
    };
    struct Chip {
        Mode mode = Mode::Read;
        Seq seq = Seq::Idle;
        uint64_t busy_until = 0;
        uint16_t busy_status = 0;  // DQ7 while busy (AMD type)
        uint16_t status = 0;       // status register (Intel type)
        bool toggle = false;
        bool stuck = false;  // a never-ready chip that started an operation
    };

    uint16_t chip_read(int chip, uint32_t word, uint64_t t);
    void chip_write(int chip, uint32_t word, uint16_t v, uint64_t t);
    void amd_write(Chip& c, int chip, uint32_t word, uint16_t v, uint64_t t);
    void intel_write(Chip& c, int chip, uint32_t word, uint16_t v, uint64_t t);
    uint16_t identifier(uint32_t word) const;
    bool busy(Chip& c, uint64_t t);
    void start_busy(Chip& c, uint64_t t, uint64_t ns, uint16_t dq7);
    uint16_t cell(int chip, uint32_t word) const;
    void set_cell(int chip, uint32_t word, uint16_t v);
    bool locked(uint32_t word) const;
    void erase_sector(int chip, int sector);
    uint32_t sector_start(int sector) const;

    BusClock& clock_;
    std::span<uint8_t> storage_;
    Config cfg_;
    std::array<Chip, 2> chips_{};
    std::vector<bool> protected_;
};

}  // namespace zmu::simboard
