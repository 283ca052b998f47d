// Description files that are skipped: malformed, unreadable, not regular, too large, or with more
// records than a file may hold. Each is named to the user once per database; a file that could not
// be read is not taken as parsed, so it loads once it can be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "esi_testing.h"
#include "zmu/diagtool/esi/xmlinput.h"

namespace esi = zmu::diagtool::esi;
using esitest::Device;
using esitest::Doc;
using esitest::TempDir;

namespace {

// Root reads every file whatever its mode: while this lives, a test that runs as root acts as
// another user, so a file without read permission cannot be read.
class AsOtherUser {
  public:
    AsOtherUser() : root_(::geteuid() == 0) {
        if (root_) {
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~AsOtherUser() {
        if (root_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

  private:
    bool root_;
};

// A folder that any user may use.
void OpenToAll(const std::string& path) {
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
}

// A description file of `count` records: its vendor and count - 1 groups.
std::string FileOfRecords(std::uint32_t vendor, std::size_t count) {
    std::string groups;
    groups.reserve(count * 60);
    for (std::size_t i = 1; i < count; ++i)
        groups += "<Group><Type>g" + std::to_string(i) + "</Type><Name>g" + std::to_string(i) +
                  "</Name></Group>";
    return Doc(vendor, "Records", groups, "");
}

bool HasVendor(const esi::EcXmlDatabase& db, std::int32_t id) {
    for (const auto& v : db.Vendors())
        if (v.id == id) return true;
    return false;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(EsiSkipped, EachSkippedFileIsNamedOncePerDatabase) {
    TempDir dir;
    OpenToAll(dir.path());
    const std::string esi = dir / "esi";
    esitest::CopyFixtures("basic", esi);  // malformed.xml among good files
    OpenToAll(esi);
    ASSERT_EQ(::mkfifo((esi + "/fifo.xml").c_str(), 0644), 0);
    esitest::WriteFile(esi + "/big.xml", "");
    std::filesystem::resize_file(esi + "/big.xml", esi::kMaxXmlFileSize + 1);  // sparse
    esitest::WriteFile(esi + "/many.xml", FileOfRecords(0x51, esi::kMaxRecordsPerFile + 1));
    esitest::WriteFile(esi + "/secret.xml", Doc(0x52, "Secret", "", Device(1, "S", "Secret", "G")));
    ASSERT_EQ(::chmod((esi + "/secret.xml").c_str(), 0), 0);
    std::filesystem::create_symlink(esi + "/gone", esi + "/dangling.xml");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"big.xml", "larger than 32 MiB"},
        {"dangling.xml", "cannot be read"},
        {"fifo.xml", "not a regular file"},
        {"malformed.xml", "not well-formed"},
        {"many.xml", "more than " + std::to_string(esi::kMaxRecordsPerFile) + " records"},
        {"secret.xml", "cannot be read"},
    };
    // Three opens of each new database: one message, naming every skipped file once.
    auto opens = [&](esi::OpenSource first, esi::OpenSource later) {
        AsOtherUser other;
        std::vector<std::string> told;
        esi::EcXmlDatabase db;
        db.SetCachePath(dir / "cache.xml");
        db.SetNotify([&](const std::string& m) { told.push_back(m); });
        for (int open = 0; open < 3; ++open) {
            db.Reset();
            ASSERT_EQ(db.Open(esi), "");
            EXPECT_EQ(db.Source(), open == 0 ? first : later);
        }
        ASSERT_EQ(told.size(), 1u);
        for (const auto& [name, reason] : expected) {
            const std::string line = esi::kSkippedFileText + esi + "/" + name + ": " + reason;
            EXPECT_EQ(Count(told[0], line), 1u) << line << "\n" << told[0];
        }
        EXPECT_EQ(Count(told[0], esi::kSkippedFileText), expected.size()) << told[0];
        // The good files are loaded, the skipped ones add nothing.
        EXPECT_TRUE(HasVendor(db, 0x77));
        EXPECT_FALSE(HasVendor(db, 0x51));
        EXPECT_EQ(HasVendor(db, 0x52), expected.back().first != "secret.xml");
    };
    // The unreadable file is not cached as parsed: every start parses again while it stays so.
    opens(esi::OpenSource::Rebuilt, esi::OpenSource::Rebuilt);
    opens(esi::OpenSource::Rebuilt, esi::OpenSource::Rebuilt);
    ASSERT_EQ(::chmod((esi + "/secret.xml").c_str(), 0644), 0);
    expected.pop_back();
    opens(esi::OpenSource::Rebuilt, esi::OpenSource::Cache);
    opens(esi::OpenSource::Cache, esi::OpenSource::Cache);  // the cache names what it skipped too
}

// A file that cannot be read is not recorded as parsed: when it can be read again (its modified
// time unchanged), the next start parses it instead of taking the cache without it.
TEST(EsiSkipped, UnreadableFileLoadsOnceItCanBeRead) {
    TempDir dir;
    OpenToAll(dir.path());
    const std::string esi = dir / "esi";
    esitest::CopyFixtures("basic", esi);
    OpenToAll(esi);
    const std::string a2 = esi + "/vendor_a2.xml";
    ASSERT_EQ(::chmod(a2.c_str(), 0), 0);
    const std::string before = esi::ModifiedText(a2);
    {
        AsOtherUser other;
        esi::EcXmlDatabase db;
        db.SetCachePath(dir / "cache.xml");
        ASSERT_EQ(db.Open(esi), "");
        EXPECT_EQ(db.DeviceIndex(0x77, 0x5555, 0x00010000), -1);
        EXPECT_GE(db.DeviceIndex(0x77, 0x1234, 1), 0);
    }
    ASSERT_EQ(::chmod(a2.c_str(), 0644), 0);
    ASSERT_EQ(esi::ModifiedText(a2), before);
    AsOtherUser other;
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    ASSERT_EQ(db.Open(esi), "");
    EXPECT_EQ(db.Source(), esi::OpenSource::Rebuilt);
    EXPECT_GE(db.DeviceIndex(0x77, 0x5555, 0x00010000), 0);
    esi::EcXmlDatabase again;
    again.SetCachePath(dir / "cache.xml");
    ASSERT_EQ(again.Open(esi), "");
    EXPECT_EQ(again.Source(), esi::OpenSource::Cache);
    EXPECT_GE(again.DeviceIndex(0x77, 0x5555, 0x00010000), 0);
}

// A file may hold kMaxRecordsPerFile records (vendors, groups, devices, hidden types); one more and
// the whole file is skipped, before any of its records is made.
TEST(EsiSkipped, RecordsPerFileAreBounded) {
    TempDir dir;
    esitest::WriteFile(dir / "at.xml", FileOfRecords(0x61, esi::kMaxRecordsPerFile));
    esitest::WriteFile(dir / "over.xml", FileOfRecords(0x62, esi::kMaxRecordsPerFile + 1));
    esitest::WriteFile(dir / "hides.xml", Doc(0x63, "Hides", "", [] {
                           std::string d = Device(1, "H", "Hiding", "G");
                           std::string hides;
                           for (std::size_t i = 0; i + 3 < esi::kMaxRecordsPerFile; ++i)
                               hides += "<HideType RevisionNo=\"" + std::to_string(i) + "\"/>";
                           return d.insert(d.rfind("      </Device>"),
                                           hides + "<HideType/><HideType/>");
                       }()));
    std::vector<std::string> told;
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    db.SetNotify([&](const std::string& m) { told.push_back(m); });
    ASSERT_EQ(db.Open(dir.path()), "");
    EXPECT_TRUE(HasVendor(db, 0x61));
    EXPECT_FALSE(HasVendor(db, 0x62));
    EXPECT_FALSE(HasVendor(db, 0x63));  // 1 vendor, 1 device, bound - 1 hidden types
    EXPECT_EQ(db.Groups().size(), esi::kMaxRecordsPerFile - 1);
    EXPECT_TRUE(db.HideTypes().empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(dir / "over.xml"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(dir / "hides.xml"), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find(dir / "at.xml"), std::string::npos) << told[0];
}

// File elements belong to the cache: in a description file they make no file record, so devices
// keep their own file and the next start takes the cache.
TEST(EsiSkipped, FileElementsOfADescriptionMakeNoFileRecord) {
    TempDir dir;
    const std::string text = Doc(0x71, "Files", "", Device(1, "F", "Filed", "G"));
    esitest::WriteFile(dir / "esi/f.xml",
                       text.substr(0, text.find("  <Vendor>")) +
                           "  <File><Path>/etc/passwd</Path><Modified>x</Modified></File>\n" +
                           text.substr(text.find("  <Vendor>")));
    for (const esi::OpenSource source : {esi::OpenSource::Rebuilt, esi::OpenSource::Cache}) {
        esi::EcXmlDatabase db;
        db.SetCachePath(dir / "cache.xml");
        ASSERT_EQ(db.Open(dir / "esi"), "");
        EXPECT_EQ(db.Source(), source);
        ASSERT_EQ(db.Files().size(), 1u);
        EXPECT_EQ(esi::Text(db.Files()[0].path), dir / "esi/f.xml");
        const esi::ec_slave_t* d = db.Device(0x71, 1, 2);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->file, 0);
    }
}

namespace {

// The lines told about skipped files, all messages together.
std::string ToldOf(const std::vector<std::string>& told) {
    std::string all;
    for (const std::string& m : told) all += m + "\n";
    return all;
}

}  // namespace

// A folder holds at most kMaxFolderRecords records together: the file that would carry it over is
// skipped whole and named, the files before it load.
TEST(EsiSkipped, RecordsOfAFolderAreBounded) {
    TempDir dir;
    const std::size_t whole = esi::kMaxFolderRecords / esi::kMaxRecordsPerFile;
    for (std::size_t i = 0; i <= whole; ++i)
        esitest::WriteFile(
            dir / ("f" + std::to_string(i) + ".xml"),
            FileOfRecords(static_cast<std::uint32_t>(0x70 + i), esi::kMaxRecordsPerFile));
    std::vector<std::string> told;
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    db.SetNotify([&](const std::string& m) { told.push_back(m); });
    ASSERT_EQ(db.Open(dir.path()), "");
    for (std::size_t i = 0; i < whole; ++i)
        EXPECT_TRUE(HasVendor(db, static_cast<std::int32_t>(0x70 + i))) << i;
    EXPECT_FALSE(HasVendor(db, static_cast<std::int32_t>(0x70 + whole)));
    EXPECT_EQ(db.FilesFound(), whole + 1);
    EXPECT_EQ(db.FilesRead(), whole);
    EXPECT_NE(ToldOf(told).find(dir / ("f" + std::to_string(whole) + ".xml") +
                                ": beyond the folder's bound of " +
                                std::to_string(esi::kMaxFolderRecords) + " records"),
              std::string::npos)
        << ToldOf(told);
}

// The bounded result of such a folder is what the cache keeps: the next start of the unchanged
// folder takes the cache, the file beyond the bound still left out and named, instead of parsing
// every file again.
TEST(EsiSkipped, TheBoundedResultOfAFolderIsTakenFromTheCache) {
    TempDir dir, cache;  // the cache apart, where it is no description file of the folder
    const std::size_t whole = esi::kMaxFolderRecords / esi::kMaxRecordsPerFile;
    for (std::size_t i = 0; i <= whole; ++i)
        esitest::WriteFile(
            dir / ("f" + std::to_string(i) + ".xml"),
            FileOfRecords(static_cast<std::uint32_t>(0x70 + i), esi::kMaxRecordsPerFile));
    for (const esi::OpenSource expected : {esi::OpenSource::Rebuilt, esi::OpenSource::Cache}) {
        std::vector<std::string> told;
        esi::EcXmlDatabase db;
        db.SetCachePath(cache / "cache.xml");
        db.SetNotify([&](const std::string& m) { told.push_back(m); });
        ASSERT_EQ(db.Open(dir.path()), "");
        EXPECT_EQ(db.Source(), expected)
            << "the start takes the cache once it holds the bounded result\n"
            << ToldOf(told);
        EXPECT_EQ(db.FilesRead(), whole);
        EXPECT_EQ(db.Vendors().size(), whole);
        EXPECT_FALSE(HasVendor(db, static_cast<std::int32_t>(0x70 + whole)));
        EXPECT_NE(ToldOf(told).find(dir / ("f" + std::to_string(whole) + ".xml") +
                                    ": beyond the folder's bound of " +
                                    std::to_string(esi::kMaxFolderRecords) + " records"),
                  std::string::npos)
            << ToldOf(told);
    }
}

// A folder's files are read up to kMaxFolderFiles of them, in name order; the rest are counted and
// named in one line.
TEST(EsiSkipped, FilesOfAFolderAreBounded) {
    TempDir dir;
    const std::size_t extra = 3;
    for (std::size_t i = 0; i < esi::kMaxFolderFiles + extra; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%05zu.xml", i);
        esitest::WriteFile(dir / name, Doc(static_cast<std::uint32_t>(i + 1), "V", "", ""));
    }
    std::vector<std::string> told;
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    db.SetNotify([&](const std::string& m) { told.push_back(m); });
    ASSERT_EQ(db.Open(dir.path()), "");
    EXPECT_EQ(db.FilesFound(), esi::kMaxFolderFiles + extra);
    EXPECT_EQ(db.FilesRead(), esi::kMaxFolderFiles);
    EXPECT_TRUE(HasVendor(db, static_cast<std::int32_t>(esi::kMaxFolderFiles)));
    EXPECT_FALSE(HasVendor(db, static_cast<std::int32_t>(esi::kMaxFolderFiles + 1)));
    const std::string all = ToldOf(told);
    EXPECT_EQ(Count(all, esi::kSkippedFileText), 1u) << all.substr(0, 2000);
    EXPECT_NE(
        all.find(
            "(3 more *.xml after d04095.xml): beyond the folder's bound of 4096 description files"),
        std::string::npos)
        << all.substr(0, 2000);
}

// A folder's files are read up to kMaxFolderBytes of text together; the file that would carry it
// over is skipped and named (sparse files of NULs: each is read, found malformed, and counted).
TEST(EsiSkipped, BytesOfAFolderAreBounded) {
    TempDir dir;
    const std::uint64_t each = esi::kMaxXmlFileSize - 1;
    const std::size_t fit = static_cast<std::size_t>(esi::kMaxFolderBytes / each);
    for (std::size_t i = 0; i <= fit; ++i) {
        const std::string path = dir / ("z" + std::to_string(i) + ".xml");
        esitest::WriteFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(each)), 0);
    }
    std::vector<std::string> told;
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    db.SetNotify([&](const std::string& m) { told.push_back(m); });
    ASSERT_EQ(db.Open(dir.path()), "");
    EXPECT_EQ(db.FilesFound(), fit + 1);
    const std::string all = ToldOf(told);
    EXPECT_NE(all.find(dir / ("z" + std::to_string(fit) + ".xml") +
                       ": beyond the folder's bound of 256 MiB"),
              std::string::npos)
        << all;
    EXPECT_EQ(Count(all, "beyond the folder's bound"), 1u) << all;
}
