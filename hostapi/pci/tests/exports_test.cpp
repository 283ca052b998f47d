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

#include "zmu/win/version_note.h"

namespace {

// The names between "global:" and "local:" of the version script, comments left out.
std::set<std::string> ScriptNames() {
    std::ifstream f(ZMUT5_MAP);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    for (std::size_t open; (open = text.find("/*")) != std::string::npos;)
        text.erase(open, text.find("*/", open) + 2 - open);
    const std::size_t from = text.find("global:") + 7;
    std::replace(text.begin(), text.end(), ';', ' ');
    std::istringstream words(text.substr(from, text.find("local:") - from));
    std::set<std::string> names;
    for (std::string w; words >> w;) names.insert(w);
    return names;
}

std::set<std::string> DefinedDynamicSymbols(std::string* kinds) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + ZMUT5_LIBRARY;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return names;
    std::array<char, 512> line;
    while (std::fgets(line.data(), line.size(), p) != nullptr) {
        std::istringstream in(line.data());
        std::string address, kind, symbol;
        if (in >> address >> kind >> symbol) {
            names.insert(symbol);
            *kinds += kind;
        }
    }
    pclose(p);
    return names;
}

TEST(Zmut5Exports, ExactlyTheListedPlainCNames) {
    const std::set<std::string> listed = ScriptNames();
    std::string kinds;
    const std::set<std::string> exported = DefinedDynamicSymbols(&kinds);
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
    } expected[] = {
        {"FileVersion", ZMUT5_VERSION}, {"OriginalFileName", "libzmut5.so"}, {"InternalName", "zmut5"}};
    for (const auto& e : expected) {
        const std::string* value = note->find(e.key);
        ASSERT_NE(value, nullptr) << e.key;
        EXPECT_EQ(*value, e.value);
    }
}

}  // namespace
