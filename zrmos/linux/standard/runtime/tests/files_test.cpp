// Commands 3019 to 3024 through the dispatcher: files of the controller's file folder and the
// command-line runner, with names, links and command lines that try to leave the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "board_fixture.h"
#include "link/mxi.h"
#include "transfer/mxi_files.h"
#include "mxi_test_host.h"
#include "zmu/board/log.h"
#include "zmu/wire/boardupdate.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"

using namespace zmu::runtime;

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using runtime_test::Board;
using runtime_test::TestHost;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Files : public testing::Test {
  protected:
    Files()
        : root_(fs::temp_directory_path() / ("chardev-files-" + std::to_string(getpid()))),
          folder_(root_ / "files"),
          sandbox_(root_ / "root"),
          b({{"NumberAxis", "2"}}, {}, folder_.string(), sandbox_.string()),
          host(b) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Files() override { fs::remove_all(root_); }
    void SetUp() override { ASSERT_EQ(b.Load(), 0); }

    std::int32_t Name(std::int32_t command, const std::string& name) {
        host.Begin().Bytes(name.c_str(), name.size() + 1, 1);
        return host.Run(command);
    }
    // Sends `content` as file `name` in blocks of the host library: 0 or the first failing result.
    std::int32_t Send(const std::string& name, const std::string& content) {
        if (Name(cmd::wrFilename, name) != cmd::wrFilename) return -1;
        std::size_t sent = 0;
        do {
            const std::size_t n = std::min<std::size_t>(content.size() - sent, kFileBlockMax);
            const bool first = sent == 0;
            host.Begin().Int(static_cast<std::int32_t>(first ? content.size() : n));
            host.Bytes(content.data() + sent, n, 1);
            const std::int32_t op = first ? cmd::wrFileFirst : cmd::wrFile;
            if (host.Run(op) != op) return -1;
            sent += n;
        } while (sent < content.size());
        return 0;
    }
    // Fetches file `name` as the host library does; the blocks' sizes go into `blocks`.
    std::optional<std::string> Fetch(const std::string& name,
                                     std::vector<std::int32_t>* blocks = nullptr) {
        if (Name(cmd::ecFileToRead, name) != cmd::ecFileToRead) return std::nullopt;
        const std::int32_t size = host.ReplyInt();
        std::string content;
        for (;;) {
            host.Begin().Int(kFileBlockMax);
            if (host.Run(cmd::ReqSendFileBlock) != cmd::ReqSendFileBlock) return std::nullopt;
            const std::int32_t n = host.ReplyInt();
            if (blocks != nullptr) blocks->push_back(n);
            content += host.ReplyBytes(static_cast<std::size_t>(n));
            if (n < static_cast<std::int32_t>(zmu::wire::kMxiFileReplyBlock)) break;
        }
        EXPECT_EQ(static_cast<std::size_t>(size), content.size());
        return content;
    }
    std::int32_t CommandLine(const std::string& line) { return Name(cmd::wrCmdLine, line); }

    fs::path root_;
    fs::path folder_;
    fs::path sandbox_;
    Board b;
    TestHost host;
};

TEST_F(Files, NamesThatCouldLeaveTheFolderAreRefused) {
    struct Case {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        {"boot.txt", true},
        {"A-b_c.9", true},
        {std::string(255, 'n'), true},
        {"../x", false},
        {"/etc/passwd", false},
        {"a/b", false},
        {"a\\b", false},
        {"", false},
        {".", false},
        {"..", false},
        {"a b", false},
        {"x\ty", false},
        {"\xc3\xa4", false},
        {std::string(256, 'n'), false},
    };
    for (const Case& c : cases) {
        b.log->clear();
        EXPECT_EQ(Name(cmd::wrFilename, c.name), c.taken ? cmd::wrFilename : -1) << c.name;
        EXPECT_EQ(Name(cmd::ecFileToRead, c.name), -1) << c.name;  // nothing there to read
        if (!c.taken) {
            EXPECT_TRUE(b.Logged("refused")) << c.name;
        }
    }
}

TEST_F(Files, AFileGoesInAndComesBackWholeInBlocksThatFitTheReplyArea) {
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{10240}, std::size_t{102368}, std::size_t{250000}}) {
        const std::string content = Pattern(size, static_cast<unsigned>(size));
        ASSERT_EQ(Send("data.bin", content), 0) << size;
        EXPECT_EQ(Slurp(folder_ / "data.bin"), content) << size;
        std::vector<std::int32_t> blocks;
        EXPECT_EQ(Fetch("data.bin", &blocks), content) << size;
        for (std::int32_t n : blocks)
            EXPECT_LE(n, static_cast<std::int32_t>(zmu::wire::kMxiFileReplyBlock));
        EXPECT_EQ(blocks.size(), size / zmu::wire::kMxiFileReplyBlock + 1) << size;
    }
}

TEST_F(Files, WritingTruncatesAndOpeningClosesTheFileOpenBefore) {
    ASSERT_EQ(Send("t.txt", std::string(5000, 'A')), 0);
    ASSERT_EQ(Send("t.txt", "short"), 0);
    EXPECT_EQ(Slurp(folder_ / "t.txt"), "short");

    const auto open_files = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    ASSERT_EQ(Name(cmd::ecFileToRead, "t.txt"), cmd::ecFileToRead);
    const auto with_one = open_files();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Name(cmd::ecFileToRead, "t.txt"), cmd::ecFileToRead);
    EXPECT_EQ(open_files(), with_one);
    // A write opens its file in place of the one open for reading.
    ASSERT_EQ(Send("u.txt", "written"), 0);
    EXPECT_EQ(open_files(), with_one - 1);
    host.Begin().Int(100);
    EXPECT_EQ(host.Run(cmd::ReqSendFileBlock), -1);  // nothing open any more
}

// A new file is created 0644 (under the umask), whatever the umask leaves open; a file that is
// there keeps its mode.
TEST_F(Files, NewFilesAre0644AndReplacedFilesKeepTheirMode) {
    struct Case {
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    const Case cases[] = {{0, std::nullopt, 0644},   {022, std::nullopt, 0644},
                          {077, std::nullopt, 0600}, {0, 0600, 0600},
                          {0, 0664, 0664},           {022, 0666, 0666}};
    for (const Case& c : cases) {
        const fs::path path = folder_ / "mode.txt";
        fs::remove(path);
        if (c.existing) {
            ASSERT_EQ(Send("mode.txt", "old"), 0);
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        const mode_t old = ::umask(c.umask);
        const std::int32_t sent = Send("mode.txt", "new contents");
        ::umask(old);
        ASSERT_EQ(sent, 0);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected)
            << std::oct << "umask " << c.umask << ", mode " << (st.st_mode & 07777);
    }
}

TEST_F(Files, FailuresAnswerAnErrorAndNoFileStaysOpen) {
    b.log->clear();
    EXPECT_EQ(Name(cmd::ecFileToRead, "missing.txt"), -1);
    EXPECT_TRUE(b.Logged("Error: File " + folder_.string() + "/missing.txt cannot be accessed!\n"));
    EXPECT_TRUE(b.Logged("File missing.txt: No such file or directory (-2)\n")) << b.log->text();
    host.Begin().Int(100);
    EXPECT_EQ(host.Run(cmd::ReqSendFileBlock), -1);
    host.Begin().Int(4).Bytes("abcd", 4, 1);
    EXPECT_EQ(host.Run(cmd::wrFile), -1);
    host.Begin().Int(0);
    EXPECT_EQ(host.Run(cmd::wrFileFirst), -1);
    host.Begin().Int(-5);
    EXPECT_EQ(host.Run(cmd::ReqSendFileBlock), -1);
}

// A write takes the file's name only when it is complete: a full file system (here the size
// limit of this process), a write cut short by another name or open, and a transfer that is
// never finished all leave the old file whole, and no part of the new one under any name.
TEST_F(Files, AFailedOrInterruptedWriteLeavesTheOldFileWhole) {
    const std::string old_content = Pattern(250000, 1);
    ASSERT_EQ(Send("keep.bin", old_content), 0);
    const auto only_keep = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
        return names == std::vector<std::string>{"keep.bin"};
    };
    // The file system is full after 200000 bytes of any file.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 200000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    b.log->clear();
    const std::int32_t full = Send("keep.bin", Pattern(307200, 2));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(full, -1);
    EXPECT_TRUE(b.Logged("file write error: File too large (-27)")) << b.log->text();
    EXPECT_EQ(Slurp(folder_ / "keep.bin"), old_content);
    EXPECT_EQ(Fetch("keep.bin"), old_content);
    EXPECT_TRUE(only_keep());
    // Between the blocks of a write: another name leaves the write to its own file; an open for
    // reading ends it, its next block fails and the old file stays.
    const std::string next = Pattern(150000, 3);
    const std::size_t rest = next.size() - kFileBlockMax;
    const auto first_block = [&] {
        ASSERT_EQ(Name(cmd::wrFilename, "keep.bin"), cmd::wrFilename);
        host.Begin()
            .Int(static_cast<std::int32_t>(next.size()))
            .Bytes(next.data(), kFileBlockMax, 1);
        ASSERT_EQ(host.Run(cmd::wrFileFirst), cmd::wrFileFirst);
    };
    const auto last_block = [&] {
        host.Begin()
            .Int(static_cast<std::int32_t>(rest))
            .Bytes(next.data() + kFileBlockMax, rest, 1);
        return host.Run(cmd::wrFile);
    };
    first_block();
    ASSERT_EQ(Name(cmd::wrFilename, "other.bin"), cmd::wrFilename);
    EXPECT_EQ(last_block(), cmd::wrFile);
    EXPECT_EQ(Slurp(folder_ / "keep.bin"), next);
    EXPECT_TRUE(only_keep());
    ASSERT_EQ(Send("keep.bin", old_content), 0);
    first_block();
    ASSERT_EQ(Name(cmd::ecFileToRead, "keep.bin"), cmd::ecFileToRead);
    EXPECT_EQ(last_block(), -1);
    EXPECT_EQ(Slurp(folder_ / "keep.bin"), old_content);
    EXPECT_TRUE(only_keep());
    // A write never finished (the host went away): the module's reset drops it.
    ASSERT_EQ(Name(cmd::wrFilename, "keep.bin"), cmd::wrFilename);
    host.Begin().Int(static_cast<std::int32_t>(next.size())).Bytes(next.data(), kFileBlockMax, 1);
    ASSERT_EQ(host.Run(cmd::wrFileFirst), cmd::wrFileFirst);
    MxiFileCommandsReset();
    EXPECT_EQ(Slurp(folder_ / "keep.bin"), old_content);
    EXPECT_TRUE(only_keep());
    // And a complete write replaces it.
    ASSERT_EQ(Send("keep.bin", next), 0);
    EXPECT_EQ(Slurp(folder_ / "keep.bin"), next);
    EXPECT_TRUE(only_keep());
}

TEST_F(Files, LinksAndSpecialFilesPlantedInTheFolderAreNeverFollowed) {
    const fs::path outside = root_ / "outside.txt";
    std::ofstream(outside) << "outside";
    fs::create_directories(folder_);
    fs::create_symlink(outside, folder_ / "soft");
    fs::create_symlink(root_ / "nowhere.txt", folder_ / "dangling");
    fs::create_hard_link(outside, folder_ / "hard");
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    for (const char* name : {"soft", "dangling", "hard", "fifo"}) {
        EXPECT_FALSE(Fetch(name).has_value()) << name;
        EXPECT_EQ(Send(name, "overwritten"), -1) << name;
    }
    EXPECT_EQ(Slurp(outside), "outside");
    EXPECT_FALSE(fs::exists(root_ / "nowhere.txt"));
    // The command line's output takes the same way.
    EXPECT_LT(CommandLine("/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/soft"), 0);
    EXPECT_EQ(Slurp(outside), "outside");
}

TEST_F(Files, AFolderThatIsALinkIsNotUsed) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder_);
    EXPECT_EQ(Send("x.txt", "data"), -1);
    EXPECT_FALSE(fs::exists(elsewhere / "x.txt"));
}

TEST_F(Files, TheCommandLineRunsOnlyItsBuiltInForms) {
    const std::string refused[] = {
        "rm -rf /",
        "/bin/ash -c rm",
        "/bin/ash /bin/ash -c /bin/dmesg-c>/etc/passwd",
        "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/../x",
        "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/a/b",
        "/bin/ash /bin/ash -c /bin/dmesg-c;rm>/tmp/x",
        "/bin/ash /bin/ash -c /bin/dmesg -c>/tmp/x",
        "/bin/bash /bin/bash -c /bin/dmesg-c>/tmp/x",
        "/bin/ash /bin/sh -c /bin/dmesg-c>/tmp/x",
        "/bin/ash /bin/ash -x /bin/dmesg-c>/tmp/x",
        "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/x extra",
        "/bin/dmesg-c>/tmp/x",
        "a b c d e f g h i j k",
        "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/" + std::string(70, 'n'),
        "",
        "   ",
    };
    for (const std::string& line : refused) {
        b.log->clear();
        EXPECT_EQ(CommandLine(line), -1) << line;
        EXPECT_TRUE(b.Logged("Error in cmd line")) << line;
    }
    EXPECT_FALSE(fs::exists(folder_) && !fs::is_empty(folder_));

    zmu::board::printk(KERN_INFO "a line before the log is read\n");
    ASSERT_EQ(CommandLine("/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/boot.txt"), cmd::wrCmdLine);
    const std::string log = Slurp(folder_ / "boot.txt");
    EXPECT_NE(log.find("] a line before the log is read\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Veltrona - High Performance Motion Control driver 1.0.2 loaded.\n"),
              std::string::npos);
    // The log was cleared by the read.
    ASSERT_EQ(CommandLine("/bin/ash -c /bin/dmesg-c>/tmp/again.txt"), cmd::wrCmdLine);
    EXPECT_EQ(Slurp(folder_ / "again.txt").find("a line before"), std::string::npos);

    // A log whose file cannot be written (a folder planted under its name) stays in the buffer;
    // what is logged after a read that is written is kept for the next read.
    zmu::board::printk(KERN_INFO "a line the failed read keeps\n");
    fs::create_directories(folder_ / "planted");
    EXPECT_LT(CommandLine("/bin/ash -c /bin/dmesg-c>/tmp/planted"), 0);
    ASSERT_EQ(CommandLine("/bin/ash -c /bin/dmesg-c>/tmp/kept.txt"), cmd::wrCmdLine);
    EXPECT_NE(Slurp(folder_ / "kept.txt").find("a line the failed read keeps"), std::string::npos);

    ASSERT_EQ(CommandLine("/bin/ash /bin/ash -c /opt/etherlab/bin/ethercat_diag-v>/tmp/diag.txt"),
              cmd::wrCmdLine);
    EXPECT_EQ(Slurp(folder_ / "diag.txt"), "EtherCAT diagnosis: master 0 not available.\n");
}

// ---- The board-software update's lines in the sandbox ---------------------------------------

namespace wu = zmu::wire::update;
using ArchiveEntry = zmu::archive::testing::Entry;

std::string Tgz(const fs::path& at, const std::vector<ArchiveEntry>& entries) {
    EXPECT_TRUE(zmu::archive::testing::WriteTgz(at.string(), entries));
    return Slurp(at);
}

std::vector<ArchiveEntry> ReleaseArchive() {
    const std::string r(wu::kKernelRelease);
    return {{r + "/", ArchiveEntry::Kind::folder},
            {r + "/kernel/zrmos/zrmoslkm.ko", ArchiveEntry::Kind::file, "module"},
            {r + "/modules.order", ArchiveEntry::Kind::file, "kernel/zrmos/zrmoslkm.ko\n"}};
}

TEST_F(Files, TheUpdateLinesInstallOnlyInsideTheSandboxAndOnlyWhileWritable) {
    const std::string archive(wu::kZrmosArchive);
    ASSERT_EQ(Send(archive, Tgz(root_ / "a.tgz", ReleaseArchive())), 0);
    const fs::path release = sandbox_ / wu::kModulesFolder / wu::kKernelRelease;
    // Read-only until the remount.
    EXPECT_LT(CommandLine(std::string(wu::kUnpackZrmos)), 0);
    EXPECT_FALSE(fs::exists(release));
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRw)), cmd::wrCmdLine);
    ASSERT_EQ(CommandLine(std::string(wu::kUnpackZrmos)), cmd::wrCmdLine);
    ASSERT_EQ(CommandLine(std::string(wu::kDepmod)), cmd::wrCmdLine);
    EXPECT_EQ(Slurp(release / "kernel/zrmos/zrmoslkm.ko"), "module");
    EXPECT_EQ(Slurp(release / wu::kDepmodStamp), "kernel/zrmos/zrmoslkm.ko:\n");

    ASSERT_EQ(Send("sdos.conf", "SDOSINIT V1.0\n"), 0);
    ASSERT_EQ(CommandLine(std::string(wu::kRemoveSdos)), cmd::wrCmdLine);
    ASSERT_EQ(CommandLine(std::string(wu::kCopySdos)), cmd::wrCmdLine);
    EXPECT_EQ(Slurp(sandbox_ / wu::kSdosTarget), "SDOSINIT V1.0\n");
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRo)), cmd::wrCmdLine);
    EXPECT_LT(CommandLine(std::string(wu::kRemoveSdos)), 0);
    EXPECT_TRUE(fs::exists(sandbox_ / wu::kSdosTarget));

    // The same lines with other words stay refused.
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRw)), cmd::wrCmdLine);
    const std::string others[] = {
        "/bin/tar /bin/tar -C / -xzf /tmp/" + archive, "/bin/rm /bin/rm -f /etc/passwd",
        "/bin/cp /bin/cp -f /tmp/x /etc/sdos.conf", "/sbin/depmod /sbin/depmod -a ../..",
        "/bin/mount /bin/mount -o remount,rw /"};
    for (const std::string& line : others) {
        b.log->clear();
        EXPECT_EQ(CommandLine(line), -1) << line;
        EXPECT_TRUE(b.Logged("not an allowed command")) << line;
    }
}

// A copy that the controller refuses after the removal (a file over its bound) leaves the old
// SDO file in place; a copy that succeeds, and a removal that a write session ends without a
// copy, leave no second name behind.
TEST_F(Files, ARefusedSdosCopyLeavesTheOldFileInPlace) {
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRw)), cmd::wrCmdLine);
    const std::string old = "SDOSINIT V1.0\n# the file in use\n";
    ASSERT_EQ(Send("sdos.conf", old), 0);
    ASSERT_EQ(CommandLine(std::string(wu::kRemoveSdos)), cmd::wrCmdLine);
    ASSERT_EQ(CommandLine(std::string(wu::kCopySdos)), cmd::wrCmdLine);
    const fs::path target = sandbox_ / wu::kSdosTarget;
    ASSERT_EQ(Slurp(target), old);

    ASSERT_EQ(Send("sdos.conf", std::string((1u << 20) + 1, '#')), 0);
    ASSERT_EQ(CommandLine(std::string(wu::kRemoveSdos)), cmd::wrCmdLine);
    EXPECT_LT(CommandLine(std::string(wu::kCopySdos)), 0);
    EXPECT_EQ(Slurp(target), old);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"sdos.conf"});

    // Removed and not copied again: the removal stands when the session ends.
    ASSERT_EQ(CommandLine(std::string(wu::kRemoveSdos)), cmd::wrCmdLine);
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRo)), cmd::wrCmdLine);
    EXPECT_TRUE(fs::is_empty(target.parent_path()));
}

// Entries planted in the sandbox where members go are never written through: a hard link to a
// file outside keeps that file's bytes, a FIFO holds nothing up and stays a FIFO. A member over a
// regular file of its own is replaced whole.
TEST_F(Files, EntriesPlantedWhereMembersGoAreNeverWrittenThrough) {
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRw)), cmd::wrCmdLine);
    const std::string archive(wu::kZrmosArchive);
    ASSERT_EQ(Send(archive, Tgz(root_ / "a.tgz", ReleaseArchive())), 0);
    ASSERT_EQ(CommandLine(std::string(wu::kUnpackZrmos)), cmd::wrCmdLine);
    const fs::path release = sandbox_ / wu::kModulesFolder / wu::kKernelRelease;
    const fs::path module = release / "kernel/zrmos/zrmoslkm.ko";
    ASSERT_EQ(Slurp(module), "module");
    ASSERT_EQ(CommandLine(std::string(wu::kUnpackZrmos)), cmd::wrCmdLine);  // again, over it
    EXPECT_EQ(Slurp(module), "module");

    const fs::path outside = root_ / "outside.txt";
    std::ofstream(outside) << "bytes outside the sandbox";
    fs::remove(module);
    fs::create_hard_link(outside, module);
    EXPECT_LT(CommandLine(std::string(wu::kUnpackZrmos)), 0);
    EXPECT_EQ(Slurp(outside), "bytes outside the sandbox");

    // The test holds the FIFO open itself, so that a writer that opened it would not block.
    fs::remove(module);
    ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
    const int fifo = open(module.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    EXPECT_LT(CommandLine(std::string(wu::kUnpackZrmos)), 0);
    char byte = 0;
    EXPECT_EQ(read(fifo, &byte, 1), -1);  // nothing was written into it
    close(fifo);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(module)));
    for (const auto& e : fs::recursive_directory_iterator(sandbox_))
        EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
}

TEST_F(Files, AnArchiveWithABadMemberIsRefusedInTheSandboxAndNothingLands) {
    ASSERT_EQ(CommandLine(std::string(wu::kRemountRw)), cmd::wrCmdLine);
    std::vector<ArchiveEntry> bad = ReleaseArchive();
    bad.push_back(
        {std::string(wu::kKernelRelease) + "/../../../escaped", ArchiveEntry::Kind::file, "x"});
    ASSERT_EQ(Send(std::string(wu::kZrmosArchive), Tgz(root_ / "bad.tgz", bad)), 0);
    b.log->clear();
    EXPECT_LT(CommandLine(std::string(wu::kUnpackZrmos)), 0);
    EXPECT_TRUE(b.Logged("archive refused"));
    EXPECT_FALSE(fs::exists(sandbox_ / wu::kModulesFolder / wu::kKernelRelease));
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    EXPECT_FALSE(fs::exists(sandbox_ / "escaped"));
    // Depmod without a release folder fails.
    EXPECT_LT(CommandLine(std::string(wu::kDepmod)), 0);
}

}  // namespace
