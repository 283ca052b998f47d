// The test service's object codes on a virtual card, spoken to through the client proxy: before
// InitZmuSystem every object read and write is a fault (the service has no card yet, and an
// answer of 0 would be taken for a value); afterwards CD and CI variable 100, whose number is
// also the library's block-read form, are read and written as single variables. A request whose
// Content-Length ends inside its value never takes the bytes after it for the value. After it all
// the board stops on SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "proxy.h"
#include "test_support.h"

namespace {

using namespace zmut5_test;

// A board program on a card of its own with its system file, and the test service for it started
// with `extra` options.
struct CardService {
    explicit CardService(const std::vector<std::string>& extra = {}) {
        setenv("ZMU_VCARDS", card.c_str(), 1);
        Child parmake({PARMAKE, "ZMU7100", "SRV", "DIN"}, {}, root.path());
        if (parmake.Wait(60000) != 0) throw std::runtime_error("parmake: " + parmake.output());
        board = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "paced"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state.path().string()});
        if (!board->WaitFor("card " + card + " running", 60000))
            throw std::runtime_error("board: " + board->output());
        std::vector<std::string> argv{TESTSRV,  "--card", card, "--root", root.path().string(),
                                      "--port", "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server = std::make_unique<Child>(argv);
        if (!server->WaitFor("\n", 30000)) throw std::runtime_error("service: " + server->output());
        port = ListeningPort(*server);
        url = "http://127.0.0.1:" + std::to_string(port);
    }
    ClaimedCards cards{1};
    TempDir state, root;
    const std::string card = std::to_string(cards[0]);
    std::unique_ptr<Child> board, server;
    int port = 0;
    std::string url;
};

TEST(ServiceObjects, BeforeInitializationFaultsAfterItVariableHundredIsItself) {
    CardService service;
    Child& board = *service.board;
    const std::string& url = service.url;

    zmut5Xapi p;
    zmu::zmut5x::ApplyCallRules(p.soap, 10, false);
    p.soap_endpoint = url.c_str();
    zmut5api__doZmut5OpenResult open{};
    ASSERT_EQ(p.Call<zmut5api__ZmuT5Open>(const_cast<char*>("/dev/zmut5/c/0"), open), SOAP_OK);
    const LONG64 h = open.result.hndl;
    zmut5api__NoResponse none{};
    double d = -1;
    int i = -1;
    EXPECT_NE(p.Call<zmut5api__wrdblobject>(h, exCDSingle, 5, 7.5, none), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rddblobject>(h, exCDSingle, 5, d), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rdintobject>(h, exCISingle, 5, i), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rddblobject>(h, exRP, 0, d), SOAP_OK);

    zmut5api__doInitZmuSystemResponse init{};
    ASSERT_EQ(p.Call<zmut5api__InitZmuSystem>(h, const_cast<char*>("system.dat"), init), SOAP_OK);
    ASSERT_EQ(init.result.result, 0);
    for (const int index : {100, 5, 999}) {
        ASSERT_EQ(p.Call<zmut5api__wrdblobject>(h, exCDSingle, index, 9.25 + index, none), SOAP_OK)
            << index;
        ASSERT_EQ(p.Call<zmut5api__wrintobject>(h, exCISingle, index, 4000 + index, none), SOAP_OK)
            << index;
    }
    for (const int index : {100, 5, 999}) {
        ASSERT_EQ(p.Call<zmut5api__rddblobject>(h, exCDSingle, index, d), SOAP_OK) << index;
        EXPECT_EQ(d, 9.25 + index) << index;
        ASSERT_EQ(p.Call<zmut5api__rdintobject>(h, exCISingle, index, i), SOAP_OK) << index;
        EXPECT_EQ(i, 4000 + index) << index;
    }
    EXPECT_TRUE(board.EndsOn(SIGTERM, 30000)) << "the board stops on SIGTERM";
}

// What one raw HTTP exchange on a new connection to `port` gives back: the answer's bytes until
// the service closes (or 30 s pass without a byte).
std::string Exchange(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        for (ssize_t n; poll(&p, 1, 30000) == 1 && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

// A wrintobject of CI variable 6 whose Content-Length ends after the value's first digit "1",
// the rest ("11</val>...") sent with it: the body ends where its length says, so the request is
// answered 400 and variable 6 keeps the 5 written before, neither 1 nor 111.
TEST(ServiceObjects, AValueIsNeverCompletedFromBytesPastTheBodysEnd) {
    CardService service({"--request-limit", "600000"});
    zmut5Xapi p;
    zmu::zmut5x::ApplyCallRules(p.soap, 10, false);
    p.soap_endpoint = service.url.c_str();
    zmut5api__doZmut5OpenResult open{};
    ASSERT_EQ(p.Call<zmut5api__ZmuT5Open>(const_cast<char*>("/dev/zmut5/c/0"), open), SOAP_OK);
    const LONG64 h = open.result.hndl;
    zmut5api__doInitZmuSystemResponse init{};
    ASSERT_EQ(p.Call<zmut5api__InitZmuSystem>(h, const_cast<char*>("system.dat"), init), SOAP_OK);
    ASSERT_EQ(init.result.result, 0);
    zmut5api__NoResponse none{};
    ASSERT_EQ(p.Call<zmut5api__wrintobject>(h, exCISingle, 6, 5, none), SOAP_OK);

    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body><zmut5api:wrintobject "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><hndl "
        "xsi:type=\"xsd:long\">" +
        std::to_string(h) +
        "</hndl><object xsi:type=\"zmut5api:IntObjects\">exCISingle</object><an "
        "xsi:type=\"xsd:int\">6</an>"
        "<val "
        "xsi:type=\"xsd:int\">111</val></zmut5api:wrintobject></SOAP-ENV:Body></"
        "SOAP-ENV:Envelope>\r\n";
    const std::size_t length = body.find(">111<") + 2;
    const std::string answer =
        Exchange(service.port,
                 "POST /zmut5X HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                     std::to_string(length) + "\r\n\r\n" + body);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request")
        << answer.substr(0, 600);
    int value = -1;
    ASSERT_EQ(p.Call<zmut5api__rdintobject>(h, exCISingle, 6, value), SOAP_OK);
    EXPECT_EQ(value, 5) << "CI[6] taken from bytes past the body's end";
    EXPECT_TRUE(service.board->EndsOn(SIGTERM, 30000)) << "the board stops on SIGTERM";
}

}  // namespace
