// What writers leave and what they write over: the new file of a writer that died is removed by
// the next write of its target (a live writer's is not), a replaced file keeps its owner, a
// read-only target is refused as the IDE refuses it, and a log never writes through a second
// name of another file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "zmu/files/files.h"
#include "zmu/files/test_entries.h"

namespace zmu::files {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The hidden new files ".NAME.new-..." of `name` in the folder.
int NewFilesOf(const TempDir& dir, const std::string& name) {
    int n = 0;
    for (const std::string& entry : dir.Entries()) n += entry.rfind("." + name + ".new-", 0) == 0;
    return n;
}

// A child process that opens `target` for replacing and writes a part of it; it ends at once
// (as if killed mid-write) when `die`, else waits until its pipe closes and then commits.
struct Writer {
    pid_t pid = -1;
    int hold = -1;  // closing it lets a live writer finish
};

Writer StartWriter(const fs::path& target, bool die) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        ReplacingFile file;
        if (file.Open(target) != WriteStatus::Ok || !file.Write(std::string(1000, 'x'))) ::_exit(2);
        if (die) ::kill(::getpid(), SIGKILL);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(hold[0], &c, 1);
        ::_exit(file.Commit() == WriteStatus::Ok ? 0 : 3);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c = 0;
    if (!die) (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    if (die) ::waitpid(pid, nullptr, 0);
    return {pid, hold[1]};
}

TEST(Leftovers, TheNewFileOfAWriterThatDiedIsRemovedByTheNextWrite) {
    TempDir dir;
    WriteBytes(dir / "out", Bytes(4, 1));
    const Writer live = StartWriter(dir / "out", false);
    ASSERT_EQ(NewFilesOf(dir, "out"), 1);
    StartWriter(dir / "out", true);
    EXPECT_EQ(NewFilesOf(dir, "out"), 2) << "a killed writer leaves its new file, the live one stays";
    StartWriter(dir / "out", true);
    EXPECT_EQ(NewFilesOf(dir, "out"), 2) << "the next writer removed the dead one's new file";

    EXPECT_EQ(WriteFileReplacing(dir / "out", Bytes(5, 2)), WriteStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "out"), Bytes(5, 2));
    EXPECT_EQ(NewFilesOf(dir, "out"), 1) << "only the live writer's new file stays";

    ::close(live.hold);
    int status = 0;
    ::waitpid(live.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live writer finishes";
    EXPECT_EQ(ReadBytes(dir / "out").size(), 1000u);
    EXPECT_EQ(NewFilesOf(dir, "out"), 0);
}

TEST(Leftovers, AReplacedFileKeepsItsOwnerAndMode) {
    ASSERT_EQ(::geteuid(), 0u) << "changing a file's owner needs root";
    TempDir dir;
    WriteBytes(dir / "out", Bytes(4, 1));
    ASSERT_EQ(::chown((dir / "out").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0640), 0);
    EXPECT_EQ(WriteFileReplacing(dir / "out", Bytes(5, 2)), WriteStatus::Ok);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new file is the writer's own.
    EXPECT_EQ(WriteFileReplacing(dir / "new", Bytes(5, 2)), WriteStatus::Ok);
    ASSERT_EQ(::lstat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Runs `body` in a child process as the user nobody: its exit status (0 when all held).
int AsNobody(int (*body)(const fs::path&), const fs::path& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(body(dir));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(Leftovers, AReadOnlyTargetIsRefusedAsTheIdeRefusesIt) {
    ASSERT_EQ(::geteuid(), 0u) << "the case runs a writer as another user";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder lets anyone replace its files
    WriteBytes(dir / "ro", Bytes(4, 1));
    ASSERT_EQ(::chown((dir / "ro").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_EQ(AsNobody(
                  [](const fs::path& d) {
                      int failures = 0;
                      failures += WriteFileReplacing(d / "ro", Bytes(5, 2)) == WriteStatus::Ok;
                      ReplacingFile file;
                      failures += file.Open(d / "ro") == WriteStatus::Ok;
                      failures += CheckWriteTarget(d / "ro") == WriteStatus::Ok;
                      int fd = -1;
                      failures += OpenLogFile(d / "ro", true, fd) == WriteStatus::Ok;
                      failures += ReadBytes(d / "ro") != Bytes(4, 1);
                      return failures;
                  },
                  dir.path()),
              0)
        << "a file the user may not write is left as it is";
    // Root may write anyway, as in the IDE.
    EXPECT_EQ(WriteFileReplacing(dir / "ro", Bytes(5, 2)), WriteStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "ro"), Bytes(5, 2));
}

TEST(Leftovers, ALogIsNeverWrittenThroughAHardLink) {
    for (const bool append : {false, true}) {
        TempDir dir;
        WriteBytes(dir / "other", Bytes(4, 1));
        fs::create_hard_link(dir / "other", dir / "log");
        int fd = -1;
        EXPECT_NE(OpenLogFile(dir / "log", append, fd), WriteStatus::Ok) << append;
        EXPECT_EQ(fd, -1);
        WriteStatus status = WriteStatus::Ok;
        EXPECT_EQ(OpenLogStream(dir / "log", append, &status), nullptr);
        EXPECT_EQ(ReadBytes(dir / "other"), Bytes(4, 1)) << "the other name's file is untouched";
        EXPECT_EQ(fs::hard_link_count(dir / "other"), 2u);
        const std::string text = WriteFailureText(dir / "log", status, 0);
        EXPECT_NE(text.find("hard link"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace zmu::files
