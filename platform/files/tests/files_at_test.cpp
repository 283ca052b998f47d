// The reader and the replacing writer below a folder descriptor: the same refusals as by path,
// links never followed where the rules say so, hard links refused for a folder of files of one's
// own, a stream of the caller's own on the new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zmu/files/files.h"
#include "zmu/files/test_entries.h"

namespace zmu::files {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DeviceNode;
using testing::MakeSpecialEntry;
using testing::ReadBytes;
using testing::SpecialEntry;
using testing::TempDir;
using testing::WriteBytes;

// Holds a descriptor of a test's folder for as long as the test runs. The tests declare it after
// their TempDir, so it is closed before the folder is removed.
class Folder {
  public:
    explicit Folder(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

TEST(FilesAt, TheReaderTakesWhatItsRulesAllow) {
    TempDir dir;
    WriteBytes(dir / "file", Bytes(10, 7));
    // From here "file" and "second" are two names of one file with a link count of 2, which the
    // strict rules refuse, while "alone" keeps a count of 1.
    fs::create_hard_link(dir / "file", dir / "second");
    WriteBytes(dir / "alone", Bytes(3, 1));
    fs::create_symlink("alone", dir / "link");
    MakeSpecialEntry(dir / "fifo", SpecialEntry::Fifo);
    // When DeviceNode could make the node in the folder, this renames "zero" onto itself and
    // changes nothing. A rename that fails throws, so the test cannot go on without its device.
    fs::rename(DeviceNode(dir.path(), "zero"), dir / "zero");
    const Folder folder(dir.path());
    // The default rules follow a link and accept a file with a second name, as the rows below
    // show; `own` turns both off.
    const ReadRules follow{}, own{.follow_link = false, .single_link = true};
    struct Case {
        const char* name;
        ReadRules rules;
        std::size_t bound;
        ReadStatus status;
    };
    // "file" and "link" appear under both rule sets, so the rules alone explain the different
    // status. "file" holds 10 bytes, so a bound of 100 accepts it and a bound of 9 gives TooLarge.
    const Case cases[] = {
        {"alone", own, 100, ReadStatus::Ok},
        {"file", follow, 100, ReadStatus::Ok},
        {"file", own, 100, ReadStatus::NotRegular},
        {"link", follow, 100, ReadStatus::Ok},
        {"link", own, 100, ReadStatus::NotRegular},
        {"fifo", follow, 100, ReadStatus::NotRegular},
        {"zero", follow, 100, ReadStatus::NotRegular},
        {"file", follow, 9, ReadStatus::TooLarge},
        {"none", follow, 100, ReadStatus::Missing},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(ReadRegularFileAt(folder.fd(), c.name, c.bound, c.rules, bytes), c.status)
            << c.name;
        // Empty bytes can stand for a refusal because the files that are read hold 10 or 3 bytes,
        // never none.
        EXPECT_EQ(bytes.empty(), c.status != ReadStatus::Ok) << c.name;
    }
}

TEST(FilesAt, TheWriterReplacesBelowTheFolder) {
    TempDir dir;
    WriteBytes(dir / "file", Bytes(10, 7));
    WriteBytes(dir / "elsewhere", Bytes(2, 1));
    fs::create_symlink("elsewhere", dir / "link");
    // "elsewhere" can be reached through both "link" and "second", so its unchanged bytes at the
    // end show that neither name led a write to it.
    fs::create_hard_link(dir / "elsewhere", dir / "second");
    MakeSpecialEntry(dir / "fifo", SpecialEntry::Fifo);
    const Folder folder(dir.path());
    const WriteOptions own{.single_link = true};
    struct Case {
        const char* name;
        WriteOptions options;
        WriteStatus status;
    };
    // "new" passes under the strict option because a missing target has no second name; "second"
    // fails under it because its file has two.
    const Case cases[] = {
        {"file", {}, WriteStatus::Ok},
        {"new", own, WriteStatus::Ok},
        {"link", {}, WriteStatus::NotRegular},
        {"fifo", {}, WriteStatus::NotRegular},
        {"second", own, WriteStatus::NotRegular},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(WriteFileReplacingAt(folder.fd(), c.name, Bytes(4, 9), error, c.options),
                  c.status)
            << c.name;
    }
    EXPECT_EQ(ReadBytes(dir / "file"), Bytes(4, 9));
    EXPECT_EQ(ReadBytes(dir / "new"), Bytes(4, 9));
    EXPECT_EQ(ReadBytes(dir / "elsewhere"), Bytes(2, 1));
    // The exact set of names also proves that no temporary stayed behind, after the successes as
    // well as the refusals.
    EXPECT_EQ(dir.Entries(),
              (std::set<std::string>{"elsewhere", "fifo", "file", "link", "new", "second"}));
}

TEST(FilesAt, AStreamOfTheCallersOwnOnTheNewFile) {
    TempDir dir;
    WriteBytes(dir / "file", Bytes(2, 1));
    const Folder folder(dir.path());
    // The discard round must come first: it expects the 2 old bytes, and the commit round then
    // leaves 4 in the same file.
    for (const bool commit : {false, true}) {
        ReplacingFile file;
        // The "w+" stream below reads as well as writes, and fdopen needs a descriptor whose
        // access mode allows both.
        ASSERT_EQ(file.OpenAt(folder.fd(), "file", {.readable = true}), WriteStatus::Ok);
        std::FILE* stream = ::fdopen(file.TakeFd(), "w+");
        ASSERT_NE(stream, nullptr);
        std::fputs("text", stream);
        // A stream open for update needs a repositioning call between writing and reading; this
        // one also flushes "text" to the file.
        std::rewind(stream);
        char back[5] = {};
        EXPECT_EQ(std::fread(back, 1, 4, stream), 4u);
        EXPECT_STREQ(back, "text");
        // Closing the stream flushes it and closes the descriptor, so the text is complete before
        // the commit.
        std::fclose(stream);
        if (commit)
            EXPECT_EQ(file.Commit(), WriteStatus::Ok);
        else
            file.Discard();
        EXPECT_EQ(ReadBytes(dir / "file").size(), commit ? 4u : 2u);
        EXPECT_EQ(dir.Entries().size(), 1u) << "no new file is left";
    }
}

}  // namespace
}  // namespace zmu::files
