// What the tools that work on one virtual card share: the check that the card's controller runs,
// said with its reason before anything is sent, and the host library's card search narrowed to
// that card (it is then the library's card index 0).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zmu/simboard/vcard.h"

namespace zmu::tools {

// True when a board program runs `card` with its controller started; else "PROGRAM: card N: the
// controller is not running: REASON" on standard error.
inline bool ControllerRuns(const char* program, unsigned card) {
    const std::string why = zmu::board::vcard::not_running_reason(card);
    if (why.empty()) return true;
    std::fprintf(stderr, "%s: card %u: the controller is not running: %s\n", program, card,
                 why.c_str());
    return false;
}

// libzmut5.so searches the virtual cards ZMU_VCARDS names: this one alone, as card index 0.
inline void SearchOnlyCard(unsigned card) {
    setenv("ZMU_VCARDS", std::to_string(card).c_str(), 1);
}

}  // namespace zmu::tools
