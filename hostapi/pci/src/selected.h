// The selected card of the single-card library (GLBCARDNR): only its card exports and its card
// selection read or write it; the library's functions take the card as an argument.
#pragma once

#include <cstdint>

namespace zmu::zmut5 {

std::int32_t SelectedCardIndex();
void SetSelectedCardIndex(std::int32_t index);

}  // namespace zmu::zmut5
