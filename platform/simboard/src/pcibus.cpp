/*
 * Keeps simulated PCI cards whose address ranges are backed by plain memory, next to a flat array
 * of I/O ports. AddCard allocates zeroed registers for each range, ConfigHeader shows the card as
 * configuration space, and Map turns a bus address into a pointer into that memory. ParsePciCard
 * reads a card from text and enforces the limits on ranges, which AddCard does not check itself.
 */
#include "zmu/simboard/pcibus.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "zmu/simboard/vcard.h"

namespace zmu::simboard {

// Built on first use and shared by all callers, so cards and port values stay until Clear.
SimPciBus& SimPciBus::Instance() {
    static SimPciBus b;
    return b;
}

// Pointers that Map gave into card registers dangle after this, and card indexes start again from
// 0.
void SimPciBus::Clear() {
    cards_.clear();
    std::fill(ports_.begin(), ports_.end(), 0);
}

std::size_t SimPciBus::AddCard(std::uint16_t vendor, std::uint16_t device,
                               const std::array<Bar, 6>& bars) {
    Card c;
    c.vendor = vendor;
    c.device = device;
    c.bars = bars;
    for (std::size_t k = 0; k < bars.size(); ++k) c.regs[k].assign(bars[k].size, 0);
    cards_.push_back(std::move(c));
    return cards_.size() - 1;
}

// An index that AddCard did not return makes at() throw.
std::array<std::uint8_t, 64> SimPciBus::ConfigHeader(std::size_t i) const {
    std::array<std::uint8_t, 64> h{};
    const Card& c = cards_.at(i);
    // The vendor goes in the low half: 0x1234 and 0x5678 give 0x56781234. Copying the word as it
    // lies in memory yields the PCI layout on a little-endian host.
    const std::uint32_t id = static_cast<std::uint32_t>(c.device) << 16 | c.vendor;
    std::memcpy(h.data(), &id, 4);
    for (std::size_t k = 0; k < c.bars.size(); ++k) {
        const Bar& b = c.bars[k];
        // Bit 0 marks an I/O range, so base 0xD000 reads as 0xD001; an unused range reads as 0.
        const std::uint32_t word = b.size == 0 ? 0 : b.space == PciSpace::io ? b.base | 1u : b.base;
        std::memcpy(h.data() + 16 + 4 * k, &word, 4);
    }
    return h;
}

// Cards are searched in the order they were added and before the ports, so a card hides the ports
// under its I/O range. The access must fit in one range; otherwise the search goes on, and the
// result may be null.
std::uint8_t* SimPciBus::Map(PciSpace space, std::uint32_t address, std::uint32_t width) {
    if (width == 0) return nullptr;
    for (Card& c : cards_) {
        for (std::size_t k = 0; k < c.bars.size(); ++k) {
            const Bar& b = c.bars[k];
            if (b.size == 0 || b.space != space || address < b.base) continue;
            const std::uint64_t offset = address - b.base;
            if (offset + width <= b.size) return c.regs[k].data() + offset;
        }
    }
    if (space == PciSpace::io && std::uint64_t{address} + width <= ports_.size())
        return &ports_[address];
    return nullptr;
}

namespace {

template <class T>
bool Number(std::string_view s, T& out, int base) {
    // The entire text must be a number that fits the type. A "0x" prefix fails, as parsing stops
    // at the x.
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

constexpr std::uint32_t kMaxBarSize = 1u << 20;

// "mem@BASE+SIZE" or "io@BASE+SIZE".
std::optional<SimPciBus::Bar> ParseBar(std::string_view s) {
    const std::size_t at = s.find('@'), plus = s.find('+');
    if (at == std::string_view::npos || plus == std::string_view::npos || plus < at)
        return std::nullopt;
    SimPciBus::Bar b;
    const std::string_view kind = s.substr(0, at);
    if (kind == "mem")
        b.space = PciSpace::memory;
    else if (kind == "io")
        b.space = PciSpace::io;
    else
        return std::nullopt;
    // The base is hexadecimal but the size decimal: "mem@D0000000+256" is 256 bytes at 0xD0000000.
    if (!Number(s.substr(at + 1, plus - at - 1), b.base, 16) ||
        !Number(s.substr(plus + 1), b.size, 10))
        return std::nullopt;
    if (b.size == 0 || b.size > kMaxBarSize) return std::nullopt;
    if (b.space == PciSpace::memory) {
        // Alignment keeps the low flag bits of the configuration word clear. The 64-bit sum lets a
        // range end exactly at 4 GiB without wrapping.
        if (b.base % 16 != 0 || std::uint64_t{b.base} + b.size > 0x100000000ull)
            return std::nullopt;
    } else if (b.base % 4 != 0 || std::uint64_t{b.base} + b.size > 0x10000) {
        return std::nullopt;
    }
    return b;
}

}  // namespace

std::optional<PciCardConfig> ParsePciCard(std::string_view text) {
    PciCardConfig c;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::size_t ids_end = std::min(text.find(','), text.size());
    // A comma before the first colon is refused, which also keeps the length below from going
    // negative.
    if (ids_end < colon || !Number(text.substr(0, colon), c.vendor, 16) ||
        !Number(text.substr(colon + 1, ids_end - colon - 1), c.device, 16))
        return std::nullopt;
    // A vendor of 0xFFFF is what PCI software reads from an empty slot.
    if (c.vendor == 0 || c.vendor == 0xFFFF) return std::nullopt;
    if (c.vendor == board::vcard::kPciVendor && c.device == board::vcard::kPciDevice)
        return std::nullopt;
    std::size_t k = 0;
    // Here at rests on a comma, so a trailing comma yields an empty piece that ParseBar refuses.
    for (std::size_t at = ids_end; at < text.size();) {
        const std::size_t end = std::min(text.find(',', at + 1), text.size());
        const auto bar = ParseBar(text.substr(at + 1, end - at - 1));
        if (!bar || k == c.bars.size()) return std::nullopt;
        c.bars[k++] = *bar;
        at = end;
    }
    return c;
}

}  // namespace zmu::simboard
