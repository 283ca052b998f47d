// A diagtool main window over libzmut5.so on a virtual card of the test pool: zmuboard in paced
// time (with the options a test gives), the settings in a folder of the test's own and scripted
// dialogs. The targets that use it define DIAG_PROGRAM, DIAG_SHOTS_BUILT_IN and ZMUBOARD.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag_test_frame.h"
#include "zmu/diag/host_api.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::diag::testing {

class DiagOnCard : public ::testing::Test {
  protected:
    DiagOnCard() : xdg_("diag-board") {}
    void SetUp() override { StartBoard(); }
    // The board program on the claimed card with `extra` options; the library bound.
    void StartBoard(const std::vector<std::string>& extra = {}) {
        card_ = cards_.first();
        setenv("ZMU_VCARDS", std::to_string(card_).c_str(), 1);
        std::vector<std::string> args{"--time", "paced"};
        args.insert(args.end(), extra.begin(), extra.end());
        board_ =
            std::make_unique<testcards::BoardProgram>(ZMUBOARD, card_, xdg_.dir() / "state", args);
        ASSERT_TRUE(
            board_->WaitFor("card " + std::to_string(card_) + " running", std::chrono::seconds(60)))
            << board_->output();
        api_ = LoadHostApi(loader_, &library_error_);
        ASSERT_TRUE(library_error_.empty()) << library_error_;
    }
    void TearDown() override {
        frame_.reset();
        api_.reset();
        if (board_) kill(board_->pid(), SIGCONT);
        board_.reset();
    }
    // `before_show`: what is done to the frame before it is shown (the page to show, a shot).
    TDiagtoolMainForm& StartFrame(bool expert = false,
                                  const std::function<void(TDiagtoolMainForm&)>& before_show = {}) {
        store_ = std::make_unique<SettingsStore>(SettingsStore::default_registry());
        TDiagtoolMainForm::Parts parts;
        parts.api = api_.get();
        parts.dialogs = &dialogs_;
        parts.settings = store_.get();
        parts.program_file = DIAG_PROGRAM;
        parts.expert = expert;
        frame_ = std::make_unique<TDiagtoolMainForm>(std::move(parts));
        if (before_show) before_show(*frame_);
        frame_->show();
        return *frame_;
    }

    XdgFolder xdg_;
    testcards::ClaimedCards cards_{2};
    unsigned card_ = 0;
    std::unique_ptr<testcards::BoardProgram> board_;
    gui::DlopenLoader loader_;
    std::string library_error_;
    std::unique_ptr<HostApi> api_;
    gui::ScriptedDialogs dialogs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<TDiagtoolMainForm> frame_;
};

}  // namespace zmu::diag::testing
