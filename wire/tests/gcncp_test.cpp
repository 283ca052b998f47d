// The task-visible words of gcncp: system-variable table, the TRJERK/pir overlap, and the
// checked access by offset that task code uses.
#include "zmu/wire/gcncp.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <set>
#include <string_view>

namespace zmu::wire {
namespace {

TEST(GcncpSysVars, EveryEntryNamesItsField) {
    struct Named {
        std::string_view name;
        std::size_t offset;
        std::size_t size;
    };
#define NAMED(f)                                 \
    Named {                                      \
#f, offsetof(gcncp, f), sizeof(gcncp::f) \
    }
    const Named fields[] = {
        NAMED(TRAC),
        NAMED(TRVL),
        NAMED(TRTVL),
        NAMED(PHI),
        NAMED(DTCA1),
        NAMED(DTCA2),
        NAMED(DTCA3),
        NAMED(PN1),
        NAMED(PN2),
        NAMED(PN3),
        NAMED(TROVR),
        NAMED(LST),
        NAMED(LET),
        NAMED(PU),
        NAMED(TU),
        NAMED(NOA),
        NAMED(SSFP),
        NAMED(OSVERSION),
        NAMED(MODEREG),
        NAMED(AXSEL),
        NAMED(NFRAX),
        NAMED(ERRORREG),
        NAMED(splineblocksize),
        NAMED(EXPANDSAMPLETIME),
        NAMED(RADIUS),
        NAMED(NUMPARAM),
        NAMED(BOARDTYPE),
        NAMED(TRJERK),
        NAMED(dtv0),
        NAMED(dtv1),
        NAMED(TROVRST),
        NAMED(CUTVELCFG),
        NAMED(IPOLMODE),
        NAMED(SHORTPROFILE),
    };
#undef NAMED
    for (const Named& field : fields) {
        const auto var = FindGcncpSysVar(field.name);
        ASSERT_TRUE(var.has_value()) << field.name;
        EXPECT_EQ(var->offset, field.offset) << field.name;
        EXPECT_EQ(var->type == SysVarType::Double ? 8u : 4u, field.size) << field.name;
    }
    // pir has no member of its own; it is the upper half of TRJERK.
    const auto pir = FindGcncpSysVar("pir");
    ASSERT_TRUE(pir.has_value());
    EXPECT_EQ(pir->offset, 372u);
    EXPECT_EQ(pir->type, SysVarType::Integer);
    EXPECT_EQ(std::size(fields) + 1, kGcncpSysVars.size());
}

TEST(GcncpSysVars, ReadOnlySet) {
    std::set<std::string_view> readonly;
    for (const auto& var : kGcncpSysVars) {
        if (var.readonly) readonly.insert(var.name);
    }
    const std::set<std::string_view> expected{"NOA",       "OSVERSION", "AXSEL", "NUMPARAM",
                                              "BOARDTYPE", "pir",       "dtv0",  "dtv1"};
    EXPECT_EQ(readonly, expected);
    EXPECT_FALSE(FindGcncpSysVar("pathunit").has_value());  // not a system variable
    EXPECT_FALSE(FindGcncpSysVar("trac").has_value());
}

TEST(GcncpOverlap, PirIsTheUpperHalfOfTrjerk) {
    gcncp g{};
    g.set_pir(8);
    EXPECT_EQ(g.pir(), 8);
    EXPECT_EQ(LoadGcncpInt(g, 372), 8);
    EXPECT_EQ(LoadGcncpInt(g, 368), 0);  // the lower half is untouched

    // Task code writing pir by offset is seen by the accessor, and clearing TRJERK (as the
    // initialisation does) clears pir too.
    ASSERT_TRUE(StoreGcncpInt(g, 372, 3));
    EXPECT_EQ(g.pir(), 3);
    g.TRJERK = 0.0;
    EXPECT_EQ(g.pir(), 0);

    // A TRJERK written by a program overwrites pir with its upper half.
    g.TRJERK = 2.0;  // 0x4000000000000000
    EXPECT_EQ(g.pir(), 0x40000000);
}

TEST(GcncpAccess, ByOffsetStaysInsideTheRecord) {
    gcncp g{};
    g.SHORTPROFILE = 5.0;
    g.ecstate = 65543;
    EXPECT_EQ(LoadGcncpDouble(g, 408), 5.0);
    EXPECT_EQ(LoadGcncpInt(g, 468), 65543);

    struct Case {
        std::uint32_t offset;
        bool int_ok;
        bool double_ok;
    };
    const Case cases[] = {
        {0, true, true},
        {464, true, true},   // last double: bytes 464..471
        {465, true, false},  // unaligned offsets are fine, the end is not
        {468, true, false},  // last int32
        {469, false, false},
        {472, false, false},
        {std::numeric_limits<std::uint32_t>::max() - 2, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadGcncpInt(g, c.offset).has_value(), c.int_ok) << c.offset;
        EXPECT_EQ(LoadGcncpDouble(g, c.offset).has_value(), c.double_ok) << c.offset;
        gcncp copy = g;
        EXPECT_EQ(StoreGcncpInt(copy, c.offset, -1), c.int_ok) << c.offset;
        EXPECT_EQ(StoreGcncpDouble(copy, c.offset, 1.5), c.double_ok) << c.offset;
    }
}

}  // namespace
}  // namespace zmu::wire
