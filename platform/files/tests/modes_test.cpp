// The mode of a replacing writer's new file from the moment it exists: never open to more users
// than the target it replaces (or, for a new target, than a new file gets), so that no other user
// can open it and read what is written next; and a file replaced by a member of its group keeps
// its owner, group and setgid bit, or is left as it is with a message that says why.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "zmu/files/files.h"
#include "zmu/files/test_entries.h"

namespace zmu::files {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Every mode a new file had when the writer created it and when it was about to be renamed.
std::vector<mode_t> seen;
std::string seen_folder;

void RecordNewFile(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        seen.push_back(st.st_mode & 07777);
}

// Before a rename: the writer's new files beside the target (".NAME.new-..." and ".NAME.old-...").
void RecordBeforeRename(const fs::path&) {
    const int dir = ::open(seen_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& e : fs::directory_iterator(seen_folder))
        if (e.path().filename().string().front() == '.') RecordNewFile(dir, e.path().filename());
    ::close(dir);
}

class Watch {
  public:
    explicit Watch(const fs::path& folder) {
        seen.clear();
        seen_folder = folder;
        testing::SetAfterCreate(RecordNewFile);
        testing::SetBeforeRename(RecordBeforeRename);
    }
    ~Watch() {
        testing::SetAfterCreate(nullptr);
        testing::SetBeforeRename(nullptr);
    }
};

std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The writers of one file, each with a few bytes.
struct Writer {
    const char* name;
    WriteStatus (*write)(const fs::path& target);
};

const Writer kWriters[] = {
    {"WriteFileReplacing", [](const fs::path& t) { return WriteFileReplacing(t, Bytes(6, 7)); }},
    {"ReplacingFile",
     [](const fs::path& t) {
         ReplacingFile file;
         WriteStatus s = file.Open(t);
         if (s == WriteStatus::Ok) {
             RecordNewFile(AT_FDCWD, file.temporary());  // while it is written
             file.Write(Bytes(6, 7));
             s = file.Commit();
         }
         return s;
     }},
    {"a stream on TakeFd",
     [](const fs::path& t) {
         ReplacingFile file;
         WriteStatus s = file.Open(t);
         if (s != WriteStatus::Ok) return s;
         std::FILE* stream = ::fdopen(file.TakeFd(), "w");
         if (stream == nullptr) return WriteStatus::WriteFailed;
         std::fputs("stream", stream);
         std::fclose(stream);
         return file.Commit();
     }},
    {"WriteFilesReplacing",
     [](const fs::path& t) {
         const Bytes bytes(6, 7);
         const FileToWrite files[] = {{t, bytes}};
         return WriteFilesReplacing(files).front();
     }},
};

// Targets of every mode, owned by another user (the writer is root), and missing ones under two
// umasks.
struct Target {
    bool exists;
    mode_t mode;  // of the target, or the umask of a new one
};
const Target kTargets[] = {
    {true, 0600},  {true, 0400}, {true, 0640}, {true, 0604}, {true, 0664},
    {true, 02640}, {true, 0000}, {false, 022}, {false, 077}, {false, 000},
};

TEST(Modes, ANewFileIsNeverOpenToMoreThanItsTarget) {
    ASSERT_EQ(::geteuid(), 0u) << "targets of another owner need root";
    for (const Writer& w : kWriters) {
        for (const Target& t : kTargets) {
            SCOPED_TRACE(std::string(w.name) + (t.exists ? " target " : " new file, umask ") +
                         Octal(t.mode));
            TempDir dir;
            const fs::path target = dir / "out";
            const mode_t old_mask = ::umask(t.exists ? 022 : t.mode);
            if (t.exists) {
                WriteBytes(target, Bytes(4, 1));
                ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
                ASSERT_EQ(::chmod(target.c_str(), t.mode), 0);
            }
            const mode_t last = t.exists ? t.mode : 0666 & ~t.mode;
            WriteStatus status;
            {
                Watch watch(dir.path());
                status = w.write(target);
            }
            ::umask(old_mask);
            EXPECT_EQ(status, WriteStatus::Ok);
            EXPECT_FALSE(seen.empty()) << "the new file was seen";
            for (const mode_t mode : seen)
                EXPECT_EQ(mode & ~last, 0u) << std::oct << "a new file of mode " << mode
                                            << " beside a target of mode " << last;
            EXPECT_EQ(ModeOf(target), last) << std::oct << ModeOf(target);
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, t.exists ? 4321u : 0u);
            EXPECT_EQ(st.st_gid, t.exists ? 4322u : 0u);
            EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
        }
    }
}

// A file of the group 4322 in a folder its members may write, replaced by nobody as a member of
// that group: the owner's own file keeps its group and setgid bit; another owner's file cannot
// be given back to its owner, and is left as it is with a message that says so.
TEST(Modes, AMemberOfTheGroupKeepsOwnerGroupAndSetgidOrSaysItCannot) {
    ASSERT_EQ(::geteuid(), 0u) << "the case runs a writer as another user";
    struct Case {
        uid_t owner;
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {{65534, 02770, true},
                          {65534, 02660, true},
                          {65534, 0640, true},
                          {4321, 0660, false},
                          {4321, 02660, false}};
    for (const Case& c : cases) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(w.name) + " owner " + std::to_string(c.owner) + " mode " +
                         Octal(c.mode));
            TempDir dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
            const fs::path target = dir / "out";
            WriteBytes(target, Bytes(4, 1));
            ASSERT_EQ(::chown(target.c_str(), c.owner, 4322), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            int pipe_fds[2];
            ASSERT_EQ(::pipe(pipe_fds), 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                const gid_t groups[] = {4322};
                if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(100);
                const WriteStatus s = w.write(target);
                const std::string text = WriteFailureText(target, s, 0);
                (void)!::write(pipe_fds[1], text.data(), text.size());
                ::_exit(s == WriteStatus::Ok ? 0 : s == WriteStatus::CannotKeepOwner ? 1 : 2);
            }
            ::close(pipe_fds[1]);
            char text[512] = {};
            (void)!::read(pipe_fds[0], text, sizeof text - 1);
            ::close(pipe_fds[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 0 : 1) << text;
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, 4322u);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
            EXPECT_EQ(ReadBytes(target).size(), c.replaced ? 6u : 4u);
            if (!c.replaced) {
                EXPECT_NE(std::string(text).find("keeping its owner, group and setgid bit"),
                          std::string::npos)
                    << text;
            }
            EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
        }
    }
}

}  // namespace
}  // namespace zmu::files
