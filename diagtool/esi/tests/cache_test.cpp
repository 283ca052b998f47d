// The cache file: second start, changes that rebuild it, the round trip of every cached field,
// well-formed output for hostile names, an unwritable cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "esi_testing.h"
#include "zmu/files/file_size_limit.h"

namespace esi = zmu::diagtool::esi;
using esitest::TempDir;

namespace {

using zmu::files::testing::FileSizeLimit;

std::string Device(std::uint32_t product, const std::string& type, const std::string& name, const std::string& group) {
    char code[16];
    std::snprintf(code, sizeof code, "#x%08x", product);
    return "      <Device Physics=\"YK\">\n        <Type ProductCode=\"" + std::string(code) +
           "\" RevisionNo=\"#x00000002\">" + type + "</Type>\n        <Name>" + name +
           "</Name>\n        <GroupType>" + group + "</GroupType>\n      </Device>\n";
}
std::string Doc(std::uint32_t vendor, const std::string& vendor_name, const std::string& groups,
                const std::string& devices) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EtherCATInfo>\n  <Vendor><Id>" + std::to_string(vendor) +
           "</Id><Name>" + vendor_name + "</Name></Vendor>\n  <Descriptions>\n    <Groups>\n" + groups +
           "    </Groups>\n    <Devices>\n" + devices + "    </Devices>\n  </Descriptions>\n</EtherCATInfo>\n";
}

void SetMtime(const std::string& path, long sec, long nsec) {
    const timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

template <std::size_t N>
void ExpectSameText(const char (&a)[N], const char (&b)[N], const char* what) {
    EXPECT_EQ(esi::Text(a), esi::Text(b)) << what;
}

// Every field the cache carries, parsed lists against the lists read back from the cache.
void ExpectSameDatabase(const esi::EcXmlDatabase& a, const esi::EcXmlDatabase& b) {
    ASSERT_EQ(a.Files().size(), b.Files().size());
    for (std::size_t i = 0; i < a.Files().size(); ++i) {
        ExpectSameText(a.Files()[i].path, b.Files()[i].path, "path");
        ExpectSameText(a.Files()[i].modified, b.Files()[i].modified, "modified");
        EXPECT_EQ(a.Files()[i].vendor_id, b.Files()[i].vendor_id);
    }
    ASSERT_EQ(a.Vendors().size(), b.Vendors().size());
    for (std::size_t i = 0; i < a.Vendors().size(); ++i) {
        const auto &x = a.Vendors()[i], &y = b.Vendors()[i];
        EXPECT_EQ(x.id, y.id);
        ExpectSameText(x.name, y.name, "vendor name");
        ExpectSameText(x.image_name, y.image_name, "vendor image name");
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)), 0);
    }
    ASSERT_EQ(a.Groups().size(), b.Groups().size());
    for (std::size_t i = 0; i < a.Groups().size(); ++i) {
        const auto &x = a.Groups()[i], &y = b.Groups()[i];
        EXPECT_EQ(x.file, y.file);
        EXPECT_EQ(x.vendor_id, y.vendor_id);
        EXPECT_EQ(x.name_language, y.name_language);
        ExpectSameText(x.name, y.name, "group name");
        ExpectSameText(x.type, y.type, "group type");
        EXPECT_EQ(x.sort_order, y.sort_order);
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)), 0);
        ExpectSameText(x.image_name, y.image_name, "group image name");
    }
    ASSERT_EQ(a.Devices().size(), b.Devices().size());
    for (std::size_t i = 0; i < a.Devices().size(); ++i) {
        const auto &x = a.Devices()[i], &y = b.Devices()[i];
        EXPECT_EQ(x.file, y.file);
        EXPECT_EQ(x.master.position, y.master.position);
        EXPECT_EQ(x.master.vendor_id, y.master.vendor_id);
        EXPECT_EQ(x.master.product_code, y.master.product_code);
        EXPECT_EQ(x.master.revision_number, y.master.revision_number);
        ExpectSameText(x.master.name, y.master.name, "device name");
        ExpectSameText(x.master.group, y.master.group, "group text");
        ExpectSameText(x.type, y.type, "type");
        ExpectSameText(x.class_name, y.class_name, "class");
        ExpectSameText(x.physics, y.physics, "physics");
        ExpectSameText(x.profile, y.profile, "profile");
        ExpectSameText(x.image_name, y.image_name, "image name");
        EXPECT_EQ(x.name_language, y.name_language);
        EXPECT_EQ(x.ebus_current, y.ebus_current);
        for (int p = 0; p < esi::kPortCount; ++p) {
            ExpectSameText(x.port_types[p], y.port_types[p], "port type");
            ExpectSameText(x.port_labels[p], y.port_labels[p], "port label");
        }
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)), 0);
    }
    ASSERT_EQ(a.HideTypes().size(), b.HideTypes().size());
    for (std::size_t i = 0; i < a.HideTypes().size(); ++i) {
        const auto &x = a.HideTypes()[i], &y = b.HideTypes()[i];
        EXPECT_EQ(x.device, y.device);
        EXPECT_EQ(x.product_code, y.product_code);
        EXPECT_EQ(x.revision, y.revision);
        ExpectSameText(x.product_revision, y.product_revision, "product revision");
    }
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
    esitest::WriteFile(dir / "esi/added.xml", Doc(5, "Added", "", Device(1, "A", "Added device", "G")));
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
    const std::string group = "      <Group SortOrder=\"3\">\n        <Type>A&amp;B&lt;C]]&gt;" + cjk +
                              "</Type>\n        <Name>G &amp; &lt;x&gt; ]]&gt; " + cjk + "</Name>\n" +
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
    for (const auto& v : cached.Vendors()) vendor = vendor || esi::Text(v.name) == "V & <Co> \"q\" ]]> " + cjk;
    EXPECT_TRUE(vendor);
    // And the second start takes this cache.
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Cache);
}

TEST_F(EsiCache, FileWithoutVendorGetsAWellFormedVendorElement) {
    esitest::WriteFile(dir / "esi/novendor.xml",
                       "<EtherCATInfo><Descriptions><Devices>" + Device(9, "N", "No vendor", "G") +
                           "</Devices></Descriptions></EtherCATInfo>");
    esi::EcXmlDatabase db;
    db.SetCachePath(cache);
    ASSERT_EQ(db.Open(dir / "esi"), "");
    EXPECT_TRUE(esitest::XmllintPasses(cache));
    EXPECT_NE(db.Device(0, 9, 2), nullptr);
    EXPECT_EQ(OpenAgain(), esi::OpenSource::Cache);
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
        "      <Device Physics=\"KK\">\n        <Type ProductCode=\"#x10\" RevisionNo=\"#x2\">TY</Type>\n"
        "        <HideType RevisionNo=\"#x5\">ignored</HideType>\n        <Name LcId=\"1033\">No image</Name>\n"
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
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATCache Version=\"1.0.ZqN\">\n", 0), 0u);
    EXPECT_NE(text.find("        <HideType RevisionNo=\"#x00000005\">TY</HideType>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        <Type ProductCode=\"#x00000010\" RevisionNo=\"#x00000002\">TY</Type>\n"), std::string::npos);
    EXPECT_NE(text.find("        <Name LcId=\"1033\"><![CDATA[No image]]></Name>\n"), std::string::npos);
    EXPECT_NE(text.find("      <Group>\n        <Type>NamedOnly</Type>\n        <Name>Only a name</Name>\n"
                        "        <Image16x14>TERM_AO</Image16x14>\n      </Group>\n"),
              std::string::npos);
    EXPECT_EQ(text.find("ImageData16x14"), std::string::npos);  // neither the device nor the group has data
    EXPECT_EQ(esi::Text(db.Device(3, 0x10, 2)->image_name), "TERM_AO");  // the group's name
}
