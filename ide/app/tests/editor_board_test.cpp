// The program editor end to end against a virtual controller (zmuboard on a card of its own)
// through libzmut5.so: trace (F9) compiles, downloads and starts the program, the marked line
// follows the running task, stop, continue and single step (F10), and the task status window
// shows what the program writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "ide_shots.h"
#include "ide_on_card.h"
#include "zmu/ide/editor_forms.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// Waits (processing events) until `done` holds; false after `seconds`.
bool wait_until(const std::function<bool()>& done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(20);
    }
    return true;
}

class EditorBoardTest : public IdeOnCard {
  protected:
    void SetUp() override {
        MakeFolder("ide-editor-board");
        Parmake("ZMU7100");
        StartBoard();
        StartFrame(1000, 700);
    }
    TChldEditor* editor_with_program() { return EditorWithJogProgram(dir_ / "jog.src"); }
    TaskStatusRecord status(int task) {
        TaskStatusRecord s{};
        session_->host->rdcncts(nullptr, task, &s);
        return s;
    }
};

TEST_F(EditorBoardTest, TraceStopContinueAndStepOnTheCard) {
    ASSERT_EQ(frame_->GetConnectionStatus(), kOnline) << session_->log.Text();
    TChldEditor* e = editor_with_program();
    e->SelectTask(2);  // task 1
    EXPECT_EQ(e->menuItem("Currentselected3")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(e->menuItem("miStepCurSel")->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(e->menuItem("CurrentSelected1")->shortcut(), QKeySequence(Qt::Key_F8));

    // Trace: compile, download, start; the marked line follows the task through its loop.
    e->menuItem("Currentselected3")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Trace Mode!") << session_->log.Text();
    EXPECT_TRUE(fs::exists(dir_ / "jog.CNC"));
    EXPECT_TRUE(e->trace_mode());
    EXPECT_TRUE(e->editor()->isReadOnly());
    std::set<int> seen;
    ASSERT_TRUE(wait_until([&] {
        if (MarkedLine(e) > 0) seen.insert(MarkedLine(e));
        return seen.count(8) && seen.count(9);
    })) << "lines seen: "
        << seen.size() << ", task state " << status(1).run_state << ", error " << status(1).error;
    for (const int line : seen) EXPECT_TRUE(line >= 4 && line <= 12) << line;
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/editor-traced-line.png");

    // The task status window shows what the program writes.
    frame_->action("ShowCNCTaskStatus1")->trigger();
    auto* t = qobject_cast<TChldCncTaskStatus*>(frame_->ActiveChild());
    ASSERT_NE(t, nullptr);
    t->AssignTask(true, 1);
    t->Timer1Timer();
    EXPECT_EQ(t->findChild<QLabel*>("TaskRunStatus")->text(), "Task is running.");
    EXPECT_EQ(t->findChild<QLabel*>("CurrentProgram")->text(), "jog.CNC");
    t->setPage(1);
    ASSERT_TRUE(wait_until([&] {
        t->Timer1Timer();
        return t->findChild<QTableWidget*>("SGCI")->item(0, 2)->text() == "4711" &&
               t->findChild<QTableWidget*>("SGCI")->item(0, 1)->text().toInt() > 0;
    }));
    t->parentWidget()->move(0, 0);
    t->parentWidget()->resize(648, 500);
    QTest::qWait(20);
    t->parentWidget()->grab().save(QString::fromStdString(IdeShots()) +
                                   "/task-status-zmuboard.png");
    t->setPage(0);
    t->Timer1Timer();
    t->parentWidget()->grab().save(QString::fromStdString(IdeShots()) +
                                   "/task-status-page-zmuboard.png");

    // Stop: the task halts; the trace stays on.
    e->menuItem("CurrentSelected2")->trigger();
    ASSERT_TRUE(wait_until([&] { return status(1).run_state == 0; }));
    EXPECT_TRUE(e->trace_mode());
    // Continue: the task runs this window's program, so the trace goes on.
    e->LeaveTraceMode();
    e->menuItem("CurrentSelected1")->trigger();
    EXPECT_TRUE(e->trace_mode());
    ASSERT_TRUE(wait_until([&] { return status(1).run_state == 1; }));

    // Single step: stop, leave the trace, then trace in single-step mode and step with F10.
    e->menuItem("CurrentSelected2")->trigger();
    ASSERT_TRUE(wait_until([&] { return status(1).run_state == 0; }));
    e->LeaveTraceMode();
    e->menuItem("SingleStep")->trigger();
    ASSERT_TRUE(e->menuItem("SingleStep")->isChecked());
    e->menuItem("Currentselected3")->trigger();
    ASSERT_TRUE(e->trace_mode());
    ASSERT_TRUE(wait_until([&] {
        return status(1).run_state == 3 && e->menuItem("miStepCurSel")->isEnabled();
    })) << "state "
        << status(1).run_state;
    std::vector<int> lines{MarkedLine(e)};
    for (int step = 0; step < 6; ++step) {
        const int before = status(1).line;
        e->menuItem("miStepCurSel")->trigger();
        // One step stops the task again at the next line.
        ASSERT_TRUE(wait_until([&] {
            return status(1).run_state == 3 && status(1).line != before;
        })) << "step "
            << step << " state " << status(1).run_state << " line " << status(1).line;
        ASSERT_TRUE(wait_until([&] { return MarkedLine(e) == status(1).line; }));
        lines.push_back(MarkedLine(e));
    }
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]);
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/editor-single-step.png");
    e->menuItem("CurrentSelected2")->trigger();
    e->menuItem("StopTraceCNCTask")->trigger();
    EXPECT_FALSE(e->trace_mode());
    EXPECT_FALSE(e->editor()->isReadOnly());
}

// On a card just started the position loops are open: a traced program that moves axes runs to
// its end and moves nothing. The log (a warning) and the frame's status bar (whole in its
// tooltip, held until the next run or until Close Loop closes them) say which axes it moves while
// their loops are open; once those loops are closed it says nothing.
TEST_F(EditorBoardTest, AProgramOnOpenLoopsSaysWhichAxesItMoves) {
    ASSERT_EQ(frame_->GetConnectionStatus(), kOnline) << session_->log.Text();
    TChldEditor* e = EditorWithJogProgram(
        dir_ / "lines.src",
        {"BEGIN", "  TRVL := 10;", "  MLAW(A1 := 0.5, A2 := 0.25);", "  CI[0] := 1;", "END."});
    ASSERT_NE(e, nullptr);
    e->SelectTask(2);  // task 1
    e->menuItem("Currentselected3")->trigger();
    ASSERT_TRUE(e->trace_mode()) << session_->log.Text();
    const QString said = frame_->statusBar()->currentMessage();
    const std::string expected =
        "Task 1: the position loops of axes 0 (A1), 1 (A2) are open: nothing moves (close them "
        "with \"Close Loop\" "
        "in the Motion Tools)";
    EXPECT_EQ(said.toStdString(), expected);
    EXPECT_NE(session_->log.Text().find("Warning: " + expected), std::string::npos)
        << session_->log.Text();
    QTest::qWait(50);
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/editor-open-loops.png");
    // Tools > Show Log Messages shows it as the log's last entry.
    bool shown = false;
    QTimer::singleShot(100, [&] {
        auto* log = frame_->findChild<QDialog*>("LogStatusDlg");
        if (!log || !log->isVisible()) return;
        shown = log->findChild<QPlainTextEdit*>("TMLogStatus")
                    ->toPlainText()
                    .contains(QString::fromStdString(expected));
        log->resize(1000, 256);
        QTest::qWait(50);
        log->grab().save(QString::fromStdString(IdeShots()) + "/log-open-loops.png");
        log->close();
    });
    frame_->action("ShowLogMessages")->trigger();
    EXPECT_TRUE(shown) << "the log window shows the message";
    // The word stays in the bar after the box has closed and after a menu's tip, and whole in the
    // bar's tooltip, until the next run.
    EXPECT_EQ(frame_->statusBar()->currentMessage().toStdString(), expected);
    frame_->statusBar()->showMessage("a menu item's tip");
    frame_->statusBar()->clearMessage();
    EXPECT_EQ(frame_->statusBar()->currentMessage().toStdString(), expected);
    EXPECT_EQ(frame_->statusBar()->toolTip().toStdString(), expected);
    ASSERT_TRUE(wait_until([&] { return status(1).run_state == 0; }))
        << "the program ran to its end";
    e->menuItem("StopTraceCNCTask")->trigger();

    // Close Loop in the Motion Tools takes the word back axis by axis: it names the loop still
    // open, then goes with the last one.
    TChldMotion* m = ClosedLoopMotionTools();
    ASSERT_NE(m, nullptr);
    const std::string still_open =
        "Task 1: the position loop of axis 1 (A2) is open: nothing moves (close it with \"Close "
        "Loop\" in the "
        "Motion Tools)";
    EXPECT_EQ(frame_->statusBar()->currentMessage().toStdString(), still_open);
    EXPECT_EQ(frame_->statusBar()->toolTip().toStdString(), still_open);
    m->SelectAxis(nullptr, 1);
    ASSERT_EQ(m->item(), 1);
    m->CloseLoop->click();
    EXPECT_EQ(frame_->statusBar()->currentMessage(), "");
    EXPECT_EQ(frame_->statusBar()->toolTip(), "");
    frame_->statusBar()->showMessage("a menu item's tip");
    frame_->statusBar()->clearMessage();
    EXPECT_EQ(frame_->statusBar()->currentMessage(), "") << "the word does not come back";
    QTest::qWait(50);
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/editor-open-loops-closed.png");
    m->SelectAxis(nullptr, 0);

    // The loop of axis 0 closed: a program that moves only that axis is started without a word.
    TChldEditor* closed = EditorWithJogProgram(
        dir_ / "one.src",
        {"BEGIN", "  TRVL := 10;", "  MLAW(A1 := 0.5);", "  CI[0] := 1;", "END."});
    ASSERT_NE(closed, nullptr);
    closed->SelectTask(2);
    closed->menuItem("Currentselected3")->trigger();
    ASSERT_TRUE(closed->trace_mode()) << session_->log.Text();
    EXPECT_EQ(frame_->statusBar()->currentMessage(), "");
    EXPECT_EQ(frame_->statusBar()->toolTip(), "");
    const std::string log = session_->log.Text();
    EXPECT_EQ(log.find("Task 1: the position loop"), log.rfind("Task 1: the position loop")) << log;
    ASSERT_TRUE(wait_until([&] { return status(1).run_state == 0; }));
    closed->menuItem("StopTraceCNCTask")->trigger();
}

// With "Graph. Auto Update" marked, a traced program that runs through its loop again makes every
// graph window read and plot the controller's recording.
TEST_F(EditorBoardTest, TraceWithGraphAutoUpdatePlotsTheRecording) {
    ASSERT_EQ(frame_->GetConnectionStatus(), kOnline) << session_->log.Text();
    TChldEditor* e = editor_with_program();
    e->SelectTask(2);
    e->menuItem("miGraphAutoUpdate")->setChecked(true);
    frame_->action("GraphicAnalysis")->trigger();
    auto* g = qobject_cast<TChldGraph*>(frame_->ActiveChild());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->plot().point_count(0), 0u);
    e->setFocus();
    e->menuItem("Currentselected3")->trigger();
    ASSERT_TRUE(e->trace_mode()) << session_->log.Text();
    EXPECT_TRUE(wait_until([&] { return g->plot().point_count(0) == 1000u; }, 60))
        << "task state " << status(1).run_state << ", error " << status(1).error;
    e->menuItem("CurrentSelected2")->trigger();
}

// Over web services (zmut5x-testsrv in front of the card) the remote browser starts in the
// service's own folder; a folder that the service refuses is a line in the browser that tells
// how to go online again, and the project window's Reconnect does so.
class RemoteBrowserOnServiceTest : public IdeOnCard {
  protected:
    void SetUp() override {
        MakeFolder("ide-remote-browser");
        Parmake("ZMU7100");
        StartBoard();
        UseWebServices();
        std::ofstream(root() / "jog.src") << "BEGIN\r\nEND.\r\n";
        StartFrame(1000, 700);
    }
    bool online() const { return session_->connection.ConnectionStatus == kOnline; }
    static std::vector<std::string> Names(const TfrmVirtualLView& b) {
        std::vector<std::string> out;
        for (const TFileItem& i : b.items()) out.push_back(i.name);
        return out;
    }
    // File > Open Remote on a new editor; `inside` runs while the browser is shown.
    TChldEditor* OpenRemote(const std::function<void(TfrmVirtualLView&)>& inside) {
        frame_->action("TextEditor")->trigger();
        auto* ed = qobject_cast<TChldEditor*>(frame_->ActiveChild());
        TfrmVirtualLView& b = EditorWorkspace::of(*frame_)->browser();
        QTimer::singleShot(0, &b, [&] { inside(b); });
        frame_->action("FileOpenRemoteItem")->trigger();
        return ed;
    }
};

TEST_F(RemoteBrowserOnServiceTest, StartsInTheServiceFolderAndExplainsARefusal) {
    ASSERT_TRUE(online()) << session_->log.Text();
    auto message = [&] {
        return EditorWorkspace::of(*frame_)->browser().findChild<QLabel*>("lblMessage");
    };
    OpenRemote([&](TfrmVirtualLView& b) {
        EXPECT_TRUE(online());
        EXPECT_EQ(Names(b), (std::vector<std::string>{".", "..", "remote", "jog.src"}));
        EXPECT_FALSE(message()->isVisible());
        // The user types the controller's root and lists it: the service refuses it.
        auto* path = b.findChild<QComboBox*>("cmbxPath");
        path->lineEdit()->selectAll();
        QTest::keyClicks(path->lineEdit(), "/");
        b.findChild<QAction*>("tlbtnReport")->trigger();
        EXPECT_TRUE(b.items().empty());
        EXPECT_TRUE(message()->isVisible());
        EXPECT_NE(message()->text().indexOf("Reconnect"), -1) << message()->text().toStdString();
        Shot(&b, "remote-browser-refused");
        b.findChild<QAction*>("Quit")->trigger();
    });
    EXPECT_FALSE(online());
    EXPECT_EQ(frame_->windowTitle(), "AXDE - demo.ini [Demo Mode]");
    // The way back that the line names.
    frame_->ShowProjectWindow();
    frame_->ProjectWindow()->findChild<QPushButton*>("BReconnect")->click();
    ASSERT_TRUE(online()) << session_->log.Text();
    EXPECT_EQ(frame_->windowTitle(), "AXDE - demo.ini [Online Mode]");
    // A file picked in the service's folder opens.
    TChldEditor* ed = OpenRemote([&](TfrmVirtualLView& b) {
        Shot(&b, "remote-browser-service-folder");
        const auto names = Names(b);
        const auto row = std::find(names.begin(), names.end(), "jog.src") - names.begin();
        EXPECT_LT(row, static_cast<long>(names.size()));
        if (row == static_cast<long>(names.size())) return b.reject();
        b.list()->setCurrentItem(b.list()->topLevelItem(static_cast<int>(row)));
        b.lstvwVirtualListDblClick(true);
    });
    EXPECT_EQ(ed->editor()->toPlainText(), "BEGIN\nEND.");
    EXPECT_TRUE(online());
}

// The project window looks the web-service names up on the controller through the test service
// in front of the card: a name inside the service's folder shows as it is when the file is there
// and as "Invalid File!" in red when it is not; a name outside the folder (which the service
// refuses) is not asked about: it keeps its text, the note under the fields names it, and the
// IDE stays online.
class ProjectNamesOnServiceTest : public IdeOnCard {
  protected:
    void SetUp() override {
        MakeFolder("ide-project-names");
        Parmake("ZMU7100");
        StartBoard();
        UseWebServices();
        std::ofstream(root() / "remote" / "zrmos.elf") << "image";
        StartFrame(1000, 700);
    }
};

TEST_F(ProjectNamesOnServiceTest, NamesInsideTheServiceFolderAreCheckedOthersAreNot) {
    ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    frame_->ShowProjectWindow();
    TChldProject* project = frame_->ProjectWindow();
    ASSERT_NE(project, nullptr);
    auto* os = project->findChild<QLineEdit*>("EnvOSFileNameX");
    auto* device = project->findChild<QLineEdit*>("EnvDeviceFileNameX");
    auto* note = project->findChild<QLabel*>("laRemoteCheck");
    ASSERT_TRUE(os && device && note);
    project->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
    struct Row {
        const char* name;
        const char* shown;  // the edit's text after the check
        bool red, in_note;
    } rows[] = {
        {"remote/zrmos.elf", "remote/zrmos.elf", false, false},
        {"remote/missing.elf", "Invalid File!", true, false},
        {"/usr/local/zmu/zrmos.elf", "/usr/local/zmu/zrmos.elf", false, true},
        {"../zrmos.elf", "../zrmos.elf", false, true},
    };
    for (const Row& r : rows) {
        session_->project.LocalFileBoot = false;
        session_->project.OsFileNameX = r.name;
        project->findChild<QPushButton*>("BReconnect")->click();
        EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << r.name << "\n"
                                                                  << session_->log.Text();
        EXPECT_EQ(frame_->windowTitle(), "AXDE - demo.ini [Online Mode]") << r.name;
        EXPECT_EQ(os->text().toStdString(), r.shown);
        EXPECT_EQ(os->styleSheet().contains("red"), r.red) << r.name;
        // The card's device name is no file in the service's folder.
        EXPECT_EQ(device->text(), "/dev/zmut5/c/0");
        EXPECT_NE(note->text().indexOf("\"/dev/zmut5/c/0\" cannot be checked"), -1)
            << note->text().toStdString();
        EXPECT_EQ(note->text().contains(QString("\"%1\" cannot be checked").arg(r.name)), r.in_note)
            << r.name;
        EXPECT_TRUE(note->isVisibleTo(project));
        if (r.red) {
            Shot(frame_.get(), "project-window-remote-check");
            // Another field changes: the name found missing stays the project's name.
            QTest::keyClicks(project->findChild<QLineEdit*>("EnvURLX"), " ");
            QTest::keyClick(project->findChild<QLineEdit*>("EnvURLX"), Qt::Key_Backspace);
            EXPECT_EQ(session_->project.OsFileNameX, r.name);
        }
    }
}

// The remote file functions of the web-service library bound by the IDE, against the test
// service zmut5x-testsrv on a root folder of its own: list, copy (an editor's remote save) and
// remove. The test service resolves names beneath its root and refuses absolute names, so the
// names here are relative to it.
class RemoteFileServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ide-remote-files-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "root" / "sub");
        fs::create_directories(dir_ / "state");
        std::ofstream(dir_ / "root" / "a.src") << "BEGIN\r\nEND.\r\n";
        std::ofstream(dir_ / "root" / "B.txt") << "b";
        fs::permissions(dir_ / "root" / "B.txt", fs::perms::owner_read | fs::perms::group_read);
        server_ = std::make_unique<testcards::BoardProgram>(
            TESTSRV, cards_.first(), dir_ / "state",
            std::vector<std::string>{"--root", (dir_ / "root").string(), "--port", "0"});
        ASSERT_TRUE(server_->WaitFor("\n", std::chrono::seconds(30))) << server_->output();
        const std::string out = server_->output();
        const std::string first = out.substr(0, out.find('\n'));
        ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
        const std::string url = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);

        SessionParts parts;
        parts.dialogs = &dialogs_;
        parts.settings_file = (dir_ / "axde.ini").string();
        session_ = std::make_unique<IdeSession>(std::move(parts));
        frame_ = std::make_unique<ParentForm>(*session_, (dir_ / "none.ini").string());
        unsetenv("ZMUDLLNAME");
        ASSERT_EQ(session_->binding.BindZmuLibrary("ZMUT5.DLL", true), 1);
        ASSERT_EQ(session_->host->ZmuT5XOpen(url.c_str(), "/dev/zmut5/c/0", 10,
                                             &session_->connection.handle),
                  0);
        ASSERT_NE(session_->connection.handle, nullptr);
        ws_ = EditorWorkspace::of(*frame_);
    }
    void TearDown() override {
        if (session_ && session_->connection.handle)
            session_->host->ZmuT5Close(session_->connection.handle);
        if (session_) session_->connection.handle = nullptr;
        frame_.reset();
        session_.reset();
        server_.reset();
        fs::remove_all(dir_);
    }
    std::vector<std::string> names(const std::string& dir) {
        std::vector<TFileItem> items;
        for (const RemoteEntry& e : ws_->files().remote()->list(dir))
            items.push_back(MakeFileItem(e));
        SortFileItems(items);
        std::vector<std::string> out;
        for (const TFileItem& i : items)
            if (i.name != "." && i.name != "..") out.push_back(i.name + (i.directory ? "/" : ""));
        return out;
    }

    testcards::ClaimedCards cards_{1};
    fs::path dir_;
    std::unique_ptr<testcards::BoardProgram> server_;
    gui::ScriptedDialogs dialogs_;
    std::unique_ptr<IdeSession> session_;
    std::unique_ptr<ParentForm> frame_;
    EditorWorkspace* ws_ = nullptr;
};

TEST_F(RemoteFileServiceTest, RemoteFileListCopyAndRemoveOnTheService) {
    RemoteFileSystem* remote = ws_->files().remote();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(names("."), (std::vector<std::string>{"sub/", "a.src", "B.txt"}));
    RemoteEntry e;
    ASSERT_TRUE(remote->stat("a.src", e));
    EXPECT_EQ(e.size, 13);
    EXPECT_EQ(ModeText(e.mode).substr(0, 3), "-rw");
    ASSERT_TRUE(remote->stat("B.txt", e));
    EXPECT_EQ(ModeText(e.mode), "-r--r-----");
    EXPECT_EQ(ws_->files().fioLstat("missing.src"), 0);

    // An editor opens a controller file, and its save copies the text to the controller.
    frame_->action("TextEditor")->trigger();
    auto* ed = qobject_cast<TChldEditor*>(frame_->ActiveChild());
    ed->OpenRemoteFile("a.src");
    EXPECT_EQ(ed->editor()->toPlainText(), "BEGIN\nEND.");
    EXPECT_FALSE(ed->read_only);
    ed->file_name = "copy.src";
    ed->SaveFile();
    EXPECT_FALSE(ed->modified);
    std::ifstream in(dir_ / "root" / "copy.src", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "BEGIN\r\nEND.\r\n");
    EXPECT_EQ(names("."), (std::vector<std::string>{"sub/", "a.src", "B.txt", "copy.src"}));
    // A file without owner write permission opens read-only.
    ed->OpenRemoteFile("B.txt");
    EXPECT_TRUE(ed->read_only);
    EXPECT_EQ(ed->editor()->toPlainText(), "b");

    // Remove.
    EXPECT_EQ(remote->remove("copy.src"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "root" / "copy.src"));
    EXPECT_EQ(names("."), (std::vector<std::string>{"sub/", "a.src", "B.txt"}));
}

}  // namespace
}  // namespace zmu::ide
