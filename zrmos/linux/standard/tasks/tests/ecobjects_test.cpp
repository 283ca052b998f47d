// EtherCAT objects through the object interface against the simulated bus, in simulated board
// time: SDO transfers polled to their end, process data bits and words of the terminals, AL
// states of one and all slaves, ESC register reads, the control object and features, master
// information, the request pool, and every refusal of a bad handle, position, index, offset or
// caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/scanner.h"
#include "zmu/board/window.h"
#include "zmu/tasks/services.h"
#include "fake_motion.h"

using namespace zmu::tasks;

using namespace zmu::ecmaster;

namespace {

namespace ze = zmu::ethercat;
namespace zb = zmu::board;
namespace tasks = zmu::tasks;
using zmu::wire::ATDescriptor;

// The ring positions follow from the order of these lines: the coupler is 0, the input terminal 1,
// the output terminal 2 and the drive 3. The constants below repeat that order by hand, so a line
// added or moved here has to be followed there. The value 0x5 puts bits 0 and 2 of the input
// terminal on, which several tests expect without setting it themselves.
constexpr const char* kBus =
    "ECSIM V1.0\n"
    "EK1100\n"
    "EL1014 inputs=0x5\n"
    "EL2008\n"
    "AKD\n";
// kSlaves is the number of slaves and, since positions count from 0, also the first ring position
// without one. The tests use it in both senses: as the bound of loops over all slaves and as the
// position that has no configuration.
constexpr int kEl1014 = 1, kEl2008 = 2, kAkd = 3, kSlaves = 4;

// Builds a descriptor that has not been used yet: its handle is 0, and the first successful access
// writes the object's handle back into it. Access type 1 reads and 2 writes. The tests use data
// type 1, 2 and 3 for 8, 16 and 32 bits, 4 for a double, 7 for a single bit and 9 for 64 bits.
ATDescriptor Desc(std::int32_t at, std::int32_t dt, std::int32_t dn, std::int32_t i,
                  std::int32_t si) {
    return {0, at, dt, zmu::wire::kBnEtherCAT, dn, i, si};
}

// Gives each test its own kernel, bus and controller records, so values changed in a slave's
// dictionary do not carry over to the next test. A test body normally runs through OnTheBus,
// drives the bus with Sample and talks to the objects with Access or Poll. Module state outside
// these members, such as the encoder mode or the error display, has to be put back by the test
// itself.
class EcObject : public ::testing::Test {
  protected:
    // The records and services are attached and the bus is installed before ECObjListInit, so the
    // object list starts with everything in place. A fatal assertion here makes GoogleTest skip
    // the test body, while TearDown still runs.
    void SetUp() override {
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
        sg.sampletime = 1000;
        window.reserve(0, 64);
        EcRecords r;
        r.window = &window;
        EcServices s;
        s.ControllerReset = [] { return true; };
        EcAttach(r, s);
        // The controller's shared records, held by the axis controllers (their fake): gcncp for
        // the state word and the handle checks, the global record, three axis records.
        for (int a = 0; a < 3; ++a) axes[a].an = a;
        // Axis 0 a cyclic synchronous position axis, so that the AKD drive is configured.
        axes[0].motortype = 100;
        // The three axes are three different cases for the motor type access: axis 0 is an
        // EtherCAT axis with its loop open, axis 1 keeps ecaxis at 0, and axis 2 is an EtherCAT
        // axis whose state says the loop is closed. Changing one of them changes the answers
        // expected in ControlAndFeatureFunctions.
        axes[0].ecaxis = 1;
        axes[2].ecaxis = 1;
        axes[2].axst = zmu::wire::kAxstCl;
        // The limit for the motor type access: with a count of 3, axis 2 is accepted and axis 3 is
        // out of range.
        osinfo.count = 3;
        // The fake controller gets pointers to members of this fixture, not copies, so a test can
        // change cp, sg or axes directly and see what the code under test wrote there. TearDown
        // clears the pointers before the members go away.
        fake_motion::ctrlr_records.cncp = &cp;
        fake_motion::ctrlr_records.sysglobal = &sg;
        fake_motion::ctrlr_records.gdc = axes;
        fake_motion::ctrlr_records.osinfo = &osinfo;
        fake_motion::ctrlr_services.verbose = &verbose;
        fake_motion::ctrlr_services.ZRMOSTerminate = [](int) {};
        zmu::tasks::TaskAttach({}, {});
        std::string error;
        auto bus = ze::ParseBusDescription(kBus, "bus", &error);
        ASSERT_NE(bus, nullptr) << error;
        // Ownership of the parsed bus moves to the installer; from here on the tests reach it
        // through InstalledBus.
        ze::InstallBus(std::move(bus));
        ECObjListInit();
    }
    // Undoes SetUp from the users down to what they use: first the object list, then the
    // controller's records, then the kernel, and the simulated bus last.
    void TearDown() override {
        ECObjListExit();
        zmu::tasks::TaskAttach({}, {});
        fake_motion::ctrlr_records = {};
        fake_motion::ctrlr_services = {};
        kernel.reset();
        ze::InstallBus(nullptr);
    }
    // Starts the master in a context of the board kernel, runs `body` with the bus in OP, stops.
    void OnTheBus(std::function<void()> body) {
        // The master and the body run inside a kernel context while the test waits at the end for
        // that context to finish. That wait is what makes the capture by reference valid: the body
        // and the locals it refers to outlive the context's work.
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, [&] {
            // A fatal assertion returns only from the lambda it stands in. If the start fails,
            // neither the body nor the stop runs, and the context ends.
            ASSERT_EQ(ec_master_start(), 0);
            // The two low bits of the state word stand for the input and the output domain, and a
            // set bit means its data is not valid yet. The limit of 3000 samples turns a bus that
            // does not come up into a test failure instead of an endless loop.
            for (int i = 0; i < 3000 && (cp.ecstate & 3) != 0; ++i) Sample();
            if ((cp.ecstate & 3) == 0)
                body();
            else
                ADD_FAILURE() << "the domains never exchanged their data";
            // Reached even after a failed ASSERT in the body, because that returns from the body's
            // own lambda only. The master is therefore stopped before TearDown removes the bus.
            ec_master_stop();
        });
        ASSERT_TRUE(kernel->run_until_done(c));
    }
    // One sample of the controller: take in the frame that came back, send the next one, advance
    // the sample counter. Time on the bus moves only through these calls, so a value written to an
    // image needs a sample to leave and an input needs further ones to come back. The tests allow
    // 3 samples for such a round trip.
    void Sample(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ec_process_inputs();
            ec_process_outputs();
            ++sg.samplecount;
        }
    }
    // The descriptor is passed by reference because the access stores the object's handle in it;
    // repeating the call with the same descriptor then finds the same object. The buffer is 4
    // bytes, so 64-bit and string reads call HandleATDescriptor directly.
    std::int32_t Access(ATDescriptor& d, std::int32_t& v, std::int32_t caller = tasks::kAtObjHost) {
        return HandleATDescriptor(&d, &v, sizeof v, caller);
    }
    // Polls an access as a host does: one sample between the calls; the answer and the polls.
    std::int32_t Poll(ATDescriptor& d, std::int32_t& v, int& polls,
                      std::int32_t caller = tasks::kAtObjHost) {
        // The count includes the answering call: 1 means the first call already gave the answer,
        // and more than 1 proves that the access was pending at least once. At most 99 calls are
        // made; after that the result is the pending code with polls at 100.
        for (polls = 1; polls < 100; ++polls) {
            const std::int32_t a = Access(d, v, caller);
            if (a != tasks::kEcPending) return a;
            Sample();
        }
        return tasks::kEcPending;
    }
    // Byte offset in domain `dir` (0 inputs, 1 outputs) of the first process data of `slave`.
    std::int32_t ImageOffset(int slave, std::uint32_t domain) {
        // Asks the master for the domain, walks its FMMU entries and takes the first one that
        // belongs to the slave. The logical address less the domain's base is the byte offset:
        // with a base of 64 and an entry at 66, the slave's data starts at byte 2. This keeps the
        // tests independent of how the configuration lays out the image.
        zmu::wire::ec_ioctl_domain_t d{};
        d.index = domain;
        EXPECT_EQ(ec_master_ioctl_domain(ec_process_master(), &d), 0);
        for (std::uint32_t f = 0; f < d.fmmu_count; ++f) {
            zmu::wire::ec_ioctl_domain_fmmu_t r{};
            r.domain_index = domain;
            r.fmmu_index = f;
            EXPECT_EQ(ec_master_ioctl_domain_fmmu(ec_process_master(), &r), 0);
            if (r.slave_config_position == slave)
                return static_cast<std::int32_t>(r.logical_address - d.logical_base_address);
        }
        // The failure recorded here is not fatal, so the caller goes on with -1, an offset that
        // process data accesses refuse as out of range.
        ADD_FAILURE() << "slave " << slave << " has no FMMU in domain " << domain;
        return -1;
    }
    // Access to the simulated slave itself, past the master: a test sets dictionary values here as
    // the device would have them, or checks what really arrived.
    ze::Slave& At(std::size_t i) { return ze::InstalledBus()->slave(i); }
    // The first byte of the slave's output sync manager as the slave received it.
    std::uint8_t SlaveOutputs(std::size_t i) {
        // Picks the first sync manager in the output direction with a size other than 0 and reads
        // the byte at its start address from the slave's own memory. The master's output image
        // would show a written value before any frame had carried it.
        for (const ze::SyncManager& s : At(i).syncs())
            if (s.dir == 1 && s.size != 0) return At(i).memory()[s.start];
        ADD_FAILURE() << "no output sync manager";
        return 0;
    }

    // The arena has to stay declared before the window, because members are initialized in
    // declaration order and the window takes the arena's address and size.
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 16);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    zmu::wire::SysGlobal sg{};
    zmu::wire::gcncp cp{};
    zmu::wire::tosinfos osinfo{};
    // The size has to agree with osinfo.count and with the loop in SetUp that numbers the axes.
    zmu::wire::GdC axes[3]{};
    int verbose = 0;
    std::unique_ptr<zb::Kernel> kernel;
};

// An SDO upload takes several calls: the first queues the request and stores the handle, later
// ones ask for the result while samples move the mailbox traffic. The value is set in the slave's
// dictionary beforehand, so the number read can only have come over the bus.
TEST_F(EcObject, SdoUploadIsPendingThenGivesTheDriveValue) {
    OnTheBus([&] {
        At(kAkd).Find(0x607F, 0)->value = 123456;
        ATDescriptor d = Desc(1, 3, kAkd, 0x607F, 0);
        std::int32_t v = -1;
        EXPECT_EQ(Access(d, v), tasks::kEcPending) << "the first call hands the request over";
        EXPECT_NE(d.handle, 0);
        int polls = 0;
        EXPECT_EQ(Poll(d, v, polls), tasks::kEcDone);
        EXPECT_EQ(v, 123456);
        // No sample ran between the first access and the first call of Poll, so that call must
        // still find the transfer pending.
        EXPECT_GT(polls, 1);
        // The next read of the same descriptor starts a new transfer.
        At(kAkd).Find(0x607F, 0)->value = 77;
        EXPECT_EQ(Poll(d, v, polls), tasks::kEcDone);
        EXPECT_EQ(v, 77);
        // Signed widening of the narrow types.
        ATDescriptor b = Desc(1, 1, kAkd, 0x60C2, 2);
        EXPECT_EQ(Poll(b, v, polls), tasks::kEcDone);
        // The drive's dictionary holds this object as one byte. The byte 0xFD would be 253 without
        // a sign; as a signed 8-bit value it widens to 253 - 256 = -3.
        EXPECT_EQ(v, -3);
        At(kAkd).Find(0x605A, 0)->value = 0x8001;
        ATDescriptor w = Desc(1, 2, kAkd, 0x605A, 0);
        EXPECT_EQ(Poll(w, v, polls), tasks::kEcDone);
        // Sign extension from 16 bits: 0x8001 is 32769, and 32769 - 65536 = -32767.
        EXPECT_EQ(v, -32767);
    });
}

// The done code of a download comes only after the slave has answered, so the dictionary can be
// checked right after Poll without further samples.
TEST_F(EcObject, SdoDownloadReachesTheDictionary) {
    OnTheBus([&] {
        ATDescriptor d = Desc(2, 3, kAkd, 0x607F, 0);
        std::int32_t v = 250000;
        int polls = 0;
        EXPECT_EQ(Poll(d, v, polls), tasks::kEcDone);
        EXPECT_EQ(At(kAkd).Find(0x607F, 0)->value, 250000u);
        ATDescriptor b = Desc(2, 1, kAkd, 0x60C2, 1);
        v = 0x107;
        EXPECT_EQ(Poll(b, v, polls), tasks::kEcDone);
        EXPECT_EQ(At(kAkd).Find(0x60C2, 1)->value, 7u) << "the low byte";
        // A length the object does not have is aborted by the slave: failed.
        ATDescriptor w = Desc(2, 2, kAkd, 0x607F, 0);
        // Here v still holds 0x107, that is 263. Had the slave taken the two-byte write, the
        // object would no longer read 250000, so the next check would notice it.
        EXPECT_EQ(Poll(w, v, polls), tasks::kEcFailed);
        EXPECT_EQ(At(kAkd).Find(0x607F, 0)->value, 250000u);
    });
}

// Covers three kinds of refusal: a descriptor that does not name a valid object, a data type the
// access cannot convert, and a transfer that the slave aborts.
TEST_F(EcObject, SdoRefusals) {
    OnTheBus([&] {
        struct Case {
            const char* what;
            ATDescriptor d;
            std::int32_t answer;
        };
        const Case cases[] = {
            {"position without configuration", Desc(1, 3, kSlaves, 0x607F, 0), tasks::kEcNoConfig},
            {"last position", Desc(1, 3, 511, 0x607F, 0), tasks::kEcNoConfig},
            {"index above 16 bits", Desc(1, 3, kAkd, 0x10000, 0), tasks::kEcOutOfRange},
            {"negative index", Desc(1, 3, kAkd, -1, 0), tasks::kEcOutOfRange},
            {"sub-index above 8 bits", Desc(1, 3, kAkd, 0x607F, 256), tasks::kEcOutOfRange},
            {"download of a double", Desc(2, 4, kAkd, 0x607F, 0), tasks::kEcDataType},
            {"download of 64 bits", Desc(2, 9, kAkd, 0x607F, 0), tasks::kEcDataType},
        };
        for (const Case& c : cases) {
            // The table is const and an access writes the handle into its descriptor, so each case
            // works on a copy. Poll is used instead of Access so that the final answer is
            // compared, whether it comes at once or after a transfer.
            ATDescriptor d = c.d;
            std::int32_t v = 5;
            int polls = 0;
            EXPECT_EQ(Poll(d, v, polls), c.answer) << c.what;
        }
        // An upload of a type it does not decode transfers, then answers 64 with value 0.
        ATDescriptor d = Desc(1, 9, kAkd, 0x607F, 0);
        std::int32_t v = 5;
        int polls = 0;
        EXPECT_EQ(Poll(d, v, polls), tasks::kEcDataType);
        EXPECT_EQ(v, 0);
        // More than one poll shows that the unsupported type is found only when the data is
        // decoded, after the transfer, unlike the downloads above, whose type is checked against
        // the table's answer.
        EXPECT_GT(polls, 1);
        // An aborted transfer: failed, value 0; the next call starts again.
        At(kAkd).AbortNextSdo(0x06020000);
        ATDescriptor a = Desc(1, 3, kAkd, 0x607F, 0);
        EXPECT_EQ(Poll(a, v, polls), tasks::kEcFailed);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(Poll(a, v, polls), tasks::kEcDone);
        // The value the simulated drive starts with. It also shows that none of the refused
        // downloads above changed the object.
        EXPECT_EQ(v, 0x7FFFFFFF);
    });
}

// Process data accesses work on the master's images and answer in the first call, so Access is
// enough here. For single bits the index is the byte offset and the sub-index the bit number
// counted from that byte.
TEST_F(EcObject, ProcessDataBitsAndWordsOfTheTerminals) {
    OnTheBus([&] {
        const std::int32_t in = ImageOffset(kEl1014, 0);
        const std::int32_t out = ImageOffset(kEl2008, 1);
        // inputs=0x5: bits 0 and 2 set.
        for (std::int32_t bit = 0; bit < 4; ++bit) {
            ATDescriptor d = Desc(1, 7, tasks::kEcDnInputs, in, bit);
            std::int32_t v = -1;
            EXPECT_EQ(Access(d, v), tasks::kEcDone);
            // With 0x5 the four bits read 1, 0, 1, 0 from bit 0 upwards.
            EXPECT_EQ(v, (0x5 >> bit) & 1) << bit;
        }
        ATDescriptor byte = Desc(1, 1, tasks::kEcDnInputs, in, 0);
        std::int32_t v = 0;
        EXPECT_EQ(Access(byte, v), tasks::kEcDone);
        // The terminal fills four bits, so only the low half of the byte is compared.
        EXPECT_EQ(v & 0xF, 0x5);

        // Output bit 3 on, then a value other than 1 (2) clears it again.
        ATDescriptor bit3 = Desc(2, 7, tasks::kEcDnOutputs, out, 3);
        v = 1;
        EXPECT_EQ(Access(bit3, v), tasks::kEcDone);
        ATDescriptor bit5 = Desc(2, 7, tasks::kEcDnOutputs, out, 5);
        EXPECT_EQ(Access(bit5, v), tasks::kEcDone);
        // The write has changed only the image so far; the samples carry it to the terminal.
        Sample(3);
        // Bit 3 is 0x08 and bit 5 is 0x20, together 0x28. The second write must keep the first
        // bit, so a bit write has to change its own bit and leave the rest of the byte as it is.
        EXPECT_EQ(SlaveOutputs(kEl2008), 0x28) << "the terminal received bits 3 and 5";
        // Outputs can be read back: this access reads the output image and returns what was last
        // written there.
        ATDescriptor back = Desc(1, 7, tasks::kEcDnOutputs, out, 3);
        EXPECT_EQ(Access(back, v), tasks::kEcDone);
        EXPECT_EQ(v, 1);
        v = 2;
        EXPECT_EQ(Access(bit3, v), tasks::kEcDone);
        Sample(3);
        EXPECT_EQ(SlaveOutputs(kEl2008), 0x20);
        // A byte write takes the low byte.
        ATDescriptor ob = Desc(2, 1, tasks::kEcDnOutputs, out, 0);
        v = 0x1C3;
        EXPECT_EQ(Access(ob, v), tasks::kEcDone);
        Sample(3);
        EXPECT_EQ(SlaveOutputs(kEl2008), 0xC3);
    });
}

// The scanner records EtherCAT process data: a channel on an input byte of the EL1014 follows
// the terminal's inputs scan by scan; a process-data object cannot be written through the
// scanner's direct access.
TEST_F(EcObject, ScannerRecordsProcessData) {
    zmu::wire::ZmuStatus status{};
    fake_motion::ctrlr_records.status = &status;
    // The board window is set before the scanner list is created and taken away only after
    // ScannerObjListExit, because the scan buffer lies in that window.
    zb::set_board_window(&window);
    tasks::ListScanObjects = new tasks::ListScanObj(256);
    OnTheBus([&] {
        const std::int32_t in = ImageOffset(kEl1014, 0);
        ATDescriptor source = Desc(1, 1, tasks::kEcDnInputs, in, 0);
        std::int32_t v = 0;
        // The channel refers to its source by handle, so the source needs one successful access
        // first; until then its handle is 0.
        ASSERT_EQ(Access(source, v), tasks::kEcDone);
        ASSERT_NE(source.handle, 0);
        std::uint8_t room[8];
        ATDescriptor channel{0, 3, 3, zmu::wire::kBnScanner, 1, 1, source.handle};
        ASSERT_EQ(HandleATDescriptor(&channel, room, sizeof room, tasks::kAtObjHost), 4);
        // A start value whose low four bits are all on, so that reading 0x5 afterwards proves the
        // buffer was really filled.
        std::int32_t direct = 0x7F;
        EXPECT_EQ(HandleATDescriptor(&channel, &direct, sizeof direct, tasks::kAtObjHost), 4);
        EXPECT_EQ(direct & 0xF, 0x5) << "the direct access reads the source";
        // Writes one value to a control function of the scanner, chosen by the index; the answer 4
        // is what each accepted write is expected to give.
        auto control = [](std::int32_t i, std::int32_t value) {
            ATDescriptor d{0, 2, 3, zmu::wire::kBnScanner, 0, i, 0};
            return HandleATDescriptor(&d, &value, sizeof value, tasks::kAtObjHost);
        };
        ASSERT_EQ(control(7, 4), 4);  // four scans
        ASSERT_EQ(control(2, 1), 4);
        ASSERT_EQ(control(3, 1), 4);
        // As many values as the number of scans set above. Neighbouring values differ, so a scan
        // that recorded the previous state again would show up in the comparison.
        const std::uint8_t inputs[] = {0x5, 0x7, 0x2, 0x0};
        std::vector<std::uint8_t> expected;
        for (std::uint8_t x : inputs) {
            for (int bit = 0; bit < 4; ++bit)
                At(kEl1014).Find(0x3101, 1 + bit)->value = (x >> bit) & 1;
            // The samples must run before the scan: a changed terminal input reaches the input
            // image only with a later frame, and the scan records what the image holds at that
            // moment.
            Sample(3);  // the inputs reach the image
            PerformScanCycle();
            expected.push_back(x);
        }
        // Only the low 24 bits of the returned pointer are used as the offset into the window.
        const std::uint8_t* ring = static_cast<const std::uint8_t*>(
            window.ptr(tasks::zrmos_scanbuffer_get_ptr() & 0xFFFFFF));
        // The recording is one byte per scan, laid out one after the other from the start of the
        // buffer.
        std::vector<std::uint8_t> got(ring, ring + expected.size());
        // The recorded byte is the whole image byte; the terminal supplies only the low four bits.
        for (std::uint8_t& b : got) b &= 0xF;
        EXPECT_EQ(got, expected);
    });
    ScannerObjListExit();
    zb::set_board_window(nullptr);
}

// Checks both ends of both images. The limits are computed from the sizes the running master
// reports, so the cases stay exact when the bus description changes.
TEST_F(EcObject, ProcessDataRefusals) {
    OnTheBus([&] {
        const EcImage ins = ec_process_image(0), outs = ec_process_image(1);
        const auto isize = static_cast<std::int32_t>(ins.size),
                   osize = static_cast<std::int32_t>(outs.size);
        ASSERT_GT(isize, 0);
        ASSERT_GT(osize, 0);
        struct Case {
            const char* what;
            ATDescriptor d;
            std::int32_t answer;
        };
        // An access is refused when its last byte lies outside the image, even if it starts
        // inside. A 32-bit read at isize - 2 would end 2 bytes beyond, and a 64-bit read at osize
        // - 4 would end 4 beyond. A bit number may run past its byte: bit 8 at the last byte means
        // the first byte after the image, as does bit 8 * osize counted from byte 0.
        const Case cases[] = {
            {"write into the input image", Desc(2, 1, tasks::kEcDnInputs, 0, 0), tasks::kEcPending},
            {"byte beyond the input image", Desc(1, 1, tasks::kEcDnInputs, isize, 0),
             tasks::kEcOutOfRange},
            {"word across the end", Desc(1, 3, tasks::kEcDnInputs, isize - 2, 0),
             tasks::kEcOutOfRange},
            {"negative offset", Desc(1, 1, tasks::kEcDnInputs, -1, 0), tasks::kEcOutOfRange},
            {"bit beyond the image", Desc(1, 7, tasks::kEcDnInputs, isize - 1, 8),
             tasks::kEcOutOfRange},
            {"negative bit", Desc(1, 7, tasks::kEcDnInputs, 0, -1), tasks::kEcOutOfRange},
            {"output word beyond", Desc(2, 2, tasks::kEcDnOutputs, osize - 1, 0),
             tasks::kEcOutOfRange},
            {"output bit beyond", Desc(2, 7, tasks::kEcDnOutputs, 0, 8 * osize),
             tasks::kEcOutOfRange},
            {"64 bits beyond", Desc(1, 9, tasks::kEcDnOutputs, osize - 4, 0), tasks::kEcOutOfRange},
        };
        // Copies for comparison after the refused accesses. No sample may run before that
        // comparison, since a cycle could change the images by itself.
        const std::vector<std::uint8_t> before_in(ins.data, ins.data + ins.size);
        const std::vector<std::uint8_t> before_out(outs.data, outs.data + outs.size);
        for (const Case& c : cases) {
            ATDescriptor d = c.d;
            // Eight bytes of room, so that the 64-bit case is refused for the image's end and not
            // for a buffer that is too small.
            std::int32_t v[2] = {1, 1};
            EXPECT_EQ(HandleATDescriptor(&d, v, sizeof v, tasks::kAtObjHost), c.answer) << c.what;
        }
        EXPECT_EQ(std::vector<std::uint8_t>(outs.data, outs.data + outs.size), before_out);
        EXPECT_EQ(std::vector<std::uint8_t>(ins.data, ins.data + ins.size), before_in)
            << "the refused write left the input image alone";
        // A 64-bit read needs room for 8 bytes.
        ATDescriptor l = Desc(1, 9, tasks::kEcDnInputs, 0, 0);
        std::int32_t small = 0;
        // Same descriptor, same offset, two buffer sizes: 4 bytes are refused and 8 accepted, so
        // the refusal depends on the caller's room alone and does not spoil the object for the
        // next call.
        EXPECT_EQ(HandleATDescriptor(&l, &small, 4, tasks::kAtObjHost), tasks::kEcOutOfRange);
        std::int64_t wide = 0;
        EXPECT_EQ(HandleATDescriptor(&l, &wide, 8, tasks::kAtObjHost), tasks::kEcDone);
    });
}

// Does not use OnTheBus, because that would start the master and wait for valid domains, which is
// the very state this test has to avoid.
TEST_F(EcObject, ProcessDataWaitsForTheBus) {
    // Before the master runs the state word says both domains are faulted: pending, value kept.
    zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, [&] {
        ATDescriptor d = Desc(1, 1, tasks::kEcDnInputs, 0, 0);
        std::int32_t v = 33;
        EXPECT_EQ(HandleATDescriptor(&d, &v, 4, tasks::kAtObjTask), tasks::kEcPending);
        EXPECT_EQ(v, 33);
    });
    ASSERT_TRUE(kernel->run_until_done(c));
}

// AL states appear with their EtherCAT numbers: 2 for PREOP, 8 for OP. The sub-index of the
// descriptor is the ring position, and in a request the index is the wanted state.
TEST_F(EcObject, AlStateOfOneSlaveToPreopAndBack) {
    OnTheBus([&] {
        ATDescriptor read = Desc(1, 3, tasks::kEcDnAlState, 0, kAkd);
        std::int32_t v = 0;
        EXPECT_EQ(Access(read, v), tasks::kEcDone);
        EXPECT_EQ(v, 8);
        ATDescriptor preop = Desc(2, 3, tasks::kEcDnAlState, 2, kAkd);
        // v still holds 8 from the read before, yet the slave goes to state 2: the request takes
        // the state from the index and does not use the value passed along.
        EXPECT_EQ(Access(preop, v), tasks::kEcDone);
        Sample(20);
        EXPECT_EQ(At(kAkd).al_state(), 2);
        EXPECT_EQ(Access(read, v), tasks::kEcDone);
        EXPECT_EQ(v, 2);
        ATDescriptor op = Desc(2, 3, tasks::kEcDnAlState, 8, kAkd);
        EXPECT_EQ(Access(op, v), tasks::kEcDone);
        // The way up gets more samples than the way down, since the slave has to pass through
        // SAFEOP before it reaches OP.
        Sample(50);
        EXPECT_EQ(Access(read, v), tasks::kEcDone);
        EXPECT_EQ(v, 8);

        struct Case {
            const char* what;
            ATDescriptor d;
            std::int32_t answer, value;
        };
        // The value column tells whether the caller's 5 was overwritten. Reads at a position that
        // cannot be answered give 0, while refused requests leave the 5 alone. A position within
        // the ring but without configuration counts as done, for a read as well as for a request.
        const Case cases[] = {
            {"BOOT is not requested", Desc(2, 3, tasks::kEcDnAlState, 3, kAkd), tasks::kEcFailed,
             5},
            {"read with index", Desc(1, 3, tasks::kEcDnAlState, 1, kAkd), tasks::kEcFailed, 5},
            {"position 512", Desc(1, 3, tasks::kEcDnAlState, 0, 512), tasks::kEcBeyondRing, 0},
            {"request at 512", Desc(2, 3, tasks::kEcDnAlState, 2, 512), tasks::kEcBeyondRing, 5},
            {"negative position", Desc(1, 3, tasks::kEcDnAlState, 0, -1), tasks::kEcOutOfRange, 0},
            {"no configuration", Desc(1, 3, tasks::kEcDnAlState, 0, kSlaves), tasks::kEcDone, 0},
            {"request without configuration", Desc(2, 3, tasks::kEcDnAlState, 2, kSlaves),
             tasks::kEcDone, 5},
        };
        for (const Case& c : cases) {
            ATDescriptor d = c.d;
            std::int32_t x = 5;
            EXPECT_EQ(Access(d, x), c.answer) << c.what;
            EXPECT_EQ(x, c.value) << c.what;
        }
        // Gives a request that slipped through time to reach the drive before its state is
        // checked.
        Sample(5);
        EXPECT_EQ(At(kAkd).al_state(), 8) << "no refused request reached the slave";
    });
}

// Function 5 of the control object treats all slaves as one. Unlike the access for a single slave,
// it takes the wanted state from the value that is written.
TEST_F(EcObject, ControlObjectSwitchesAllSlaves) {
    OnTheBus([&] {
        ATDescriptor all = Desc(1, 3, tasks::kEcDnControl, 5, 0);
        std::int32_t v = -1;
        EXPECT_EQ(Access(all, v), tasks::kEcDone);
        // With all four slaves in OP the common state reads 8.
        EXPECT_EQ(v, 8);
        std::int32_t preop = 2;
        zmu::wire::ATDescriptor control{};
        control.I = 5;
        // Called directly with nothing but the index filled in, which shows that this function
        // needs no object, handle or data type to do its work.
        EXPECT_EQ(ECWriteControl(&control, &preop), tasks::kEcDone);
        Sample(20);
        for (int p = 0; p < kSlaves; ++p) EXPECT_EQ(At(p).al_state(), 2) << p;
        EXPECT_EQ(Access(all, v), tasks::kEcDone);
        EXPECT_EQ(v, 2);
        ATDescriptor back = Desc(2, 3, tasks::kEcDnControl, 5, 0);
        v = 8;
        EXPECT_EQ(Access(back, v), tasks::kEcDone);
        Sample(50);
        for (int p = 0; p < kSlaves; ++p) EXPECT_EQ(At(p).al_state(), 8) << p;
    });
}

TEST_F(EcObject, AllSlavesStopAtTheFirstPositionWithoutConfiguration) {
    OnTheBus([&] {
        // The configuration of ring position p is kept at kEcAxes + p, behind the entries for the
        // axes. Clearing the pointer makes the position look unconfigured although the slave is
        // still on the bus.
        ec_slave_config_t* kept = ec_slave_device_info[kEcAxes + kEl2008].sc;
        ec_slave_device_info[kEcAxes + kEl2008].sc = nullptr;
        ATDescriptor all = Desc(2, 3, tasks::kEcDnControl, 5, 0);
        std::int32_t v = 2;
        EXPECT_EQ(Access(all, v), tasks::kEcDone);
        Sample(20);
        EXPECT_EQ(At(0).al_state(), 2);
        EXPECT_EQ(At(kEl1014).al_state(), 2);
        EXPECT_EQ(At(kEl2008).al_state(), 8) << "the walk ends before the gap";
        EXPECT_EQ(At(kAkd).al_state(), 8);
        // Put back inside the body, before OnTheBus stops the master, so that the stop sees the
        // table as the start left it.
        ec_slave_device_info[kEcAxes + kEl2008].sc = kept;
    });
}

TEST_F(EcObject, ControlAndFeatureFunctions) {
    OnTheBus([&] {
        struct Case {
            const char* what;
            ATDescriptor d;
            std::int32_t value, answer;
        };
        // Axis 0 is bound to the AKD, which maps its digital inputs and outputs but not the
        // maximum profile velocity (128, as for an axis without a drive).
        const Case cases[] = {
            {"max profile velocity", Desc(1, 3, tasks::kEcDnControl, 2, 0), 0,
             tasks::kEcDriveRefused},
            {"digital inputs", Desc(1, 3, tasks::kEcDnControl, 3, 0), 0, tasks::kEcDone},
            {"digital outputs", Desc(1, 3, tasks::kEcDnControl, 4, 0), 0, tasks::kEcDone},
            {"write max profile velocity", Desc(2, 3, tasks::kEcDnControl, 2, 0), 9,
             tasks::kEcDriveRefused},
            {"write digital outputs", Desc(2, 3, tasks::kEcDnControl, 4, 0), 9, tasks::kEcDone},
            {"digital inputs of an axis without a drive", Desc(1, 3, tasks::kEcDnControl, 3, 1), 0,
             tasks::kEcDriveRefused},
            {"write digital outputs of an axis without a drive",
             Desc(2, 3, tasks::kEcDnControl, 4, 1), 9, tasks::kEcDriveRefused},
            {"write digital inputs", Desc(2, 3, tasks::kEcDnControl, 3, 0), 9, tasks::kEcFailed},
            {"drive axis 26", Desc(1, 3, tasks::kEcDnControl, 2, 26), 0, tasks::kEcOutOfRange},
            {"drive axis -1", Desc(2, 3, tasks::kEcDnControl, 4, -1), 0, tasks::kEcOutOfRange},
            {"motor type of axis 3 (three axes)", Desc(1, 3, tasks::kEcDnControl, 1, 3), 0,
             tasks::kEcOutOfRange},
            {"motor type of a non-EtherCAT axis", Desc(2, 3, tasks::kEcDnControl, 1, 1), 101,
             tasks::kEcDriveRefused},
            {"motor type with the loop closed", Desc(2, 3, tasks::kEcDnControl, 1, 2), 101,
             tasks::kEcDriveRefused},
            {"unknown function", Desc(1, 3, tasks::kEcDnControl, 6, 0), 0, tasks::kEcFailed},
            {"encoder mode axis 26", Desc(1, 3, tasks::kEcDnFeature, 1, 26), 0,
             tasks::kEcOutOfRange},
            {"unknown feature", Desc(1, 3, tasks::kEcDnFeature, 3, 0), 0, tasks::kEcFailed},
            {"list clean with another index", Desc(2, 3, tasks::kEcDnList, 1536, 0), 1,
             tasks::kEcDone},
            {"list clean with value 2", Desc(2, 3, tasks::kEcDnList, tasks::kEcCleanIndex, 0), 2,
             tasks::kEcOutOfRange},
            {"list read", Desc(1, 3, tasks::kEcDnList, tasks::kEcCleanIndex, 0), 0, tasks::kEcDone},
            {"access type 3", Desc(3, 3, tasks::kEcDnControl, 5, 0), 0, tasks::kEcOutOfRange},
            {"write of slave information", Desc(2, 3, tasks::kEcDnSlaveInfo, 0, 0), 0,
             tasks::kEcOutOfRange},
        };
        for (const Case& c : cases) {
            ATDescriptor d = c.d;
            std::int32_t v = c.value;
            EXPECT_EQ(Access(d, v), c.answer) << c.what;
        }
        // The motor type of an EtherCAT axis with its loop open.
        axes[0].motortype = 100;
        // Axis 0 meets both conditions that the refused cases above break one at a time: it is an
        // EtherCAT axis and its loop is open.
        ATDescriptor type = Desc(2, 3, tasks::kEcDnControl, 1, 0);
        std::int32_t t = 102;
        EXPECT_EQ(Access(type, t), tasks::kEcDone);
        EXPECT_EQ(axes[0].motortype, 102);
        ATDescriptor rtype = Desc(1, 3, tasks::kEcDnControl, 1, 0);
        t = 0;
        EXPECT_EQ(Access(rtype, t), tasks::kEcDone);
        EXPECT_EQ(t, 102);
        // The refused writes of 101 to axes 1 and 2 must have left no trace.
        EXPECT_EQ(axes[1].motortype, 0);
        EXPECT_EQ(axes[2].motortype, 0);
        // Axis 4 has no axis record in this fixture and is accepted all the same, since the
        // encoder mode has the wider limit of the drive functions.
        ATDescriptor mode = Desc(2, 3, tasks::kEcDnFeature, 1, 4);
        std::int32_t v = 1;
        EXPECT_EQ(Access(mode, v), tasks::kEcDone);
        EXPECT_EQ(ec_ds402_get_encoder_mode(4), 1);
        ATDescriptor rmode = Desc(1, 3, tasks::kEcDnFeature, 1, 4);
        v = 0;
        EXPECT_EQ(Access(rmode, v), tasks::kEcDone);
        EXPECT_EQ(v, 1);
        // The encoder mode is kept outside the fixture's members, so it is reset here for the
        // tests that follow; the same holds for ec_display_error below.
        ec_ds402_set_encoder_mode(4, 0);
        ATDescriptor display = Desc(2, 3, tasks::kEcDnFeature, 2, 0);
        v = 3;
        EXPECT_EQ(Access(display, v), tasks::kEcDone);
        EXPECT_EQ(ec_display_error, 3);
        ec_display_error = 0;
    });
}

TEST_F(EcObject, UnknownDeviceNumbersAreReported) {
    // The capture has to exist before the accesses, since it collects the messages checked at the
    // end.
    zb::LogCapture log;
    OnTheBus([&] {
        // Values between and beyond the known device numbers, and a negative one. Reads and writes
        // are both tried because each writes its own message.
        for (std::int32_t dn : {514, 767, 1000, 4096, -1}) {
            ATDescriptor r = Desc(1, 3, dn, 0, 0), w = Desc(2, 3, dn, 0, 0);
            std::int32_t v = 0;
            EXPECT_EQ(Access(r, v), tasks::kEcOutOfRange) << dn;
            EXPECT_EQ(Access(w, v), tasks::kEcOutOfRange) << dn;
        }
    });
    // The message gives the number in both notations: 514 is 0x202, and below 1000 is 0x3E8.
    EXPECT_NE(log.text().find("ECBUS Read access with no valid device: 202 hex (514 dec)"),
              std::string::npos);
    EXPECT_NE(log.text().find("ECBUS Write access with no valid device: 3E8 hex (1000 dec)"),
              std::string::npos);
}

// Register reads travel over the bus and have to be polled, whereas the other items are answered
// by the master in the first call.
TEST_F(EcObject, EscRegisterReadsAndSlaveInformation) {
    OnTheBus([&] {
        // Registers of the slave controller as 16, 32 and 8 bits.
        std::uint8_t* esc = At(kAkd).memory();
        // Register bytes are little-endian. Read as 16 bits, 34 12 gives 0x1234; read as 32 bits,
        // 34 12 78 56 gives 0x56781234; the single byte at the next address is 0x12.
        const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
        std::memcpy(esc + 0x0F80, bytes, 4);
        ATDescriptor half =
            Desc(1, 2, tasks::kEcDnSlaveInfo, kAkd, tasks::kEcRegisterItem + 0x0F80);
        std::int32_t v = -1;
        int polls = 0;
        EXPECT_EQ(Poll(half, v, polls), tasks::kEcDone);
        EXPECT_EQ(v, 0x1234);
        EXPECT_GT(polls, 1);
        ATDescriptor word =
            Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, tasks::kEcRegisterItem + 0x0F80);
        EXPECT_EQ(Poll(word, v, polls), tasks::kEcDone);
        EXPECT_EQ(v, 0x56781234);
        ATDescriptor byte =
            Desc(1, 1, tasks::kEcDnSlaveInfo, kAkd, tasks::kEcRegisterItem + 0x0F81);
        EXPECT_EQ(Poll(byte, v, polls), tasks::kEcDone);
        EXPECT_EQ(v, 0x12);
        // Beyond the slave's register space the master fails the request; beyond 0x7FFF the
        // item is out of range.
        ATDescriptor far = Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, tasks::kEcRegisterItem + 0x7000);
        EXPECT_EQ(Poll(far, v, polls), tasks::kEcFailed);
        EXPECT_EQ(v, 0);
        ATDescriptor edge = Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 0xFFFE);
        EXPECT_EQ(Poll(edge, v, polls), tasks::kEcOutOfRange);

        struct Case {
            const char* what;
            ATDescriptor d;
            std::int32_t answer, value;
        };
        // Every case starts with 5 in the buffer, so a 5 in the value column means the access left
        // it untouched. Note the two answers for a position without configuration: item 0 says 0
        // for not configured and item 8 says -1 for no AL state, but the identity items are
        // refused.
        const Case cases[] = {
            {"configured", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 0), tasks::kEcDone, 1},
            {"position", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 2), tasks::kEcDone, kAkd},
            {"vendor", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 3), tasks::kEcDone, 0x6A},
            {"product", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 4), tasks::kEcDone, 0x00414B44},
            {"AL state", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 8), tasks::kEcDone, 8},
            {"unconfigured item 0", Desc(1, 3, tasks::kEcDnSlaveInfo, kSlaves, 0), tasks::kEcDone,
             0},
            {"unconfigured item 8", Desc(1, 3, tasks::kEcDnSlaveInfo, kSlaves, 8), tasks::kEcDone,
             -1},
            {"unconfigured item 3", Desc(1, 3, tasks::kEcDnSlaveInfo, kSlaves, 3),
             tasks::kEcOutOfRange, 5},
            {"position 512", Desc(1, 3, tasks::kEcDnSlaveInfo, 512, 0), tasks::kEcOutOfRange, 5},
            {"unknown item", Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 11), tasks::kEcFailed, 5},
            {"SII vendor", Desc(1, 3, tasks::kEcDnSiiInfo, kAkd, 8), tasks::kEcDone, 0x6A},
            {"SII product", Desc(1, 3, tasks::kEcDnSiiInfo, kAkd, 10), tasks::kEcDone, 0x00414B44},
            {"SII unknown word", Desc(1, 3, tasks::kEcDnSiiInfo, kAkd, 9), tasks::kEcFailed, 5},
            {"SII without configuration", Desc(1, 3, tasks::kEcDnSiiInfo, kSlaves, 8),
             tasks::kEcNoConfig, 5},
            {"SII at 600", Desc(1, 3, tasks::kEcDnSiiInfo, 600, 8), tasks::kEcNoConfig, 5},
            {"ESC without configuration", Desc(1, 3, tasks::kEcDnEscInfo, kSlaves, 0),
             tasks::kEcNoConfig, 5},
            {"slaves found", Desc(1, 3, tasks::kEcDnMasterInfo, 3, 0), tasks::kEcDone, kSlaves},
            {"unknown master item", Desc(1, 3, tasks::kEcDnMasterInfo, 6, 0), tasks::kEcOutOfRange,
             0},
            {"unknown domain", Desc(1, 3, tasks::kEcDnMasterInfo, 2, 3), tasks::kEcOutOfRange, 0},
        };
        for (const Case& c : cases) {
            ATDescriptor d = c.d;
            std::int32_t x = 5;
            EXPECT_EQ(Access(d, x), c.answer) << c.what;
            EXPECT_EQ(x, c.value) << c.what;
        }
        char name[64] = {};
        ATDescriptor n = Desc(1, 3, tasks::kEcDnSlaveInfo, kAkd, 64);
        // For the name the buffer size matters: the text is copied into the caller's buffer and
        // needs room for all of it, so the same request with 4 bytes is refused.
        EXPECT_EQ(HandleATDescriptor(&n, name, sizeof name, tasks::kAtObjHost), tasks::kEcDone);
        EXPECT_STREQ(name, "Kollmorgen AKD EtherCAT Drive (CoE)");
        EXPECT_EQ(HandleATDescriptor(&n, name, 4, tasks::kAtObjHost), tasks::kEcOutOfRange);
        // Working counters of both domains: output in the high half, input in the low half.
        ATDescriptor wc = Desc(1, 3, tasks::kEcDnMasterInfo, 2, 2),
                     wi = Desc(1, 3, tasks::kEcDnMasterInfo, 2, 0),
                     wo = Desc(1, 3, tasks::kEcDnMasterInfo, 2, 1);
        std::int32_t both = 0, win = 0, wout = 0;
        EXPECT_EQ(Access(wc, both), tasks::kEcDone);
        EXPECT_EQ(Access(wi, win), tasks::kEcDone);
        EXPECT_EQ(Access(wo, wout), tasks::kEcDone);
        // Rules out that the comparison below passes only because the counters are 0.
        EXPECT_GT(win, 0);
        // With 1 for the outputs and 3 for the inputs this would be 1 << 16 | 3 = 65539. The three
        // reads can be compared because no sample runs between them.
        EXPECT_EQ(both, wout << 16 | win);
    });
}

// The default configuration pass, and at ring position 0 (the coupler, without process data) a
// configuration that no slave attaches to: alias 7 names no slave of the bus.
int ConfigureWithADetachedCoupler(ec_master_t* m, ec_domain_t** domains) {
    // The default pass comes first, so that the entry for position 0 set below is the one that
    // stays. Its result is returned unchanged, so a failure of the default pass is still reported.
    const int r = ec_slaves_configure(m, domains);
    ec_slave_config_t* sc = ecrt_master_slave_config(m, 7, 0, 0x1234, 0x5678);
    if (sc == nullptr) return -1;
    // The numbers given here and in the next two calls come back as slave information: 2498 and
    // 100 as items 5 and 6, the overlapping flag as item 7 and the DC word 0x0300 as item 10.
    ecrt_slave_config_watchdog(sc, 2498, 100);
    ecrt_slave_config_overlapping_pdos(sc, 1);
    ecrt_slave_config_dc(sc, 0x0300, 1000000, 0, 0, 0);
    ec_slave_device_info[kEcAxes + 0].sc = sc;
    return r;
}

// Slave information items and the ESC information come from the master: the configuration's
// fields (also without an attached slave) and the registers it read from the slave.
TEST_F(EcObject, SlaveAndEscInformationFromTheMaster) {
    // Takes the records as SetUp attached them and replaces only the configuration function. This
    // has to happen before the master starts, because the start runs that function. The next
    // test's SetUp attaches fresh records.
    EcRecords r = EcRecordsOf();
    r.SlavesConfigure = ConfigureWithADetachedCoupler;
    EcAttach(r);
    OnTheBus([&] {
        auto read = [&](std::int32_t dn, std::int32_t position, std::int32_t item,
                        std::int32_t& v) {
            ATDescriptor d = Desc(1, 3, dn, position, item);
            v = 5;
            return Access(d, v);
        };
        // Items 0 to 7 and 10 are fields of the configuration and are known without a slave. Item
        // 8 is -1 because there is no slave whose AL state could be given, and item 9 is 0 because
        // a configuration without process data has no FMMU.
        const struct {
            std::int32_t item, value;
        } detached[] = {{0, 1},   {1, 7}, {2, 0},  {3, 0x1234}, {4, 0x5678}, {5, 2498},
                        {6, 100}, {7, 1}, {8, -1}, {9, 0},      {10, 0x0300}};
        for (const auto& c : detached) {
            std::int32_t v = 0;
            EXPECT_EQ(read(tasks::kEcDnSlaveInfo, 0, c.item, v), tasks::kEcDone)
                << "item " << c.item;
            EXPECT_EQ(v, c.value) << "item " << c.item;
        }
        std::int32_t v = 0;
        // A configuration exists here but no slave is attached to it, which gives a code of its
        // own, different from the one for a position without configuration.
        EXPECT_EQ(read(tasks::kEcDnEscInfo, 0, 0, v), tasks::kEcNoSlave);
        // The drive: its FMMUs in both domains, its DC word, its slave controller.
        zmu::wire::ec_ioctl_domain_t dom{};
        // Counts the drive's FMMUs itself over both domains, as an independent figure to hold
        // against item 9. The comparison adds 1 for each entry at the drive's position and 0 for
        // any other.
        int fmmus = 0;
        for (std::uint32_t domain = 0; domain < 2; ++domain) {
            dom.index = domain;
            ASSERT_EQ(ec_master_ioctl_domain(ec_process_master(), &dom), 0);
            for (std::uint32_t f = 0; f < dom.fmmu_count; ++f) {
                zmu::wire::ec_ioctl_domain_fmmu_t fr{};
                fr.domain_index = domain;
                fr.fmmu_index = f;
                ASSERT_EQ(ec_master_ioctl_domain_fmmu(ec_process_master(), &fr), 0);
                fmmus += fr.slave_config_position == kAkd;
            }
        }
        ASSERT_GT(fmmus, 0);
        EXPECT_EQ(read(tasks::kEcDnSlaveInfo, kAkd, 9, v), tasks::kEcDone);
        EXPECT_EQ(v, fmmus);
        EXPECT_EQ(read(tasks::kEcDnSlaveInfo, kAkd, 10, v), tasks::kEcDone);
        EXPECT_EQ(v, At(kAkd).dc_assign());
        const std::uint8_t* esc = At(kAkd).memory();
        EXPECT_EQ(read(tasks::kEcDnEscInfo, kAkd, 0, v), tasks::kEcDone);
        EXPECT_EQ(v, esc[0]);
        EXPECT_NE(v, 0);
        EXPECT_EQ(read(tasks::kEcDnEscInfo, kAkd, 1, v), tasks::kEcDone);
        EXPECT_EQ(v, esc[1]);
        EXPECT_EQ(read(tasks::kEcDnEscInfo, kAkd, 2, v), tasks::kEcDone);
        // Item 2 joins two register bytes, the low one first.
        EXPECT_EQ(v, esc[2] | esc[3] << 8);
        EXPECT_EQ(read(tasks::kEcDnEscInfo, kAkd, 3, v), tasks::kEcFailed);
    });
}

// The slave queries answer while the input domain expects a working counter, even when a lost
// link leaves the working counter itself at 0.
TEST_F(EcObject, SlaveQueriesDependOnTheWholeWorkingCounterWord) {
    // Separates the two halves of the question whether the bus is usable: with the link cut the
    // working counter falls to 0, while the expected one, which comes from the configuration,
    // stays as it was.
    OnTheBus([&] {
        EXPECT_EQ(getSlaveAL(kAkd), At(kAkd).al_state());
        ze::InstalledBus()->SetLink(false);
        Sample(3);
        zmu::wire::ec_ioctl_domain_t d{};
        d.index = 0;
        ASSERT_EQ(ec_master_ioctl_domain(ec_process_master(), &d), 0);
        ASSERT_EQ(d.working_counter, 0);
        ASSERT_NE(d.expected_working_counter, 0);
        EXPECT_EQ(getSlaveAL(kAkd), At(kAkd).al_state());
        char name[64] = {};
        EXPECT_EQ(getSlaveName(kAkd, name), 0);
        EXPECT_STREQ(name, "Kollmorgen AKD EtherCAT Drive (CoE)");
        EXPECT_EQ(getSlaveAL(kSlaves), -1) << "beyond the slaves";
        // The link is restored and sampled before the body ends, so the master is stopped on a
        // working bus.
        ze::InstalledBus()->SetLink(true);
        Sample(3);
    });
}

// A handle is accepted only if it names a living object, belongs to the caller's list and still
// matches the descriptor's other words. Each refusal is checked against a copy of the output image
// taken after the one valid write.
TEST_F(EcObject, ForgedStaleAndForeignHandlesAreRefused) {
    OnTheBus([&] {
        const std::int32_t out = ImageOffset(kEl2008, 1);
        ATDescriptor d = Desc(2, 1, tasks::kEcDnOutputs, out, 0);
        std::int32_t v = 0x55;
        ASSERT_EQ(Access(d, v), tasks::kEcDone);
        const std::int32_t good = d.handle;
        ASSERT_NE(good, 0);
        const EcImage image = ec_process_image(1);
        const std::vector<std::uint8_t> before(image.data, image.data + image.size);
        // Differs from the 0x55 written before, so any refused write that got through would change
        // the image.
        v = 0xAA;
        // Numbers close to the real handle, a small one, the largest positive one and a negative
        // one.
        for (std::int32_t forged : {good + 1, good + (1 << 12), 0x7FFFFFFF, -5, 4095}) {
            ATDescriptor f = d;
            f.handle = forged;
            EXPECT_EQ(Access(f, v), tasks::kHandleCleaned) << forged;
        }
        EXPECT_EQ(cp.ERRORREG & zmu::wire::kErrorregCommand, zmu::wire::kErrorregCommand);
        // The task list does not own the host's object.
        ATDescriptor t = d;
        EXPECT_EQ(Access(t, v, tasks::kAtObjTask), tasks::kHandleCleaned);
        // Other descriptor words under the same handle.
        ATDescriptor r = d;
        r.I = out + 1;
        // The handle is valid, but the offset no longer fits the object it was made for. This gets
        // a code of its own, so a caller can tell a changed descriptor from a dead handle.
        EXPECT_EQ(Access(r, v), tasks::kHandleRedefined);
        // Unknown callers get no object.
        ATDescriptor u = Desc(2, 1, tasks::kEcDnOutputs, out, 0);
        EXPECT_EQ(Access(u, v, 2), tasks::kEcPending);
        EXPECT_EQ(u.handle, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(image.data, image.data + image.size), before);
        // Freed, then stale.
        std::int32_t cell = good;
        // The handle is invalidated through a separate variable, so d keeps the old number and the
        // next access uses a stale handle.
        DeviceObjSetHandleInvalid(&cell);
        EXPECT_EQ(Access(d, v), tasks::kHandleCleaned);
        EXPECT_EQ(std::vector<std::uint8_t>(image.data, image.data + image.size), before);
    });
}

// Requests taken from the master stay in a pool, and cleaning the list gives them free for later
// objects instead of creating new ones. Without that reuse, 50 rounds with two requests each would
// leave 100 in the pool.
TEST_F(EcObject, CleaningTheListReusesTheRequests) {
    OnTheBus([&] {
        const std::size_t before = tasks::EcRequestPoolSize();
        for (int round = 0; round < 50; ++round) {
            ATDescriptor d = Desc(1, 3, kAkd, 0x607F, 0);
            std::int32_t v = 0;
            int polls = 0;
            ASSERT_EQ(Poll(d, v, polls, tasks::kAtObjTask), tasks::kEcDone) << round;
            ATDescriptor reg =
                Desc(1, 2, tasks::kEcDnSlaveInfo, kAkd, tasks::kEcRegisterItem + 0x130);
            ASSERT_EQ(Poll(reg, v, polls, tasks::kAtObjTask), tasks::kEcDone) << round;
            ATDescriptor clean = Desc(2, 3, tasks::kEcDnList, tasks::kEcCleanIndex, 0);
            std::int32_t one = 1;
            // The clean is made as the task caller, the same one that created the objects in this
            // round.
            ASSERT_EQ(Access(clean, one, tasks::kAtObjTask), tasks::kEcDone);
        }
        EXPECT_EQ(tasks::EcRequestPoolSize(), before + 2) << "one SDO and one register request";
        int objects = 0;
        for (auto* n = tasks::ListECObjectsQPL->Head(); n != nullptr; n = n->next) ++objects;
        EXPECT_EQ(objects, 2) << "the two objects, reused";
        // A cleaned list in the middle of a transfer: the busy request is not handed out again.
        ATDescriptor a = Desc(1, 3, kAkd, 0x607F, 0);
        std::int32_t v = 0;
        // The pending answer means the request is under way when the list is cleaned in the next
        // step.
        EXPECT_EQ(Access(a, v, tasks::kAtObjTask), tasks::kEcPending);
        ATDescriptor clean = Desc(2, 3, tasks::kEcDnList, tasks::kEcCleanIndex, 0);
        std::int32_t one = 1;
        EXPECT_EQ(Access(clean, one, tasks::kAtObjTask), tasks::kEcDone);
        ATDescriptor b = Desc(1, 3, kAkd, 0x6060, 0);
        int polls = 0;
        EXPECT_EQ(Poll(b, v, polls, tasks::kAtObjTask), tasks::kEcDone);
        // The upload of the second object needed a request while the first was still busy, so the
        // pool grew by exactly one, from 2 to 3 above the start.
        EXPECT_EQ(tasks::EcRequestPoolSize(), before + 3);
    });
}

TEST_F(EcObject, ARestartedMasterForgetsTheRequests) {
    zb::Context& c = kernel->spawn("ec", zb::ContextKind::Main, [&] {
        for (int run = 0; run < 2; ++run) {
            // Runs the master twice in one context. The requests belong to the master that created
            // them, so the second run must begin with an empty pool.
            ASSERT_EQ(ec_master_start(), 0);
            for (int i = 0; i < 3000 && (cp.ecstate & 3) != 0; ++i) Sample();
            ATDescriptor d = Desc(1, 3, kAkd, 0x607F, 0);
            std::int32_t v = 0;
            int polls = 0;
            EXPECT_EQ(Poll(d, v, polls), tasks::kEcDone) << run;
            EXPECT_EQ(v, 0x7FFFFFFF);
            // One in both runs: a request carried over from the first run would make it 2 in the
            // second.
            EXPECT_EQ(tasks::EcRequestPoolSize(), 1u);
            ec_master_stop();
        }
    });
    ASSERT_TRUE(kernel->run_until_done(c));
}

}  // namespace

namespace {

// Real time: the sample cycle runs in a context of its own (an OS thread) while another context
// writes and reads process data through objects, as the task timer and the host do. The copies
// meet only under the cycle's lock (a thread-sanitizer build reports any other meeting); every
// byte written reaches the terminal whole.
class EcObjectRealTime : public EcObject {
  protected:
    // The base class builds everything around a simulated kernel; only the kernel is exchanged
    // afterwards. The old one is released before the new one is created, so the two do not exist
    // side by side.
    void SetUp() override {
        EcObject::SetUp();
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::RealTime;
        kernel.reset();
        kernel = zb::Kernel::create(kc);
    }
};

TEST_F(EcObjectRealTime, ProcessDataBesideTheRunningCycle) {
    // The two contexts signal each other with these: started lets the accesses begin, done ends
    // the cycle. done is also set when the master does not start, which ends the other context's
    // wait.
    std::atomic<bool> started{false}, done{false};
    // Plain integers are enough here, because they are written before started is set and read only
    // after it has been seen set; the atomic orders the two.
    std::int32_t out = -1, in = -1;
    zb::Context& cycle = kernel->spawn("sample", zb::ContextKind::Sample, [&] {
        if (ec_master_start() != 0) {
            done = true;
            return;
        }
        for (int i = 0; i < 3000 && (cp.ecstate & 3) != 0; ++i) Sample();
        out = ImageOffset(kEl2008, 1);
        in = ImageOffset(kEl1014, 0);
        started = true;
        // Runs until the other context has finished its rounds; the limit ends the cycle even if
        // done is not set.
        for (int i = 0; i < 20000 && !done; ++i) {
            Sample();
            zb::msleep(1);
        }
        // The last byte may have been written after the latest frame went out, so a few more
        // samples carry it to the terminal before the master stops.
        Sample(3);
        ec_master_stop();
    });
    std::vector<std::uint8_t> seen;
    zb::Context& task = kernel->spawn("task", zb::ContextKind::TaskTimer, [&] {
        // Waits at most 5000 times 2 ms, about 10 seconds, until the offsets are known and both
        // domains are valid. If the master failed to start, started stays false and the loop below
        // does not run.
        for (int i = 0; i < 5000 && !done && (!started || (ec_process_state_word() & 3) != 0); ++i)
            zb::msleep(2);
        // The rounds write 0 to 199, each a value of its own that fits in a byte, so a readback
        // from an earlier round would be noticed.
        for (int round = 0; round < 200 && started; ++round) {
            ATDescriptor w = Desc(2, 1, tasks::kEcDnOutputs, out, 0);
            std::int32_t v = round & 0xFF;
            EXPECT_EQ(HandleATDescriptor(&w, &v, 4, tasks::kAtObjTask), tasks::kEcDone);
            ATDescriptor r = Desc(1, 1, tasks::kEcDnOutputs, out, 0);
            std::int32_t back = -1;
            EXPECT_EQ(HandleATDescriptor(&r, &back, 4, tasks::kAtObjTask), tasks::kEcDone);
            // This context is the only writer of the byte, so the value read back must be the one
            // just written, however many cycles ran in between.
            EXPECT_EQ(back & 0xFF, round & 0xFF);
            ATDescriptor bit = Desc(1, 7, tasks::kEcDnInputs, in, 2);
            EXPECT_EQ(HandleATDescriptor(&bit, &back, 4, tasks::kAtObjTask), tasks::kEcDone);
            // Bit 2 of the terminal's constant 0x5.
            EXPECT_EQ(back, 1);
            // Cleans the task's list every round, so the same few objects serve all rounds and
            // creating and dropping them is exercised beside the cycle too.
            ATDescriptor clean = Desc(2, 3, tasks::kEcDnList, tasks::kEcCleanIndex, 0);
            std::int32_t one = 1;
            HandleATDescriptor(&clean, &one, 4, tasks::kAtObjTask);
            zb::msleep(1);
        }
        done = true;
    });
    // The task context ends first and sets done; only then can the cycle leave its loop and stop
    // the master.
    ASSERT_TRUE(kernel->run_until_done(task));
    ASSERT_TRUE(kernel->run_until_done(cycle));
    // Guards against a run in which the master did not start and the rounds were skipped.
    EXPECT_TRUE(started.load());
    EXPECT_EQ(SlaveOutputs(kEl2008), 199) << "the last byte written";
}

}  // namespace
