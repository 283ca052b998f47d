// The system-variable table: one row per name and family, the words of the common parameters
// as gcncp lays them out, host commands the dispatcher knows, and the numbers a row yields.
#include "zmu/wire/sysvars.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "zmu/wire/commands.h"
#include "zmu/wire/gcncp.h"

namespace zmu::wire::sysvar {
namespace {

// Guards the table kVars from two sides: the first three tests walk the whole table for rules that
// bind its rows, and the later ones look up single rows and pin what they yield. The walks name no
// variable, so a new row is covered once it is in the table. Lookups go through Find at run time
// or Named in a constant expression, and ReadNumbers and WriteNumbers turn a row into the triple
// that is compared.
TEST(SysVars, OneRowPerNameAndFamily) {
    std::set<std::pair<std::string, Family>> seen;
    for (const Var& v : kVars)
        EXPECT_TRUE(seen.insert({std::string(v.name), v.family}).second) << v.name;
}

TEST(SysVars, WordsAreTheirOwnOffsetOrReadOnly) {
    for (const Var& v : kVars) {
        if (v.reach != Reach::Word) continue;
        EXPECT_EQ(v.scope, Scope::Controller) << v.name;
        // One offset serves both directions; kNone as the write side marks a word that can only be
        // read.
        EXPECT_TRUE(v.write == v.read || v.write == kNone) << v.name;
        // A default gcncp is enough, because only whether the offset resolves matters here, not
        // the value found there.
        EXPECT_TRUE(LoadGcncpInt(gcncp{}, static_cast<std::uint32_t>(v.read)).has_value())
            << v.name;
    }
}

TEST(SysVars, HostCommandsAreKnownToTheDispatcher) {
    for (const Var& v : kVars)
        for (std::int32_t n : {v.hostRead, v.hostWrite}) {
            // Zero means the row has no host command for that direction, so there is nothing to
            // look up.
            if (n == 0) continue;
            EXPECT_TRUE(FindCommand(n).has_value()) << v.name << " " << n;
        }
}

TEST(SysVars, NumbersOfARow) {
    struct Case {
        std::string_view name;
        Numbers reads;
        Numbers writes;
    };
    const Case cases[] = {
        {"jtvl", {cmd::rdjtvl, 200, 0}, {cmd::wrjtvl, 0, 0}},
        {"backlash", {2080, 2079, 0}, {2078, 0, 0}},
        {"zerooffset", {cmd::rdZeroOffset, 2050, 0}, {cmd::szpa, 2051, 0}},
        {"TRTVL", {cmd::rdtrtvl, 0, 0}, {cmd::wrtrtvl, 0, 0}},
        {"NOA", {0, 0, 0}, {0, 0, 0}},
        {"ptp", {cmd::rdptp, 2064, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Var* v = Find(c.name);
        // Stops the test before the null pointer would be dereferenced below.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(ReadNumbers(*v), c.reads) << c.name;
        EXPECT_EQ(WriteNumbers(*v), c.writes) << c.name;
    }
}

TEST(SysVars, JogEndVelocity) {
    // constexpr forces the lookup to happen while compiling.
    constexpr const Var& v = Named("jtvl");
    EXPECT_EQ(v.type, Type::Double);
    EXPECT_EQ(v.scope, Scope::Axis);
    EXPECT_EQ(v.reach, Reach::Number);
    EXPECT_EQ(v.unit, "axis unit/s");
    EXPECT_EQ(v.family, Family::Every);
}

TEST(SysVars, FamiliesSpellingANameAlikeKeepTheFirstRowsCommands) {
    const Var* first = Find("lpndx");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->family, Family::Zmu7);
    EXPECT_EQ(first->write, 110);
    EXPECT_EQ(Find("nosuchname"), nullptr);
}

}  // namespace
}  // namespace zmu::wire::sysvar
