/*
 * Formats mapped board memory as text: hex dumps, register pairs and decoder pairs, plus the
 * headings that go with the flash and EPROM views. The word helpers check bounds and use
 * little-endian order whatever the host, and the line builders rest on them. Window sizes come
 * from a table keyed by bridge type and window number.
 */
#include "zmu/diag/memview.h"

#include <cinttypes>
#include <cstdio>

namespace zmu::diag {

namespace {

constexpr std::uint64_t kLineBytes = 16;
constexpr std::uint64_t kRegisterLimit = 4080;  // the register lines end below this byte
constexpr std::uint64_t kBootTimingRegister = 1132;
constexpr std::uint32_t kBootSwapBits = 0x300000;

// Output beyond 63 characters is cut off, so a longer format needs a larger buffer.
std::string Format(const char* format, auto... values) {
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string DumpLine(std::span<const std::uint8_t> w, std::uint64_t offset, std::uint64_t present) {
    std::string line = Format("%08" PRIx64 ": ", offset);
    std::string chars;
    for (std::uint64_t c = 0; c < kLineBytes; ++c) {
        const std::uint64_t at = offset + c;
        if (at >= w.size()) break;  // columns at or past the window's end are left out
        // Columns past the requested length are blanked to keep the character column aligned: with
        // 4 bytes present, 12 blank columns follow.
        if (c < present) {
            const std::uint8_t b = w[at];
            line += Format("%02x ", b);
            chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        } else {
            line += "   ";
            chars += ' ';
        }
    }
    return line + "   " + chars;
}

struct WindowRow {
    int bridge_type;
    int window;
    std::uint64_t bytes;  // 0: the board's SDRAM size
};
constexpr WindowRow kWindows[] = {
    {1, 0, 0},         {1, 2, 4u << 20}, {1, 9, 4096},  {1, 10, 1u << 20},
    {1, 11, 1u << 20}, {1, 13, 4096},    {1, 14, 4096}, {2, 0, 16u << 20},
};

}  // namespace

std::uint64_t WindowBytes(int bridge_type, int window, std::uint64_t ram_size) {
    // Type 1, window 0 yields ram_size, type 2, window 0 yields 16 MiB, and a pair not in the
    // table yields 0.
    for (const WindowRow& r : kWindows)
        if (r.bridge_type == bridge_type && r.window == window)
            return r.bytes != 0 ? r.bytes : ram_size;
    return 0;
}

std::vector<std::string> HexDump(std::span<const std::uint8_t> window, std::uint64_t offset,
                                 std::uint64_t length) {
    std::vector<std::string> lines;
    while (length > 0) {
        const std::uint64_t present = length < kLineBytes ? length : kLineBytes;
        lines.push_back(DumpLine(window, offset, present));
        length -= present;
        // Stops at the window's end even if length asks for more: 32 bytes with length 100 give
        // lines at 0 and 16. An empty window still gives one line holding just the offset.
        if (offset >= window.size() || window.size() - offset <= kLineBytes) break;
        offset += kLineBytes;
    }
    return lines;
}

std::uint32_t WindowWord(std::span<const std::uint8_t> w, std::uint64_t at) {
    // Testing at first keeps the subtraction from wrapping around. Bytes 78 56 34 12 read as
    // 0x12345678, and a word that does not fit whole reads as 0.
    if (at >= w.size() || w.size() - at < 4) return 0;
    return static_cast<std::uint32_t>(w[at]) | static_cast<std::uint32_t>(w[at + 1]) << 8 |
           static_cast<std::uint32_t>(w[at + 2]) << 16 |
           static_cast<std::uint32_t>(w[at + 3]) << 24;
}

void SetWindowWord(std::span<std::uint8_t> w, std::uint64_t at, std::uint32_t v) {
    if (at >= w.size() || w.size() - at < 4) return;
    for (int i = 0; i < 4; ++i)
        w[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::string> RegisterLines(std::span<const std::uint8_t> window, std::uint64_t offset,
                                       std::uint64_t length) {
    std::vector<std::string> lines;
    // offset is in bytes and rounds down to a word, while length counts words. Each line shows
    // two, so offset 6 with length 3 gives lines at bytes 4 and 12.
    const std::uint64_t start = offset / 4;
    for (std::uint64_t i = 0; i < length && start + i < kRegisterLimit / 4; i += 2) {
        const std::uint64_t at = (start + i) * 4;
        lines.push_back(Format("%08" PRIX64 ": %08X %08X", at, WindowWord(window, at),
                               WindowWord(window, at + 4)));
    }
    return lines;
}

std::vector<std::string> DecoderLines(std::span<const std::uint8_t> window) {
    std::vector<std::string> lines;
    // Gives 15 lines, the last pairing the words at 1136 and 1140.
    for (std::uint64_t at = 1024; at <= 1136; at += 8)
        lines.push_back(Format("%08" PRIX64 " [low, high]: %08X, %08X", at, WindowWord(window, at),
                               WindowWord(window, at + 4)));
    return lines;
}

std::string FlashHeading(bool remapped) {
    return std::string("----- ZMU-T5 Memory Contents [") +
           (remapped ? "Remapped to EPROM-Section!" : "FLASH") + "] ---------";
}

std::string EpromHeading(bool remapped) {
    return std::string("----- ZMU-T5 BOOT CS3-Memory Contents [") +
           (remapped ? "Remapped to FLASH Section!" : "EPROM") + "] ---------";
}

bool BootRemapped(std::span<const std::uint8_t> regs) {
    // Either of bits 20 and 21 is enough. A span too short to hold the register reads as 0 and so
    // reports no remapping.
    return (WindowWord(regs, kBootTimingRegister) & kBootSwapBits) != 0;
}

}  // namespace zmu::diag
