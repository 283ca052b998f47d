// datmigr: converts the SYSTEM.DAT in the current directory to a newer format version.
#include <cstdio>
#include <string_view>
#include <vector>

#include "zmu/sysdata/datmigr.h"
#include "zmu/files/output_check.h"

namespace {

// --help (or -h) is no option of the converter's: it gets the usage and what the options do.
int Help() {
    const std::string_view legacy = zmu::sysdata::DatmigrUsageText();
    std::printf(
        "usage: datmigr [/V?.??] [/ZMU-...] [/NC] [/AAxname]...\n"
        "Converts SYSTEM.DAT in the current directory from an older format version (V1.71 on)\n"
        "to a newer one, V2.50 unless /V names another (V2.00, V2.10, V2.50, V2.60):\n"
        "  /V2.60     the target version\n"
        "  /ZMU-7100  the target model, of the file's own family (default the file's model)\n"
        "  /AX        the next axis name (axes 1, 2, ... in order; at most 18)\n"
        "  /NC        only say the file's version and model\n"
        "A V2.60 file is the newest version and needs no conversion. Exit 0 when converted,\n"
        "1 after the usage text; the other codes come with their message.\n\n"
        "%.*s",
        static_cast<int>(legacy.size()), legacy.data());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("datmigr");
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::string_view a : args)
        if (a == "--help" || a == "-h") return Help();
    const int code = zmu::sysdata::RunDatmigr(args, ".", stdout, stderr);
    std::fflush(stdout);
    return code;
}
