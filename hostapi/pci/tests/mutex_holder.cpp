// Takes a named mutex the way another host program (the diagnostic utility around its soft
// reset) does, says "held" and keeps it until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "zmu/win/named_mutex.h"
#include "zmu/files/output_check.h"

// Checks the command line first, then opens the named mutex and waits for it without a time limit;
// exit status 2 means wrong usage, 1 that the mutex was not obtained.
int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5_mutex_holder");
    constexpr const char* kUsage = "usage: zmut5_mutex_holder NAME\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "%sTakes the named mutex NAME, prints \"held\" and keeps it until it is killed.\n",
            kUsage);
        return 0;
    }
    // Runs before the count check, so "-x A" is reported as an unknown option; a mutex name cannot
    // begin with '-'.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "zmut5_mutex_holder: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    if (argc != 2) {
        // With arguments A B C the message names B, the first surplus one.
        std::fprintf(stderr, "zmut5_mutex_holder: %s '%s'\n%s",
                     argc < 2 ? "no mutex name given" : "one argument too many",
                     argc < 2 ? "" : argv[argc > 2 ? 2 : 1], kUsage);
        return 2;
    }
    if (argv[1][0] == '\0') {
        std::fprintf(stderr, "zmut5_mutex_holder: an empty mutex name: ''\n%s", kUsage);
        return 2;
    }
    auto mutex = zmu::win::NamedMutex::open(argv[1]);
    if (!mutex || mutex->wait(zmu::win::kInfinite) == zmu::win::WaitResult::failed) {
        std::fprintf(stderr, "zmut5_mutex_holder: the mutex '%s' cannot be taken\n", argv[1]);
        return 1;
    }
    std::printf("held\n");
    // Through a pipe stdout is block-buffered, and the endless loop below never reaches the flush
    // at exit.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;) pause();
}
