// The boot loader of the controller's operating-system image: an ELF32 file for the board's MIPS
// processor whose loadable segments are copied straight into the card's RAM window, programmed
// into the board flash (option -f) or compared with them (-c), and whose symbol tables are placed
// at the top of the RAM window.
//
// Every segment's effective load address (the physical address, or the virtual one when the
// physical is 0) and end, and every symbol table's place, is checked against the mapped window
// before a byte is copied, and all segments are checked before the first is copied: a refused
// image leaves the window as it was. Messages go into the caller's text through a TextBuffer.
//
// The loader's state is process-wide: one load at a time in a process (a second waits).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "textbuf.h"

namespace zmu::board {
class RegBlock;
}

namespace zmu::zmut5::boot {

// Statuses of a boot or load.
enum : std::int32_t {
    kBootOk = 0,
    kNoFileName = 10,
    kNotOpened = 11,
    kBootFailed = 12,       // no loader accepted the file (not ELF)
    kInvalidElf = 13,       // ELF checks, read errors, refused segments
    kInvalidPlatform = 14,  // the image does not fit the board, or an unknown bridge type
    kNoEntry = 15,          // no valid entry address after loading
    kVerifyErrors = 16,
    kBadOption = 100,
    kNoFlash = 200,
    kBadFlashSize = 201,
    kNoWindow = 202,
};

// The card memory a load reaches.
struct Memory {
    std::span<std::uint8_t> ram;       // the RAM window (RAM base and size)
    board::RegBlock* flash = nullptr;  // the flash window (flash base), or none
    std::uint32_t flash_size = 0;
};

// PCIBoot: empties the text, then runs the boot command with the argument vector ("PCIBOOT",
// options, file). With `platform_symbol`, an image whose symbol table lacks that global symbol
// is refused (14). Returns a status above.
std::int32_t PCIBoot(int argc, char** argv, TextBuffer& text, const Memory& memory,
                     const char* platform_symbol);

// The entry address of the last load when it lies in 0x80000000..0xBFFFFFFF, else 0.
std::uint32_t PCIBootGetEP();

// The lock of the loader's and the flash functions' working state, which all cards of the process
// share: PCIBoot holds it for a whole load, the flash erases for theirs.
std::mutex& LoaderLock();

}  // namespace zmu::zmut5::boot
