// The bus report in physical order and the QPL variable declarations that place a variable on
// every mapped PDO entry's byte and bit of the process image.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"
#include "zmu/diag/ec/image.h"

namespace zmu::diag::ec {

// "Sun Jan 05 07:08:09: 2026" style date of a broken-down local time.
std::string DateText(const std::tm& t);
// "EtherCAT T5 CFG V2.50. Date: ..."
std::string HeaderText(const std::string& date_text);

// A name QPL accepts: blanks and "-" become "_", brackets, parentheses and "0x" go, "?" becomes
// "unknown", every other character outside [A-Za-z0-9_] becomes "_" (one per UTF-8 character),
// and a leading digit gets a "_" before it.
std::string CleanName(const std::string& name);

struct DeclOptions {
    bool exclude_unconfigured = false;  // no declarations for entries without a domain
    std::string date_text;
};

struct DeclText {
    std::string header;     // the header text
    std::string memo;       // report and declarations, lines ending in "\n"
    std::string clipboard;  // the declaration lines only
};

// The clipboard's copy of `text`: whole when it fits `limit` bytes, else cut after the last line
// end within the limit.
inline constexpr std::size_t kClipboardLimit = 1048576;
std::string ClipboardText(const std::string& text, std::size_t limit = kClipboardLimit);

// `rows` is the PDO summary of all slaves (PdoSummary(bus, emu, -1)).
DeclText BuildDeclarations(const Bus& bus, const std::vector<SummaryRow>& rows,
                           const DeclOptions& o);

}  // namespace zmu::diag::ec
