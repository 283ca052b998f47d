// The character device "axrt", the /proc entry and the sysctl status tree of the loaded run-time,
// called as the board program calls them (in DevicePath and Service contexts), and the axis
// snapshot of command 85 on the device path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cycle/cycletimes.h"
#include "mailbox/dispatcher.h"
#include "drivers/chardev.h"
#include "module.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "ground/version.h"
#include "zmu/board/chrdev.h"
#include "zmu/board/iomap.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/scanner.h"
#include "zmu/board/sync.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace {

using runtime_test::Board;
using zmu::board::ContextKind;
namespace axrt = zmu::wire::axrt;
namespace cmd = zmu::wire::cmd;

// Drives the loaded module through the same tables the board program uses: file operations for the
// device, and read and write functions for the status entries. SetUp loads a four-axis board and
// fetches the operations; the helpers then run each call in the board context it belongs to and
// hand back its result. A test opens a File before its requests and releases it at the end. Many
// tests write run-time globals such as GdC, ZmuStatus and axiscom directly and then check the
// records or texts built from them. The DeviceRegistration tests build their own boards, because
// they need loads that fail or find a region taken.
class Device : public testing::Test {
  protected:
    Device() : b({{"NumberAxis", "4"}}) {}
    void SetUp() override {
        ASSERT_EQ(b.Load(), 0);
        // The lookup works only after a successful load, since the load registers the name and the
        // unload removes it.
        const auto d = zmu::board::find_chrdev("axrt");
        ASSERT_TRUE(d.has_value());
        fops = d->fops;
    }

    int Open(zmu::board::File& f, unsigned minor) {
        f.minor = minor;
        // Preset to a value no test expects from open, so a call that never ran cannot pass for a
        // success. The ioctl helpers do the same.
        int r = 1;
        b.Run([&] { r = fops->open(f); }, ContextKind::DevicePath);
        return r;
    }
    void Release(zmu::board::File& f) {
        b.Run([&] { fops->release(f); }, ContextKind::DevicePath);
    }
    template <class T>
    long Ioctl(zmu::board::File& f, std::uint32_t request, T& record) {
        long r = 1;
        // The record is passed as its own bytes, exactly sizeof(T) long. The request therefore
        // reads its input from the caller's variable and writes its answer back into it.
        b.Run([&] { r = fops->ioctl(f, request, std::as_writable_bytes(std::span(&record, 1))); },
              ContextKind::DevicePath);
        return r;
    }
    long IoctlEmpty(zmu::board::File& f, std::uint32_t request) {
        long r = 1;
        // An empty span serves requests that carry no record, and also shows how a request answers
        // when its record has no room.
        b.Run([&] { r = fops->ioctl(f, request, {}); }, ContextKind::DevicePath);
        return r;
    }
    // Reads an entry of the status tree as a whole (in a service context).
    std::optional<std::string> Entry(const std::string& path, std::size_t length = 4096) {
        // A missing path and a read that returns an error both come back as nullopt, so a test
        // cannot tell them apart here.
        const auto e = zmu::board::sysctl_find(path);
        if (!e) return std::nullopt;
        std::string text(length, '\0');
        // Each call starts at position 0, so it reads the entry from its beginning; a short length
        // gives only the first characters.
        std::int64_t pos = 0;
        long n = 0;
        b.Run([&] { n = e->read(std::span<char>(text.data(), text.size()), pos); },
              ContextKind::Service);
        if (n < 0) return std::nullopt;
        // Cuts the buffer to the count the read reported, so the unused zero bytes do not take
        // part in comparisons.
        text.resize(static_cast<std::size_t>(n));
        return text;
    }
    long Write(const std::string& path, const std::string& text) {
        const auto e = zmu::board::sysctl_find(path);
        // This -EPERM comes from the helper itself, for an unknown path as well as for an entry
        // without a write function.
        if (!e || !e->write) return -EPERM;
        long r = 0;
        b.Run([&] { r = e->write(text); }, ContextKind::Service);
        return r;
    }

    Board b;
    const zmu::board::FileOperations* fops = nullptr;
};

TEST_F(Device, LoadRegistersTheDeviceItsNodeAndProcEntryAndUnloadRemovesThem) {
    const auto nodes = zmu::board::device_nodes();
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), "axrt0"), nodes.end());
    const auto proc = zmu::board::proc_read("axrt");
    ASSERT_TRUE(proc.has_value());
    // rfind with position 0 is a prefix test: the text has to start this way, while the address
    // after 0x may differ from run to run.
    EXPECT_EQ(
        proc->rfind("Veltrona  axrt LKM driver, version: 1.0.2.\n#0: Veltrona AXRT-7100 @ 0x", 0),
        0u)
        << *proc;
    EXPECT_TRUE(b.Logged("Veltrona - High Performance Motion Control driver 1.0.2 loaded.\n"));
    EXPECT_NE(pMxiDevAxrt, nullptr);

    b.Unload();
    EXPECT_FALSE(zmu::board::find_chrdev("axrt").has_value());
    EXPECT_FALSE(zmu::board::proc_read("axrt").has_value());
    EXPECT_FALSE(zmu::board::sysctl_find("zrmos/options").has_value());
    EXPECT_EQ(pMxiDevAxrt, nullptr);
    EXPECT_TRUE(b.Logged("Freeing device[0]: ZMU-7100 / QLX-5108\n"));
    EXPECT_TRUE(b.Logged("Veltrona - High Performance Motion Control driver 1.0.2 unloaded.\n"));
}

// A device that cannot be registered refuses the module's load, and the controller does not
// stay running. A load and unload before it leave no major behind: the load asks for any major
// (0) again, as a module loaded afresh does.
TEST(DeviceRegistration, ARefusedRegistrationStopsTheController) {
    {
        Board first({{"NumberAxis", "2"}});
        ASSERT_EQ(first.Load(), 0);
        EXPECT_GT(axrt_major, 0);
        first.Unload();
        EXPECT_EQ(axrt_major, 0);
    }
    Board b({{"NumberAxis", "2"}});
    const zmu::board::FileOperations other{};
    // Asks for any free major under the name the module itself uses, and keeps it during the load.
    // The return value is the major obtained, which is needed below to give it back.
    const int taken = zmu::board::register_chrdev_region(0, 1, "axrt", &other);
    ASSERT_GT(taken, 0);
    EXPECT_EQ(b.Load(), -EIO);
    // Given back straight after the load, because later tests have to register the same name
    // again.
    zmu::board::unregister_chrdev_region(static_cast<unsigned>(taken), 1);
    EXPECT_TRUE(b.Logged("axrt: unable to get major 0 for axrt devices\n"));
    EXPECT_TRUE(b.Logged("zrMOS terminated because of error 1.\n"));
    EXPECT_TRUE(ZRMOSTerminated());
    EXPECT_FALSE(zmu::board::sysctl_find("zrmos/options").has_value());
    // SysGlobal may be null after a refused load, so both reads fall back to 0. If it exists, its
    // count must stand still over the 20 ms.
    const std::uint32_t samples = SysGlobal != nullptr ? SysGlobal->samplecount : 0;
    b.RunForMs(20);
    EXPECT_EQ(SysGlobal != nullptr ? SysGlobal->samplecount : 0, samples) << "no sample runs";
}

// The load reserves the dual-port RAM and the board's register region and the unload gives
// them back; a dual-port RAM that another driver holds is reported and the load goes on.
TEST(DeviceRegistration, TheDualPortRamIsReservedAndABusyOneOnlyReported) {
    constexpr std::uint64_t kRamp = 0xFF000000, kRegion = 0x1C000000;
    {
        Board b({{"NumberAxis", "2"}});
        ASSERT_EQ(b.Load(), 0);
        EXPECT_EQ(zmu::board::mem_region_owner(kRamp), "axrt - RAMP");
        // The last byte of a 64 KiB range; together with the first byte it shows that the whole
        // range is reserved. The next check does the same for the end of the 1 MiB register
        // region.
        EXPECT_EQ(zmu::board::mem_region_owner(kRamp + 0xFFFF), "axrt - RAMP");
        EXPECT_EQ(zmu::board::mem_region_owner(kRegion + 0xFFFFF), "ZMU-7100 / QLX-5108");
        EXPECT_FALSE(b.Logged("RAMP busy"));
        b.Unload();
        EXPECT_FALSE(zmu::board::mem_region_owner(kRamp).has_value());
        EXPECT_FALSE(zmu::board::mem_region_owner(kRegion).has_value());
    }
    // Holding 0x100 bytes in the middle is enough to refuse the whole range: the check on kRamp
    // below finds no owner at its start either.
    ASSERT_TRUE(zmu::board::request_mem_region(kRamp + 0x8000, 0x100, "other"));
    {
        Board b({{"NumberAxis", "2"}});
        ASSERT_EQ(b.Load(), 0);
        EXPECT_TRUE(b.Logged("axrt: RAMP busy (ff000000)!\n"));
        EXPECT_EQ(zmu::board::mem_region_owner(kRamp + 0x8000), "other");
        EXPECT_FALSE(zmu::board::mem_region_owner(kRamp).has_value());
        b.Unload();
        // The unload must not release a region the load never obtained, so the other owner is
        // still there.
        EXPECT_EQ(zmu::board::mem_region_owner(kRamp + 0x8000), "other");
    }
    zmu::board::release_mem_region(kRamp + 0x8000, 0x100);
}

// Request 3 waits for the board semaphore interruptibly: a signal to the waiting caller ends it
// with -512 (ERESTARTSYS) and leaves the caller's int as it was; a free semaphore is taken and
// given back at once.
TEST_F(Device, TheSemaphoreRequestWaitsInterruptibly) {
    zmu::board::File f;
    ASSERT_EQ(Open(f, 0), 0);
    zmu::board::Semaphore* semaphore = axrt_board_semaphore(0);
    ASSERT_NE(semaphore, nullptr);
    // Taken in a context of its own, so the request below finds the count at 0 and has to wait.
    ASSERT_TRUE(b.Run([&] { semaphore->down(); }, ContextKind::Service));  // held by another
    std::int32_t word = 0x5A5A;
    long r = 1;
    // Spawned instead of run to its end, so the test can go on and signal the request while it
    // waits.
    zmu::board::Context& waiter = b.kernel().spawn("request", ContextKind::DevicePath, [&] {
        r = fops->ioctl(f, axrt::kSemaphoreRequest, std::as_writable_bytes(std::span(&word, 1)));
    });
    b.RunForMs(10);
    EXPECT_EQ(r, 1) << "still waiting";
    waiter.send_signal();
    // Limits the wait to one second of board time, so a request that ignores the signal fails the
    // test instead of holding it up.
    ASSERT_TRUE(b.kernel().run_until_done(waiter, b.kernel().now_ns() + 1'000'000'000));
    EXPECT_EQ(r, -512);
    EXPECT_EQ(word, 0x5A5A);
    ASSERT_TRUE(b.Run([&] { semaphore->up(); }, ContextKind::Service));
    EXPECT_EQ(Ioctl(f, axrt::kSemaphoreRequest, word), 0);
    EXPECT_EQ(word, 0);
    // The count is back at 1, which shows that the request returned the semaphore it had taken.
    EXPECT_EQ(semaphore->count(), 1u);
    Release(f);
}

TEST_F(Device, OpenTakesMinorsBelowSixteenThatHaveABoard) {
    struct Case {
        unsigned minor;
        int result;
    };
    // Only minor 0 has a board. Minors 1 to 15 pass the range check and then fail with -ENODEV;
    // from 16 on the open gives -ENOMEM and logs the message.
    for (const Case c : {Case{0, 0}, Case{1, -ENODEV}, Case{7, -ENODEV}, Case{15, -ENODEV},
                         Case{16, -ENOMEM}, Case{255, -ENOMEM}}) {
        // Cleared for each minor, so a message from an earlier open is not counted for this one.
        b.log->clear();
        zmu::board::File f;
        EXPECT_EQ(Open(f, c.minor), c.result) << "minor " << c.minor;
        EXPECT_EQ(b.Logged("axrt: Invalid File Type!\n"), c.minor >= 16) << "minor " << c.minor;
        if (c.result == 0) Release(f);
        // Holds on both paths: after a refused open nothing was attached, and after a release
        // nothing is left.
        EXPECT_EQ(f.private_data, nullptr);
    }
}

TEST_F(Device, ReadGivesTheModeTextToABufferOfTwentyFourBytes) {
    zmu::board::File f;
    ASSERT_EQ(Open(f, 0), 0);
    // The text has 23 characters and its terminating zero makes 24. A larger buffer still gets 24
    // bytes, while one of 23 gets none rather than a cut text.
    for (std::size_t size : {std::size_t{24}, std::size_t{100}, std::size_t{23}, std::size_t{0}}) {
        std::vector<std::byte> buffer(size, std::byte{0x5A});
        long n = -1;
        b.Run([&] { n = fops->read(f, buffer); }, ContextKind::DevicePath);
        EXPECT_EQ(n, size >= 24 ? 24 : 0) << size;
        if (size >= 24) {
            EXPECT_EQ(std::memcmp(buffer.data(), "\r\naxrt mode: use dmesg!", 24), 0);
        }
    }
    Release(f);
}

TEST_F(Device, RequestsAnswerWithTheirRecords) {
    zmu::board::File f;
    ASSERT_EQ(Open(f, 0), 0);

    axrt::BoardInfo info;
    // Fills the record with a pattern, so a word the request leaves unwritten fails even where 0
    // is expected.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(Ioctl(f, axrt::kBoardInfoRequest, info), 0);
    EXPECT_EQ(info.word[0], 100);
    EXPECT_EQ(info.word[1], 0);
    EXPECT_EQ(info.word[2], 50000000);
    EXPECT_EQ(info.word[3], 0);  // the memory pool: the board window, at physical 0
    // The place of the device structure, given as an offset into the board window rather than as a
    // process address.
    EXPECT_EQ(info.word[4], pMxiDevAxrt - BoardWindow().data());
    EXPECT_EQ(static_cast<std::uint32_t>(info.word[5]), 0x7F000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(info.word[6]), 0x3C000000u);
    EXPECT_EQ(info.word[7], 0);
    EXPECT_EQ(info.word[8], static_cast<std::int32_t>(BoardWindow().size()));
    EXPECT_EQ(info.word[9], 112648);
    EXPECT_EQ(info.word[10], 65536);
    EXPECT_EQ(info.word[11], 1048576);
    for (int i = 12; i < 17; ++i) EXPECT_EQ(info.word[i], 0) << i;

    struct RegionCase {
        std::int32_t region;
        std::int64_t address;
        std::int32_t size;
    };
    // Rows 0 to 3 match the board information above: region 2, for example, has the address of
    // word 5 and the size of word 10. An unknown region such as 7 or -1 is not an error; the
    // request returns 0 and answers with address and size 0.
    const RegionCase regions[] = {
        {0, 0, static_cast<std::int32_t>(BoardWindow().size())},
        {1, pMxiDevAxrt - BoardWindow().data(), 112648},
        {2, 0x7F000000, 65536},
        {3, 0x3C000000, 1048576},
        // The scanner and cam buffers: their window offsets.
        {4, static_cast<std::int64_t>(zmu::tasks::zrmos_scanbuffer_get_ptr() & 0x7FFFFFFFu),
         static_cast<std::int32_t>(zmu::tasks::zrmos_scanbuffer_get_size())},
        {5, static_cast<std::int64_t>(zmu::tasks::zrmos_elcambuffer_get_ptr() & 0x7FFFFFFFu),
         static_cast<std::int32_t>(zmu::tasks::zrmos_elcambuffer_get_size())},
        {7, 0, 0},
        {-1, 0, 0},
    };
    for (const RegionCase& c : regions) {
        // The presets 0x11 and 0x22 make sure that an answer of 0 was really written.
        axrt::Region r{c.region, 0x11, 0x22};
        EXPECT_EQ(Ioctl(f, axrt::kRegionRequest, r), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(r.address), static_cast<std::uint32_t>(c.address))
            << c.region;
        EXPECT_EQ(r.size, c.size) << c.region;
    }

    // Starts at 7, which is neither answer expected below, so the request has to overwrite it.
    std::int32_t word = 7;
    EXPECT_EQ(Ioctl(f, axrt::kTimerRunsRequest, word), 0);
    EXPECT_EQ(word, 1);
    word = 7;
    EXPECT_EQ(Ioctl(f, axrt::kSemaphoreRequest, word), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(IoctlEmpty(f, axrt::kTerminalRequest), 0);
    EXPECT_EQ(Ioctl(f, axrt::kIntInRequest, word), 0);
    for (std::uint32_t nr : {7u, 8u, 9u})
        EXPECT_EQ(IoctlEmpty(f, axrt::Request(axrt::kDirNone, nr, 0)), 0);
    EXPECT_EQ(IoctlEmpty(f, axrt::Request(axrt::kDirNone, 22, 0)), -ENOTTY);
    EXPECT_EQ(IoctlEmpty(f, 0x20007401u), -ENOTTY);  // type 't'
    EXPECT_EQ(IoctlEmpty(f, axrt::Request(axrt::kDirRead, 1, 0)),
              -EFAULT);  // no room for the record
    Release(f);
}

TEST_F(Device, TimeChecksUseTheCallersSlotsAndTheBusyWaitTakesItsTime) {
    zmu::board::File f;
    ASSERT_EQ(Open(f, 0), 0);
    // The fields are the time in microseconds, the slot, 1 to store the present time or 0 to
    // compare with it, and the result, preset to 9 to show that it is written.
    axrt::TimeCheck t{1000, 3, 1, 9};
    EXPECT_EQ(Ioctl(f, axrt::kTimeCheckRequest, t), 0);
    EXPECT_EQ(t.result, 0);  // stored
    t = {1000, 3, 0, 9};
    EXPECT_EQ(Ioctl(f, axrt::kTimeCheckRequest, t), 0);
    EXPECT_EQ(t.result, 0);  // not yet 1000 µs
    // Two milliseconds are 2000 µs of board time, past the 1000 µs asked for, so the next
    // comparison on slot 3 answers 1.
    b.RunForMs(2);
    t = {1000, 3, 0, 9};
    EXPECT_EQ(Ioctl(f, axrt::kTimeCheckRequest, t), 0);
    EXPECT_EQ(t.result, 1);
    t = {0, 10, 1, 9};
    EXPECT_EQ(Ioctl(f, axrt::kTimeCheckRequest, t), 0);
    EXPECT_EQ(t.result, 0);  // no slot 10

    // 250000 µs: two steps of 100000 and one of 50000, in board time.
    const std::int64_t before = b.kernel().now_ns();
    std::int32_t us = 250000;
    EXPECT_EQ(Ioctl(f, axrt::kBusyWaitRequest, us), 0);
    const std::int64_t waited = b.kernel().now_ns() - before;
    EXPECT_GE(waited, 250'000'000);
    // Allows less than 1 ms on top of the 250 ms, so an extra step of 50000 µs would be noticed.
    EXPECT_LT(waited, 251'000'000);
    Release(f);
}

TEST_F(Device, MappingsOfPrivateMemoryAndRegistersAreRefused) {
    zmu::board::File f;
    ASSERT_EQ(Open(f, 0), 0);
    // The addresses of regions 0, 2 and 3 from the region request.
    for (std::uint64_t physical :
         {std::uint64_t{0}, std::uint64_t{0x7F000000}, std::uint64_t{0x3C000000}}) {
        zmu::board::VmArea area;
        area.physical = physical;
        area.length = 4096;
        int r = 1;
        b.Run([&] { r = fops->mmap(f, area); }, ContextKind::DevicePath);
        // This board's memory is private to the test process: nothing can be handed out.
        EXPECT_EQ(r, -EAGAIN) << physical;
        // The area is marked before the mapping is refused: each one is uncached, and io is set
        // for the two addresses other than 0.
        EXPECT_TRUE(area.uncached);
        EXPECT_EQ(area.io, physical != 0);
    }
    Release(f);
}

// ---- The axis snapshot on the device path ----

std::int32_t DeviceCommand(Board& b, std::int32_t command, std::int32_t axis) {
    // The axis has to be in the device memory before the command runs, because it is not part of
    // the request words.
    std::memcpy(pMxiDevAxrt + 4, &axis, sizeof axis);
    // The second word returns the command's status; 99 shows that the 0 checked below was written.
    std::int32_t request[2] = {command, 99};
    int r = 1;
    b.Run([&] { r = zrmos_mxi_command(request); }, ContextKind::DevicePath);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(request[1], 0);
    std::int32_t result;
    // The result word repeats the command number on success and is -1 when the command is refused.
    // Any record follows 4 bytes later.
    std::memcpy(&result, pMxiDevAxrt + zmu::wire::kAxrtResultOffset, sizeof result);
    return result;
}

TEST_F(Device, CommandEightyFiveOnTheDevicePathGivesTheSnapshot) {
    axiscom[2].kp = 1.5;
    axiscom[2].jac.val = 2.5;
    axiscom[2].gf.val = 3.5;
    GdC[2].axst = 0x1234;
    // lp and aux get values other than 0 on purpose: the snapshot reports both as 0 whatever the
    // axis holds.
    GdC[2].lp = 99.0;
    GdC[2].aux = 98.0;
    // The snapshot gives rp divided by rpfactor, here 40.0 / 4.0 = 10.0.
    GdC[2].rp = 40.0;
    GdC[2].rpfactor = 4.0;
    ZmuStatus->cycletimemax = 77;
    // Overwrites the record area first, so the gaps and zero fields checked below must have been
    // written by the command.
    std::memset(pMxiDevAxrt + zmu::wire::kAxrtResultOffset + 4, 0x5A, sizeof(axrt::Tsrp));
    ASSERT_EQ(DeviceCommand(b, cmd::rdap, 2), cmd::rdap);
    axrt::Tsrp t;
    std::memcpy(&t, pMxiDevAxrt + zmu::wire::kAxrtResultOffset + 4, sizeof t);
    EXPECT_EQ(t.an, 2);
    EXPECT_EQ(t.gap4, 0);
    EXPECT_EQ(t.kp, 1.5);
    EXPECT_EQ(t.jac, 2.5);
    EXPECT_EQ(t.gf, 3.5);
    EXPECT_EQ(t.rp, 10.0);
    EXPECT_EQ(t.lp, 0.0);
    EXPECT_EQ(t.aux, 0.0);
    EXPECT_EQ(t.axst, 0x1234);
    EXPECT_EQ(t.cycletimemax, 77);
    EXPECT_EQ(t.zero240, 0);
    EXPECT_EQ(t.gap244, 0);

    EXPECT_EQ(DeviceCommand(b, cmd::rdap, 4), -1);  // four axes: 0..3
    EXPECT_TRUE(b.Logged("mxi: command 85 refused: axis 4\n"));
    EXPECT_EQ(DeviceCommand(b, cmd::rdap, -1), -1);
}

// ---- The status tree ----

TEST_F(Device, TheStatusTreeHasItsEntriesWithTheirTextsAndModes) {
    GdC[0].axst = 0;  // the start found the flash without a parameter block
    // Entries count from A01, so index 1 is A02. This status reads as a configuration error, while
    // the 0 of A01 does not.
    GdC[1].axst = 0x0201;
    GdC[2].motortype = 3;
    GdC[3].motortype = 111;
    // The reference axis is held as an index, so 1 appears as A02 in the motor type text of A04.
    axiscom[3].ssvl.uden = 1;
    struct Case {
        const char* path;
        std::string text;
    };
    const Case cases[] = {
        {"zrmos/attributes/number_axis", "4\n"},
        {"zrmos/attributes/sample_time", "1000\n"},
        {"zrmos/axis/A01/motortype", "Servo\n"},
        {"zrmos/axis/A02/axis_status", "0x0201\n"},
        {"zrmos/axis/A02/configuration_error", "yes\n"},
        {"zrmos/axis/A01/configuration_error", "no\n"},
        {"zrmos/axis/A03/motortype", "unknown (3)\n"},
        {"zrmos/axis/A04/motortype", "EtherCAT - sim - csv (reference axis A02)\n"},
        {"zrmos/fpga/boardtype", "03.00\n"},
        {"zrmos/fpga/epm", "00.00\n"},
        {"zrmos/options", std::string(kVersionName) + "\n"},
        {"zrmos/status/sysfile_loaded", "0\n"},
        {"zrmos/version/build", std::string(kVersionBuild) + "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Entry(c.path), c.text) << c.path;
    EXPECT_FALSE(Entry("zrmos/axis/A05/motortype").has_value());
    ASSERT_TRUE(Entry("zrmos/fpga/cyclone").has_value());
    // Only the length is checked, as the content is not fixed here.
    EXPECT_EQ(Entry("zrmos/fpga/cyclone")->size(), 10u);

    // Every directory of the tree is 0555; the writable entries are 0644.
    for (const zmu::board::CtlNode& n : zmu::board::sysctl_list()) {
        if (n.directory) {
            EXPECT_EQ(n.mode, 0555u) << n.path;
            continue;
        }
        const bool writable =
            n.path == "zrmos/attributes/number_axis" || n.path == "zrmos/attributes/sample_time" ||
            n.path == "zrmos/status/sysfile_loaded" || n.path.starts_with("zrmos/status/timer/");
        EXPECT_EQ(n.mode, writable ? 0644u : 0444u) << n.path;
    }
}

TEST_F(Device, TimerEntriesAreComputedAtEachReadAndResetByOne) {
    // The entry prints minimum, current, maximum and mean in that order; four different numbers
    // would reveal a swap.
    ZmuStatus->cycletimemin = 3;
    ZmuStatus->cycletime = 5;
    ZmuStatus->cycletimemax = 9;
    ZmuStatus->cycletimemean = 6;
    EXPECT_EQ(Entry("zrmos/status/timer/isr"), "3 5 9 6\n");
    // A short buffer cuts the text after four characters, and a length of 0 gives an empty text
    // rather than an error.
    EXPECT_EQ(Entry("zrmos/status/timer/isr", 4), "3 5 ");
    EXPECT_EQ(Entry("zrmos/status/timer/isr", 0), "");

    b.RunForMs(3000);  // the sample period statistics run from sample 2003 on
    ZmuStatus->timeouts = 5;
    const std::string jitter = *Entry("zrmos/status/timer/jitter");
    // Only the number 1 resets. Any other number and text that is no number are refused, and the
    // counters keep their values.
    EXPECT_EQ(Write("zrmos/status/timer/jitter", "2"), -EINVAL);
    EXPECT_EQ(Write("zrmos/status/timer/jitter", "x"), -EINVAL);
    EXPECT_EQ(ZmuStatus->timeouts, 5u);
    // Returns the full length written, so the newline counts too. The hexadecimal form below is
    // accepted as 1 and returns 3.
    EXPECT_EQ(Write("zrmos/status/timer/jitter", "1\n"), 2);
    EXPECT_EQ(ZmuStatus->timeouts, 0u);
    EXPECT_EQ(ZmuStatus->sampleperiodmax, 0u);
    // The minimum restarts at the largest signed 32-bit value and the maximum at 0.
    EXPECT_EQ(ZmuStatus->sampleperiodmin, 0x7fffffffu);

    // Writing to the isr entry resets the timer differences, a different pair from the sample
    // periods behind jitter.
    TimerDiffMax = 1234;
    EXPECT_EQ(Write("zrmos/status/timer/isr", "0x1"), 3);
    EXPECT_EQ(TimerDiffMax, 0u);
    EXPECT_EQ(TimerDiffMin, 0x7fffffffu);
}

TEST_F(Device, WritesOfTheAttributesTakeOnlyValuesInTheirRange) {
    struct Case {
        const char* path;
        const char* text;
        long result;
        std::int32_t value;
    };
    // The rows run in order on one loaded board, so value carries over: four refusals leave 4
    // axes, then "3" is taken. An accepted write returns the length of its text, for example 3 for
    // "500".
    const Case cases[] = {
        {"zrmos/attributes/number_axis", "27", -EINVAL, 4},
        {"zrmos/attributes/number_axis", "0", -EINVAL, 4},
        {"zrmos/attributes/number_axis", "-3", -EINVAL, 4},
        {"zrmos/attributes/number_axis", "4x", -EINVAL, 4},
        {"zrmos/attributes/number_axis", "3", 1, 3},
        {"zrmos/attributes/sample_time", "99", -EINVAL, 1000},
        {"zrmos/attributes/sample_time", "5001", -EINVAL, 1000},
        {"zrmos/attributes/sample_time", "500", 3, 500},
        {"zrmos/status/sysfile_loaded", "2", -EINVAL, 0},
        {"zrmos/status/sysfile_loaded", "1", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Write(c.path, c.text), c.result) << c.path << " " << c.text;
        // Read back after refused writes too, which shows that they changed nothing.
        EXPECT_EQ(Entry(c.path), std::to_string(c.value) + "\n") << c.path << " " << c.text;
    }
    // Puts the sample time back after the accepted write of 500.
    SysGlobal->sampletime = 1000;
    EXPECT_EQ(Write("zrmos/options", "x"), -EPERM);
}

}  // namespace
