// zmut5x_service_hog [--uid U] PORT idle N | PORT streams N | PORT trickle N GAP_MS |
// PORT intrude HANDLE STREAM: a client
// process that tries to take the test service for itself, for the tests of its shares
// (service_limits_test.cpp). "idle" opens N TCP connections and sends nothing; "streams" opens N
// connections through the library and on each as many streams of "f.txt" as the service gives
// (at most 40); "trickle" opens N connections and sends on each the head of a POST request of
// 1,000,000 bytes, then one byte of its body every GAP_MS to each connection that is still open.
// Then it prints "ready CONNECTIONS STREAMS" (the connections it opened, the streams it got) and
// holds everything until it is killed. "intrude" acts on another client's remote handle and
// stream (the numbers given) with raw requests: it writes "EVIL" to the stream, asks for its
// position and closes it, starts the controller on the handle (a system-data file "missing.dat")
// and closes the handle; it prints one line of what each answered ("fault" or the value) and
// ends. --uid runs it as user U (its group too), which needs the
// right to change users: the connections are then another user's than the caller's.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raw_soap.h"
#include "zmut5x.h"
#include "zmu/files/output_check.h"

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

int32_t Quiet(int32_t, const char*) {
    return 0;
}

constexpr const char* kUsage =
    "usage: zmut5x_service_hog [--uid U] PORT idle|streams N | PORT trickle N GAP_MS | PORT "
    "intrude HANDLE STREAM\n";

// The head of a request whose body is never sent whole.
constexpr char kTrickleHead[] =
    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
    "Content-Length: 1000000\r\n\r\n<";

// Sends one byte every `gap_ms` to each connection the service has not closed, for ever.
[[noreturn]] void Trickle(std::vector<int>& fds, int gap_ms) {
    for (;;) {
        usleep(static_cast<useconds_t>(gap_ms) * 1000);
        for (int& fd : fds) {
            if (fd < 0) continue;
            pollfd p{fd, POLLIN, 0};
            if ((poll(&p, 1, 0) == 1) || send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
                close(fd);
                fd = -1;
            }
        }
    }
}

// "fault" for a SOAP fault, else the text of the answer's element `name`.
std::string Outcome(const std::string& answer, const char* name) {
    return answer.find("<SOAP-ENV:Fault>") != std::string::npos
               ? "fault"
               : zmut5x_test::ValueOf(answer, name);
}

// Another client's handle and stream, acted on with raw requests; one line of the outcomes.
int Intrude(int port, const std::string& handle, const std::string& stream) {
    using zmut5x_test::Field;
    using zmut5x_test::Request;
    const std::string s = Field("stream", "xsd:long", stream),
                      h = Field("hndl", "xsd:long", handle);
    const struct {
        const char* name;
        std::string request;
        const char* value;
    } kCalls[] = {
        {"fwriteX",
         Request("fwriteX", s + Field("size", "xsd:int", "1") + Field("n", "xsd:int", "4") +
                                Field("buffer", "xsd:unsignedByte", "RVZJTA==")),
         "result"},
        {"ftellX", Request("ftellX", s), "result"},
        {"fcloseX", Request("fcloseX", s), "result"},
        {"InitZmuSystem",
         Request("InitZmuSystem", h + Field("SystemFileName", "xsd:string", "missing.dat")),
         "result"},
        {"ZmuT5Close", Request("ZmuT5Close", h), "result"},
    };
    std::string line;
    for (const auto& call : kCalls) {
        // A connection of its own for each: the service ends a connection after a fault.
        const int fd = Connect(port);
        if (fd < 0) return 1;
        const std::string answer = zmut5x_test::Exchange(fd, call.request);
        line +=
            std::string(line.empty() ? "" : " ") + call.name + ":" + Outcome(answer, call.value);
        close(fd);
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

// A wrong command line: the argument named, then the usage; exit status 2.
int Wrong(const std::string& problem) {
    std::fprintf(stderr, "zmut5x_service_hog: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5x_service_hog");
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "%sA client process that takes what it can of the test service on 127.0.0.1:PORT.\n",
            kUsage);
        return 0;
    }
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--uid") == 0) {
        const int uid = std::atoi(argv[2]);
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
            setuid(static_cast<uid_t>(uid)) != 0) {
            std::perror("zmut5x_service_hog: --uid");
            return 1;
        }
        first = 3;
    }
    for (int i = first; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) == 0)
            return Wrong(std::string("unknown option '") + argv[i] + "'");
    if (argc - first < 3) return Wrong("PORT, a mode and a count are needed");
    const int port = std::atoi(argv[first]);
    const std::string mode = argv[first + 1];
    if (mode == "intrude")
        return argc - first == 4 ? Intrude(port, argv[first + 2], argv[first + 3])
                                 : Wrong("intrude needs HANDLE and STREAM");
    const int n = std::atoi(argv[first + 2]);
    if (mode != "idle" && mode != "streams" && mode != "trickle")
        return Wrong("unknown mode '" + mode + "'");
    if (argc - first != (mode == "trickle" ? 4 : 3))
        return Wrong("wrong number of arguments for " + mode);
    int connections = 0, streams = 0;
    std::vector<int> trickled;
    if (mode == "idle") {
        for (int i = 0; i < n; ++i) connections += Connect(port) >= 0;
    } else if (mode == "trickle") {
        for (int i = 0; i < n; ++i) {
            const int fd = Connect(port);
            if (fd < 0) continue;
            ++connections;
            if (send(fd, kTrickleHead, sizeof kTrickleHead - 1, MSG_NOSIGNAL) > 0)
                trickled.push_back(fd);
            else
                close(fd);
        }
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
    if (mode == "trickle") Trickle(trickled, std::atoi(argv[first + 3]));
    for (;;) pause();
}
