// The board's file system: results as -errno, links and special files refused before they are
// opened, a replaced file in place only on commit, the descriptor calls of an open file.
#include "zmu/board/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zmu::board {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder and passes its descriptor to most of the calls under
// test. The folder starts with four entries: an eight-byte regular file, a symbolic link to it, a
// second hard link to it and a fifo. The tests check returned codes against what the folder then
// holds, looking at it through the standard library. Teardown closes the descriptor and removes
// the tree.
class BoardFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zmu-board-files-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "file") << "contents";
        // The relative target is resolved from the link's own folder, so it names the file made
        // above.
        fs::create_symlink("file", dir_ / "link");
        fs::create_hard_link(dir_ / "file", dir_ / "second");
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
        folder_ = open_folder(dir_.c_str(), false);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override {
        close_file(folder_);
        fs::remove_all(dir_);
    }
    std::string Read(const char* name) {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    int folder_ = -1;
};

TEST_F(BoardFiles, ReadersRefuseWhatTheirRuleDoesNotTake) {
    struct Case {
        const char* name;
        FileRule rule;
        int result;
    };
    // The symbolic link reads under Any but not under Own. "second" is a regular file, refused
    // under Own, and its inode has two names.
    const Case cases[] = {
        {"file", FileRule::Any, 0},      {"link", FileRule::Any, 0},
        {"link", FileRule::Own, -EPERM}, {"second", FileRule::Own, -EPERM},
        {"fifo", FileRule::Any, -EPERM}, {"none", FileRule::Any, -ENOENT},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(read_file_at(folder_, c.name, c.rule, 100, bytes), c.result) << c.name;
        EXPECT_EQ(bytes, c.result == 0 ? "contents" : "") << c.name;
    }
    std::string bytes;
    // The file has eight bytes, so a limit of 7 is one too small.
    EXPECT_EQ(read_file_at(folder_, "file", FileRule::Any, 7, bytes), -EFBIG);
    EXPECT_EQ(read_file((dir_ / "file").c_str(), 100, bytes), 0);
    EXPECT_EQ(open_file_at(folder_, "fifo", FileRule::Any), -EPERM);
    const int fd = open_file_at(folder_, "file", FileRule::Any);
    ASSERT_GE(fd, 0);
    // Zero-filled and one byte longer than the read, so the text stays terminated.
    char part[4] = {};
    EXPECT_EQ(read_at(fd, part, 3, 4), 3);
    // Offset 4 of "contents" is the 'e', and three bytes from there are "ent".
    EXPECT_EQ(std::string(part), "ent");
    EXPECT_EQ(file_size(fd), 8);
    close_file(fd);
}

TEST_F(BoardFiles, AReplacedFileTakesItsNameOnlyOnCommit) {
    ReplacingFile file;
    ASSERT_EQ(file.open(folder_, "new", FileRule::Own), 0);
    EXPECT_EQ(write_at(file.fd(), "abc", 3, 0), 3);
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    EXPECT_EQ(file.commit(), 0);
    EXPECT_EQ(Read("new"), "abc");
    // The same object is opened again after its commit; this time the new bytes are discarded and
    // "abc" must survive.
    ASSERT_EQ(file.open(folder_, "new", FileRule::Own), 0);
    EXPECT_EQ(write_at(file.fd(), "xyz", 3, 0), 3);
    file.discard();
    EXPECT_EQ(Read("new"), "abc");
    EXPECT_EQ(file.open(folder_, "second", FileRule::Own), -EPERM);
    // Replacing is stricter than reading: Any lets a read through this link but not a replacement
    // of it.
    EXPECT_EQ(file.open(folder_, "link", FileRule::Any), -EPERM);
    EXPECT_EQ(write_file_at(folder_, "fifo", "x", FileRule::Any), -EPERM);
    EXPECT_EQ(write_file_at(folder_, "out", "whole", FileRule::Any), 0);
    EXPECT_EQ(Read("out"), "whole");
    // "link" and "second" lead to this same file, so a refused call that had written through
    // either would show here.
    EXPECT_EQ(Read("file"), "contents");
    // With the last argument true an existing target stops the rename; with false the target is
    // replaced.
    EXPECT_EQ(rename_at(folder_, "out", "new", true), -EEXIST);
    EXPECT_EQ(rename_at(folder_, "out", "new", false), 0);
    // Removing "new" takes away the last file this test made, leaving the four from SetUp for the
    // count below.
    EXPECT_EQ(remove_at(folder_, "new"), 0);
    EXPECT_EQ(remove_at(folder_, "new"), -ENOENT);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 4);
}

TEST_F(BoardFiles, FoldersAreCreatedStepByStepAndNeverThroughALink) {
    const int sub = open_folder_at(folder_, "sub", true);
    ASSERT_GE(sub, 0);
    close_file(sub);
    EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
    fs::create_directory_symlink("sub", dir_ / "linked");
    EXPECT_LT(open_folder_at(folder_, "linked", false), 0);  // ENOTDIR: a link is no folder
    std::ofstream(dir_ / "sub" / "a.ko") << "";
    std::vector<std::string> found;
    EXPECT_EQ(find_files(dir_.c_str(), ".ko", found), 0);
    // The file could also be reached as "linked/a.ko"; the single result shows that the search
    // does not go through the link.
    EXPECT_EQ(found, std::vector<std::string>{"sub/a.ko"});
}

}  // namespace
}  // namespace zmu::board
