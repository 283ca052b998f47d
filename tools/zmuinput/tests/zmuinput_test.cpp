// zmuinput's command line and the card it works on: an option given twice or on and off both
// are refused, not the last one taken; an axis the card's controller lacks is refused; an axis
// it has is set.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace zmut5_test;

// What one finished run of the program gave: its exit status, and its output, in which the cases
// look for their message.
struct Outcome {
    int exit_code;
    std::string output;
};

// Runs the program once with `args` and waits for its end before reading the output. Refusals go
// to stderr and the success line to stdout, so the cases rely on the output holding both.
Outcome Zmuinput(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZMUINPUT};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv);
    const int rc = c.Wait(60000);
    return {rc, c.output()};
}

// The board program stays up through all cases, because the axis refusals come from asking its
// controller and the last two cases set and clear an input on it.
TEST(Zmuinput, RefusesRepeatedWordsAndAxesTheControllerLacks) {
    ClaimedCards cards(1);
    TempDir state;
    const std::string card = std::to_string(cards[0]);
    const std::string env = (state / "three.env").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the board program is started with it.
    std::ofstream(env) << "NumberAxis=3\n";
    Child board({ZMUBOARD, "--card", card, "--time", "paced", "--env", env},
                {"XDG_STATE_HOME=" + state.path().string()});
    // Without a running controller the axis cases would fail for the wrong reason, so the test
    // stops here and shows what the board program printed.
    ASSERT_TRUE(board.WaitFor("card " + card + " running", 30000)) << board.output();

    // `says` needs to be only a part of the output; `what` names the case in a failure.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        std::string says;
    };
    // Command line errors give 2 before the card is looked up; an axis beyond the three gives 1.
    // Axis 3 is the highest one accepted, and its messages name A1 to A3 because those axes share
    // word 0. The order matters at the end: the last case clears the input that the one before it
    // set.
    const Case cases[] = {
        {"a card twice",
         {"--card", "7", "--card", card, "--input", "1", "on"},
         2,
         "--card given twice (7 and " + card + "): one only"},
        {"an input twice",
         {"--card", card, "--input", "1", "--input", "2", "on"},
         2,
         "--input given twice (1 and 2)"},
        {"an axis twice",
         {"--card", card, "--axis", "1", "--axis", "2", "--input", "1", "on"},
         2,
         "--axis given twice (1 and 2)"},
        {"on and off",
         {"--card", card, "--input", "1", "on", "off"},
         2,
         "'on' and 'off': on or off, once"},
        {"on twice",
         {"--card", card, "--input", "1", "on", "on"},
         2,
         "'on' and 'on': on or off, once"},
        {"axis 8 of three",
         {"--card", card, "--axis", "8", "--input", "1", "on"},
         1,
         "zmuinput: card " + card + ": the controller has 3 axes (A1 to A3): no axis A8"},
        {"axis 4 of three", {"--card", card, "--axis", "4", "--input", "1", "on"}, 1, "no axis A4"},
        {"axis 3 of three",
         {"--card", card, "--axis", "3", "--input", "5", "on"},
         0,
         "card " + card + ": input 5 of A1 to A3 (bus 1, word 0) on"},
        {"and off again",
         {"--card", card, "--axis", "3", "--input", "5", "off"},
         0,
         "input 5 of A1 to A3 (bus 1, word 0) off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Zmuinput(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
