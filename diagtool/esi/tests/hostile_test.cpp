// Hostile input: deep nesting, an oversized image, entity declarations, a FIFO and links named
// *.xml, truncated files. Each is handled without a hang, a crash or a fetch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "esi_testing.h"
#include "zmu/diagtool/esi/xmlinput.h"

namespace esi = zmu::diagtool::esi;
using esitest::TempDir;

namespace {

// Returns a pointer into the database's own list, or null when no vendor has this id. The loop
// variable must stay a reference: the address of a copy would dangle.
const esi::ec_vendor_t* VendorById(const esi::EcXmlDatabase& db, std::int32_t id) {
    for (const auto& v : db.Vendors())
        if (v.id == id) return &v;
    return nullptr;
}

}  // namespace

TEST(EsiHostile, FixturesParseWithoutExpansionOrFetch) {
    TempDir dir;
    esitest::CopyFixtures("hostile", dir / "esi");
    esi::EcXmlDatabase db;
    // The cache is needed for the xmllint check at the end of the test.
    db.SetCachePath(dir / "cache.xml");
    ASSERT_EQ(db.Open(dir / "esi"), "");
    // Depth 28 and beyond: skipped; the device around it is read.
    const esi::ec_slave_t* deep = db.Device(301, 1, 1);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(esi::Text(deep->master.name), "Deep device");
    // The entity bomb and external entities are not expanded (the references stay as text).
    const esi::ec_vendor_t* bomb = VendorById(db, 302);
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(esi::Text(bomb->name), "&h;");
    // The reference is repeated three times in the name and must stay three references, with no
    // replacement text in between.
    EXPECT_EQ(esi::Text(db.Device(302, 2, 1)->master.name), "&h;&h;&h;");
    const esi::ec_vendor_t* xxe = VendorById(db, 303);
    ASSERT_NE(xxe, nullptr);
    EXPECT_EQ(esi::Text(xxe->name), "&local;");
    EXPECT_EQ(esi::Text(db.Device(303, 3, 1)->master.name), "&remote;");
    // The truncated file is skipped.
    EXPECT_EQ(VendorById(db, 304), nullptr);
    // The kept "&h;" has to be escaped when it is written to the cache. Written raw, it would
    // refer to an undeclared entity and xmllint would reject the file.
    EXPECT_TRUE(esitest::XmllintPasses(dir / "cache.xml"));
}

TEST(EsiHostile, VeryDeepNestingDoesNotExhaustTheStack) {
    TempDir dir;
    std::string text = "<EtherCATInfo><Vendor><Id>7</Id><Name>Deep</Name></Vendor><Descriptions>";
    // At 19 characters per level the tags make 3.8 million characters. Code that recursed once per
    // level would need 200000 stack frames.
    constexpr int kLevels = 200000;
    for (int i = 0; i < kLevels; ++i) text += "<Devices>";
    for (int i = 0; i < kLevels; ++i) text += "</Devices>";
    text += "</Descriptions></EtherCATInfo>";
    esitest::WriteFile(dir / "deep.xml", text);
    esi::EcXmlDatabase db;
    ASSERT_EQ(db.Open(dir.path()), "");
    // The vendor stands before the nesting and must still be read, so the file may not be dropped
    // as a whole.
    ASSERT_NE(VendorById(db, 7), nullptr);
    EXPECT_TRUE(db.Devices().empty());
}

TEST(EsiHostile, TenMegabyteImageGivesNoImage) {
    TempDir dir;
    // 10u << 20 is 10485760, an even count of a valid hex digit. Neither an odd length nor a bad
    // character can therefore be the reason for dropping the image; only its size is.
    std::string image(10u << 20, 'A');
    esitest::WriteFile(
        dir / "big.xml",
        "<EtherCATInfo><Vendor><Id>8</Id><Name>Big</Name><ImageData16x14>" + image +
            "</ImageData16x14></Vendor><Descriptions><Devices><Device><Type ProductCode=\"1\" "
            "RevisionNo=\"1\">B</Type><Name>Big image</Name><ImageData16x14>" +
            image + "</ImageData16x14></Device></Devices></Descriptions></EtherCATInfo>");
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    ASSERT_EQ(db.Open(dir.path()), "");
    ASSERT_NE(VendorById(db, 8), nullptr);
    // Only the image is lost; the vendor and the device that carry it stay in the lists.
    EXPECT_EQ(VendorById(db, 8)->image_size, 0);
    ASSERT_NE(db.Device(8, 1, 1), nullptr);
    EXPECT_EQ(db.Device(8, 1, 1)->image_size, 0);
}

TEST(EsiHostile, FifoAndLinksNamedXmlDoNotBlock) {
    TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    const std::string fifo = dir / "esi/fifo.xml";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "esi/x.xml");
    // A link to itself never resolves to a file.
    std::filesystem::create_symlink(dir / "esi/loop.xml", dir / "esi/loop.xml");
    // Reading /dev/zero never reaches an end, so the kind of file must be checked on the target of
    // the link, not on its name.
    std::filesystem::create_symlink("/dev/zero", dir / "esi/zero.xml");
    std::filesystem::create_symlink(dir / "esi/vendor_a2.xml", dir / "esi/link.xml");
    // The reader is tested directly first, then through the database.
    EXPECT_FALSE(esi::ReadRegularFile(fifo).has_value());
    EXPECT_FALSE(esi::ReadRegularFile(dir / "esi/x.xml").has_value());
    EXPECT_FALSE(esi::ReadRegularFile("/dev/zero").has_value());
    esi::EcXmlDatabase db;
    db.SetCachePath(dir / "cache.xml");
    ASSERT_EQ(db.Open(dir / "esi"), "");
    std::vector<std::string> paths;
    for (const auto& f : db.Files()) paths.emplace_back(esi::Text(f.path));
    // Regular files only: the link to a regular file is one, the others are not.
    EXPECT_EQ(paths,
              (std::vector<std::string>{dir / "esi/link.xml", dir / "esi/malformed.xml",
                                        dir / "esi/vendor_a.xml", dir / "esi/vendor_a2.xml"}));
    // Detail loading of a device whose file became a FIFO does not block either.
    const int d = db.DeviceIndex(0x77, 0x1234, 1);
    ASSERT_GE(d, 0);
    // mkfifo fails on an existing name, so the regular file has to go first.
    std::filesystem::remove(dir / "esi/vendor_a.xml");
    ASSERT_EQ(::mkfifo((dir / "esi/vendor_a.xml").c_str(), 0600), 0);
    db.LoadDeviceDetails(d);
    EXPECT_EQ(db.Device(d)->details_loaded, 0);
}

TEST(EsiHostile, TruncatedCacheGivesAnEmptyLoadAndARebuild) {
    TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    const std::string cache = dir / "cache.xml";
    {
        // The inner scope ends the first database before the cache it wrote is cut.
        esi::EcXmlDatabase db;
        db.SetCachePath(cache);
        ASSERT_EQ(db.Open(dir / "esi"), "");
    }
    const std::string text = esitest::ReadFile(cache);
    // Half of the text cannot be well-formed, as the closing root tag is gone.
    esitest::WriteFile(cache, text.substr(0, text.size() / 2));
    esi::EcXmlDatabase db;
    db.SetCachePath(cache);
    ASSERT_EQ(db.Open(dir / "esi"), "");
    EXPECT_EQ(db.Source(), esi::OpenSource::Rebuilt);
    EXPECT_EQ(db.Devices().size(), 5u);
    // The rebuilt cache must match the first one byte for byte, so nothing that changes from run
    // to run may be written into it.
    EXPECT_EQ(esitest::ReadFile(cache), text);
}
