// AXDE end to end: the demo project against a virtual controller (the board program zmuboard on
// a card of its own), through libzmut5.so; then with the board stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ide_shots.h"
#include "ide_on_card.h"
#include "zmu/ide/forms.h"
#include "zmu/testing/board_program.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

class BoardTest : public IdeOnCard {
  protected:
    void SetUp() override {
        MakeFolder("ide-board");
        Parmake("ZMU7100");
        StartBoard();
    }
    ParentForm& start() { return StartFrame(); }
};

TEST_F(BoardTest, DemoProjectOnlineThenBoardStopped) {
    ParentForm& f = start();
    EXPECT_EQ(f.windowTitle(), "AXDE - demo.ini [Online Mode]") << session_->log.Text();
    // A card without an EtherCAT bus is a controller without the option: no warning box at all.
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text;
    EXPECT_EQ(f.statusBar()->findChild<QLabel*>("ControllerInfo")->text().toStdString(),
              "OS ZMU-7100 V2.60, " + std::to_string(session_->connection.NumberOfAxes) + " axes");
    EXPECT_LT(session_->connection.NumberOfAxes, kMaxAxes);
    EXPECT_TRUE(session_->binding.loaded_path().ends_with("/libzmut5.so"))
        << session_->binding.loaded_path();
    EXPECT_EQ(session_->connection.ModelCode, 32);
    // Library and program carry the same version: no version lines; the one line names the file.
    ASSERT_EQ(session_->log.LogLines().size(), 2u) << session_->log.Text();
    EXPECT_EQ(session_->log.LogLines()[0],
              "Info: LoadZmuLibrary(): " + session_->binding.loaded_path());
    f.findChild<TAboutDlg*>("AboutDlg")->show();
    EXPECT_EQ(f.findChild<TAboutDlg*>("AboutDlg")->findChild<QLabel*>("LDLLVersion")->text(),
              "DLL Version (libzmut5.so): 2.60.0.0");
    QTest::qWait(50);
    f.grab().save(QString::fromStdString(IdeShots()) + "/frame-zmuboard-online.png");
    f.findChild<TAboutDlg*>("AboutDlg")
        ->grab()
        .save(QString::fromStdString(IdeShots()) + "/about-box-zmuboard.png");
    f.findChild<TAboutDlg*>("AboutDlg")->hide();

    // The board stopped: the start fails, the frame says so and goes on working.
    board_.reset();
    dialogs_.boxes.clear();
    ParentForm& g = start();
    EXPECT_EQ(g.windowTitle(), "AXDE - demo.ini [Demo Mode]");
    EXPECT_EQ(session_->connection.ConnectionStatus, kStartFailed);
    const auto& lines = session_->log.LogLines();
    ASSERT_GE(lines.size(), 4u) << session_->log.Text();
    const std::size_t at = lines.size() - 4;
    EXPECT_EQ(lines[at], "Error: InitZmuSystem3()");
    EXPECT_TRUE(lines[at + 2].starts_with("  Error: ")) << lines[at + 2];
    EXPECT_EQ(lines[at + 3], "  File : " + (dir_ / "system.dat").string());
    EXPECT_EQ(session_->connection.NumberOfAxes, kMaxAxes);
    // The start-up connect runs before the project's log level is read: no box yet.
    EXPECT_TRUE(dialogs_.boxes.empty());
    g.grab().save(QString::fromStdString(IdeShots()) + "/frame-zmuboard-stopped.png");
    // Responsive: the project window opens and connects anew; now the log level's box points
    // to the log.
    g.action("ProjectParameter")->trigger();
    QTest::qWait(20);
    EXPECT_NE(g.ProjectWindow(), nullptr);
    EXPECT_EQ(session_->connection.ConnectionStatus, kStartFailed);
    ASSERT_FALSE(dialogs_.boxes.empty());
    EXPECT_EQ(dialogs_.boxes[0].text, kLogWarningBoxText);  // the project's log level 1
    EXPECT_EQ(dialogs_.boxes[0].caption, kLogWarningBoxCaption);
}

// Runs `axde demo.ini` in the work folder with the first-frame option; returns its line.
std::string run_program(const fs::path& dir, const std::string& launcher, const std::string& shot) {
    const std::string command = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" + dir.string() +
                                "' AXDE_FIRST_FRAME='" + shot + "' " + launcher +
                                " '" IDE_AXDE_PROGRAM "' demo.ini 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return {};
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    const int rc = pclose(out);
    return got && rc == 0 ? std::string(line)
                          : std::string("exit ") + std::to_string(rc) + ": " + line;
}

// The program itself: `axde demo.ini` paints its first frame online, saves it and ends; once on
// Qt's offscreen platform, once on an X server (Xvfb) of its own.
TEST_F(BoardTest, ProgramStartsOnlineWithTheDemoProject) {
    const std::string shot = IdeShots() + "/axde-first-frame.png";
    fs::remove(shot);
    const std::string line = run_program(dir_, "QT_QPA_PLATFORM=offscreen", shot);
    EXPECT_NE(line.find(": AXDE - demo.ini [Online Mode]"), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(shot));
    // The orderly exit wrote the project and remembered it.
    gui::IniFile project;
    project.load(dir_ / "demo.ini");
    EXPECT_EQ(project.read_string(kProjectSection, "File Name", ""), (dir_ / "demo.ini").string());
    gui::IniFile settings;
    settings.load(dir_ / "Veltrona" / "axde.ini");
    EXPECT_EQ(settings.read_string(gui::kEnvironmentSection, "ProjectFileName", ""),
              (dir_ / "demo.ini").string());

    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    const std::string xshot = IdeShots() + "/axde-first-frame-xvfb.png";
    fs::remove(xshot);
    // An X server of this test on a display number it picks itself (-displayfd).
    const std::string xline = run_program(dir_, gui::testing::kOnOwnXvfb, xshot);
    EXPECT_TRUE(fs::exists(xshot));
}

}  // namespace
}  // namespace zmu::ide
