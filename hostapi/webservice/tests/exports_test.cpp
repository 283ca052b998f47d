// libzmut5x.so as programs use it: exactly its plain C exports, the connection exports against
// the scripted peer (open, close, the open's results, the error routine), and the error reports
// with their texts as the library shows them (its default reporter writes them to standard error).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "zmu/host/testing/exports.h"
#include "zmu/win/version_note.h"
#include "zmut5x.h"

namespace {

using zmu::host::testing::DefinedDynamicSymbols;
using zmu::host::testing::ScriptNames;
using zmu::zmut5x::testing::Envelope;
using zmu::zmut5x::testing::FaultEnvelope;
using zmu::zmut5x::testing::LoopbackPeer;

// Compares two sets, the symbols the built library defines and the names in its link map, so a
// missing export and a stray extra one both fail.
TEST(Zmut5xExports, ExactlyTheListedPlainCNames) {
    const std::set<std::string> exported = DefinedDynamicSymbols(ZMUT5X_LIBRARY);
    // An empty set ends the test here, before the comparisons that would have nothing to say about
    // it.
    ASSERT_FALSE(exported.empty());
    // The count is pinned apart from the comparison below: 9 + 201 + 11 = 221. A name dropped from
    // the map and the library together would still leave the two sets equal, and this line catches
    // it. Adding an export therefore means changing this number too.
    EXPECT_EQ(ScriptNames(ZMUT5X_MAP).size(),
              221u);  // 9 of the connection, 201 commands, 11 file exports
    EXPECT_EQ(exported, ScriptNames(ZMUT5X_MAP));
}

TEST(Zmut5xExports, TheLibraryCarriesItsVersionNote) {
    // Each lookup is asserted before its result is dereferenced, because a missing note or key has
    // to end the test rather than reach the `*` in the next line.
    const auto note = zmu::win::read_version_note(ZMUT5X_LIBRARY);
    ASSERT_TRUE(note.has_value());
    const std::string* name = note->find("OriginalFileName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "libzmut5x.so");
    const std::string* version = note->find("FileVersion");
    ASSERT_NE(version, nullptr);
    // 2.60 as the development environment that loads the library: its version check compares the
    // first two numbers.
    EXPECT_EQ(*version, "2.60.0.0");
}

// What the library writes to standard error while `run` runs.
template <class Run>
std::string StandardError(Run run) {
    // Text already buffered for stderr goes out before the descriptor is switched, otherwise it
    // would land in the capture file.
    std::fflush(stderr);
    // mkstemp replaces the six X in place, so this has to be a writable array; the unlink at the
    // end uses the name it made.
    char path[] = "/tmp/zmut5x-stderr-XXXXXX";
    const int fd = mkstemp(path);
    // The swap happens at descriptor 2, not at the stdio stream, so output from inside the shared
    // library is caught however it is written. The duplicate in `saved` is what brings the real
    // standard error back.
    const int saved = dup(2);
    dup2(fd, 2);
    run();
    // This flush has to come before the restore, or text still buffered would go to the real
    // standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    // After dup2, `fd` and descriptor 2 shared one file offset, which the captured output moved to
    // the end. Without this seek the read would find nothing.
    lseek(fd, 0, SEEK_SET);
    // Ends on 0 at the end of the file and equally on -1 after a read error.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

// Each row holds a call and the exact text it must produce. Code 0 prints nothing, a code without
// a text of its own gives the "not classified" line with its number, and a null file name appears
// as an empty one, which leaves two spaces between the dashes for code 22.
TEST(Zmut5xReports, TextsOfTheCodes) {
    const std::string box = "ZMU-T5 error message: ";
    const struct {
        std::function<void()> report;
        std::string shown;
    } cases[] = {
        {[] { txbfErrorReport(nullptr, "TASK.TSK", 0); }, ""},
        {[] { InitZmuErrorReport(nullptr, 0); }, ""},
        {[] { BootErrorReport(nullptr, "zrmos.elf", 0); }, ""},
        {[] { txbfErrorReport(nullptr, "TASK.TSK", 20); },
         box + "Error [20], File not found - TASK.TSK -!\n"},
        {[] { txbfErrorReport(nullptr, "TASK.TSK", 23); },
         box + "Error not classified here [23]!\n"},
        {[] { txbfErrorReport(nullptr, nullptr, 22); },
         box + "Error [22], Invalid File type -  -!\n"},
        {[] { InitZmuErrorReport(nullptr, 35); },
         box + "Initialisation Error [35]!\n\n - Error - 1 when mapping physical memory!, error\n"},
        {[] { InitZmuErrorReport(nullptr, 34); },
         box + "Initialisation Error [34]!\n\n - Driver \u00bbzqnmc\u00ab could not be opened!\n"},
        {[] { InitZmuErrorReport(nullptr, 30); }, box + "Error not classified here [30]!\n"},
        {[] { InitZmuErrorReport(nullptr, -1); }, box + "Error not classified here [-1]!\n"},
        {[] { BootErrorReport(nullptr, "zrmos.elf", 12); },
         box + "Boot Error [12]!\n\n - Unrecognised file format (not ELF) - zrmos.elf -!\n"},
        {[] { BootErrorReport(nullptr, "x", -7); }, box + "Error not classified here [-7]!\n"},
        {[] { WEP(0); }, "ZMUT5 status message: WEP()\n"},
    };
    // The call is made inside StandardError, not while the table is built, so each text is
    // captured alone. One mismatch does not stop the remaining rows.
    for (const auto& c : cases) EXPECT_EQ(StandardError(c.report), c.shown);
    // A long file name is shown whole.
    const std::string name(1000, 'n');
    EXPECT_EQ(StandardError([&] { BootErrorReport(nullptr, name.c_str(), 11); }),
              box + "Boot Error [11]!\n\n - File could not be opened - " + name + " -!\n");
    EXPECT_EQ(DllEntryPoint(nullptr, 0, nullptr), 1);
}

// Two elements are called `result`: the outer one wraps the structure, the inner one carries the
// status. The handle is a `long long` so that tests can send one wider than 32 bits.
std::string OpenReply(long long hndl, int result) {
    return Envelope("<zmut5api:doZmut5OpenResult><result><hndl>" + std::to_string(hndl) +
                    "</hndl><result>" + std::to_string(result) +
                    "</result></result></zmut5api:doZmut5OpenResult>");
}

// Global because the error routine is a plain function pointer without a context argument; a test
// has to clear it before it counts.
std::vector<std::pair<int, std::string>> g_reported;
// The name is copied into a std::string, so an entry does not depend on how long the library keeps
// the pointer valid.
int32_t Routine(int32_t status, const char* name) {
    g_reported.emplace_back(status, name);
    return 0;
}

TEST(Zmut5xConnection, OpenAndCloseCarryTheRemoteHandle) {
    LoopbackPeer peer;
    // 0x123456789 is 4886718345 and needs more than 32 bits. Cut to 32 bits it would be 591751049,
    // and the check on the close request would fail.
    peer.QueueXml(OpenReply(0x123456789LL, 0));
    peer.QueueXml(
        Envelope("<zmut5api:ZmuT5CloseResponse><result>0</result></zmut5api:ZmuT5CloseResponse>"));
    // The handle has to start as null: an open through a pointer that already holds one is
    // refused, as the second call shows.
    ZmuT5XConnection* h = nullptr;
    EXPECT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "/dev/zmut5/c/0", 5, &h), 0);
    ASSERT_NE(h, nullptr);
    ZmuT5XConnection* again = h;
    EXPECT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "/dev/zmut5/c/0", 5, &again), ZMUT5X_HANDLE_IN_USE);
    EXPECT_EQ(again, h);
    EXPECT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "/dev/zmut5/c/0", 5, nullptr),
              ZMUT5X_HANDLE_IN_USE);
    EXPECT_EQ(ZmuT5Close(h), 0);
    const auto requests = peer.Requests();
    // Two requests for four calls so far prove that both refused opens were turned down locally,
    // without reaching the peer. The assertion also guards the indexing below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(
        requests[0].find("<DeviceFileName xsi:type=\"xsd:string\">/dev/zmut5/c/0</DeviceFileName>"),
        std::string::npos);
    EXPECT_NE(requests[1].find("<hndl xsi:type=\"xsd:long\">4886718345</hndl>"), std::string::npos);
    EXPECT_EQ(ZmuT5Close(nullptr), ZMUT5X_NOT_OPEN);
}

// Replies that are no answer to an open (a fault, a foreign element, HTTP 404) give
// ZMUT5X_OPEN_FAILED, and a connection closed without a reply gives ZMUT5X_NOT_REACHED. A result
// from the service itself, here 17, is passed through unchanged.
TEST(Zmut5xConnection, AnOpenWithoutTheServicesAnswerIsAnError) {
    LoopbackPeer peer;
    const struct {
        const char* what;
        std::function<void()> script;
        std::int32_t result;
    } cases[] = {
        {"a server fault",
         [&] { peer.QueueXml(FaultEnvelope("SOAP-ENV:Server", "no device"), 500); },
         ZMUT5X_OPEN_FAILED},
        {"a client fault", [&] { peer.QueueXml(FaultEnvelope("SOAP-ENV:Client", "bad"), 500); },
         ZMUT5X_OPEN_FAILED},
        {"another element", [&] { peer.QueueXml(Envelope("<zmut5api:NoResponse/>")); },
         ZMUT5X_OPEN_FAILED},
        {"HTTP 404", [&] { peer.Queue({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}); },
         ZMUT5X_OPEN_FAILED},
        {"closed without an answer",
         [&] {
             peer.Queue({"", false, true});
         },
         ZMUT5X_NOT_REACHED},
        {"the service's own result", [&] { peer.QueueXml(OpenReply(0, 17)); }, 17},
    };
    for (const auto& c : cases) {
        c.script();
        // Counted after scripting and before the open. The limit of one more request at the end is
        // used up by the open, so a close that called the service would exceed it.
        const std::size_t before = peer.Requests().size();
        ZmuT5XConnection* h = nullptr;
        EXPECT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "dev", 5, &h), c.result) << c.what;
        ASSERT_NE(h, nullptr) << c.what;  // the record is handed out in every case
        EXPECT_EQ(ZmuT5Close(h), ZMUT5X_NOT_OPEN) << c.what;  // no remote handle: no call
        EXPECT_LE(peer.Requests().size(), before + 1) << c.what;
    }
    // Refused: 504, the handle handed out, no call at the close.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(zmu::zmut5x::testing::ClosedPort()) + "/";
    ZmuT5XConnection* h = nullptr;
    EXPECT_EQ(ZmuT5XOpen(refused.c_str(), 0, "dev", 5, &h), ZMUT5X_NOT_REACHED);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZmuT5Close(h), ZMUT5X_NOT_OPEN);
}

TEST(Zmut5xConnection, ConnectTimeOutGives504) {
    // A listener whose queue is full and never accepts: connects hang until the time-out.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, so the system picks a free one, and getsockname
    // reads it back for the URL.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // These connects take up the listener's queue. They are non-blocking because one that cannot
    // complete would otherwise hang the test itself, and their results are ignored for the same
    // reason.
    for (int i = 0; i < 4; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    ZmuT5XConnection* h = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // A negative time-out counts microseconds, so -200000 is 200 ms.
    EXPECT_EQ(ZmuT5XOpen(url.c_str(), 0, "dev", -200000, &h), ZMUT5X_NOT_REACHED);  // 200 ms
    const auto took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // The time is recorded, not checked, so a slow machine does not fail the test.
    RecordProperty("connect_timeout_200ms_took_ms", std::to_string(took.count()));
    EXPECT_EQ(ZmuT5Close(h), ZMUT5X_NOT_OPEN);
    for (int c : fillers) close(c);
    close(fd);
}

// Both rounds run the same failing close; the second removes the routine first and expects
// silence.
TEST(Zmut5xConnection, TheErrorRoutineHearsEveryFailedCallUntilReset) {
    LoopbackPeer peer;
    for (bool reset : {false, true}) {
        g_reported.clear();
        peer.QueueXml(OpenReply(5, 0));
        peer.QueueXml(FaultEnvelope("SOAP-ENV:Server", "busy"), 500);
        ZmuT5XConnection* h = nullptr;
        ASSERT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "dev", 5, &h), 0);
        EXPECT_EQ(ZMUT5_SetDllErrorRoutine(h, Routine), 0);
        if (reset) {
            EXPECT_EQ(ZMUT5_ResetDllErrorRoutine(h), 0);
        }
        // The service answers with a fault, yet the call returns 0, so the routine is the caller's
        // sole sign of the failure here.
        EXPECT_EQ(ZmuT5Close(h), 0);  // the reply's default
        if (reset) {
            EXPECT_TRUE(g_reported.empty());
        } else {
            ASSERT_EQ(g_reported.size(), 1u);
            // Status 2 stands for the server fault scripted above; a client fault is reported as 1
            // in the file tests.
            EXPECT_EQ(g_reported[0], std::make_pair(2, std::string("ZmuT5Close")));
        }
    }
}

}  // namespace

namespace {

// freadX counts the elements that arrived whole, not the count the service claims.
TEST(Zmut5xFiles, AReadCountsWhatArrivedNotWhatTheServiceClaims) {
    LoopbackPeer peer;
    peer.QueueXml(OpenReply(7, 0));
    // Takes the data and the claimed count separately, so that a reply can contradict itself.
    auto fread = [&](const char* base64, long long claimed) {
        peer.QueueXml(
            Envelope("<zmut5api:doResultFread><result xsi:type=\"zmut5api:ResultFread\"><buffer "
                     "xsi:type=\"xsd:unsignedByte\">" +
                     std::string(base64) + "</buffer><result xsi:type=\"xsd:long\">" +
                     std::to_string(claimed) + "</result></result></zmut5api:doResultFread>"));
    };
    ZmuT5XConnection* h = nullptr;
    ASSERT_EQ(ZmuT5XOpen(peer.url().c_str(), 0, "/dev/zmut5/c/0", 5, &h), 0);
    // The filler makes any byte written past the delivered data visible.
    std::vector<char> buffer(4096, '#');
    fread("YWI=", 4096);  // "ab"
    // The peer answers from its script, so 0x55 need not name an open stream. Two bytes arrived as
    // elements of one byte, so the result is 2 and not the claimed 4096.
    EXPECT_EQ(freadX(h, buffer.data(), 1, 4096, 0x55), 2);
    EXPECT_EQ(std::string(buffer.data(), 3), "ab#");
    fread("YWJj", 3);  // "abc": one whole element of two bytes
    // Three bytes hold one whole element of two, and the odd byte does not count: the smaller of 1
    // arrived and 3 claimed is 1.
    EXPECT_EQ(freadX(h, buffer.data(), 2, 3, 0x55), 1);
    fread("YWJj", 2);  // fewer claimed than arrived: the claim stands
    EXPECT_EQ(freadX(h, buffer.data(), 1, 3, 0x55), 2);
    peer.QueueXml(
        Envelope("<zmut5api:ZmuT5CloseResponse><result>0</result></zmut5api:ZmuT5CloseResponse>"));
    EXPECT_EQ(ZmuT5Close(h), 0);
}

}  // namespace
