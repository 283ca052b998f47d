// Host memory objects through resources: the address table (300), single values (301 to 308) and
// the scanner's unread data (82) copied through the board's window onto host memory, here the
// simulated board's window over a block of "host memory" that straddles a 128 MiB boundary.
#include "zmu/tasks/hostmem.h"

#include <cstring>
#include <vector>

#include "task_fixture.h"
#include "zmu/board/iomap.h"
#include "zmu/simboard/hostwindows.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/resource.h"
#include "zmu/tasks/scanner.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;

// The block is 0x2000 bytes long and ends at 0x08000FFF, so the boundary at 0x08000000 lies in its
// middle, at offset 0x1000.
constexpr std::uint32_t kHostBase = 0x07FFF000;  // bus address of the block

class Block : public zmu::simboard::HostMemory {
  public:
    std::uint8_t* at(std::uint32_t bus, std::uint32_t length) override {
        // The sum is formed in 64 bits so that a high address plus a length cannot wrap to a small
        // number. A range may end exactly at the block's end: 0x08000FFC with length 4 gives
        // 0x1FFC + 4 = 0x2000 and passes.
        if (bus < kHostBase || std::uint64_t{bus} - kHostBase + length > bytes.size())
            return nullptr;
        return bytes.data() + (bus - kHostBase);
    }
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x2000, 0xEE);
};

struct HostRig : Rig {
    HostRig() : window(block), pcic(window) {
        zmu::board::map_registers(zmu::simboard::kHostWindowAddress, window);
        zmu::board::map_registers(zmu::simboard::kPciControllerAddress, pcic);
        ResourceObjListInit();
        // The table is global and would otherwise carry addresses from one test into the next.
        std::memset(zmu::tasks::HostMemPhysAdr, 0, sizeof zmu::tasks::HostMemPhysAdr);
    }
    // The body runs before the members are destroyed, so both register ranges are unmapped while
    // their objects still exist.
    ~HostRig() {
        ResourceObjListExit();
        zmu::board::unmap_registers(pcic);
        zmu::board::unmap_registers(window);
    }
    std::int32_t Access(std::int32_t at, std::int32_t dt, std::int32_t dn, std::int32_t i,
                        std::int32_t si, void* v) {
        ATDescriptor d{0, at, dt, zmu::wire::kBnResource, dn, i, si};
        return HandleATDescriptor(&d, v, 8, 1);
    }
    // The order of these members matters: the window is built on the block and the controller on
    // the window.
    Block block;
    zmu::simboard::HostMemoryWindow window;
    zmu::simboard::PciControllerRegs pcic;
};

TEST(HostMemory, ValuesThroughTheAddressTable) {
    HostRig rig;
    std::uint8_t v[8] = {};
    EXPECT_EQ(rig.Access(1, 3, 304, 0, 2, v), 1) << "no address in the table";
    std::int32_t address = static_cast<std::int32_t>(kHostBase + 0x100);
    ASSERT_EQ(rig.Access(2, 3, 300, 0, 2, &address), 4);
    EXPECT_EQ(zmu::tasks::HostMemPhysAdr[2], kHostBase + 0x100);
    std::int32_t word = 0x12345678;
    ASSERT_EQ(rig.Access(2, 3, 304, 8, 2, &word), 4);
    std::uint32_t got;
    std::memcpy(&got, rig.block.bytes.data() + 0x108, 4);
    EXPECT_EQ(got, 0x12345678u);
    double d = 0;
    // The eight bytes from offset 0x108 are the word just written, as the low half, and untouched
    // 0xEE filler as the high half. The answer is 4 as for a single word, so it is not a byte
    // count.
    ASSERT_EQ(rig.Access(1, 4, 308, 8, 2, &d), 4);
    std::uint64_t raw;
    std::memcpy(&raw, &d, 8);
    EXPECT_EQ(raw, 0xEEEEEEEE12345678ull);
    // Index 9 is offset 0x109, the second byte of 0x12345678 in little-endian order.
    std::int32_t byte = 0;
    ASSERT_EQ(rig.Access(1, 3, 301, 9, 2, &byte), 4);
    EXPECT_EQ(byte, 0x56);
    EXPECT_EQ(rig.Access(2, 3, 300, 0, 64, &address), 16) << "beyond the table";
}

TEST(HostMemory, UnreadScannerDataAcrossTheWrapAndTheWindowBoundary) {
    HostRig rig;
    zmu::tasks::ListScanObjects = new zmu::tasks::ListScanObj(100);
    std::uint8_t v[8];
    ATDescriptor ci{0, 1, 3, zmu::wire::kBnResource, 12, 0, 0};
    ASSERT_EQ(HandleATDescriptor(&ci, v, 8, 1), 4);
    // The channel refers to the CI object by the handle that the call above put into its
    // descriptor, so the object has to be created first.
    ATDescriptor ch{0, 3, 3, zmu::wire::kBnScanner, 1, 1, ci.handle};
    ASSERT_EQ(HandleATDescriptor(&ch, v, 8, 1), 4);
    auto control = [](std::int32_t i, std::int32_t value) {
        ATDescriptor d{0, 2, 3, zmu::wire::kBnScanner, 0, i, 0};
        return HandleATDescriptor(&d, &value, sizeof value, 1);
    };
    ASSERT_EQ(control(7, 0), 4);
    ASSERT_EQ(control(2, 1), 4);
    ASSERT_EQ(control(3, 1), 4);
    // 25 records fill the ring; 10 are taken; 10 more wrap: 60 bytes before the wrap mark, 40
    // after.
    for (std::int32_t k = 0; k < 25; ++k) {
        // The value is the record's own number, which lets the copy be checked for order and gaps.
        MxiDev->CI[0] = k;
        PerformScanCycle();
    }
    ASSERT_EQ(control(22, 40), 4);
    for (std::int32_t k = 25; k < 35; ++k) {
        MxiDev->CI[0] = k;
        PerformScanCycle();
    }
    ASSERT_NE(zmu::tasks::ListScanObjects->WrapMark(), 0u);
    // The target is 0x07FFFFEC: records 10 to 14 go below the boundary and the other 80 bytes
    // above it. The ring's wrap comes after 60 bytes, so the two breaks fall at different places
    // in the copy.
    const std::uint32_t target = 0x08000000 - 20;  // the copy crosses the 128 MiB boundary
    std::int32_t copied = -1;
    ASSERT_EQ(rig.Access(1, 3, 82, static_cast<std::int32_t>(target), 1000, &copied), 4);
    EXPECT_EQ(copied, 100);
    for (std::int32_t k = 0; k < 25; ++k) {
        std::int32_t got;
        std::memcpy(&got, rig.block.bytes.data() + (target - kHostBase) + 4 * k, 4);
        EXPECT_EQ(got, 10 + k) << "record " << k;
    }
    EXPECT_EQ(zmu::tasks::ListScanObjects->freebytes, 100) << "the buffer is empty";
    EXPECT_EQ(zmu::tasks::ListScanObjects->WrapMark(), 0u);
    ScannerObjListExit();
}

}  // namespace
}  // namespace tasks_test
