/*
 * Turns the command line into either a filled DiagArgs or one error text, in two stages. ParseArgs
 * first walks the arguments left to right and checks each value by itself; after the loop a row of
 * tests rejects options that do not fit together. The first fault ends the parse, so the order of
 * the tests decides which message comes back. An option given twice keeps its last value.
 */
#include "zmu/diag/args.h"

#include <charconv>

namespace zmu::diag {

// Nothing ties this text to the parser: an option added to ParseArgs needs its line here as well.
const char kUsage[] =
    "usage: diagtool [--card N] [--ini FILE] [--expert]\n"
    "       diagtool [--card N] ... --shot FILE.png [--page CAPTION]\n"
    "       diagtool --card N --report board|status|interbus\n"
    "       diagtool --card N --report kvu --node K\n"
    "       diagtool --card N --report ethercat [--esi-dir DIR] [--exclude-unconfigured]\n"
    "       diagtool --card N --save-ibs FILE.cfg\n"
    "       diagtool --interpret-registers BASE --window DUMP\n"
    "       diagtool --esi-db --esi-dir DIR [--cache FILE]\n"
    "       diagtool --help\n"
    "\n"
    "The diagnostic and set-up utility of the controller cards.\n"
    "  --card N          work on virtual card N (the number zmuboard --card N runs)\n"
    "  --ini FILE        the settings file of this run instead of the one last used\n"
    "  --expert          the expert view\n"
    "  --shot FILE.png   save the window once it is painted and its page has read the\n"
    "                    controller once, print \"first frame after N ms: TITLE\" and end\n"
    "  --page CAPTION    the page shown for --shot (its caption, as on its tab)\n"
    "  --report board    no window: the board's title, running state, model code, options and\n"
    "                    power-stage axis mask, one Name=Value a line\n"
    "  --report status   the controller status and memory grids, one Name=Value a line\n"
    "  --report interbus the Interbus QPL view as the Interbus page shows it online\n"
    "  --report kvu      with --node K: Label=value of power-stage module K's values\n"
    "  --report ethercat the EtherCAT bus report and QPL declarations as the QPL view shows\n"
    "                    them; --esi-dir DIR names the device description files,\n"
    "                    --exclude-unconfigured leaves out entries without a domain\n"
    "  --save-ibs FILE   the Interbus configuration block into FILE (2056 bytes)\n"
    "  --interpret-registers BASE  with --window DUMP: the register interpreter over a\n"
    "                    4 KB register dump, BASE.DAT and BASE.CFG; writes BASE.RPT (or into\n"
    "                    $XDG_CACHE_HOME/diagtool/) and prints its name\n"
    "  --esi-db          no window: build the EtherCAT device database from the description\n"
    "                    files in --esi-dir DIR (or load it from its cache, --cache FILE) and\n"
    "                    print \"files F skipped K vendors V groups G devices D hidden H source S\n"
    "                    ms T\" (F: every *.xml of DIR, read or skipped; K: those skipped)\n"
    "                    (exit 3 when DIR holds no *.xml or memory runs out)\n"
    "Exit: 0 done, 1 no such card, controller not running, the option or module asked for\n"
    "absent, or an output file not written (a device, FIFO, link or folder of its name is\n"
    "left as it is), 2 bad command line.\n";

namespace {

// The options whose value names a file or a folder: an empty value names none.
constexpr std::string_view kFileOptions[] = {
    "--ini", "--shot", "--save-ibs", "--window", "--interpret-registers", "--esi-dir", "--cache"};

// Options outside the list may have an empty value: --page with an empty caption passes and then
// counts as not given, because the later tests look at empty().
bool NamesAFile(std::string_view opt) {
    for (std::string_view o : kFileOptions)
        if (o == opt) return true;
    return false;
}

}  // namespace

// from_chars takes plain decimal digits here: no sign, blank or 0x. The end pointer must reach the
// end of the text, which turns down "12a", while "256" parses but fails the limit. --node uses
// this too and narrows the range itself.
std::optional<unsigned> ParseCardNumber(std::string_view text) {
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty() || value > 255)
        return std::nullopt;
    return value;
}

// The first element is already read as an option, so the caller must leave the program name out.
std::variant<DiagArgs, std::string> ParseArgs(const std::vector<std::string_view>& args) {
    DiagArgs a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        // Has to name each option that has a branch in the chain below. The chain ends by treating
        // what is left as --report, so an option added here without its own branch would have its
        // value checked as a report name.
        const bool takes_value = opt == "--card" || opt == "--ini" || opt == "--shot" ||
                                 opt == "--page" || opt == "--report" || opt == "--save-ibs" ||
                                 opt == "--node" || opt == "--interpret-registers" ||
                                 opt == "--window" || opt == "--esi-dir" || opt == "--cache";
        // Does not end the parse: the arguments after it are still checked, so "--help --bogus"
        // returns the error text.
        if (opt == "--help" || opt == "-h") {
            a.help = true;
            continue;
        }
        if (opt == "--expert") {
            a.expert = true;
            continue;
        }
        if (opt == "--esi-db") {
            a.esi_db = true;
            continue;
        }
        if (opt == "--exclude-unconfigured") {
            a.exclude_unconfigured = true;
            continue;
        }
        if (!takes_value) return "unknown option: " + std::string(opt);
        if (i + 1 >= args.size()) return std::string(opt) + " needs a value";
        // The next argument is the value whatever it looks like: "--ini --expert" names a file
        // "--expert" and leaves the expert flag unset. The increment keeps the loop from reading
        // the value as an option.
        const std::string_view value = args[++i];
        // The tests after the loop take an empty string for an option that was not given, so an
        // empty file name must be caught here or it would pass unnoticed.
        if (value.empty() && NamesAFile(opt)) return std::string(opt) + ": an empty file name";
        if (opt == "--card") {
            a.card = ParseCardNumber(value);
            // Tests for presence, not for the value, since 0 is a valid card number.
            if (!a.card) return "--card: not a card number 0..255: " + std::string(value);
        } else if (opt == "--ini") {
            a.ini = value;
        } else if (opt == "--shot") {
            a.shot = value;
        } else if (opt == "--page") {
            a.page = value;
        } else if (opt == "--save-ibs") {
            a.save_ibs = value;
        } else if (opt == "--node") {
            const auto n = ParseCardNumber(value);
            // "300" already came back without a value; "0" and "27" are parsed and fail the bounds
            // here.
            if (!n || *n < 1 || *n > 26)
                return "--node: not a node number 1..26: " + std::string(value);
            a.node = static_cast<int>(*n);
        } else if (opt == "--interpret-registers") {
            a.interpret_registers = value;
        } else if (opt == "--window") {
            a.window = value;
        } else if (opt == "--esi-dir") {
            a.esi_dir = value;
        } else if (opt == "--cache") {
            a.cache = value;
        } else if (value == "board" || value == "status" || value == "interbus" || value == "kvu" ||
                   value == "ethercat") {
            a.report = value;
        } else {
            return "--report: unknown report: " + std::string(value);
        }
    }
    if (!a.page.empty() && a.shot.empty()) return "--page needs --shot";
    if (!a.report.empty() && !a.card) return "--report needs --card";
    if (!a.save_ibs.empty() && !a.card) return "--save-ibs needs --card";
    if (!a.save_ibs.empty() && !a.report.empty())
        return "--save-ibs and --report exclude each other";
    // Compares two truths, so either half alone is an error: "--report board --node 3" gives false
    // against true, and "--report kvu" without a node gives true against false.
    if ((a.report == "kvu") != a.node.has_value()) return "--report kvu and --node go together";
    if (a.interpret_registers.empty() != a.window.empty())
        return "--interpret-registers and --window go together";
    if (!a.report.empty() && !a.shot.empty()) return "--report and --shot exclude each other";
    if (a.esi_db && a.esi_dir.empty()) return "--esi-db needs --esi-dir DIR";
    if (a.esi_db && (!a.report.empty() || !a.shot.empty() || !a.save_ibs.empty()))
        return "--esi-db goes alone with --esi-dir and --cache";
    if (!a.cache.empty() && !a.esi_db) return "--cache needs --esi-db";
    // With --esi-db the folder is its input and this test is skipped. Otherwise only the EtherCAT
    // report uses these two options, so "--report board --esi-dir D" is turned down.
    if (!a.esi_db && ((!a.esi_dir.empty() || a.exclude_unconfigured) && a.report != "ethercat"))
        return "--esi-dir and --exclude-unconfigured need --report ethercat or --esi-db";
    return a;
}

}  // namespace zmu::diag
