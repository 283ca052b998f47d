// EtherCAT objects end to end: this process is the host, the board program runs a simulated bus
// with one device of every row of the device table. Through the object exports of libzmut5.so
// (rdOptionInt, wrOptionInt, freeOptionHandle) the host uploads and downloads a drive's SDO,
// writes an output bit of a digital output terminal and reads it back from the terminal's own
// memory with an ESC register read, takes a drive to PREOP and back, and is refused for forged
// handles and positions outside the ring. A task program compiled with kvcc reads input bits of
// an EL1014 and sets output bits of an EL2008 through the same objects; the terminal receives
// them. The scanner records an input byte of the EL1014 (the inputs the bus file gives it) through
// a channel on a process-data object, and the host reads the records back; the slave and ESC
// information of the bound AKD come from the master and agree with the master's own records and
// with the slave's registers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "board_session.h"
#include "scanner_access.h"
#include "zmu/wire/ethercat.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;

constexpr std::int32_t kBn = 600;
constexpr std::int32_t kDone = 4, kPending = 2, kFailed = 1;
constexpr std::int32_t kEl1014 = 0x03F63052, kEl2008 = 0x07D83052, kAkd = 0x00414B44;
constexpr std::int32_t kRegister = 0x8000;

ATDescriptor Desc(std::int32_t at, std::int32_t dt, std::int32_t dn, std::int32_t i,
                  std::int32_t si) {
    return {0, at, dt, kBn, dn, i, si};
}

bool Eventually(const std::function<bool()>& ok, int seconds = 30) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EcObjectBoard : public testing::Test {
  protected:
    // The boot keys MT0 to MT2 make axes 0 to 2 cyclic synchronous position axes at the
    // controller's start, so that the first three drives on the ring that take that type (two
    // Copley drives and the AKD) are configured and bound to them.
    EcObjectBoard() : session("MT0=100\nMT1=100\nMT2=100\n", {"--ecbus", EVERY_ROW_BUS}) {}
    void SetUp() override {
        ASSERT_TRUE(session.ok()) << session.status() << session.log();
        ASSERT_TRUE(Eventually([] { return ec_chk_option() == 1; }));
        master = ec_mxi_attach_master(0);
        ASSERT_NE(master, 0);
        ASSERT_TRUE(UntilOperational()) << session.log();
        ASSERT_TRUE(FindSlaves()) << session.log();
    }

    bool UntilOperational() {
        return Eventually([&] {
            wire::ec_ioctl_domain_t in{}, out{};
            return ec_mxi_ioctl_domain(master, 0, &in) == 0 &&
                   ec_mxi_ioctl_domain(master, 1, &out) == 0 &&
                   in.working_counter == in.expected_working_counter && in.working_counter != 0 &&
                   out.working_counter == out.expected_working_counter;
        });
    }

    // Reads until the access is no longer pending; the answer, the calls in `polls`.
    std::int32_t Poll(ATDescriptor& d, std::int32_t& v, int* polls = nullptr) {
        std::int32_t a = kPending;
        int n = 0;
        Eventually([&] {
            ++n;
            a = d.AT == 1 ? rdOptionInt(&d, &v) : wrOptionInt(&d, &v);
            return a != kPending;
        });
        if (polls != nullptr) *polls = n;
        return a;
    }

    // Ring positions of the terminals and the drive, by their product codes (slave information
    // item 4 through the objects, of the configured slaves).
    bool FindSlaves() {
        ATDescriptor count = Desc(1, 3, 2304, 3, 0);
        std::int32_t n = 0;
        if (rdOptionInt(&count, &n) != kDone || n <= 0) return false;
        slaves = n;
        for (std::int32_t p = 0; p < n; ++p) {
            ATDescriptor d = Desc(1, 3, 1792, p, 4);
            std::int32_t product = 0;
            // Slaves the controller left without configuration (drives without an axis) have
            // no slave information.
            if (rdOptionInt(&d, &product) != kDone) continue;
            if (product == kEl1014 && el1014 < 0) el1014 = p;
            if (product == kEl2008 && el2008 < 0) el2008 = p;
            if (product == kAkd && akd < 0) akd = p;
        }
        return el1014 >= 0 && el2008 >= 0 && akd >= 0;
    }

    // Byte offset in domain `domain` of the first process data of the slave at `position`.
    std::int32_t ImageOffset(std::int32_t position, std::int32_t domain) {
        wire::ec_ioctl_domain_t d{};
        EXPECT_EQ(ec_mxi_ioctl_domain(master, domain, &d), 0);
        for (std::uint32_t f = 0; f < d.fmmu_count; ++f) {
            wire::ec_ioctl_domain_fmmu_t r{};
            EXPECT_EQ(ec_mxi_ioctl_domain_fmmu(master, domain, static_cast<std::int32_t>(f), &r),
                      0);
            if (r.slave_config_position == position)
                return static_cast<std::int32_t>(r.logical_address - d.logical_base_address);
        }
        ADD_FAILURE() << "no FMMU of position " << position;
        return 0;
    }

    // The first output byte as the terminal at `position` holds it in its own memory: an ESC
    // register read at the start of its output sync manager.
    std::int32_t TerminalOutputs(std::int32_t position) {
        wire::ec_ioctl_slave_sync_t s{};
        EXPECT_EQ(ec_mxi_ioctl_slave_sync(master, position, 0, &s), 0);
        ATDescriptor d = Desc(1, 1, 1792, position, kRegister + s.physical_start_address);
        std::int32_t v = -1;
        EXPECT_EQ(Poll(d, v), kDone);
        std::int32_t h = d.handle;
        freeOptionHandle(&h);
        return v;
    }

    // A register of the slave at `position` read through the objects, `dt` giving its width.
    std::int32_t Register(std::int32_t position, std::int32_t address, std::int32_t dt) {
        ATDescriptor d = Desc(1, dt, 1792, position, kRegister + address);
        std::int32_t v = -1;
        EXPECT_EQ(Poll(d, v), kDone) << address;
        std::int32_t h = d.handle;
        freeOptionHandle(&h);
        return v;
    }

    BoardSession session;
    std::int32_t master = 0, slaves = 0;
    std::int32_t el1014 = -1, el2008 = -1, akd = -1;
};

TEST_F(EcObjectBoard, SdoUploadIsBusyFirstThenGivesTheValue) {
    ATDescriptor up = Desc(1, 3, akd, 0x607F, 0);
    std::int32_t v = -1;
    EXPECT_EQ(rdOptionInt(&up, &v), kPending) << "the first call hands the request to the master";
    EXPECT_NE(up.handle, 0);
    int polls = 0;
    EXPECT_EQ(Poll(up, v, &polls), kDone);
    EXPECT_EQ(v, 0x7FFFFFFF);

    ATDescriptor down = Desc(2, 3, akd, 0x607F, 0);
    std::int32_t w = 250000;
    EXPECT_EQ(Poll(down, w), kDone);
    // The drive's dictionary holds it: a fresh upload reads it back.
    ATDescriptor again = Desc(1, 3, akd, 0x607F, 0);
    EXPECT_EQ(Poll(again, v), kDone);
    EXPECT_EQ(v, 250000);
    // A read-only object refuses the download.
    ATDescriptor ro = Desc(2, 3, akd, 0x6064, 0);
    EXPECT_EQ(Poll(ro, w), kFailed);
    for (ATDescriptor* d : {&up, &down, &again, &ro}) EXPECT_EQ(freeOptionHandle(&d->handle), 1);
}

TEST_F(EcObjectBoard, OutputBitReachesTheTerminal) {
    const std::int32_t out = ImageOffset(el2008, 1);
    const std::int32_t before = TerminalOutputs(el2008);
    ATDescriptor bit = Desc(2, 7, 513, out, 6);
    std::int32_t one = 1;
    // Pending (2) until the cycle's supervision has seen both domains complete for a while.
    EXPECT_EQ(Poll(bit, one), kDone);
    EXPECT_TRUE(Eventually([&] { return TerminalOutputs(el2008) == (before | 0x40); }))
        << TerminalOutputs(el2008);
    ATDescriptor back = Desc(1, 7, 513, out, 6);
    std::int32_t v = 0;
    EXPECT_EQ(rdOptionInt(&back, &v), kDone);
    EXPECT_EQ(v, 1);
    std::int32_t two = 2;  // anything but 1 clears the bit
    EXPECT_EQ(wrOptionInt(&bit, &two), kDone);
    EXPECT_TRUE(Eventually([&] { return TerminalOutputs(el2008) == (before & ~0x40); }));
}

TEST_F(EcObjectBoard, AlStateRequestToPreopAndBack) {
    ATDescriptor state = Desc(1, 3, 784, 0, akd);
    std::int32_t v = 0;
    EXPECT_EQ(rdOptionInt(&state, &v), kDone);
    EXPECT_EQ(v, 8);
    ATDescriptor preop = Desc(2, 3, 784, 2, akd);
    EXPECT_EQ(wrOptionInt(&preop, &v), kDone);
    EXPECT_TRUE(Eventually([&] { return rdOptionInt(&state, &v) == kDone && v == 2; })) << v;
    ATDescriptor op = Desc(2, 3, 784, 8, akd);
    EXPECT_EQ(wrOptionInt(&op, &v), kDone);
    EXPECT_TRUE(Eventually([&] { return rdOptionInt(&state, &v) == kDone && v == 8; })) << v;
    ATDescriptor boot = Desc(2, 3, 784, 3, akd);
    EXPECT_EQ(wrOptionInt(&boot, &v), kFailed) << "BOOT is never requested";
}

TEST_F(EcObjectBoard, ForgedHandlesAndPositionsOutsideTheRingAreRefused) {
    const std::int32_t out = ImageOffset(el2008, 1);
    ATDescriptor bit = Desc(2, 7, 513, out, 4);
    std::int32_t one = 1;
    ASSERT_EQ(Poll(bit, one), kDone);
    const std::int32_t good = bit.handle;
    std::int32_t zero = 0;
    ASSERT_EQ(wrOptionInt(&bit, &zero), kDone);
    // The accepted writes reach the terminal a cycle or two later: wait until the last one
    // has, so that the bit can only come back through a refused write.
    ASSERT_TRUE(Eventually([&] { return (TerminalOutputs(el2008) & 0x10) == 0; }));
    for (std::int32_t forged : {good + 1, good ^ 0x3000, 0x12345678, -1}) {
        ATDescriptor f = bit;
        f.handle = forged;
        EXPECT_EQ(wrOptionInt(&f, &one), 1) << forged;
    }
    ATDescriptor redefined = bit;
    redefined.SI = 5;
    EXPECT_EQ(wrOptionInt(&redefined, &one), 2);
    ATDescriptor stale = bit;
    EXPECT_EQ(freeOptionHandle(&bit.handle), 1);
    EXPECT_EQ(bit.handle, 0);
    EXPECT_EQ(wrOptionInt(&stale, &one), 1) << "a freed handle";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // several cycles
    EXPECT_EQ(TerminalOutputs(el2008) & 0x10, 0) << "no refused write reached the terminal";

    struct Case {
        const char* what;
        ATDescriptor d;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"SDO of a position without slave", Desc(1, 3, slaves, 0x1000, 0), 512},
        {"SDO at the last position", Desc(1, 3, 511, 0x1000, 0), 512},
        {"device number 514", Desc(1, 3, 514, 0, 0), 16},
        {"AL state at 512", Desc(1, 3, 784, 0, 512), 2048},
        {"AL state at -1", Desc(1, 3, 784, 0, -1), 16},
        {"slave information at 512", Desc(1, 3, 1792, 512, 0), 16},
        {"input byte beyond the image", Desc(1, 1, 512, 1 << 20, 0), 16},
        {"output bit beyond the image", Desc(2, 7, 513, 0, 1 << 24), 16},
        {"SDO index above 16 bits", Desc(1, 3, akd, 0x10000, 0), 16},
    };
    for (const Case& c : cases) {
        ATDescriptor d = c.d;
        std::int32_t v = 1;
        EXPECT_EQ(d.AT == 1 ? rdOptionInt(&d, &v) : wrOptionInt(&d, &v), c.answer) << c.what;
        if (d.handle != 0) freeOptionHandle(&d.handle);
    }
}

TEST_F(EcObjectBoard, TaskProgramCopiesInputBitsToOutputBits) {
    const std::int32_t in = ImageOffset(el1014, 0), out = ImageOffset(el2008, 1);
    const std::string at_in = "%IX 600.512." + std::to_string(in) + ".";
    const std::string at_out = "%QX 600.513." + std::to_string(out) + ".";
    // The bus file gives the EL1014 the inputs 0x5: bits 0 and 2 on, bit 1 off.
    const std::string source = "VAR in0: BOOLEAN AT " + at_in + "0;\n" + "    in1: BOOLEAN AT " +
                               at_in + "1;\n" + "    in2: BOOLEAN AT " + at_in + "2;\n" +
                               "    out1: BOOLEAN AT " + at_out + "1;\n" + "    out2: BOOLEAN AT " +
                               at_out + "2;\n" + "    out7: BOOLEAN AT " + at_out + "7;\n" +
                               "BEGIN\n"
                               "  CI[0] := 0;\n"
                               "  out1 := in0;\n"
                               "  out2 := in1;\n"
                               "  out7 := in2;\n"
                               "  CI[0] := 1;\n"
                               "END.\n";
    const std::string src = (session.work() / "ecbits.src").string();
    std::ofstream(src) << source;
    Child kvcc({KVCC, "--sysdat", (session.work() / "system.dat").string(), "--task", "1", src}, {},
               session.work().path());
    ASSERT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    const std::string file = src.substr(0, src.rfind('.')) + ".CNC";
    ASSERT_EQ(txbf2(file.c_str()), 0);
    std::int32_t ci = -1;
    ASSERT_EQ(startcnct(1), 1);
    ZmuTaskStatus status{};
    EXPECT_TRUE(Eventually([&] {
        rdcncts(1, &status);
        rdci(0, &ci);
        return ci == 1 || status.error != 0;
    })) << session.log();
    EXPECT_EQ(status.error, 0) << session.log();
    EXPECT_EQ(ci, 1);
    EXPECT_TRUE(Eventually([&] { return (TerminalOutputs(el2008) & 0x86) == 0x82; }))
        << "outputs " << TerminalOutputs(el2008);
}

TEST_F(EcObjectBoard, ScannerRecordsAnInputByteOfTheBus) {
    const std::int32_t in = ImageOffset(el1014, 0);
    ATDescriptor source = Desc(1, 1, 512, in, 0);
    std::int32_t v = 0;
    ASSERT_EQ(Poll(source, v), kDone);
    ASSERT_NE(source.handle, 0);
    // A channel on the process-data object (access through its handle), then the direct
    // access through the channel reads the source.
    ATDescriptor channel{0, 3, 3, 1100, 1, 1, source.handle};
    std::int32_t direct = 0;
    ASSERT_EQ(rdOptionInt(&channel, &direct), 4);
    ASSERT_EQ(rdOptionInt(&channel, &direct), 4);
    EXPECT_EQ(direct & 0xF, 0x5) << "the bus file's inputs of the EL1014";
    constexpr std::int32_t kScans = 300;
    ASSERT_EQ(ScannerControl(7, kScans), 4);
    ASSERT_EQ(ScannerControl(2, 1), 4);
    ASSERT_EQ(ScannerValue(9), 1) << "one byte a record";
    ASSERT_EQ(ScannerControl(3, 1), 4);
    std::vector<std::uint8_t> taken, chunk(512);
    ASSERT_TRUE(Eventually([&] {
        const std::int32_t n =
            rdScannerBuffer(chunk.data(), static_cast<std::int32_t>(chunk.size()));
        if (n > 0) taken.insert(taken.end(), chunk.begin(), chunk.begin() + n);
        return n < 0 || taken.size() >= static_cast<std::size_t>(kScans);
    })) << taken.size()
        << " bytes, status " << ScannerValue(4);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kScans));
    EXPECT_NE(ScannerValue(4) & 0x2, 0) << "finished";
    for (std::size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k] & 0xF, 0x5) << "record " << k;
    freeOptionHandle(&source.handle);
}

TEST_F(EcObjectBoard, SlaveAndEscInformationComeFromTheMaster) {
    wire::ec_ioctl_slave_t slave{};
    ASSERT_EQ(ec_mxi_ioctl_slave(master, akd, &slave), 0);
    // The FMMUs the master laid out for the drive, in both domains.
    std::int32_t fmmus = 0;
    for (std::int32_t domain : {0, 1}) {
        wire::ec_ioctl_domain_t d{};
        ASSERT_EQ(ec_mxi_ioctl_domain(master, domain, &d), 0);
        for (std::uint32_t f = 0; f < d.fmmu_count; ++f) {
            wire::ec_ioctl_domain_fmmu_t r{};
            ASSERT_EQ(ec_mxi_ioctl_domain_fmmu(master, domain, static_cast<std::int32_t>(f), &r),
                      0);
            if (r.slave_config_position == akd) ++fmmus;
        }
    }
    ASSERT_GT(fmmus, 0);
    struct Case {
        const char* what;
        std::int32_t dn, item, value;
    };
    const Case cases[] = {
        {"alias", 1792, 1, slave.alias},
        {"position", 1792, 2, akd},
        {"vendor", 1792, 3, static_cast<std::int32_t>(slave.vendor_id)},
        {"product", 1792, 4, static_cast<std::int32_t>(slave.product_code)},
        {"AL state", 1792, 8, slave.al_state},
        {"FMMUs", 1792, 9, fmmus},
        {"DC assign word, as the slave holds it", 1792, 10, Register(akd, 0x0980, 2)},
        {"ESC type", 2048, 0, Register(akd, 0x0000, 1) & 0xFF},
        {"ESC revision", 2048, 1, Register(akd, 0x0001, 1) & 0xFF},
        {"ESC build", 2048, 2, Register(akd, 0x0002, 2) & 0xFFFF},
    };
    for (const Case& c : cases) {
        ATDescriptor d = Desc(1, 3, c.dn, akd, c.item);
        std::int32_t v = -7;
        EXPECT_EQ(rdOptionInt(&d, &v), kDone) << c.what;
        EXPECT_EQ(v, c.value) << c.what;
        if (d.handle != 0) freeOptionHandle(&d.handle);
    }
    EXPECT_NE(Register(akd, 0x0980, 2), 0) << "the drive runs on distributed clocks";
    // The watchdog words and the flag are the configuration's: answered, not refused.
    for (std::int32_t item : {5, 6, 7}) {
        ATDescriptor d = Desc(1, 3, 1792, akd, item);
        std::int32_t v = -7;
        EXPECT_EQ(rdOptionInt(&d, &v), kDone) << item;
        EXPECT_GE(v, 0) << item;
        if (d.handle != 0) freeOptionHandle(&d.handle);
    }
}

}  // namespace
