// The C++ layer of the card exports: for every export that acts on a card, a function of the
// same name that takes the card first (the rows of include/zmut5mc_exports.h). The single-card
// export calls it with the selected card, the multi-card export with the card of its argument;
// the exports that take a card they do not use have it here without one.
#pragma once

#include <cstdint>

#include "zmut5.h"

namespace zmu::zmut5 {

// The card a command acts on: the index of its slot (0..7; any other index names no card, and
// a command on it fails as on a card without a session).
struct CardRef {
    std::int32_t index;
};

namespace api {

#define ZMUT5MC_LIST(...) __VA_ARGS__
#define ZMUT5MC_DROP_FIRST_(first, ...) __VA_ARGS__
#define ZMUT5MC_DROP_FIRST(...) ZMUT5MC_DROP_FIRST_(__VA_ARGS__)
#define ZMUT5MC_CARD(result, name, params, args) result name(CardRef card ZMUT5MC_LIST params);
#define ZMUT5MC_START ZMUT5MC_CARD
#define ZMUT5MC_ANY(result, name, params, args) result name(ZMUT5MC_DROP_FIRST params);
#define ZMUT5MC_OWN(name)
#include "zmut5mc_exports.h"
#undef ZMUT5MC_CARD
#undef ZMUT5MC_START
#undef ZMUT5MC_ANY
#undef ZMUT5MC_OWN

}  // namespace api
}  // namespace zmu::zmut5
