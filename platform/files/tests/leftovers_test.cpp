// What writers leave and what they write over: the new file and the kept old contents of a writer
// that died are removed by the next write of its target (a live writer's are not), a replaced file
// keeps its owner, a read-only target is refused as the IDE refuses it, and a log never writes
// through a second name of another file.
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

// The hidden files ".NAME.new-..." and ".NAME.old-..." that writers of `name` leave in the folder.
int LeftoversOf(const TempDir& dir, const std::string& name) {
    int n = 0;
    for (const std::string& entry : dir.Entries())
        n += entry.rfind("." + name + ".new-", 0) == 0 || entry.rfind("." + name + ".old-", 0) == 0;
    return n;
}

// How a child process writes: one file alone, or the file with a second one as a set (which keeps
// the old contents of both beside them until every file is in place).
enum class WriteKind { Single, Set };

// A child process that replaces `target` (with `target`.other in a set): it ends at once (as if
// killed mid-write) when `die`, else waits until its pipe closes and then finishes. A single
// writer stops after a part of its file; a set's writer stops before its first rename, with the
// old contents kept.
struct Writer {
    pid_t pid = -1;
    int hold = -1;  // closing it lets a live writer finish
};

int hook_ready = -1, hook_hold = -1;
bool hook_die = false;

// Where a child stops: killed, or waiting for its pipe after saying it is ready.
void StopHere() {
    if (hook_die) ::kill(::getpid(), SIGKILL);
    char c = 1;
    (void)!::write(hook_ready, &c, 1);
    (void)!::read(hook_hold, &c, 1);
}

int WriteInChild(const fs::path& target, WriteKind kind) {
    const std::string text(1000, 'x');
    if (kind == WriteKind::Single) {
        ReplacingFile file;
        if (file.Open(target) != WriteStatus::Ok || !file.Write(text)) return 2;
        StopHere();
        return file.Commit() == WriteStatus::Ok ? 0 : 3;
    }
    testing::SetBeforeRename([](const fs::path&) {
        testing::SetBeforeRename(nullptr);
        StopHere();
    });
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const FileToWrite set[] = {{target, bytes}, {fs::path(target) += ".other", bytes}};
    for (const WriteStatus s : WriteFilesReplacing(set))
        if (s != WriteStatus::Ok) return 3;
    return 0;
}

Writer StartWriter(const fs::path& target, bool die, WriteKind kind = WriteKind::Single) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        hook_ready = ready[1];
        hook_hold = hold[0];
        hook_die = die;
        ::_exit(WriteInChild(target, kind));
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c = 0;
    if (!die) (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    if (die) ::waitpid(pid, nullptr, 0);
    return {pid, hold[1]};
}

// What each writer leaves of "out" while it is stopped: a single writer its new file, a set's
// writer its new file and the old contents it keeps.
struct LeftoverCase {
    const char* what;
    WriteKind kind;
    int per_writer;
};

constexpr LeftoverCase kLeftoverCases[] = {
    {"a single file", WriteKind::Single, 1},
    {"a set", WriteKind::Set, 2},
};

TEST(Leftovers, TheFilesOfAWriterThatDiedAreRemovedByTheNextWrite) {
    for (const LeftoverCase& c : kLeftoverCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir / "out", Bytes(4, 1));
        WriteBytes(dir / "out.other", Bytes(4, 1));
        const Writer live = StartWriter(dir / "out", false, c.kind);
        ASSERT_EQ(LeftoversOf(dir, "out"), c.per_writer);
        StartWriter(dir / "out", true, c.kind);
        EXPECT_EQ(LeftoversOf(dir, "out"), 2 * c.per_writer)
            << "a killed writer leaves its files, the live one's stay";
        StartWriter(dir / "out", true, c.kind);
        EXPECT_EQ(LeftoversOf(dir, "out"), 2 * c.per_writer)
            << "the next writer removed the dead one's files";
        const int of_other = LeftoversOf(dir, "out.other");

        EXPECT_EQ(WriteFileReplacing(dir / "out", Bytes(5, 2)), WriteStatus::Ok);
        EXPECT_EQ(ReadBytes(dir / "out"), Bytes(5, 2));
        EXPECT_EQ(LeftoversOf(dir, "out"), c.per_writer) << "only the live writer's files stay";
        EXPECT_EQ(LeftoversOf(dir, "out.other"), of_other)
            << "the files of another target are left";

        ::close(live.hold);
        int status = 0;
        ::waitpid(live.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live writer finishes";
        EXPECT_EQ(ReadBytes(dir / "out").size(), 1000u);
        EXPECT_EQ(LeftoversOf(dir, "out"), 0);
    }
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
