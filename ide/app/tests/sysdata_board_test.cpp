// The system-data editor, its transfer and the boot dialog in AXDE, end to end: the demo project
// against the board program zmuboard on a card of its own, through libzmut5.so.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "elf_image.h"
#include "ide_on_card.h"
#include "ide_shots.h"
#include "zmu/gui/controls.h"
#include "zmu/ide/forms.h"
#include "zmu/ide/sysdata_window.h"
#include "zmu/ide/testing/files.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/axisrecord.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

constexpr char kResetQuestion[] = "System will be reset!";

using zmu::ide::testing::FilePermissionsObeyed;
using zmu::ide::testing::read_bytes;

void shot(QWidget* w, const std::string& name) {
    QTest::qWait(30);
    fs::create_directories(IdeShots());
    w->grab().save(QString::fromStdString(IdeShots()) + "/" + QString::fromStdString(name));
}

class SysdataTest : public IdeOnCard {
  protected:
    void SetUp() override { MakeFolder("ide-sysdata-board", "work"); }
    void TearDown() override {
        frame_.reset();
        session_.reset();
        board_.reset();
        chmod(work().c_str(), 0755);
        IdeOnCard::TearDown();
    }
    fs::path work() const { return project_dir(); }
    void parmake(const char* model) { Parmake(model, "OVW"); }
    void start_board() { StartBoard(); }
    ParentForm& start() { return StartFrame(900, 760); }
    TChldSystemData* open_editor() {
        frame_->action("SystemDatas")->trigger();
        QTest::qWait(20);
        auto* w = qobject_cast<TChldSystemData*>(frame_->ActiveChild());
        if (w) w->parentWidget()->resize(760, 620);
        return w;
    }
    // The maximum jog velocity of axis 1 as the controller reports it.
    double card_jvl() {
        auto rdjvl = session_->binding.local<std::int32_t (*)(wire::AxisRecord*)>("rdjvl");
        if (!rdjvl) return -1;
        wire::AxisRecord r{};
        r.an = 0;
        const std::int32_t status = rdjvl(&r);
        return status == 1 ? r.jvl : -2;  // 1: the controller answered
    }

    bool has_box(const std::string& text) const {
        for (const auto& b : dialogs_.boxes)
            if (b.text == text) return true;
        return false;
    }
};

// The editor for two models, as a user sees it: axis page, motion page, inputs, board page.
TEST_F(SysdataTest, SystemDataEditorScreenshotsOfTwoModels) {
    for (const char* model : {"ZMU7T", "ZMU7100"}) {
        parmake(model);
        start();
        TChldSystemData* w = open_editor();
        ASSERT_NE(w, nullptr);
        const std::string lower = model == std::string("ZMU7T") ? "zmu7t" : "zmu7100";
        EXPECT_EQ(w->windowTitle().toStdString(),
                  std::string("[FMT: SYSFILE ") + (lower == "zmu7t" ? "ZMU-7T" : "ZMU-7100") +
                      " V2.60] " + (work() / "system.dat").string());
        auto* pages = w->findChild<QTabWidget*>("PageControl");
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(w->findChild<QComboBox*>("mt")->currentText(), "Servo");
        EXPECT_EQ(w->findChild<QLineEdit*>("AxisNamen")->text(), "A1");
        shot(frame_.get(), "sysdata-" + lower + "-axis.png");
        pages->setCurrentWidget(w->findChild<QWidget*>("MotionParameters"));
        shot(frame_.get(), "sysdata-" + lower + "-motion.png");
        pages->setCurrentWidget(w->findChild<QWidget*>("DigInputsPage"));
        shot(frame_.get(), "sysdata-" + lower + "-inputs.png");
        QWidget* board = w->findChild<QWidget*>("BoardParametersZMU7T");
        EXPECT_EQ(pages->isTabVisible(pages->indexOf(board)), lower == "zmu7t");
        if (lower == "zmu7t") {
            pages->setCurrentWidget(board);
            shot(frame_.get(), "sysdata-zmu7t-board.png");
        }
        frame_->close();
    }
}

void choose(QWidget* w, const char* name, int index) {
    auto* box = w->findChild<QComboBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The window drives the editor's rules: motor-type acceptance, the unit masters, the axis change.
TEST_F(SysdataTest, SystemDataWindowFollowsTheRulesOfTheModel) {
    parmake("ZMU7000");
    start();
    TChldSystemData* w = open_editor();
    ASSERT_NE(w, nullptr);
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(w->findChild<QWidget*>("MotorParametersServo"));
    choose(w, "mt", 2);  // EtherCAT (csp): not on ZMU-7000
    EXPECT_EQ(w->findChild<QComboBox*>("mt")->currentText(), "Servo");
    choose(w, "mt", 1);
    EXPECT_EQ(pages->currentWidget()->objectName(), "MotorParametersStepper");
    EXPECT_FALSE(
        pages->isTabVisible(pages->indexOf(w->findChild<QWidget*>("MotorParametersServo"))));
    shot(frame_.get(), "sysdata-zmu7000-stepper.png");

    choose(w, "essp_unum", 0);  // "mm" numerator
    const int beeps = dialogs_.beeps;
    choose(w, "gf_uden", 4);  // "deg": refused
    EXPECT_EQ(dialogs_.beeps, beeps + 1);
    EXPECT_EQ(w->findChild<QComboBox*>("gf_uden")->currentText(), "mm");
    choose(w, "jac_unum", 1);
    EXPECT_EQ(w->findChild<QComboBox*>("hvl_unum")->currentText(), "min");

    w->findChild<QLineEdit*>("AxisNamen")->setText("SPINDLE");
    emit w->findChild<QLineEdit*>("AxisNamen")->textEdited("SPINDLE");
    choose(w, "AxisNrSel", 1);
    EXPECT_EQ(w->findChild<QLineEdit*>("AxisNamen")->text(), "A2");
    EXPECT_EQ(w->findChild<QComboBox*>("AxisNameSel")->itemText(0), "SPINDLE");
    EXPECT_EQ(w->editor().working().axis[0].mt, 1);
    EXPECT_EQ(w->findChild<QLabel*>("StatusPanel0")->text(),
              "Axis specific system parameters for axis: 2 - A2");

    // File > Open with changes asks first; then another model's file is shown.
    fs::copy_file(work() / "system.dat", work() / "zmu7000.dat");
    parmake("ZMU9");
    fs::rename(work() / "system.dat", work() / "zmu9.dat");
    fs::rename(work() / "zmu7000.dat", work() / "system.dat");
    dialogs_.answers = {gui::Answer::cancel};
    dialogs_.files = {(work() / "zmu9.dat").string()};
    frame_->action("FileOpenItem")->trigger();
    EXPECT_EQ(dialogs_.boxes.back().text, "System Data has been changed!\nIgnore changes?");
    EXPECT_EQ(dialogs_.boxes.back().buttons, gui::Buttons::yes_cancel);
    EXPECT_EQ(dialogs_.files.size(), 1u);  // Cancel: no file asked for
    dialogs_.answers = {gui::Answer::yes};
    frame_->action("FileOpenItem")->trigger();
    EXPECT_EQ(w->windowTitle().toStdString(),
              "[FMT: SYSFILE ZMU-9 V2.60] " + (work() / "zmu9.dat").string());
    EXPECT_FALSE(w->IsProjectSystemFile());
    EXPECT_EQ(w->findChild<QComboBox*>("AxisNrSel")->count(), 26);
    auto* narrow_pages = w->findChild<QTabWidget*>("PageControl");
    EXPECT_TRUE(narrow_pages->isTabVisible(
        narrow_pages->indexOf(w->findChild<QWidget*>("BoardParametersZMU9"))));
    narrow_pages->setCurrentWidget(w->findChild<QWidget*>("BoardParametersZMU9"));
    shot(frame_.get(), "sysdata-zmu9-board.png");
    w->findChild<gui::TDblEdit*>("jvl")->SetDvalue(11.0);

    // Closing with changes asks; Cancel keeps the window.
    dialogs_.answers = {gui::Answer::cancel};
    EXPECT_FALSE(w->parentWidget()->close());
    EXPECT_EQ(dialogs_.boxes.back().text, "System Data has been changed!\nClose form anyway?");
    dialogs_.answers = {gui::Answer::ok};
    EXPECT_TRUE(w->parentWidget()->close());
}

// The desktop keeps the window's file, page and axis.
// System Data (Ctrl+S) brings the window of the project's system file to front, never a window
// of another file: then it opens the project's own.
TEST_F(SysdataTest, SystemDataItemFindsTheProjectsOwnWindow) {
    parmake("ZMU7100");
    start();
    TChldSystemData* other = open_editor();
    ASSERT_NE(other, nullptr);
    other->editor().FileName = (work() / "other.dat").string();
    EXPECT_EQ(frame_->action("SystemDatas")->shortcut(), QKeySequence("Ctrl+S"));
    TChldSystemData* own = open_editor();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, other);
    EXPECT_EQ(own->editor().FileName, session_->project.SystemFileName);
    frame_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
    EXPECT_EQ(open_editor(), own);
    EXPECT_EQ(frame_->findChildren<TChldSystemData*>().size(), 2);
}

TEST_F(SysdataTest, SystemDataWindowComesBackWithTheDesktop) {
    parmake("ZMU7100");
    start();
    session_->project.AutoSave = true;
    TChldSystemData* w = open_editor();
    ASSERT_NE(w, nullptr);
    choose(w, "AxisNrSel", 2);
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(w->findChild<QWidget*>("MotionParameters"));
    ASSERT_EQ(frame_->WriteProject(), WriteResult::written);
    frame_.reset();
    start();
    auto* back = frame_->findChild<TChldSystemData*>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->editor().FileName, (work() / "system.dat").string());
    EXPECT_EQ(back->editor().current_axis(), 2);
    EXPECT_EQ(back->findChild<QTabWidget*>("PageControl")->currentWidget()->objectName(),
              "MotionParameters");
}

// Change jvl of axis 1, save, "System will be reset!" OK: reset, send, burn, reset, reconnect.
TEST_F(SysdataTest, TransferSavedSystemDataToTheCardAndReconnect) {
    parmake("ZMU7100");
    start_board();
    ParentForm& f = start();
    ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    const double before = card_jvl();
    EXPECT_EQ(before, 50.0);
    TChldSystemData* w = open_editor();
    ASSERT_NE(w, nullptr);
    const fs::path file = work() / "system.dat";
    EXPECT_TRUE(w->IsProjectSystemFile());

    // Cancel at the question writes nothing.
    w->findChild<gui::TDblEdit*>("jvl")->SetDvalue(123.0);
    const auto original = read_bytes(file);
    dialogs_.answers = {gui::Answer::cancel};
    f.action("FileSaveItem")->trigger();
    EXPECT_TRUE(has_box(kResetQuestion));
    EXPECT_EQ(read_bytes(file), original);
    EXPECT_FALSE(fs::exists(work() / "system.BAK"));

    dialogs_.boxes.clear();
    dialogs_.answers = {gui::Answer::ok};
    f.action("FileSaveItem")->trigger();
    EXPECT_TRUE(has_box(kResetQuestion));
    EXPECT_FALSE(has_box("File " + file.string() + ": Permission denied!"));
    EXPECT_EQ(fs::file_size(file), 26428u);
    EXPECT_TRUE(fs::exists(work() / "system.BAK"));
    EXPECT_EQ(read_bytes(work() / "system.BAK"), original);
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    EXPECT_EQ(session_->connection.ConnectDone, 1);
    EXPECT_EQ(session_->connection.SystemData.axiscom[0].jvl.val, 123.0);
    EXPECT_EQ(card_jvl(), 123.0);
    EXPECT_EQ(f.windowTitle(), "AXDE - demo.ini [Online Mode]");
    shot(&f, "sysdata-zmu7100-after-transfer.png");

    // The editor is no longer modified: closing asks nothing.
    dialogs_.boxes.clear();
    dialogs_.answers = {gui::Answer::cancel};
    EXPECT_TRUE(w->FormCloseQuery());
    EXPECT_FALSE(has_box("System Data has been changed!\nClose form anyway?"));
}

// A directory without write permission: the user is told, nothing reaches the card.
TEST_F(SysdataTest, TransferWriteFailureInAReadOnlyDirectorySendsNothing) {
    parmake("ZMU7100");
    start_board();
    ParentForm& f = start();
    ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    TChldSystemData* w = open_editor();
    ASSERT_NE(w, nullptr);
    const fs::path file = work() / "system.dat";
    const auto original = read_bytes(file);
    w->findChild<gui::TDblEdit*>("jvl")->SetDvalue(77.0);
    chmod(work().c_str(), 0555);
    dialogs_.answers = {gui::Answer::ok};
    {
        FilePermissionsObeyed obeyed;
        f.action("FileSaveItem")->trigger();
    }
    // The frame's own warnings (configuration errors found at the connect) may come in between.
    std::string all;
    for (const auto& b : dialogs_.boxes) all += b.caption + ": " + b.text + "\n";
    EXPECT_TRUE(has_box(kResetQuestion)) << all;
    EXPECT_TRUE(has_box("Backupfile " + (work() / "system.BAK").string() + ": Permission denied!"))
        << all;
    EXPECT_TRUE(has_box("File " + file.string() + ": Permission denied!")) << all;
    EXPECT_EQ(read_bytes(file), original);
    EXPECT_EQ(card_jvl(), 50.0);
    EXPECT_EQ(session_->connection.ConnectDone, 1);  // no reconnect: nothing was sent
    // Still modified: closing asks.
    dialogs_.boxes.clear();
    dialogs_.answers = {gui::Answer::cancel};
    EXPECT_FALSE(w->FormCloseQuery());
    EXPECT_TRUE(has_box("System Data has been changed!\nClose form anyway?"));
}

// The boot dialog boots a controller image on the card; the card comes back up and the IDE
// reconnects.
TEST_F(SysdataTest, BootDialogBootsTheCardAndItComesBackUp) {
    parmake("ZMU7100");
    start_board();
    ParentForm& f = start();
    ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    const fs::path image = work() / "zrmos.elf";
    {
        auto bytes = zmut5_test::ControllerImage().Build();
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    session_->project.OsFileName = image.string();
    auto* dlg = f.findChild<TBootDlg*>("BootDlg");
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    QTest::qWait(20);
    EXPECT_EQ(dlg->windowTitle(), "System Boot");
    EXPECT_TRUE(dlg->findChild<QCheckBox*>("BootStatus")->isChecked());
    EXPECT_EQ(dlg->findChild<QLabel*>("ZrtosFileName")->text().toStdString(), image.string());
    EXPECT_EQ(dlg->findChild<QLabel*>("SystemFileName")->text().toStdString(),
              (work() / "system.dat").string());
    EXPECT_TRUE(dlg->findChild<QLabel*>("LinkStatus")->text().contains(" #"));
    // One click: the library waits for the started kernel by the host's time, not by a count of
    // checks, so a loaded machine boots on the first attempt.
    QTest::mouseClick(dlg->findChild<QPushButton*>("BootButton"), Qt::LeftButton);
    EXPECT_EQ(dlg->findChild<QLabel*>("BootMessage")->text(), "") << session_->log.Text();
    EXPECT_TRUE(dlg->findChild<QCheckBox*>("BootStatus")->isChecked());
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    EXPECT_FALSE(dlg->findChild<QLabel*>("LinkStatus")->text().contains("#"));
    EXPECT_EQ(card_jvl(), 50.0);
    // The board was reset and its run-time started a second time.
    const std::string running = "card " + std::to_string(cards_.first()) + " running";
    const std::string out = board_->output();
    EXPECT_NE(out.find(running, out.find(running) + 1), std::string::npos) << out;
    shot(dlg, "boot-dialog-after-boot.png");
    dlg->findChild<QPushButton*>("CancelBtn")->click();
    EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace zmu::ide
