// The trace and handshake exports and the file and command-line exports of libzmut5.so against a
// controller card made in the test process: the trace area's statuses, a ring read across its
// wrap, rings that the card's memory describes wrongly, the option probe, the bytes of a name on
// the wire, and block lengths of a fetch that no reply area can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/ostrace.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

const uint32_t kIds[] = {0x461111AB, 0x0180102F};
constexpr std::uint32_t kRingAt = kOstraceAt + 208;
constexpr std::uint32_t kRingStart = 0x80000000u | kRingAt;
constexpr std::uint32_t kRingBytes = 64;
constexpr std::int32_t kStatusBit = static_cast<std::int32_t>(0x80000000u);

// Public: the cases' lambdas reach the fixture through a reference.
class Trace : public testing::Test {
  public:
    Trace() : cards_(1) { setenv("ZMU_VCARDS", cards_.bus().c_str(), 1); }
    ~Trace() override { ZmuClose(); }
    void SetUp() override {
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        Ring(kRingStart, kRingStart);
        Reopen();
    }
    void Reopen() {
        int32_t found = 0;
        ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        ASSERT_EQ(zr_SelectPciCard(0), 0);
        ASSERT_EQ(zrMXI_Open(0), 0);
    }
    wire::OsTraceArea& Area() {
        return *reinterpret_cast<wire::OsTraceArea*>(board_->ram() + kOstraceAt);
    }
    // A ring of 64 bytes behind the area, bytes 0..63 at its positions, with these positions.
    void Ring(std::uint32_t read, std::uint32_t write) {
        wire::OsTraceArea& a = Area();
        a.dataoffset = 208;
        a.ringstart = kRingStart;
        a.ringend = kRingStart + kRingBytes;
        a.readpos = read;
        a.writepos = write;
        for (std::uint32_t i = 0; i < kRingBytes; ++i)
            board_->ram()[kRingAt + i] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> Read(std::int32_t maximum, std::int32_t& n) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(maximum > 0 ? maximum : 0) + 8,
                                      0xEE);
        n = rdOsTraceBuffer(out.data(), maximum);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
    static std::vector<std::uint8_t> Bytes(std::uint8_t from, std::uint8_t to) {
        std::vector<std::uint8_t> v;
        for (unsigned b = from; b < to; ++b) v.push_back(static_cast<std::uint8_t>(b));
        return v;
    }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
};

TEST_F(Trace, AWrappedRingIsReadInTwoCalls) {
    Ring(kRingStart + 48, kRingStart + 16);
    std::int32_t n = 0;
    EXPECT_EQ(Read(100, n), Bytes(48, 64));
    EXPECT_EQ(Area().readpos, kRingStart);
    EXPECT_EQ(Read(100, n), Bytes(0, 16));
    EXPECT_EQ(Area().readpos, kRingStart + 16);
    EXPECT_EQ(Read(100, n), Bytes(0, 0));
    EXPECT_EQ(n, 0);

    // The maximum is taken in multiples of 4; a wrapped ring gives at most it, too.
    Ring(kRingStart + 40, kRingStart + 8);
    EXPECT_EQ(Read(10, n), Bytes(40, 48));
    EXPECT_EQ(Area().readpos, kRingStart + 48);
    Ring(kRingStart, kRingStart + 32);
    EXPECT_EQ(Read(3, n), Bytes(0, 0));
    EXPECT_EQ(n, 0);
}

TEST_F(Trace, StatusesOfMissingWrongAndInconsistentAreas) {
    struct Case {
        const char* what;
        void (*spoil)(Trace&);
        std::int32_t read;
    };
    const Case cases[] = {
        {"no area", [](Trace& t) { t.board_->mxi().ostracesize = 0; }, -1},
        {"area of 100 bytes", [](Trace& t) { t.board_->mxi().ostracesize = 100; }, -2},
        {"amount not a multiple of 4", [](Trace& t) { t.Ring(kRingStart, kRingStart + 6); }, -4},
        {"ring beyond the window", [](Trace& t) { t.Area().ringend = kRingStart + 0x2000000; }, -4},
        {"ring offset beyond the window", [](Trace& t) { t.Area().dataoffset = 0x7FFFFF00; }, -4},
        {"read position outside the ring", [](Trace& t) { t.Area().readpos = kRingStart - 4; }, -4},
        {"write position at the ring's end",
         [](Trace& t) { t.Area().writepos = kRingStart + kRingBytes; }, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ring(kRingStart, kRingStart + 16);
        board_->mxi().ostracesize = 204;
        c.spoil(*this);
        Reopen();
        const std::uint32_t read_before = Area().readpos;
        std::int32_t n = 0;
        Read(64, n);
        EXPECT_EQ(n, c.read);
        EXPECT_EQ(Area().readpos, read_before);
        if (c.read > -4) {
            EXPECT_EQ(SetOfflineTrace(), c.read);
            EXPECT_EQ(StopTrace(), c.read);
        }
    }
    board_->mxi().ostracesize = 204;
    const std::int32_t word = 5;
    for (const auto& [size, result] : {std::pair{0, -1}, std::pair{4, -2}, std::pair{8, 0}}) {
        board_->mxi().handshakesize = size;
        Reopen();
        EXPECT_EQ(wrZmut5Handshake(&word), result) << size;
    }
}

TEST_F(Trace, OfflineRecordingStartsEmptyAndStopHolds) {
    Ring(kRingStart + 4, kRingStart + 40);
    Area().flags = wire::kTraceOnline;
    ASSERT_EQ(SetOfflineTrace(), 0);
    EXPECT_EQ(Area().flags, wire::kTraceOffline);
    EXPECT_EQ(Area().readpos, kRingStart + 40);
    ASSERT_EQ(StopTrace(), 0);
    EXPECT_EQ(Area().flags, wire::kTraceOffline | wire::kTraceHold);
}

// A controller busy for longer than the probe's own short wait (about 3 ms) is waited for: each
// file and command-line export goes through once the controller answers. One that does not
// answer at all gives the wait's time-out, not a refused name.
TEST_F(Trace, AControllerThatAnswersTheProbeLateIsWaitedFor) {
    board_->On(cmd::ec_chk_option, [](Command& c) { c.ReplyInt(1); });
    board_->On(cmd::rdOsVersion, [](Command& c) {
        c.Int();
        c.ReplyInt(253154);
    });
    board_->On(cmd::wrFilename, [](Command&) {});
    board_->On(cmd::wrFileFirst, [](Command& c) { c.ReplyInt(0); });
    board_->On(cmd::wrCmdLine, [](Command&) {});
    board_->On(cmd::ecFileToRead, [](Command& c) { c.ReplyInt(5); });
    const TempDir dir;
    const std::string local = (dir.path() / "note.txt").string();
    std::ofstream(local) << "note\n";
    struct Case {
        const char* what;
        std::function<std::int32_t()> call;
        std::int32_t result;
        std::int32_t last_command;  // what reached the controller last
    };
    const Case cases[] = {
        {"wrFilename", [] { return wrFilename("a.txt"); }, 0, cmd::wrFilename},
        {"wrFile", [&] { return wrFile(local.c_str()); }, 0, cmd::wrFileFirst},
        {"ecFileToRead", [] { return ecFileToRead("a.txt"); }, 5, cmd::ecFileToRead},
        {"wrCmdLine", [] { return wrCmdLine("x"); }, 0, cmd::wrCmdLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board_->Silent(true);
        std::future<std::int32_t> r = std::async(std::launch::async, c.call);
        // The controller holds back for ten times the probe's short wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        board_->Silent(false);
        EXPECT_EQ(r.get(), c.result);
        EXPECT_EQ(board_->received().back().number, c.last_command);
    }

    board_->Silent(true);
    const std::size_t before = board_->received().size();
    EXPECT_EQ(wrFile(local.c_str()), wire::kMailboxCommandTimeout);
    EXPECT_EQ(board_->received().size(), before);
    board_->Silent(false);
}

TEST_F(Trace, FileExportsProbeTheControllerFirst) {
    // A controller that does not know the probe, and one that answers 0.
    EXPECT_EQ(wrFilename("a.txt"), 33);
    EXPECT_EQ(ecFileToRead("a.txt"), -1);
    EXPECT_EQ(wrCmdLine("x"), -1);
    board_->On(cmd::ec_chk_option, [](Command& c) { c.ReplyInt(0); });
    EXPECT_EQ(wrFilename("a.txt"), 33);
    EXPECT_EQ(ecFileToRead("a.txt"), 33 | kStatusBit);
    EXPECT_EQ(wrCmdLine("x"), 33);
    // Functions offered, but a kernel too old for command lines.
    board_->On(cmd::ec_chk_option, [](Command& c) { c.ReplyInt(1); });
    board_->On(cmd::rdOsVersion, [](Command& c) {
        c.Int();
        c.ReplyInt(253153);
    });
    EXPECT_EQ(wrCmdLine("x"), 33);
    board_->On(cmd::rdOsVersion, [](Command& c) {
        c.Int();
        c.ReplyInt(253154);
    });
    board_->On(cmd::wrCmdLine, [](Command& c) { c.Result(-1); });
    EXPECT_EQ(wrCmdLine("x"), -1);
    EXPECT_EQ(wrCmdLine(std::string(256, 'x').c_str()), 52);

    board_->On(cmd::wrFilename, [](Command&) {});
    const std::size_t before = board_->received().size();
    EXPECT_EQ(wrFilename("boot.txt"), 0);
    const std::vector<Received> got = board_->received();
    ASSERT_GE(got.size(), before + 2);
    const std::size_t last = got.size() - 1;
    EXPECT_EQ(got[last - 1].number, cmd::ec_chk_option);
    EXPECT_EQ(got[last].number, cmd::wrFilename);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[last].data.data()), 9),
              std::string("boot.txt\0", 9));
}

TEST_F(Trace, AFetchTakesBlocksUntilAShortOneAndRefusesLengthsNoReplyHolds) {
    const std::vector<std::int32_t> blocks = {10240, 10240, 100};
    auto next = std::make_shared<std::size_t>(0);
    board_->On(cmd::ReqSendFileBlock, [blocks, next](Command& c) {
        EXPECT_EQ(c.Int(), 102368);
        const std::int32_t n = blocks[std::min(*next, blocks.size() - 1)];
        ++*next;
        c.ReplyInt(n);
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n),
                                              static_cast<std::uint8_t>(*next));
        c.ReplyBlock(bytes.data(), bytes.size(), 1);
    });
    TempDir dir;
    const auto local = dir / "fetched.bin";
    EXPECT_EQ(ReqSendFileBlock(local.c_str()), 20580);
    EXPECT_EQ(*next, 3u);
    std::ifstream in(local, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_EQ(content.size(), 20580u);
    EXPECT_EQ(content[0], 1);
    EXPECT_EQ(content[20579], 3);

    // A length beyond the block or negative is no answer of a controller: nothing is copied.
    for (const std::int32_t bad : {102369, 200000, -5}) {
        board_->On(cmd::ReqSendFileBlock, [bad](Command& c) {
            c.Int();
            c.ReplyInt(bad);
        });
        EXPECT_EQ(ReqSendFileBlock(local.c_str()), -1) << bad;
    }
    EXPECT_EQ(ReqSendFileBlock((dir / "no/such/dir/x").c_str()), 53 | kStatusBit);
}

}  // namespace
