// The exports of libzmut5mc.so that take the card first (include/zmut5mc_exports.h). Each runs
// the library's function of its name (api.h) on the card of its argument: the same functions,
// command table, transport, card objects and card mutexes as the exports of libzmut5.so, which
// pass the selected card instead.
#include <cstdint>

// First, so that the single-card declarations of zmut5.h keep the renamed names here.
#include "zmut5mc.h"

#include "api.h"
#include "library.h"
#include "zmu/wire/status.h"

using namespace zmu::zmut5;

namespace {

// An index that no command may use: every card export given it fails as on a card without a
// session (no card object, no mailbox, no card mutex) and touches nothing.
constexpr std::int32_t kNoCard = -1;

// A card of the latest search: 0 <= card < NrZmus.
bool FoundCard(std::int32_t card) {
    return card >= 0 && card < NumberOfCards();
}

// A connection start may search the bus on any slot 0..7 while no search has run; after one,
// only on a card it found.
bool StartableCard(std::int32_t card) {
    if (card < 0 || card >= kMaxCards) return false;
    return !KitOpen() || card < PciCardsFound;
}

}  // namespace

#define ZMUT5MC_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define ZMUT5MC_CARD(result, name, params, args)                                       \
    result name(int32_t card ZMUT5MC_LIST params) {                                    \
        return api::name(CardRef{FoundCard(card) ? card : kNoCard} ZMUT5MC_ARGS args); \
    }
#define ZMUT5MC_START(result, name, params, args)                           \
    result name(int32_t card ZMUT5MC_LIST params) {                         \
        if (!StartableCard(card)) return zmu::wire::kInitAccessNotPossible; \
        return api::name(CardRef{card} ZMUT5MC_ARGS args);                  \
    }
#define ZMUT5MC_ANY(result, name, params, args)         \
    result name(int32_t /*card*/ ZMUT5MC_LIST params) { \
        return api::name args;                          \
    }
#define ZMUT5MC_OWN(name)
#include "zmut5mc_exports.h"

int32_t CardSelect(int32_t card) {
    return FoundCard(card) ? card : -1;
}

int32_t SelectedCard(void) {
    return -1;
}

void ZmuClose(int32_t card) {
    zr_CloseMiniPortDriver(card);
}
