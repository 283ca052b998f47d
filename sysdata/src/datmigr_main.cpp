// datmigr: converts the SYSTEM.DAT in the current directory to a newer format version.
#include <cstdio>
#include <string_view>
#include <vector>

#include "zmu/sysdata/datmigr.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const int code = zmu::sysdata::RunDatmigr(args, ".", stdout);
    std::fflush(stdout);
    return code;
}
