// zmut5x-testsrv --card N --root DIR [--port P] [--request-log FILE] [--hooks FILE]
// [--counters FILE] [--idle-limit MS] [--header-limit MS] [--request-limit MS] [--send-limit MS]
// [--answer-limit MS] [--handle-limit MS] [--answer-budget BYTES] [--request-budget BYTES]: the
// controller's SOAP service on 127.0.0.1 for the virtual card N, with the controller's files under
// DIR. Plain HTTP without authentication, so it listens on the loopback interface only. The first
// line on standard output is "listening on 127.0.0.1:PORT" (with --port 0 the port the system
// chose). One thread serves each connection, at most 256 at once, 64 of one client process and of
// one user (all its processes) at most 128 and no more than it leaves free for the others
// (peers.h). A connection waits at most --idle-limit for its next request (default 30000 ms), a
// request's HTTP head arrives within --header-limit of its first byte (default 10000 ms) and the
// whole request, head and body, within --request-limit of it (default 30000 ms), however its bytes
// trickle in; else the connection is closed. An answer is sent within --answer-limit of its first
// byte (default 30000 ms), no send waiting longer than
// --send-limit for the client to take bytes (default 10000 ms); else the connection is reset.
// Answers in service hold at most --answer-budget bytes (default 256 MiB) at once, all
// connections together, one user's no more than they leave free; an answer that would pass
// either bound is refused with a Server fault. Requests in service hold at most --request-budget
// bytes (default 256 MiB; every body counts twice its length, and what reading it allocates
// beyond that counts as it grows), one user's no more than they leave free: a head whose body
// could never fit is answered 413, one that does not fit now 503 with Retry-After, and a body
// whose reading passes the budget the same. A remote handle unused for --handle-limit (default
// 24 hours) is closed; one user holds at most 256. A body ends where its Content-Length says (XML
// not closed within it is answered 400). The accept loop only accepts: each connection's peer is
// looked up and counted on the connection's own thread (peers.h).
// --request-log appends each request's operation to FILE; --hooks names the control file of
// injected misbehaviour (hooks.h); --counters names the file of the greatest number of requests
// in service at once per device (test hooks).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "proxy.h"
#include "wire_forms.h"
#include "service.h"
#include "zmu/files/files.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

using namespace zmu::zmut5x::testsrv;

namespace {

struct Options {
    long card = -1;
    const char* root = nullptr;
    long port = 10001;
    const char* request_log = nullptr;
    const char* hooks = nullptr;
    const char* counters = nullptr;
    long idle_limit_ms = 30000;
    long header_limit_ms = 10000;
    long request_limit_ms = 30000;
    long send_limit_ms = 10000;
    long answer_limit_ms = 30000;
    long handle_limit_ms = static_cast<long>(HandleTable::kDefaultIdleLimit.count());
    long answer_budget = static_cast<long>(ByteBudget::kDefault);
    long request_budget = static_cast<long>(ByteBudget::kDefault);
};

bool Number(const char* text, long low, long high, long& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return *end == '\0' && out >= low && out <= high;
}

constexpr const char* kUsage =
    "usage: zmut5x-testsrv --card N --root DIR [--port P] [--request-log FILE]\n"
    "       [--hooks FILE] [--counters FILE] [--idle-limit MS] [--header-limit MS]\n"
    "       [--request-limit MS] [--send-limit MS] [--answer-limit MS]\n"
    "       [--handle-limit MS] [--answer-budget BYTES] [--request-budget BYTES]\n";

int Help() {
    std::printf(
        "%sThe test web service: answers the SOAP operations on 127.0.0.1:P (default 10001;\n"
        "0 lets the system choose, the port is printed) by driving virtual card N through\n"
        "libzmut5.so; the controller's files live beneath DIR. A connection waits at most\n"
        "--idle-limit MS for its next request (30000), a request's HTTP head arrives\n"
        "within --header-limit MS of its first byte (10000) and the whole request, head\n"
        "and body, within --request-limit MS of it (30000). An answer is sent within\n"
        "--answer-limit MS of its first byte (30000), no send waiting longer than\n"
        "--send-limit MS for the client to read (10000), else the connection is reset;\n"
        "answers in service hold at most --answer-budget BYTES (268435456) together, one\n"
        "user's no more than they leave free, and one that would pass either bound is\n"
        "refused with a Server fault. Request bodies in service hold at most\n"
        "--request-budget BYTES (268435456; a body counts twice its length, and what\n"
        "reading it allocates beyond that as it grows), one user's no more than they\n"
        "leave free: a body that could never fit is answered 413 at its head, one that\n"
        "does not fit now 503 with Retry-After, and a body whose reading passes the\n"
        "budget the same. One user holds at most 256 remote handles; one unused for\n"
        "--handle-limit MS (86400000) is closed.\n"
        "One client process holds at most 64 of the 256 connections and 96 of the 256\n"
        "file streams; one user (all its processes) at most 128 of each, and never more\n"
        "than it leaves free, so that a user who comes while others hold theirs is served.\n",
        kUsage);
    return 0;
}

// A wrong command line: the argument named, then the usage; exit status 2.
int Wrong(const std::string& problem) {
    std::fprintf(stderr, "zmut5x-testsrv: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// 0 when the command line is right, else the exit status after the message.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool known = arg == "--card" || arg == "--port" || arg == "--root" ||
                           arg == "--request-log" || arg == "--hooks" || arg == "--counters" ||
                           arg == "--idle-limit" || arg == "--header-limit" ||
                           arg == "--request-limit" || arg == "--send-limit" ||
                           arg == "--answer-limit" || arg == "--handle-limit" ||
                           arg == "--answer-budget" || arg == "--request-budget";
        if (!known) return Wrong("unknown option '" + arg + "'");
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        if (value == nullptr) return Wrong(arg + " needs a value");
        if (arg == "--card" && !Number(value, 0, 255, o.card))
            return Wrong("--card " + std::string(value) + ": not a card number from 0 to 255");
        if (arg == "--port" && !Number(value, 0, 65535, o.port))
            return Wrong("--port " + std::string(value) + ": not a port from 0 to 65535");
        if (arg == "--idle-limit" && !Number(value, 1, 3600000, o.idle_limit_ms))
            return Wrong("--idle-limit " + std::string(value) +
                         ": not a time from 1 to 3600000 ms");
        if (arg == "--header-limit" && !Number(value, 1, 3600000, o.header_limit_ms))
            return Wrong("--header-limit " + std::string(value) +
                         ": not a time from 1 to 3600000 ms");
        if (arg == "--request-limit" && !Number(value, 1, 3600000, o.request_limit_ms))
            return Wrong("--request-limit " + std::string(value) +
                         ": not a time from 1 to 3600000 ms");
        if (arg == "--send-limit" && !Number(value, 1, 3600000, o.send_limit_ms))
            return Wrong("--send-limit " + std::string(value) +
                         ": not a time from 1 to 3600000 ms");
        if (arg == "--answer-limit" && !Number(value, 1, 3600000, o.answer_limit_ms))
            return Wrong("--answer-limit " + std::string(value) +
                         ": not a time from 1 to 3600000 ms");
        if (arg == "--handle-limit" && !Number(value, 1, 604800000, o.handle_limit_ms))
            return Wrong("--handle-limit " + std::string(value) +
                         ": not a time from 1 to 604800000 ms");
        if (arg == "--answer-budget" && !Number(value, 1, 1L << 40, o.answer_budget))
            return Wrong("--answer-budget " + std::string(value) +
                         ": not a size from 1 to 1099511627776 bytes");
        if (arg == "--request-budget" && !Number(value, 1, 1L << 40, o.request_budget))
            return Wrong("--request-budget " + std::string(value) +
                         ": not a size from 1 to 1099511627776 bytes");
        const bool names_a_file =
            arg == "--root" || arg == "--request-log" || arg == "--hooks" || arg == "--counters";
        if (names_a_file && value[0] == '\0') return Wrong(arg + " '': an empty name");
        if (arg == "--root") o.root = value;
        if (arg == "--request-log") o.request_log = value;
        if (arg == "--hooks") o.hooks = value;
        if (arg == "--counters") o.counters = value;
    }
    if (o.card < 0) return Wrong("--card N is needed");
    if (o.root == nullptr) return Wrong("--root DIR is needed");
    return 0;
}

// Whether a board program runs virtual card `card` now: it holds the card's owner object locked.
bool BoardRuns(long card) {
    const std::string name =
        "/dev/shm/zmu-" + std::to_string(getuid()) + "-card" + std::to_string(card) + "-owner";
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Connections served at once: a client that opens more gets its connection closed at once
// (with room for the streams of all of them within the process's file descriptors).
constexpr int kMaxConnections = static_cast<int>(PeerTable::kConnectionsInAll);
std::atomic<int> connections{0};

// Ends a connection that is not served (too many, or no thread for it).
void Turn(struct soap* connection) {
    soap_closesock(connection);
    soap_free(connection);
}

// The connection's peer, counted (PeerTable), or process -1 when it may hold no more. Its user
// counts first, from the one socket the kernel is asked for; only then are that user's processes
// searched for the one that holds the other end, so a user who floods the service with connects
// holds no more than its share meanwhile.
Peer Admit(struct soap* soap, ServiceState& state) {
    const SocketEnd end = OtherEndOf(soap->socket);
    Peer peer = state.peers.EnterUser(UserOf(end));
    if (peer.user >= 0)
        state.peers.EnterProcess(peer, PeerOf(end, state.peers.Processes()).process);
    return peer;
}

// One connection on a thread of its own: its peer is found and counted here, off the accept
// loop, and memory that cannot be had ends the connection (reset), never the service.
void Serve(struct soap* soap, ServiceState* state) {
    const Peer peer = Admit(soap, *state);
    if (peer.process < 0) {
        Turn(soap);
        connections.fetch_sub(1);
        return;
    }
    try {
        TestService service(soap, *state, peer);
        service.serve();
    } catch (const std::bad_alloc&) {
        const linger drop{1, 0};
        setsockopt(soap->socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    }
    state->streams.Release(reinterpret_cast<std::uintptr_t>(soap));
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    state->peers.Leave(peer);
    connections.fetch_sub(1);
}

// After a failed accept: a moment's pause when the process is out of descriptors or memory (the
// waiting connection stays queued, and accepting again at once would only spin).
void BackOff(const struct soap* listener) {
    const int e = listener->errnum;
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5x-testsrv");
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
    Options o;
    if (const int status = ParseOptions(argc, argv, o); status != 0) return status;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, not the service
    setenv("ZMU_VCARDS", std::to_string(o.card).c_str(), 1);
    MsgToScreen(0);

    // The control file is read at every request and may come later, the counters file is
    // replaced whole at every new peak: what is there at the start must be a regular file.
    if (struct stat st{}; o.hooks != nullptr && stat(o.hooks, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zmut5x-testsrv: --hooks %s: not a regular file\n", o.hooks);
        return 1;
    }
    int counters_error = 0;
    if (const zmu::files::WriteStatus s =
            o.counters != nullptr ? zmu::files::CheckWriteTarget(o.counters, counters_error)
                                  : zmu::files::WriteStatus::Ok;
        s != zmu::files::WriteStatus::Ok) {
        std::fprintf(stderr, "zmut5x-testsrv: --counters %s %s\n", o.counters,
                     zmu::files::WriteFailureText(o.counters, s, counters_error).c_str());
        return 1;
    }
    ServiceState state;
    state.hooks = o.hooks;
    state.idle_limit = std::chrono::milliseconds(o.idle_limit_ms);
    state.header_limit = std::chrono::milliseconds(o.header_limit_ms);
    state.request_limit = std::chrono::milliseconds(o.request_limit_ms);
    state.send_limit = std::chrono::milliseconds(o.send_limit_ms);
    state.answer_limit = std::chrono::milliseconds(o.answer_limit_ms);
    state.handles.SetIdleLimit(std::chrono::milliseconds(o.handle_limit_ms));
    state.answers.SetLimit(static_cast<std::size_t>(o.answer_budget));
    state.requests.SetLimit(static_cast<std::size_t>(o.request_budget));
    // Answers of megabytes come and go on many threads: blocks from 1 MiB up are mapped of their
    // own and given back to the system when freed (a fixed threshold; the adaptive one would
    // grow with the largest answer and keep the memory of freed answers in the threads' arenas).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    state.overlap.SetReport(o.counters, DeviceNames());
    state.card = static_cast<std::int32_t>(o.card);
    state.root_fd = open(o.root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (state.root_fd < 0) {
        std::fprintf(stderr, "zmut5x-testsrv: root %s: %s\n", o.root, std::strerror(errno));
        return 1;
    }

    if (o.request_log != nullptr) {
        // Appended to in place; a link, a FIFO or a device is refused (a FIFO without a reader
        // never blocks the start).
        zmu::files::WriteStatus opened{};
        state.request_log = zmu::files::OpenLogStream(o.request_log, true, &opened);
        if (state.request_log == nullptr) {
            std::fprintf(stderr, "zmut5x-testsrv: request log %s %s\n", o.request_log,
                         zmu::files::WriteFailureText(o.request_log, opened, errno).c_str());
            return 1;
        }
    }

    struct soap* listener = soap_new();
    zmu::zmut5x::ApplyCallRules(listener, 0, true);
    // What reading a request allocates beyond its text counts against the request budget.
    if (!zmu::zmut5x::SetDecodeTaker(listener, TestService::Decoded)) {
        std::fprintf(stderr, "zmut5x-testsrv: out of memory\n");
        return 1;
    }
    listener->bind_flags = SO_REUSEADDR;
    // A connection is served by its worker for as many requests as its client sends (no limit on
    // the requests of one kept-alive connection).
    listener->max_keep_alive = 1000000000;
    soap_set_imode(listener,
                   SOAP_IO_KEEPALIVE);  // a server keeps a connection only with both modes
    // A directory list nests one element level per entry: room for 250,000 entries.
    listener->maxlevel = 250000;
    if (!soap_valid_socket(soap_bind(listener, "127.0.0.1", static_cast<int>(o.port), 64))) {
        std::fprintf(stderr, "zmut5x-testsrv: cannot listen on 127.0.0.1:%ld\n", o.port);
        return 1;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener->master, reinterpret_cast<sockaddr*>(&bound), &length);
    std::printf("listening on 127.0.0.1:%u\n", ntohs(bound.sin_port));
    std::fflush(stdout);
    // After the first line, which callers read for the port.
    if (!BoardRuns(o.card))
        std::fprintf(
            stderr,
            "zmut5x-testsrv: card %ld: no board program runs it now (start one with zmuboard "
            "--card %ld); the service answers, but its calls fail until one does\n",
            o.card, o.card);

    for (;;) {
        if (!soap_valid_socket(soap_accept(listener))) {
            if (!soap_valid_socket(listener->master)) return 1;
            BackOff(listener);
            continue;
        }
        struct soap* connection = soap_copy(listener);
        if (connection == nullptr) {
            soap_closesock(listener);
            continue;
        }
        listener->socket = SOAP_INVALID_SOCKET;
        if (connections.fetch_add(1) >= kMaxConnections) {
            connections.fetch_sub(1);
            Turn(connection);
            continue;
        }
        try {
            std::thread(Serve, connection, &state).detach();
        } catch (const std::system_error&) {
            connections.fetch_sub(1);
            Turn(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}
