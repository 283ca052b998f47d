// Takes a named mutex the way another host program (the diagnostic utility around its soft
// reset) does, says "held" and keeps it until it is killed.
#include <unistd.h>

#include <cstdio>

#include "zmu/win/named_mutex.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zmut5_mutex_holder NAME\n");
        return 2;
    }
    auto mutex = zmu::win::NamedMutex::open(argv[1]);
    if (!mutex || mutex->wait(zmu::win::kInfinite) == zmu::win::WaitResult::failed) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) pause();
}
