// Exports of the board interrupts: an application routine called on every interrupt that the
// card's board raises towards the host (interrupt.h). None of them takes the card mutex.
#include "interrupt.h"
#include "library.h"
#include "zmut5.h"

using namespace zmu::zmut5;

int32_t api::ZMUT5_SetBoardIntRoutine(CardRef card, void (*routine)(int)) {
    const auto c = CardAt(card.index);
    if (!c) return 1;
    InterruptHandler& h = c->interrupts();
    if (const std::int32_t r = h.InstallEvent()) return r;
    if (const std::int32_t r = h.InstallInterrupt()) return r;
    h.SetRoutine(routine);
    return 0;
}

void api::ZMUT5_ResetBoardIntRoutine(CardRef card) {
    const auto c = CardAt(card.index);
    if (!c) return;
    InterruptHandler& h = c->interrupts();
    h.DeinstallInterrupt();
    h.DeinstallEvent();
    h.SetRoutine(nullptr);
}

int32_t api::ZMUT5_SetIntMask(CardRef card, int32_t on) {
    const auto c = CardAt(card.index);
    return c ? c->interrupts().SetInterruptMask(on) : 0;
}

int32_t api::ZMUT5_SimulateInterrupt(CardRef card) {
    const auto c = CardAt(card.index);
    return c ? c->interrupts().SimulateInterrupt() : 0;
}
