// libzmut5.so exports exactly the names of its version script, as plain C symbols, and carries
// its version note.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zmu/host/testing/exports.h"
#include "zmu/win/version_note.h"

namespace {

using zmu::host::testing::DefinedDynamicSymbols;
using zmu::host::testing::ScriptNames;

TEST(Zmut5Exports, ExactlyTheListedPlainCNames) {
    const std::set<std::string> listed = ScriptNames(ZMUT5_MAP);
    std::string kinds;
    const std::set<std::string> exported = DefinedDynamicSymbols(ZMUT5_LIBRARY, &kinds);
    ASSERT_EQ(listed.size(), 393u);
    EXPECT_EQ(exported, listed);
    for (const std::string& s : exported) EXPECT_NE(s.rfind("_Z", 0), 0u) << s;  // no C++ names
    // Functions are text; PciCardsFound is the one variable.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'T'), 392);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'B'), 1);
}

TEST(Zmut5Exports, TheLibraryCarriesItsVersionNote) {
    const auto note = zmu::win::read_version_note(ZMUT5_LIBRARY);
    ASSERT_TRUE(note.has_value());
    const struct {
        const char* key;
        const char* value;
    } expected[] = {{"FileVersion", ZMUT5_VERSION},
                    {"OriginalFileName", "libzmut5.so"},
                    {"InternalName", "zmut5"}};
    for (const auto& e : expected) {
        const std::string* value = note->find(e.key);
        ASSERT_NE(value, nullptr) << e.key;
        EXPECT_EQ(*value, e.value);
    }
}

}  // namespace
