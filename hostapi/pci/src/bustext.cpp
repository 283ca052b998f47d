// The card's PCI configuration header as text.
#include <cctype>

#include "card_windows.h"
#include "zmu/win/reporter.h"
#include "zmu/wire/access.h"

namespace zmu::zmut5 {

namespace {

// The index is the bit number in the command word, so the order of the names matters, and the loop
// that prints them must stop at bit 9.
const char* const kCommandBits[10] = {
    "IO_ENABLE",      "MEM_ENABLE",    "MASTER_ENABLE",   "SPECIAL_ENABLE", "INVALIDATE_ENABLE",
    "PALETTE_ENABLE", "PARITY_ENABLE", "STEPPING_ENABLE", "SERR_ENABLE",    "BACKTOBACK_ENABLE",
};

// Status bits 5 to 15.
const char* const kStatusBits[11] = {
    "66MHZ_OKAY",    "UDF_SUPPORTED", "BACKTOBACK_OKAY",     "PARITY_ERROR",
    "DEVSEL_MEDIUM", "DEVSEL_SLOW",   "TARGET_TARGET_ABORT", "MASTER_TARGET_ABORT",
    "MASTER_ABORT",  "SPECIAL_ERROR", "PARITY_DETECT",
};

// Bit 0 marks an I/O address; for memory, bits 1 and 2 select the kind. A value of 0xE000000C has
// bit 0 clear and (0xC >> 1) & 3 = 2, so it gives "Memory 64 bit". The remaining code 3 yields an
// empty string rather than null, because the result goes straight into a %s.
const char* BarKind(std::uint32_t bar) {
    if (bar & 1u) return "I/O-Address";
    switch ((bar >> 1) & 3u) {
        case 0:
            return "Memory 32 bit";
        case 1:
            return "Memory 20 bit";
        case 2:
            return "Memory 64 bit";
        default:
            return "";
    }
}

}  // namespace

// Formats the configuration bytes held in bus_data_ and does not touch the card. The final dump
// reads up to offset 0xFF, so config must hold 256 bytes.
std::string CardWindows::GetBusDataSelectedCardText() const {
    using win::format_text;
    const std::uint8_t* c = bus_data_.config;
    // Bytes and 16-bit words are widened to unsigned so that they match the %x conversions they
    // are passed to.
    const auto u8 = [c](std::uint32_t at) { return static_cast<unsigned>(c[at]); };
    const auto u16 = [c](std::uint32_t at) {
        return static_cast<unsigned>(wire::load<std::uint16_t>(c, at));
    };
    const auto u32 = [c](std::uint32_t at) { return wire::load<std::uint32_t>(c, at); };

    std::string t =
        format_text("PCI BUS DATA: bus = %u / device = %u / function = %u\n",
                    static_cast<unsigned>(bus_data_.bus), static_cast<unsigned>(bus_data_.slot),
                    static_cast<unsigned>(bus_data_.function));
    t += format_text("  vendorID = 0x%x\n", u16(0x00));
    t += format_text("  deviceID = 0x%x\n", u16(0x02));
    const unsigned command = u16(0x04);
    t += format_text("  command = 0x%04x\n", command);
    // A command of 0x0107 has bits 0, 1, 2 and 8 set and lists IO_ENABLE, MEM_ENABLE,
    // MASTER_ENABLE and SERR_ENABLE.
    for (unsigned bit = 0; bit < 10; ++bit)
        if (command & (1u << bit)) t += format_text("    PCI_COMMAND_%s\n", kCommandBits[bit]);
    const unsigned status = u16(0x06);
    t += format_text("  status = 0x%04x\n", status);
    // The table starts at bit 5, hence the subtraction. For 0x0280, bit 7 picks entry 2
    // (BACKTOBACK_OKAY) and bit 9 picks entry 4 (DEVSEL_MEDIUM).
    for (unsigned bit = 5; bit < 16; ++bit)
        if (status & (1u << bit)) t += format_text("    PCI_STATUS_%s\n", kStatusBits[bit - 5]);
    t += format_text("  revisionID = 0x%x\n", u8(0x08));
    t += format_text("  progIf = 0x%x\n", u8(0x09));
    t += format_text("  subClass = 0x%x\n", u8(0x0A));
    t += format_text("  baseClass = 0x%x\n", u8(0x0B));
    t += format_text("  cacheLineSize = 0x%x\n", u8(0x0C));
    t += format_text("  latencyTimer = 0x%x\n", u8(0x0D));
    const unsigned header_type = u8(0x0E);
    t += format_text("  headerType = %s%s\n", (header_type & 0x80u) ? "PCI_MULTIFUNCTION + " : "",
                     (header_type & 1u) ? "PCI_BRIDGE_TYPE" : "PCI_DEVICE_TYPE");
    t += format_text("  BIST = 0x%x\n", u8(0x0F));
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t bar = u32(0x10 + 4 * static_cast<std::uint32_t>(i));
        // The low four bits are masked out of the printed address, and BarKind decodes the type
        // from the unmasked value: 0xFEB00008 prints as 0xfeb00000, "Memory 32 bit", prefetchable.
        t += format_text("  baseAddresses[ %d ] = [0x%08x]", i, bar & ~0xFu);
        // With nothing above the low four bits there is no address to describe, so an unused entry
        // of 0 ends its line without a kind.
        if (bar > 15)
            t += format_text("  (%s%s)\n", BarKind(bar), (bar & 8u) ? " - prefetchable" : "");
        else
            t += "\n";
    }
    t += format_text("  CIS = 0x%x\n", u32(0x28));
    t += format_text("  subVendorID = 0x%x\n", u16(0x2C));
    t += format_text("  subSystemID = 0x%x\n", u16(0x2E));
    t += format_text("  baseROMAddress = [0x%08x]\n", u32(0x30));
    t += format_text("  pReserved2[ 2 ] = [0x%08x]\n", u32(0x38));
    t += format_text("  interruptLine = 0x%x\n", u8(0x3C));
    t += format_text("  interruptPin = 0x%x\n", u8(0x3D));
    t += format_text("  minimumGrant = 0x%x\n", u8(0x3E));
    t += format_text("  maximumLatency = 0x%x\n", u8(0x3F));
    t += "  pDeviceSpecific:   \n";
    // Twelve lines of 16 bytes cover 0x40 to 0xFF, first in hex and then as characters.
    for (std::uint32_t line = 0x40; line < 0x100; line += 16) {
        for (std::uint32_t i = 0; i < 16; ++i) t += format_text(" %02x", u8(line + i));
        t += "   ";
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint8_t b = c[line + i];
            // The test against 128 comes first, so bytes from 0x80 up become dots whatever the
            // locale says. 0x41 prints as A and 0x0A as a dot, which keeps control characters from
            // breaking the line.
            t += (b < 128 && std::isprint(b)) ? static_cast<char>(b) : '.';
        }
        t += "\n";
    }
    if (!(header_type & 0x80u)) t += "\n";
    return t;
}

}  // namespace zmu::zmut5
