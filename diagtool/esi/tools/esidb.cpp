// esidb: builds or loads the EtherCAT device-description database of a folder and prints its
// summary line (the work of `diagtool --esi-db`).
#include <cstdio>
#include <string>
#include <string_view>

#include "zmu/diagtool/esi/database.h"
#include "zmu/files/output_check.h"

namespace {

constexpr const char* kUsage =
    "usage: esidb [--esi-db] --esi-dir DIR [--cache FILE]\n"
    "  Builds the EtherCAT device-description database of DIR (or loads it from the cache) and\n"
    "  prints \"files F skipped S vendors V groups G devices D hidden H source cache|rebuilt ms "
    "T\":\n"
    "  F counts every *.xml file of DIR, read or skipped, S those of them that were skipped\n"
    "  (each named on standard error with the reason).\n"
    "  --cache FILE  the cache file (default: $XDG_DATA_HOME/diagtool/EtherCATCache.xml)\n"
    "  exit 0 done, 1 the default cache is no regular file, 2 wrong command line (also a\n"
    "  --cache FILE that is no regular file), 3 no *.xml in DIR or not enough memory to read it\n";

}  // namespace

int main(int argc, char** argv) {
    // Called ahead of the argument loop, so the early returns for --help and for errors come after
    // it too.
    zmu_check_output_at_exit("esidb");
    std::string dir, cache;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Accepted and ignored, so the option changes nothing here.
        if (a == "--esi-db") continue;
        // The next argument is taken as the value whatever it looks like, and a repeated option
        // overwrites the earlier value. An option that stands last fails the bound check and falls
        // through to the error below, which then says "missing value of".
        if ((a == "--esi-dir" || a == "--cache") && i + 1 < argc) {
            (a == "--esi-dir" ? dir : cache) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "esidb: %s: %s\n%s",
                     a == "--esi-dir" || a == "--cache" ? "missing value of" : "unknown option",
                     argv[i], kUsage);
        return 2;
    }
    // An explicitly empty folder name ends here as well.
    if (dir.empty()) {
        std::fprintf(stderr, "esidb: --esi-dir DIR is required\n%s", kUsage);
        return 2;
    }
    std::string out, err;
    // The cache name is still empty when --cache was not given. Both texts are printed whatever
    // the status, which becomes the exit code unchanged.
    const int status = zmu::diagtool::esi::RunEsiDb(dir, cache, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return status;
}
