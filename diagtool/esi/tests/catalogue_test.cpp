// The description files generated from the simulated EtherCAT catalogue (in the build tree):
// well-formed, and every catalogue device found by vendor, product code and revision with its
// name, kind and process data.
#include <gtest/gtest.h>

#include "esi_testing.h"
#include "zmu/diagtool/esi/esigen.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/catalogue.h"

namespace esi = zmu::diagtool::esi;
namespace ze = zmu::ethercat;

namespace {

// Opens the generated folder through a cache path in a temporary folder of its own for each test.
// The folder is declared before the database and therefore outlives it.
class EsiCatalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        db.SetCachePath(cache / "cache.xml");
        ASSERT_EQ(db.Open(ESI_CATALOGUE_DIR), "");
    }
    esitest::TempDir cache;
    esi::EcXmlDatabase db;
};

}  // namespace

TEST_F(EsiCatalogue, EveryGeneratedFileAndTheCacheAreWellFormed) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(ESI_CATALOGUE_DIR)) {
        std::string message;
        EXPECT_TRUE(esitest::XmllintPasses(e.path().string(), &message)) << message;
        ++files;
    }
    // Comparing the counts catches a leftover file in the folder, which the comparison by name
    // below would not notice.
    EXPECT_EQ(static_cast<std::size_t>(files), esi::CatalogueFiles().size());
    EXPECT_TRUE(esitest::XmllintPasses(cache / "cache.xml"));
    // What the build wrote is what the generator writes now.
    for (const esi::GeneratedFile& f : esi::CatalogueFiles())
        EXPECT_EQ(esitest::ReadFile(std::string(ESI_CATALOGUE_DIR) + "/" + f.name), f.text)
            << f.name;
}

// Walks each revision the generator lists for a device, not just the catalogue's own, and checks
// the list record without loading details.
TEST_F(EsiCatalogue, EveryDeviceIsFoundByVendorProductAndRevision) {
    for (const ze::Device& c : ze::Catalogue()) {
        for (std::uint32_t revision : esi::CatalogueRevisions(c)) {
            const int d = db.DeviceIndex(c.vendor, c.product, revision);
            // Stops before the index is dereferenced; the hex switch only affects the revision
            // printed after it.
            ASSERT_GE(d, 0) << c.name << " revision " << std::hex << revision;
            const esi::ec_slave_t& dev = *db.Device(d);
            EXPECT_EQ(esi::Text(dev.type), c.name);
            // Long names are expected cut to their first 63 bytes; shorter ones pass through
            // substr whole.
            EXPECT_EQ(esi::Text(dev.master.name), c.long_name.substr(0, 63));
            EXPECT_EQ(dev.name_language, 1033);
            EXPECT_EQ(esi::Text(dev.profile), c.kind == ze::DeviceKind::Drive ? "402" : "")
                << c.name;
            EXPECT_GT(dev.image_size, 0) << c.name;  // own (drives) or the group's
            // The group is looked up by the name stored in the device record, which ties the two
            // lists together. The lookup takes the vendor as a signed number, hence the cast.
            EXPECT_NE(db.Group(static_cast<std::int32_t>(c.vendor), esi::Text(dev.master.group)),
                      nullptr)
                << c.name;
            // Only the first listed revision is expected to be hidden, and only when it differs
            // from the catalogue's own. With a list of just the own revision, nothing is hidden.
            EXPECT_EQ(db.DeviceHidden(d),
                      revision != c.revision && revision == esi::CatalogueRevisions(c).front())
                << c.name;
        }
    }
}

// The demo's bus (one device of every row of the controller's device table, the EL5001 in each
// of its revision rows) has every device in the generated files, so that its Ethercat page names
// them all.
TEST_F(EsiCatalogue, EveryDeviceOfTheDemoBusIsFound) {
    std::string error;
    const auto bus = ze::LoadBusFile(EVERY_ROW_BUS, &error);
    ASSERT_NE(bus, nullptr) << error;
    for (std::size_t p = 0; p < bus->size(); ++p) {
        const ze::SlaveIdentity& id = bus->slave(p).identity();
        // A missing device does not end the loop, so one run reports every position that lacks a
        // description. The position is printed before the switch to hex and stays decimal.
        EXPECT_GE(db.DeviceIndex(id.vendor, id.product, id.revision), 0)
            << "position " << p << " " << bus->slave(p).device().name << std::hex << " vendor "
            << id.vendor << " product " << id.product << " revision " << id.revision;
    }
}

// Compares the tree below each device level by level: sync managers, their PDOs, then the PDO
// entries. The counts are checked beside the lookups, so surplus elements are noticed as well as
// absent ones.
TEST_F(EsiCatalogue, DetailsMatchTheCatalogueMapping) {
    for (const ze::Device& c : ze::Catalogue()) {
        const int d = db.DeviceIndex(c.vendor, c.product, c.revision);
        ASSERT_GE(d, 0) << c.name;
        // The details are loaded per device, and this has to come before the sync manager, PDO and
        // entry lookups below.
        db.LoadDeviceDetails(d);
        EXPECT_EQ(db.Device(d)->master.sync_count, c.syncs.size()) << c.name;
        for (std::size_t s = 0; s < c.syncs.size(); ++s) {
            const ze::SyncManager& sm = c.syncs[s];
            const esi::ec_slave_sync_t* sync = db.DeviceSync(d, static_cast<std::uint32_t>(s));
            ASSERT_NE(sync, nullptr) << c.name << " SM" << s;
            EXPECT_EQ(sync->master.physical_start_address, sm.start) << c.name;
            EXPECT_EQ(sync->master.default_size, sm.size) << c.name;
            EXPECT_EQ(sync->master.control_register, sm.control) << c.name;
            // A sync manager with direction 0 is expected to have no PDOs, whatever the catalogue
            // lists for it; the loop below skips it for the same reason.
            EXPECT_EQ(sync->master.pdo_count, sm.dir == 0 ? 0u : sm.pdos.size()) << c.name;
            for (std::size_t p = 0; p < sm.pdos.size() && sm.dir != 0; ++p) {
                const esi::ec_slave_sync_pdo_t* pdo =
                    db.DevicePdo(d, static_cast<std::uint32_t>(s), sm.pdos[p].index);
                ASSERT_NE(pdo, nullptr) << c.name;
                // Positions count from zero within each sync manager, not across the device.
                EXPECT_EQ(pdo->master.pdo_pos, p) << c.name;
                EXPECT_EQ(pdo->master.entry_count, sm.pdos[p].entries.size()) << c.name;
                // The flag is the inverse of the catalogue's: a device with a configurable PDO
                // assignment must have no fixed PDOs.
                EXPECT_EQ(pdo->fixed, c.pdo_config ? 0 : 1) << c.name;
                for (std::size_t e = 0; e < sm.pdos[p].entries.size(); ++e) {
                    // The lookup takes the PDO's position and index but no sync manager. As
                    // positions restart in each one, the sync_index check below confirms that the
                    // entry belongs to the right one.
                    const esi::ec_slave_sync_pdo_entry_t* entry =
                        db.DeviceEntryAt(d, static_cast<std::uint32_t>(p),
                                         static_cast<std::uint32_t>(e), sm.pdos[p].index);
                    ASSERT_NE(entry, nullptr) << c.name;
                    EXPECT_EQ(entry->master.index, sm.pdos[p].entries[e].index) << c.name;
                    // Index 0 marks a padding entry, which only fills bits, so its subindex is
                    // expected to be 0 whatever the catalogue holds.
                    EXPECT_EQ(entry->master.subindex,
                              sm.pdos[p].entries[e].index != 0 ? sm.pdos[p].entries[e].subindex : 0)
                        << c.name;
                    EXPECT_EQ(entry->master.bit_length, sm.pdos[p].entries[e].bits) << c.name;
                    EXPECT_EQ(entry->master.sync_index, s) << c.name;
                }
            }
        }
    }
}

TEST_F(EsiCatalogue, JunctionsAndCouplersCarryPortsAndEBusCurrent) {
    const ze::Device* ek1122 = ze::FindDevice("EK1122");
    const esi::ec_slave_t* j = db.Device(ek1122->vendor, ek1122->product, ek1122->revision);
    ASSERT_NE(j, nullptr);
    // One letter per port, K for E-bus and Y for MII, so the fourth letter agrees with the type of
    // port 3 checked below.
    EXPECT_EQ(esi::Text(j->physics), "KKYY");
    EXPECT_EQ(esi::Text(j->port_labels[2]), "X1");
    EXPECT_EQ(esi::Text(j->port_types[3]), "MII");
    const ze::Device* ek1100 = ze::FindDevice("EK1100");
    // A negative current means that the device feeds the E-bus instead of drawing from it, as a
    // coupler does.
    EXPECT_LT(db.Device(ek1100->vendor, ek1100->product, ek1100->revision)->ebus_current, 0);
}

// Runs the generator as a separate program, so its options and exit codes are tested along with
// its files.
TEST(EsiGenerator, BulkFilesAreWellFormedAndOfBenchmarkSize) {
    esitest::TempDir dir;
    std::string out;
    ASSERT_EQ(esitest::Run(std::string(ESIGEN_PROGRAM) + " --bulk 3 --out " + dir / "bulk", out), 0)
        << out;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        // File numbers start at 0 and are padded to five digits, so the first is bulk_00000.xml.
        std::snprintf(name, sizeof name, "bulk/bulk_%05d.xml", i);
        EXPECT_TRUE(esitest::XmllintPasses(dir / name));
        const auto size = std::filesystem::file_size(dir / name);
        EXPECT_GT(size, 4000u);
        EXPECT_LT(size, 24000u);
    }
    // No cache path is set, so the device count comes from parsing the bulk files themselves.
    esi::EcXmlDatabase db;
    ASSERT_EQ(db.Open(dir / "bulk"), "");
    EXPECT_EQ(db.Devices().size(), 4u);  // one, one, two
    EXPECT_EQ(esitest::Run(std::string(ESIGEN_PROGRAM) + " --help", out), 0);
    // Usage errors exit with 2: an unknown option, which the output must name, and a file count of
    // 0.
    EXPECT_EQ(esitest::Run(std::string(ESIGEN_PROGRAM) + " --bogus", out), 2);
    EXPECT_NE(out.find("--bogus"), std::string::npos);
    EXPECT_EQ(esitest::Run(std::string(ESIGEN_PROGRAM) + " --bulk 0 --out " + dir / "x", out), 2);
}
