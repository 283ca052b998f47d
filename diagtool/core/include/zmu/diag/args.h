// diagtool's command line:
//
//   diagtool [--card N] [--ini FILE] [--expert]
//   diagtool [--card N] ... --shot FILE.png [--page CAPTION]
//   diagtool --card N --report board|status|interbus
//   diagtool --card N --report kvu --node K
//   diagtool --card N --report ethercat [--esi-dir DIR] [--exclude-unconfigured]
//   diagtool --card N --save-ibs FILE.cfg
//   diagtool --interpret-registers BASE --window DUMP
//   diagtool --help
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zmu::diag {

struct DiagArgs {
    std::optional<unsigned> card;  // virtual card number (what `zmuboard --card N` runs)
    std::string ini;               // INI file for this run; empty: the one the settings name
    bool expert = false;
    std::string shot;     // save the first frame here and end
    std::string page;     // caption of the page active for the shot
    std::string report;   // "board", "status", "interbus", "kvu", "ethercat": no window
    std::string esi_dir;  // description files of --report ethercat and --esi-db
    bool esi_db = false;  // build or load the device database, print its summary, end
    std::string cache;    // --esi-db: the cache file instead of the default one
    bool exclude_unconfigured = false;  // --report ethercat: no declarations outside a domain
    std::string save_ibs;               // save the Interbus configuration block here and end
    std::optional<int> node;            // power-stage node of --report kvu
    std::string interpret_registers;    // base name of the register interpreter's files
    std::string window;                 // register dump the interpreter reads
    bool help = false;
};

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoCard = 1;
inline constexpr int kExitNotWritten = 1;  // an output file that could not be written
inline constexpr int kExitUsage = 2;

extern const char kUsage[];

// The parsed line, or the message that names what is wrong.
std::variant<DiagArgs, std::string> ParseArgs(const std::vector<std::string_view>& args);

// A card number 0..255 without the locale.
std::optional<unsigned> ParseCardNumber(std::string_view text);

}  // namespace zmu::diag
