// zmut5x_service_hog PORT idle N | PORT streams N: a client process that tries to take the test
// service for itself, for the tests of its shares (service_limits_test.cpp). "idle" opens N TCP
// connections and sends nothing; "streams" opens N connections through the library and on each
// as many streams of "f.txt" as the service gives (at most 40). Then it prints
// "ready CONNECTIONS STREAMS" (the connections it opened, the streams it got) and holds
// everything until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zmut5x.h"

namespace {

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

int32_t Quiet(int32_t, const char*) { return 0; }

constexpr const char* kUsage = "usage: zmut5x_service_hog PORT idle|streams N\n";

// A wrong command line: the argument named, then the usage; exit status 2.
int Wrong(const std::string& problem) {
    std::fprintf(stderr, "zmut5x_service_hog: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%sA client process that takes what it can of the test service on 127.0.0.1:PORT.\n", kUsage);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) == 0) return Wrong(std::string("unknown option '") + argv[i] + "'");
    if (argc != 4) return Wrong("PORT, a mode and a count are needed");
    const int port = std::atoi(argv[1]);
    const std::string mode = argv[2];
    const int n = std::atoi(argv[3]);
    if (mode != "idle" && mode != "streams") return Wrong("unknown mode '" + mode + "'");
    int connections = 0, streams = 0;
    if (mode == "idle") {
        for (int i = 0; i < n; ++i) connections += Connect(port) >= 0;
    } else {
        const std::string url = "http://127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < n; ++i) {
            ZmuT5XConnection* h = nullptr;
            if (ZmuT5XOpen(url.c_str(), 0, "/dev/zmut5/c/0", 10, &h) != 0 || h == nullptr) continue;
            ZMUT5_SetDllErrorRoutine(h, &Quiet);
            ++connections;
            for (int k = 0; k < 40 && fopenX(h, "f.txt", "rb") != 0; ++k) ++streams;
        }
    }
    std::printf("ready %d %d\n", connections, streams);
    std::fflush(stdout);
    for (;;) pause();
}
