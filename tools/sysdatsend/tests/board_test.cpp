// sysdatsend against the board program: a file the controller refuses is named with the reason in
// words; the first system data are sent (and burnt); a later file, of another drive type or of
// another model and with --burn, is not sent, is said to be not sent, and nothing is burnt.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

using namespace zmut5_test;

// parmake's system.dat for `words`, in a folder of its own under `dir`.
std::string SystemData(const TempDir& dir, const std::string& name, const std::vector<std::string>& words) {
    const std::filesystem::path folder = dir / name;
    std::filesystem::create_directories(folder);
    std::vector<std::string> argv{PARMAKE};
    argv.insert(argv.end(), words.begin(), words.end());
    Child parmake(argv, {}, folder);
    EXPECT_EQ(parmake.Wait(30000), 0) << parmake.output();
    return (folder / "system.dat").string();
}

struct Send {
    int exit_code;
    std::string output;
};

Send Sysdatsend(const std::string& card, const std::vector<std::string>& args) {
    std::vector<std::string> argv{SYSDATSEND, "--card", card};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv);
    const int rc = c.Wait(60000);
    return {rc, c.output()};
}

TEST(Sysdatsend, SaysWhatTheControllerTookAndBurnsOnlyWhatItSent) {
    ClaimedCards cards(1);
    TempDir state, files;
    const std::string card = std::to_string(cards[0]);
    const std::string first = SystemData(files, "a", {"ZMU7100", "SRV"});
    const std::string stepper = SystemData(files, "b", {"ZMU7100", "STP"});
    const std::string other_model = SystemData(files, "c", {"ZMU7400", "SRV"});
    // A file too short to hold the axes' records: the controller refuses it.
    const std::string junk = (files / "junk.dat").string();
    std::ofstream(junk) << std::string(600, 'x');

    Child board({ZMUBOARD, "--card", card, "--time", "paced"}, {"XDG_STATE_HOME=" + state.path().string()});
    ASSERT_TRUE(board.WaitFor("card " + card + " running", 30000)) << board.output();

    const Send refused = Sysdatsend(card, {"--burn", junk});
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find(junk + " not sent to card " + card + ": the session did not start: "), std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find(": status "), std::string::npos) << "the status in words:\n" << refused.output;
    EXPECT_EQ(refused.output.find("holds it"), std::string::npos) << refused.output;

    const Send sent = Sysdatsend(card, {"--burn", first});
    ASSERT_EQ(sent.exit_code, 0) << sent.output;
    EXPECT_NE(sent.output.find(first + " sent to card " + card), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("the flash parameter block of card " + card + " holds it"), std::string::npos)
        << sent.output;

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
    };
    for (const Case& c : {Case{"another drive type", {stepper}, stepper},
                          Case{"another model, burnt", {"--burn", other_model}, other_model},
                          Case{"the same file again", {"--burn", first}, first}}) {
        SCOPED_TRACE(c.what);
        const Send again = Sysdatsend(card, c.args);
        EXPECT_EQ(again.exit_code, 1) << again.output;
        EXPECT_EQ(again.output.find(c.file + " sent to card"), std::string::npos) << again.output;
        EXPECT_NE(again.output.find(c.file + " not sent to card " + card +
                                    ": the controller already holds system data and keeps"),
                  std::string::npos)
            << again.output;
        EXPECT_EQ(again.output.find("holds it"), std::string::npos) << "nothing burnt:\n" << again.output;
    }
    EXPECT_TRUE(board.EndsOn(SIGTERM, 20000)) << board.output();
}

}  // namespace
