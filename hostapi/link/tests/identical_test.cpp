// The same command script through libzmut4.so and through libkt4715.so, each against a fresh
// simulated controller: the controllers' logs are identical line for line, and so is everything
// the script read back. KT4715's differences on a controller that is missing or silent follow.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library.h"
#include "peer.h"
#include "t4process.h"

namespace zmu::testing {
namespace {

namespace fs = std::filesystem;

#pragma pack(push, 4)
// Packed, this is 40 + 4 + 4 = 48 bytes, which with the acknowledge byte in front make up the
// 49-byte identification reply queued in the last test.
struct OsInfo {
    char text[40];
    std::int32_t axes;
    std::int32_t loaded;
};
// Packing to 4 puts a at byte 4 and makes the struct 28 bytes; natural alignment on a 64-bit host
// would move a to byte 8 and give 32.
struct Recording {
    std::int32_t axis;
    double a, b;
    std::int32_t c, d;
};
#pragma pack(pop)
struct CommonRequest {
    std::int32_t offset, count;
    void* data;
};
using Record = std::array<std::uint8_t, 240>;

// The type of v decides how many bytes are written: 5.5 stores eight, 0x21 stores four. memcpy is
// needed because offsets such as 52 and 116 are not aligned for a double.
template <typename T>
void Put(Record& r, std::size_t at, T v) {
    std::memcpy(r.data() + at, &v, sizeof v);
}

// Runs the script; what it read, as bytes.
Bytes Script(const LinkLibrary& lib, std::int32_t base, const fs::path& sysdat) {
    Bytes seen;
    auto keep = [&seen](const void* p, std::size_t n) { Append(seen, p, n); };
    std::array<Record, 26> records{};
    OsInfo block{};
    std::int32_t model = 0;
    // This result must stay the first thing recorded: the test reads it back from the first four
    // bytes of what Script returns.
    PutInt(seen, lib("InitZmuSystem3", records.data(), &block, base, sysdat.c_str(), &model));
    PutInt(seen, model);
    Record& rec = records[2];
    Put(rec, 52, 5.5);    // jac
    Put(rec, 216, 0x21);  // digo
    lib("wrjac", rec.data());
    lib("wrdigo", rec.data());
    // The written 5.5 is wiped before the read, and rec is kept at the end, so a 5.5 found there
    // came from rdjac and is not left over from the write.
    Put(rec, 52, 0.0);
    lib("rdjac", rec.data());
    lib("rdap", records[3].data());
    lib("wrdigob", 2, 3, 1);
    PutInt(seen, lib("rddigob", 2, 3));
    std::int32_t list[] = {3, 2, 0, 3};
    Put(records[0], 116, 1.25);
    Put(records[3], 116, -4.0);
    lib("ra", list);
    lib("jr", list, records.data());
    lib("ja", list, records.data());
    lib("rdtp", records[3].data());
    // Axis 2, for example, has its target at byte 24 + 16 = 40, which is path[5], the value 12.
    double path[7] = {1, 2, 3, 10, 11, 12, 13};  // targets of axes 0..3 at 24 + 8k
    lib("mla", list, path);
    // Axis 3 has its value at byte 48 + 24 = 72, which is circle[9], so ten doubles are just
    // enough.
    double circle[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // values of axes 0..3 at 48 + 8k
    lib("mha", list, circle);
    lib("mcr", list, circle);
    lib("startcnct", 1);
    lib("stepcnct2", 2);
    std::uint8_t status[20];
    lib("rdcncts", 2, status);
    keep(status, sizeof status);
    std::int32_t ci[100] = {}, line = 0;
    double cd[100] = {};
    ci[5] = 55, cd[6] = 6.5;
    lib("wrci", 5, ci);
    lib("wrcd", 6, cd);
    std::memset(ci, 0, sizeof ci);
    lib("rdci", 100, ci);
    lib("rdcd", 6, cd);
    lib("getcnctsrclinenr", 1, &line);
    keep(ci, sizeof ci), keep(cd, sizeof cd), PutInt(seen, line);
    lib("wrledrd", 1);
    PutInt(seen, lib("rdledrd"));
    double over = 0.75;
    lib("wrtrovr", &over);
    over = 0;
    lib("rdtrovr", &over);
    PutDouble(seen, over);
    char text[64] = {};
    PutInt(seen, lib("getmsgstr", 3, text));
    PutInt(seen, lib("gettskstr", 0, text, 64));
    keep(text, sizeof text);
    std::int32_t sample = 0;
    PutInt(seen, lib("rdSampleTime", &sample));
    PutInt(seen, sample);
    lib("rs");
    std::vector<double> points(300, 0.125);
    lib("spvtd", 1, 100, points.data());  // 2400 bytes: more than one card-driver request
    std::vector<std::uint8_t> common(3000), back(3000);
    // The pattern wraps at eight bits (i = 20 gives 260, stored as 4) and repeats only after 256
    // bytes, so a piece put back at a wrong offset shows unless it is off by a multiple of 256.
    for (std::size_t i = 0; i < common.size(); ++i) common[i] = static_cast<std::uint8_t>(i * 13);
    CommonRequest w{100, 3000, common.data()}, r{100, 3000, back.data()};
    PutInt(seen, lib("wrcbcnct", &w));
    PutInt(seen, lib("rdcbcnct", &r));
    keep(back.data(), back.size());
    Recording rr{1, 0.5, 2.5, 3, 4};
    lib("lpr", &rr);
    rr = Recording{1, 0, 0, 0, 0};
    std::vector<double> values(1000);
    lib("rdlrpr", &rr, values.data());
    keep(&rr, sizeof rr), keep(values.data(), 8000);
    lib("wropout", 1, 77);
    PutInt(seen, lib("rdopout", 1));
    std::uint8_t answer[1024];
    PutInt(seen, lib("rdBlk", answer));
    std::vector<std::uint8_t> big(2500, 0x33);
    // The first two bytes hold the block's own length, low byte first: 0x09C4 is 2500, the size of
    // big.
    big[0] = 0xC4, big[1] = 0x09, big[2] = 40, big[3] = 0;
    lib("wrBlk", big.data());
    std::vector<double> cam(225, 0.5);
    lib("scp", 4, cam.data());
    std::int32_t axis = 2;
    double cv = 9.5;
    lib("wrcv", &axis, &cv);
    cv = 0;
    lib("rdcv", &axis, &cv);
    PutDouble(seen, cv);
    lib("gettimers", rec.data(), 1);
    keep(rec.data(), rec.size());
    keep(records[3].data(), 240);
    lib("ZmuClose");
    return seen;
}

TEST(IdenticalLogs, TheSameScriptThroughBothLibraries) {
    ClaimedBase claim;
    TempDir dir;
    const auto base = static_cast<std::int32_t>(claim.base());
    // A TRANSPUTER left in the environment would replace the base passed to the library.
    unsetenv("TRANSPUTER");
    const pid_t pid = fork();
    if (pid == 0) {
        // The child changes directory because the parent looks for system.dat in the temporary
        // one. It leaves through _exit so that it does not run the test process's exit handlers or
        // flush its copied output buffers.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(PARMAKE, PARMAKE, "ZMU9", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    const fs::path sysdat = dir.path() / "system.dat";
    ASSERT_TRUE(fs::exists(sysdat));
    std::vector<std::string> logs[2];
    Bytes seen[2];
    const char* paths[2] = {ZMUT4_LIBRARY, KT4715_LIBRARY};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(paths[k]);
        const fs::path own = dir.path() / std::to_string(k);
        fs::create_directories(own);
        // Each library gets a new controller with its own directory on the same base, so nothing
        // the first run stored can reach the second. The board is declared before the library and
        // therefore outlives it.
        T4Board board(claim.base(), own, {"--model", "ZMU-9"});
        LinkLibrary lib(paths[k]);
        seen[k] = Script(lib, base, sysdat);
        logs[k] = board.LogOnce("247 wrcv");
        board.Stop();
        // This replaces the log taken at wrcv, so the commands the script sends after it are
        // compared as well.
        logs[k] = board.Log();
    }
    // Two empty or very short logs would also be equal, so a minimum length is required first.
    ASSERT_GT(logs[0].size(), 40u);
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(seen[0], seen[1]);
    // Equal bytes could also mean that both libraries failed in the same way; the recorded
    // start-up result rules that out.
    std::int32_t result;
    std::memcpy(&result, seen[0].data(), 4);
    EXPECT_EQ(result, 0) << "InitZmuSystem3";
    for (const std::string& l : logs[0]) EXPECT_EQ(l.find("cut short"), std::string::npos) << l;
}

// KT4715 reports a link it cannot open only through the identification check.
TEST(Kt4715, AMissingCardIsSeenOnlyAsNoController) {
    ClaimedBase claim;  // nothing runs there
    LinkLibrary lib(KT4715_LIBRARY);
    unsetenv("TRANSPUTER");
    OsInfo block{};
    EXPECT_EQ(lib("zmuinit2", &block, static_cast<std::int32_t>(claim.base())), 0);
    std::array<Record, 26> records{};
    std::int32_t model = 5;
    EXPECT_EQ(lib("InitZmuSystem3", records.data(), &block, static_cast<std::int32_t>(claim.base()),
                  "x", &model),
              33);
    // zmuinit and InitZmuSystem take no base argument, so the environment has to supply it.
    setenv("TRANSPUTER", T4Board::Hex(claim.base()).c_str(), 1);
    EXPECT_EQ(lib("zmuinit", &block), 0);
    EXPECT_EQ(lib("InitZmuSystem", records.data()), 32);
    unsetenv("TRANSPUTER");
}

// One timed-out transfer leaves KT4715's link dead until the next start-up opens it again.
TEST(Kt4715, ASilentControllerLeavesTheLinkDeadUntilItIsOpenedAgain) {
    ClaimedBase claim;
    TestPeer peer(claim.base());
    LinkLibrary lib(KT4715_LIBRARY);
    unsetenv("TRANSPUTER");
    const auto base = static_cast<std::int32_t>(claim.base());
    OsInfo block{};
    EXPECT_EQ(lib("zmuinit2", &block, base), 0) << "no acknowledge: still 0 from KT4715";
    EXPECT_EQ(peer.Sent(), Bytes{255});
    std::int32_t failures = 0, open_base = 0;
    EXPECT_EQ(lib("ReadLinkStatus", &failures, &open_base), base);
    EXPECT_EQ(failures, 601);
    Record rec{};
    Put(rec, 0, 1);
    peer.Queue({0xAA, 1, 2, 3, 4, 5, 6, 7, 8});
    lib("rdrp", rec.data());
    EXPECT_EQ(peer.Sent(), Bytes{}) << "the dead link sends nothing";
    EXPECT_EQ(peer.Unread(), 9u);
    // These reads, made from the host's side, remove the nine stale bytes; otherwise the next
    // identification would take them for the start of its reply.
    for (int i = 0; i < 9; ++i) peer.adapter().In(portio::kInputData);
    Bytes os(49, 0);
    os[0] = 0xAA;
    // The 15 bytes are 14 characters and the terminating zero, which the string comparison below
    // relies on.
    std::memcpy(os.data() + 1, "OS ZMU-9 V2.53", 15);
    peer.Queue(os);
    EXPECT_EQ(lib("zmuinit2", &block, base), 0);
    EXPECT_STREQ(block.text, "OS ZMU-9 V2.53");
    EXPECT_EQ(lib("ReadLinkStatus", &failures, &open_base), base);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lib("ZmuClose"), 1);
    EXPECT_EQ(lib("ReadLinkStatus", &failures, &open_base), base)
        << "the open base stays after ZmuClose";
}

}  // namespace
}  // namespace zmu::testing
