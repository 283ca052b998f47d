/*
 * Slashes are turned before the drive letter is dropped, so C:\inc\a.h becomes /inc/a.h and c:a.h
 * becomes a.h.
 */
#include "sourcename.h"

namespace zmu::compiler {

namespace {

constexpr bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string NormalizeSourceName(std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.size() >= 2 && IsDriveLetter(n[0]) && n[1] == ':') n.erase(0, 2);
    return n;
}

}  // namespace zmu::compiler
