// The real-time kit as the PCI library uses it: the PCI bus of this process and its cards.
//
// The bus is the virtual cards of the board layer: card N sits at bus N / 32, slot N % 32. By
// default the whole bus (cards 0 to 8191, bus 0..255 x slot 0..31) is searched; the environment
// variable ZMU_VCARDS narrows it to a list of card numbers and ranges ("3", "40-47", "5,9-11"),
// so that programs and tests keep to boards of their own.
#pragma once

#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "zmu/rtkit/pci.h"

namespace zmu::zmut5 {

// Ranges [first, last] of virtual card numbers, in ascending order; the whole bus when `text`
// is null, and also when it does not parse.
std::vector<std::pair<unsigned, unsigned>> ParseCardRanges(const char* text);

// Every function on this process's bus, in bus/slot order.
std::vector<rtkit::PciFunction> ScanBus();

// Opens the card at `at`; null with `ec` set when there is none.
std::unique_ptr<rtkit::Card> OpenKitCard(const rtkit::PciLocation& at, std::error_code* ec);

}  // namespace zmu::zmut5
