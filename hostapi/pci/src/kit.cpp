/*
 * Turns the card list from the environment into sorted number ranges and scans the virtual bus
 * over them. ScanBus relies on that sorting to visit overlapping ranges once, while OpenKitCard
 * goes straight to one location and ignores the list.
 */
#include "kit.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zmu::zmut5 {

namespace {

constexpr unsigned kLastCard = 256 * 32 - 1;

// The whole text must be digits with a value up to 8191; "12x", " 5" and "8192" fail.
bool ParseNumber(std::string_view s, unsigned& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out <= kLastCard;
}

}  // namespace

// One bad item discards the entire list: "3,,5", "5-" and "9-7" each give the whole bus. A single
// trailing comma is accepted, as nothing is left to parse after it.
std::vector<std::pair<unsigned, unsigned>> ParseCardRanges(const char* text) {
    const std::vector<std::pair<unsigned, unsigned>> whole{{0, kLastCard}};
    if (text == nullptr) return whole;
    std::vector<std::pair<unsigned, unsigned>> ranges;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t dash = item.find('-');
        unsigned first = 0, last = 0;
        if (dash == std::string_view::npos) {
            if (!ParseNumber(item, first)) return whole;
            last = first;
        } else if (!ParseNumber(item.substr(0, dash), first) ||
                   !ParseNumber(item.substr(dash + 1), last) || last < first) {
            return whole;
        }
        ranges.emplace_back(first, last);
    }
    if (ranges.empty()) return whole;
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

std::vector<rtkit::PciFunction> ScanBus() {
    std::vector<rtkit::PciFunction> functions;
    unsigned next = 0;  // overlapping ranges are scanned once
    for (auto [first, last] : ParseCardRanges(std::getenv("ZMU_VCARDS"))) {
        // With 3-10 and 8-12, next is 11 after the first range, so the second scans only 11-12; a
        // range lying wholly inside an earlier one is skipped.
        first = std::max(first, next);
        if (first > last) continue;
        const auto part = rtkit::PciBus(first, last - first + 1).scan();
        functions.insert(functions.end(), part.begin(), part.end());
        next = last + 1;
    }
    return functions;
}

std::unique_ptr<rtkit::Card> OpenKitCard(const rtkit::PciLocation& at, std::error_code* ec) {
    // Bus 1, slot 8 is card 40; a bus of just that card is opened.
    const unsigned number = at.bus * 32 + at.slot;
    return rtkit::PciBus(number, 1).open(at, ec);
}

}  // namespace zmu::zmut5
