// The Memory page's views of the board's memory windows: the hex dump, the bridge's register
// word lines and decoder lines, and the benchmark's buffer lines. Offsets are 64-bit; nothing at
// or past a window's end is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zmu::diag {

// Hex dump of `length` bytes from `offset` of `window` (its size is the window size): 16 bytes a
// line, "%08x: " offset, the bytes, three blanks and the printable characters. An offset at or
// past the window's end gives one line with the offset only; a length of 0 gives none.
std::vector<std::string> HexDump(std::span<const std::uint8_t> window, std::uint64_t offset,
                                 std::uint64_t length);

// The bridge's internal register lines: from word offset/4, every other word while below
// `length` words and below byte 4080: "OFFSET: WORD WORD" in upper-case hexadecimal.
std::vector<std::string> RegisterLines(std::span<const std::uint8_t> window, std::uint64_t offset,
                                       std::uint64_t length);

// The 15 address-decoder lines (byte offsets 1024, 1032, ..., 1136): "OFFSET [low, high]: LOW,
// HIGH".
std::vector<std::string> DecoderLines(std::span<const std::uint8_t> window);

// A little-endian 32-bit word of the window, 0 when it does not lie wholly inside.
std::uint32_t WindowWord(std::span<const std::uint8_t> window, std::uint64_t byte_offset);
void SetWindowWord(std::span<std::uint8_t> window, std::uint64_t byte_offset, std::uint32_t value);

// The size of a memory window by bridge type (1: GT64xxx board, 2: TX49 board); `ram_size` is the
// board's SDRAM size the library reports (window 0 of type 1). 0: the type has no such window.
std::uint64_t WindowBytes(int bridge_type, int window, std::uint64_t ram_size);

// Memory-page headings.
inline constexpr char kRamHeading[] = "----- ZMU-T5 Memory Contents [RAM] ---------";
inline constexpr char kInternalHeading[] = "----- ZMU-T5 Internal-Memory Contents ---------";
inline constexpr char kScs2Heading[] = "----- ZMU-T5 SCS2-Memory Contents [RAM] ---------";
inline constexpr char kBenchHeading[] = "----- Bench Mark Contents ---------";
// "----- ZMU-T5 Memory Contents [WHAT] ---------" with "FLASH" or "Remapped to EPROM-Section!".
std::string FlashHeading(bool remapped);
std::string EpromHeading(bool remapped);
// Register 1132 has any of the bits 0x300000: flash and boot memory are swapped.
bool BootRemapped(std::span<const std::uint8_t> bridge_registers);

}  // namespace zmu::diag
