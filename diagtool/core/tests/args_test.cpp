// The command line: accepted forms and the message naming each wrong one.
#include <gtest/gtest.h>

#include "zmu/diag/args.h"

namespace zmu::diag {
namespace {

// Lets the tests pass a braced list. The views point at string literals, so they remain valid
// after the vector is gone.
std::variant<DiagArgs, std::string> Parse(std::vector<std::string_view> a) {
    return ParseArgs(a);
}

// The result is a variant: parsed arguments on success, a message otherwise. Where a later
// std::get meets the wrong alternative it throws, which also fails the test.
TEST(Args, AcceptedForms) {
    auto r = Parse({"--card", "42", "--ini", "/tmp/x.ini", "--expert"});
    ASSERT_TRUE(std::holds_alternative<DiagArgs>(r));
    auto a = std::get<DiagArgs>(r);
    // A missing card would compare as 0 and fail here, without reading an empty optional.
    EXPECT_EQ(a.card.value_or(0), 42u);
    EXPECT_EQ(a.ini, "/tmp/x.ini");
    EXPECT_TRUE(a.expert);
    a = std::get<DiagArgs>(Parse({"--shot", "a.png", "--page", "CI Vars"}));
    EXPECT_EQ(a.shot, "a.png");
    EXPECT_EQ(a.page, "CI Vars");
    // No card is an empty optional, not 0: the next line passes card 0 with a report, which must
    // count as a card given.
    EXPECT_FALSE(a.card);
    a = std::get<DiagArgs>(Parse({"--card", "0", "--report", "board"}));
    EXPECT_EQ(a.report, "board");
    EXPECT_TRUE(std::get<DiagArgs>(Parse({"--help"})).help);
    // The folder name contains a blank and must stay one value.
    a = std::get<DiagArgs>(Parse(
        {"--card", "3", "--report", "ethercat", "--esi-dir", "x y", "--exclude-unconfigured"}));
    EXPECT_EQ(a.report, "ethercat");
    EXPECT_EQ(a.esi_dir, "x y");
    EXPECT_TRUE(a.exclude_unconfigured);
}

// Each row breaks one rule, and the whole message is compared, so a changed wording fails too.
TEST(Args, WrongLinesAreNamed) {
    struct Case {
        std::vector<std::string_view> args;
        const char* message;
    };
    // Limits are tried just outside the range: 256 and -1 for cards, 27 for nodes. The kvu pairing
    // is tried from both sides, and the row with node 27 satisfies it so that the range check is
    // what answers. An option at the end of the line lacks a value, whereas an empty string is a
    // value with a message of its own.
    const Case cases[] = {
        {{"--cards", "1"}, "unknown option: --cards"},
        {{"--card"}, "--card needs a value"},
        {{"--card", "256"}, "--card: not a card number 0..255: 256"},
        {{"--card", "1x"}, "--card: not a card number 0..255: 1x"},
        {{"--card", "-1"}, "--card: not a card number 0..255: -1"},
        {{"--card", "1", "--report", "ethernet"}, "--report: unknown report: ethernet"},
        {{"--card", "1", "--report", "kvu"}, "--report kvu and --node go together"},
        {{"--card", "1", "--node", "2"}, "--report kvu and --node go together"},
        {{"--card", "1", "--report", "kvu", "--node", "27"}, "--node: not a node number 1..26: 27"},
        {{"--save-ibs", "x.cfg"}, "--save-ibs needs --card"},
        {{"--card", "1", "--save-ibs", "x.cfg", "--report", "status"},
         "--save-ibs and --report exclude each other"},
        {{"--interpret-registers", "64011"}, "--interpret-registers and --window go together"},
        {{"--report", "board"}, "--report needs --card"},
        {{"--page", "Memory"}, "--page needs --shot"},
        {{"--card", "1", "--report", "board", "--esi-dir", "d"},
         "--esi-dir and --exclude-unconfigured need --report ethercat or --esi-db"},
        {{"--card", "1", "--exclude-unconfigured"},
         "--esi-dir and --exclude-unconfigured need --report ethercat or --esi-db"},
        {{"extra"}, "unknown option: extra"},
        // An empty file name names no file: it is no option left out.
        {{"--card", "1", "--save-ibs", ""}, "--save-ibs: an empty file name"},
        {{"--ini", ""}, "--ini: an empty file name"},
        {{"--shot", ""}, "--shot: an empty file name"},
        {{"--interpret-registers", "", "--window", "w"},
         "--interpret-registers: an empty file name"},
        {{"--interpret-registers", "b", "--window", ""}, "--window: an empty file name"},
        {{"--esi-db", "--esi-dir", ""}, "--esi-dir: an empty file name"},
        {{"--esi-db", "--esi-dir", "d", "--cache", ""}, "--cache: an empty file name"},
    };
    for (const Case& c : cases) {
        const auto r = ParseArgs(c.args);
        // Stops before std::get could throw on an accepted line, and prints the expected message
        // to show which row failed.
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.message;
        EXPECT_EQ(std::get<std::string>(r), c.message);
    }
}

}  // namespace
}  // namespace zmu::diag
