// The test service against a client that tries to exhaust it or to pin its workers: streams are
// bounded per connection, per client process, per user and in all and give way once their
// connection ended, connections beyond the caps are closed at once, neither one client process
// nor the processes of one user can take all connections or all streams, a connection that waits
// for its request or trickles its HTTP head or its request's body is closed at its deadline, a
// directory or a FIFO is never opened as a stream, and a copy that cannot be written whole leaves
// the old file as it was. After each case the service still answers and stops on SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raw_soap.h"
#include "test_support.h"
#include "zmut5x.h"

namespace {

using namespace zmut5_test;
using namespace zmut5x_test;
namespace fs = std::filesystem;

class ServiceLimits : public ::testing::Test {
  protected:
    // The service on its own root, started through `prefix` (a resource limit, say), with
    // further options `extra`.
    void Start(std::vector<std::string> prefix = {}, const std::vector<std::string>& extra = {}) {
        prefix.insert(prefix.end(), {TESTSRV, "--card", std::to_string(cards_[0]), "--root",
                                     root_.path().string(), "--port", "0"});
        prefix.insert(prefix.end(), extra.begin(), extra.end());
        server_ = std::make_unique<Child>(prefix);
        ASSERT_TRUE(server_->WaitFor("\n", 30000)) << server_->output();
        port_ = ListeningPort(*server_);
        ASSERT_NE(port_, 0) << server_->output();
        url_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        if (!server_) return;
        EXPECT_TRUE(server_->EndsOn(SIGTERM, 30000)) << "the service ends on SIGTERM";
    }
    ZmuT5XConnection* Open() {
        ZmuT5XConnection* h = nullptr;
        EXPECT_EQ(ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h), 0);
        if (h != nullptr) ZMUT5_SetDllErrorRoutine(h, &Count);
        return h;
    }
    // A connection once the service takes one again (it may still be closing what others held):
    // tried every 0.1 s, `tries` times at most.
    ZmuT5XConnection* OpenWhenFree(int tries) {
        ZmuT5XConnection* h = nullptr;
        for (int i = 0; i < tries && h == nullptr; ++i) {
            ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h);
            if (h == nullptr) usleep(100000);
        }
        return h;
    }
    // A new client connects at once and gets a connection's whole share of streams.
    void ExpectAConnectionsShare(const char* whose) {
        ZmuT5XConnection* h = nullptr;
        ASSERT_EQ(ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h), 0)
            << "no room left for " << whose;
        ZMUT5_SetDllErrorRoutine(h, &Count);
        EXPECT_EQ(OpenAll(h, 2000), 32) << whose << " gets a connection's share";
        EXPECT_EQ(ZmuT5Close(h), 0);
    }
    // Streams opened on `h` until the service gives no more (at most `limit`).
    static int OpenAll(ZmuT5XConnection* h, int limit) {
        int n = 0;
        while (n < limit && fopenX(h, "f.txt", "rb") != 0) ++n;
        return n;
    }
    std::size_t Descriptors() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd"))
            ++n;
        return n;
    }
    // True when the connection `fd` is closed by the service within a generous bound.
    static bool ClosedByPeer(int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return poll(&p, 1, 10000) == 1 && recv(fd, &c, 1, 0) <= 0;
    }
    int Connect() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Another client process that tries to take the service (service_hog.cpp), once it holds
    // what it got: its connections and streams. `more`: the mode's further arguments; `uid`:
    // the user it runs as (-1: the test's).
    std::unique_ptr<Child> Hog(const char* mode, int n, int& connections, int& streams,
                               const std::vector<std::string>& more = {}, int uid = -1) const {
        std::vector<std::string> argv{SERVICE_HOG};
        if (uid >= 0) argv.insert(argv.end(), {"--uid", std::to_string(uid)});
        argv.insert(argv.end(), {std::to_string(port_), mode, std::to_string(n)});
        argv.insert(argv.end(), more.begin(), more.end());
        auto hog = std::make_unique<Child>(argv);
        EXPECT_TRUE(hog->WaitFor("\n", 120000)) << hog->output();
        connections = streams = -1;
        std::sscanf(hog->output().c_str(), "ready %d %d", &connections, &streams);
        return hog;
    }
    // Sends `text` one byte every `gap_ms`; true when the service closed the connection before
    // the last byte.
    static bool ClosedWhileTrickling(int fd, const std::string& text, int gap_ms) {
        for (char c : text) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, gap_ms) == 1) return ClosedByPeer(fd);
            if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return true;
        }
        return false;
    }
    // Sends `text` one byte every `gap_ms`; true when a send fails (the service closed the
    // connection and reset it) before the last byte.
    static bool ResetWhileTrickling(int fd, const std::string& text, int gap_ms) {
        for (char c : text) {
            usleep(static_cast<useconds_t>(gap_ms) * 1000);
            if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return true;
        }
        return false;
    }
    // The sockets the service holds open: its listener and its connections.
    std::size_t Sockets() const {
        std::size_t n = 0;
        for (const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd")) {
            std::error_code ec;
            n += fs::read_symlink(e.path(), ec).string().rfind("socket:", 0) == 0;
        }
        return n;
    }
    // Waits until the service has taken every connection made so far: it accepts them in turn,
    // so once a connection made now is answered or closed, the ones before it were accepted too.
    void Settle() const {
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const char get[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, get, sizeof get - 1, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 60000), 1) << "the service took no new connection";
        close(fd);
    }
    // The service's sockets once the connections it refuses are closed: each connection's peer is
    // found on the connection's own thread, so a refused one may still be open for a moment after
    // a later one was served. Counted every 50 ms until at most `bound`, 10 s at most; the last
    // count.
    std::size_t SettledSockets(std::size_t bound) const {
        std::size_t n = Sockets();
        for (int i = 0; i < 200 && n > bound; ++i) {
            usleep(50000);
            n = Sockets();
        }
        return n;
    }
    static int32_t Count(int32_t, const char*) {
        ++failures_;
        return 0;
    }

    static inline int failures_ = 0;
    ClaimedCards cards_{1};
    TempDir root_;
    std::unique_ptr<Child> server_;
    int port_ = 0;
    std::string url_;
};

// One connection gets a bounded share of streams; the streams of connections that ended give
// way to new ones once the service holds as many as it may, so clients that come and go without
// closing their streams never use up the service's descriptors.
TEST_F(ServiceLimits, StreamsAreBoundedPerConnectionAndGiveWayWhenTheirConnectionEnded) {
    std::ofstream(root_ / "f.txt") << "x";
    Start();
    const std::size_t before = Descriptors();
    ZmuT5XConnection* a = Open();
    ASSERT_NE(a, nullptr);
    const int opened = OpenAll(a, 2000);
    EXPECT_GT(opened, 0);
    ASSERT_LT(opened, 2000) << "one connection holds streams without bound";
    ZmuT5XConnection* b = Open();
    ASSERT_NE(b, nullptr);
    const int64_t kept = fopenX(b, "f.txt", "rb");
    EXPECT_NE(kept, 0) << "a full connection leaves the others theirs";
    EXPECT_EQ(ZmuT5Close(a), 0);
    // Forty clients in turn, each filling its share and leaving: each gets the whole share.
    for (int k = 0; k < 40; ++k) {
        ZmuT5XConnection* c = Open();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(OpenAll(c, 2000), opened) << "client " << k;
        EXPECT_EQ(ZmuT5Close(c), 0);
    }
    EXPECT_LT(Descriptors(), before + 300u);
    // The stream of the connection that stayed was never given away.
    EXPECT_EQ(ftellX(b, kept), 0);
    EXPECT_EQ(fcloseX(b, kept), 0);
    EXPECT_EQ(ZmuT5Close(b), 0);
}

TEST_F(ServiceLimits, ConnectionsBeyondTheCapAreClosedAtOnce) {
    std::ofstream(root_ / "f.txt") << "x";
    Start();
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = Connect();
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    EXPECT_TRUE(ClosedByPeer(idle.back())) << "300 idle connections are all kept";
    for (int fd : idle) close(fd);
    // Once the idle ones are gone the service answers again.
    ZmuT5XConnection* h = OpenWhenFree(50);
    ASSERT_NE(h, nullptr);
    const int64_t s = fopenX(h, "f.txt", "rb");
    EXPECT_NE(s, 0);
    EXPECT_EQ(fcloseX(h, s), 0);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

// Two client processes try to take the service: one opens 300 connections and sends nothing,
// the other opens twelve connections and as many streams on each as it is given. Each holds at
// most its share (64 connections, 128 streams), and a third client still connects at once and
// gets a connection's whole share of streams.
TEST_F(ServiceLimits, OneClientCannotTakeEveryConnectionOrStream) {
    std::ofstream(root_ / "f.txt") << "x";
    Start();
    int connections = 0, streams = 0;
    const auto idle = Hog("idle", 300, connections, streams);
    ASSERT_EQ(connections, 300) << idle->output();
    const auto streaming = Hog("streams", 12, connections, streams);
    EXPECT_EQ(connections, 12) << streaming->output();
    EXPECT_GT(streams, 0) << streaming->output();
    EXPECT_LE(streams, 128) << "one client holds the streams of every other";
    ExpectAConnectionsShare("another client");
}

// A connection that sends nothing is closed when its wait for a request is over, and one that
// trickles its HTTP head byte by byte when the head's time is over, although every byte arrives
// well within the time-out of a single read. A client that stays idle past the wait loses
// nothing: the library connects anew and its stream is still there.
TEST_F(ServiceLimits, ATrickleCannotHoldAConnection) {
    std::ofstream(root_ / "f.txt") << "x";
    Start({}, {"--idle-limit", "1000", "--header-limit", "2000"});
    const int idle = Connect();
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(ClosedByPeer(idle)) << "an idle connection is kept";
    close(idle);
    const int trickle = Connect();
    ASSERT_GE(trickle, 0);
    const std::string head =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'p') + "\r\n";
    EXPECT_TRUE(ClosedWhileTrickling(trickle, head, 50))
        << "a head trickled over 20 s is waited for";
    close(trickle);
    ZmuT5XConnection* h = Open();
    ASSERT_NE(h, nullptr);
    const int64_t s = fopenX(h, "f.txt", "rb");
    ASSERT_NE(s, 0);
    usleep(1500000);  // past the wait for a request
    failures_ = 0;
    EXPECT_EQ(ftellX(h, s), 0);
    EXPECT_EQ(fcloseX(h, s), 0);
    EXPECT_EQ(failures_, 0);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

// A request whose head came whole and in time but whose body trickles in byte by byte, each byte
// well within the time-out of a single read, is closed at the whole request's deadline, also when
// its head was refused with 413 (the service reads a refused body on only a moment); the service
// serves the next client.
TEST_F(ServiceLimits, ATrickledBodyCannotHoldAConnection) {
    std::ofstream(root_ / "f.txt") << "x";
    const struct {
        const char* name;
        const char* budget;  // the request budget
        const char* answer;  // the status line the head gets first (empty: none)
    } kCases[] = {
        {"a body within the budget", "268435456", ""},
        {"a body refused at its head", "1000000", "HTTP/1.1 413 "},
    };
    for (const auto& c : kCases) {
        Start({}, {"--idle-limit", "5000", "--header-limit", "1000", "--request-limit", "2000",
                   "--request-budget", c.budget});
        const int trickle = Connect();
        ASSERT_GE(trickle, 0);
        const std::string head =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
            "Content-Length: 1000000\r\n\r\n";
        ASSERT_EQ(send(trickle, head.data(), head.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(head.size()));
        if (*c.answer != '\0') {
            std::string answer;
            for (char b = 0; answer.find("\r\n\r\n") == std::string::npos; answer += b) {
                pollfd p{trickle, POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, 10000), 1) << c.name;
                ASSERT_EQ(recv(trickle, &b, 1, 0), 1) << c.name << ": " << answer;
            }
            EXPECT_EQ(answer.substr(0, 13), c.answer) << c.name;
        }
        // After an answer the service has closed its side already: it ends reading when a byte
        // sent is refused (the connection reset).
        EXPECT_TRUE(*c.answer == '\0' ? ClosedWhileTrickling(trickle, std::string(150, 'x'), 100)
                                      : ResetWhileTrickling(trickle, std::string(150, 'x'), 100))
            << c.name << ": a body trickled over 15 s holds its connection";
        close(trickle);
        ZmuT5XConnection* h = Open();
        ASSERT_NE(h, nullptr);
        const int64_t s = fopenX(h, "f.txt", "rb");
        EXPECT_NE(s, 0) << c.name;
        EXPECT_EQ(fcloseX(h, s), 0) << c.name;
        EXPECT_EQ(ZmuT5Close(h), 0) << c.name;
        EXPECT_TRUE(server_->EndsOn(SIGTERM, 30000)) << "the service ends on SIGTERM";
        server_.reset();
    }
}

// A second user (65534) is given root's remote handle and stream, as if it had guessed them: it
// neither writes into the stream, learns its position nor closes it, nor starts the controller on
// the handle or closes it; each is answered as for an unknown id. Root's stream and handle work on
// as before, and the file holds only root's bytes. Running a client as another user needs root,
// as in CI.
TEST_F(ServiceLimits, AnotherUsersStreamsAndHandlesAreUnknown) {
    ASSERT_EQ(geteuid(), 0u) << "this test runs a client as another user, which needs root";
    Start();
    ZmuT5XConnection* h = Open();
    ASSERT_NE(h, nullptr);
    const int64_t stream = fopenX(h, "mine.txt", "a");
    ASSERT_NE(stream, 0);
    EXPECT_EQ(fwriteX(h, "root;", 1, 5, stream), 5);
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const std::string open =
        Request("ZmuT5Open", Field("DeviceFileName", "xsd:string", "/dev/zmut5/c/0"));
    const std::string handle = ValueOf(Exchange(fd, open), "hndl");
    ASSERT_FALSE(handle.empty());
    Child intruder({SERVICE_HOG, "--uid", "65534", std::to_string(port_), "intrude", handle,
                    std::to_string(stream)});
    ASSERT_TRUE(intruder.WaitFor("\n", 60000)) << intruder.output();
    EXPECT_EQ(intruder.output(),
              "fwriteX:fault ftellX:fault fcloseX:fault InitZmuSystem:fault ZmuT5Close:1\n");
    EXPECT_EQ(fwriteX(h, "more", 1, 4, stream), 4);
    EXPECT_EQ(ftellX(h, stream), 9);
    EXPECT_EQ(fcloseX(h, stream), 0);
    std::ifstream in(root_ / "mine.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root;more");
    const std::string hndl = Field("hndl", "xsd:long", handle);
    const std::string start =
        Request("InitZmuSystem", hndl + Field("SystemFileName", "xsd:string", "missing.dat"));
    EXPECT_EQ(ValueOf(Exchange(fd, start), "result"), "20") << "root's handle is still open";
    EXPECT_EQ(ValueOf(Exchange(fd, Request("ZmuT5Close", hndl)), "result"), "0");
    close(fd);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

// Six processes of one user try to take the service: two open twelve connections and as many
// streams on each as they are given, then four open 80 connections each and trickle the body of a
// request of 1,000,000 bytes on every one. Together they hold at most the user's share: 128 of
// the 256 connections and 128 of the 256 streams. When the test may change users, they run as
// another user than the test's, and a client of the test's user is served meanwhile and gets a
// connection's whole share of streams; either way once they are gone a client is served again.
TEST_F(ServiceLimits, OneUserCannotTakeEveryConnectionOrStream) {
    std::ofstream(root_ / "f.txt") << "x";
    Start({}, {"--request-limit", "120000"});
    const int uid = geteuid() == 0 ? 65534 : -1;  // another user when the test may switch
    std::vector<std::unique_ptr<Child>> hogs;
    int connections = 0, streams = 0, held_streams = 0;
    for (int i = 0; i < 2; ++i) {
        hogs.push_back(Hog("streams", 12, connections, streams, {}, uid));
        EXPECT_EQ(connections, 12) << hogs.back()->output();
        held_streams += streams;
    }
    EXPECT_GT(held_streams, 0);
    EXPECT_LE(held_streams, 128)
        << "two processes of one user hold the streams of every other user";
    for (int i = 0; i < 4; ++i) {
        hogs.push_back(Hog("trickle", 80, connections, streams, {"200"}, uid));
        EXPECT_EQ(connections, 80) << hogs.back()->output();
    }
    Settle();
    // The listener, the user's share and Settle's connection, which the service may not have
    // closed yet.
    EXPECT_LE(SettledSockets(1u + 128u + 1u), 1u + 128u + 1u)
        << "four processes of one user hold the connections of every other user";
    if (uid >= 0) ExpectAConnectionsShare("another user's client");
    hogs.clear();
    ZmuT5XConnection* h = OpenWhenFree(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

// Two other users, one after the other, each take all the connections and streams they are
// given (two processes asking for 24 connections and 960 streams, two opening 100 idle
// connections each). The first holds at most half of the service, the second at most half of
// what is left, so a client of a third user (the test's) is still served and gets a
// connection's whole share of streams. Running clients as other users needs root, as in CI.
TEST_F(ServiceLimits, TwoUsersLeaveRoomForAThird) {
    ASSERT_EQ(geteuid(), 0u) << "this test runs its clients as two other users, which needs root";
    std::ofstream(root_ / "f.txt") << "x";
    Start({}, {"--idle-limit", "300000"});
    std::vector<std::unique_ptr<Child>> hogs;
    std::size_t held_connections = 0;
    const struct {
        int uid;
        std::size_t share;  // the most of the 256 connections and of the 256 streams it may hold
    } kUsers[] = {{65534, 128}, {65533, 64}};
    for (const auto& user : kUsers) {
        int connections = 0, streams = 0, held_streams = 0;
        for (int i = 0; i < 2; ++i) {
            hogs.push_back(Hog("streams", 12, connections, streams, {}, user.uid));
            EXPECT_EQ(connections, 12) << hogs.back()->output();
            held_streams += streams;
        }
        EXPECT_EQ(static_cast<std::size_t>(held_streams), user.share)
            << "user " << user.uid << "'s streams";
        for (int i = 0; i < 2; ++i)
            hogs.push_back(Hog("idle", 100, connections, streams, {}, user.uid));
        Settle();
        held_connections += user.share;
        // The listener, the users' connections and Settle's, which the service may not have closed
        // yet.
        EXPECT_LE(SettledSockets(1u + held_connections + 1u), 1u + held_connections + 1u)
            << "user " << user.uid << " holds more than its share";
    }
    ExpectAConnectionsShare("a third user's client");
}

TEST_F(ServiceLimits, ADirectoryOrAFifoIsNoStream) {
    ASSERT_EQ(mkdir((root_ / "dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0644), 0);
    Start();
    ZmuT5XConnection* h = Open();
    ASSERT_NE(h, nullptr);
    failures_ = 0;
    for (const char* mode : {"r", "rb", "r+", "a", "w"}) {
        EXPECT_EQ(fopenX(h, "dir", mode), 0) << mode;
        EXPECT_EQ(fopenX(h, "fifo", mode), 0) << mode;
    }
    EXPECT_EQ(failures_, 0) << "each answered at once, none timed out";
    EXPECT_TRUE(fs::is_directory(root_ / "dir"));
    EXPECT_EQ(fs::status(root_ / "fifo").type(), fs::file_type::fifo);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

// A copy onto a disk that cannot take it (a file-size limit of the service stands in for a full
// disk) fails and leaves the old file whole; a copy that fits replaces it.
TEST_F(ServiceLimits, ACopyThatCannotBeWrittenWholeLeavesTheOldFile) {
    const std::string old(5000, 'o');
    std::ofstream(root_ / "target.bin") << old;
    Start({"/usr/bin/prlimit", "--fsize=20000"});
    ZmuT5XConnection* h = Open();
    ASSERT_NE(h, nullptr);
    const fs::path big = root_.path().parent_path() / ("big-" + std::to_string(getpid()) + ".bin");
    std::ofstream(big) << std::string(60000, 'n');
    EXPECT_EQ(TransferFileToRemoteSystem(h, big.c_str(), "target.bin"), 3);
    std::ifstream in(root_ / "target.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    std::ofstream(big, std::ios::trunc) << std::string(100, 'n');
    EXPECT_EQ(TransferFileToRemoteSystem(h, big.c_str(), "target.bin"), 0);
    EXPECT_EQ(fs::file_size(root_ / "target.bin"), 100u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    fs::remove(big);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

}  // namespace
