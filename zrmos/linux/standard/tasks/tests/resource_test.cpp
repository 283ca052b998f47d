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
#include "zmu/board/iomap.h"
#include "zmu/motion/couplings.h"
#include "zmu/simboard/physbus.h"
#include "zmu/wire/sysglobal.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;
using zmu::wire::GdC;

// Fixture of the resource tests: three axis records of its own stand behind the fake controller's
// record table, and two board services are replaced by recorders. The tests go through Access,
// which leaves the used descriptor in `last`, and then compare the answer with the raw memory of
// the records.
struct ResRig : Rig {
    ResRig() : records(3) {
        // `base` is a reference to the fake's axis pointer, so this assignment redirects the
        // controller to `records`. Whatever reallocates the vector has to assign it again.
        base = records.data();
        fake_motion::ctrlr_records.sysglobal = &sysglobal;
        // The present records and services are copied, changed in single fields and attached again
        // as a whole, so that the fields not named here keep their values.
        zmu::tasks::TaskRecords r = zmu::tasks::TaskRecordsOf();
        r.dac_channel4 = &dac_channel4;
        zmu::tasks::TaskServices s = zmu::tasks::TaskServicesOf();
        s.SetTableIndexToAoTables = [](std::int32_t table, std::int32_t index) {
            board_calls.push_back("ao " + std::to_string(table) + " " + std::to_string(index));
            return index;
        };
        s.sdi_write_mcp = [](int output, std::uint16_t value) {
            board_calls.push_back("mcp " + std::to_string(output) + " " + std::to_string(value));
        };
        // The call list is static and the two reduction words are globals of the motion part. All
        // three outlive a rig, so each rig starts by clearing what the one before it left.
        board_calls.clear();
        vel_reduction = acc_reduction = 0;
        zmu::tasks::TaskAttach(r, s);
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
        // The handle starts at 0 on each access, so the object is looked up by the other fields.
        // The handler puts the handle it found or made into `last`, where a test can take it;
        // after a refusal it is still 0.
        last = {0, at, dt, zmu::wire::kBnResource, dn, i, si};
        return HandleATDescriptor(&last, value, bytes, caller);
    }
    // Reads one int32 (AT 1, DT 3). The result is set to -7 first, so a value the handler did not
    // write cannot pass for a real one, and a 0 after a refused read was put there by the handler.
    std::int32_t ReadInt(std::int32_t dn, std::int32_t i, std::int32_t& v, std::int32_t si = 0) {
        v = -7;
        return Access(1, 3, dn, i, si, &v, sizeof v);
    }
    std::int32_t WriteInt(std::int32_t dn, std::int32_t i, std::int32_t v, std::int32_t si = 0) {
        return Access(2, 3, dn, i, si, &v, sizeof v);
    }

    std::vector<GdC> records;
    GdC*& base = fake_motion::ctrlr_records.gdc;  // the axis records the axis controllers hold
    zmu::wire::SysGlobal sysglobal{};
    // The look-ahead's reduction words of the axis controllers (the fake's).
    std::uint32_t& vel_reduction = zmu::motion::ProfileGlobalsOf().velReduction;
    std::uint32_t& acc_reduction = zmu::motion::ProfileGlobalsOf().accReduction;
    std::int16_t dac_channel4 = 0;
    // Static so that the service lambdas in the constructor can reach it without capturing the
    // rig.
    static inline std::vector<std::string> board_calls;
    ATDescriptor last{};
};

// Reads a word at a byte offset of the record, independent of field names, so a shifted record
// layout shows up as a wrong value. The copy avoids reading through a pointer of another type.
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
    // The upper half 0x1234 must survive the DT 2 write. The halfword then reads back as 0xABCD,
    // not sign-extended, although its top bit is set.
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
    // Taken after the rig is set up, so that the comparison at the end counts just the handles
    // these accesses would have used.
    const std::uint32_t before = zmu::tasks::HandleTableUsed();
    const struct {
        std::int32_t at, dn, i, si, answer;
    } cases[] = {
        {2, 13, 1000, 0, 16}, {1, 12, -1, 0, 16},    {1, 3, 3, 0, 2048},  {2, 3, 26, 0, 2048},
        {1, 24, 4, 0, 16},    {2, 200, 15, 0, 16},   {2, 214, 0, 15, 16}, {1, 16, 0, 6, 16},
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

// Writes of the resources whose index names an axis check it against the number of axes (three
// here) before anything else: 2048 for an index outside, and no object is made. Those that take
// no write (4000, 4001, 11000 to 11005) refuse a good index with 1 only after that check.
TEST(Resource, WritesCheckTheirAxisIndexFirst) {
    ResRig rig;
    const std::uint32_t before = zmu::tasks::HandleTableUsed();
    const std::int32_t indexed[] = {16,   17,    18,    27,    28,    29,    38,   39,
                                    40,   41,    42,    73,    91,    95,    133,  4000,
                                    4001, 11000, 11001, 11002, 11003, 11004, 11005};
    for (const std::int32_t dn : indexed) {
        // 3 is the first index past the three axes, 99 is far outside, and -1 catches a check that
        // tests the upper bound alone.
        for (const std::int32_t i : {3, 99, -1}) {
            double v = 0;
            EXPECT_EQ(rig.Access(2, 3, dn, i, 0, &v, sizeof v), 2048) << "DN " << dn << " I " << i;
            EXPECT_EQ(rig.last.handle, 0);
        }
    }
    EXPECT_EQ(zmu::tasks::HandleTableUsed(), before) << "no object made for a refused write";
    // With axis 2, which exists, the same numbers get past the index check and answer 1, so the
    // 2048 above came from the index and not from the missing write.
    for (const std::int32_t dn : {4000, 4001, 11000, 11003, 11005}) {
        std::int32_t v = 0;
        EXPECT_EQ(rig.WriteInt(dn, 2, v), 1) << "DN " << dn << " has no write";
    }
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
    // The low word of 1.5 is 0, because its set bits all lie in the upper half of the double.
    // Starting from -1 shows that the read really stored that 0.
    std::int32_t low = -1;
    EXPECT_EQ(rig.Access(1, 3, 13, 3, 0, &low, 4), 4);
    std::int32_t expect_low;
    std::memcpy(&expect_low, &MxiDev->CD[3], 4);
    EXPECT_EQ(low, expect_low);
    EXPECT_EQ(rig.Access(1, 7, 13, 3, 0, v, 8), 64);
    // A block of SI bytes: only into a buffer that holds it.
    char text[64] = {};
    // For DT 8, SI is the length in bytes and not an index. A block has to fit both the resource
    // and the caller's room, and the three refusals below break one of these limits at a time.
    EXPECT_EQ(rig.Access(1, 8, 13000, 0, 20, text, sizeof text), 4);
    EXPECT_EQ(std::string(text, 8), "ZMU-7100");
    EXPECT_EQ(rig.Access(1, 8, 13000, 0, 200, text, sizeof text), 16) << "beyond the text";
    EXPECT_EQ(rig.Access(1, 8, 12, 0, 100, v, 8), 16) << "beyond the caller's 8 bytes";
    // Twelve bytes from CI[998] would reach into CI[1000]. The 64-byte buffer could hold them, so
    // the refusal comes from the end of the area.
    EXPECT_EQ(rig.Access(1, 8, 12, 998, 12, text, sizeof text), 16) << "beyond the CI area";
}

TEST(Resource, IndirectResources) {
    ResRig rig;
    // DN 89: eight values, the ninth refused, a negative value empties the list.
    for (std::int32_t k = 0; k < 8; ++k) EXPECT_EQ(rig.WriteInt(89, 1, 10 + k), 4);
    // The refused ninth value must leave the list as it was: the count word at 2948 stays 8, and
    // the eighth value, 10 + 7 = 17, stays at 2952 + 28 = 2980.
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
    // The start value was 0x102000. Just the bit 0x100000 goes and 0x2000 stays, so the write must
    // not replace the whole status word.
    EXPECT_EQ(rig.records[2].axst, 0x2000u);
    EXPECT_EQ(WordAt(rig.records[2], 1968), 5);
    // The synchronisation parameters: I the parameter, SI the axis.
    EXPECT_EQ(rig.WriteInt(7000, 2, 0, 1), 4);
    std::int32_t v = -1;
    EXPECT_EQ(rig.ReadInt(7000, 2, v, 1), 4);
    EXPECT_EQ(v, 0);
    // The same value 1 goes to parameter 1 of axis 0 here and of axis 1 in the next line. Axis 1
    // is accepted, and its block then shows state 1.
    EXPECT_EQ(rig.WriteInt(7000, 1, 1, 0), 16) << "an axis coupled to itself";
    EXPECT_EQ(rig.WriteInt(7000, 1, 1, 1), 4);
    EXPECT_EQ(zmu::tasks::SyncBlockOf(1)->state, 1);
    // A system variable, row I.
    sysvars[{13, 2}] = 4.5;
    double d = 0;
    EXPECT_EQ(rig.Access(1, 4, 1, 2, 0, &d, sizeof d), 4);
    EXPECT_EQ(d, 4.5);
    // Unknown numbers, DN 0 reads.
    EXPECT_EQ(rig.ReadInt(4999, 0, v), 1);
    EXPECT_EQ(rig.ReadInt(0, 0, v), 1);
    // ReadInt had set v to -7, so this 0 was written by the refused read: a caller gets 0 and not
    // its old contents.
    EXPECT_EQ(v, 0);
}

// DN 135: the cam that drives axis I (-1 while none does), as the couplings' registry says, so
// that a host can tell a slave left coupled without touching the cam objects; an axis the
// controller does not have is refused.
TEST(Resource, TheCamThatDrivesAnAxis) {
    ResRig rig;
    // Minimal coupling that reports cam 4 driven by master axis 0. The two other methods are empty
    // because the test asks only which cam drives the axis.
    struct Cam final : zmu::motion::AxisCoupling {
        void Step(GdC&) override {}
        std::int32_t Drives(int, std::int32_t* master) const override {
            if (master != nullptr) *master = 0;
            return 4;
        }
        void AxisReset(GdC&) override {}
    } cam;
    zmu::motion::CouplingBind(1, &cam);
    std::int32_t v = 0;
    EXPECT_EQ(rig.ReadInt(135, 1, v), 4);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(rig.ReadInt(135, 0, v), 4);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(rig.ReadInt(135, 3, v), kResAxisIndex);
    // The registry was given the address of a local object, so the binding has to be taken back
    // before the test returns. The reads after it also show that the answer falls back to -1.
    zmu::motion::CouplingBind(1, nullptr);
    EXPECT_EQ(rig.ReadInt(135, 1, v), 4);
    EXPECT_EQ(v, -1);
}

TEST(Resource, HandlesOfTheTwoCallers) {
    ResRig rig;
    std::int32_t v = 0;
    ASSERT_EQ(rig.ReadInt(3, 0, v), 4);
    // Kept as a copy, since the next access through the rig overwrites `last` and starts again
    // with handle 0.
    ATDescriptor host = rig.last;
    ASSERT_NE(host.handle, 0);
    ASSERT_EQ(rig.ReadInt(3, 0, v), 4);
    EXPECT_EQ(rig.last.handle, host.handle) << "the same object serves the same descriptor";
    // Through the handle; a task may not use the host's handle.
    rig.records[0].axst = 5;
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 1), 4);
    EXPECT_EQ(v, 5);
    // The same descriptor that has just worked for the host (caller 1) answers 512 for caller 0: a
    // handle counts only for the caller it was made for.
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 0), 512);
    // The sample cycle's write through a handle.
    ATDescriptor ci{0, 2, 3, zmu::wire::kBnResource, 12, 40, 0};
    std::int32_t one = 1;
    ASSERT_EQ(HandleATDescriptor(&ci, &one, sizeof one, 1), 4);
    std::int32_t seven = 7;
    // This path gets no descriptor, just the handle and the data, so the target CI[40] comes from
    // the object that the access above made.
    EXPECT_EQ(zmu::tasks::hResourceWriteIOByHandle(ci.handle, &seven), 4);
    EXPECT_EQ(MxiDev->CI[40], 7);
    EXPECT_EQ(zmu::tasks::hResourceWriteIOByHandle(0x12345, &seven), 512);
    // Clean of the host's list: the handle is refused.
    ATDescriptor clean{0, 2, 3, zmu::wire::kBnResource, 0, 1, 0};
    std::int32_t two = 2;
    // The clean command (DN 0, I 1) takes the value 1. A 2 is refused with 16, and after the
    // accepted 1 the old host handle answers 512.
    EXPECT_EQ(HandleATDescriptor(&clean, &two, sizeof two, 1), 16);
    ASSERT_EQ(HandleATDescriptor(&clean, &one, sizeof one, 1), 4);
    EXPECT_EQ(HandleATDescriptor(&host, &v, sizeof v, 1), 512);
    EXPECT_TRUE(rig.Logged("No valid Handle (0x"));
}

// The resources with a location, by the byte offsets of their records: each row is read and
// written through its number and compared with the raw bytes there.
enum class Rec { axis, cncp, sysglobal, task, status };

// Gives the start of the record that a table row refers to. Axis and task rows use entry 1,
// because the test accesses each row with I 1; the other records exist once. The caller adds the
// byte offset.
std::uint8_t* RecordBytes(ResRig& rig, Rec r) {
    const zmu::motion::CtrlrRecords& t = zmu::motion::CtrlrRecordsOf();
    switch (r) {
        case Rec::axis:
            return reinterpret_cast<std::uint8_t*>(&rig.records[1]);
        case Rec::cncp:
            return reinterpret_cast<std::uint8_t*>(t.cncp);
        case Rec::sysglobal:
            return reinterpret_cast<std::uint8_t*>(&rig.sysglobal);
        case Rec::task:
            return reinterpret_cast<std::uint8_t*>(&GdNcs[1]);
        case Rec::status:
            return reinterpret_cast<std::uint8_t*>(t.status);
    }
    return nullptr;
}

TEST(Resource, EveryLocatedRowAtItsByteOffset) {
    ResRig rig;
    // Offsets are in bytes from the start of the record. A row is writable unless it says
    // otherwise, which here is DN 92 alone.
    const struct {
        std::int32_t dn;
        Rec rec;
        std::size_t offset;
        bool writable = true;
    } rows[] = {
        {3, Rec::axis, 36},          {4, Rec::axis, 12},          {5, Rec::status, 20},
        {6, Rec::axis, 4},           {17, Rec::axis, 1392},       {18, Rec::axis, 1400},
        {19, Rec::cncp, 336},        {20, Rec::cncp, 376},        {21, Rec::cncp, 384},
        {22, Rec::cncp, 372},        {24, Rec::task, 76},         {26, Rec::axis, 0},
        {28, Rec::axis, 276},        {29, Rec::axis, 272},        {32, Rec::axis, 1560},
        {33, Rec::axis, 312},        {43, Rec::axis, 8},          {60, Rec::cncp, 340},
        {61, Rec::cncp, 344},        {62, Rec::sysglobal, 784},   {63, Rec::sysglobal, 788},
        {68, Rec::axis, 1524},       {69, Rec::axis, 1484},       {70, Rec::task, 10332},
        {71, Rec::axis, 116},        {72, Rec::axis, 236},        {76, Rec::axis, 1912},
        {77, Rec::axis, 1916},       {92, Rec::cncp, 404, false}, {95, Rec::axis, 1956},
        {96, Rec::axis, 2640},       {97, Rec::cncp, 288},        {98, Rec::cncp, 296},
        {99, Rec::cncp, 348},        {106, Rec::axis, 4024},      {107, Rec::axis, 4028},
        {119, Rec::axis, 3384},      {124, Rec::cncp, 332},       {125, Rec::cncp, 320},
        {133, Rec::axis, 2912},      {134, Rec::sysglobal, 904},  {7001, Rec::sysglobal, 876},
        {7002, Rec::sysglobal, 884}, {7003, Rec::sysglobal, 880},
    };
    for (const auto& r : rows) {
        std::uint8_t* bytes = RecordBytes(rig, r.rec);
        // The DN is part of the pattern, for example 0x5A000003 for DN 3, so a row that reads the
        // word of another row fails. The write uses a second pattern, which a read-only row must
        // not let through.
        const std::int32_t stored = 0x5A000000 + r.dn;
        std::memcpy(bytes + r.offset, &stored, 4);
        std::int32_t v = 0;
        EXPECT_EQ(rig.ReadInt(r.dn, 1, v), 4) << "DN " << r.dn;
        EXPECT_EQ(v, stored) << "DN " << r.dn;
        EXPECT_EQ(rig.WriteInt(r.dn, 1, 0x3C000000 + r.dn), r.writable ? 4 : 1) << "DN " << r.dn;
        std::int32_t now = 0;
        std::memcpy(&now, bytes + r.offset, 4);
        EXPECT_EQ(now, r.writable ? 0x3C000000 + r.dn : stored) << "DN " << r.dn;
    }
    // The indexed rows: DN 16 by SI, DN 100 by I, the gear factors by DN and SI.
    double d = 3.5;
    // DN 16 holds six doubles from byte 4088, and SI 5 is the last, at 4128. The gear factors
    // begin right behind it at 4136, which is why SI 6 has to be refused.
    EXPECT_EQ(rig.Access(2, 4, 16, 1, 5, &d, sizeof d), 4);
    double at = 0;
    std::memcpy(&at, reinterpret_cast<const std::uint8_t*>(&rig.records[1]) + 4088 + 40, 8);
    EXPECT_EQ(at, 3.5);
    // The last gear factor of the last row: 4136 + 1680 + 112 = 5928.
    EXPECT_EQ(rig.Access(2, 4, 214, 1, 14, &d, sizeof d), 4);
    std::memcpy(
        &at, reinterpret_cast<const std::uint8_t*>(&rig.records[1]) + 4136 + 120 * 14 + 8 * 14, 8);
    EXPECT_EQ(at, 3.5);
    EXPECT_EQ(rig.WriteInt(100, 7, 77), 4);
    EXPECT_EQ(WordAt(rig.records[1], 3732), 77);
}

TEST(Resource, LookAheadWordsAndBoardRegisters) {
    ResRig rig;
    // Plain memory plays the registers: each vector is mapped at a board address, and the test
    // looks at its bytes directly. The vectors and blocks must outlive the mapping, so both are
    // unmapped at the end.
    std::vector<std::uint8_t> fpga(0x1000), cpld(16);
    zmu::simboard::MemBlock fpga_block(fpga), cpld_block(cpld);
    ASSERT_TRUE(zmu::board::map_registers(0xBBF00000, fpga_block));
    ASSERT_TRUE(zmu::board::map_registers(0xBC000000, cpld_block));
    rig.vel_reduction = 0x5;
    rig.acc_reduction = 0x3;
    std::int32_t v = 0;
    EXPECT_EQ(rig.ReadInt(93, 0, v), 4);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(rig.ReadInt(94, 0, v), 4);
    EXPECT_EQ(v, 3);
    const struct {
        std::int32_t dn;
        std::vector<std::uint8_t>& bytes;
        std::size_t offset;
    } regs[] = {{64, fpga, 2}, {122, cpld, 0}, {123, cpld, 2}};
    double d = 0;
    for (const auto& r : regs) {
        // Each DN is below 256, so the high byte stays 0x12 and the low byte is the DN: DN 64
        // writes 0x1240.
        std::int32_t value = 0x1200 + r.dn;
        EXPECT_EQ(rig.Access(2, 2, r.dn, 0, 0, &value, sizeof value), 4) << "DN " << r.dn;
        EXPECT_EQ(r.bytes[r.offset] | r.bytes[r.offset + 1] << 8, 0x1200 + r.dn) << "DN " << r.dn;
        // The low byte is changed behind the resource's back. Reading 0x1234 afterwards shows that
        // the value comes from the register and not from a copy of the last write.
        r.bytes[r.offset] = 0x34;
        EXPECT_EQ(rig.Access(1, 2, r.dn, 0, 0, &v, sizeof v), 4);
        EXPECT_EQ(v, 0x1234) << "DN " << r.dn;
        EXPECT_EQ(rig.Access(1, 4, r.dn, 0, 0, &d, sizeof d), 64) << "DN " << r.dn;
    }
    // DN 101: the new value is taken once, and the motor-output word of the axis is cleared.
    rig.records[1].digi = 0x80000 | 0x21;
    rig.records[1].encreg = zmu::wire::RegRef32(0x200);
    fpga[0x206] = 0xEF;
    fpga[0x207] = 0xBE;
    // The first read returns the word with bit 0x80000 still set and then clears it, leaving 0x21.
    // With the bit gone the second read answers 2. The motor output, 0xBEEF before, lies 6 bytes
    // behind the axis's register base at 0x200.
    EXPECT_EQ(rig.ReadInt(101, 1, v), 4);
    EXPECT_EQ(v, 0x80021);
    EXPECT_EQ(rig.records[1].digi, 0x21);
    EXPECT_EQ(fpga[0x206] | fpga[0x207] << 8, 0);
    EXPECT_EQ(rig.ReadInt(101, 1, v), 2);
    zmu::board::unmap_registers(cpld_block);
    zmu::board::unmap_registers(fpga_block);
}

TEST(Resource, BoardConfigurationDisplay) {
    ResRig rig;
    std::vector<std::uint8_t> regs(0x200);
    zmu::simboard::MemBlock pcic(regs);
    ASSERT_TRUE(zmu::board::map_registers(0xFF1FD000, pcic));
    const struct {
        std::int32_t ci;
        std::uint32_t reg;
    } words[] = {{302, 0x170}, {307, 0x14C}, {313, 0x140}, {304, 0x13C}, {305, 0x138}, {308, 0x16C},
                 {309, 0x168}, {310, 0x124}, {311, 0x120}, {314, 0x154}, {315, 0x150}};
    for (const auto& w : words) {
        // The register offset is part of the value, so CI[302] must end up as 0xA0000170. A
        // swapped pair in the table would be noticed.
        const std::uint32_t v = 0xA0000000u + w.reg;
        std::memcpy(&regs[w.reg], &v, 4);
    }
    std::int32_t v = 7;
    EXPECT_EQ(rig.ReadInt(120, 1, v), 4);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(rig.ReadInt(120, 0, v, 1), 4);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(rig.ReadInt(120, 0, v), 4);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(MxiDev->CI[300], MxiDev->pcicfgpos);
    EXPECT_EQ(MxiDev->CI[301], MxiDev->pcicfgsize);
    for (const auto& w : words)
        EXPECT_EQ(static_cast<std::uint32_t>(MxiDev->CI[w.ci]), 0xA0000000u + w.reg)
            << "CI " << w.ci;
    zmu::board::unmap_registers(pcic);
}

// The indirect rows: which system variable each resource reads and writes, with row I.
TEST(Resource, IndirectRowsCallTheirSystemVariables) {
    ResRig rig;
    // The fake system variables log each call as kind, number and row. Each read must cause
    // exactly one call, so the log is cleared before every access.
    const struct {
        std::int32_t dn;
        const char* call;
    } reads[] = {
        {1, "rd 13 1"},     {2, "rd 12 1"},     {7, "rd 2006 1"},   {8, "rd 2011 1"},
        {9, "rd 15 1"},     {10, "rd 2005 1"},  {11, "rd 105 1"},   {14, "rd 100 1"},
        {15, "rd 109 1"},   {23, "rd 2063 1"},  {25, "rd 2076 1"},  {27, "rd 2079 1"},
        {30, "rd 2081 1"},  {31, "rd 2083 1"},  {36, "rd 2049 1"},  {37, "rd 2031 1"},
        {38, "rd 2093 1"},  {39, "rd 2094 1"},  {40, "rd 2096 1"},  {41, "rd 2099 1"},
        {42, "rd 2602 1"},  {73, "rd 2091 1"},  {102, "rd 3000 1"}, {112, "rd 3016 1"},
        {130, "rd 2610 1"}, {131, "rd 2612 1"}, {132, "rd 2614 1"}, {105, "rb 3002 1"},
        {111, "rb 3014 1"}, {121, "rb 3018 1"},
    };
    for (const auto& r : reads) {
        sysvar_calls.clear();
        double d = 0;
        EXPECT_EQ(rig.Access(1, 4, r.dn, 1, 0, &d, sizeof d), 4) << "DN " << r.dn;
        ASSERT_EQ(sysvar_calls.size(), 1u) << "DN " << r.dn;
        EXPECT_EQ(sysvar_calls[0], r.call) << "DN " << r.dn;
    }
    // Reading and writing one resource may use different variables: DN 27 reads 2079 but writes
    // 2078, while DN 38 uses 2093 for both.
    const struct {
        std::int32_t dn;
        const char* call;
    } writes[] = {
        {27, "wd 2078 1"},  {38, "wd 2093 1"}, {39, "wd 2094 1"},  {40, "wd 2095 1"},
        {41, "wd 2098 1"},  {42, "wd 2601 1"}, {130, "wd 2609 1"}, {131, "wd 2611 1"},
        {132, "wd 2613 1"}, {73, "wd 2092 1"}, {105, "wb 3001 1"}, {111, "wb 3015 1"},
    };
    for (const auto& w : writes) {
        sysvar_calls.clear();
        double d = 1.0;
        EXPECT_EQ(rig.Access(2, 4, w.dn, 1, 0, &d, sizeof d), 4) << "DN " << w.dn;
        ASSERT_FALSE(sysvar_calls.empty()) << "DN " << w.dn;
        // Compares just the start of the last entry, because the log of a write may go on after
        // the row number and other calls may come before it.
        EXPECT_EQ(sysvar_calls.back().rfind(w.call, 0), 0u)
            << sysvar_calls.back() << " for DN " << w.dn;
    }
    // Words of the axis record and of SysGlobal.
    const struct {
        std::int32_t dn;
        std::size_t offset;
    } words[] = {{88, 2948},  {103, 1968}, {104, 1972}, {108, 2568},
                 {109, 1976}, {110, 2864}, {118, 2560}};
    for (const auto& w : words) {
        const std::int32_t stored = 0x4B000000 + w.dn;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&rig.records[2]) + w.offset, &stored, 4);
        std::int32_t v = 0;
        EXPECT_EQ(rig.ReadInt(w.dn, 2, v), 4) << "DN " << w.dn;
        EXPECT_EQ(v, stored) << "DN " << w.dn;
    }
    const std::int32_t dinv = 0x1357;
    // DN 79 reads a table of words in SysGlobal that starts at byte 396; I 2 is the word at 404.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rig.sysglobal) + 396 + 4 * 2, &dinv, 4);
    std::int32_t v = 0;
    EXPECT_EQ(rig.ReadInt(79, 2, v), 4);
    EXPECT_EQ(v, dinv);
}

// The board outputs the resources write: D/A channel 4, the motor command values by I, the
// analog-output table index.
TEST(Resource, BoardOutputWrites) {
    ResRig rig;
    rig.axes = 8;
    rig.records.resize(8);
    // Growing the vector may move the records, so the controller's pointer has to follow before
    // the next access. Eight axes are needed because the cases below write to axis 7.
    rig.base = rig.records.data();
    // The channel holds 16 bits, so 0x12345 arrives as 0x2345.
    EXPECT_EQ(rig.WriteInt(83, 0, 0x12345), 4);
    EXPECT_EQ(rig.dac_channel4, 0x2345);
    const struct {
        std::int32_t i, value;
        const char* effect;  // "axis" (word 3516 of axis I), "dac", a bus call, or "" (nothing)
    } cases[] = {
        {0, 0x1FFFF, "axis"},   {2, 7, "axis"},      {3, 0x4321, "dac"},
        {4, 9, "axis"},         {7, 10, "axis"},     {8, 11, ""},
        {9, -2, "mcp 9 65534"}, {11, 5, "mcp 11 5"}, {12, 6, ""},
    };
    for (const auto& c : cases) {
        ResRig::board_calls.clear();
        rig.dac_channel4 = 0;
        // Marks every axis, so that a write which should go elsewhere, or nowhere, is noticed if
        // it touches any of the records.
        for (GdC& g : rig.records) g.dacval = -1;
        EXPECT_EQ(rig.WriteInt(87, c.i, c.value), 4) << "I " << c.i;
        const std::string effect = c.effect;
        if (effect == "axis") {
            EXPECT_EQ(rig.records[c.i].dacval, c.value & 0xFFFF) << "I " << c.i;
        } else if (effect == "dac") {
            EXPECT_EQ(rig.dac_channel4, c.value) << "I " << c.i;
        } else if (!effect.empty()) {
            ASSERT_EQ(ResRig::board_calls.size(), 1u) << "I " << c.i;
            EXPECT_EQ(ResRig::board_calls[0], effect);
        }
        if (effect != "axis") {
            for (const GdC& g : rig.records) EXPECT_EQ(g.dacval, -1) << "I " << c.i;
        }
        if (effect.rfind("mcp", 0) != 0) {
            EXPECT_TRUE(ResRig::board_calls.empty()) << "I " << c.i;
        }
    }
    ResRig::board_calls.clear();
    EXPECT_EQ(rig.WriteInt(108, 2, 3), 4);
    ASSERT_EQ(ResRig::board_calls.size(), 1u);
    EXPECT_EQ(ResRig::board_calls[0], "ao 2 3");
}

}  // namespace
}  // namespace tasks_test
