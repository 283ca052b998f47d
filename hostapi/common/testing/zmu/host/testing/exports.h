// What a host library exports: the names of its version script and the dynamic symbols the
// library file defines, for the export-list tests of every host library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zmu::host::testing {

// The names between "global:" and "local:" of a version script, comments left out.
inline std::set<std::string> ScriptNames(const char* map) {
    std::ifstream f(map);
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

// The dynamic symbols `library` defines (`nm -D --defined-only`); with `kinds`, the symbol kind
// letter of each is appended there ('T' text, 'B' data, ...).
inline std::set<std::string> DefinedDynamicSymbols(const char* library,
                                                   std::string* kinds = nullptr) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + library;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return names;
    std::array<char, 512> line;
    while (std::fgets(line.data(), line.size(), p) != nullptr) {
        std::istringstream in(line.data());
        std::string address, kind, symbol;
        if (in >> address >> kind >> symbol) {
            names.insert(symbol);
            if (kinds != nullptr) *kinds += kind;
        }
    }
    pclose(p);
    return names;
}

}  // namespace zmu::host::testing
