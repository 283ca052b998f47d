// diagtool's command line:
//
//   diagtool [--card N] [--ini FILE] [--expert]
//   diagtool [--card N] ... --shot FILE.png [--page CAPTION]
//   diagtool --card N --report board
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
    std::string shot;              // save the first frame here and end
    std::string page;              // caption of the page active for the shot
    std::string report;            // "board": no window, the report lines
    bool help = false;
};

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoCard = 1;
inline constexpr int kExitUsage = 2;

extern const char kUsage[];

// The parsed line, or the message that names what is wrong.
std::variant<DiagArgs, std::string> ParseArgs(const std::vector<std::string_view>& args);

// A card number 0..255 without the locale.
std::optional<unsigned> ParseCardNumber(std::string_view text);

}  // namespace zmu::diag
