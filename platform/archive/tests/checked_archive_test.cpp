// The archive checks on archives of every kind of bad member, and the checked unpacking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive_writer.h"
#include "zmu/archive/checked_archive.h"

namespace {

namespace fs = std::filesystem;
using zmu::archive::Refusal;
using E = zmu::archive::testing::Entry;
using K = E::Kind;

// Serves both as the top folder of the good members and as the release name passed to the checks,
// so the two must match.
constexpr char kRelease[] = "3.2.68-rt99-00056-g3eecb9d";

// Gives each test a scratch folder named by process id, so parallel test processes don't collide.
// Leftovers under the same name are cleared first, and "into" starts out empty as the unpacking
// target.
class Archives : public testing::Test {
  protected:
    Archives() : dir_(fs::temp_directory_path() / ("archive-test-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "into");
    }
    ~Archives() override { fs::remove_all(dir_); }
    // Every call overwrites the same a.tgz, so a returned path holds only the latest archive.
    std::string Make(const std::vector<E>& entries) {
        const std::string p = (dir_ / "a.tgz").string();
        EXPECT_TRUE(zmu::archive::testing::WriteTgz(p, entries));
        return p;
    }
    // Folders come before their contents, and the names all start with the release folder.
    std::vector<E> Good() {
        const std::string r = kRelease;
        return {{r + "/", K::folder},
                {r + "/kernel/", K::folder},
                {r + "/kernel/zrmos.ko", K::file, "module bytes"},
                {r + "/modules.order", K::file, "x\n"}};
    }
    fs::path dir_;
};

TEST_F(Archives, EachBadMemberIsRefusedWithItsReason) {
    const std::string r = kRelease;
    // Several rows sit on an edge. A parent step is refused even when the name begins inside the
    // release folder. The release name with an "x" appended shares the prefix but is another
    // folder, so a bare prefix comparison would let it through. The release name itself as a plain
    // file is refused too.
    const struct {
        E bad;
        Refusal why;
    } cases[] = {
        {{"/etc/passwd", K::file, "x"}, Refusal::absolute_name},
        {{r + "/../../etc/passwd", K::file, "x"}, Refusal::parent_step},
        {{"../" + r + "/x", K::file, "x"}, Refusal::parent_step},
        {{r + "/link", K::symlink, "", "/etc/passwd"}, Refusal::link},
        {{r + "/hard", K::hardlink, "", r + "/modules.order"}, Refusal::link},
        {{r + "/null", K::chardev}, Refusal::device},
        {{r + "/fifo", K::fifo}, Refusal::device},
        {{"other/x.ko", K::file, "x"}, Refusal::outside_folder},
        {{r + "x/y.ko", K::file, "x"}, Refusal::outside_folder},
        {{r, K::file, "x"}, Refusal::outside_folder},
        {{"./", K::folder}, Refusal::outside_folder},
    };
    for (const auto& c : cases) {
        std::vector<E> entries = Good();
        // The bad member goes last, behind four good ones, so an unpacker that wrote members as it
        // checked them would leave files in "into" and fail the emptiness check below.
        entries.push_back(c.bad);
        const auto v = zmu::archive::CheckArchive(Make(entries), kRelease);
        EXPECT_EQ(v.refusal, c.why) << c.bad.name << ": " << v.text();
        EXPECT_EQ(v.member, c.bad.name);
        // Unpacking refuses it too, before anything is written.
        EXPECT_FALSE(
            zmu::archive::UnpackArchive(Make(entries), kRelease, (dir_ / "into").string()).ok());
        EXPECT_TRUE(fs::is_empty(dir_ / "into")) << c.bad.name;
    }
}

TEST_F(Archives, SizesBeyondTheBoundsAndGarbageAreRefused) {
    // Both bounds are inclusive. One file of 101 bytes breaks the member bound of 100 while
    // staying under the total of 150; files of 100 and 51 bytes each fit but add up to 151; 100
    // and 50 make exactly 150 and pass.
    zmu::archive::Limits small;
    small.member_max = 100;
    small.total_max = 150;
    const std::string r = kRelease;
    EXPECT_EQ(zmu::archive::CheckArchive(Make({{r + "/a", K::file, std::string(101, 'a')}}),
                                         kRelease, small)
                  .refusal,
              Refusal::too_large);
    EXPECT_EQ(zmu::archive::CheckArchive(Make({{r + "/a", K::file, std::string(100, 'a')},
                                               {r + "/b", K::file, std::string(51, 'b')}}),
                                         kRelease, small)
                  .refusal,
              Refusal::too_large);
    EXPECT_TRUE(zmu::archive::CheckArchive(Make({{r + "/a", K::file, std::string(100, 'a')},
                                                 {r + "/b", K::file, std::string(50, 'b')}}),
                                           kRelease, small)
                    .ok());
    // Bytes that are no archive and a path that does not exist give the same refusal.
    const fs::path junk = dir_ / "junk.tgz";
    std::ofstream(junk) << "this is no archive";
    EXPECT_EQ(zmu::archive::CheckArchive(junk.string(), kRelease).refusal, Refusal::unreadable);
    EXPECT_EQ(zmu::archive::CheckArchive((dir_ / "missing.tgz").string(), kRelease).refusal,
              Refusal::unreadable);
}

TEST_F(Archives, AGoodArchiveUnpacksBelowTheTargetAndNeverThroughALink) {
    const fs::path into = dir_ / "into";
    // An assertion that stops the test, since the read below needs the unpacked file.
    ASSERT_TRUE(zmu::archive::UnpackArchive(Make(Good()), kRelease, into.string()).ok());
    std::ifstream f(into / kRelease / "kernel" / "zrmos.ko");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "module bytes");

    // A link planted in the target where a member's folder goes is not followed.
    fs::remove_all(into / kRelease);
    fs::create_directories(dir_ / "elsewhere");
    // The real release folder had to go first, because a link cannot be created over an existing
    // name.
    fs::create_directory_symlink(dir_ / "elsewhere", into / kRelease);
    // The same members unpacked well above, so this refusal comes from the writing step and not
    // from the archive check.
    EXPECT_EQ(zmu::archive::UnpackArchive(Make(Good()), kRelease, into.string()).refusal,
              Refusal::not_written);
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

}  // namespace
