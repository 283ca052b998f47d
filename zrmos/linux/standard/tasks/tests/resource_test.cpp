// Resource objects through the object interface (object type 1000): the locations of the
// resources, the data types, the index checks that keep every access inside its record, the
// indirect resources and the handles of the two callers.
#include "zmu/tasks/resource.h"

#include <cstring>
#include <vector>

#include "task_fixture.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/sync.h"
#include "zmu/wire/sysglobal.h"

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;
using zmu::wire::GdC;

struct ResRig : Rig {
    ResRig() : records(3) {
        base = records.data();
        zmu::tasks::TaskRecords r = zmu::tasks::TaskRecordsOf();
        r.axes = &base;
        r.sysglobal = &sysglobal;
        zmu::tasks::TaskAttach(r, zmu::tasks::TaskServicesOf());
        for (int i = 0; i < 3; ++i) {
            records[i].an = i;
            records[i].dpfactor = records[i].rpfactor = 1.0;
        }
        zmu::tasks::SyncReset();
        ResourceObjListInit();
    }
    ~ResRig() { ResourceObjListExit(); }

    // One access of the host (caller 1) with `bytes` of room.
    std::int32_t Access(std::int32_t at, std::int32_t dt, std::int32_t dn, std::int32_t i,
                        std::int32_t si, void* value, std::size_t bytes, std::int32_t caller = 1) {
        last = {0, at, dt, zmu::wire::kBnResource, dn, i, si};
        return HandleATDescriptor(&last, value, bytes, caller);
    }
    std::int32_t ReadInt(std::int32_t dn, std::int32_t i, std::int32_t& v, std::int32_t si = 0) {
        v = -7;
        return Access(1, 3, dn, i, si, &v, sizeof v);
    }
    std::int32_t WriteInt(std::int32_t dn, std::int32_t i, std::int32_t v, std::int32_t si = 0) {
        return Access(2, 3, dn, i, si, &v, sizeof v);
    }

    std::vector<GdC> records;
    GdC* base = nullptr;
    zmu::wire::SysGlobal sysglobal{};
    ATDescriptor last{};
};

std::int32_t WordAt(const GdC& g, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&g) + offset, 4);
    return v;
}

TEST(Resource, LocationsOfTheTable) {
    ResRig rig;
    rig.records[1].axst = 0x2003;
    MxiDev->CI[17] = 4711;
    MxiDev->CD[999] = 2.5;
    GdNcs[2].tskline = 321;
    std::int32_t v = 0;
    EXPECT_EQ(rig.ReadInt(3, 1, v), 4);
    EXPECT_EQ(v, 0x2003);
    EXPECT_EQ(rig.ReadInt(12, 17, v), 4);
    EXPECT_EQ(v, 4711);
    EXPECT_EQ(rig.ReadInt(24, 2, v), 4);
    EXPECT_EQ(v, 321);
    double d = 0;
    EXPECT_EQ(rig.Access(1, 4, 13, 999, 0, &d, sizeof d), 4);
    EXPECT_EQ(d, 2.5);
    // DN 100 with I 5: word 3724 of axis 1.
    EXPECT_EQ(rig.WriteInt(100, 5, 99), 4);
    EXPECT_EQ(WordAt(rig.records[1], 3724), 99);
    // Gear factor 3 of axis 2, SI 4: 4136 + 120 * 4 + 8 * 3.
    d = 1.25;
    EXPECT_EQ(rig.Access(2, 4, 203, 2, 4, &d, sizeof d), 4);
    double g = 0;
    std::memcpy(&g, reinterpret_cast<const std::uint8_t*>(&rig.records[2]) + 4136 + 480 + 24, 8);
    EXPECT_EQ(g, 1.25);
    // Writes reach the records: CI, CD, a 16-bit write into the low half only.
    EXPECT_EQ(rig.WriteInt(12, 0, -5), 4);
    EXPECT_EQ(MxiDev->CI[0], -5);
    rig.records[0].digi = 0x12345678;
    std::int32_t half = 0xABCD;
    EXPECT_EQ(rig.Access(2, 2, 4, 0, 0, &half, sizeof half), 4);
    EXPECT_EQ(static_cast<std::uint32_t>(rig.records[0].digi), 0x1234ABCDu);
    EXPECT_EQ(rig.Access(1, 2, 4, 0, 0, &v, sizeof v), 4);
    EXPECT_EQ(v, 0xABCD);
    // The read-only resource.
    EXPECT_EQ(rig.WriteInt(92, 0, 1), 1);
}

TEST(Resource, IndicesOutsideTheTablesAreRefused) {
    ResRig rig;
    const std::uint32_t before = zmu::tasks::HandleTableUsed();
    const struct {
        std::int32_t at, dn, i, si, answer;
    } cases[] = {
        {2, 13, 1000, 0, 16}, {1, 12, -1, 0, 16},   {1, 3, 3, 0, 2048},   {2, 3, 26, 0, 2048},
        {1, 24, 4, 0, 16},    {2, 200, 15, 0, 16},  {2, 214, 0, 15, 16},  {1, 16, 0, 6, 16},
        {1, 100, 8, 0, 16},   {2, 7000, 2, 3, 2048}, {2, 91, 3, 0, 2048}, {1, 88, 5, 0, 2048},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(rig.Access(c.at, 3, c.dn, c.i, c.si, &v, sizeof v), c.answer)
            << "DN " << c.dn << " I " << c.i << " SI " << c.si;
        EXPECT_EQ(rig.last.handle, 0);
    }
    EXPECT_EQ(zmu::tasks::HandleTableUsed(), before) << "no object made for a refused access";
}

TEST(Resource, DataTypesAndBlocks) {
    ResRig rig;
    MxiDev->CD[3] = 1.5;
    std::uint8_t v[16] = {};
    // DT 9 reads 8 bytes; a DT 9 write is refused; DT 3 of a double gives its low word.
    EXPECT_EQ(rig.Access(1, 9, 13, 3, 0, v, 8), 4);
    double d;
    std::memcpy(&d, v, 8);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(rig.Access(2, 9, 13, 3, 0, v, 8), 64);
    std::int32_t low = -1;
    EXPECT_EQ(rig.Access(1, 3, 13, 3, 0, &low, 4), 4);
    std::int32_t expect_low;
    std::memcpy(&expect_low, &MxiDev->CD[3], 4);
    EXPECT_EQ(low, expect_low);
    EXPECT_EQ(rig.Access(1, 7, 13, 3, 0, v, 8), 64);
    // A block of SI bytes: only into a buffer that holds it.
    char text[64] = {};
    EXPECT_EQ(rig.Access(1, 8, 13000, 0, 20, text, sizeof text), 4);
    EXPECT_EQ(std::string(text, 8), "ZMU-7100");
    EXPECT_EQ(rig.Access(1, 8, 13000, 0, 200, text, sizeof text), 16) << "beyond the text";
    EXPECT_EQ(rig.Access(1, 8, 12, 0, 100, v, 8), 16) << "beyond the caller's 8 bytes";
    EXPECT_EQ(rig.Access(1, 8, 12, 998, 12, text, sizeof text), 16) << "beyond the CI area";
}

TEST(Resource, IndirectResources) {
    ResRig rig;
    // DN 89: eight values, the ninth refused, a negative value empties the list.
    for (std::int32_t k = 0; k < 8; ++k) EXPECT_EQ(rig.WriteInt(89, 1, 10 + k), 4);
    EXPECT_EQ(rig.WriteInt(89, 1, 18), 16);
    EXPECT_EQ(WordAt(rig.records[1], 2948), 8);
    EXPECT_EQ(WordAt(rig.records[1], 2952 + 4 * 7), 17);
    EXPECT_EQ(rig.WriteInt(89, 1, -1), 4);
    EXPECT_EQ(WordAt(rig.records[1], 2948), 0);
    // DN 91 takes -2..2 only.
    EXPECT_EQ(rig.WriteInt(91, 0, 3), 16);
    EXPECT_EQ(rig.WriteInt(91, 0, -2), 4);
    // DN 103 clears its axst bit.
    rig.records[2].axst = 0x100000 | 0x2000;
    EXPECT_EQ(rig.WriteInt(103, 2, 5), 4);
    EXPECT_EQ(rig.records[2].axst, 0x2000u);
    EXPECT_EQ(WordAt(rig.records[2], 1968), 5);
    // The synchronisation parameters: I the parameter, SI the axis.
    EXPECT_EQ(rig.WriteInt(7000, 2, 0, 1), 4);
    std::int32_t v = -1;
    EXPECT_EQ(rig.ReadInt(7000, 2, v, 1), 4);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(rig.WriteInt(7000, 1, 1, 0), 16) << "an axis coupled to itself";
    EXPECT_EQ(rig.WriteInt(7000, 1, 1, 1), 4);
    EXPECT_EQ(zmu::tasks::SyncBlockOf(1)->state, 1);
    // A system variable, row I.
    double d = 0;
    EXPECT_EQ(rig.Access(1, 4, 1, 2, 0, &d, sizeof d), 4);
    // Unknown numbers, DN 0 reads.
    EXPECT_EQ(rig.ReadInt(4999, 0, v), 1);
    EXPECT_EQ(rig.ReadInt(0, 0, v), 1);
    EXPECT_EQ(v, 0);
}

TEST(Resource, HandlesOfTheTwoCallers) {
    ResRig rig;
    std::int32_t v = 0;
    ASSERT_EQ(rig.ReadInt(3, 0, v), 4);
    ATDescriptor host = rig.last;
    ASSERT_NE(host.handle, 0);
    ASSERT_EQ(rig.ReadInt(3, 0, v), 4);
    EXPECT_EQ(rig.last.handle, host.handle) << "the same object serves the same descriptor";
    // Through the handle; a task may not use the host's handle.
    rig.records[0].axst = 5;
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 1), 4);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 0), 512);
    // The sample cycle's write through a handle.
    ATDescriptor ci{0, 2, 3, zmu::wire::kBnResource, 12, 40, 0};
    std::int32_t one = 1;
    ASSERT_EQ(HandleATDescriptor(&ci, &one, sizeof one, 1), 4);
    std::int32_t seven = 7;
    EXPECT_EQ(zmu::tasks::hResourceWriteIOByHandle(ci.handle, &seven), 4);
    EXPECT_EQ(MxiDev->CI[40], 7);
    EXPECT_EQ(zmu::tasks::hResourceWriteIOByHandle(0x12345, &seven), 512);
    // Clean of the host's list: the handle is refused.
    ATDescriptor clean{0, 2, 3, zmu::wire::kBnResource, 0, 1, 0};
    std::int32_t two = 2;
    EXPECT_EQ(HandleATDescriptor(&clean, &two, sizeof two, 1), 16);
    ASSERT_EQ(HandleATDescriptor(&clean, &one, sizeof one, 1), 4);
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 1), 512);
    EXPECT_TRUE(rig.Logged("No valid Handle (0x"));
}

}  // namespace
}  // namespace tasks_test
