// parmake: writes a default SYSTEM.DAT (and AXDE.DAT for the older models) into the current
// directory.
#include <cstdio>
#include <string_view>
#include <vector>

#include "zmu/sysdata/parmake.h"
#include "zmu/files/output_check.h"

namespace {

// --help (or -h) is no word of the generator's: it gets the usage and what the words do.
int Help() {
    std::printf(
        "usage: parmake [WORD]...\n"
        "Writes a default system-data file system.dat (and AXDE.DAT for the ZMU7T and the\n"
        "ZMU9) into the current directory: one model word (default ZMU7100), one motor-set\n"
        "word, and the other words below, in any order and any case. Exit 0 when written,\n"
        "1 after the usage text or when a file exists (OVW overwrites it).\n\n"
        "%.*s",
        static_cast<int>(zmu::sysdata::ParmakeUsageText().size()),
        zmu::sysdata::ParmakeUsageText().data());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("parmake");
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    for (std::string_view w : words)
        if (w == "--help" || w == "-h") return Help();
    const int code = zmu::sysdata::RunParmake(words, ".", stdout, stderr);
    std::fflush(stdout);
    // The fixed usage text names no word; say which one was not understood.
    if (const auto unknown = zmu::sysdata::UnknownParmakeWord(words); unknown && code == 1)
        std::fprintf(stderr, "parmake: unknown word '%.*s'\n", static_cast<int>(unknown->size()),
                     unknown->data());
    return code;
}
