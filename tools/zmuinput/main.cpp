// zmuinput: sets or clears a digital input of a running virtual card, as a switch wired to the
// board's I/O module would.
//
//   zmuinput --card N [--axis A] --input K on|off
//
// Input K (1 to 16) of axis A (1 to 8, default 1) is bit K - 1 of the axis's input word, which a
// program reads as `A1.digi` (the host: `rddigi`). The axes share the input words of the serial
// I/O bus in groups: A1 to A3 read word 0 of the module on bus 1, A4 to A6 word 0 and A7, A8 word 1
// of the module on bus 2, so input 5 of A1 is input 5 of A2 and A3 too. The bit goes into the
// card's register page (outside_inputs); the board program ORs it into the plant's inputs at its
// next plant step, where the plant's own switches (zmuboard --plant-limit) are ORed in too. The
// system data's input inversion (dinv) applies as to every input. A board program started anew
// starts with every outside input off.
#include <charconv>
#include <iterator>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "../common/one_card.h"
#include "zmu/files/output_check.h"
#include "zmu/simboard/vcard.h"
#include "zmut5.h"

namespace {

namespace vc = zmu::board::vcard;

constexpr const char* kUsage = "usage: zmuinput --card N [--axis A] --input K on|off\n";

int Help() {
    std::printf(
        "%sSets (on) or clears (off) digital input K (1-16) of axis A (1-8, default 1) of\n"
        "the virtual card N that a board program runs (zmuboard --card N): bit K-1 of the\n"
        "axis's input word, which a program reads as A1.digi. A1-A3 share the input word of\n"
        "bus 1, A4-A6 and A7-A8 the two words of bus 2. The input stays as set until the\n"
        "next zmuinput or the board program's end; the plant's switches are ORed in.\n"
        "An axis the card's controller does not have is refused. Each option once.\n"
        "Exit: 0 done, 1 no board program runs the card or the controller has no axis A,\n"
        "2 bad command line.\n",
        kUsage);
    return 0;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "zmuinput: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

struct Command {
    int card = -1;
    int axis = 1;
    int input = 0;
    std::optional<bool> on;
};

bool Number(std::string_view text, int low, int high, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// One option with a number from low to high into `value`, or the exit status of a wrong one.
struct NumberOption {
    const char* name;
    int low, high;
    int Command::*field;
    const char* what;
};
constexpr NumberOption kNumberOptions[] = {
    {"--card", 0, 255, &Command::card, "a card number from 0 to 255"},
    {"--axis", 1, 8, &Command::axis, "an axis from 1 to 8"},
    {"--input", 1, 16, &Command::input, "an input from 1 to 16"},
};

int Parse(int argc, char** argv, Command& c) {
    const char* given[std::size(kNumberOptions)] = {};  // the value each option was given
    const char* state = nullptr;                        // "on" or "off" as given
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        std::size_t option = std::size(kNumberOptions);
        for (std::size_t k = 0; k < std::size(kNumberOptions); ++k)
            if (a == kNumberOptions[k].name) option = k;
        if (option < std::size(kNumberOptions)) {
            const NumberOption& o = kNumberOptions[option];
            if (i + 1 >= argc) return Usage(std::string(a) + " needs a value");
            if (given[option] != nullptr)
                return Usage(std::string(a) + " given twice (" + given[option] + " and " +
                             argv[i + 1] + "): one only");
            given[option] = argv[i + 1];
            if (!Number(argv[++i], o.low, o.high, c.*o.field))
                return Usage(std::string(a) + " " + argv[i] + ": not " + o.what);
        } else if (a == "on" || a == "off") {
            if (state != nullptr)
                return Usage("'" + std::string(state) + "' and '" + std::string(a) +
                             "': on or off, once");
            state = argv[i];
            c.on = a == "on";
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option '" + std::string(a) + "'");
        } else {
            return Usage("'" + std::string(a) + "': not on or off");
        }
    }
    if (c.card < 0) return Usage("--card N is missing");
    if (c.input == 0) return Usage("--input K is missing");
    if (!c.on) return Usage("on or off is missing");
    return 0;
}

// The number of axes of the card's controller (its start-up information, asked through the host
// library), or 0 when the controller does not answer: then the inputs are set all the same, as a
// switch is wired whatever runs.
int ControllerAxes(unsigned card) {
    zmu::tools::SearchOnlyCard(card);
    MsgToScreen(0);
    ZmuOsInfo info{};
    const int axes = zmuinit2(&info) == 0 ? static_cast<int>(info.axes) : 0;
    ZmuClose();
    return axes;
}

// The register page's word of an axis's inputs: [2 × module + word].
std::size_t InputWordOf(int axis) {
    return axis <= 3 ? 0 : axis <= 6 ? 2 : 3;
}
const char* const kWordNames[vc::kOutsideInputWords] = {
    "A1 to A3 (bus 1, word 0)", "", "A4 to A6 (bus 2, word 0)", "A7 and A8 (bus 2, word 1)"};

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmuinput");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") return Help();
    Command c;
    if (const int rc = Parse(argc, argv, c); rc != 0) return rc;
    const auto card = static_cast<unsigned>(c.card);
    if (!vc::board_program_of(card)) {
        std::fprintf(
            stderr, "zmuinput: no board program runs card %u (start one with zmuboard --card %u)\n",
            card, card);
        return 1;
    }
    if (const int axes = ControllerAxes(card); axes > 0 && c.axis > axes) {
        std::fprintf(stderr,
                     "zmuinput: card %u: the controller has %d ax%s (A1%s%s): no axis A%d\n", card,
                     axes, axes == 1 ? "is" : "es", axes == 1 ? "" : " to A",
                     axes == 1 ? "" : std::to_string(axes).c_str(), c.axis);
        return 1;
    }
    try {
        vc::Card mapped = vc::Card::open(card);
        const std::size_t at = InputWordOf(c.axis);
        auto word = vc::word(mapped.regs().outside_inputs[at]);
        const std::uint32_t bit = 1u << (c.input - 1);
        const std::uint32_t now = *c.on ? word.fetch_or(bit) | bit : word.fetch_and(~bit) & ~bit;
        std::printf("card %u: input %d of %s %s (inputs set from outside: 0x%04X)\n", card, c.input,
                    kWordNames[at], *c.on ? "on" : "off", static_cast<unsigned>(now));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zmuinput: card %u: %s\n", card, e.what());
        return 1;
    }
    return 0;
}
