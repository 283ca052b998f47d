// The exports of libzmut5mc.so that take the card first (include/zmut5mc_exports.h). Each runs
// the libzmut5.so export of the same name, compiled into this library as zmut5sc_<name>, for
// the card of its argument (CallCardScope): the same command table, transport, card objects and
// card mutexes, with the card passed instead of selected.
#include <cstdint>

#include "library.h"
#include "zmu/wire/status.h"
#include "zmut5mc.h"

using namespace zmu::zmut5;

namespace {

// An index that no command may use: every card export given it fails as on a card without a
// session (no card object, no mailbox, no card mutex) and touches nothing.
constexpr std::int32_t kNoCard = -1;

// A card of the latest search: 0 <= card < NrZmus.
bool FoundCard(std::int32_t card) { return card >= 0 && card < NumberOfCards(); }

// A connection start may search the bus on any slot 0..7 while no search has run; after one,
// only on a card it found.
bool StartableCard(std::int32_t card) {
    if (card < 0 || card >= kMaxCards) return false;
    return !KitOpen() || card < PciCardsFound;
}

}  // namespace

#define ZMUT5MC_LIST(...) __VA_ARGS__
#define ZMUT5MC_CARD(result, name, params, args)                          \
    result name(int32_t card ZMUT5MC_LIST params) {                       \
        const CallCardScope scope(FoundCard(card) ? card : kNoCard);      \
        return zmut5sc_##name args;                                       \
    }
#define ZMUT5MC_START(result, name, params, args)                                    \
    result name(int32_t card ZMUT5MC_LIST params) {                                  \
        if (!StartableCard(card)) return zmu::wire::kInitAccessNotPossible;          \
        const CallCardScope scope(card);                                             \
        return zmut5sc_##name args;                                                  \
    }
#define ZMUT5MC_ANY(result, name, params, args)   \
    result name(int32_t /*card*/ ZMUT5MC_LIST params) { return zmut5sc_##name args; }
#define ZMUT5MC_OWN(name)
#include "zmut5mc_exports.h"

int32_t CardSelect(int32_t card) { return FoundCard(card) ? card : -1; }

int32_t SelectedCard(void) { return -1; }

void ZmuClose(int32_t card) { zr_CloseMiniPortDriver(card); }
