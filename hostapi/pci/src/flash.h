// The board flash driver: two identical 16-bit flash chips side by side on the 32-bit data path
// of a card window. Every command is written to both chips at once (the value in both halves of
// a 32-bit word) and every status word holds both chips' answers.
//
// The driver identifies the chips against its table of known chips (manufacturer, device and, for
// some, extended identifier), knows their sector map, erases the whole device or a sector,
// programs with read-modify-write of partly written sectors and a one-word cache for writes of
// 1 to 3 bytes, and polls the chips' status. Every status poll has a limit (per word program and
// per sector or device erase), so a chip that never reports ready ends the operation with -5.
//
// The driver's state (the flash cookie, the protection array, the word cache and the debug
// budget) is process-wide and unlocked: one flash operation at a time in a process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "textbuf.h"

namespace zmu::board {
class RegBlock;
}

namespace zmu::zmut5::flash {

// Statuses of the driver's operations.
enum : int {
    kOk = 0,
    kNotPossible = -1,  // unknown command set, offset beyond the flash, no flash identified
    kProtected = -2,
    kNeedsErase = -3,  // a partly written sector would need an erase and the mode lacks 0x4
    kNoMemory = -4,    // no memory for the merge buffer
    kChipError = -5,   // chip error or time-out
};

// Program modes.
inline constexpr int kModeMayErase = 0x4;

// Flags of the chip table.
inline constexpr std::uint32_t kFlagIntel = 0x8;
inline constexpr std::uint32_t kFlagAmd = 0x20;
inline constexpr std::uint32_t kFlagSmallBoot = 0x80;
inline constexpr std::uint32_t kFlagProtectWord2 = 0x100;
inline constexpr std::uint32_t kFlagBlockStatus = 0x200;
inline constexpr std::uint32_t kFlagExtendedId = 0x800;

enum BootBlock : std::uint8_t { kUniform = 0, kTopBoot = 1, kBottomBoot = 2 };

// One row of the chip table.
struct ChipRow {
    const char* name;
    std::uint8_t manufacturer;
    std::uint8_t device;
    BootBlock boot;
    std::uint32_t size;         // bytes per chip
    std::uint32_t sector_size;  // bytes per chip sector
    std::uint32_t flags;
    std::uint32_t small_bank;  // dual-bank chips; not consulted by the driver
    std::uint8_t extended_id;  // compared when the flags hold kFlagExtendedId
};

std::span<const ChipRow> ChipTable();
// The name of a manufacturer id in the information text ("??? " when unknown).
const char* ManufacturerName(std::uint8_t id);

// One sector of the window: offset and size (both chips).
struct Sector {
    std::uint32_t offset;
    std::uint32_t size;
};
// The sector map of a chip pair in the window, from offset 0.
std::vector<Sector> SectorMap(const ChipRow& chip);

// The information record of a sector (flashinfo).
struct FlashInfo {
    char name[32];
    std::uint32_t base;
    std::uint32_t size;
    std::uint32_t mapbase;
    std::uint8_t unit;
    std::uint32_t maxssize;
    std::uint32_t soffs;
    std::uint32_t ssize;
    std::uint32_t sprot;
};

// Limits of the status polls, in reads of the status word (each read at least one bus access of
// 100 ns on the board): at least 10 ms for a word, 1 s for a sector, 50 s for the whole device.
inline constexpr std::uint32_t kProgramPolls = 100'000;
inline constexpr std::uint32_t kSectorErasePolls = 10'000'000;
inline constexpr std::uint32_t kDeviceErasePolls = 500'000'000;

// The message text of the driver's debug lines while the object lives (none outside): the lines
// are appended while the process-wide budget of 10000 characters holds at least 1000.
class TextTarget {
  public:
    explicit TextTarget(TextBuffer& text);
    ~TextTarget();
    TextTarget(const TextTarget&) = delete;
    TextTarget& operator=(const TextTarget&) = delete;

  private:
    TextBuffer* previous_;
};

// Identifies the flash in `window` (a new identification for every call) and makes it the
// flash of the driver's operations; true when a known chip pair answered. With `info`, the
// information record of sector 0.
bool GetFlashCookie(board::RegBlock& window, FlashInfo* info = nullptr);

// Operations on the identified flash (kNotPossible without one).
int Info(std::uint32_t offset, FlashInfo& info);
int EraseDevice();
int EraseSector(std::uint32_t offset);
int Program(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length, int mode);
int Read(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t length);
int Layout(std::int32_t record[24]);
std::uint32_t TotalSize();
std::uint32_t ChipSectorSize();

// The exports' sequences: identify, then erase the device, or the sector that holds window
// offset sector × chip sector size; the operation's status (kNotPossible when no chip answered).
int FlashEraseDevice(board::RegBlock& window, TextBuffer& text);
int FlashEraseSector(board::RegBlock& window, std::int32_t sector, TextBuffer& text);

// Forgets the word cache and the debug budget (tests).
void ResetDriverState();

}  // namespace zmu::zmut5::flash
