// The safe reader and replacing writer: targets that are no regular files are left alone,
// temporaries are never opened through planted entries, modes follow the umask or stay, and a
// failure leaves the old target and no temporary.
#include "zmu/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "zmu/files/test_entries.h"

namespace zmu::files {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DescribeEntry;
using testing::DeviceNode;
using testing::MakeSpecialEntry;
using testing::ReadBytes;
using testing::SpecialEntry;
using testing::TempDir;
using testing::WriteBytes;

// Sets the umask for one test and puts the old one back.
class Umask {
  public:
    // umask returns the mask it replaces, so one call both sets the new one and saves the old. The
    // mask belongs to the whole process, so it also shapes files that the test itself creates
    // while this object lives.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

// The permission bits of the entry itself: lstat does not follow a link, and the mask 07777 strips
// the file type that st_mode also carries.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A bound Unix socket at `path`, an entry kind of its own.
void MakeSocket(const fs::path& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array and snprintf cuts what does not fit, so `path` has to be
    // short for the socket to appear under its full name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind creates the entry in the folder, and closing the socket afterwards does not remove it.
    // The assertion returns from this helper alone, not from the calling test.
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
}

// One way to occupy a target path. `make` also gets the folder, for entries that need a helper
// file or a device node made beside the target. `what` labels failures, and the writer test below
// relies on its ending in "device" for device nodes.
struct PlantedTarget {
    const char* what;
    void (*make)(const fs::path& dir, const fs::path& target);
};

// Every kind of entry a careless user or a hostile folder may put where a file is written.
const PlantedTarget kPlanted[] = {
    {"FIFO", [](const fs::path&, const fs::path& t) { MakeSpecialEntry(t, SpecialEntry::Fifo); }},
    {"folder",
     [](const fs::path&, const fs::path& t) { MakeSpecialEntry(t, SpecialEntry::Directory); }},
    {"link to a file",
     [](const fs::path& d, const fs::path& t) {
         // The link's relative target resolves from the link's own folder, so it leads to this
         // file. Snapshot records the file's hash and would show a write that went through the
         // link.
         WriteBytes(d / "elsewhere", Bytes(3, 7));
         fs::create_symlink("elsewhere", t);
     }},
    {"dangling link",
     [](const fs::path&, const fs::path& t) { MakeSpecialEntry(t, SpecialEntry::DanglingLink); }},
    {"link to a FIFO",
     [](const fs::path&, const fs::path& t) { MakeSpecialEntry(t, SpecialEntry::LinkToFifo); }},
    {"link to /dev/zero",
     [](const fs::path&, const fs::path& t) { MakeSpecialEntry(t, SpecialEntry::LinkToDevZero); }},
    {"null device",
     [](const fs::path& d, const fs::path& t) { fs::rename(DeviceNode(d, "null"), t); }},
    {"full device",
     [](const fs::path& d, const fs::path& t) { fs::rename(DeviceNode(d, "full"), t); }},
    {"socket", [](const fs::path&, const fs::path& t) { MakeSocket(t); }},
};

// The folder's entries with what each one is.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
    // Comparing two of these maps finds added, missing and retyped entries as well as changed
    // contents of regular files. Modes and owners are not part of the description, so tests that
    // care about them check them separately.
    std::map<std::string, std::string> entries;
    for (const std::string& name : dir.Entries()) entries[name] = DescribeEntry(dir / name);
    return entries;
}

// Runs each planted entry, in a folder of its own, through the check, the one-call writer, the
// ReplacingFile object and the set writer. All four must refuse it in the same way and leave the
// folder as it was.
TEST(Files, WritersLeaveEveryTargetThatIsNoRegularFileAsItIs) {
    const Bytes bytes(10, 0x42);
    for (const PlantedTarget& p : kPlanted) {
        TempDir dir;
        p.make(dir.path(), dir / "out");
        // Keeps the device rows from passing without a device: the target itself must be a
        // character device, and symlink_status makes sure that a link to one does not count.
        if (fs::is_character_file(fs::symlink_status(dir / "out")) == false &&
            std::string(p.what).ends_with("device"))
            FAIL() << "no device node could be made for " << p.what;
        const auto before = Snapshot(dir);
        EXPECT_EQ(CheckWriteTarget(dir / "out"), WriteStatus::NotRegular) << p.what;
        EXPECT_EQ(WriteFileReplacing(dir / "out", bytes), WriteStatus::NotRegular) << p.what;
        // This object is still alive when the folder is compared below, so a refused Open must
        // leave no temporary even before the destructor runs.
        ReplacingFile file;
        EXPECT_EQ(file.Open(dir / "out"), WriteStatus::NotRegular) << p.what;
        // "other" could be written on its own and comes first, yet it must not appear, because one
        // refused target stops the whole set. Its status is NotReplaced, while the target at fault
        // reports NotRegular.
        const FileToWrite set[] = {{dir / "other", bytes}, {dir / "out", bytes}};
        EXPECT_EQ(WriteFilesReplacing(set),
                  (std::vector<WriteStatus>{WriteStatus::NotReplaced, WriteStatus::NotRegular}))
            << p.what;
        EXPECT_EQ(Snapshot(dir), before) << p.what;  // no temporary left, nothing changed
        // Only the common ending is compared, since the start of the message depends on the kind
        // of entry.
        const std::string text = WriteFailureText(dir / "out", WriteStatus::NotRegular, 0);
        EXPECT_TRUE(text.ends_with("not a regular file, and is left as it is")) << text;
    }
}

// The first four calls pass the same status and no error, so the differing words can only come
// from looking at the entry itself. The last call passes a write failure, whose words come from
// the errno.
TEST(Files, TheMessageNamesWhatTheTargetIs) {
    TempDir dir;
    MakeSpecialEntry(dir / "fifo", SpecialEntry::Fifo);
    MakeSpecialEntry(dir / "folder", SpecialEntry::Directory);
    MakeSpecialEntry(dir / "link", SpecialEntry::DanglingLink);
    // This may be the node in the folder or /dev/full itself; the expected text suits both because
    // it names the kind and not the path.
    const fs::path full = DeviceNode(dir.path(), "full");
    EXPECT_EQ(WriteFailureText(dir / "fifo", WriteStatus::NotRegular, 0),
              "is a FIFO, not a regular file, and is left as it is");
    EXPECT_EQ(WriteFailureText(dir / "folder", WriteStatus::NotRegular, 0),
              "is a folder, not a regular file, and is left as it is");
    EXPECT_EQ(WriteFailureText(dir / "link", WriteStatus::NotRegular, 0),
              "is a symbolic link, not a regular file, and is left as it is");
    EXPECT_EQ(WriteFailureText(full, WriteStatus::NotRegular, 0),
              "is a device, not a regular file, and is left as it is");
    EXPECT_EQ(WriteFailureText(dir / "x", WriteStatus::WriteFailed, ENOSPC),
              "cannot be written: No space left on device");
}

// Entries planted under every name a writer might pick for its temporary file are never opened:
// a FIFO would block the writer, a link would lead the write elsewhere.
TEST(Files, TemporariesAreNeverOpenedThroughPlantedEntries) {
    TempDir dir;
    WriteBytes(dir / "victim", Bytes(4, 9));
    // Each suffix is planted twice, for example "out.tmp" as a link to the victim and ".out.tmp"
    // as a FIFO, which covers visible and hidden names.
    for (const char* suffix : {".part", ".tmp", ".new", ".new-1", ".XXXXXX"}) {
        fs::create_symlink("victim", dir / ("out" + std::string(suffix)));
        MakeSpecialEntry(dir / (".out" + std::string(suffix)), SpecialEntry::Fifo);
    }
    const auto before = Snapshot(dir);
    const Bytes bytes(6, 1);
    ASSERT_EQ(WriteFileReplacing(dir / "out", bytes), WriteStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "out"), bytes);
    auto after = Snapshot(dir);
    // The target is the one entry that may be new. A temporary left behind would stay in the map
    // and break the comparison.
    after.erase("out");
    EXPECT_EQ(after, before);  // the victim and every planted entry as they were
}

TEST(Files, TemporariesHaveUniqueNames) {
    TempDir dir;
    // Both writers are open on one target at the same time, so a shared temporary name would make
    // them collide.
    ReplacingFile a, b;
    ASSERT_EQ(a.Open(dir / "out"), WriteStatus::Ok);
    ASSERT_EQ(b.Open(dir / "out"), WriteStatus::Ok);
    EXPECT_NE(a.temporary(), b.temporary());
    EXPECT_EQ(a.temporary().parent_path(), dir.path());  // beside the target
    a.Write(std::string_view("first"));
    b.Write(std::string_view("second"));
    EXPECT_EQ(a.Commit(), WriteStatus::Ok);
    // By now the target is the file that `a` put there after `b` was opened. That is still a
    // regular file, so `b` replaces it, and the last commit decides the contents.
    EXPECT_EQ(b.Commit(), WriteStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "out"), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
}

TEST(Files, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    TempDir dir;
    for (mode_t mask : {022, 077, 002}) {
        Umask umask(mask);
        // The mask is printed in decimal, so 022 gives "new-18". The three names differ, and each
        // write therefore creates a new file.
        const fs::path path = dir / ("new-" + std::to_string(mask));
        ASSERT_EQ(WriteFileReplacing(path, std::string_view("x")), WriteStatus::Ok);
        // New files get 0666 without the bits of the mask: 022 gives 0644, 077 gives 0600 and 002
        // gives 0664.
        EXPECT_EQ(ModeOf(path), 0666 & ~mask) << std::oct << mask;
    }
    // Under this mask a new file would get 0600, so the 0640 expected below can only come from the
    // file being replaced. fs::permissions sets that mode directly, unaffected by the mask.
    Umask umask(077);
    WriteBytes(dir / "kept", Bytes(2, 0));
    fs::permissions(dir / "kept", static_cast<fs::perms>(0640));
    ASSERT_EQ(WriteFileReplacing(dir / "kept", std::string_view("new")), WriteStatus::Ok);
    EXPECT_EQ(ModeOf(dir / "kept"), 0640u);
}

// A hard link to a file elsewhere is replaced as a name: the other file keeps its contents.
TEST(Files, AHardLinkedTargetIsReplacedNotWrittenThrough) {
    TempDir dir;
    WriteBytes(dir / "outside", Bytes(5, 5));
    fs::create_hard_link(dir / "outside", dir / "out");
    ASSERT_EQ(WriteFileReplacing(dir / "out", std::string_view("new")), WriteStatus::Ok);
    // The rename gives the name "out" a new file, while "outside" keeps the old one with its 5
    // bytes. The default options accept such a target; the single_link option would refuse it.
    EXPECT_EQ(ReadBytes(dir / "outside"), Bytes(5, 5));
    EXPECT_EQ(ReadBytes(dir / "out"), Bytes({'n', 'e', 'w'}));
}

TEST(Files, AFailedWriteKeepsTheTargetAndLeavesNoTemporary) {
    TempDir dir;
    WriteBytes(dir / "out", Bytes(3, 3));
    {
        ReplacingFile file;
        ASSERT_EQ(file.Open(dir / "out"), WriteStatus::Ok);
        file.Write(std::string_view("partial"));
        // Reports an error by hand, so no full disk is needed. Although the bytes were written,
        // Commit must then refuse, and error() must return the same errno.
        file.Fail(ENOSPC);
        EXPECT_EQ(file.Commit(), WriteStatus::WriteFailed);
        EXPECT_EQ(file.error(), ENOSPC);
    }
    {
        // The inner scope matters: the destructor has to discard the temporary before the folder
        // is examined below.
        ReplacingFile file;  // dropped without a commit
        ASSERT_EQ(file.Open(dir / "out"), WriteStatus::Ok);
        file.Write(std::string_view("dropped"));
    }
    EXPECT_EQ(ReadBytes(dir / "out"), Bytes(3, 3));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
    // The parent folder does not exist, and the writer reports that instead of creating it.
    EXPECT_EQ(WriteFileReplacing(dir / "missing" / "x.dat", Bytes(4, 0)),
              WriteStatus::CannotCreate);
}

// Without the flush to the disk, a regular target is still replaced whole, and still checked.
TEST(Files, WritesWithoutSyncReplaceTheSameWay) {
    TempDir dir;
    WriteBytes(dir / "out", Bytes(3, 3));
    ReplacingFile file;
    ASSERT_EQ(file.Open(dir / "out", WriteOptions{.sync = false}), WriteStatus::Ok);
    file.Write(std::string_view("new"));
    EXPECT_EQ(file.Commit(), WriteStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "out"), Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
}

// An entry planted where the target was between the check and the rename is left as it is.
fs::path planted_at;
TEST(Files, AnEntryPlantedBeforeTheRenameIsLeftAlone) {
    TempDir dir;
    // The hook runs after the writer has checked the target and before it renames, the moment when
    // another process could slip an entry in. It acts on planted_at alone, which each round sets
    // before its write.
    testing::SetBeforeRename([](const fs::path& target) {
        if (target != planted_at) return;
        // Removing a missing file is no error for fs::remove, so the same hook serves the round
        // without an old target and the round with one.
        fs::remove(target);
        MakeSpecialEntry(target, SpecialEntry::Fifo);
    });
    for (bool existed : {false, true}) {
        planted_at = dir / "out";
        if (existed) WriteBytes(dir / "out", Bytes(3, 3));
        EXPECT_EQ(WriteFileReplacing(dir / "out", std::string_view("new")),
                  WriteStatus::NotRegular);
        EXPECT_EQ(DescribeEntry(dir / "out"), "fifo");
        // Neither the temporary nor a kept copy of the old contents may remain beside the planted
        // FIFO.
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out"}));
        fs::remove(dir / "out");
    }
    // The hook stays installed until it is replaced, so it has to be cleared here or it would run
    // in the tests that follow.
    testing::SetBeforeRename(nullptr);
}

// Makes a set of four fail at its last rename and checks that the first three are undone, then
// writes the same set again without the obstacle. a.dat and c.dat exist beforehand, b.dat and
// d.dat do not, so undoing means restoring some files and removing others.
TEST(Files, ASetOfFilesIsReplacedAllOrNothing) {
    TempDir dir;
    WriteBytes(dir / "a.dat", Bytes(3, 0xA));
    // A mode without write bits differs from that of a newly written file, so it shows whether the
    // mode survives both the undoing and the later replacement.
    fs::permissions(dir / "a.dat", fs::perms::owner_read | fs::perms::group_read);
    WriteBytes(dir / "c.dat", Bytes(2, 0xC));
    const std::set<std::string> entries = dir.Entries();
    std::vector<std::string> before;
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat"})
        before.push_back(DescribeEntry(dir / name));

    // The last rename fails after three succeeded: a folder appears in place of d.dat.
    planted_at = dir / "d.dat";
    testing::SetBeforeRename([](const fs::path& target) {
        if (target == planted_at) fs::create_directory(target);
    });
    // The sizes 5 to 8 and the fill values all differ, so contents that ended up under the wrong
    // name would be noticed.
    const Bytes newA(5, 1), newB(6, 2), newC(7, 3), newD(8, 4);
    const FileToWrite files[] = {
        {dir / "a.dat", newA}, {dir / "b.dat", newB}, {dir / "c.dat", newC}, {dir / "d.dat", newD}};
    // Only d.dat reports the cause. The other three had been renamed into place and were put back,
    // which counts as NotReplaced.
    EXPECT_EQ(WriteFilesReplacing(files),
              (std::vector<WriteStatus>{WriteStatus::NotReplaced, WriteStatus::NotReplaced,
                                        WriteStatus::NotReplaced, WriteStatus::NotRegular}));
    testing::SetBeforeRename(nullptr);
    // The folder made by the hook is left alone by the writer, so the test removes it before
    // comparing with the state at the start.
    fs::remove(dir / "d.dat");
    EXPECT_EQ(dir.Entries(), entries);  // b.dat removed again, no new file or second name left
    std::vector<std::string> after;
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat"})
        after.push_back(DescribeEntry(dir / name));
    // For b.dat and d.dat both descriptions are "missing". The comparison covers sizes and hashes
    // but no modes, hence the separate check of a.dat.
    EXPECT_EQ(after, before);
    EXPECT_EQ(fs::status(dir / "a.dat").permissions(),
              fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(WriteFilesReplacing(files), std::vector<WriteStatus>(4, WriteStatus::Ok));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.dat", "b.dat", "c.dat", "d.dat"}));
    EXPECT_EQ(ReadBytes(dir / "a.dat"), newA);
    EXPECT_EQ(ReadBytes(dir / "b.dat"), newB);
    EXPECT_EQ(ReadBytes(dir / "c.dat"), newC);
    EXPECT_EQ(ReadBytes(dir / "d.dat"), newD);
    EXPECT_EQ(fs::status(dir / "a.dat").permissions(),
              fs::perms::owner_read | fs::perms::group_read);
}

TEST(Files, ACollectedTextReplacesItsFileWhole) {
    TempDir dir;
    {
        CollectedText text;
        ASSERT_NE(text.stream(), nullptr);
        // The stream is not flushed here, so WriteTo itself has to collect what is still buffered.
        std::fprintf(text.stream(), "line %d\n", 1);
        EXPECT_EQ(text.WriteTo(dir / "out.txt"), WriteStatus::Ok);
    }
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes({'l', 'i', 'n', 'e', ' ', '1', '\n'}));
    MakeSpecialEntry(dir / "fifo", SpecialEntry::Fifo);
    CollectedText text;
    std::fputs("never written", text.stream());
    // Collecting text does not touch the target; the refusal comes when it is written out, and the
    // FIFO is neither opened for waiting nor replaced.
    EXPECT_EQ(text.WriteTo(dir / "fifo"), WriteStatus::NotRegular);
    EXPECT_EQ(DescribeEntry(dir / "fifo"), "fifo");
}

TEST(Files, SiblingNamesAreHiddenUniqueAndShortEnough) {
    const std::string a = SiblingFileName("zrmoslkm.ko", "new"),
                      b = SiblingFileName("zrmoslkm.ko", "new");
    EXPECT_NE(a, b);
    // rfind with position 0 can match only at the start, so this tests a prefix: the dot that
    // hides the file, the target's name and the tag.
    EXPECT_EQ(a.rfind(".zrmoslkm.ko.new-", 0), 0u) << a;
    // 255 bytes is the usual Linux limit for one file name. The dot and the ".new-" part would
    // push a name of that length over it, so the name has to be shortened.
    EXPECT_LE(SiblingFileName(std::string(255, 'n'), "new").size(), 255u);
}

// Logs are written in place, but only into a regular file of their own: anything else is refused
// at once (a FIFO without a reader included) and left as it is.
TEST(Files, LogsOpenOnlyRegularFilesAndNeverWait) {
    for (const PlantedTarget& p : kPlanted) {
        TempDir dir;
        p.make(dir.path(), dir / "log");
        const auto before = Snapshot(dir);
        // A refused open must not hand out a descriptor, so the value has to be -1 afterwards.
        int fd = -1;
        EXPECT_EQ(OpenLogFile(dir / "log", true, fd), WriteStatus::NotRegular) << p.what;
        EXPECT_EQ(fd, -1) << p.what;
        // Starts as Ok, so the NotRegular expected below proves that the call stored its result.
        // This call truncates where the one above appends, so both modes meet each planted entry.
        WriteStatus status = WriteStatus::Ok;
        EXPECT_EQ(OpenLogStream(dir / "log", false, &status), nullptr) << p.what;
        EXPECT_EQ(status, WriteStatus::NotRegular) << p.what;
        EXPECT_EQ(Snapshot(dir), before) << p.what;
    }
    TempDir dir;
    WriteBytes(dir / "log", Bytes(3, 'o'));
    // Appending puts "n" after the three old bytes, which gives "ooon".
    std::FILE* f = OpenLogStream(dir / "log", true);
    ASSERT_NE(f, nullptr);
    std::fputs("n", f);
    std::fclose(f);
    EXPECT_EQ(ReadBytes(dir / "log"), Bytes({'o', 'o', 'o', 'n'}));
    // Without append the old contents must go first: writing "new" over "ooon" without truncating
    // would leave "newn".
    f = OpenLogStream(dir / "log", false);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(ReadBytes(dir / "log"), Bytes({'n', 'e', 'w'}));
    {
        Umask umask(027);
        f = OpenLogStream(dir / "created", false);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // A log that did not exist is created with 0666 less the mask, here 0666 & ~027 = 0640.
        EXPECT_EQ(ModeOf(dir / "created"), 0640u);
    }
}

// ---- Readers ------------------------------------------------------------------------------------

TEST(Files, ReadersTakeBoundedRegularFilesOnly) {
    TempDir dir;
    // With the bound of 8 used below, 8 bytes are accepted and 9 are too large, so the bound
    // itself is still allowed.
    WriteBytes(dir / "small", Bytes(8, 1));
    WriteBytes(dir / "large", Bytes(9, 1));
    fs::create_symlink("small", dir / "link");
    MakeSpecialEntry(dir / "fifo", SpecialEntry::Fifo);
    MakeSpecialEntry(dir / "folder", SpecialEntry::Directory);
    MakeSpecialEntry(dir / "zero", SpecialEntry::LinkToDevZero);
    MakeSpecialEntry(dir / "dangling", SpecialEntry::DanglingLink);
    struct Row {
        const char* name;
        ReadStatus status;
        const char* text;
    };
    // Readers follow links, unlike the writers above: "link" is read, "zero" is described as the
    // device it leads to, and a dangling link counts as missing.
    const Row rows[] = {
        {"small", ReadStatus::Ok, "was read"},
        {"link", ReadStatus::Ok, "was read"},
        {"large", ReadStatus::TooLarge, "is larger than 8 bytes"},
        {"fifo", ReadStatus::NotRegular, "is a FIFO, not a regular file"},
        {"folder", ReadStatus::NotRegular, "is a folder, not a regular file"},
        {"zero", ReadStatus::NotRegular, "is a device, not a regular file"},
        {"dangling", ReadStatus::Missing, "does not exist"},
        {"missing", ReadStatus::Missing, "does not exist"},
    };
    for (const Row& r : rows) {
        Bytes bytes;
        EXPECT_EQ(ReadRegularFile(dir / r.name, 8, bytes), r.status) << r.name;
        // Both rows that succeed end at "small", directly or through the link, hence 8 bytes. A
        // refusal leaves the buffer empty, even for the file that is one byte too large.
        EXPECT_EQ(bytes.size(), r.status == ReadStatus::Ok ? 8u : 0u) << r.name;
        EXPECT_EQ(ReadFailureText(dir / r.name, r.status, 8), r.text) << r.name;
    }
    EXPECT_EQ(OpenRegularFile("/dev/null"), -1);
    // An ordinary blocking open of a FIFO for reading waits for a writer. None exists here, so the
    // call has to return a null stream without waiting.
    EXPECT_EQ(OpenRegularStream(dir / "fifo"), nullptr);
    std::FILE* f = OpenRegularStream(dir / "link");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

}  // namespace
}  // namespace zmu::files
