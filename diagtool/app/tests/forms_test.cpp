// The main window over a fake library: pages and menus, the views and the bank rule, the title
// and status label, the missing library, the value dialogs and the about box.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "diag_test_frame.h"
#include "zmu/diag/args.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/pages.h"
#include "zmu/diag/values.h"
#include "zmu/gui/controls.h"
#include "zmu/gui/inifile.h"
#include "zmu/gui/program_settings.h"

namespace zmu::diag::testing {
namespace {

// Drives the main window over the fake library and checks its tabs, menus, labels, dialogs and
// saved settings. A test usually sets up the fake card or an INI file first, then calls StartFrame
// and reads widgets by object name or the window's `state`. When the bank or the running state
// changes after the start, the window notices only while events are processed, so those tests wait
// with WaitFor for up to 15 seconds. StartFrame destroys the previous window, so references and
// widget pointers from an earlier call must not be used after it. One test runs the built program
// as a process of its own instead.
TEST_F(DiagFrameTest, EveryPageInTabOrderWithItsCaptionAndName) {
    TDiagtoolMainForm& f = StartFrame();
    EXPECT_EQ(f.objectName(), "DiagtoolMainForm");
    // 1010 by 665, grown by 85 pixels when the HVC0 page (bank 2) is entered for the first time
    // while the Monitor page is less than 560 pixels high.
    EXPECT_EQ(f.size(), QSize(1010, 665 + 85));
    QTabWidget* tabs = Find<QTabWidget>("PageControl");
    ASSERT_NE(tabs, nullptr);
    // The counts must agree before the loop, because `i` indexes both the tab widget and Pages().
    ASSERT_EQ(static_cast<std::size_t>(tabs->count()), Pages().size());
    for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_EQ(tabs->tabText(i).toStdString(), Pages()[static_cast<std::size_t>(i)].caption);
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(),
                  Pages()[static_cast<std::size_t>(i)].name);
    }
    EXPECT_NE(Find<QLabel>("Results"), nullptr);
    EXPECT_TRUE(Find<QLabel>("LZrMosStatus")->font().bold());
    EXPECT_FALSE(Find<QProgressBar>("ProgressBar")->isVisible());
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->maximum(), 100);
}

TEST_F(DiagFrameTest, MainMenu) {
    TDiagtoolMainForm& f = StartFrame(true);
    const std::pair<const char*, const char*> items[] = {
        {"MipsSoftReset", "Mips Soft &Reset (NMI)"},
        {"StopZRMOS", "&Stop ZRMOS"},
        {"FlashErase", "&Flash Erase"},
        {"Print", "Print"},
        {"Exit", "&Exit"},
        {"About", "&About"},
    };
    for (const auto& [name, text] : items) {
        // A missing action ends the test here; the next line would dereference the null pointer.
        ASSERT_NE(f.action(name), nullptr) << name;
        EXPECT_EQ(f.action(name)->text().toStdString(), text);
    }
    QStringList menus;
    // actions() also lists hidden entries, so all four captions are found although the two bus
    // menus are checked as invisible just below.
    for (QAction* a : f.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Interbus", "&EtherCAT", "&Help"}));
    EXPECT_FALSE(f.menu("InterbusMenu")->menuAction()->isVisible());
    EXPECT_FALSE(f.menu("EtherCATMenu")->menuAction()->isVisible());
    // The flash erase belongs to the GT64xxx bridge only; the fake card is a TX49 one.
    EXPECT_FALSE(f.action("FlashErase")->isVisible());
}

TEST_F(DiagFrameTest, BankRuleShowsTheTerminalForBankTwoAndTheMonitorOtherwise) {
    struct Case {
        int bank;
        const char* active;
        bool hvc0, monitor, pmon, zrmos;
    };
    const Case cases[] = {
        {2, "HVC0", true, false, false, false},
        {0, "Monitor", false, true, true, true},
    };
    for (const Case& c : cases) {
        // The bank is set before the window is built, so this covers the choice made at the start;
        // the next test covers a change under a running window.
        api_.bank = c.bank;
        TDiagtoolMainForm& f = StartFrame();
        EXPECT_EQ(f.ActivePage().toStdString(), c.active) << c.bank;
        EXPECT_EQ(f.TabVisible("HVC0"), c.hvc0) << c.bank;
        EXPECT_EQ(f.TabVisible("Monitor"), c.monitor) << c.bank;
        EXPECT_EQ(f.TabVisible("PMONDownload"), c.pmon) << c.bank;
        EXPECT_EQ(f.TabVisible("ZRMOSDownload"), c.zrmos) << c.bank;
    }
}

TEST_F(DiagFrameTest, TheBankRuleFollowsTheBoardEveryTick) {
    TDiagtoolMainForm& f = StartFrame();
    // Without a running timer the wait below could only run into its time limit, so this ends the
    // test at once with the cause.
    ASSERT_TRUE(f.Timer("ZrMosRunningTimer")->isActive());
    EXPECT_EQ(f.ActivePage(), "HVC0");
    api_.bank = 0;
    EXPECT_TRUE(WaitFor([&] { return f.ActivePage() == "Monitor"; }));
    EXPECT_FALSE(f.TabVisible("HVC0"));
}

TEST_F(DiagFrameTest, NormalViewHidesTheExpertTabs) {
    EXPECT_FALSE(StartFrame(false).TabVisible("Memory"));
    EXPECT_TRUE(StartFrame(true).TabVisible("Memory"));
    // The environment variable alone brings the expert tab back: `expert` is still false in this
    // call. It has to be set before the window is built.
    setenv("DIAGTOOL", "1", 1);
    EXPECT_TRUE(StartFrame(false).TabVisible("Memory"));
    // A failed EXPECT does not leave the test, so this line is still reached. The XdgFolder
    // constructor clears the variable too, which keeps the next test independent of this one.
    unsetenv("DIAGTOOL");
}

TEST_F(DiagFrameTest, TitleAndSelectorForOneTwoAndNoBoards) {
    api_.bus.bus = 0;
    api_.bus.slot = 21;
    // 0x0023 is 32 + 3, and the model code expected below is 32 (0x20), so the low four bits are
    // not part of it.
    api_.set_revision(0x0023);
    TDiagtoolMainForm& one = StartFrame();
    EXPECT_EQ(one.windowTitle().toStdString(),
              "ZMU-T5 TOOLSET [1 board present, current selected #: 1, (Bus) PCI Slot / Function: "
              "(0) 21/0, IRQ: 0, "
              "Board Type = ZMU-7100 / QLX-5108]");
    EXPECT_EQ(one.state.default_board_id, "ZMU-7100 RC");
    EXPECT_EQ(one.state.model_code, 32);
    api_.cards = 2;
    TDiagtoolMainForm& two = StartFrame();
    EXPECT_TRUE(
        two.windowTitle().startsWith("ZMU-T5 TOOLSET [2 boards present, current selected #: 1,"));
    QComboBox* selector = Find<QComboBox>("BoardNrSel");
    ASSERT_EQ(selector->count(), 2);
    // The title counts boards from 1, the selector and `state.card` from 0: index 1 gives "#: 2"
    // and card 1. No events are processed in between, so the title must change within this call.
    selector->setCurrentIndex(1);
    EXPECT_TRUE(
        two.windowTitle().startsWith("ZMU-T5 TOOLSET [2 boards present, current selected #: 2,"));
    EXPECT_EQ(two.state.card, 1);
    api_.cards = 0;
    TDiagtoolMainForm& none = StartFrame();
    EXPECT_EQ(none.windowTitle().toStdString(),
              "ZMU-T5 TOOLSET [no dev. present!, current selected #: 0, (Bus) PCI Slot / Function: "
              "(0) 0/0, IRQ: 0, "
              "Board Type = Unknown Board Type!]");
    EXPECT_FALSE(Find<QComboBox>("BoardNrSel")->isEnabled());
    // With no card there is nothing to poll, so the timer must not have been started.
    EXPECT_FALSE(none.Timer("ZrMosRunningTimer")->isActive());
}

TEST_F(DiagFrameTest, DefaultSelectBoardAtOrAboveTheCountSelectsBoardZero) {
    api_.cards = 2;
    // With two cards the valid settings are 0 and 1. 1 is taken as it is; 2, equal to the count,
    // and 5, beyond it, both fall back to card 0.
    for (const auto& [setting, selected] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{5, 0}}) {
        gui::IniFile ini;
        ini.write_int(kSuSection, "DefaultSelectBoard", setting);
        // XdgFolder creates only the top XDG folders, so the program's own folder is made here.
        // From the second round on it exists already, which create_directories accepts.
        std::filesystem::create_directories(gui::ProgramSettings::config_dir());
        ASSERT_TRUE(ini.save(gui::ProgramSettings::config_dir() / "DIAGTOOL.INI"));
        EXPECT_EQ(StartFrame().state.card, selected) << setting;
    }
}

TEST_F(DiagFrameTest, RunningTimersZeroLeavesPollingOff) {
    gui::IniFile ini;
    ini.write_int(kSuSection, "RunningTimers", 0);
    // The file has to be in place before StartFrame, which builds the settings store and the
    // window from it.
    std::filesystem::create_directories(gui::ProgramSettings::config_dir());
    ASSERT_TRUE(ini.save(gui::ProgramSettings::config_dir() / "DIAGTOOL.INI"));
    TDiagtoolMainForm& f = StartFrame();
    for (const char* t : {"ZrMosRunningTimer", "CommonVarTimer", "TTYTimer", "IBSTimer", "ECTimer"})
        EXPECT_FALSE(f.Timer(t)->isActive()) << t;
}

TEST_F(DiagFrameTest, StatusLabelFollowsTheRunningState) {
    TDiagtoolMainForm& f = StartFrame();
    QLabel* status = Find<QLabel>("LZrMosStatus");
    EXPECT_EQ(status->text(), " ZrMos running ... ");
    EXPECT_TRUE(status->styleSheet().contains("#00ff00"));
    api_.running = false;
    // Nothing tells the window about the change; the label turns only when a poll reads the fake
    // again. The spaces around the text belong to it, and the comparison is exact.
    EXPECT_TRUE(WaitFor([&] { return status->text() == " ZrMos not running! "; }));
    EXPECT_TRUE(status->styleSheet().contains("#ff0000"));
    EXPECT_EQ(f.state.running, 0);
}

// File > Stop ZRMOS has nothing to stop on this controller: the status bar says so, and the
// controller goes on running.
TEST_F(DiagFrameTest, StopZrmosSaysInTheStatusBarThatItDoesNothing) {
    TDiagtoolMainForm& f = StartFrame();
    QLabel* results = Find<QLabel>("Results");
    f.action("StopZRMOS")->trigger();
    EXPECT_TRUE(results->text().startsWith("Stop ZRMOS does nothing"))
        << results->text().toStdString();
    EXPECT_EQ(Find<QLabel>("LZrMosStatus")->text(), " ZrMos running ... ");
    Shot(&f, "stop-zrmos");
}

TEST_F(DiagFrameTest, OptionsShowTheirTabsAndMenusWhileRunning) {
    api_.ibs_option = 1;
    api_.ec_option = 1;
    api_.axes = 2;
    // Axis 1 has interface value 4, the value that stands for a power-stage module. With two axes
    // counted from 0 it is the last one, so a search that stops too early would miss it and TSKvu
    // would stay hidden.
    api_.ifs = {{1, 4}};
    TDiagtoolMainForm& f = StartFrame();
    EXPECT_TRUE(f.TabVisible("TSInterbus"));
    EXPECT_TRUE(f.TabVisible("TSKvu"));
    EXPECT_TRUE(f.TabVisible("TSEtherCAT"));
    EXPECT_TRUE(f.menu("InterbusMenu")->menuAction()->isVisible());
    EXPECT_TRUE(f.menu("EtherCATMenu")->menuAction()->isVisible());
    // The page that is about to vanish is made the active one, so the test also covers where the
    // window goes then: to HVC0, as the bank has not changed.
    f.ShowPage("TSEtherCAT");
    api_.running = false;
    EXPECT_TRUE(WaitFor([&] { return !f.TabVisible("TSEtherCAT"); }));
    EXPECT_EQ(f.ActivePage(), "HVC0");
    EXPECT_FALSE(f.TabVisible("TSInterbus"));
    EXPECT_FALSE(f.TabVisible("TSKvu"));
}

TEST_F(DiagFrameTest, SetupTabOnlyInTheExpertView) {
    api_.bridge_type = 1;
    api_.board_control_window[40] = 15;  // ZMU-9000
    // The same card as in the next window, which shows the tab; only the view differs.
    EXPECT_FALSE(StartFrame(false).TabVisible("ASMSetup"));
    TDiagtoolMainForm& expert = StartFrame(true);
    EXPECT_TRUE(expert.TabVisible("ASMSetup"));
    EXPECT_FALSE(expert.TabVisible("FlashSetup"));
    EXPECT_TRUE(expert.TabVisible("GT64xxx"));
    EXPECT_EQ(expert.state.default_board_id, "ZMU-9000 RB");
    api_.board_control_window[40] = 13;  // ZMU-7400
    // The two setup tabs exclude each other: byte 15 gives ASMSetup without FlashSetup, byte 13
    // the reverse. A new window is started so that the board is identified again.
    TDiagtoolMainForm& f7400 = StartFrame(true);
    EXPECT_FALSE(f7400.TabVisible("ASMSetup"));
    EXPECT_TRUE(f7400.TabVisible("FlashSetup"));
}

TEST_F(DiagFrameTest, MissingLibraryGivesOneBoxAndNoCard) {
    // StartFrame hands over the fake library even when it is given a load error, so the absence of
    // cards has to be set separately.
    api_.cards = 0;
    TDiagtoolMainForm& f = StartFrame(false, "libzmut5.so: cannot open shared object file");
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_NE(dialogs_.boxes[0].text.find("libzmut5.so: cannot open shared object file"),
              std::string::npos);
    EXPECT_TRUE(f.windowTitle().contains("no dev. present!"));
    EXPECT_EQ(Find<QLabel>("LZrMosStatus")->text(), " ZrMos not running! ");
}

// The program without its host library: one box (on standard error in the first-frame run), the
// no-card title, and a first frame all the same.
TEST_F(DiagFrameTest, ProgramWithoutTheLibraryShowsOneBoxAndNoCard) {
    const std::string png = (xdg_.dir() / "nolib.png").string();
    const ProgramRun r =
        RunProgram("--shot '" + png + "'", "ZMUDLLNAME=libnothere.so QT_QPA_PLATFORM=offscreen",
                   xdg_.dir().string(), true);
    EXPECT_EQ(r.exit_code, kExitDone) << r.out;
    std::size_t boxes = 0;
    // Each search starts one character after the last hit, so the loop moves on and ends at npos.
    // Two boxes would count as 2 and fail the check.
    for (auto at = r.out.find("could not be loaded"); at != std::string::npos;
         at = r.out.find("could not be loaded", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << r.out;
    EXPECT_NE(r.out.find("libnothere.so"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ms: ZMU-T5 TOOLSET [no dev. present!"), std::string::npos) << r.out;
    // Standard error is dropped in this run; only the exit code counts. A report has no window to
    // fall back on, so a missing card is a failure here, unlike in the run above.
    EXPECT_EQ(RunProgram("--card 3 --report board", "ZMUDLLNAME=libnothere.so", xdg_.dir().string())
                  .exit_code,
              kExitNoCard);
}

TEST_F(DiagFrameTest, PciCardInfoShowsTheLibrarysText) {
    TDiagtoolMainForm& f = StartFrame();
    f.ShowPage("PCICardInfo");
    // The text is changed after the page is shown, so an earlier reading cannot satisfy the check:
    // the click has to fetch it.
    api_.bus_text = "Vendor 0x11AB";
    QMetaObject::invokeMethod(Find<QObject>("ToolButton4"), "click");
    EXPECT_EQ(Find<QPlainTextEdit>("KSStatus")->toPlainText(), "Vendor 0x11AB");
}

TEST_F(DiagFrameTest, CiValueDialogWritesOnlyValueCells) {
    TDiagtoolMainForm& f = StartFrame();
    TIntValDlg* dlg = f.IntValDlg();
    EXPECT_EQ(dlg->windowTitle(), "Edit an integer Variable");
    // Reads a CI word straight from the fake mailbox, 4 bytes each: CI 99 lies 396 bytes after
    // kCiMailboxOffset. memcpy avoids any demand on the alignment of the bytes.
    auto ci_word = [&](int index) {
        std::int32_t v = 0;
        std::memcpy(&v, api_.mailbox.data() + kCiMailboxOffset + 4 * index, 4);
        return v;
    };
    // Value cells count from 1 and CI words from 0, so the last of the 4 by 25 cells is CI 99. A 0
    // in either place means a header cell.
    dlg->SetCiCell(4, 25);  // CI 99
    dlg->Int->SetValue(1234);
    auto* set = dlg->findChild<QPushButton*>("SetBtn");
    set->click();
    EXPECT_EQ(ci_word(99), 1234);
    // Set updates the window's own copy as well as the mailbox; the two must agree.
    EXPECT_EQ(f.state.ci_copy[99], 1234);
    // The word is cleared because the 1234 of the first Set would otherwise pass for a second
    // write.
    std::memset(api_.mailbox.data() + kCiMailboxOffset + 4 * 99, 0, 4);
    set->click();  // a second Set writes again and leaves the dialog as it was
    EXPECT_EQ(ci_word(99), 1234);
    // A header cell addresses no CI word: nothing is written anywhere.
    const auto before = api_.mailbox;
    dlg->SetCiCell(0, 3);
    set->click();
    dlg->SetCiCell(2, 0);
    set->click();
    // The whole mailbox is compared, so a stray write at a wrong offset shows up too. EXPECT_TRUE
    // keeps a failure from printing all its bytes.
    EXPECT_TRUE(api_.mailbox == before);
    // Without the mailbox nothing happens.
    api_.windows_mapped = false;
    dlg->SetCiCell(1, 1);
    set->click();
    // Cell (1, 1) is CI 0. Its copy must stay 0 as well, or the window would show a value the card
    // never received.
    EXPECT_EQ(f.state.ci_copy[0], 0);
}

TEST_F(DiagFrameTest, DoubleValueDialog) {
    TDiagtoolMainForm& f = StartFrame();
    TDblValDlg* dlg = f.DblValDlg();
    EXPECT_EQ(dlg->windowTitle(), "Edit a double Variable");
    int sets = 0;
    // The callback holds `sets` by reference, so the button must not be clicked once this test has
    // returned.
    dlg->BindSet([&] { ++sets; });
    dlg->findChild<QPushButton*>("SetBtn")->click();
    dlg->findChild<QPushButton*>("SetBtn")->click();
    EXPECT_EQ(sets, 2);
    EXPECT_TRUE(dlg->findChild<QPushButton*>("SetBtn")->isDefault());
}

TEST_F(DiagFrameTest, AboutBoxShowsTheProgramsVersion) {
    TDiagtoolMainForm& f = StartFrame();
    TAboutDlg* about = f.AboutDlg();
    EXPECT_EQ(about->windowTitle(), "About DIAGTOOL");
    about->show();
    // Gives the event loop 20 ms, so that whatever the box fills in on being shown is there before
    // the labels are read.
    QTest::qWait(20);
    EXPECT_TRUE(about->findChild<QLabel*>("LEXEVersion")->text().startsWith("DIAGTOOL Version: "));
    // The prefix check above would also pass with an all-zero version, so that text is ruled out
    // separately.
    EXPECT_NE(about->findChild<QLabel*>("LEXEVersion")->text(), "DIAGTOOL Version: 0.0.0.0");
    EXPECT_TRUE(about->findChild<QLabel*>("PhysMem")->text().endsWith(" KB"));
    EXPECT_TRUE(about->findChild<QLabel*>("LDLLVersion")->text().startsWith("DLL Version ("));
    about->hide();
}

TEST_F(DiagFrameTest, CloseWritesTheSessionKeys) {
    TDiagtoolMainForm& f = StartFrame();
    // Set after the start, so the value found in the file can only come from the closing window.
    f.state.settings.CncFile = "/tmp/prog.cnc";
    f.close();
    gui::IniFile ini;
    // The fixture's folder starts empty, so a successful load also shows that closing created the
    // file. The empty default in the next line makes a missing key fail.
    ASSERT_TRUE(ini.load(gui::ProgramSettings::config_dir() / "DIAGTOOL.INI"));
    EXPECT_EQ(ini.read_string(kSessionSection, "CNC File Name", ""), "/tmp/prog.cnc");
}

}  // namespace
}  // namespace zmu::diag::testing
