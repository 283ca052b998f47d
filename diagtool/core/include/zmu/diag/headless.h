// What the modes without a window share: the running check of a card and the rule that a report
// is printed only when the controller still answers after it was read, and `--report board`.
#pragma once

#include <cstdint>
#include <string>

#include "zmu/diag/host_api.h"

namespace zmu::diag {

// Said (after "diagtool: ") when the controller stopped answering before a report was complete;
// the report is not printed and the mode ends with 1.
inline constexpr const char* kStoppedAnsweringText = "the controller stopped answering";
// The modes without a window ask whether the controller runs this many times (60 ms each) before
// they give up: a loaded host may miss one answer, and nobody waits at a window meanwhile.
inline constexpr int kRunningChecks = 20;

// Whether the controller of `card` answers a running check within kRunningChecks tries. Once one
// of its commands has timed out it never does again (the library's card has failed).
bool ControllerAnswers(HostApi& api, std::int32_t card);

// `diagtool --report board`: finds and opens card 0 and prints the board report; 0 when the
// controller runs and answered to the end, else 1 (the report of a board that does not run is
// printed; that of a controller that stopped answering meanwhile is not).
int RunBoardReport(HostApi& api, const std::string& library_error);

}  // namespace zmu::diag
