// esigen: writes EtherCAT device-description files of our own: one per maker of the simulated
// device catalogue, or synthetic makers in bulk for benchmarks.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "zmu/diagtool/esi/esigen.h"
#include "zmu/files/output_check.h"

namespace {

constexpr const char* kUsage =
    "usage: esigen --out DIR [--bulk N [--devices K]]\n"
    "  Writes one description file per maker of the simulated EtherCAT catalogue into DIR,\n"
    "  or with --bulk N the files bulk_00000.xml .. of N synthetic makers with K devices each\n"
    "  (default: one or two in turn, about 12 KB per file).\n";

// True only when the whole text is a decimal number from 1 to max. std::from_chars skips no blanks
// and takes no plus sign, and for "12x" it stops at the x, so the end check fails. A number out of
// range has already been stored in value when false is returned, so callers must stop on false.
bool ParseCount(std::string_view text, int max, int& value) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size() && value >= 1 && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("esigen");
    std::string out;
    // 0 stands for "not given"; ParseCount refuses 0, so the command line cannot produce it.
    int bulk = 0, devices = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takes_value = a == "--out" || a == "--bulk" || a == "--devices";
        if (!takes_value) {
            std::fprintf(stderr, "esigen: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "esigen: missing value of %s\n%s", argv[i], kUsage);
            return 2;
        }
        const std::string_view v = argv[++i];
        // For the two counts, the same test of the option picks both the limit and the target:
        // 100000 for --bulk, 1000 for --devices.
        if (a == "--out") {
            out = v;
        } else if (!ParseCount(v, a == "--bulk" ? 100000 : 1000, a == "--bulk" ? bulk : devices)) {
            // The index already stands on the value, so the option's name is one place back.
            std::fprintf(stderr, "esigen: wrong value of %s: %s\n", argv[i - 1], argv[i]);
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "esigen: --out DIR is required\n%s", kUsage);
        return 2;
    }
    std::vector<zmu::diagtool::esi::GeneratedFile> files;
    // Without --devices the count passed is 0, which leaves the default to BulkFile. Without
    // --bulk the catalogue is written and a --devices value has no effect.
    if (bulk > 0)
        for (int i = 0; i < bulk; ++i) files.push_back(zmu::diagtool::esi::BulkFile(i, devices));
    else
        files = zmu::diagtool::esi::CatalogueFiles();
    std::string error;
    // A failed write exits with 1, apart from the 2 of a wrong command line.
    if (!zmu::diagtool::esi::WriteFiles(out, files, error)) {
        std::fprintf(stderr, "esigen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
