// The test service's HTTP connection against raw clients: requests sent back to back on one
// connection are all carried out and answered in order; heads with an impossible Content-Length
// or a chunked body get their HTTP status; the answer head states the real wait for the next
// request; a client that never reads its answer loses its connection and the memory it held, and
// answers beyond the service's budget are refused rather than held.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "zmut5x.h"

namespace {

using namespace zmut5_test;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// One SOAP request of the service's wire form: operation `op` with the typed `fields`.
std::string Request(const std::string& op, const std::string& fields) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body><zmut5api:" + op +
        " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" + fields + "</zmut5api:" + op +
        "></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    return "POST /zmut5X HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Read(std::int64_t stream, std::size_t bytes) {
    return Request("freadX", "<stream xsi:type=\"xsd:long\">" + std::to_string(stream) +
                                 "</stream><size xsi:type=\"xsd:int\">1</size><n xsi:type=\"xsd:int\">" +
                                 std::to_string(bytes) + "</n>");
}

std::string Seek(std::int64_t stream, int offset) {
    return Request("fseekX", "<stream xsi:type=\"xsd:long\">" + std::to_string(stream) +
                                 "</stream><offset xsi:type=\"xsd:long\">" + std::to_string(offset) +
                                 "</offset><whence xsi:type=\"xsd:int\">0</whence>");
}

// One answer read off a connection: its status line, head and body.
struct Answer {
    std::string status, head, body;
};

class ServiceHttp : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{TESTSRV, "--card", std::to_string(cards_[0]), "--root", root_.path().string(),
                                      "--port", "0"};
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
        if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        fds_.push_back(fd);
        return fd;
    }
    static void SendAll(int fd, const std::string& text) {
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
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
    // A stream of `name` opened for reading through the library.
    std::int64_t OpenStream(const char* name) {
        if (h_ == nullptr) {
            EXPECT_EQ(ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h_), 0);
            ZMUT5_SetDllErrorRoutine(h_, &Quiet);
        }
        return fopenX(h_, name, "rb");
    }
    static int32_t Quiet(int32_t, const char*) { return 0; }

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
        const std::size_t cut = c.cut == 1 ? first.size() + 20 : c.cut == 2 ? first.size() + 250 : all.size();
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
            EXPECT_NE(a.body.find(kExpected[i]), std::string::npos) << c.name << ", answer " << i << ": " << a.body.substr(0, 800);
        }
    }
}

// A head whose body length is impossible or not given, or whose body comes in chunks, gets its
// HTTP status and the connection closes after it.
TEST_F(ServiceHttp, AnImpossibleBodyLengthGetsItsStatus) {
    Start();
    const std::string head = "POST /zmut5X HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n";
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
        setenv("ASAN_OPTIONS", (kept.empty() ? "" : kept + ":").append("quarantine_size_mb=0").c_str(), 1);
        Start({"--send-limit", "3000", "--answer-limit", "6000", "--answer-budget", std::to_string(50 * kMiB)});
        if (had != nullptr)
            setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    const std::int64_t warm = OpenStream("big.bin");
    const std::int64_t s1 = OpenStream("big.bin"), s2 = OpenStream("big.bin"), s3 = OpenStream("big.bin");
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
    ASSERT_TRUE(Eventually([&] { return Resident() >= before + 20 * kMiB; })) << "both answers are held";
    const int third = Connect();
    SendAll(third, Read(s3, 12 * kMiB));
    const Answer refused = Next(third);
    EXPECT_EQ(refused.status, "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(refused.body.find("answer bytes"), std::string::npos) << refused.body.substr(0, 400);
    for (int fd : silent) {
        EXPECT_TRUE(Eventually([fd] {
            tcp_info info{};
            socklen_t n = sizeof info;
            return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_state == TCP_CLOSE;
        })) << "a client that never reads keeps its connection";
    }
    EXPECT_TRUE(Eventually([&] { return Resident() < before + 4 * kMiB; }))
        << "the service keeps " << (Resident() - before) / kMiB << " MiB of answers nobody read";
    const int again = Connect();
    SendAll(again, Read(s3, 12 * kMiB));
    EXPECT_EQ(Next(again).status, "HTTP/1.1 200 OK") << "the budget came back";
}

}  // namespace
