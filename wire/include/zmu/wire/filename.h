// Names of files in the controller's file folder, as the host sends them (commands 3019 and
// 3023): one rule for both sides, so that a name the host library accepts is one the controller
// takes and the controller refuses everything that could leave its folder.
//
// A name is 1 to 255 characters of [A-Za-z0-9._-]; "." and ".." are refused (so are "/", "\\"
// and every other character).
#pragma once

#include <cstddef>
#include <string_view>

namespace zmu::wire {

inline constexpr std::size_t kControllerFileNameMax = 255;

// The longest word of a command line the controller runs (command 3021): the host's one-word
// forms "COMMAND>/tmp/NAME" must keep within it, which bounds the name of their output file.
inline constexpr std::size_t kCommandLineWordMax = 87;

constexpr bool IsControllerFileNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

constexpr bool IsControllerFileName(std::string_view name) {
    if (name.empty() || name.size() > kControllerFileNameMax) return false;
    if (name == "." || name == "..") return false;
    for (char c : name)
        if (!IsControllerFileNameChar(c)) return false;
    return true;
}

static_assert(IsControllerFileName("boot.txt"));
static_assert(!IsControllerFileName("../x"));
static_assert(!IsControllerFileName(".."));
static_assert(!IsControllerFileName("a/b"));
static_assert(!IsControllerFileName("a\\b"));
static_assert(!IsControllerFileName(""));

}  // namespace zmu::wire
