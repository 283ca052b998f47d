/*
 * Maps page captions to page names and grid cells to CI indexes.
 */
#include "zmu/diag/pages.h"

#include "zmu/diag/values.h"

namespace zmu::diag {
namespace {

constexpr PageRow kPages[] = {
    {"Memory", "Memory"},
    {"Monitor", "Monitor"},
    {"HVC0", "HVC0"},
    {"PCICardInfo", "PCICardInfo"},
    {"GT64xxx", "GT64xxx"},
    {"CI Vars", "CIVars"},
    {"Stati", "Stati"},
    {"Tools", "Tools"},
    {"PMON Download", "PMONDownload"},
    {"ZRMOS Download", "ZRMOSDownload"},
    {"CNC DownLoad", "CncDownLoad"},
    {"ASM-Setup", "ASMSetup"},
    {"Flash-Setup", "FlashSetup"},
    {"Interbus", "TSInterbus"},
    {"KVU-2260", "TSKvu"},
    {"Ethercat", "TSEtherCAT"},
};

}  // namespace

std::span<const PageRow> Pages() {
    return kPages;
}

// The match is exact, including case and blanks: "CI Vars" gives "CIVars", an unknown caption an
// empty view.
std::string_view PageNameOfCaption(std::string_view caption) {
    for (const PageRow& p : kPages)
        if (caption == p.caption) return p.name;
    return {};
}

// Row 0 and column 0 hold no value. Four values fill a row, so column 2 of row 3 is 9 and the last
// cell, column 4 of row 25, is 99.
std::optional<int> CiIndexOfCell(int column, int row) {
    if (row < 1 || row > 25 || column < 1 || column > 4) return std::nullopt;
    return 4 * (row - 1) + (column - 1);
}

}  // namespace zmu::diag
