// The exports of libzmut5.so that act on a card: each runs the library's function of the same
// name (api.h) on the selected card (GLBCARDNR), or, for the few that take no card, as it is.
// Written from the table of include/zmut5mc_exports.h, as the multi-card exports are.
#include <cstdint>

#include "api.h"
#include "library.h"
#include "selected.h"
#include "zmut5.h"

using namespace zmu::zmut5;

namespace {

CardRef Selected() {
    return CardRef{SelectedCardIndex()};
}

}  // namespace

#define ZMUT5MC_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define ZMUT5MC_CARD(result, name, params, args)        \
    result name(ZMUT5MC_DROP_FIRST params) {            \
        return api::name(Selected() ZMUT5MC_ARGS args); \
    }
#define ZMUT5MC_START ZMUT5MC_CARD
#define ZMUT5MC_ANY(result, name, params, args) \
    result name(ZMUT5MC_DROP_FIRST params) {    \
        return api::name args;                  \
    }
#define ZMUT5MC_OWN(name)
#include "zmut5mc_exports.h"

// ---- Card selection ---------------------------------------------------------------------------

int32_t CardSelect(int32_t index) {
    const bool valid = index >= 0 && index < NumberOfCards() && index < kMaxCards;
    CardLock lock(valid ? index : 0);
    SetSelectedCardIndex(valid ? index : 0);
    return valid ? index : -1;
}

int32_t SelectedCard(void) {
    return SelectedCardIndex();
}

void ZmuClose(void) {
    zr_CloseMiniPortDriver(-1);
}
