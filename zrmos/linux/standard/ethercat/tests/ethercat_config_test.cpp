// The slave configuration at master start against the simulated bus: the device table's rows
// on a bus of every row, the registered offsets against the layout the master computed, the
// result codes of the configure functions, every drive configuration per motor type (PDOs,
// offsets, start-up SDOs in the drive's dictionary, distributed clock, touch probes), the
// encoder terminals' axes and the SDO initialisation file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ecslave_internal.h"
#include "fake_motion.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/catalogue.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ecdevices.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/objects.h"

using namespace zmu::tasks;

using namespace zmu::ecmaster;

namespace {

namespace ze = zmu::ethercat;
namespace zb = zmu::board;
namespace wire = zmu::wire;

// The tests put a simulated bus under the master, let the configuration code run, and compare what
// it registered in global tables with what the master's query calls and the simulated slaves'
// dictionaries report. The EcConfig fixture owns the records, the window memory and the board
// kernel, and lends pointers to them to the code under test. A test sets up bus, axis records and,
// where needed, the SDO file first, because the configuration reads them when it runs. Calls that
// need a master then go inside Run, and Sample moves process data between master and slaves.
// Offsets, axis bindings, SDO list and probe hook are process-wide, so they are reset between
// tests.
struct ProbeCall {
    int axis, probe, mode, source, edge;
    bool operator==(const ProbeCall&) const = default;
};
// Calls in the order they arrive. SetUp empties the list, and the drive tests compare it as a
// whole vector, so an additional call, a call too few or a swapped order fails, and an empty
// expectation means that no probe was configured.
std::vector<ProbeCall> g_probes;
// Stands in for the real touch-probe configuration through the probe_configure hook, so the
// arguments can be compared without its side effects. The axis is recorded by its an field, which
// Axes sets to the zero-based record index: the first axis appears as 0.
int RecordProbe(wire::GdC* axis, int probe, int mode, int source, int edge) {
    g_probes.push_back({axis->an, probe, mode, source, edge});
    return 0;
}

// Members are public because free helpers such as ExpectWordsInLayout take the fixture by
// reference and call Layout on it. The parameterised suites derive from it and add only their
// parameter type.
class EcConfig : public ::testing::Test {
  public:
    void SetUp() override {
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
        // Gives the 1 ms cycle that the expected SYNC0 times are based on: 1000 here corresponds
        // to 1,000,000 in kMs, that is microseconds against nanoseconds.
        sg.sampletime = 1000;
        window.reserve(0, 64);
        EcRecords r;
        r.window = &window;
        EcServices s;
        s.ControllerReset = [] { return true; };
        // Only the window and a reset callback that reports true are attached here. The axis and
        // system records reach the code by another way, through fake_motion::ctrlr_records in
        // Axes.
        EcAttach(r, s);
        // With no types given, all 26 axes get motor type -1, so a test about terminals or SDOs
        // that never calls Axes runs without any axis claiming a slave.
        Axes({});
        g_probes.clear();
        zmu::ecmaster::probe_configure = RecordProbe;
        // The process id and the test name keep test processes that run side by side out of each
        // other's SDO files.
        dir = std::filesystem::temp_directory_path() /
              ("ecconf-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The names of parameterised tests contain a slash, such as
        // ResultAndMessage/KollmorgenOnCsv, so the path can be two levels deep and both have to be
        // created.
        std::filesystem::create_directories(dir);
        // Points SdoInitFileName into the empty test directory. Without this, a test that sets no
        // file of its own would read /etc/sdos.conf of the machine it runs on.
        Sdos(std::nullopt);
    }
    void TearDown() override {
        // The kernel goes first, so that no context of it is left when the bus and the records it
        // worked on are taken away.
        kernel.reset();
        ze::InstallBus(nullptr);
        // Replaces the attached records with empty ones, since the window pointer refers to a
        // member of this fixture and would dangle once the fixture is destroyed.
        EcAttach(EcRecords{});
        fake_motion::ctrlr_records = {};
        zmu::ecmaster::probe_configure = ec_ds402_touch_probe_configure;
        // The parsed SDO list is global. Dropping it here keeps lines of this test's file from
        // being applied to slaves of the next test.
        SdoFromFileRemove();
        std::snprintf(SdoInitFileName, sizeof SdoInitFileName, "%s", "/etc/sdos.conf");
        std::filesystem::remove_all(dir);
    }
    // Axis records with these motor types (the rest of the 26: none, -1).
    void Axes(const std::vector<int>& types) {
        // Entries beyond the 26 records are ignored, and records beyond the given types get -1.
        // Each call starts from fresh records, so a test may call this again in a loop without
        // values left from the turn before.
        for (std::size_t i = 0; i < axes.size(); ++i) {
            axes[i] = wire::GdC{};
            axes[i].an = static_cast<std::int32_t>(i);
            // Zero would not do as "no terminal": it is a valid bus position, the first slave. A
            // value-initialised record would therefore name slave 0 as its input and output
            // terminal.
            axes[i].ecinp = -1;
            axes[i].ecout = -1;
            axes[i].motortype = i < types.size() ? types[i] : -1;
        }
        // The shared records as the axis controllers (their fake) hold them.
        osinfo.count = 26;
        // The fake holds pointers, not copies, so later writes of a test to sg or axes are seen by
        // the code under test. The axes vector must not be resized after this, or data() would no
        // longer be valid.
        fake_motion::ctrlr_records.cncp = &cp;
        fake_motion::ctrlr_records.sysglobal = &sg;
        fake_motion::ctrlr_records.gdc = axes.data();
        fake_motion::ctrlr_records.osinfo = &osinfo;
    }
    // The SDO initialisation file with this text (none: no file), read as at controller start.
    void Sdos(const std::optional<std::string>& text) {
        const std::string path = (dir / "sdos.conf").string();
        // Binary mode keeps line ends as given, which the carriage-return case depends on. The
        // temporary stream is closed at the end of this statement, so the text is on disk before
        // SdoInitFromFile reads it. Without a text nothing is written, but a file already there is
        // not deleted either.
        if (text) std::ofstream(path, std::ios::binary) << *text;
        std::snprintf(SdoInitFileName, sizeof SdoInitFileName, "%s", path.c_str());
        SdoInitFromFile();
    }
    // Parses a bus description and hands the ownership of the result to the simulator, replacing
    // the bus installed before. A parse error fails the test with the parser's message. References
    // obtained from At belong to the old bus and must not be used after this.
    void Bus(const std::string& text) {
        std::string error;
        auto bus = ze::ParseBusDescription(text, "bus", &error);
        ASSERT_NE(bus, nullptr) << error;
        ze::InstallBus(std::move(bus));
    }
    // Runs `body` in a context of the board kernel; a master it left running (a failed
    // assertion) is stopped there too, so that the next test finds master 0 free.
    void Run(std::function<void()> body) {
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, [body = std::move(body)] {
            body();
            // A failed ASSERT inside the body returns only from the body's own lambda, so control
            // still arrives here and the master can be stopped in the context that started it.
            if (ec_process_master() != nullptr) ec_master_stop();
        });
        // Waiting for the context to finish is what allows the bodies to capture locals of the
        // test by reference.
        ASSERT_TRUE(kernel->run_until_done(c));
    }
    // One sample reads inputs, sends outputs and then counts. A value changed in a slave's
    // dictionary needs more than one round to be read by the master, which is why the tests call
    // Sample(3) after such a change.
    void Sample(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ec_process_inputs();
            ec_process_outputs();
            ++sg.samplecount;
        }
    }
    // The index is the bus position counted from 0. With a coupler in front, At(1) is the first
    // device behind it, the one most tests look at.
    ze::Slave& At(std::size_t i) { return ze::InstalledBus()->slave(i); }

    // The domain offsets of the byte-aligned entries of slave p as the master laid them out:
    // (index << 8 | sub-index) → offset, per domain.
    std::map<std::uint32_t, int> Layout(int p, int domain) {
        // Built by walking the domain's FMMUs, keeping those of slave p, and then stepping through
        // the PDO entries of the sync manager each one covers. The result comes from the master's
        // own description and not from the offset tables, which makes it an independent reference
        // for them. It is empty if the domain cannot be read.
        std::map<std::uint32_t, int> out;
        ec_master_t* m = ec_process_master();
        wire::ec_ioctl_domain_t d{};
        d.index = static_cast<std::uint32_t>(domain);
        if (ec_master_ioctl_domain(m, &d) != 0) return out;
        for (std::uint32_t f = 0; f < d.fmmu_count; ++f) {
            wire::ec_ioctl_domain_fmmu_t fm{};
            fm.domain_index = d.index, fm.fmmu_index = f;
            if (ec_master_ioctl_domain_fmmu(m, &fm) != 0 || fm.slave_config_position != p) continue;
            wire::ec_ioctl_slave_sync_t sync{};
            sync.slave_position = static_cast<std::uint16_t>(p), sync.sync_index = fm.sync_index;
            if (ec_master_ioctl_slave_sync(m, &sync) != 0) continue;
            // Restarts for every FMMU, because bit positions count from the start of the sync
            // manager area that this FMMU maps.
            std::uint32_t bit = 0;
            for (std::uint32_t q = 0; q < sync.pdo_count; ++q) {
                wire::ec_ioctl_slave_sync_pdo_t pdo{};
                pdo.slave_position = sync.slave_position, pdo.sync_index = fm.sync_index;
                pdo.pdo_pos = q;
                ec_master_ioctl_slave_sync_pdo(m, &pdo);
                for (std::uint32_t e = 0; e < pdo.entry_count; ++e) {
                    wire::ec_ioctl_slave_sync_pdo_entry_t en{};
                    en.slave_position = sync.slave_position, en.sync_index = fm.sync_index;
                    en.pdo_pos = q, en.entry_pos = e;
                    ec_master_ioctl_slave_sync_pdo_entry(m, &en);
                    // Index 0 marks padding, which has no object to look up. Entries that begin
                    // inside a byte are left out too, as a byte offset could not describe them. If
                    // an object is mapped twice, its first place is kept. Object 0x6041 sub-index
                    // 0 gets the key 0x604100.
                    if (en.index != 0 && bit % 8 == 0 && !out.count(en.index << 8 | en.subindex))
                        out[en.index << 8 | en.subindex] =
                            static_cast<int>(fm.logical_address - d.logical_base_address + bit / 8);
                    // Advances for skipped entries as well, since they still take up room. With a
                    // 16-bit entry followed by a 32-bit one, in an FMMU that starts 10 bytes into
                    // the domain, the second entry begins at bit 16 and gets offset 10 + 16 / 8 =
                    // 12.
                    bit += en.bit_length;
                }
            }
        }
        return out;
    }
    // The PDO indices of sync manager `sm` of slave p as the slave has them.
    std::vector<std::uint16_t> Pdos(int p, std::uint32_t sm) {
        // Keeps the assignment order, so a comparison with an expected list also checks the order.
        // The drive tests ask for sync manager 2 for outputs and 3 for inputs. A sync manager that
        // cannot be read gives an empty list.
        std::vector<std::uint16_t> v;
        wire::ec_ioctl_slave_sync_t sync{};
        sync.slave_position = static_cast<std::uint16_t>(p), sync.sync_index = sm;
        if (ec_master_ioctl_slave_sync(ec_process_master(), &sync) != 0) return v;
        for (std::uint32_t q = 0; q < sync.pdo_count; ++q) {
            wire::ec_ioctl_slave_sync_pdo_t pdo{};
            pdo.slave_position = sync.slave_position, pdo.sync_index = sm, pdo.pdo_pos = q;
            ec_master_ioctl_slave_sync_pdo(ec_process_master(), &pdo);
            v.push_back(pdo.index);
        }
        return v;
    }
    // Reads the simulated slave's dictionary directly, without the master. An absent object gives
    // 64 one bits, which cannot be mistaken for a 32-bit value such as the expected 0xFFFFFFFF of
    // object 0x6065.
    std::uint64_t Value(int p, std::uint16_t index, std::uint8_t sub) {
        ze::Object* o = At(static_cast<std::size_t>(p)).Find(index, sub);
        return o != nullptr ? o->value : ~0ull;
    }

    // Must stay declared before window: members are initialised in declaration order, and window
    // is built from this buffer's address and size.
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 16);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    wire::SysGlobal sg{};
    wire::gcncp cp{};
    // The size matches osinfo.count, and Axes loops over this vector's size, so the two have to
    // change together.
    std::vector<wire::GdC> axes = std::vector<wire::GdC>(26);
    wire::tosinfos osinfo{};
    std::unique_ptr<zb::Kernel> kernel;
    std::filesystem::path dir;
};

// The drive record field of a CiA 402 object (as the drive layer reads it).
int FieldOf(std::uint32_t key) {
    // Keys have the form used by Layout, index << 8 | sub-index, and the values are positions in a
    // row of ec_ds402_drive_pdo_offset. Fields without an entry here, such as 21, are not compared
    // by object and have to be named in a case's mapped or unmapped list. An object outside the
    // table gives -1, which callers skip.
    static const std::map<std::uint32_t, int> fields = {
        {0x604000, 0},  {0x606000, 1},  {0x607100, 2},  {0x607A00, 3},  {0x607F00, 4},
        {0x60B800, 5},  {0x60FE01, 6},  {0x60FF00, 7},  {0x60B100, 9},  {0x603F00, 10},
        {0x604100, 11}, {0x606100, 12}, {0x606400, 13}, {0x606C00, 14}, {0x607700, 15},
        {0x60B900, 16}, {0x60BA00, 17}, {0x60BC00, 18}, {0x60BB00, 19}, {0x60BD00, 20},
        {0x60FD00, 22}};
    auto it = fields.find(key);
    return it != fields.end() ? it->second : -1;
}

// Every registered word of slave p is an entry offset of the slave's layout in one domain.
void ExpectWordsInLayout(EcConfig& t, int p) {
    const auto in = t.Layout(p, EC_ZRMOS_DOMAIN_INPUT), out = t.Layout(p, EC_ZRMOS_DOMAIN_OUTPUT);
    for (int w = 0; w < kEcOffsetWords; ++w) {
        const int off = ec_pdo_slave_offsets[p][w];
        // A negative word is one that was not registered, so there is nothing to look up.
        if (off < 0) continue;
        // The offset may match in either domain, because the table word does not say which one it
        // belongs to. This finds offsets that hit no entry at all; whether a word belongs to the
        // right object is checked separately where the key is known.
        bool found = false;
        for (const auto* l : {&in, &out})
            for (const auto& [key, o] : *l) found |= o == off;
        EXPECT_TRUE(found) << "slave " << p << " word " << w << " offset " << off;
    }
}

// ---- A bus of every device-table row ----------------------------------------------------------

// The first registered entry (word 0) of each terminal, by product code, and its domain.
struct Word0 {
    // The key is in the form Layout returns, and domain is 0 for inputs and 1 for outputs. For the
    // EL2008, product 0x07D83052, word 0 must be the offset of object 0x7000 sub-index 1 in the
    // output domain.
    std::uint32_t product;
    std::uint32_t key;
    int domain;
};
const Word0 kWord0[] = {
    {0x07162C52, 0x708001, 1}, {0x03F63052, 0x310101, 0}, {0x070C3052, 0x600001, 0},
    {0x07113052, 0x600001, 0}, {0x071B3052, 0x600001, 0}, {0x07D43052, 0x300101, 1},
    {0x07D83052, 0x700001, 1}, {0x089A3052, 0x700001, 1}, {0x0AF83052, 0x700001, 1},
    {0x0AF93052, 0x700001, 1}, {0x0B033052, 0x700001, 1}, {0x0B0C3052, 0x700001, 1},
    {0x0BC03052, 0x600001, 0}, {0x0BF83052, 0x600001, 0}, {0x0C1E3052, 0x310101, 0},
    {0x0CB73052, 0x600001, 0}, {0x0FA23052, 0x700001, 1}, {0x10243052, 0x300101, 1},
    {0x13A83052, 0x600011, 0}, {0x090C4052, 0x700001, 1}, {0x44100800, 0x200100, 0},
    {0x55011600, 0x200100, 0}, {0x00000060, 0xF10001, 0},
};

TEST_F(EcConfig, EveryRowOfTheDeviceTable) {
    int first_left = -1;  // the first drive that no axis takes
    std::string error;
    auto bus = ze::LoadBusFile(EVERY_ROW_BUS, &error);
    ASSERT_NE(bus, nullptr) << error;
    // Read before the bus is moved away on the next line, after which the pointer is empty.
    const int slaves = static_cast<int>(bus->size());
    ze::InstallBus(std::move(bus));
    // Axis 1 the analog terminal's, axis 2 the encoder terminal's, the rest drive axes.
    std::vector<int> types(26, 100);
    // Two of the 26 axes go to terminals, which leaves 24 for drives. The count of drives without
    // an axis further down rests on this.
    types[0] = 122, types[1] = 120;
    Axes(types);
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        // Gives the slaves time to climb to operational, which is checked below as AL state 8.
        Sample(200);
        int el5001 = 0, last_el5001 = -1, drives_left = 0;
        first_left = -1;
        for (int p = 0; p < slaves; ++p) {
            const ze::Slave& s = At(static_cast<std::size_t>(p));
            const EcDeviceRow* row = ec_slave_configured_row(p);
            const bool configured = ec_get_axis_sc(kEcAxes + p) != nullptr;
            // The configured row and the stored slave configuration are two records of the same
            // decision, so they must be present or absent together.
            EXPECT_EQ(configured, row != nullptr) << p;
            if (!configured) {
                // Only a drive may be left unconfigured, since drives need an axis and terminals
                // do not. The first such position is kept outside the lambda for the log check
                // after the master has stopped.
                EXPECT_EQ(s.device().kind, ze::DeviceKind::Drive) << p;
                if (drives_left++ == 0) first_left = p;
                continue;
            }
            EXPECT_EQ(s.al_state(), 8) << p << " " << s.device().name;
            EXPECT_EQ(row->vendor_id, s.device().vendor);
            EXPECT_EQ(row->product_code, s.device().product);
            if (s.device().product == 0x13893052) {  // EL5001: revision rows in table order
                // The bus has four EL5001. The first three must each match the row of their own
                // revision; the fourth must fall through to the row with revision 0. The counter
                // is incremented inside the condition, so it also counts the fourth.
                EXPECT_EQ(row->revision_number, ++el5001 <= 3 ? s.revision() : 0u) << p;
                last_el5001 = p;
            }
            ExpectWordsInLayout(*this, p);
            for (const Word0& w : kWord0) {
                // The table is searched by product code alone, which does not identify a device
                // without its vendor. Slaves of vendor 0x6A are therefore left out.
                if (w.product != s.device().product || s.device().vendor == 0x6A) continue;
                const auto layout = Layout(p, w.domain);
                // Has to be an ASSERT: at() on the next line would throw for a key that is not in
                // the layout.
                ASSERT_TRUE(layout.count(w.key)) << p;
                EXPECT_EQ(ec_pdo_slave_offsets[p][0], layout.at(w.key)) << s.device().name;
            }
        }
        EXPECT_EQ(el5001, 4);
        // There is a single el5001on for the system, and each EL5001 overwrites it when it is
        // configured. It must equal word 1 of the last one on the bus, not of the first.
        EXPECT_EQ(sg.el5001on, ec_pdo_slave_offsets[last_el5001][1]) << "the last one wins";
        // The bus has 37 drives and 24 axes are free for them, so 13 stay without one. The same 13
        // must appear in the log line checked at the end.
        EXPECT_EQ(drives_left, 37 - 24) << "24 drive axes";
        // The two terminal axes.
        EXPECT_EQ(ec_ds402_drivetype[0], 15);
        EXPECT_EQ(ec_ds402_drivetype[1], 16);
        for (int a = 0; a < 26; ++a) {
            ASSERT_NE(ec_slave_device_info[a].sc, nullptr) << a;
            EXPECT_EQ(ec_slave_device_info[a].online, 1);
            const int p = ec_slave_device_info[a].position;
            ASSERT_GE(p, 0);
            // Slave configurations are found by axis or, from index kEcAxes on, by bus position.
            // Both ways must lead to the same object for a bound axis.
            EXPECT_EQ(ec_get_axis_sc(kEcAxes + p), ec_slave_device_info[a].sc);
            // Every mapped field of the drive record is the offset of its object.
            if (a < 2) continue;
            // Input and output domains are read separately, as offsets count from the start of
            // each domain and the same number can occur in both.
            const auto in = Layout(p, 0), out = Layout(p, 1);
            for (const auto* l : {&in, &out})
                for (const auto& [key, off] : *l)
                    if (const int f = FieldOf(key);
                        f >= 0 && ec_ds402_drive_pdo_offset[a][f] >= 0) {
                        EXPECT_EQ(ec_ds402_drive_pdo_offset[a][f], off)
                            << "axis " << a << " object " << std::hex << key;
                    }
        }
        ec_master_stop();
    });
    const std::string text = log.text();
    EXPECT_EQ(text.find("Unknown EtherCAT Device"), std::string::npos);
    // The drive beyond the 26 axes is known: it is named as unused, not as an unknown type.
    EXPECT_EQ(text.find("No Slave Type found"), std::string::npos) << text;
    // The 13 drives that no axis takes are named in one line.
    const std::string unused =
        "EtherCAT: no axis takes the drives at positions " + std::to_string(first_left);
    const std::size_t at = text.find(unused);
    EXPECT_NE(at, std::string::npos) << text;
    // Searches again from behind the first match, which proves that the unused drives share one
    // line instead of getting a line each.
    EXPECT_EQ(text.find("no axis takes", at + unused.size()), std::string::npos) << text;
    EXPECT_NE(text.find("(13; they stay in PREOP)\n", at), std::string::npos) << text;
    EXPECT_NE(text.find("EtherCAT: axis 1 bound to the slave at position 15"), std::string::npos)
        << text;
}

// ---- Result codes -----------------------------------------------------------------------------

struct CodeCase {
    // Also used as the suffix of the test name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* name;
    const char* bus;  // one slave after a coupler
    // Motor types of the first axes, passed on to Axes. An empty list means that no axis can take
    // the slave.
    std::vector<int> types;
    int code;
    const char* message;  // in the log, or ""
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes when a case fails.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EcConfigCodes : public EcConfig, public ::testing::WithParamInterface<CodeCase> {};

// Configures slave 1 by its device-table row with a master of its own; the function's result.
int ConfigureSecond(std::string* log_text) {
    // The capture lives only as long as this function, so the text handed back has the messages of
    // this configuration and none from earlier steps.
    zb::LogCapture log;
    ec_master_t* m = ecrt_request_master(0);
    // 99 and 98 lie apart from the expected codes, which are zero or negative. A failure report
    // thus tells "no master" (99) and "no device-table row" (98) from a code of the configure
    // function itself. With 99 the log text is left as it was.
    if (m == nullptr) return 99;
    // The order of creation matters: the first domain is the input domain, index 0, and the second
    // is the output domain, index 1. The configure functions get both as an array in that order.
    ec_domain_t* d[2] = {ecrt_master_create_domain(m), ecrt_master_create_domain(m)};
    ec_slave_info_t info{};
    ecrt_master_get_slave(m, 1, &info);
    int result = 98;
    int index = 0;
    if (const EcDeviceRow* r = zmu::ecmaster::FindDeviceRow(info, &index)) {
        ec_slave_config_t* sc =
            ecrt_master_slave_config(m, 0, 1, info.vendor_id, info.product_code);
        // The master is made known to the configuration code just for the call and withdrawn
        // before it is released, so that no pointer to a released master is left behind.
        zmu::ecmaster::SetMaster(m);
        std::int32_t* o = ec_pdo_slave_offsets[1];
        // Marks all words of slave 1 as unregistered. Offsets from an earlier test would otherwise
        // look like results of this call.
        for (int w = 0; w < kEcOffsetWords; ++w) o[w] = -1;
        result = zmu::ecmaster::ConfigureByKind(*r, sc, d, o);
        zmu::ecmaster::SetMaster(nullptr);
    }
    ecrt_release_master(m);
    *log_text = log.text();
    return result;
}

TEST_P(EcConfigCodes, ResultAndMessage) {
    const CodeCase& c = GetParam();
    Bus(std::string("ECSIM V1.0\nEK1100\n") + c.bus + "\n");
    Axes(c.types);
    // This test does not go through ec_master_start, so it clears the axis bindings itself: no
    // configuration, offline, position -1. Together with the invalidated offsets below, this makes
    // sure that what is checked afterwards comes from this run.
    for (auto& e : ec_slave_device_info) e = {nullptr, 0, -1};
    ec_ds402_drive_invalidate_pdo_offsets();
    std::string text;
    Run([&] { EXPECT_EQ(ConfigureSecond(&text), c.code); });
    // An empty message means that the case makes no statement about the log, not that the log must
    // be empty.
    if (*c.message != 0) {
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    if (c.code != 0) {
        // A refused configuration must not leave the axis half bound, with online set for a slave
        // that was never configured.
        EXPECT_EQ(ec_slave_device_info[0].online, 0) << "no axis bound";
    }
}

// Types 100, 101 and 102 are the position, velocity and torque modes, as the drive cases below
// show with their mode values 8, 9 and 10. Negative codes stand for a mode or revision the
// device's function turns down, or for a Delta drive without an axis. The cases with code 0 show
// that a terminal without its axis, or a drive that cannot map every entry, is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Codes, EcConfigCodes,
    ::testing::Values(CodeCase{"KollmorgenOnCsv", "AKD", {101}, -6, ""},
                      CodeCase{"Kx5512OnCst", "KX5512", {102}, -4, ""},
                      CodeCase{"El5101UnknownRevision",
                               "EL5101 rev=0x120000",
                               {120},
                               -7,
                               "ec_beckhoff_EL5xxx: Unsupported EL5101 (rev=0x120000)"},
                      CodeCase{"TrinamicOnCsv",
                               "TMCM1310",
                               {101},
                               -4,
                               "Error: Not allowed mode detected for Trinamic TMCM1310 module!"},
                      CodeCase{"DeltaWithoutAxis", "ASDA-B3", {}, -6, ""},
                      CodeCase{"El3064WithoutAxis", "EL3064", {100}, 0, ""},
                      CodeCase{"TrinamicCstLeavesUnmappedEntries", "TMCM1310", {102}, 0, ""},
                      CodeCase{"MitsubishiCsvLeavesUnmappedEntries", "MR-J5", {101}, 0, ""},
                      CodeCase{"MitsubishiCstLeavesUnmappedEntries", "MR-J5", {102}, 0, ""},
                      CodeCase{"CopleyReadOnlyAxis", "AEP", {121}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EcConfig, UnmappedEntriesStayUnregistered) {
    for (const char* dev : {"TMCM1310", "MR-J5"}) {
        Bus(std::string("ECSIM V1.0\nEK1100\n") + dev + "\n");
        Axes({102});
        // Both devices use slave position 1 and axis 0, so the second turn needs cleared bindings
        // and offsets, or it could pass with values of the first.
        for (auto& e : ec_slave_device_info) e = {nullptr, 0, -1};
        ec_ds402_drive_invalidate_pdo_offsets();
        std::string text;
        Run([&] { EXPECT_EQ(ConfigureSecond(&text), 0); });
        if (std::string(dev) == "TMCM1310") {
            // In torque mode this drive maps neither a target position nor a target velocity. The
            // offsets must read -1, since 0 would be a valid place in the process image.
            EXPECT_EQ(ec_ds402_drive_pdo_offset[0][kPdoTargetPosition], -1);
            EXPECT_EQ(ec_ds402_drive_pdo_offset[0][kPdoTargetVelocity], -1);
        } else {
            EXPECT_EQ(ec_ds402_drive_pdo_offset[0][kPdoDigitalOutputs], -1);
        }
        EXPECT_GE(ec_ds402_drive_pdo_offset[0][kPdoTargetTorque], 0) << dev;
    }
}

// A partner module of a revision no row names is unknown (rows of other revisions are passed
// over); a slave whose configuration the master refuses is reported with its row's index.
TEST_F(EcConfig, UnknownRevisionAndRefusedConfiguration) {
    // Position 0 is the coupler, position 1 the module with a revision no row has, and position 2
    // the EL1014 whose configuration is refused.
    Bus("ECSIM V1.0\nEK1100\nQLDX4410R3 rev=0x53030005\nEL1014\n");
    zb::LogCapture log;
    Run([&] {
        ec_master_t* m = ecrt_request_master(0);
        ASSERT_NE(m, nullptr);
        ec_domain_t* d[2] = {ecrt_master_create_domain(m), ecrt_master_create_domain(m)};
        // Position 2 already has a configuration of another identity.
        ASSERT_NE(ecrt_master_slave_config(m, 0, 2, 2, 0x07D83052), nullptr);
        // Neither problem is fatal: the function still returns 0, leaves both slaves without a
        // configuration, and configures the coupler normally with the first row of the table.
        EXPECT_EQ(ec_slaves_configure(m, d), 0);
        EXPECT_EQ(ec_get_axis_sc(kEcAxes + 1), nullptr);
        EXPECT_EQ(ec_get_axis_sc(kEcAxes + 2), nullptr);
        EXPECT_EQ(ec_slave_configured_row(0), &ec_slave_configure_device[0]);
        ecrt_release_master(m);
    });
    const std::string t = log.text();
    EXPECT_NE(t.find("ERROR: Unknown EtherCAT Device in BUS detected:  VendorId: 51D4A0C3 hex "
                     "ProductCode: 44101600 hex : 0 (0 hex)"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("ERROR detected! EtherCAT Device:  VendorId: 2 hex ProductCode: 3F63052 hex : "
                     "3 (3 hex)"),
              std::string::npos)
        << t;
}

// ---- Drives per vendor and motor type ---------------------------------------------------------

struct DriveCase {
    const char* name;
    // A device as written in a bus description, optionally with a revision, for example "R88D-AE
    // rev=0x20001".
    const char* device;
    int type;        // motor type of axis 1
    int drive_type;  // stored for the axis
    // PDO indices of sync managers 2 and 3, in the order of assignment.
    std::vector<std::uint16_t> out_pdos, in_pdos;
    std::uint16_t dc_assign;
    std::uint32_t sync0;  // with a 1 ms cycle
    // Expected in call order, with the fields axis, probe, mode, source, edge. P{0, 2, 0, 1, 2}
    // means axis 0, probe 2, mode 0, source 1, edge 2.
    std::vector<ProbeCall> probes;
    // Final values of objects in the drive's dictionary (index << 8 | sub-index).
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sdos;
    // Positions in the axis's row of ec_ds402_drive_pdo_offset, numbered as in FieldOf: 3 is
    // object 0x607A and 7 is object 0x60FF.
    std::vector<int> mapped, unmapped;  // drive record fields
};

void PrintTo(const DriveCase& c, std::ostream* os) {
    *os << c.name;
}

class EcConfigDrives : public EcConfig, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(EcConfigDrives, Configuration) {
    const DriveCase& c = GetParam();
    Bus(std::string("ECSIM V1.0\nEK1100\n") + c.device + "\n");
    Axes({c.type});
    // The drive's lines of the SDO file come after its own first SDOs, in file order.
    const ze::Slave& s = ze::InstalledBus()->slave(1);
    // The three lines differ in the position column: -1 fits any position, 1 is this drive, 7 is a
    // slave that is not on the bus. With 32-bit identities of up to ten characters each the text
    // has at most 14 + 44 + 43 + 43 = 144 characters, so 256 is enough.
    char lines[256];
    std::snprintf(lines, sizeof lines,
                  "SDOSINIT V1.0\n0x%X 0x%X -1 -1 0x6085 0 4 1111\n0x%X 0x%X -1 1 0x6085 0 4 2222\n"
                  "0x%X 0x%X -1 7 0x6085 0 4 3333\n",
                  s.device().vendor, s.device().product, s.device().vendor, s.device().product,
                  s.device().vendor, s.device().product);
    // Comes after Bus, because the lines need the drive's vendor and product, and before
    // ec_master_start, because the start-up SDOs are gathered during configuration.
    Sdos(std::string(lines));
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        Sample(300);
        ASSERT_NE(ec_get_axis_sc(kEcAxes + 1), nullptr) << log.text();
        EXPECT_EQ(At(1).al_state(), 8) << log.text();
        EXPECT_EQ(ec_slave_device_info[0].online, 1);
        EXPECT_EQ(ec_slave_device_info[0].position, 1);
        EXPECT_EQ(ec_ds402_drivetype[0], c.drive_type);
        EXPECT_EQ(Pdos(1, 2), c.out_pdos);
        EXPECT_EQ(Pdos(1, 3), c.in_pdos);
        EXPECT_EQ(At(1).dc_assign(), c.dc_assign);
        EXPECT_EQ(At(1).sync0_cycle(), c.sync0);
        EXPECT_EQ(g_probes, c.probes);
        // Two lines fit this drive, first 1111 and then 2222 for the same object. The SDOs are
        // sent in file order, so the second value remains.
        EXPECT_EQ(Value(1, 0x6085, 0), 2222u) << "file order; position 7 is another slave";
        for (const auto& [key, v] : c.sdos)
            EXPECT_EQ(Value(1, static_cast<std::uint16_t>(key >> 8), key & 0xFF), v)
                << std::hex << key;
        ExpectWordsInLayout(*this, 1);
        const auto in = Layout(1, 0), out = Layout(1, 1);
        for (const auto* l : {&in, &out})
            for (const auto& [key, off] : *l)
                if (const int f = FieldOf(key); f >= 0 && ec_ds402_drive_pdo_offset[0][f] >= 0) {
                    EXPECT_EQ(ec_ds402_drive_pdo_offset[0][f], off) << std::hex << key;
                }
        for (int f : c.mapped) EXPECT_GE(ec_ds402_drive_pdo_offset[0][f], 0) << "field " << f;
        for (int f : c.unmapped) EXPECT_EQ(ec_ds402_drive_pdo_offset[0][f], -1) << "field " << f;
        ec_master_stop();
    });
    // Counts the lines from the file that fitted the slave: the ones for position -1 and position
    // 1, but not the one for position 7.
    EXPECT_NE(log.text().find("SDOs configured at slave[1]: 2"), std::string::npos) << log.text();
}

// One millisecond in nanoseconds, the unit of the SYNC0 cycle. The Trinamic cases expect four
// times this value although the sample cycle stays at 1 ms.
constexpr std::uint32_t kMs = 1'000'000;
using P = ProbeCall;

// Most drives appear once per mode they support, so the table shows what the mode changes. For the
// ASDA-B3 the PDOs stay 0x1601 and 0x1A01 in all three modes, while 0x6060 ends as 8, 9 or 10 and
// the mapped target moves from field 3 to 7 to 2. For the EL7211 the second output PDO changes as
// well, and its mode is found in 0x7010 sub-index 3.
INSTANTIATE_TEST_SUITE_P(
    Vendors, EcConfigDrives,
    ::testing::Values(
        DriveCase{"CopleyAepCsp",
                  "AEP",
                  100,
                  1,
                  {0x1600},
                  {0x1A00},
                  0x0330,
                  kMs,
                  {},
                  {{0x606000, 8}, {0x230000, 30}, {0x100600, 1000}},
                  {0, 3, 11, 13, 15},
                  {7, 10}},
        DriveCase{"CopleyXelCsv",
                  "XEL",
                  101,
                  2,
                  {0x1601},
                  {0x1A00},
                  0x0330,
                  kMs,
                  {},
                  {{0x606000, 9}, {0x230000, 30}, {0x100600, 0}},
                  {0, 7, 11, 13, 15},
                  {3}},
        DriveCase{"CopleyAepReadOnly",
                  "AEP",
                  121,
                  1,
                  {0x1602},
                  {0x1A01, 0x1A02, 0x1A03},
                  0x0330,
                  kMs,
                  {},
                  {{0x606000, 0}, {0x230000, 21}, {0x100600, 1000}},
                  {0, 10, 13, 22},
                  {3, 7, 11}},
        DriveCase{"KollmorgenCsp",
                  "AKD",
                  100,
                  3,
                  {0x1600, 0x1601},
                  {0x1A00, 0x1A01, 0x1A02},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 1}, P{0, 2, 0, 1, 2}},
                  {{0x606000, 8}, {0x609201, 0x100000}, {0x609202, 1}, {0x60FE02, 0x00030001}},
                  {0, 3, 5, 6, 11, 13, 15, 16, 17, 20, 22},
                  {7}},
        DriveCase{"HiwinCsp",
                  "D1N",
                  100,
                  4,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 0, 0, 0, 2}},
                  {{0x606000, 8}, {0x60FE02, 0x00FF0000}},
                  {0, 2, 3, 5, 6, 7, 10, 11, 13, 16, 19, 22},
                  {}},
        DriveCase{"HiwinCsv",
                  "D1N",
                  101,
                  4,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 0, 0, 0, 2}},
                  {{0x606000, 9}},
                  {7},
                  {}},
        DriveCase{"HiwinCst",
                  "D1N",
                  102,
                  4,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 0, 0, 0, 2}},
                  {{0x606000, 10}},
                  {2, 15},
                  {3, 7}},
        DriveCase{"LtiCsp",
                  "ServoOne",
                  100,
                  5,
                  {0x1600, 0x1601},
                  {0x1A00, 0x1A01, 0x1A02, 0x1A03},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 1}},
                  {{0x606000, 8}, {0x100600, 1000}},
                  {3, 17, 18, 19, 20, 22},
                  {14, 15}},
        DriveCase{"LtiCsv",
                  "ServoOne",
                  101,
                  5,
                  {0x1600, 0x1601},
                  {0x1A00, 0x1A01, 0x1A02, 0x1A03},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 1}},
                  {{0x606000, 9}},
                  {7, 14},
                  {3}},
        DriveCase{"LtiCst",
                  "ServoOne",
                  102,
                  5,
                  {0x1600, 0x1601},
                  {0x1A00, 0x1A01, 0x1A02, 0x1A03},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 1}},
                  {{0x606000, 10}},
                  {2, 15},
                  {3}},
        DriveCase{"OmronFixedPdos",
                  "R88D-05",
                  100,
                  6,
                  {0x1702},
                  {0x1B04},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 0}, P{0, 2, 0, 1, 0}},
                  {{0x606500, 0xFFFFFFFF}, {0x606000, 0}},
                  {0, 1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22},
                  {}},
        DriveCase{"OmronConfigurablePdos",
                  "R88D-AE rev=0x20001",
                  102,
                  12,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 0, 0}, P{0, 2, 0, 1, 0}},
                  {{0x606500, 0xFFFFFFFF}},
                  {2, 15},
                  {}},
        DriveCase{"IndraDriveCsp",
                  "HSC01",
                  100,
                  13,
                  {0x1600},
                  {0x1A00},
                  0x2500,
                  kMs,
                  {},
                  {{0x606000, 8}},
                  {0, 3, 11, 13},
                  {7, 2}},
        DriveCase{"El7211Csp",
                  "EL7211",
                  100,
                  14,
                  {0x1600, 0x1606},
                  {0x1A00, 0x1A01, 0x1A06},
                  0x0700,
                  kMs,
                  {},
                  {{0x701003, 8}, {0x1C3202, 1000000}, {0x1C3301, 3}},
                  {0, 3, 11, 13, 21},
                  {7}},
        DriveCase{"El7211Csv",
                  "EL7211",
                  101,
                  14,
                  {0x1600, 0x1601},
                  {0x1A00, 0x1A01, 0x1A02},
                  0x0700,
                  kMs,
                  {},
                  {{0x701003, 9}},
                  {7, 14},
                  {3}},
        DriveCase{"El7211Cst",
                  "EL7211",
                  102,
                  14,
                  {0x1600, 0x1602},
                  {0x1A00, 0x1A01, 0x1A03},
                  0x0700,
                  kMs,
                  {},
                  {{0x701003, 10}},
                  {2, 15},
                  {3}},
        DriveCase{"PanasonicA5bCsp",
                  "MINAS-A5B-51505001",
                  100,
                  18,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 1, 0, 1}, P{0, 2, 0, 1, 1}},
                  {{0x60FE02, 0x00010000}, {0x605E00, 0}},
                  {3, 5, 6},
                  {1, 9}},
        DriveCase{"PanasonicA6bCsv",
                  "MINAS-A6B-613C0004",
                  101,
                  19,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 1, 0, 1}, P{0, 2, 0, 1, 1}},
                  {},
                  {1, 7},
                  {3}},
        DriveCase{"PanasonicA5bCst",
                  "MINAS-A5B-515070A1",
                  102,
                  18,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 1, 0, 1}, P{0, 2, 0, 1, 1}},
                  {},
                  {2, 15},
                  {1}},
        DriveCase{"TrinamicCsp",
                  "TMCM1310",
                  100,
                  20,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  4 * kMs,
                  {},
                  {{0x606000, 8}},
                  {2, 3, 7, 12, 14},
                  {}},
        DriveCase{"TrinamicCst",
                  "TMCM1310",
                  102,
                  20,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  4 * kMs,
                  {},
                  {{0x606000, 10}},
                  {2},
                  {3, 7, 5, 6}},
        DriveCase{"DeltaCsp",
                  "ASDA-B3",
                  100,
                  21,
                  {0x1601},
                  {0x1A01},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 8}},
                  {3, 9, 14},
                  {7}},
        DriveCase{"DeltaCsv",
                  "ASDA-B3",
                  101,
                  21,
                  {0x1601},
                  {0x1A01},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 9}},
                  {7, 14},
                  {3, 9}},
        DriveCase{"DeltaCst",
                  "ASDA-B3",
                  102,
                  21,
                  {0x1601},
                  {0x1A01},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 10}},
                  {2, 15},
                  {3}},
        DriveCase{"MitsubishiCsp",
                  "MR-J5",
                  100,
                  22,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 8}},
                  {3, 10, 22},
                  {9}},
        DriveCase{"MitsubishiCsv",
                  "MR-J5",
                  101,
                  22,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 9}},
                  {7, 14},
                  {6}},
        DriveCase{"MitsubishiCst",
                  "MR-J5",
                  102,
                  22,
                  {0x1600},
                  {0x1A00},
                  0x0300,
                  kMs,
                  {P{0, 1, 0, 1, 1}, P{0, 2, 0, 0, 1}},
                  {{0x606000, 10}},
                  {2, 15},
                  {6}},
        DriveCase{"Kx5512Csp",
                  "KX5512",
                  100,
                  17,
                  {0x1601},
                  {0x1A01},
                  0x0300,
                  kMs,
                  {},
                  {{0x606000, 8}},
                  {0, 3, 11, 13},
                  {7}},
        DriveCase{"Kx5512Csv",
                  "KX5512",
                  101,
                  17,
                  {0x1602},
                  {0x1A02},
                  0x0300,
                  kMs,
                  {},
                  {{0x606000, 9}},
                  {0, 7, 11, 13},
                  {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EcConfig, PanasonicVelocityPreControlMapsTheVelocityOffset) {
    for (bool option : {false, true}) {
        // Bit 11 asks for the velocity offset. It has to be set before ec_master_start, since the
        // mapping is chosen there and not changed while the master runs.
        sg.ioflags = option ? 1u << 11 : 0;
        Bus("ECSIM V1.0\nEK1100\nMINAS-A5B-51505001\n");
        Axes({100});
        Run([&] {
            ASSERT_EQ(ec_master_start(), 0);
            // Checked directly after the start, as offsets are fixed by configuration. The samples
            // that follow show that the drive also reaches operational with the changed mapping.
            EXPECT_EQ(ec_ds402_drive_pdo_offset[0][kPdoVelocityOffset] >= 0, option);
            Sample(100);
            EXPECT_EQ(At(1).al_state(), 8);
            ec_master_stop();
        });
    }
}

TEST_F(EcConfig, OmronAbsoluteEncoderAndMappingProtection) {
    Bus("ECSIM V1.0\nEK1100\nR88D-05 rev=0x20000\n");
    // Written into the simulated drive before the master starts. With 0 in this object the
    // configuration must switch axis 0 to absolute encoder mode, which is read back as 1.
    At(1).Find(0x3015, 0)->value = 0;
    Axes({100});
    zb::LogCapture log;
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        EXPECT_EQ(ec_ds402_get_encoder_mode(0), 1);
        // This drive keeps its fixed mapping: the master must report its PDO assignment as not
        // changeable, and the log must say so.
        EXPECT_EQ(ec_master_slave_pdo_assignable(ec_process_master(), 1), 0);
        ec_master_stop();
    });
    EXPECT_NE(log.text().find("ec_omron_drives: OMRON R88D-KN/1S EtherCAT prevent changing pdo "
                              "mapping."),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Setting absolute encoder mode for axis 0."), std::string::npos);
}

// ---- Terminal axes ----------------------------------------------------------------------------

TEST_F(EcConfig, El5101SixteenBitCounterWrapsForward) {
    // The encoder terminal of this revision has no distributed clock: the EL5032 gives the bus
    // its reference clock.
    Bus("ECSIM V1.0\nEK1100\nEL5101 rev=0x10000\nEL5032\n");
    Axes({120});
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        // Shortens the wait for a stable working counter and clock, so that ecstate gets to 0
        // within the 100 samples below. The axis values are only looked at after that.
        ec_set_wc_dc_stable_time(0.005);
        Sample(100);
        ASSERT_EQ(cp.ecstate, 0);
        ASSERT_EQ(ec_ds402_drivetype[0], 16);
        // Set for this revision. The sums below rely on a counter that wraps at 65536.
        EXPECT_EQ(el5101_device_config[0] & 1, 1);
        wire::GdC& g = axes[0];
        At(1).Find(0x6000, 2)->value = 65535;
        Sample(3);
        // Makes the present count of 65535 the position 0. The raw count is remembered, because
        // the next read works with the difference to it.
        ec_el5101_set_rp(&g, 0.0);
        EXPECT_EQ(g.encraw, 65535);
        At(1).Find(0x6000, 2)->value = 0;
        Sample(3);
        // The count went from 65535 to 0. The plain difference is -65535, which modulo 65536 is
        // +1, so the axis moved one step forward and not almost a full turn back.
        ec_el5101_read_rp(&g);
        EXPECT_EQ(g.rv, 1.0);
        EXPECT_EQ(g.rp, 1.0);
        // A latch (status bit 1) at 65534 lies two counts behind 0: latched position 1 is -1,
        // and the control byte 1 goes out with its latch bits cleared.
        At(1).Find(0x6000, 1)->value = 2;
        At(1).Find(0x6000, 3)->value = 65534;
        Sample(3);
        ec_el5101_read_lp(&g);
        EXPECT_EQ(g.lp, -1.0);
        EXPECT_NE(g.digi & (1u << 19), 0u);
        // The changed control byte only enters the output image during the read, so it takes
        // further samples to arrive in the terminal's dictionary.
        Sample(3);
        EXPECT_EQ(Value(1, 0x7000, 1), 1u);
        // The index latch (status bit 0): latched position 2, and bit 0 of the control byte off.
        At(1).Find(0x6000, 1)->value = 1;
        At(1).Find(0x6000, 3)->value = 5;
        Sample(3);
        ec_el5101_read_lp(&g);
        // The latch of 5 lies five counts ahead of the present count 0, and the position is 1, so
        // the result is 1 + 5 = 6.
        EXPECT_EQ(g.lpndx, 6.0);
        EXPECT_NE(g.digi & (1u << 18), 0u);
        Sample(3);
        EXPECT_EQ(Value(1, 0x7000, 1), 0u);
        ec_el5101_reset_encoder_flags(&g);
        // The mask covers bits 16 to 19, which include the two latch flags 18 and 19 raised above.
        EXPECT_EQ(g.digi & 0xF0000u, 0u);
        ec_master_stop();
    });
}

// The EL5101 position and latch take the position offset (byte 312) off, unless the axis flags'
// bit 0 or the axis's system data (byte 514) free the axis from it, as the drive layer does.
TEST_F(EcConfig, El5101OffsetFollowsTheAxisCondition) {
    Bus("ECSIM V1.0\nEK1100\nEL5101 rev=0x10000\nEL5032\n");
    Axes({120});
    std::vector<wire::AXISCOM> axiscom(26);
    // The axes' system data as the axis controllers (the fake's) hold it; put back at the end.
    struct SysData {
        // Tied to scope so that the pointer is cleared on each way out of the test. The object is
        // declared after axiscom and therefore destroyed before it, so the fake never points to
        // freed memory.
        explicit SysData(wire::AXISCOM* a) { fake_motion::ctrlr_records.axiscom = a; }
        ~SysData() { fake_motion::ctrlr_records.axiscom = nullptr; }
    } sysdata(axiscom.data());
    const struct {
        std::uint32_t ctrlrflags;
        std::uint8_t norangelimit;
        // Either flag on its own is enough to switch the offset off, and both together do not
        // cancel out; only with both at zero are the 100 taken away.
        double offset;  // what the position and the latch lose
    } cases[] = {{0, 0, 100.0}, {1, 0, 0.0}, {0, 1, 0.0}, {1, 1, 0.0}};
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        Sample(100);
        ASSERT_EQ(cp.ecstate, 0);
        wire::GdC& g = axes[0];
        for (const auto& c : cases) {
            SCOPED_TRACE(c.offset);
            g.ctrlrflags = c.ctrlrflags;
            axiscom[0].norangelimit = c.norangelimit;
            g.encoffs = 100.0;
            // Clears the latch bit left by the previous case, so the new latch value is taken only
            // when the bit is raised again further down.
            At(1).Find(0x6000, 1)->value = 0;
            At(1).Find(0x6000, 2)->value = 1000;
            Sample(3);
            ec_el5101_set_rp(&g, 0.0);
            At(1).Find(0x6000, 2)->value = 1010;
            Sample(3);
            ec_el5101_read_rp(&g);
            // The count moved from 1000 to 1010, giving 10. With the offset in force this becomes
            // 10 - 100 = -90.
            EXPECT_EQ(g.rp, 10.0 - c.offset);
            At(1).Find(0x6000, 1)->value = 2;
            At(1).Find(0x6000, 3)->value = 1004;
            Sample(3);
            ec_el5101_read_lp(&g);
            // The latch at 1004 is six counts behind the present 1010, so it lies at 10 - 6 = 4.
            // The offset is taken off once, giving -96 and not -196.
            EXPECT_EQ(g.lp, 4.0 - c.offset);
        }
        ec_master_stop();
    });
}

// The SSI terminal's value as the sample cycle reads it: the 32-bit word at the offset its
// configure function stored.
TEST_F(EcConfig, El5001ValueFromTheInputImage) {
    Bus("ECSIM V1.0\nEK1100\n0x2:0x13893052:0x00120000\nEL2008\nEL5032\n");
    zb::LogCapture log;
    Run([&] {
        // The value must be readable without a master too, and is then 0.
        EXPECT_EQ(getEL5001Value(), 0u) << "no master";
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        Sample(100);
        // Adds samples only as long as ecstate has not reached 0, up to 3000, so the test does not
        // depend on the exact length of the start-up.
        for (int k = 0; k < 3000 && cp.ecstate != 0; ++k) Sample();
        ASSERT_EQ(cp.ecstate, 0) << log.text();
        ASSERT_GT(sg.el5001on, 0);
        // The last value is 0 on purpose: after two other values it shows that a zero is really
        // read from the image and that no earlier value is held.
        for (std::uint32_t v : {0x12345678u, 0x40000001u, 0u}) {
            At(1).Find(0x3101, 2)->value = v;
            Sample(3);
            EXPECT_EQ(getEL5001Value(), v);
        }
        ec_master_stop();
    });
}

TEST_F(EcConfig, El3064AnalogAxis) {
    Bus("ECSIM V1.0\nEK1100\nEL3064\nEL2008\nEL5032\n");
    Axes({122});
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        Sample(100);
        ASSERT_EQ(cp.ecstate, 0);
        ASSERT_EQ(ec_ds402_drivetype[0], 15);
        wire::GdC& g = axes[0];
        At(1).Find(0x6010, 0x11)->value = 1234;
        Sample(3);
        ec_el3064_read_rp(&g);
        EXPECT_EQ(g.rp, 1234.0);
        // Declares the present raw value 1234 to be position 1000, so later reads of the same raw
        // value give 1000.
        ec_el3064_set_rp(&g, 1000.0, 0);
        ec_el3064_read_rp(&g);
        EXPECT_EQ(g.rp, 1000.0);
        // With the last argument 1 the shift is taken back: the given 0.0 does not become the
        // position, and the next read returns the raw 1234 again.
        ec_el3064_set_rp(&g, 0.0, 1);
        ec_el3064_read_rp(&g);
        EXPECT_EQ(g.rp, 1234.0);
        ec_master_stop();
    });
}

TEST_F(EcConfig, TerminalsServeTheirInputAndOutputTypes) {
    Bus("ECSIM V1.0\nEK1100\nEL1014\nEL2819\nEL2008\n");
    Run([&] {
        ASSERT_EQ(ec_master_start(), 0);
        // The arguments are bus position and terminal type. Each terminal answers 1 for its own
        // types only; the mixed EL2819 has two, 8 and 9.
        EXPECT_EQ(ec_slave_terminal_serves(1, 1), 1);
        EXPECT_EQ(ec_slave_terminal_serves(1, 3), 0);
        EXPECT_EQ(ec_slave_terminal_serves(2, 8), 1);
        EXPECT_EQ(ec_slave_terminal_serves(2, 9), 1);
        EXPECT_EQ(ec_slave_terminal_serves(3, 4), 1);
        EXPECT_EQ(ec_slave_terminal_serves(3, 5), 0);
        EXPECT_EQ(ec_slave_terminal_serves(0, 1), 0) << "a coupler serves no type";
        // A position behind the end of the bus is answered with 0 like a type that does not fit.
        EXPECT_EQ(ec_slave_terminal_serves(9, 1), 0);
        // The mixed terminal: its output offset in word 0, its input offset after it.
        EXPECT_EQ(ec_pdo_slave_offsets[2][0], Layout(2, 1).at(0x700001));
        EXPECT_EQ(ec_pdo_slave_offsets[2][1], Layout(2, 0).at(0x600101));
        // The word after the last registered one must still be -1, which shows that the terminal
        // has exactly these two offsets.
        EXPECT_EQ(ec_pdo_slave_offsets[2][2], -1);
        ec_master_stop();
    });
}

// ECINP and ECOUT name a terminal of their type, or the axis drops the key with the message of
// an unknown type: an input key on the output terminal's position (or the other way round)
// would have the axis read or write another slave's process data.
TEST_F(EcConfig, TerminalKeysNamingAnotherSlaveAreDropped) {
    Bus("ECSIM V1.0\nEK1100\nEL1014\nEL2008\n");
    axes[0].ecinp = 1, axes[0].ecinptype = 1;  // the EL1014: kept
    axes[1].ecinp = 2, axes[1].ecinptype = 1;  // the EL2008 as an EL1014: dropped
    axes[2].ecout = 2, axes[2].ecouttype = 4;  // the EL2008: kept
    axes[3].ecout = 1, axes[3].ecouttype = 4;  // the EL1014 as an EL2008: dropped
    axes[4].ecout = 0, axes[4].ecouttype = 2;  // the coupler: dropped
    zb::LogCapture log;
    Run([&] {
        // A wrong key costs the axis its terminal but does not stop the master from starting.
        ASSERT_EQ(ec_master_start(), 0);
        ec_master_stop();
    });
    // The axis records can be looked at after the stop, because dropping a key writes -1 into the
    // record itself.
    EXPECT_EQ(axes[0].ecinp, 1);
    EXPECT_EQ(axes[1].ecinp, -1);
    EXPECT_EQ(axes[2].ecout, 2);
    EXPECT_EQ(axes[3].ecout, -1);
    EXPECT_EQ(axes[4].ecout, -1);
    EXPECT_TRUE(log.contains("Config Error Axis 1: Unknown ECINPTYPE 1"));
    EXPECT_TRUE(log.contains("Config Error Axis 3: Unknown ECOUTTYPE 4"));
    EXPECT_TRUE(log.contains("Config Error Axis 4: Unknown ECOUTTYPE 2"));
    EXPECT_FALSE(log.contains("Config Error Axis 0"));
    EXPECT_FALSE(log.contains("Config Error Axis 2"));
}

// ---- SDO initialisation file ------------------------------------------------------------------

// The number of start-up SDOs the file gives a configuration of vendor 2, product 1 at
// position 0 (no slave attached).
int SdosFor(std::uint32_t vendor, std::uint32_t product) {
    // Has to run inside Run, as the other uses of a master do. No slave with this identity needs
    // to be on the bus: the configuration object alone decides which lines of the file fit. A
    // result of -100 means that no master was free and cannot be confused with a count.
    ec_master_t* m = ecrt_request_master(0);
    if (m == nullptr) return -100;
    ec_slave_config_t* sc = ecrt_master_slave_config(m, 0, 0, vendor, product);
    zmu::ecmaster::SetMaster(m);
    const int n = InitSdosFromFile(sc);
    zmu::ecmaster::SetMaster(nullptr);
    ecrt_release_master(m);
    return n;
}

struct FileCase {
    const char* name;
    std::string text;
    int sdos;  // for the EL2008 of the bus
    // Each text must occur somewhere in the log; their order is not checked. An empty list makes
    // no statement about the log.
    std::vector<std::string> messages;
};

std::string Sized(std::size_t n) {
    // Builds a file of exactly n bytes: one valid line, then a comment filled with x up to n - 1,
    // then the line end. The head takes 49 bytes, so n must be at least 50 or the valid line's
    // text would be cut. Used with 16383 and 16384 to meet both sides of the size limit.
    std::string s = "SDOSINIT V1.0\n0x2 0x07D83052 -1 -1 0x8000 1 2 7\n#";
    s.resize(n - 1, 'x');
    return s + "\n";
}

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class EcSdoFile : public EcConfig, public ::testing::WithParamInterface<FileCase> {};

TEST_P(EcSdoFile, Parse) {
    const FileCase& c = GetParam();
    Bus("ECSIM V1.0\nEL2008\n");
    zb::LogCapture log;
    // Read after the capture has begun, since the messages about version, size and bad lines come
    // from the parser and not from the later use of the list.
    Sdos(c.text);
    int n = 0;
    Run([&] { n = SdosFor(2, 0x07D83052); });
    EXPECT_EQ(n, c.sdos);
    for (const std::string& m : c.messages)
        EXPECT_NE(log.text().find(m), std::string::npos) << m << "\n" << log.text();
}

// The columns are vendor, product, revision, position, index, sub-index, size in bytes and value,
// with -1 for any revision or position. This line writes 7 as a 16-bit value to 0x8000 sub-index 1
// of an EL2008.
const std::string kLine = "0x2 0x07D83052 -1 -1 0x8000 1 2 7\n";

INSTANTIATE_TEST_SUITE_P(
    Files, EcSdoFile,
    ::testing::Values(
        FileCase{"Accepted16383", Sized(16383), 1, {"SDO Init: Version 1.0 detected!"}},
        FileCase{
            "TooLarge16384", Sized(16384), 0, {"SDO Init: File SDOCONFFILENAME ist to large!"}},
        FileCase{"Version11",
                 "SDOSINIT V1.1\n" + kLine,
                 0,
                 {"SDO Init: Version 1.1 detected!", "unknown SDO Init Version 1.1 found!"}},
        FileCase{"NoVersion",
                 "SDOS V1\n" + kLine,
                 0,
                 {"No valid Version found: SDOS V1\n in File SDOCONFFILENAME"}},
        FileCase{"CommentLineEndsTheList", "SDOSINIT V1.0\n" + kLine + "# note\n" + kLine, 1, {}},
        FileCase{
            "CommentAfterNumbers", "SDOSINIT V1.0\n0x2 0x07D83052 -1 -1 0x8000 1 2 7 # x\n", 1, {}},
        FileCase{"BadLine5",
                 "SDOSINIT V1.0\n" + kLine + kLine + kLine + "1 2 3\n" + kLine,
                 3,
                 {"Error at processing SDO init line 5"}},
        FileCase{"OverlongLine",
                 "SDOSINIT V1.0\n" + kLine + "0x2 0x07D83052 -1 -1 0x8000 1 2 " +
                     std::string(300, '7') + "\n" + kLine,
                 1,
                 {"Error at processing SDO init line 3"}},
        FileCase{"VersionWithoutLineEnd", "SDOSINIT V1.0", 0, {"SDO Init: Version 1.0 detected!"}},
        FileCase{"UnknownSize",
                 "SDOSINIT V1.0\n0x2 0x07D83052 -1 -1 0x8000 1 3 7\n" + kLine,
                 1,
                 {"Error: unknown data size 3 in SDO file initialization"}},
        FileCase{"RevisionOfTheAttachedSlave",
                 "SDOSINIT V1.0\n0x2 0x07D83052 0x100000 -1 0x8000 1 2 7\n"
                 "0x2 0x07D83052 0x120000 -1 0x8000 1 2 7\n" +
                     kLine,
                 2,
                 {}},
        FileCase{"OctalAndSigns", "SDOSINIT V1.0\n2 0x07D83052 -1 -01 0100000 01 +2 -7\n", 1, {}},
        FileCase{
            "OtherPosition", "SDOSINIT V1.0\n0x2 0x07D83052 -1 3 0x8000 1 2 7\n" + kLine, 1, {}},
        FileCase{
            "CarriageReturns",
            "SDOSINIT V1.0\r\n" + std::string("0x2 0x07D83052 -1 -1 0x8000 1 2 7\r\n") + "1 2\r\n",
            1,
            {"Error at processing SDO init line 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EcConfig, SdoFileEdgeCaseOfTheSixteenBitValue) {
    // 0x2, 0x1, -1, -1, 0x8010, 1, 2, 1000: a 16-bit SDO for every configuration of 2/1; and
    // 0xFFFFFFFF keeps its 32-bit pattern.
    Sdos(
        std::string("SDOSINIT V1.0\n0x2 0x1 -1 -1 0x8010 1 2 1000\n"
                    "0x2 0x1 0xFFFFFFFF -1 0x8010 2 4 0xFFFFFFFF\n"));
    Bus("ECSIM V1.0\nEL2008\n");
    int n = 0;
    // Product 1 is not the EL2008 on the bus. The lines still apply, because they are matched
    // against the identity given to the configuration.
    Run([&] { n = SdosFor(2, 1); });
    EXPECT_EQ(n, 2) << "the revision 0xFFFFFFFF is -1: any revision";
    // Started only now, so that the text holds what the removal writes. The number of freed
    // elements must equal the two lines read.
    zb::LogCapture log;
    SdoFromFileRemove();
    EXPECT_NE(log.text().find("SDO Init: 2 elements freed."), std::string::npos) << log.text();
}

TEST_F(EcConfig, NoFileNoSdos) {
    std::filesystem::remove(dir / "sdos.conf");
    zb::LogCapture log;
    Sdos(std::nullopt);
    // Having no file is a normal state and must not produce a message, unlike a file with a bad
    // version line.
    EXPECT_EQ(log.text(), "");
    Bus("ECSIM V1.0\nEL2008\n");
    int n = 0;
    Run([&] { n = SdosFor(2, 0x07D83052); });
    EXPECT_EQ(n, 0);
}

}  // namespace
