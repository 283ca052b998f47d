// Hostile and careless calls through both older-link libraries against t4board: indexes and
// counts outside the model's limits are refused with -2 before the caller's memory or the link
// is touched; a controller that stopped answering gives failures, not successes; a host that
// died half way through a command leaves a controller that serves the next host. After every
// case the board still stops on SIGTERM.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "t4process.h"

namespace zmu::testing {
namespace {

namespace fs = std::filesystem;

struct OsInfo {
    char text[40];
    std::int32_t axes;
    std::int32_t loaded;
};

constexpr const char* kLibraries[] = {ZMUT4_LIBRARY, KT4715_LIBRARY};
constexpr std::int32_t kRefused = -2;
constexpr std::size_t kGuard = 64;  // elements on both sides of the caller's array

// The caller's arrays with guard elements before and after, all filled with one pattern.
struct Memory {
    std::vector<double> doubles = std::vector<double>(100 + 2 * kGuard, 1.5);
    std::vector<std::int32_t> ints = std::vector<std::int32_t>(100 + 2 * kGuard, 0x5A5A5A5A);
    std::vector<std::uint8_t> records = std::vector<std::uint8_t>(240 * (18 + 2 * kGuard), 0xA5);
    double* d() { return doubles.data() + kGuard; }
    std::int32_t* i() { return ints.data() + kGuard; }
    void* r() { return records.data() + 240 * kGuard; }
    bool Untouched() const {
        const Memory fresh;
        return doubles == fresh.doubles && ints == fresh.ints && records == fresh.records;
    }
};

// A common-buffer request {offset 0, count, the caller's doubles with their guards}.
struct CommonRequest {
    std::int32_t offset;
    std::int32_t count;
    void* data;
};
std::int32_t CommonBuffer(const LinkLibrary& l, const char* name, std::int32_t count, Memory& m) {
    CommonRequest r{0, count, m.d()};
    return l(name, &r);
}

struct HostileCall {
    const char* what;
    std::function<std::int32_t(const LinkLibrary&, Memory&)> call;
};

const std::vector<HostileCall>& HostileCalls() {
    static const std::vector<HostileCall> calls = {
        {"rdcd(-1)", [](const LinkLibrary& l, Memory& m) { return l("rdcd", -1, m.d()); }},
        {"rdcd(INT_MIN)",
         [](const LinkLibrary& l, Memory& m) { return l("rdcd", INT_MIN, m.d()); }},
        {"rdci(-8)", [](const LinkLibrary& l, Memory& m) { return l("rdci", -8, m.i()); }},
        {"rdci(INT_MIN)",
         [](const LinkLibrary& l, Memory& m) { return l("rdci", INT_MIN, m.i()); }},
        {"wrcd(-1)", [](const LinkLibrary& l, Memory& m) { return l("wrcd", -1, m.d()); }},
        {"wrcd(100)", [](const LinkLibrary& l, Memory& m) { return l("wrcd", 100, m.d()); }},
        {"wrci(-3)", [](const LinkLibrary& l, Memory& m) { return l("wrci", -3, m.i()); }},
        {"wrci(INT_MAX)",
         [](const LinkLibrary& l, Memory& m) { return l("wrci", INT_MAX, m.i()); }},
        {"ja axis 10000000",
         [](const LinkLibrary& l, Memory& m) {
             std::int32_t list[] = {2, 1, 10000000};
             return l("ja", list, m.r());
         }},
        {"ja axis -5",
         [](const LinkLibrary& l, Memory& m) {
             std::int32_t list[] = {1, -5};
             return l("ja", list, m.r());
         }},
        {"ja axis 18",
         [](const LinkLibrary& l, Memory& m) {
             std::int32_t list[] = {1, 18};
             return l("ja", list, m.r());
         }},
        {"cl count INT_MAX",
         [](const LinkLibrary& l, Memory&) {
             std::int32_t list[] = {INT_MAX, 0, 1};
             return l("cl", list);
         }},
        {"cl count 19",
         [](const LinkLibrary& l, Memory&) {
             std::vector<std::int32_t> list(20, 0);
             list[0] = 19;
             return l("cl", list.data());
         }},
        {"spd(0, 100000000)",
         [](const LinkLibrary& l, Memory& m) { return l("spd", 0, 100000000, m.d()); }},
        {"spd(0, 8192)", [](const LinkLibrary& l, Memory& m) { return l("spd", 0, 8192, m.d()); }},
        {"spvtd(0, INT_MAX)",
         [](const LinkLibrary& l, Memory& m) {
             return l("spvtd", 0, INT_MAX, static_cast<void*>(m.d()));
         }},
        // A negative count sends no points; an axis outside the model's 18 has no table.
        {"spd(0, -1)", [](const LinkLibrary& l, Memory& m) { return l("spd", 0, -1, m.d()); }},
        {"spd(0, INT_MIN)",
         [](const LinkLibrary& l, Memory& m) { return l("spd", 0, INT_MIN, m.d()); }},
        {"spd(18, 4)", [](const LinkLibrary& l, Memory& m) { return l("spd", 18, 4, m.d()); }},
        {"spd(-1, 4)", [](const LinkLibrary& l, Memory& m) { return l("spd", -1, 4, m.d()); }},
        {"spvtd(0, -5)", [](const LinkLibrary& l,
                            Memory& m) { return l("spvtd", 0, -5, static_cast<void*>(m.d())); }},
        {"spvtd(INT_MAX, 1)",
         [](const LinkLibrary& l, Memory& m) {
             return l("spvtd", INT_MAX, 1, static_cast<void*>(m.d()));
         }},
        // Common-buffer transfers: a negative count would name up to 65,535 bytes of the caller's
        // memory that the caller never gave.
        {"rdcbcnct count -16",
         [](const LinkLibrary& l, Memory& m) { return CommonBuffer(l, "rdcbcnct", -16, m); }},
        {"rdcbcnct count INT_MIN",
         [](const LinkLibrary& l, Memory& m) { return CommonBuffer(l, "rdcbcnct", INT_MIN, m); }},
        {"wrcbcnct count -1",
         [](const LinkLibrary& l, Memory& m) { return CommonBuffer(l, "wrcbcnct", -1, m); }},
        {"wrcbcnct count -65536",
         [](const LinkLibrary& l, Memory& m) { return CommonBuffer(l, "wrcbcnct", -65536, m); }},
    };
    return calls;
}

class OlderLinkHostile : public ::testing::TestWithParam<const char*> {
  protected:
    OlderLinkHostile() : lib_(GetParam()) { unsetenv("TRANSPUTER"); }
    std::int32_t base() const { return static_cast<std::int32_t>(claim_.base()); }
    // Lines of the board's log that name a command (not start-up or boot steps).
    static std::size_t Commands(const std::vector<std::string>& log) {
        std::size_t n = 0;
        for (const std::string& l : log) n += !l.empty() && l[0] >= '0' && l[0] <= '9';
        return n;
    }

    ClaimedBase claim_;
    TempDir dir_;
    LinkLibrary lib_;
};

TEST_P(OlderLinkHostile, IndexesAndCountsOutsideTheModelAreRefusedBeforeAnythingMoves) {
    T4Board board(claim_.base(), dir_.path(), {"--model", "ZMU-9"});
    OsInfo block{};
    ASSERT_EQ(lib_("zmuinit2", &block, base()), 0);
    const std::size_t before = Commands(board.LogOnce("255"));
    for (const HostileCall& c : HostileCalls()) {
        Memory m;
        EXPECT_EQ(c.call(lib_, m), kRefused) << c.what;
        EXPECT_TRUE(m.Untouched()) << c.what;
    }
    // The link is in step: the next command is the first the controller saw since the start-up.
    Memory m;
    m.d()[7] = 0;
    EXPECT_EQ(lib_("rdcd", 7, m.d()), 1);
    const std::vector<std::string> log = board.LogOnce("65 rdcd");
    EXPECT_EQ(Commands(log), before + 1);
    EXPECT_EQ(log.back().rfind("65 rdcd", 0), 0u) << log.back();
    EXPECT_TRUE(board.StopsWithin(std::chrono::seconds(30)));
    lib_("ZmuClose");
}

// A killed controller: the calls report the failure and leave the caller's values as they were.
TEST_P(OlderLinkHostile, ACommandTheControllerDidNotAnswerFails) {
    const fs::path file = dir_.path() / "small.dat";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(1500, 'x');
    }
    T4Board board(claim_.base(), dir_.path(), {"--model", "ZMU-9"});
    OsInfo block{};
    ASSERT_EQ(lib_("zmuinit2", &block, base()), 0);
    Memory m;
    ASSERT_EQ(lib_("rdcd", 3, m.d()), 1);
    ASSERT_TRUE(board.StopsWithin(std::chrono::seconds(30)));
    m = Memory();
    EXPECT_LT(lib_("rdcd", 3, m.d()), 0);
    EXPECT_LT(lib_("rdci", 3, m.i()), 0);
    EXPECT_LT(lib_("wrci", 3, m.i()), 0);
    EXPECT_TRUE(m.Untouched());
    const std::int32_t download = lib_("txbf", file.c_str());
    EXPECT_GE(download, 94) << "a download the controller did not take";
    EXPECT_LE(download, 99);
    lib_("ZmuClose");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, OlderLinkHostile, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param).find("kt4715") != std::string::npos
                                        ? "KT4715"
                                        : "ZMUT4";
                         });

// A host that dies after the first bytes of a common-buffer write of 60,000 bytes: the controller
// drops the command after its operand time-out, and the next host starts up as usual.
TEST(T4BoardOperandTimeOut, AHostThatDiedHalfWayLeavesNoControllerWaiting) {
    ClaimedBase claim;
    TempDir dir;
    unsetenv("TRANSPUTER");
    T4Board board(claim.base(), dir.path(), {"--model", "ZMU-9", "--operand-timeout", "300"});
    {
        auto host = portio::Adapter::Attach(claim.base());
        ASSERT_NE(host, nullptr);
        std::vector<std::uint8_t> frame{63, 0, 0, 0, 0, 0x60, 0xEA, 0, 0};  // offset 0, count 60000
        frame.resize(frame.size() + 200, 0x77);
        std::size_t sent = 0;
        for (int i = 0; i < 100000 && sent < frame.size(); ++i) {
            sent += host->OutMany(frame.data() + sent, frame.size() - sent);
            if (sent < frame.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(sent, frame.size());
    }
    const std::vector<std::string> log = board.LogOnce("63 wrcbcnct");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("(cut short)"), std::string::npos) << log.back();
    LinkLibrary lib(ZMUT4_LIBRARY);
    OsInfo block{};
    EXPECT_EQ(lib("zmuinit2", &block, static_cast<std::int32_t>(claim.base())), 0);
    EXPECT_EQ(std::string(block.text, 9), "OS ZMU-9 ");
    lib("ZmuClose");
    EXPECT_TRUE(board.StopsWithin(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace zmu::testing
