// sysdatsend against the board program: a file the controller refuses is named with the reason in
// words (another model's file with both models), an empty file and one cut short are not sent; the
// first system data are sent (and burnt); a later file replaces them by a download (and is burnt),
// unless the controller refuses it: then it is said to be not sent, and nothing is burnt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace zmut5_test;

// parmake's system.dat for `words`, in a folder of its own under `dir`.
std::string SystemData(const TempDir& dir, const std::string& name,
                       const std::vector<std::string>& words) {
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
    const std::string empty = (files / "empty.dat").string();
    std::ofstream{empty};
    // The first file cut short, as a copy that a full disk ended: refused by the tool itself.
    std::vector<std::string> cut;
    for (const std::size_t bytes : {std::size_t{8000}, std::size_t{26427}}) {
        cut.push_back((files / ("cut" + std::to_string(bytes) + ".dat")).string());
        std::filesystem::copy_file(first, cut.back());
        std::filesystem::resize_file(cut.back(), bytes);
    }
    const std::string burnt = "the flash parameter block of card " + card + " holds it";
    const std::string models =
        "the file holds system data of a ZMU-7400, the controller is a ZMU-7100 (status 22)";

    Child board({ZMUBOARD, "--card", card, "--time", "paced"},
                {"XDG_STATE_HOME=" + state.path().string()});
    ASSERT_TRUE(board.WaitFor("card " + card + " running", 30000)) << board.output();

    // Refused before the controller holds system data: by the controller, and the empty file by
    // the tool itself.
    struct Refused {
        const char* what;
        std::string file;
        int exit_code;
        std::string says;
    };
    for (const Refused& r :
         {Refused{"a short file", junk, 1,
                  junk + " not sent to card " + card + ": the session did not start: "},
          Refused{"another model", other_model, 1,
                  "the session did not start: invalid file type: "
                  "the controller does not take this file: " +
                      models},
          Refused{"an empty file", empty, 2, empty + " is empty: nothing sent"},
          Refused{"a file cut at 8000 bytes", cut[0], 2,
                  cut[0] + " is truncated: it holds 8000 of the 26428 bytes of a V2.60 system "
                           "file of a ZMU-7100, as its header states: nothing sent"},
          Refused{"a file cut at 26427 bytes", cut[1], 2,
                  cut[1] + " is truncated: it holds 26427 of the 26428 bytes"}}) {
        SCOPED_TRACE(r.what);
        const Send refused = Sysdatsend(card, {"--burn", r.file});
        EXPECT_EQ(refused.exit_code, r.exit_code) << refused.output;
        EXPECT_NE(refused.output.find(r.says), std::string::npos) << refused.output;
        EXPECT_EQ(refused.output.find(": status "), std::string::npos) << "the status in words:\n"
                                                                       << refused.output;
        EXPECT_EQ(refused.output.find(burnt), std::string::npos) << refused.output;
        if (r.exit_code == 2) {
            EXPECT_EQ(refused.output.find("status 24"), std::string::npos) << refused.output;
        }
    }
    EXPECT_TRUE(board.WaitFor(
        "txbf: download refused (status 22): the file holds system data of a ZMU-7400, this "
        "controller is a ZMU-7100",
        20000))
        << board.output();

    const Send sent = Sysdatsend(card, {"--burn", first});
    ASSERT_EQ(sent.exit_code, 0) << sent.output;
    EXPECT_NE(sent.output.find(first + " sent to card " + card), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("the controller now holds its system data for "), std::string::npos)
        << sent.output;
    EXPECT_NE(sent.output.find(burnt), std::string::npos) << sent.output;

    // A controller that holds system data takes another file by a download, at any time; it
    // refuses only a file of another model, and keeps what it held then.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
        bool taken;
    };
    for (const Case& c : {Case{"another drive type", {stepper}, stepper, true},
                          Case{"another model, burnt", {"--burn", other_model}, other_model, false},
                          Case{"the same file again, burnt", {"--burn", first}, first, true}}) {
        SCOPED_TRACE(c.what);
        const Send again = Sysdatsend(card, c.args);
        EXPECT_EQ(again.exit_code, c.taken ? 0 : 1) << again.output;
        EXPECT_EQ(again.output.find(c.file + " sent to card " + card) != std::string::npos, c.taken)
            << again.output;
        EXPECT_EQ(again.output.find("in place of the system data it held") != std::string::npos,
                  c.taken)
            << again.output;
        EXPECT_EQ(again.output.find("already holds"), std::string::npos) << again.output;
        EXPECT_EQ(again.output.find(burnt) != std::string::npos,
                  c.taken && c.args.front() == "--burn")
            << again.output;
        if (!c.taken) {
            EXPECT_NE(again.output.find(c.file + " not sent to card " + card +
                                        ": the controller refused it: "),
                      std::string::npos)
                << again.output;
            EXPECT_NE(again.output.find(models), std::string::npos) << again.output;
        }
    }
    EXPECT_TRUE(board.EndsOn(SIGTERM, 20000)) << board.output();
}

}  // namespace
