// The database over the hand-written fixtures: vendors, groups, devices, names, images, hidden
// types, numbers, details on demand, the directory list.
#include <gtest/gtest.h>

#include <cstring>

#include "esi_testing.h"

namespace esi = zmu::diagtool::esi;
using esitest::TempDir;

namespace {

// Vendor id of the fixture devices, used by each lookup through Dev and DevIndex. In decimal it is
// 119.
constexpr std::uint32_t kAcme = 0x77;

// Each TEST_P below runs twice, once per value of the bool, and has to give the same results both
// times. A new check must therefore hold for parsed lists and for cached ones alike.
class EsiBasic : public ::testing::TestWithParam<bool> {
  protected:
    // Opened without a cache (the parsed lists) or with one (the lists read back from it).
    void SetUp() override {
        // The tests work on a copy, because some of them delete description files after the open.
        esitest::CopyFixtures("basic", dir / "esi");
        // The path has to be set before Open. The cache lies beside the esi folder and not in it,
        // so it cannot count as a fourth description file.
        if (GetParam()) db.SetCachePath(dir / "cache.xml");
        // An empty text is Open's success result. A fatal failure in SetUp makes GoogleTest skip
        // the test body, so no test runs on an unopened database.
        ASSERT_EQ(db.Open(dir / "esi"), "");
    }
    // A missing device is recorded as a failure and replaced by a zeroed record, so the test goes
    // on without following a null pointer. The record is static because the returned reference
    // must outlive the call.
    const esi::ec_slave_t& Dev(std::uint32_t product, std::uint32_t revision) {
        const esi::ec_slave_t* d = db.Device(kAcme, product, revision);
        EXPECT_NE(d, nullptr) << std::hex << product << " " << revision;
        static const esi::ec_slave_t none{};
        return d != nullptr ? *d : none;
    }
    int DevIndex(std::uint32_t product, std::uint32_t revision) {
        return db.DeviceIndex(kAcme, product, revision);
    }
    // Declared before db, so it is destroyed after it: the folder outlives the database that works
    // in it.
    TempDir dir;
    esi::EcXmlDatabase db;
};

}  // namespace

TEST_P(EsiBasic, FilesKeepTheirVendorAndOneVendorRecordRemains) {
    // ASSERT rather than EXPECT, since the lines below index the list up to 2.
    ASSERT_EQ(db.Files().size(), 3u);  // the malformed file is listed, the .txt is not
    EXPECT_EQ(esi::Text(db.Files()[0].path), dir / "esi/malformed.xml");
    EXPECT_EQ(db.Files()[0].vendor_id, 0);
    EXPECT_EQ(db.Files()[1].vendor_id, 0x77);
    EXPECT_EQ(db.Files()[2].vendor_id, 0x77);
    // Two files carry this vendor id, so the loop counts all hits instead of stopping at the
    // first. An unmerged duplicate would give 2.
    int acme = 0;
    for (const auto& v : db.Vendors()) {
        if (v.id != 0x77) continue;
        ++acme;
        EXPECT_EQ(esi::Text(v.name), "Acme & S\xC3\xB6hne <Test>");  // plain text
        EXPECT_EQ(v.image_size, 12);  // the record with the larger image
    }
    EXPECT_EQ(acme, 1);
}

TEST_P(EsiBasic, GroupsMergeByNameAndSortByOrderText) {
    std::vector<std::string> names;
    for (const auto& g : db.Groups()) names.emplace_back(esi::Text(g.name));
    // "10" before "5" before "9999" (no order) before "9": sort orders compare as texts.
    EXPECT_EQ(names, (std::vector<std::string>{"Ten", "Shared", "Zero", "Nine"}));
    // This overload takes a list index, and entry 1 is "Shared" by the order checked above. The
    // overload with two arguments looks up by vendor id and type text.
    const esi::ec_group_t* shared = db.Group(1);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->image_size, 4);  // of the two "Shared" groups the larger image remains
    EXPECT_EQ(db.Group(0x77, "G9")->name_language, 1033);
    EXPECT_EQ(db.Group(0x77, "G0")->name_language, 0);  // Name without LcId
    EXPECT_EQ(esi::Text(db.Group(0x77, "G0")->image_name), "TERM_SYS");
    // The type text G0 exists under vendor 0x77 only, so the vendor id must be part of the key.
    EXPECT_EQ(db.Group(0x78, "G0"), nullptr);
}

TEST_P(EsiBasic, DeviceFieldsNamesAndInheritedImages) {
    const esi::ec_slave_t& d1 = Dev(0x1234, 1);
    EXPECT_EQ(esi::Text(d1.master.name), "First & <device>");  // CDATA, no LcId: English
    EXPECT_EQ(d1.name_language, 0);
    EXPECT_EQ(esi::Text(d1.type), "T1");
    EXPECT_EQ(esi::Text(d1.class_name), "Drive");
    EXPECT_EQ(esi::Text(d1.physics), "YY");
    EXPECT_EQ(esi::Text(d1.master.group), "G0");
    EXPECT_EQ(esi::Text(d1.profile), "402");
    EXPECT_EQ(d1.ebus_current, -500);
    EXPECT_EQ(esi::Text(d1.port_types[1]), "EBUS");
    EXPECT_EQ(esi::Text(d1.port_labels[1]), "E-Bus output port l");  // 19 characters and the end
    // No own image: the group's, which precedes the device.
    EXPECT_EQ(esi::Text(d1.image_name), "TERM_SYS");
    EXPECT_EQ(d1.image_size, 16);
    // Image data is binary and may contain zero bytes, hence memcmp on a length. "BM" is the
    // signature that starts a Windows bitmap.
    EXPECT_EQ(std::memcmp(d1.image_data, "BM", 2), 0);
    EXPECT_EQ(d1.master.vendor_id, kAcme);
    // The stored position has to equal the index of the device in the final list.
    EXPECT_EQ(d1.master.position, DevIndex(0x1234, 1));

    // Same product as d1, so only the revision tells the two apart.
    const esi::ec_slave_t& d2 = Dev(4660, 0);  // "4660" is #x1234
    EXPECT_EQ(esi::Text(d2.master.name), "Old device");
    EXPECT_EQ(d2.name_language, 1033);
    // A device's own image takes precedence over the one of its group.
    EXPECT_EQ(esi::Text(d2.image_name), "OWN");
    EXPECT_EQ(d2.image_size, 5);

    const esi::ec_slave_t& d3 = Dev(0x10, 8);  // "0x10" and octal "010"
    EXPECT_EQ(esi::Text(d3.master.name), "");  // only a Name with LcId 1031

    const esi::ec_slave_t& d4 = Dev(0, 0);  // "zz" and a revision beyond 32 bits read 0
    EXPECT_EQ(esi::Text(d4.master.name), "Bad numbers");
    EXPECT_EQ(d4.image_size, 3);  // odd-length image data is ignored: the group's picture
}

TEST_P(EsiBasic, HiddenRevisionOfTheSameProduct) {
    // Hiding works on product and revision together: revision 0 is hidden while revision 1 of the
    // same product stays visible.
    EXPECT_TRUE(db.DeviceHidden(DevIndex(0x1234, 0)));
    EXPECT_FALSE(db.DeviceHidden(DevIndex(0x1234, 1)));
    EXPECT_FALSE(db.DeviceHidden(DevIndex(0x10, 8)));
    ASSERT_EQ(db.HideTypes().size(), 1u);
    EXPECT_EQ(esi::Text(db.HideTypes()[0].product_revision), "T1-0");
}

TEST_P(EsiBasic, DetailsOnDemand) {
    const int d = DevIndex(0x1234, 1);
    // Open reads no sync managers; they come with LoadDeviceDetails.
    EXPECT_TRUE(db.DeviceSyncs().empty());
    db.LoadDeviceDetails(d);
    db.LoadDeviceDetails(d);  // a second call adds nothing
    EXPECT_EQ(db.Device(d)->details_loaded, 1);
    EXPECT_EQ(db.Device(d)->master.sync_count, 4);
    // Only one device is loaded, so the whole list equals its sync_count. If the second call added
    // its records again, there would be 8.
    ASSERT_EQ(db.DeviceSyncs().size(), 4u);
    const esi::ec_slave_sync_t* sm2 = db.DeviceSync(d, 2);
    ASSERT_NE(sm2, nullptr);
    EXPECT_EQ(esi::Text(sm2->text), "Outputs");
    EXPECT_EQ(sm2->master.physical_start_address, 0x1100);
    EXPECT_EQ(sm2->master.default_size, 6);
    EXPECT_EQ(sm2->master.control_register, 0x64);
    // The two are 0x1600 and 0x1601, both looked up below.
    EXPECT_EQ(sm2->master.pdo_count, 2);
    EXPECT_EQ(db.DeviceSync(d, 3)->master.physical_start_address, 0x1180);

    const esi::ec_slave_sync_pdo_t* rx0 = db.DevicePdo(d, 2, 0x1600);
    ASSERT_NE(rx0, nullptr);
    EXPECT_EQ(esi::Text(rx0->master.name), "Outputs");  // the German name is not taken
    EXPECT_EQ(rx0->fixed, 1);
    EXPECT_EQ(rx0->master.entry_count, 2);
    // Positions count from 0 within a sync manager, so the second PDO of sync manager 2 has 1.
    EXPECT_EQ(db.DevicePdo(d, 2, 0x1601)->master.pdo_pos, 1u);
    // A PDO naming an undeclared sync manager keeps position 0; its entries take its sync index.
    const esi::ec_slave_sync_pdo_t* tx7 = db.DevicePdo(d, 7, 0x1A00);
    ASSERT_NE(tx7, nullptr);
    EXPECT_EQ(tx7->master.pdo_pos, 0u);
    const esi::ec_slave_sync_pdo_entry_t* status = db.DeviceEntry(d, 0x6041, 0);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->master.sync_index, 7u);
    EXPECT_EQ(status->master.pdo_pos, 0u);
    // Without Sm: sync index 0, position 0.
    const esi::ec_slave_sync_pdo_entry_t* pos = db.DeviceEntry(d, 0x6064, 0);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->master.sync_index, 0u);
    EXPECT_EQ(pos->master.pdo_pos, 0u);
    EXPECT_EQ(pos->pdo_index, 0x1A01);
    // The PDO without Sm is looked up under sync index 0xFFFFFFFF, although its entry above
    // reports 0.
    EXPECT_EQ(db.DevicePdo(d, 0xFFFFFFFFu, 0x1A01)->master.entry_count, 2);

    // This lookup goes by positions within the PDO lists, not by object index.
    const esi::ec_slave_sync_pdo_entry_t* control = db.DeviceEntryAt(d, 0, 0, 0x1600);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->master.index, 0x6040);
    EXPECT_EQ(control->master.sync_index, 2u);
    EXPECT_EQ(esi::Text(control->data_type), "UINT");
    EXPECT_EQ(esi::Text(control->master.name), "Controlword");
    const esi::ec_slave_sync_pdo_entry_t* target = db.DeviceEntry(d, 0x607A, 0, 0x1600);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(esi::Text(target->master.name), "");     // only a German name
    EXPECT_EQ(esi::Text(target->data_type), "UDINT");  // from the bit length
    EXPECT_EQ(target->master.entry_pos, 1u);
    // The last argument limits the search to one PDO: 0x607A is found in 0x1600 and not in 0x1601.
    EXPECT_EQ(db.DeviceEntry(d, 0x607A, 0, 0x1601), nullptr);
    EXPECT_EQ(db.DeviceEntry(d, 0x60FE, 1)->master.pdo_pos, 1u);
    // The detail walk adds no hide records and no devices.
    EXPECT_EQ(db.HideTypes().size(), 1u);
    EXPECT_EQ(db.Devices().size(), 5u);
}

TEST_P(EsiBasic, DetailsOfAMissingFileLoadNothing) {
    const int d = DevIndex(0x5555, 0x00010000);
    ASSERT_GE(d, 0);
    // The file goes away after the open, so the device is still listed, but its details can no
    // longer be read.
    std::filesystem::remove(dir / "esi/vendor_a2.xml");
    db.LoadDeviceDetails(d);
    EXPECT_EQ(db.Device(d)->details_loaded, 0);
}

TEST_P(EsiBasic, DirectoryListShowsEachSortStepAndStaysBounded) {
    const auto& lines = db.DirList();
    const std::string rule(147, '-');
    for (const char* step : {"Start", "Sorting Names", "Removed duplicates", "Sorted final"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), step), lines.end()) << step;
    EXPECT_NE(std::find(lines.begin(), lines.end(), rule), lines.end());
    // The parts are group name, image size, image name and sort order. A group without an image
    // leaves the name empty, as in "Nine_0__so_9" below.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Zero_16_TERM_SYS_so_0"), lines.end());
    for (int i = 0; i < 200; ++i) {
        // Without Reset the next Open would return at once and add no lines.
        db.Reset();
        ASSERT_EQ(db.Open(dir / "esi"), "");
    }
    EXPECT_LE(db.DirList().size(), esi::kDirListLines);
    // The newest line must survive the limit, so the oldest ones are dropped. Nine is the last
    // group in the sorted order.
    EXPECT_EQ(db.DirList().back(), "Nine_0__so_9");
}

INSTANTIATE_TEST_SUITE_P(ParsedAndCached, EsiBasic, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FromCache" : "Parsed"; });

TEST(EsiOpen, FolderWithoutXmlFiles) {
    TempDir dir;
    esitest::WriteFile(dir / "notes.txt", "x");
    std::filesystem::create_directory(dir / "sub.xml");  // a folder is no file
    esi::EcXmlDatabase db;
    EXPECT_EQ(db.Open(dir.path()), "No xml files found in: " + dir.path());
    EXPECT_FALSE(db.Opened());
    EXPECT_TRUE(db.Devices().empty());
    // A folder that does not exist gives the same message as one without description files. The
    // slash binds tighter than the plus, so the path is joined first.
    EXPECT_EQ(db.Open(dir / "missing"), "No xml files found in: " + dir / "missing");
}

TEST(EsiOpen, OpenTwiceReturnsAtOnceAndResetChecksAgain) {
    TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    esi::EcXmlDatabase db;
    ASSERT_EQ(db.Open(dir / "esi"), "");
    const std::size_t devices = db.Devices().size();
    // The second Open must not notice the deletion; only the one after Reset does, with one device
    // fewer.
    std::filesystem::remove(dir / "esi/vendor_a2.xml");
    ASSERT_EQ(db.Open(dir / "esi"), "");
    EXPECT_EQ(db.Devices().size(), devices);
    db.Reset();
    EXPECT_TRUE(db.Devices().empty());
    ASSERT_EQ(db.Open(dir / "esi"), "");
    EXPECT_EQ(db.Devices().size(), devices - 1);
}

TEST(EsiOpen, DefaultFolders) {
    EXPECT_EQ(esi::DefaultXmlDirectory("/home/u/.config/diagtool"),
              "/home/u/.config/diagtool/EtherCAT");
    EXPECT_EQ(esi::DefaultXmlDirectory("/etc/"), "/etc/EtherCAT");
    TempDir home;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    EXPECT_EQ(esi::DefaultCachePath(), home / "diagtool/EtherCATCache.xml");
    // Asking for the default path also creates its folder.
    EXPECT_TRUE(std::filesystem::is_directory(home / "diagtool"));
    // The environment is shared by all tests of the process. A variable that was unset is removed
    // again, as an empty value is not the same as none.
    if (old != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
