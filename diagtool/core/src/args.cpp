#include "zmu/diag/args.h"

#include <charconv>

namespace zmu::diag {

const char kUsage[] =
    "usage: diagtool [--card N] [--ini FILE] [--expert]\n"
    "       diagtool [--card N] ... --shot FILE.png [--page CAPTION]\n"
    "       diagtool --card N --report board\n"
    "       diagtool --help\n"
    "\n"
    "The diagnostic and set-up utility of the controller cards.\n"
    "  --card N          work on virtual card N (the number zmuboard --card N runs)\n"
    "  --ini FILE        the settings file of this run instead of the one last used\n"
    "  --expert          the expert view\n"
    "  --shot FILE.png   save the window after its first paint, print\n"
    "                    \"first frame after N ms: TITLE\" and end\n"
    "  --page CAPTION    the page shown for --shot\n"
    "  --report board    no window: the board's title, running state, model code, options and\n"
    "                    power-stage axis mask, one Name=Value a line\n"
    "Exit: 0 done, 1 no such card or controller not running, 2 bad command line.\n";

std::optional<unsigned> ParseCardNumber(std::string_view text) {
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty() || value > 255) return std::nullopt;
    return value;
}

std::variant<DiagArgs, std::string> ParseArgs(const std::vector<std::string_view>& args) {
    DiagArgs a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        const bool takes_value = opt == "--card" || opt == "--ini" || opt == "--shot" || opt == "--page" ||
                                 opt == "--report";
        if (opt == "--help" || opt == "-h") {
            a.help = true;
            continue;
        }
        if (opt == "--expert") {
            a.expert = true;
            continue;
        }
        if (!takes_value) return "unknown option: " + std::string(opt);
        if (i + 1 >= args.size()) return std::string(opt) + " needs a value";
        const std::string_view value = args[++i];
        if (opt == "--card") {
            a.card = ParseCardNumber(value);
            if (!a.card) return "--card: not a card number 0..255: " + std::string(value);
        } else if (opt == "--ini") {
            a.ini = value;
        } else if (opt == "--shot") {
            a.shot = value;
        } else if (opt == "--page") {
            a.page = value;
        } else if (value == "board") {
            a.report = value;
        } else {
            return "--report: unknown report: " + std::string(value);
        }
    }
    if (!a.page.empty() && a.shot.empty()) return "--page needs --shot";
    if (!a.report.empty() && !a.card) return "--report needs --card";
    if (!a.report.empty() && !a.shot.empty()) return "--report and --shot exclude each other";
    return a;
}

}  // namespace zmu::diag
