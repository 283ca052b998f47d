// The test service's HTTP connection against raw clients: requests sent back to back on one
// connection are all carried out and answered in order; heads with an impossible Content-Length
// or a chunked body get their HTTP status; the answer head states the real wait for the next
// request; a client that never reads its answer loses its connection and the memory it held, and
// answers beyond the service's budget are refused rather than held. Request bodies count against
// a budget of their own from their head on: beyond it a head is refused (503 with Retry-After, or
// 413 when the budget could never hold it) before its body is read, so many large bodies at once
// leave the service's memory within the budget and a normal client is served; memory that cannot
// be had under an address-space limit ends a request, never the service. A body ends where its
// length says: an XML body not closed within it is answered 400 at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_soap.h"
#include "test_support.h"
#include "zmut5x.h"

namespace {

using namespace zmut5_test;
using namespace zmut5x_test;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string Read(std::int64_t stream, std::size_t bytes) {
    return Request("freadX",
                   "<stream xsi:type=\"xsd:long\">" + std::to_string(stream) +
                       "</stream><size xsi:type=\"xsd:int\">1</size><n xsi:type=\"xsd:int\">" +
                       std::to_string(bytes) + "</n>");
}

// The head of an fwriteX of `bytes` bytes on `stream` and its body, whose base64 text is `bytes`
// bytes of 'A's rounded up to whole groups.
struct LargeWrite {
    std::string head, body;
};
LargeWrite Write(std::int64_t stream, std::size_t bytes) {
    const std::size_t text = (bytes + 2) / 3 * 4;
    const std::string all =
        Request("fwriteX",
                "<stream xsi:type=\"xsd:long\">" + std::to_string(stream) +
                    "</stream><size xsi:type=\"xsd:int\">1</size><n xsi:type=\"xsd:int\">" +
                    std::to_string(bytes) + "</n><buffer xsi:type=\"xsd:unsignedByte\">@</buffer>");
    const std::size_t cut = all.find("\r\n\r\n") + 4;
    std::string body = all.substr(cut);
    body.replace(body.find('@'), 1, std::string(text, 'A'));
    std::string head = all.substr(0, cut);
    const auto at = head.find("Content-Length: ") + 16;
    head.replace(at, head.find("\r\n", at) - at, std::to_string(body.size()));
    return {head, body};
}

// The POST of a body of exactly `bytes` bytes: an ftellX followed in the Body by `arrays`
// independent SOAP-encoded arrays, each declaring 65,000 items of zmut5api:TSRPX (240 bytes each on
// the service) and carrying as many empty items as the length leaves room for.
std::string HugeArrays(int arrays, std::size_t bytes) {
    const std::string open =
        "<a xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"zmut5api:TSRPX[65000]\">";
    const std::string bare = Envelope("ftellX", Field("stream", "xsd:long", "1"), "");
    const std::size_t room =
        bytes - bare.size() - static_cast<std::size_t>(arrays) * (open.size() + 4);
    const std::size_t items = room / static_cast<std::size_t>(arrays) / 4;
    std::string after;
    for (int i = 0; i < arrays; ++i) {
        after += open;
        for (std::size_t k = 0; k < items; ++k) after += "<i/>";
        after += "</a>";
    }
    after += std::string(bytes - bare.size() - after.size(), ' ');
    return Post(Envelope("ftellX", Field("stream", "xsd:long", "1"), after));
}

std::string Seek(std::int64_t stream, int offset) {
    return Request("fseekX", "<stream xsi:type=\"xsd:long\">" + std::to_string(stream) +
                                 "</stream><offset xsi:type=\"xsd:long\">" +
                                 std::to_string(offset) +
                                 "</offset><whence xsi:type=\"xsd:int\">0</whence>");
}

// One answer read off a connection: its status line, head and body.
struct Answer {
    std::string status, head, body;
};

class ServiceHttp : public ::testing::Test {
  protected:
    // The service with options `extra`, started through `prefix` (a resource limit, say).
    void Start(const std::vector<std::string>& extra = {}, std::vector<std::string> prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {TESTSRV, "--card", std::to_string(cards_[0]), "--root",
                                 root_.path().string(), "--port", "0"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        server_ = std::make_unique<Child>(argv);
        ASSERT_TRUE(server_->WaitFor("\n", 30000)) << server_->output();
        port_ = ListeningPort(*server_);
        ASSERT_NE(port_, 0) << server_->output();
        url_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
        if (h_ != nullptr) ZmuT5Close(h_);
        if (!server_) return;
        EXPECT_TRUE(server_->EndsOn(SIGTERM, 30000)) << "the service ends on SIGTERM";
    }
    // A raw connection, closed at the end of the test; `receive_buffer` > 0 sets its size.
    int Connect(int receive_buffer = 0) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        fds_.push_back(fd);
        return fd;
    }
    static void SendAll(int fd, const std::string& text) {
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // The next answer on `fd` (its body as long as its Content-Length says); an empty status when
    // the connection ends first or nothing comes within a generous bound.
    Answer Next(int fd) {
        std::string& in = pending_[fd];
        std::size_t head_end;
        while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
            if (!More(fd, in)) return {};
        Answer a;
        a.head = in.substr(0, head_end + 2);
        a.status = a.head.substr(0, a.head.find("\r\n"));
        const auto at = a.head.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(a.head.substr(at + 16));
        while (in.size() < head_end + 4 + length)
            if (!More(fd, in)) return {};
        a.body = in.substr(head_end + 4, length);
        in.erase(0, head_end + 4 + length);
        return a;
    }
    // Whether the service ends the connection (after any answers still to read).
    bool Ends(int fd) {
        std::string& in = pending_[fd];
        while (More(fd, in)) {
        }
        return ended_;
    }
    // The service's resident memory in bytes.
    std::size_t Resident() const {
        std::ifstream status("/proc/" + std::to_string(server_->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
        return 0;
    }
    // Polls `done` every 50 ms, at most `tries` times; its last result.
    template <class Done>
    static bool Eventually(Done done, int tries = 600) {
        for (int i = 0; i < tries; ++i) {
            if (done()) return true;
            usleep(50000);
        }
        return done();
    }
    // A stream of `name` opened through the library (for reading unless `mode` says otherwise).
    std::int64_t OpenStream(const char* name, const char* mode = "rb") {
        if (h_ == nullptr) {
            EXPECT_EQ(ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h_), 0);
            ZMUT5_SetDllErrorRoutine(h_, &Quiet);
        }
        return fopenX(h_, name, mode);
    }
    static int32_t Quiet(int32_t, const char*) { return 0; }
    // Sends `text` on `fd` in pieces until all is sent or an answer comes first (a head refused
    // before its body): that answer, else an empty status.
    Answer SendUnlessAnswered(int fd, const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 30000) != 1) return {};
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return Next(fd);
            const ssize_t n =
                send(fd, text.data() + sent, std::min<std::size_t>(text.size() - sent, 65536),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return Next(fd);
            sent += static_cast<std::size_t>(n);
        }
        return {};
    }
    // The service started with `extra` and no quarantine of freed memory: in the sanitized build
    // AddressSanitizer keeps freed blocks, which count as resident memory; without them the
    // resident size shows what the service itself keeps.
    void StartWithoutQuarantine(const std::vector<std::string>& extra) {
        const char* had = std::getenv("ASAN_OPTIONS");
        const std::string kept = had != nullptr ? had : "";
        setenv("ASAN_OPTIONS",
               (kept.empty() ? "" : kept + ":").append("quarantine_size_mb=0").c_str(), 1);
        Start(extra);
        if (had != nullptr)
            setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    // The service's resident memory at its peak so far, in bytes.
    std::size_t Peak() const {
        std::ifstream status("/proc/" + std::to_string(server_->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
        return 0;
    }
    // Whether the service's process still runs.
    bool ServiceRuns() const { return waitpid(server_->pid(), nullptr, WNOHANG) == 0; }

    ClaimedCards cards_{1};
    TempDir root_;
    std::unique_ptr<Child> server_;
    int port_ = 0;
    std::string url_;
    ZmuT5XConnection* h_ = nullptr;

  private:
    bool More(int fd, std::string& in) {
        pollfd p{fd, POLLIN, 0};
        char buffer[65536];
        ended_ = false;
        if (poll(&p, 1, 30000) != 1) return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        in.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    std::vector<int> fds_;
    std::map<int, std::string> pending_;
    bool ended_ = false;
};

// Requests sent back to back on one kept-alive connection, before any answer: each is carried
// out and answered, in the order sent, whether they arrive in one piece or the next one's head
// is cut. Two reads of two bytes, a seek to the start and a read again: "AB", "CD", 0, "AB".
TEST_F(ServiceHttp, RequestsSentBackToBackAreAllAnsweredInOrder) {
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    Start();
    const struct {
        const char* name;
        std::size_t cut;  // where the bytes are split in two sends (0: one send)
    } kCases[] = {{"in one piece", 0}, {"the second head cut", 1}, {"the second body cut", 2}};
    for (const auto& c : kCases) {
        const std::int64_t s = OpenStream("f.txt");
        ASSERT_NE(s, 0);
        const std::string first = Read(s, 2);
        const std::string all = first + Read(s, 2) + Seek(s, 0) + Read(s, 2);
        const std::size_t cut = c.cut == 1   ? first.size() + 20
                                : c.cut == 2 ? first.size() + 250
                                             : all.size();
        const int fd = Connect();
        SendAll(fd, all.substr(0, cut));
        if (cut < all.size()) {
            usleep(20000);
            SendAll(fd, all.substr(cut));
        }
        const char* kExpected[] = {"QUI=", "Q0Q=", ">0<", "QUI="};
        for (int i = 0; i < 4; ++i) {
            const Answer a = Next(fd);
            EXPECT_EQ(a.status, "HTTP/1.1 200 OK") << c.name << ", answer " << i;
            EXPECT_NE(a.body.find(kExpected[i]), std::string::npos)
                << c.name << ", answer " << i << ": " << a.body.substr(0, 800);
        }
    }
}

// A head whose body length is impossible or not given, or whose body comes in chunks, gets its
// HTTP status and the connection closes after it.
TEST_F(ServiceHttp, AnImpossibleBodyLengthGetsItsStatus) {
    Start();
    const std::string head =
        "POST /zmut5X HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n";
    const struct {
        const char* fields;
        const char* status;
    } kCases[] = {
        {"Content-Length: -5\r\n", "HTTP/1.1 400 "},
        {"Content-Length: abc\r\n", "HTTP/1.1 400 "},
        {"Content-Length: 12x\r\n", "HTTP/1.1 400 "},
        {"Content-Length: \r\n", "HTTP/1.1 400 "},
        {"Content-Length: 10\r\nContent-Length: 12\r\n", "HTTP/1.1 400 "},
        {"Content-Length: 99999999999999999999999\r\n", "HTTP/1.1 413 "},
        {"Content-Length: 67108865\r\n", "HTTP/1.1 413 "},
        {"Transfer-Encoding: chunked\r\n", "HTTP/1.1 501 "},
        {"", "HTTP/1.1 411 "},
    };
    for (const auto& c : kCases) {
        const int fd = Connect();
        SendAll(fd, head + c.fields + "\r\n" + "a\r\n<x/>\r\n0\r\n\r\n");
        const Answer a = Next(fd);
        EXPECT_EQ(a.status.substr(0, 13), c.status) << c.fields;
        EXPECT_TRUE(Ends(fd)) << c.fields;
    }
}

// The answer head's Keep-Alive states the wait for the next request in seconds.
TEST_F(ServiceHttp, TheKeepAliveHeadStatesTheWaitInSeconds) {
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    Start({"--idle-limit", "7000"});
    const std::int64_t s = OpenStream("f.txt");
    ASSERT_NE(s, 0);
    const int fd = Connect();
    SendAll(fd, Read(s, 2));
    const Answer a = Next(fd);
    EXPECT_EQ(a.status, "HTTP/1.1 200 OK");
    EXPECT_NE(a.head.find("Keep-Alive: timeout=7,"), std::string::npos) << a.head;
}

// Two clients ask for answers of 12 MiB and never read them. They hold their user's part of the
// service's answer budget (50 MiB: a user holds no more than it leaves free), so a third answer as
// large is refused with a Server fault; their connections are reset once a send has waited its
// limit, and the memory the answers held comes back, as does the budget: the third client's read
// is then served.
TEST_F(ServiceHttp, AClientThatNeverReadsLosesItsConnectionAndItsMemory) {
    std::ofstream(root_ / "big.bin") << std::string(13 * kMiB, 'b');
    {
        // In the sanitized build AddressSanitizer keeps freed blocks in a quarantine, which counts
        // as resident memory; without it the resident size shows what the service itself keeps.
        const char* had = std::getenv("ASAN_OPTIONS");
        const std::string kept = had != nullptr ? had : "";
        setenv("ASAN_OPTIONS",
               (kept.empty() ? "" : kept + ":").append("quarantine_size_mb=0").c_str(), 1);
        Start({"--send-limit", "3000", "--answer-limit", "6000", "--answer-budget",
               std::to_string(50 * kMiB)});
        if (had != nullptr)
            setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    const std::int64_t warm = OpenStream("big.bin");
    const std::int64_t s1 = OpenStream("big.bin"), s2 = OpenStream("big.bin"),
                       s3 = OpenStream("big.bin");
    ASSERT_TRUE(warm != 0 && s1 != 0 && s2 != 0 && s3 != 0);
    // A reading client first: the service's memory once a large answer came and went.
    {
        const int fd = Connect();
        SendAll(fd, Read(warm, 13 * kMiB));
        ASSERT_EQ(Next(fd).status, "HTTP/1.1 200 OK");
        close(fd);
    }
    usleep(200000);
    const std::size_t before = Resident();
    std::vector<int> silent;
    for (std::int64_t s : {s1, s2}) {
        silent.push_back(Connect(16384));
        SendAll(silent.back(), Read(s, 12 * kMiB));
    }
    ASSERT_TRUE(Eventually([&] { return Resident() >= before + 20 * kMiB; }))
        << "both answers are held";
    const int third = Connect();
    SendAll(third, Read(s3, 12 * kMiB));
    const Answer refused = Next(third);
    EXPECT_EQ(refused.status, "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(refused.body.find("answer bytes"), std::string::npos) << refused.body.substr(0, 400);
    for (int fd : silent) {
        EXPECT_TRUE(Eventually([fd] {
            tcp_info info{};
            socklen_t n = sizeof info;
            return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 &&
                   info.tcpi_state == TCP_CLOSE;
        })) << "a client that never reads keeps its connection";
    }
    EXPECT_TRUE(Eventually([&] { return Resident() < before + 4 * kMiB; }))
        << "the service keeps " << (Resident() - before) / kMiB << " MiB of answers nobody read";
    const int again = Connect();
    SendAll(again, Read(s3, 12 * kMiB));
    EXPECT_EQ(Next(again).status, "HTTP/1.1 200 OK") << "the budget came back";
}

// A body ends where its Content-Length says. One that ends inside a value (a read of "12" bytes cut
// after its "1") is not completed from the bytes that follow it, and one whose XML is not closed
// within its length is answered 400 at once, not at the request's limit (10 minutes here): the
// stream is left where it was, and a read of two bytes afterwards still gives "AB".
TEST_F(ServiceHttp, ABodyEndsWhereItsLengthSays) {
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    Start({"--request-limit", "600000"});
    const std::int64_t s = OpenStream("f.txt");
    ASSERT_NE(s, 0);
    const std::string whole = Read(s, 12);
    const std::size_t body_at = whole.find("\r\n\r\n") + 4;
    const struct {
        const char* name;
        std::string ends_after;  // the body's last bytes
        bool rest_follows;       // the bytes after the body's end are sent with it
    } kCases[] = {
        {"the length ends inside a value", "<n xsi:type=\"xsd:int\">1", true},
        {"the XML is not closed within the length", "</n>", false},
    };
    for (const auto& c : kCases) {
        const std::size_t end = whole.find(c.ends_after, body_at) + c.ends_after.size();
        std::string head = whole.substr(0, body_at);
        const auto at = head.find("Content-Length: ") + 16;
        head.replace(at, head.find("\r\n", at) - at, std::to_string(end - body_at));
        const int fd = Connect();
        SendAll(fd, head + whole.substr(body_at, end - body_at) +
                        (c.rest_follows ? whole.substr(end) : ""));
        const Answer a = Next(fd);
        EXPECT_EQ(a.status, "HTTP/1.1 400 Bad Request") << c.name << ": " << a.body.substr(0, 400);
        EXPECT_TRUE(Ends(fd)) << c.name;
        const int again = Connect();
        SendAll(again, Read(s, 2));
        const Answer read = Next(again);
        EXPECT_NE(read.body.find(">QUI=<"), std::string::npos)
            << c.name << ": " << read.body.substr(0, 800);
        SendAll(again, Seek(s, 0));
        EXPECT_EQ(Next(again).status, "HTTP/1.1 200 OK");
    }
}

// 24 clients send fwriteX bodies of 6.7 MiB each (5 MiB of bytes), all but their last 5 bytes, to
// a service whose request budget is 64 MiB. A body counts twice its length and a user holds at
// most half the budget, so two bodies are taken and the other 22 heads are answered 503 with
// Retry-After before their bodies are read; a body the budget could never hold (40 MiB) is 413.
// Meanwhile the service's resident memory stays within the budget and a margin of 16 MiB, a normal
// client's read is answered, and once the held clients are gone a large body is taken again.
TEST_F(ServiceHttp, LargeBodiesBeyondTheRequestBudgetAreRefusedAtTheirHead) {
    constexpr std::size_t kBudget = 64 * kMiB, kMargin = 16 * kMiB, kBody = 5 * kMiB;
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    StartWithoutQuarantine({"--request-budget", std::to_string(kBudget)});
    const std::int64_t r = OpenStream("f.txt"), w = OpenStream("w.bin", "wb");
    ASSERT_TRUE(r != 0 && w != 0);
    const LargeWrite write = Write(w, kBody);
    const auto write_whole = [&] {
        const int fd = Connect();
        const Answer refused = SendUnlessAnswered(fd, write.head + write.body);
        return refused.status.empty() ? Next(fd).status : refused.status;
    };
    ASSERT_EQ(write_whole(), "HTTP/1.1 200 OK") << "a body within the budget is taken";
    usleep(200000);
    const std::size_t before = Resident();
    std::vector<int> held;
    for (int i = 0; i < 24; ++i) {
        const int fd = Connect();
        const Answer a =
            SendUnlessAnswered(fd, write.head + write.body.substr(0, write.body.size() - 5));
        if (a.status.empty()) {
            held.push_back(fd);
            continue;
        }
        EXPECT_EQ(a.status, "HTTP/1.1 503 Service Unavailable") << "client " << i;
        EXPECT_NE(a.head.find("\r\nRetry-After: "), std::string::npos) << a.head;
    }
    EXPECT_EQ(held.size(), 2u) << "bodies taken beyond the user's half of the budget";
    std::size_t peak = 0;
    for (int i = 0; i < 20; ++i, usleep(50000)) peak = std::max(peak, Resident());
    EXPECT_LE(peak, before + kBudget + kMargin)
        << "the service holds " << (peak - before) / kMiB << " MiB more";
    const int normal = Connect();
    SendAll(normal, Read(r, 2));
    const Answer read = Next(normal);
    EXPECT_EQ(read.status, "HTTP/1.1 200 OK");
    EXPECT_NE(read.body.find(">QUI=<"), std::string::npos) << read.body.substr(0, 800);
    const int never = Connect();
    SendAll(never, Write(w, 30 * kMiB).head);
    EXPECT_EQ(Next(never).status, "HTTP/1.1 413 Content Too Large") << "a body of 40 MiB";
    for (int fd : held) shutdown(fd, SHUT_RDWR);
    EXPECT_TRUE(Eventually([&] { return write_whole() == "HTTP/1.1 200 OK"; }, 100))
        << "the budget came back";
}

// Four clients each send a body of 65,000 bytes that declares 40 arrays of 65,000 structures
// (15.6 MB each, were they allocated as declared) and carries a few hundred empty items in each,
// all but its last bytes, and hold it open. The service allocates only the items the bodies carry,
// so its memory stays under 400 MB at its peak, and a normal read is answered meanwhile.
TEST_F(ServiceHttp, SmallBodiesThatDeclareHugeArraysTakeOnlyWhatTheyCarry) {
    constexpr std::size_t kPeakBound = 400u * 1000 * 1000;
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    StartWithoutQuarantine({});
    const std::int64_t r = OpenStream("f.txt");
    ASSERT_NE(r, 0);
    const std::string body = HugeArrays(40, 65000);
    for (int i = 0; i < 4; ++i) {
        const int fd = Connect();
        const Answer a = SendUnlessAnswered(fd, body.substr(0, body.size() - 40));
        EXPECT_TRUE(a.status.empty()) << "client " << i << ": " << a.status;
        for (int k = 0; k < 10; ++k, usleep(50000))
            ASSERT_LE(Peak(), kPeakBound)
                << "client " << i << ": the service took " << Peak() / kMiB << " MiB";
    }
    const int normal = Connect();
    SendAll(normal, Read(r, 2));
    const Answer read = Next(normal);
    EXPECT_EQ(read.status, "HTTP/1.1 200 OK");
    EXPECT_NE(read.body.find(">QUI=<"), std::string::npos) << read.body.substr(0, 800);
    EXPECT_LE(Peak(), kPeakBound) << "the service took " << Peak() / kMiB << " MiB";
    RecordProperty("service_peak_mib", static_cast<int>(Peak() / kMiB));
}

// What reading a body allocates counts against the request budget (16 MiB here, 8 MiB of it one
// user's at most): a body of 65,000 bytes whose arrays' items take about 5 MB is taken and held; a
// second one while the first is held passes the user's share now and is answered 503 with
// Retry-After; once the first is gone, a body of 200,000 bytes whose items would take about 15 MB,
// more than one user may ever hold, is answered 413.
TEST_F(ServiceHttp, ABodyWhoseReadingPassesTheBudgetGetsItsStatus) {
    StartWithoutQuarantine({"--request-budget", std::to_string(16 * kMiB)});
    const std::string held = HugeArrays(40, 65000);
    const int first = Connect();
    EXPECT_TRUE(SendUnlessAnswered(first, held.substr(0, held.size() - 40)).status.empty())
        << "the first body is taken";
    usleep(200000);
    const auto answer_to = [&](const std::string& text) {
        const int fd = Connect();
        const Answer early = SendUnlessAnswered(fd, text);
        return early.status.empty() ? Next(fd) : early;
    };
    const Answer busy = answer_to(held.substr(0, held.size() - 40));
    ASSERT_EQ(busy.status, "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(busy.head.find("\r\nRetry-After: "), std::string::npos) << busy.head;
    shutdown(first, SHUT_RDWR);
    // Once the service has let the first body go (it may still be closing it), the large one,
    // sent again after each 503 as its Retry-After says.
    const std::string large = HugeArrays(120, 200000);
    std::string status;
    for (int i = 0; i < 30 && (status.empty() || status == "HTTP/1.1 503 Service Unavailable");
         ++i) {
        if (i > 0) sleep(1);
        status = answer_to(large.substr(0, large.size() - 40)).status;
    }
    EXPECT_EQ(status, "HTTP/1.1 413 Content Too Large");
}

// A character reference that names no character of the service's 8-bit text, in a file name, is
// a Client fault, never a name cut short at a NUL (or read with another character) and success:
// no file is made. A reference to a character the text has gives that character.
TEST_F(ServiceHttp, ACharacterReferenceToNoCharacterIsAFault) {
    Start();
    constexpr const char* kFault = "HTTP/1.1 500 Internal Server Error";
    const struct {
        const char* name;
        const char* status;
        bool our_fault;  // the Client fault of a reference to no character (else the engine's
                         // status)
    } kCases[] = {
        {"a&#0;b", kFault, true},
        {"a&#x0;b", kFault, true},
        {"a&#x100;b", kFault, true},
        {"a&#xD800;b", kFault, true},
        {"a&#99999999999;b", kFault, true},
        {"a&#;b", kFault, true},
        {"a&#x;b", kFault, true},
        {"a&#1;b", kFault, true},
        {"a&#x41b", "HTTP/1.1 400 Bad Request", false},  // not closed before the end tag: no XML
        {"a&#65;b", "HTTP/1.1 200 OK", false},
        {"c&amp;d", "HTTP/1.1 200 OK", false},
    };
    for (const auto& c : kCases) {
        const int fd = Connect();
        SendAll(fd, Request("fopenX", Field("filename", "xsd:string", c.name) +
                                          Field("mode", "xsd:string", "a")));
        const Answer a = Next(fd);
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_EQ(
            a.body.find("character reference names no 8-bit text character") != std::string::npos,
            c.our_fault)
            << c.name << ": " << a.body.substr(0, 800);
    }
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(root_.path()))
        made.push_back(e.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"aAb", "c&d"}));
}

// 50,000 opens without a close, from eight client threads, each open on a connection of its own
// (a fault ends its connection): a user holds at most 256 remote handles, the opens past them are
// answered with a Server fault that says so, and the service's memory grows by less than 4 MiB
// over the last 48,000. A closed handle makes room for a new one.
TEST_F(ServiceHttp, FiftyThousandOpensAreRefusedPastTheUsersHandles) {
    constexpr int kOpens = 50000, kWarmUp = 2000, kThreads = 8, kBound = 256;
    StartWithoutQuarantine({});
    const std::string open =
        Request("ZmuT5Open", Field("DeviceFileName", "xsd:string", "/dev/zmut5/c/0"));
    std::atomic<int> next{0}, opened{0}, refused{0}, other{0};
    std::mutex kept_lock;
    std::string kept;
    const auto dial = [this] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    };
    const auto flood = [&](int count) {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            const int fd = dial();
            const std::string answer = Exchange(fd, open);
            close(fd);
            const std::string handle = ValueOf(answer, "hndl");
            if (answer.rfind("HTTP/1.1 200 OK", 0) == 0 && !handle.empty() && handle != "0") {
                ++opened;
                std::lock_guard<std::mutex> g(kept_lock);
                kept = handle;
            } else if (answer.find("as many remote handles as it may (256)") != std::string::npos) {
                ++refused;
            } else {
                ++other;
            }
        }
    };
    const auto run = [&](int count) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(flood, count);
        for (auto& t : threads) t.join();
    };
    // The first 2,000 opens: the service's threads and the allocator's caches have come and gone
    // many times before its memory is measured.
    run(kWarmUp);
    next = kWarmUp;  // each thread took one number past them
    usleep(200000);
    const std::size_t before = Resident();
    run(kOpens);
    EXPECT_EQ(opened, kBound);
    EXPECT_EQ(refused, kOpens - kBound);
    EXPECT_EQ(other, 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own records grow by about 160 bytes for every connection thread the
    // service ran (the plain build's service stays flat from the 10,000th open to the 90,000th).
    constexpr std::size_t kInstrumentation = 256 * static_cast<std::size_t>(kOpens - kWarmUp);
#else
    constexpr std::size_t kInstrumentation = 0;
#endif
    EXPECT_LT(Resident(), before + 4 * kMiB + kInstrumentation)
        << "the service grew by " << (Resident() - before) / kMiB << " MiB";
    RecordProperty("service_growth_kib", static_cast<int>((Resident() - before) / 1024));
    EXPECT_EQ(ValueOf(Exchange(Connect(), Request("ZmuT5Close", Field("hndl", "xsd:long", kept))),
                      "result"),
              "0");
    const std::string handle = ValueOf(Exchange(Connect(), open), "hndl");
    EXPECT_TRUE(!handle.empty() && handle != "0") << "a closed handle makes room";
}

// A handle unused for the handle limit (1 s here) is closed: a call with it is then refused as
// one with an unknown handle, and the user may open as many handles as before.
TEST_F(ServiceHttp, AnUnusedHandleTimesOut) {
    Start({"--handle-limit", "1000"});
    const std::string open =
        Request("ZmuT5Open", Field("DeviceFileName", "xsd:string", "/dev/zmut5/c/0"));
    const auto start = [&](const std::string& handle) {
        return Exchange(
            Connect(),
            Request("InitZmuSystem", Field("hndl", "xsd:long", handle) +
                                         Field("SystemFileName", "xsd:string", "missing.dat")));
    };
    const auto open_all = [&] {
        const int fd = Connect();
        int n = 0;
        for (int i = 0; i < 300; ++i) n += ValueOf(Exchange(fd, open), "hndl") != "" ? 1 : 0;
        return n;
    };
    const std::string handle = ValueOf(Exchange(Connect(), open), "hndl");
    ASSERT_FALSE(handle.empty());
    EXPECT_EQ(ValueOf(start(handle), "result"), "20") << "a system-data file that is not there";
    EXPECT_EQ(open_all(), 255) << "the user's handles besides the first";
    usleep(1500000);
    EXPECT_NE(start(handle).find("unknown handle"), std::string::npos)
        << "a handle unused for its limit";
    EXPECT_EQ(open_all(), 256) << "the handles that timed out make room";
}

// The address-space test exists in the plain build only (`make test` outside CI):
// AddressSanitizer reserves terabytes of address space for its shadow, so no limit
// can be set on an instrumented service.
#if !defined(__SANITIZE_ADDRESS__)
// The service under an address-space limit of 1.5 GiB with a request budget far beyond it: ten
// clients send fwriteX bodies of 63 MiB (47 MiB of bytes), all but their last 5 bytes, more than
// the limit lets the service hold (it decodes about 95 MB of each). Requests whose memory cannot be
// had end with their connection; the service lives on and answers a normal read.
TEST_F(ServiceHttp, MemoryThatCannotBeHadEndsTheRequestNotTheService) {
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    Start({"--request-budget", std::to_string(std::size_t{64} << 30)},
          {"/usr/bin/prlimit", "--as=1610612736"});
    const std::int64_t r = OpenStream("f.txt"), w = OpenStream("w.bin", "wb");
    ASSERT_TRUE(r != 0 && w != 0);
    const LargeWrite write = Write(w, 47 * kMiB);
    std::vector<int> fds;
    for (int i = 0; i < 10; ++i) {
        fds.push_back(Connect());
        const Answer a = SendUnlessAnswered(
            fds.back(), write.head + write.body.substr(0, write.body.size() - 5));
        EXPECT_TRUE(a.status.empty()) << "client " << i << ": " << a.status;
        ASSERT_TRUE(ServiceRuns()) << "client " << i << ": " << server_->output();
    }
    const int normal = Connect();
    SendAll(normal, Read(r, 2));
    const Answer read = Next(normal);
    EXPECT_EQ(read.status, "HTTP/1.1 200 OK");
    EXPECT_NE(read.body.find(">QUI=<"), std::string::npos) << read.body.substr(0, 800);
    EXPECT_TRUE(ServiceRuns()) << server_->output();
    for (int fd : fds) shutdown(fd, SHUT_RDWR);
}
#endif

// The accept loop (the service's first thread) only accepts: the peer of a connection is looked
// up on the connection's own thread, by asking the kernel for the one socket (a netlink socket),
// and the kernel's TCP socket table is never read. Traced with strace while clients call.
TEST_F(ServiceHttp, PeersAreFoundOffTheAcceptLoop) {
    std::ofstream(root_ / "f.txt") << "ABCDEF";
    Start();
    const std::int64_t s = OpenStream("f.txt");
    ASSERT_NE(s, 0);
    const std::string trace = (root_ / "trace.txt").string();
    Child strace({"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                  "trace=accept,accept4,socket,openat,readlink", "-p",
                  std::to_string(server_->pid())});
    const auto traced = [&] {
        std::ifstream in(trace);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto call = [&] {
        const int fd = Connect();
        SendAll(fd, Read(s, 2) + Seek(s, 0));
        EXPECT_EQ(Next(fd).status, "HTTP/1.1 200 OK");
        EXPECT_EQ(Next(fd).status, "HTTP/1.1 200 OK");
        shutdown(fd, SHUT_RDWR);
    };
    ASSERT_TRUE(Eventually(
        [&] {
            call();
            return traced().find("accept") != std::string::npos;
        },
        200))
        << "strace did not attach: " << strace.output();
    for (int i = 0; i < 5; ++i) call();
    ASSERT_TRUE(strace.EndsOn(SIGINT, 30000));
    const std::string main_thread = std::to_string(server_->pid()) + " ";
    std::istringstream lines(traced());
    int lookups_elsewhere = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("/proc/net/tcp"), std::string::npos) << line;
        const bool looks_up =
            line.find("AF_NETLINK") != std::string::npos || line.find("/fd") != std::string::npos;
        if (line.rfind(main_thread, 0) == 0)
            EXPECT_FALSE(looks_up) << "in the accept loop: " << line;
        else
            lookups_elsewhere += line.find("AF_NETLINK") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(lookups_elsewhere, 5) << "each connection's thread asks the kernel for its peer";
}

}  // namespace
