/* zmut5mc.h: the multi-card PCI host library libzmut5mc.so.
 *
 * One program drives up to eight cards at the same time. There is no selected card: every
 * export of libzmut5.so that acts on the selected card takes the card index (0..7, the order of
 * the card search) as an added first argument, with the same result and the same arguments
 * behind it (zmut5mc_exports.h lists them). The link-layer exports (zr_, zrMXI_), which take
 * the card index already, and the exports without a card are those of libzmut5.so.
 *
 * Calls on one card are serialised on that card's named mutex, the same one libzmut5.so and the
 * diagnostic tool take for the card; calls on different cards run in parallel.
 *
 * A command on an index outside 0 <= card < the number of cards found (CardSelect answers -1
 * for it, also before the first connection start and on a card closed by ZmuClose(card)) gives
 * the result it gives on a card without a session and touches no card and no card mutex; a
 * connection start on an index that no card answers returns 38 the same way.
 *
 * The types, constants and status codes are those of zmut5.h, which this header includes with
 * its single-card declarations renamed; include this header instead of zmut5.h, not beside it. */
#ifndef ZMUT5MC_H
#define ZMUT5MC_H

#include <stddef.h>
#include <stdint.h>

#include "zmut5mc_single.h"
#include "zmut5.h"
#include "zmut5mc_single_end.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZMUT5MC_LIST(...) __VA_ARGS__
#define ZMUT5MC_CARD(result, name, params, args) result name(int32_t card ZMUT5MC_LIST params);
#define ZMUT5MC_START ZMUT5MC_CARD
#define ZMUT5MC_ANY ZMUT5MC_CARD
#define ZMUT5MC_OWN(name)
#include "zmut5mc_exports.h"
#undef ZMUT5MC_CARD
#undef ZMUT5MC_START
#undef ZMUT5MC_ANY
#undef ZMUT5MC_OWN

/* card when 0 <= card < the number of cards found by the connection starts, else -1; selects
 * nothing, takes no mutex. */
int32_t CardSelect(int32_t card);
/* Always -1: there is no selected card. */
int32_t SelectedCard(void);
/* -1: all cards and the kit driver are closed; another index: only that card's object goes
 * (it comes back after ZmuClose(-1) and a new connection start). */
void ZmuClose(int32_t card);

#ifdef __cplusplus
}
#endif

#endif /* ZMUT5MC_H */
