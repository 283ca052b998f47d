// parmake: writes a default SYSTEM.DAT (and AXDE.DAT for the older models) into the current
// directory.
#include <cstdio>
#include <string_view>
#include <vector>

#include "zmu/sysdata/parmake.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const int code = zmu::sysdata::RunParmake(words, ".", stdout);
    std::fflush(stdout);
    // The fixed usage text names no word; say which one was not understood.
    if (const auto unknown = zmu::sysdata::UnknownParmakeWord(words); unknown && code == 1)
        std::fprintf(stderr, "parmake: unknown word '%.*s'\n", static_cast<int>(unknown->size()), unknown->data());
    return code;
}
