// diagtool end to end on a virtual card of the test pool (zmuboard in paced time) through
// libzmut5.so: the title and status label, the label turning red while the board program is
// stopped and green when it goes on, the about box with the library's version, and the program's
// command line (--report board, --shot, a card that no board runs).
#include <signal.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>
#include <cstdio>
#include <functional>

#include "diag_on_card.h"
#include "zmu/diag/args.h"
#include "zmu/diag/host_api.h"
#include "zmu/gui/first_frame.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::diag::testing {
namespace {

TEST_F(DiagOnCard, TitleAndStatusLabelFollowTheBoardProgram) {
    TDiagtoolMainForm& f = StartFrame();
    const std::string slot = std::to_string(card_ % 32), bus = std::to_string(card_ / 32);
    EXPECT_TRUE(f.windowTitle().startsWith(QString::fromStdString(
        "ZMU-T5 TOOLSET [1 board present, current selected #: 1, (Bus) PCI Slot / Function: (" +
        bus + ") " + slot + "/0, IRQ: ")))
        << f.windowTitle().toStdString();
    EXPECT_TRUE(f.windowTitle().endsWith("Board Type = ZMU-7100 / QLX-5108]"))
        << f.windowTitle().toStdString();
    EXPECT_EQ(f.state.model_code, 32);
    EXPECT_EQ(f.ActivePage(), "HVC0");  // the simulated board carries register bank 2
    QLabel* status = f.findChild<QLabel*>("LZrMosStatus");
    EXPECT_EQ(status->text(), " ZrMos running ... ");
    EXPECT_TRUE(status->styleSheet().contains("#00ff00"));
    Shot(&f, "board-running");

    ASSERT_EQ(kill(board_->pid(), SIGSTOP), 0);
    EXPECT_TRUE(WaitFor([&] { return status->text() == " ZrMos not running! "; }, 30000));
    EXPECT_TRUE(status->styleSheet().contains("#ff0000"));
    Shot(&f, "board-stopped");
    ASSERT_EQ(kill(board_->pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return status->text() == " ZrMos running ... "; }, 30000));
    EXPECT_TRUE(status->styleSheet().contains("#00ff00"));
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text;
}

// The board program killed and started again on the card (its new boot on the console, a new
// controller): the window that said "not running" finds it by itself and says "running" again.
TEST_F(DiagOnCard, StatusLabelComesBackWhenTheBoardProgramIsStartedAgain) {
    TDiagtoolMainForm& f = StartFrame();
    QLabel* status = f.findChild<QLabel*>("LZrMosStatus");
    ASSERT_EQ(status->text(), " ZrMos running ... ");
    ASSERT_EQ(kill(board_->pid(), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return status->text() == " ZrMos not running! "; }, 30000));
    Shot(&f, "board-killed");
    board_ = std::make_unique<testcards::BoardProgram>(ZMUBOARD, card_, xdg_.dir() / "state",
                                                       std::vector<std::string>{"--time", "paced"});
    ASSERT_TRUE(
        board_->WaitFor("card " + std::to_string(card_) + " running", std::chrono::seconds(60)))
        << board_->output();
    EXPECT_TRUE(WaitFor([&] { return status->text() == " ZrMos running ... "; }, 30000));
    EXPECT_TRUE(status->styleSheet().contains("#00ff00"));
    EXPECT_EQ(f.state.running, 1);
    Shot(&f, "board-started-again");
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text;
}

TEST_F(DiagOnCard, AboutBoxShowsTheProgramsAndTheLibrarysVersions) {
    TDiagtoolMainForm& f = StartFrame();
    TAboutDlg* about = f.AboutDlg();
    about->show();
    QTest::qWait(50);
    EXPECT_TRUE(about->findChild<QLabel*>("LEXEVersion")->text().startsWith("DIAGTOOL Version: "));
    EXPECT_EQ(about->findChild<QLabel*>("LDLLVersion")->text(),
              "DLL Version (libzmut5.so): 2.60.0.0");
    EXPECT_TRUE(about->findChild<QLabel*>("LDLLDate")->text().startsWith("Date: "));
    EXPECT_GT(about->findChild<QLabel*>("LDLLDate")->text().size(), 10);
    Shot(about, "about");
    about->hide();
}

TEST_F(DiagOnCard, ProgramReportsTheBoardAndSavesItsFirstFrame) {
    const std::string card = std::to_string(card_);
    ProgramRun r = RunProgram("--card " + card + " --report board");
    EXPECT_EQ(r.exit_code, kExitDone);
    EXPECT_NE(r.out.find("Title=ZMU-T5 TOOLSET [1 board present"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nRunning=1\nModelCode=32\n"), std::string::npos) << r.out;
    const std::string png = (xdg_.dir() / "first.png").string();
    r = RunProgram("--card " + card + " --shot '" + png + "' --page 'CI Vars'");
    EXPECT_EQ(r.exit_code, kExitDone);
    EXPECT_EQ(r.out.rfind("first frame after ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" ms: ZMU-T5 TOOLSET [1 board present"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::file_size(png) > 1000);
    // The second claimed number has no board program.
    r = RunProgram("--card " + std::to_string(card_ + 1) + " --report board");
    EXPECT_EQ(r.exit_code, kExitNoCard);
    kill(board_->pid(), SIGSTOP);
    r = RunProgram("--card " + card + " --report board");
    kill(board_->pid(), SIGCONT);
    EXPECT_EQ(r.exit_code, kExitNoCard);
    EXPECT_NE(r.out.find("\nRunning=0\n"), std::string::npos) << r.out;

    // Once more on an X server of its own.
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    const std::string xshot = DiagShots() + "/first-frame-xvfb.png";
    std::filesystem::create_directories(DiagShots());
    std::filesystem::remove(xshot);
    // The exit code is not looked at here: under the leak checker, the D-Bus library that Qt's X
    // platform loads reports a block of its own at exit.
    r = RunProgram("--card " + card + " --shot '" + xshot + "'", gui::testing::kOnOwnXvfb,
                   xdg_.dir().string());
    EXPECT_NE(r.out.find(" ms: ZMU-T5 TOOLSET [1 board present"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(xshot));
}

// The shot of a page (`--shot FILE --page CAPTION`) is taken once the page has read the
// controller: the status grid and the CI grid show the controller's values, not the zeros and
// blanks they start with.
TEST_F(DiagOnCard, TheShotOfAPageShowsItsFirstReading) {
    struct Case {
        const char* page;
        const char* grid;
        int row, column;
        std::function<bool(const QString&)> read;  // the cell's text once read
    };
    const Case cases[] = {
        {"Stati", "SGStatiZmu", 6, 1,
         [](const QString& t) { return !t.isEmpty() && t != "0"; }},             // TicksNdxr
        {"CIVars", "SGCI", 2, 2, [](const QString& t) { return t == "4711"; }},  // CI 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.grid);
        const QString png =
            QString::fromStdString((xdg_.dir() / (std::string(c.page) + ".png")).string());
        QElapsedTimer since;
        since.start();
        std::unique_ptr<gui::FirstFrame> shot;
        TDiagtoolMainForm& f = StartFrame(false, [&](TDiagtoolMainForm& frame) {
            // The controller's CI 5, through the window of the card the frame has opened.
            if (std::int32_t* ci = api_->CiArea(frame.state.card)) ci[5] = 4711;
            frame.ShowPage(c.page);
            shot = InstallShot(frame, png, since);
        });
        ASSERT_TRUE(WaitFor([&] { return !f.isVisible(); }, 30000));
        EXPECT_EQ(f.ActivePage(), c.page);
        EXPECT_TRUE(QFileInfo(png).size() > 1000);
        auto* grid = f.findChild<QTableWidget*>(c.grid);
        ASSERT_NE(grid, nullptr);
        const QTableWidgetItem* item = grid->item(c.row, c.column);
        const QString text = item ? item->text() : QString();
        EXPECT_TRUE(c.read(text)) << text.toStdString();
        f.removeEventFilter(shot.get());
        frame_.reset();
    }
}

// An unknown caption is named, with the captions there are.
TEST_F(DiagOnCard, AnUnknownPageCaptionListsTheCaptions) {
    const ProgramRun r = RunProgram("--card " + std::to_string(card_) + " --shot x.png --page Nope",
                                    {}, xdg_.dir().string(), true);
    EXPECT_EQ(r.exit_code, kExitUsage);
    EXPECT_NE(r.out.find("no page with the caption 'Nope'; the captions are 'Memory', 'Monitor'"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("'CI Vars', 'Stati'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'Ethercat'"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zmu::diag::testing
