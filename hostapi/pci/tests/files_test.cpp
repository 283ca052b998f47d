// Files, command lines and the trace area through libzmut5.so, end to end: this test is the host
// program, the board program runs the controller on the test's own card in paced time.
//
// - the kernel log is fetched (rdDmesg) and a file of 250,000 bytes goes to the controller and
//   comes back byte for byte, in blocks the controller's reply area holds;
// - names that could leave the controller's folder are refused by the library and, sent raw, by
//   the controller; a link planted in the folder is never followed; nothing outside changes;
// - command lines other than the built-in forms are refused;
// - trace records that the controller writes are read back in order across the ring's wrap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "zmu/files/file_size_limit.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/ostrace.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace fs = std::filesystem;
namespace wire = zmu::wire;
constexpr std::int32_t kStatusBit = static_cast<std::int32_t>(0x80000000u);

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> v(size);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

std::vector<std::uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

class Files : public testing::Test {
  protected:
    Files() : cards_(1) {}
    ~Files() override {
        ZmuClose();
        if (board_) {
            board_->Kill(SIGTERM);
            board_->Wait(10000);
        }
    }
    void SetUp() override {
        setenv("ZMU_VCARDS", std::to_string(cards_[0]).c_str(), 1);
        board_ = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", std::to_string(cards_[0]), "--time",
                                     "paced"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_[0]) + " running", 20000))
            << board_->output();
        ZmuOsInfo info;
        ASSERT_EQ(zmuinit2(&info), 0);
    }
    fs::path Folder() const {
        return state_.path() / "zmu" / ("card" + std::to_string(cards_[0])) / "files";
    }
    // A command number with the name as its parameter, sent raw through the link layer.
    std::int32_t RawName(std::int32_t command, const std::string& name) {
        zrMXI_RstMxiPtrs(0);
        zrMXI_WriteLink(0, name.c_str(), static_cast<int32_t>(name.size() + 1), 1);
        return zrMXI_OpCodeToLinkW(0, command);
    }

    ClaimedCards cards_;
    TempDir state_;
    TempDir work_;
    std::unique_ptr<Child> board_;
};

TEST_F(Files, TheKernelLogAndAFileOfQuarterMillionBytesComeBackWhole) {
    // The controller logs an unknown command; the log read (and cleared) holds that line.
    const fs::path log = work_ / "boot.txt";
    zrMXI_RstMxiPtrs(0);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 31337), -1);
    const std::int32_t got = rdDmesg(log.c_str());
    ASSERT_GT(got, 0);
    const std::vector<std::uint8_t> text = Slurp(log);
    EXPECT_EQ(static_cast<std::size_t>(got), text.size());
    const std::string s(text.begin(), text.end());
    const std::size_t at = s.find("] unknown command #31337 in mxi!\n");
    ASSERT_NE(at, std::string::npos) << s;
    const std::size_t line = s.rfind('\n', at) + 1;
    EXPECT_EQ(s[line], '[') << s;

    for (const std::size_t size : {std::size_t{250000}, std::size_t{102368}}) {
        const std::vector<std::uint8_t> data = Pattern(size, static_cast<unsigned>(size));
        const fs::path local = work_ / "data.bin";
        WriteFile(local, data);
        ASSERT_EQ(wrFile(local.c_str()), 0) << size;
        EXPECT_EQ(Slurp(Folder() / "data.bin"), data) << size;
        EXPECT_EQ(ecFileToRead("data.bin"), static_cast<std::int32_t>(size));
        const fs::path back = work_ / "back.bin";
        EXPECT_EQ(ReqSendFileBlock(back.c_str()), static_cast<std::int32_t>(size));
        EXPECT_EQ(Slurp(back), data) << size;
    }
    // A shorter file in the same name keeps no tail of the longer one.
    const fs::path small = work_ / "data.bin";
    WriteFile(small, {1, 2, 3});
    ASSERT_EQ(wrFile(small.c_str()), 0);
    EXPECT_EQ(Slurp(Folder() / "data.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Two and then four processes send and fetch files of their own on the card at once, 100
// rounds each: every file fetched back is the one its process sent, and a transfer that could
// not be done is reported as failed (the probe's short wait may give up on a busy machine).
TEST_F(Files, ProcessesTransferringAtOnceEachGetTheirOwnFileBack) {
    const std::string bus = std::string("ZMU_VCARDS=") + std::to_string(cards_[0]);
    for (const int processes : {2, 4}) {
        std::vector<std::unique_ptr<Child>> clients;
        for (int k = 0; k < processes; ++k)
            clients.push_back(
                std::make_unique<Child>(std::vector<std::string>{TRANSFER_CLIENT, std::to_string(k),
                                                                 "100", work_.path().string()},
                                        std::vector<std::string>{bus}));
        for (auto& c : clients) {
            EXPECT_EQ(c->Wait(300000), 0) << processes << " processes: " << c->output();
            EXPECT_NE(c->output().find(" wrong 0\n"), std::string::npos) << c->output();
        }
    }
}

// The kernel log's local name must fit the controller's command line: the library says so
// before anything is sent, and the log stays on the controller.
TEST_F(Files, AKernelLogNameTheControllerCannotTakeIsRefusedByTheLibrary) {
    const std::string longest(69, 'n'), longer(70, 'n');
    EXPECT_EQ(rdDmesg((work_ / longer).c_str()), -52);
    EXPECT_EQ(rdECdiag((work_ / std::string(49, 'n')).c_str()), -52);
    EXPECT_GT(rdDmesg((work_ / longest).c_str()), 0);
    EXPECT_TRUE(fs::exists(work_ / longest));
}

// A kernel log that cannot be written locally is not read at all: the log stays on the
// controller for the next read, and the board still stops on SIGTERM.
TEST_F(Files, AKernelLogWithNowhereToGoStaysOnTheController) {
    zrMXI_RstMxiPtrs(0);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 31338), -1);  // logged as an unknown command
    EXPECT_EQ(rdDmesg((work_ / "missing" / "log.txt").c_str()), -53);
    const fs::path log = work_ / "log.txt";
    ASSERT_GT(rdDmesg(log.c_str()), 0);
    const std::vector<std::uint8_t> text = Slurp(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("unknown command #31338"),
              std::string::npos);
    board_->Kill(SIGTERM);
    EXPECT_EQ(board_->Wait(30000), 0) << board_->output();
    board_.reset();
}

using zmu::files::testing::FileSizeLimit;

// A kernel log that cannot be written and committed locally (the local path is a folder, the
// file-size limit cuts the write) stays on the controller for the next read. A log that is
// written is cleared on the controller, and its local file follows the umask.
TEST_F(Files, AKernelLogThatCannotBeCommittedLocallyStaysOnTheController) {
    zrMXI_RstMxiPtrs(0);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 31339), -1);  // logged as an unknown command
    fs::create_directory(work_ / "folder.txt");
    EXPECT_EQ(rdDmesg((work_ / "folder.txt").c_str()), -53);
    EXPECT_TRUE(fs::is_directory(work_ / "folder.txt"));
    {
        FileSizeLimit limit(16);
        EXPECT_EQ(rdDmesg((work_ / "cut.txt").c_str()), -53);
    }
    EXPECT_FALSE(fs::exists(work_ / "cut.txt"));

    const mode_t mask = umask(027);
    const fs::path log = work_ / "log.txt";
    const std::int32_t got = rdDmesg(log.c_str());
    umask(mask);
    ASSERT_GT(got, 0);
    const std::vector<std::uint8_t> text = Slurp(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("unknown command #31339"),
              std::string::npos);
    EXPECT_EQ(static_cast<std::size_t>(got), text.size());
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Read and cleared: the next read no longer holds the line.
    ASSERT_GE(rdDmesg(log.c_str()), 0);
    const std::vector<std::uint8_t> again = Slurp(log);
    EXPECT_EQ(std::string(again.begin(), again.end()).find("unknown command #31339"),
              std::string::npos);
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(work_.path())) entries.insert(e.path().filename());
    EXPECT_EQ(entries, (std::set<std::string>{"folder.txt", "log.txt"}));
}

// A fetch that fails leaves no part of the file under the local name.
TEST_F(Files, AFailedFetchLeavesNoLocalFile) {
    const fs::path local = work_ / "missing.bin";
    EXPECT_LT(ecFileToRead("missing.bin"), 0);
    EXPECT_LT(ReqSendFileBlock(local.c_str()), 0);
    EXPECT_FALSE(fs::exists(local));
    for (const auto& e : fs::directory_iterator(work_.path())) ADD_FAILURE() << e.path();
}

// The controller's file folder on a small file system of its own (a 400 KiB tmpfs in a mount
// namespace of the board program; skipped where this test may not mount one): a file that does
// not fit beside the old one fails, reported as such, and the old file comes back whole.
TEST(FullFileSystem, AFailedTransferLeavesTheOldFileWhole) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace";
    ClaimedCards cards(1);
    TempDir state, work;
    const std::string card = std::to_string(cards[0]);
    const fs::path folder = state.path() / "zmu" / ("card" + card) / "files";
    const std::string script = "mkdir -p '" + folder.string() +
                               "' && mount -t tmpfs -o size=400k tmpfs '" + folder.string() +
                               "' && exec '" + ZMUBOARD + "' --card " + card + " --time paced";
    Child board({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                {"XDG_STATE_HOME=" + state.path().string()});
    // The namespace may refuse the mount (no privilege): that is this machine's, the test is
    // skipped. A board program that does not come up on its folder is a failure.
    const bool running = board.WaitFor("card " + card + " running", 20000);
    if (!running && board.output().find("mount") != std::string::npos)
        GTEST_SKIP() << board.output();
    ASSERT_TRUE(running) << board.output();
    setenv("ZMU_VCARDS", card.c_str(), 1);
    ZmuOsInfo info;
    ASSERT_EQ(zmuinit2(&info), 0);
    const auto old_content = Pattern(250000, 1);
    const fs::path local = work / "keep.bin";
    WriteFile(local, old_content);
    ASSERT_EQ(wrFile(local.c_str()), 0);
    WriteFile(local, Pattern(450000, 2));  // more than the file system holds
    EXPECT_NE(wrFile(local.c_str()), 0);
    const fs::path back = work / "back.bin";
    ASSERT_EQ(ecFileToRead("keep.bin"), 250000);
    EXPECT_EQ(ReqSendFileBlock(back.c_str()), 250000);
    EXPECT_EQ(Slurp(back), old_content);
    ZmuClose();
}

TEST_F(Files, PathEscapesAreRefusedAndNothingOutsideTheFolderChanges) {
    const fs::path outside = state_ / "outside.txt";
    std::ofstream(outside) << "outside";
    fs::create_directories(Folder());
    fs::create_symlink(outside, Folder() / "planted");
    const std::string names[] = {"../x", "/etc/passwd", "a/b", "..", "", std::string(256, 'x')};
    for (const std::string& name : names) {
        EXPECT_EQ(wrFilename(name.c_str()), 52) << name;
        EXPECT_EQ(ecFileToRead(name.c_str()), 52 | kStatusBit) << name;
        // The controller refuses what the library would not send.
        if (!name.empty() && name.size() < 256) {
            EXPECT_EQ(RawName(wire::cmd::wrFilename, name), -1) << name;
        }
    }
    // A local file to send that is a FIFO, a device or a folder is refused at once, unread (53).
    const fs::path fifo = work_ / "fifo.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& p : {fifo, fs::path("/dev/zero"), fs::path(work_ / "")})
        EXPECT_EQ(wrFile(p.c_str()), 53) << p;
    // A local path sends only its name part; a link planted in the folder is never followed.
    const fs::path local = work_ / "planted";
    WriteFile(local, {9, 9, 9});
    EXPECT_EQ(wrFile(local.c_str()), -1);
    EXPECT_EQ(ecFileToRead("planted"), -1);
    EXPECT_EQ(RawName(wire::cmd::ecFileToRead, "planted"), -1);
    std::ifstream in(outside);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "outside");
    for (const auto& e : fs::directory_iterator(state_.path()))
        EXPECT_TRUE(e.path().filename() == "zmu" || e.path() == outside) << e.path();
    EXPECT_FALSE(fs::exists(Folder().parent_path() / "x"));
}

TEST_F(Files, ShellLinesAreRefusedAndTheBuiltInFormsRun) {
    for (const char* line :
         {"rm -rf /", "/bin/ash -c touch>/tmp/x", "/bin/ash /bin/ash -c /bin/ls>/tmp/x",
          "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/../../x"}) {
        EXPECT_EQ(wrCmdLine(line), -1) << line;
        EXPECT_EQ(wrCmdLineX(line), 0) << line;  // no wait for the answer
    }
    EXPECT_EQ(wrCmdLine(""), 52);
    EXPECT_FALSE(fs::exists(Folder() / "x"));
    EXPECT_EQ(wrCmdLine("/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/k.txt"), 0);
    EXPECT_TRUE(fs::exists(Folder() / "k.txt"));

    const fs::path diag = work_ / "diag.txt";
    const std::int32_t n = rdECdiag(diag.c_str());
    const std::vector<std::uint8_t> text = Slurp(diag);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "EtherCAT diagnosis: master 0 not available.\n");
    EXPECT_EQ(n, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(rdDmesg((work_ / "a/b/../").c_str()), -52);  // no name part
}

// Splits trace bytes into records; the text of each complete one.
std::vector<std::string> Records(std::string& bytes) {
    std::vector<std::string> out;
    while (bytes.size() >= sizeof(wire::OsTraceRecord)) {
        wire::OsTraceRecord h;
        std::memcpy(&h, bytes.data(), sizeof h);
        EXPECT_EQ(h.marker, wire::kOsTraceMarker);
        const std::size_t n = wire::OsTraceRecordBytes(h.length);
        if (bytes.size() < n) break;
        out.emplace_back(bytes.substr(sizeof h, h.length));
        bytes.erase(0, n);
    }
    return out;
}

TEST_F(Files, TraceRecordsComeBackInOrderAcrossTheRingsWrap) {
    void* area = nullptr;
    ASSERT_EQ(zrMXI_GetpOSTRACE(&area), 204);
    wire::OsTraceArea header;
    std::memcpy(&header, area, sizeof header);
    const std::uint32_t ring = header.ringend - header.ringstart;
    ASSERT_EQ(SetOfflineTrace(), 0);

    constexpr int kCommands = 400;
    constexpr int kFirst = 20000;
    std::string bytes;
    std::size_t total = 0;
    bool wrapped = false;
    std::vector<int> numbers;
    const auto drain = [&] {
        char chunk[1000];
        for (;;) {
            const auto* pos =
                reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(area) + 60);
            const std::uint32_t before = *pos;
            const std::int32_t n = rdOsTraceBuffer(chunk, sizeof chunk);
            ASSERT_GE(n, 0);
            if (n == 0) return;
            wrapped = wrapped || *pos < before;
            total += static_cast<std::size_t>(n);
            bytes.append(chunk, static_cast<std::size_t>(n));
            for (const std::string& t : Records(bytes)) {
                int number = 0;
                if (std::sscanf(t.c_str(), "unknown command #%d in mxi!", &number) == 1)
                    numbers.push_back(number);
            }
        }
    };
    for (int i = 0; i < kCommands; ++i) {
        zrMXI_RstMxiPtrs(0);
        ASSERT_EQ(zrMXI_OpCodeToLinkW(0, kFirst + i), -1);
        if (i % 10 == 9) drain();
    }
    drain();
    std::vector<int> expected(kCommands);
    for (int i = 0; i < kCommands; ++i) expected[i] = kFirst + i;
    EXPECT_EQ(numbers, expected);
    EXPECT_GT(total, ring);
    EXPECT_TRUE(wrapped);
    std::memcpy(&header, area, sizeof header);
    EXPECT_EQ(header.lost, 0u);
    EXPECT_EQ(header.flags & (wire::kTraceOffline | wire::kTraceOnline), wire::kTraceOffline);

    // Held, the trace takes nothing more.
    ASSERT_EQ(StopTrace(), 0);
    zrMXI_RstMxiPtrs(0);
    zrMXI_OpCodeToLinkW(0, kFirst);
    char chunk[64];
    EXPECT_EQ(rdOsTraceBuffer(chunk, sizeof chunk), 0);

    const int32_t word = 0x1234567;
    EXPECT_EQ(wrZmut5Handshake(&word), 0);
    void* handshake = nullptr;
    ASSERT_EQ(zrMXI_GetpHANDSHAKE(&handshake), 8);
    EXPECT_EQ(*static_cast<const int32_t*>(handshake), word);
}

}  // namespace
