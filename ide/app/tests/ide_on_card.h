// An AXDE frame against a virtual card of the test pool: a folder of the test's own with the
// demo project and a SYSTEM.DAT made by parmake, zmuboard on a claimed card in paced time, and
// the frame opened on the project with scripted dialogs. The targets that use it define
// IDE_DEMO_PROJECT, IDE_AXDE_PROGRAM, PARMAKE and ZMUBOARD.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zmu/ide/forms.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::ide {

class IdeOnCard : public ::testing::Test {
protected:
    // A fresh folder `/tmp/NAME-PID` with the card's state folder, and the demo project in
    // `project_dir()` (the folder itself, or its sub-folder `sub`). The screenshot folder is made
    // too: whichever test of the build runs first finds it.
    void MakeFolder(const std::string& name, const std::string& sub = {}) {
        std::filesystem::create_directories(IDE_SHOTS_DIR);
        dir_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        project_ = sub.empty() ? dir_ : dir_ / sub;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "state");
        std::filesystem::create_directories(project_);
        std::filesystem::copy_file(IDE_DEMO_PROJECT, project_ / "demo.ini");
    }
    // parmake MODEL SRV (and `extra` options) in the project's folder.
    void Parmake(const std::string& model, const std::string& extra = {}) {
        const std::string cmd = "cd '" + project_.string() + "' && '" PARMAKE "' " + model + " SRV" +
                                (extra.empty() ? "" : " " + extra) + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // zmuboard on the claimed card, the host libraries pointed at it; returns once it runs.
    void StartBoard() {
        setenv("ZMU_VCARDS", std::to_string(cards_.first()).c_str(), 1);
        board_ = std::make_unique<testcards::BoardProgram>(ZMUBOARD, cards_.first(), dir_ / "state",
                                                           std::vector<std::string>{"--time", "paced"});
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_.first()) + " running", std::chrono::seconds(30)))
            << board_->output();
    }
    // A new session and frame on the demo project (the old ones closed first), shown at this
    // size (0: the frame's own).
    ParentForm& StartFrame(int width = 0, int height = 0) {
        frame_.reset();
        session_.reset();
        SessionParts parts;
        parts.dialogs = &dialogs_;
        parts.settings_file = (dir_ / "axde.ini").string();
        parts.program_file = IDE_AXDE_PROGRAM;
        session_ = std::make_unique<IdeSession>(std::move(parts));
        frame_ = std::make_unique<ParentForm>(*session_, (project_ / "demo.ini").string());
        frame_->RestoreDesktop();
        if (width > 0) frame_->resize(width, height);
        frame_->show();
        return *frame_;
    }
    void TearDown() override {
        frame_.reset();
        session_.reset();
        board_.reset();
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& project_dir() const { return project_; }

    testcards::ClaimedCards cards_{1};
    std::filesystem::path dir_;
    std::filesystem::path project_;
    std::unique_ptr<testcards::BoardProgram> board_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<IdeSession> session_;
    std::unique_ptr<ParentForm> frame_;
};

}  // namespace zmu::ide
