// The integer requests of the controller's object interface as the panels send them, and the
// bounded repetition of a request that the controller answers "busy, repeat" (2). Both option
// panels (Interbus and power stage) share the budget, so that no request can hang the window.
#pragma once

#include <cstdint>

#include "zmu/wire/objdesc.h"

namespace zmu::diagctrl {

using wire::ATDescriptor;

// What the panels need of the host library (rdOptionInt, wrOptionInt) and of time.
class OptionPort {
  public:
    virtual ~OptionPort() = default;
    // The controller's answer (4 done, 2 busy, other failures); the descriptor's handle is
    // updated as the library does.
    virtual std::int32_t rdOptionInt(ATDescriptor* d, std::int32_t* value) = 0;
    virtual std::int32_t wrOptionInt(ATDescriptor* d, std::int32_t* value) = 0;
    virtual void WaitMs(int ms) = 0;
};

inline constexpr std::int32_t kAnswerDone = 4;
inline constexpr std::int32_t kAnswerBusy = 2;
// Repetitions of a request while it answers busy; the last five after a 1 ms wait each.
inline constexpr int kRequestBudget = 100;
inline constexpr int kWaitBelowBudget = 5;

// Sends with `send` (a callable returning the answer) and repeats while the answer is busy and
// `budget` is not used up: each repetition takes one from the budget, those at budget 5 or less
// after a 1 ms wait. The last answer; `budget` shows what is left (0: used up).
template <class Send>
std::int32_t SendRepeated(OptionPort& port, int& budget, Send send) {
    std::int32_t answer = send();
    while (answer == kAnswerBusy && budget != 0) {
        if (budget <= kWaitBelowBudget) port.WaitMs(1);
        --budget;
        answer = send();
    }
    return answer;
}

}  // namespace zmu::diagctrl
