// The cache file: second start, changes that rebuild it, the round trip of every cached field,
// well-formed output for hostile names and file names of any bytes, an unwritable cache, a cache
// larger than a description file, a cache replaced before it is read back, files without a vendor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>

#include "esi_testing.h"
#include "zmu/diagtool/esi/xmlinput.h"
#include "zmu/files/file_size_limit.h"

namespace esi = zmu::diagtool::esi;
using esitest::Device;
using esitest::Doc;
using esitest::ExpectSameDatabase;
using esitest::TempDir;

namespace {

using zmu::files::testing::FileSizeLimit;

void SetMtime(const std::string& path, long sec, long nsec) {
    const timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

class EsiCache : public ::testing::Test {
  protected:
    void SetUp() override {
        esitest::CopyFixtures("basic", dir / "esi");
        std::filesystem::remove(dir / "esi/malformed.xml");
    }
    // Opens a fresh database on the folder with the cache; what it showed in `shown`.
    esi::OpenSource OpenAgain(esitest::Shown* shown = nullptr) {
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        EXPECT_EQ(db.Open(dir / "esi", shown), "");
        return db.Source();
    }
    TempDir dir;
    std::string cache = dir / "EtherCATCache.xml";
};

}  // namespace

TEST_F(EsiCache, SecondStartReadsOnlyTheCache) {
    esitest::Shown first, second;
    EXPECT_EQ(OpenAgain(&first), esi::OpenSource::Rebuilt);
    EXPECT_TRUE(first.Saw("Rebuilding EtherCAT device description cache " + cache + " ..."));
    EXPECT_TRUE(first.Saw("Processing cache ..."));  // the lists are read back from the new cache
    EXPECT_TRUE(esitest::XmllintPasses(cache));
    EXPECT_EQ(OpenAgain(&second), esi::OpenSource::Cache);
    EXPECT_TRUE(second.Saw("Processing cache ..."));
    EXPECT_FALSE(second.Saw("Rebuilding"));
}

TEST_F(EsiCache, ChangedAddedOrRemovedFileRebuilds) {
    const std::string a2 = dir / "esi/vendor_a2.xml";
    SetMtime(a2, 1700000000, 100);
    ASSERT_EQ(OpenAgain(), esi::OpenSource::Rebuilt);
    ASSERT_EQ(OpenAgain(), esi::OpenSource::Cache);
    // Rewritten within the same second, same size: only the nanoseconds differ.
    const std::string text = esitest::ReadFile(a2);
    std::string changed = text;
    changed.replace(changed.find("Second file device"), 6, "SECOND");
    esitest::WriteFile(a2, changed);
    SetMtime(a2, 1700000000, 500000000);
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Rebuilt);
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Cache);
    // Same time stamp, other size.
    esitest::WriteFile(a2, changed + "\n");
    SetMtime(a2, 1700000000, 500000000);
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Rebuilt);
    // One file more, one file less.
    esitest::WriteFile(dir / "esi/added.xml",
                       Doc(5, "Added", "", Device(1, "A", "Added device", "G")));
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Rebuilt);
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Cache);
    std::filesystem::remove(dir / "esi/added.xml");
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Rebuilt);
}

TEST_F(EsiCache, RoundTripKeepsEveryCachedField) {
    esi::EcXmlDatabase parsed, cached;
    ASSERT_EQ(parsed.Open(dir / "esi"), "");  // no cache: the parsed lists
    cached.SetCachePath(cache);
    ASSERT_EQ(cached.Open(dir / "esi"), "");
    ASSERT_EQ(cached.Source(), esi::OpenSource::Rebuilt);
    ExpectSameDatabase(parsed, cached);
    esi::EcXmlDatabase again;
    again.SetCachePath(cache);
    ASSERT_EQ(again.Open(dir / "esi"), "");
    ASSERT_EQ(again.Source(), esi::OpenSource::Cache);
    ExpectSameDatabase(parsed, again);
}

// Names with markup characters, "]]>", characters outside ISO-8859-1, in the path too.
TEST_F(EsiCache, HostileNamesGiveAWellFormedCache) {
    const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const std::string group = "      <Group SortOrder=\"3\">\n        <Type>A&amp;B&lt;C]]&gt;" +
                              cjk + "</Type>\n        <Name>G &amp; &lt;x&gt; ]]&gt; " + cjk +
                              "</Name>\n" +
                              "        <Image16x14>I&amp;\"</Image16x14>\n      </Group>\n";
    const std::string devices =
        Device(1, "T&amp;&lt;" + cjk, "<![CDATA[D & <x>]]>", "A&amp;B&lt;C]]&gt;" + cjk) +
        Device(2, "T2", "N ]]&gt; &amp; " + cjk, "A&amp;B&lt;C]]&gt;" + cjk) +
        Device(3, "T3", "\xC3\xA4\xC3\xB6 \xE2\x82\xAC", "g");
    const std::string name = dir / "esi/a&b<c]]>" + cjk + ".xml";
    esitest::WriteFile(name, Doc(77, "V &amp; &lt;Co&gt; \"q\" ]]&gt; " + cjk, group, devices));
    esi::EcXmlDatabase parsed, cached;
    ASSERT_EQ(parsed.Open(dir / "esi"), "");
    cached.SetCachePath(cache);
    ASSERT_EQ(cached.Open(dir / "esi"), "");
    std::string message;
    EXPECT_TRUE(esitest::XmllintPasses(cache, &message)) << message;
    ExpectSameDatabase(parsed, cached);
    const esi::ec_slave_t* d1 = cached.Device(77, 1, 2);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(esi::Text(d1->master.name), "D & <x>");
    EXPECT_EQ(esi::Text(cached.Device(77, 2, 2)->master.name), "N ]]> & " + cjk);
    EXPECT_EQ(esi::Text(cached.Device(77, 3, 2)->master.name), "\xC3\xA4\xC3\xB6 \xE2\x82\xAC");
    bool vendor = false;
    for (const auto& v : cached.Vendors())
        vendor = vendor || esi::Text(v.name) == "V & <Co> \"q\" ]]> " + cjk;
    EXPECT_TRUE(vendor);
    // And the second start takes this cache.
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Cache);
}

// A file without a Vendor element, and a malformed one, add no vendor record: neither when parsed
// nor through the cache, and the devices of a file without a vendor never take the vendor of the
// file before it in the cache.
TEST_F(EsiCache, FilesWithoutAVendorAddNoVendorRecord) {
    esitest::CopyFixtures("basic", dir / "esi");  // with malformed.xml
    esitest::WriteFile(dir / "esi/z_novendor.xml", "<EtherCATInfo><Descriptions><Devices>" +
                                                       Device(9, "N", "No vendor", "G") +
                                                       "</Devices></Descriptions></EtherCATInfo>");
    esi::EcXmlDatabase parsed;
    ASSERT_EQ(parsed.Open(dir / "esi"), "");
    for (const esi::OpenSource source : {esi::OpenSource::Rebuilt, esi::OpenSource::Cache}) {
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        ASSERT_EQ(db.Open(dir / "esi"), "");
        ASSERT_EQ(db.Source(), source);
        EXPECT_TRUE(esitest::XmllintPasses(cache));
        std::vector<std::int32_t> ids;
        for (const auto& v : db.Vendors()) ids.push_back(v.id);
        EXPECT_EQ(ids, std::vector<std::int32_t>{0x77});
        EXPECT_NE(db.Device(0, 9, 2), nullptr);
        ExpectSameDatabase(parsed, db);
    }
    EXPECT_EQ(parsed.Vendors().size(), 1u);
}

TEST_F(EsiCache, UnwritableCacheKeepsTheParsedListsAndSaysSoOnce) {
    // An old cache of other files where the new one cannot be written: the file-size limit cuts
    // the new file.
    esi::EcXmlDatabase parsed;
    ASSERT_EQ(parsed.Open(dir / "esi"), "");
    TempDir other;
    esitest::WriteFile(other / "x.xml", Doc(5, "Old", "", Device(1, "Old", "Old device", "G")));
    {
        esi::EcXmlDatabase old;
        old.SetCachePath(cache);
        ASSERT_EQ(old.Open(other.path()), "");
    }
    std::vector<std::string> told;
    esi::EcXmlDatabase db;
    db.SetCachePath(cache);
    db.SetNotify([&](const std::string& m) { told.push_back(m); });
    {
        const FileSizeLimit limit(64);
        ASSERT_EQ(db.Open(dir / "esi"), "");
        EXPECT_EQ(db.Source(), esi::OpenSource::Rebuilt);
        ExpectSameDatabase(parsed, db);
        EXPECT_EQ(db.Device(5, 1, 2), nullptr);  // nothing of the old cache
        db.Reset();
        ASSERT_EQ(db.Open(dir / "esi"), "");
    }
    ExpectSameDatabase(parsed, db);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(cache), std::string::npos);
    // A cache in a folder that cannot exist (its parent is a file).
    esi::EcXmlDatabase nofolder;
    nofolder.SetCachePath(dir / "esi/vendor_a.xml/cache.xml");
    int messages = 0;
    nofolder.SetNotify([&](const std::string&) { ++messages; });
    ASSERT_EQ(nofolder.Open(dir / "esi"), "");
    ExpectSameDatabase(parsed, nofolder);
    EXPECT_EQ(messages, 1);
}

TEST_F(EsiCache, FormatOfHideTypesImagesAndAttributes) {
    const std::string devices =
        "      <Device Physics=\"KK\">\n        <Type ProductCode=\"#x10\" "
        "RevisionNo=\"#x2\">TY</Type>\n"
        "        <HideType RevisionNo=\"#x5\">ignored</HideType>\n        <Name LcId=\"1033\">No "
        "image</Name>\n"
        "        <GroupType>NamedOnly</GroupType>\n      </Device>\n";
    const std::string groups =
        "      <Group>\n        <Type>NamedOnly</Type>\n        <Name>Only a name</Name>\n"
        "        <Image16x14>TERM_AO</Image16x14>\n      </Group>\n";
    TempDir esi;
    esitest::WriteFile(esi / "f.xml", Doc(3, "Three", groups, devices));
    esi::EcXmlDatabase db;
    db.SetCachePath(cache);
    ASSERT_EQ(db.Open(esi.path()), "");
    const std::string text = esitest::ReadFile(cache);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATCache "
                         "Version=\"1.0.ZqN\">\n",
                         0),
              0u);
    EXPECT_NE(text.find("        <HideType RevisionNo=\"#x00000005\">TY</HideType>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("        <Type ProductCode=\"#x00000010\" RevisionNo=\"#x00000002\">TY</Type>\n"),
        std::string::npos);
    EXPECT_NE(text.find("        <Name LcId=\"1033\"><![CDATA[No image]]></Name>\n"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            "      <Group>\n        <Type>NamedOnly</Type>\n        <Name>Only a name</Name>\n"
            "        <Image16x14>TERM_AO</Image16x14>\n      </Group>\n"),
        std::string::npos);
    EXPECT_EQ(text.find("ImageData16x14"),
              std::string::npos);  // neither the device nor the group has data
    EXPECT_EQ(esi::Text(db.Device(3, 0x10, 2)->image_name), "TERM_AO");  // the group's name
}

namespace {

// A device with a picture of its own: 2,048 bytes that differ from every other device's.
std::string DeviceWithImage(std::uint32_t product) {
    std::string hex = "424D";
    char b[16];
    std::snprintf(b, sizeof b, "%08X", product);
    hex += b;
    while (hex.size() < 2 * esi::kImageSize) hex += "5A";
    std::string d = Device(product, "I", "Pictured", "G");
    return d.insert(d.rfind("      </Device>"),
                    "        <ImageData16x14>" + hex + "</ImageData16x14>\n");
}

}  // namespace

// Two description files well within the file bound whose cache is larger than it: the lists are
// read back from the new cache, and the next start takes that cache.
TEST(EsiCacheSize, CacheLargerThanADescriptionFileReadsBack) {
    TempDir dir;
    constexpr std::uint32_t kPerFile = 4000;
    for (std::uint32_t f = 0; f < 2; ++f) {
        std::string devices;
        for (std::uint32_t i = 0; i < kPerFile; ++i) devices += DeviceWithImage(f * kPerFile + i);
        esitest::WriteFile(dir / ("esi/f" + std::to_string(f) + ".xml"),
                           Doc(5, "Big", "", devices));
        ASSERT_LT(std::filesystem::file_size(dir / ("esi/f" + std::to_string(f) + ".xml")),
                  esi::kMaxXmlFileSize);
    }
    const std::string cache = dir / "cache.xml";
    std::vector<std::string> told;
    for (const esi::OpenSource source : {esi::OpenSource::Rebuilt, esi::OpenSource::Cache}) {
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        db.SetNotify([&](const std::string& m) { told.push_back(m); });
        ASSERT_EQ(db.Open(dir / "esi"), "");
        ASSERT_GT(std::filesystem::file_size(cache), esi::kMaxXmlFileSize);
        EXPECT_EQ(db.Source(), source);
        EXPECT_EQ(db.Files().size(), 2u);
        ASSERT_EQ(db.Devices().size(), 2 * kPerFile);
        const esi::ec_slave_t* last = db.Device(5, 2 * kPerFile - 1, 2);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->image_size, esi::kImageSize);
        EXPECT_EQ(last->image_data[4], 0x1F);  // the product code 7999 (0x1F3F) in the picture
        EXPECT_EQ(last->image_data[5], 0x3F);
    }
    EXPECT_TRUE(told.empty()) << told.front();
}

namespace {

// Acts once on the cache file between the rebuild's write and its read-back: the moment another
// process writing the same cache replaces it.
struct BetweenWriteAndReadBack : esi::OpenObserver {
    std::function<void()> act;
    bool rebuilding = false, acted = false;
    void ProgressText(const std::string& t) override {
        if (t.rfind(esi::kRebuildingText, 0) == 0) rebuilding = true;
        if (t == esi::kProcessingCacheText && rebuilding && !acted) {
            acted = true;
            act();
        }
    }
};

}  // namespace

// The cache read back after a rebuild is not what was written: the freshly parsed lists stay, the
// user is told, and no list ever comes from a cache of another folder.
TEST_F(EsiCache, CacheReplacedBeforeItsReadBackKeepsTheParsedLists) {
    esi::EcXmlDatabase parsed;
    ASSERT_EQ(parsed.Open(dir / "esi"), "");
    TempDir other;
    esitest::WriteFile(other / "x.xml",
                       Doc(5, "Other", "", Device(1, "O", "Other folder's device", "G")));
    const std::string other_cache = other / "cache.xml";
    {
        esi::EcXmlDatabase db;
        db.SetCachePath(other_cache);
        ASSERT_EQ(db.Open(other.path()), "");
    }
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"truncated",
         [&] { std::filesystem::resize_file(cache, std::filesystem::file_size(cache) / 2); }},
        {"another folder's cache",
         [&] {
             std::filesystem::copy_file(other_cache, cache,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
        {"removed", [&] { std::filesystem::remove(cache); }},
        {"a FIFO",
         [&] {
             std::filesystem::remove(cache);
             ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cache);
        BetweenWriteAndReadBack replace;
        replace.act = c.act;
        std::vector<std::string> told;
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        db.SetNotify([&](const std::string& m) { told.push_back(m); });
        ASSERT_EQ(db.Open(dir / "esi", &replace), "");
        ASSERT_TRUE(replace.acted);
        EXPECT_EQ(db.Source(), esi::OpenSource::Rebuilt);
        ExpectSameDatabase(parsed, db);
        EXPECT_EQ(db.Device(5, 1, 2), nullptr);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("could not be read back"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(cache), std::string::npos) << told[0];
        // The next start does not take what stands there now.
        std::filesystem::remove(cache);
        std::filesystem::copy_file(other_cache, cache);
        esi::EcXmlDatabase next;
        next.SetCachePath(cache);
        ASSERT_EQ(next.Open(dir / "esi"), "");
        EXPECT_EQ(next.Source(), esi::OpenSource::Rebuilt);
        ExpectSameDatabase(parsed, next);
    }
}

// File names with a Latin-1 byte, control characters and characters beyond Latin-1: the cache
// names each file as it is, so the next start takes the cache and every device's details load.
TEST_F(EsiCache, FileNamesOfAnyBytesMatchTheCache) {
    const std::vector<std::string> names = {
        "caf\xE9.xml",           "ctl\x01\x1F.xml",  "tab\t.xml",      "nl\n.xml",    "cr\r.xml",
        "\xC3\xA9t\xC3\xA9.xml", "\xE6\x97\xA5.xml", "amp&lt;]]>.xml", "\xFF\xFE.xml"};
    TempDir esi;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string device = Device(static_cast<std::uint32_t>(100 + i), "N", "Named", "G");
        device.insert(device.rfind("      </Device>"),
                      "        <Sm StartAddress=\"#x1000\">MbxOut</Sm>\n");
        esitest::WriteFile(esi / names[i], Doc(6, "Names", "", device));
    }
    for (const esi::OpenSource source : {esi::OpenSource::Rebuilt, esi::OpenSource::Cache}) {
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        ASSERT_EQ(db.Open(esi.path()), "");
        EXPECT_EQ(db.Source(), source);
        EXPECT_TRUE(esitest::XmllintPasses(cache));
        std::set<std::string> paths;
        for (const auto& f : db.Files()) paths.emplace(esi::Text(f.path));
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(paths.count(esi / names[i]), 1u) << i;
            const int d = db.DeviceIndex(6, static_cast<std::uint32_t>(100 + i), 2);
            ASSERT_GE(d, 0) << i;
            db.LoadDeviceDetails(d);
            EXPECT_EQ(db.Device(d)->details_loaded, 1) << i;
            EXPECT_NE(db.DeviceSync(d, 0), nullptr) << i;
        }
    }
}
