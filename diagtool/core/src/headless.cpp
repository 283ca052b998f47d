/*
 * Gathers the board report in memory and prints it only after a controller found running still
 * answers, which keeps a half-valid report off stdout; messages go to stderr.
 */
#include "zmu/diag/headless.h"

#include <cstdio>

#include "zmu/diag/args.h"
#include "zmu/diag/identify.h"

namespace zmu::diag {

bool ControllerAnswers(HostApi& api, std::int32_t card) {
    // One answer is enough; a controller that misses a 0.06 s wait gets further tries,
    // kRunningChecks in all.
    for (int check = 0; check < kRunningChecks; ++check)
        if (api.CheckZrMosRunning(card, 0.06) != 0) return true;
    return false;
}

int RunBoardReport(HostApi& api, const std::string& library_error) {
    if (!library_error.empty())
        std::fprintf(stderr, "diagtool: %s\n", LibraryMissingText(library_error).c_str());
    std::int32_t found = 0;
    api.FindPciCards(kCardIds, 2, &found);
    if (found <= 0) {
        std::fprintf(stderr, "diagtool: no such card\n");
        return kExitNoCard;
    }
    api.CardSelect(0);
    api.SelectPciCard(0);
    api.MxiOpen(0);
    OsInfo info{};
    const bool running = api.CheckZrMosRunning(0, 0.06) != 0;
    if (running) api.zmuinit2(&info);
    const std::vector<std::string> lines = BoardReport(api, found, 0);
    if (running && !ControllerAnswers(api, 0)) {
        std::fprintf(stderr, "diagtool: %s\n", kStoppedAnsweringText);
        return kExitNoCard;
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // A controller not running from the start still has its report printed, but the exit status
    // tells it apart.
    return running ? kExitDone : kExitNoCard;
}

}  // namespace zmu::diag
