// The frame and the dialogs under Qt's offscreen platform, with a fake controller library and
// scripted message boxes. Each test leaves screenshots in the build's ide-shots folder.
#include "zmu/ide/forms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "ide_shots.h"
#include "zmu/gui/controls.h"
#include "zmu/gui/qt_dialogs.h"
#include "zmu/ide/help_file.h"
#include "zmu/ide/sysdata_window.h"
#include "zmu/ide/testing/fake_host.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;
using fakes::FakeHost;

// Renders the widget off screen and writes it as a PNG under the given name. The result of save is
// ignored, so a picture that cannot be encoded or written does not decide a test; calling it twice
// with one name replaces the earlier picture.
void shot(QWidget* w, const char* name) {
    // Does nothing when the folder already exists, so each call can ask for it and no test depends
    // on another having run first.
    fs::create_directories(IdeShots());
    w->grab().save(QString::fromStdString(IdeShots()) + "/" + name + ".png");
}

// A per-axis window of the kind "Axis Status", standing in for the windows of later parts.
class TestAxisWindow : public ChildWindow {
  public:
    // The kind is what the tests later search by with FindChild and of_kind, and the title is what
    // the Window menu lists, for example "Axis Status 2" for axis 2.
    explicit TestAxisWindow(int axis) : ChildWindow(ChildKind::actual_values), axis_(axis) {
        setObjectName(QString("TestAxis%1").arg(axis));
        setWindowTitle(QString("Axis Status %1").arg(axis));
    }
    // These pairs are what the desktop keeps about the window. The key has to match the one the
    // factory in start() reads back: axis 2 is saved as "Axis Number" = "2", and the factory turns
    // that text into a number again with std::stoi, which throws on text that is no number.
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override {
        return {{"Axis Number", std::to_string(axis_)}};
    }
    // The axis doubles as the window's identity, so tests can compare stacking orders and restored
    // windows as plain integers instead of pointers.
    int item() const override { return axis_; }

  private:
    int axis_;
};

// Fixture that gives each test its own project folder, scripted dialogs and a restartable session
// with its frame. The frame is built on a reference to the session, and the session holds a
// pointer to the dialogs, so teardown runs frame, session, folder. Tests script answers in
// dialogs_ beforehand, then read the recorded boxes and file requests from it and the library
// calls from host_.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and the test name
        // keeps tests of one process apart. Leftovers of an earlier run with the same name are
        // removed before the folder is made.
        dir_ = fs::temp_directory_path() /
               ("ide-forms-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        project_ = (dir_ / "demo.ini").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before start() reads it. Auto Save=1 makes the desktop tests
        // possible: with 0 no recorded window is reopened.
        std::ofstream(project_) << "[Project data]\nAuto Save=1\nLog Status Level=0\n";
    }
    // The frame goes first because it refers to the session; the folder goes last, when neither of
    // them exists any more.
    void TearDown() override {
        frame_.reset();
        session_.reset();
        fs::remove_all(dir_);
    }
    // A new session and frame on the project, as a program start.
    ParentForm& start(FakeHost* host = nullptr) {
        // Calling start() again simulates a restart on the same files. The old frame is destroyed
        // before the session it refers to, so any ParentForm reference from an earlier call
        // dangles from here on; tests take the new one from the return value.
        frame_.reset();
        session_.reset();
        SessionParts parts;
        // The dialogs belong to the fixture, not to the session, so queued answers and recorded
        // boxes carry over from one start() to the next unless a test clears them.
        parts.dialogs = &dialogs_;
        auto h = std::make_unique<FakeHost>();
        // The raw pointer is taken before ownership moves into the session. It is good only until
        // the next start() or TearDown, which destroy that session.
        host_ = h.get();
        // The caller's host is only a template whose state is copied in. Changing it after start()
        // has no effect, and the calls made by the program are recorded in host_, not in the
        // caller's object.
        if (host) *host_ = *host;
        parts.host = std::move(h);
        parts.settings_file = (dir_ / "axde.ini").string();
        parts.program_file = IDE_AXDE_PROGRAM;
        session_ = std::make_unique<IdeSession>(std::move(parts));
        frame_ = std::make_unique<ParentForm>(*session_, project_);
        // Type number 5 is the "Window Type Enum=5" that the tests write into project files. The
        // registration has to precede RestoreDesktop below, which needs the factory to create the
        // recorded windows.
        frame_->RegisterWindowType(5, [](const DesktopWindow& w) {
            return new TestAxisWindow(std::stoi(w.key("Axis Number")));
        });
        frame_->RestoreDesktop();
        frame_->show();
        return *frame_;
    }
    // Gives the stacking order as axis numbers, the front window first, so {2, 1, 0} means axis 2
    // is on top. It uses frame_ and therefore works only after start().
    std::vector<int> axes_top_first() const {
        std::vector<int> items;
        for (ChildWindow* c : frame_->ChildrenTopFirst()) items.push_back(c->item());
        return items;
    }

    fs::path dir_;
    std::string project_;
    gui::ScriptedDialogs dialogs_;
    // Not owned: it points at the fake held by the current session and is replaced on each
    // start().
    FakeHost* host_ = nullptr;
    // Declared after dialogs_ and before frame_, so that even the implicit destruction in reverse
    // order removes the frame, then the session, then the dialogs it points to.
    std::unique_ptr<IdeSession> session_;
    std::unique_ptr<ParentForm> frame_;
};

TEST_F(FrameTest, CaptionFollowsTheConnection) {
    ParentForm& f = start();
    EXPECT_EQ(f.windowTitle(), "AXDE - demo.ini [Online Mode]");
    EXPECT_EQ(f.objectName(), "ParentForm");
    shot(&f, "frame-online");
    FakeHost offline;
    // Without the system file the connection ends in kNoSystemFile, which the caption shows as
    // Demo Mode. The second start() below destroys the frame behind f, so only g is used
    // afterwards.
    offline.system_file_exists = false;
    ParentForm& g = start(&offline);
    EXPECT_EQ(g.windowTitle(), "AXDE - demo.ini [Demo Mode]");
    EXPECT_EQ(g.GetConnectionStatus(), kNoSystemFile);
    // Commands that need the controller do nothing in demo mode.
    host_->calls.clear();
    g.action("RestartAllCNCTasks")->trigger();
    EXPECT_TRUE(host_->calls.empty());
}

TEST_F(FrameTest, MenusAndShortcutsPerActiveWindow) {
    ParentForm& f = start();
    struct Shortcut {
        const char* item;
        const char* keys;
    } shortcuts[] = {{"SystemDatas", "Ctrl+S"},          {"TextEditor", "Ctrl+E"},
                     {"GraphicAnalysis", "Ctrl+G"},      {"ShowAxisStatus", "Shift+F2"},
                     {"ShowDigitalInputs", "Shift+F3"},  {"EditDigitalOutputs", "Shift+F4"},
                     {"ShowCNCTaskStatus1", "Shift+F5"}, {"MIMonitor", "Shift+F6"},
                     {"MotionTools", "Ctrl+M"},          {"ProjectParameter", "Ctrl+P"}};
    // The null check is an ASSERT because the next line dereferences the action; the item name is
    // streamed so that a failure tells which row broke.
    for (const auto& s : shortcuts) {
        ASSERT_NE(f.action(s.item), nullptr) << s.item;
        EXPECT_EQ(f.action(s.item)->shortcut(), QKeySequence(s.keys)) << s.item;
    }
    // Expected enabled state in three situations: no window, project window active, axis window
    // active. FileCloseItem with false, true, true is grey without a window and usable with either
    // kind. MIMonitor has a shortcut but is false in all three columns, so having a shortcut says
    // nothing about being enabled.
    struct Row {
        const char* item;
        bool none, project, axis;
    } rows[] = {
        {"FileOpenItem", false, true, false},     {"FileSaveItem", false, true, false},
        {"OpenBtn", false, true, false},          {"FileCloseItem", false, true, true},
        {"WindowCascadeItem", false, true, true}, {"CutItem", false, false, false},
        {"CopyBtn", false, false, false},         {"FileOpenRemoteItem", false, false, false},
        {"MIMonitor", false, false, false},
    };
    // Column 0 picks none, column 1 picks project, and any other value picks axis. Each call goes
    // through all rows, using EXPECT so that one wrong item does not hide the others.
    auto check = [&](int column, const char* when) {
        for (const auto& r : rows) {
            const bool want = column == 0 ? r.none : column == 1 ? r.project : r.axis;
            EXPECT_EQ(f.action(r.item)->isEnabled(), want) << r.item << " with " << when;
        }
    };
    check(0, "no window");
    // Qt matches a window's shortcuts only while that window is active, so the frame is activated
    // before Ctrl+P is sent to it.
    QApplication::setActiveWindow(&f);
    QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);  // Project Parameter
    ASSERT_NE(f.ProjectWindow(), nullptr);
    check(1, "the project window");
    // The project window stays open behind the new one. The third column therefore checks that the
    // items follow the active window and not merely the windows that exist.
    f.AddChild(new TestAxisWindow(0));
    check(2, "an axis window");
}

// The frame's menu bar item by item, in order: menu, item name, caption and shortcut. A missing,
// extra, renamed or moved item fails. The recent-project items have no caption of their own.
TEST_F(FrameTest, MenuBarHoldsEveryItemInOrder) {
    ParentForm& f = start();
    std::vector<std::string> got;
    // A std::function and not an auto lambda, because the body calls itself for submenus and needs
    // a name it can capture by reference.
    std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu,
                                                               const std::string& path) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            // An entry that opens a submenu gives no row of its own. It only lengthens the path,
            // so the items of Dialog Functions appear under "&File > Dialog Functions".
            if (a->menu()) {
                walk(a->menu(), path + " > " + a->text().toStdString());
                continue;
            }
            const std::string name = a->objectName().toStdString();
            std::string row = path + " | " + name;
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test. LastFile rows consist of path and name alone, because their text is a file
            // name taken from the settings.
            if (name.rfind("LastFile", 0) != 0)
                row += " | " + a->text().toStdString() + " | " +
                       a->shortcut().toString().toStdString();
            got.push_back(row);
        }
    };
    for (QAction* a : f.menuBar()->actions())
        if (a->menu()) walk(a->menu(), a->text().toStdString());
    std::vector<std::string> want = {
        "&File | FileOpenItem | &Open | ", "&File | FileCloseItem | &Close | ",
        "&File | FileSaveItem | &Save | ", "&File | FileSaveAsItem | Save &as... | "};
    // The walk does not look at visibility, so all ten recent-project items are expected here even
    // though this start has no recent projects and they are hidden.
    for (int n = 1; n <= 10; ++n) want.push_back("&File | LastFile" + std::to_string(n));
    const std::vector<std::string> rest = {
        "&File | FileOpenRemoteItem | Open Remote | ",
        "&File | FileSaveRemoteAsItem | Save Remote as... | ",
        "&File | SystemDatas | System &Data | Ctrl+S",
        "&File | TextEditor | &Text Editor | Ctrl+E",
        "&File | GraphicAnalysis | &Graphic Analysis | Ctrl+G",
        "&File > Dialog Functions | ShowAxisStatus | Show Axis &Status | Shift+F2",
        "&File > Dialog Functions | ShowDigitalInputs | Show Digital &Inputs / Status | Shift+F3",
        "&File > Dialog Functions | EditDigitalOutputs | Edit Digital &Outputs | Shift+F4",
        "&File > Dialog Functions | ShowCNCTaskStatus1 | Show &CNC Task Status | Shift+F5",
        "&File > Dialog Functions | MIMonitor | &Monitor | Shift+F6",
        "&File | MotionTools | &Motion Tools | Ctrl+M",
        "&File | ProjectParameter | Pr&oject Parameter | Ctrl+P",
        "&File | PrintItem | &Print | ",
        "&File | PrinterSetupItem | P&rinter Setup | ",
        "&File | FileExitItem | &Exit | ",
        "&Edit | CutItem | &Ausschneiden | ",
        "&Edit | CopyItem | &Kopieren | ",
        "&Edit | PasteItem | &Einf\u00fcgen | ",
        "&Window | TileVertically | &Tile Vertically | ",
        "&Window | TileHorizontally | Tile &Horizontally | ",
        "&Window | WindowCascadeItem | &Cascade | ",
        "&Window | WindowArrangeItem | &Arrange Symbols | ",
        "&Window | WindowMinimizeItem | &Minimize | ",
        "&View | MousePalette | &Mouse Palette | ",
        "&Tools | SystemBoot1 | &System Boot ... | ",
        "&Tools | ResetAxisSystem | &Reset Axis / System ... | ",
        "&Tools | ShowConfigErrors | S&how Configuration Errors ... | ",
        "&Tools | ShowLogMessages | Show Log Messages ... | ",
        "&Tools | RestartAllCNCTasks | R&estart all CNC-Tasks | ",
        "&Tools | StopAllCNCTasks | S&top all CNC-Tasks | ",
        "&Tools | TraceallCNCTasks | Tr&ace all CNC-Tasks | ",
        "&Tools | StopTraceallCNCTasks | St&op Trace all CNC-Tasks | ",
        "&Help | HelpTopics | &Help Topics | ",
        "&Help | HelpAboutItem | &About | "};
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
}

TEST_F(FrameTest, RecentProjectsOnlyWithTheProjectWindow) {
    {
        // The inner scope ends this settings object before start() opens the same axde.ini, so two
        // objects never work on the file together.
        gui::ProgramSettings s((dir_ / "axde.ini").string());
        s.write("ProjectFileName1", (dir_ / "a.ini").string());
        s.write("ProjectFileName2", (dir_ / "b.ini").string());
    }
    ParentForm& f = start();
    // The stored name alone is not enough: the item stays hidden until the project window is the
    // active one.
    EXPECT_FALSE(f.action("LastFile1")->isVisible());
    f.ShowProjectWindow();
    EXPECT_TRUE(f.action("LastFile1")->isVisible());
    EXPECT_EQ(f.action("LastFile2")->text().toStdString(), (dir_ / "b.ini").string());
    // Only two names were stored, so the third item has nothing to show and stays hidden even with
    // the project window active.
    EXPECT_FALSE(f.action("LastFile3")->isVisible());
    // The project window is still open behind this one; the recent items go away because another
    // window is active.
    f.AddChild(new TestAxisWindow(1));
    EXPECT_FALSE(f.action("LastFile1")->isVisible());
}

// The project window is one: Project Parameter brings the open one to front; once closed it is
// no longer found and the item opens a new one.
TEST_F(FrameTest, ProjectWindowIsFoundUntilItCloses) {
    ParentForm& f = start();
    EXPECT_EQ(f.ProjectWindow(), nullptr);
    f.action("ProjectParameter")->trigger();
    TChldProject* p = f.ProjectWindow();
    ASSERT_NE(p, nullptr);
    f.AddChild(new TestAxisWindow(2));
    // Adding a child also activates it, so the project window is now in the background and the
    // next trigger has to raise it rather than open another.
    EXPECT_EQ(f.FindChild(ChildKind::actual_values), f.ActiveChild());
    f.action("ProjectParameter")->trigger();
    EXPECT_EQ(f.ActiveChild(), p);
    EXPECT_EQ(f.FindChild(ChildKind::project), p);
    EXPECT_EQ(f.Children().of_kind(ChildKind::project).size(), 1u);

    // The checks below run before the event loop gets a turn. The frame has to forget the window
    // as soon as it closes, not only when the object is finally deleted.
    f.action("FileCloseItem")->trigger();
    EXPECT_EQ(f.ProjectWindow(), nullptr);
    EXPECT_EQ(f.FindChild(ChildKind::project), nullptr);
    EXPECT_NE(f.ActiveChild(), p);
    // Lets the event loop run, so that a deletion left pending by the close is done before a new
    // project window is opened.
    QTest::qWait(10);
    f.action("ProjectParameter")->trigger();
    ASSERT_NE(f.ProjectWindow(), nullptr);
    EXPECT_EQ(f.ActiveChild(), f.ProjectWindow());
    EXPECT_EQ(f.Children().of_kind(ChildKind::project).size(), 1u);
    // The axis window from above and the new project window; a leftover of the closed one would
    // make three.
    EXPECT_EQ(f.ChildrenTopFirst().size(), 2u);
}

// Help > Help Topics opens one help finder over the help file beside the program: its topics,
// found by typed words, each shown when chosen; a missing file is said, and no finder opens.
TEST_F(FrameTest, HelpTopicsOpenTheFinderOfTheHelpFile) {
    ParentForm& f = start();
    ASSERT_TRUE(f.action("HelpTopics")->isEnabled());
    ASSERT_EQ(fs::path(f.HelpFile).filename(), "axde.hlp");
    std::ifstream in(f.HelpFile);
    ASSERT_TRUE(in) << f.HelpFile;
    // The file is parsed here independently of the dialog, which gives the number of topics and
    // the titles that the finder is compared with.
    const auto topics = ParseHelpTopics(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_GE(topics.size(), 5u);

    f.action("HelpTopics")->trigger();
    auto* finder = f.findChild<QDialog*>("HelpFinder");
    ASSERT_NE(finder, nullptr);
    EXPECT_TRUE(finder->isVisible());
    auto* list = finder->findChild<QListWidget*>("HelpTopicList");
    auto* text = finder->findChild<QTextBrowser*>("HelpText");
    ASSERT_EQ(list->count(), static_cast<int>(topics.size()));
    EXPECT_TRUE(text->toPlainText().startsWith(QString::fromStdString(topics[0].title)));

    // Two words in mixed case, in an order the topic need not follow: the loop below requires both
    // words somewhere in each topic found, ignoring case.
    finder->findChild<QLineEdit*>("HelpFind")->setText("trace GRAPH");
    ASSERT_GT(list->count(), 0);
    // Without a strictly smaller list the test would also pass if the typed words filtered
    // nothing.
    EXPECT_LT(list->count(), static_cast<int>(topics.size()));
    for (int row = 0; row < list->count(); ++row) {
        // Choosing the row is what changes the text, so each result is read back through the same
        // path a user takes.
        list->setCurrentRow(row);
        const QString shown = text->toPlainText();
        EXPECT_TRUE(shown.startsWith(list->item(row)->text())) << shown.toStdString();
        EXPECT_TRUE(shown.contains("trace", Qt::CaseInsensitive) &&
                    shown.contains("graph", Qt::CaseInsensitive));
    }
    shot(finder, "help-topics");

    f.action("HelpTopics")->trigger();
    EXPECT_EQ(f.findChildren<QDialog*>("HelpFinder").size(), 1);
    finder->close();
    // Gives the closed finder time to be deleted; otherwise the search at the end could still find
    // this one although no new finder was opened.
    QTest::qWait(10);

    f.HelpFile = (dir_ / "missing.hlp").string();
    // Drops boxes recorded so far, so that the single box expected below can only come from the
    // missing file.
    dialogs_.boxes.clear();
    f.action("HelpTopics")->trigger();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, "Cannot open the help file " + f.HelpFile);
    EXPECT_EQ(f.findChild<QDialog*>("HelpFinder"), nullptr);
}

// The help's first step opens a project with items that can be used when it is taken: with no
// window open File > Open is greyed, so the step brings up the project window first (File >
// Project Parameter), in which File > Open is enabled.
TEST_F(FrameTest, TheHelpsFirstStepNamesItemsThatCanBeUsedThen) {
    ParentForm& f = start();
    std::ifstream in(f.HelpFile);
    ASSERT_TRUE(in) << f.HelpFile;
    const auto topics = ParseHelpTopics(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_FALSE(topics.empty());
    ASSERT_EQ(topics[0].title, "Getting started");
    const std::string& text = topics[0].text;
    // Cuts out step 1 alone: the second argument of substr is a length, hence the difference of
    // the two positions. With "1. " at 40 and the line break before "2. " at 190, the step is the
    // 150 characters from 40 on, without that line break.
    const std::string step = text.substr(text.find("1. "), text.find("\n2. ") - text.find("1. "));
    const std::size_t parameter = step.find("**File > Project Parameter**");
    const std::size_t open = step.find("**File > Open**");
    ASSERT_NE(parameter, std::string::npos) << step;
    ASSERT_NE(open, std::string::npos) << step;
    // Both names being present is not enough; the item that opens the project window has to be
    // named before the one that depends on it.
    EXPECT_LT(parameter, open) << step;

    f.mdiArea()->closeAllSubWindows();
    QTest::qWait(10);
    ASSERT_TRUE(f.mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(f.action("FileOpenItem")->isEnabled()) << "File > Open with no window open";
    f.action("ProjectParameter")->trigger();
    ASSERT_EQ(f.ActiveChild(), f.ProjectWindow());
    EXPECT_TRUE(f.action("FileOpenItem")->isEnabled());
}

// The frame's File > Open, Save as and Save go to the active system-data window: Open and Save as
// ask for a system file (cancelled here), Save only while the window has no file name, else it
// writes the file.
TEST_F(FrameTest, FileItemsGoToTheActiveSystemDataWindow) {
    ParentForm& f = start();
    f.action("SystemDatas")->trigger();
    auto* s = qobject_cast<TChldSystemData*>(f.FindChild(ChildKind::system_data));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(f.ActiveChild(), s);
    const std::string named = (dir_ / "other.dat").string();
    // requests is the number of file dialogs a command may show and save is their expected
    // direction. In the last row no dialog appears, so its save value is not compared.
    struct Case {
        const char* item;
        std::string file;
        int requests;  // file dialogs shown
        bool save;
    } cases[] = {{"FileOpenItem", sysdat::kNonameSystemFile, 1, false},
                 {"FileSaveAsItem", sysdat::kNonameSystemFile, 1, true},
                 {"FileSaveItem", sysdat::kNonameSystemFile, 1, true},
                 {"FileSaveAsItem", named, 1, true},
                 {"FileSaveItem", named, 0, false}};
    for (const Case& c : cases) {
        // Sets the editor's name directly in order to reach each state without a dialog. No answer
        // is queued, so each dialog that opens counts as cancelled.
        s->editor().FileName = c.file;
        dialogs_.file_requests.clear();
        f.action(c.item)->trigger();
        const std::string at = std::string(c.item) + " " + c.file;
        ASSERT_EQ(dialogs_.file_requests.size(), static_cast<std::size_t>(c.requests)) << at;
        // With no request recorded there is no element 0 to look at. The ASSERT above has already
        // confirmed that the count is right.
        if (c.requests == 0) continue;
        EXPECT_EQ(dialogs_.file_requests[0].filter, kSystemFilter) << at;
        EXPECT_EQ(dialogs_.file_requests[0].save, c.save) << at;
    }
    EXPECT_TRUE(fs::exists(named));  // written by the last Save
    // Another window active: the items leave the system data alone.
    f.AddChild(new TestAxisWindow(0));
    // Cleared again, because the repeat of all five commands below has to leave this list empty
    // with an axis window in front.
    dialogs_.file_requests.clear();
    for (const Case& c : cases) f.action(c.item)->trigger();
    EXPECT_TRUE(dialogs_.file_requests.empty());
    // The system-data window is still open and still carries the name set by the last case, so
    // neither it nor its name was touched.
    EXPECT_EQ(f.FindChild(ChildKind::system_data, named), s);
}

// System Data (Ctrl+S) brings the window of the project's system file to front, found by the
// name the window carries: over web services the controller's file. Pressed again and again it
// never opens a second editor of the same file (two editors would overwrite each other's saves);
// with "LocalFileSystem" the window carries the local name and is found by it.
TEST_F(FrameTest, SystemDataComesToFrontByTheNameTheWindowCarries) {
    ParentForm& f = start();
    // Any non-null address does for a handle here: the link counts as usable with WebMode set and
    // the handle pointing somewhere, which the ASSERT below confirms.
    int handle = 0;
    session_->connection.WebMode = true;
    session_->connection.handle = &handle;
    ASSERT_TRUE(f.IsLinkUsable());
    session_->project.SysFileNameX = "/usr/local/zmu/system.dat";
    struct Case {
        bool local_file_system;
        std::string carried;
    };
    // The first case looks for the controller's path, the second for the project's local file
    // name. The same loop body thus shows that the search and the window agree on the name in both
    // modes.
    for (const Case& c :
         {Case{false, "/usr/local/zmu/system.dat"}, Case{true, session_->project.SystemFileName}}) {
        SCOPED_TRACE(c.carried);
        session_->project.LocalFileSystem = c.local_file_system;
        // Three times in a row: a search by the wrong name would miss the open window and leave
        // three of them instead of one.
        for (int k = 0; k < 3; ++k) f.action("SystemDatas")->trigger();
        const auto windows = f.Children().of_kind(ChildKind::system_data);
        ASSERT_EQ(windows.size(), 1u) << "one window of the project's system file";
        auto* s = qobject_cast<TChldSystemData*>(windows[0]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->editor().FileName, c.carried);
        EXPECT_EQ(f.ActiveChild(), s);
        // Another window in front: Ctrl+S brings the same one back.
        f.AddChild(new TestAxisWindow(0));
        f.action("SystemDatas")->trigger();
        EXPECT_EQ(f.ActiveChild(), s);
        EXPECT_EQ(f.Children().of_kind(ChildKind::system_data).size(), 1u);
        if (!c.local_file_system) shot(&f, "sysdata-web-ctrl-s");
        // Upkeep is off only while this case's windows are closed and is on again before the next.
        // The following case counts system-data windows and expects exactly one, so it has to
        // begin with none.
        f.DesktopUpkeep = false;
        for (ChildWindow* w : f.Children().of_kind(ChildKind::system_data))
            w->parentWidget()->close();
        for (ChildWindow* w : f.Children().of_kind(ChildKind::actual_values))
            w->parentWidget()->close();
        QTest::qWait(10);
        f.DesktopUpkeep = true;
    }
    // The handle points at a local variable of this test, so it is taken back before the function
    // returns and TearDown destroys the session.
    session_->connection.handle = nullptr;
    session_->connection.WebMode = false;
}

// A project file of 1,500 axis-window sections (axes 0 to 29, each many times) opens one window
// per axis the menus know (0 to 25), and the log says how many sections stayed closed.
TEST_F(FrameTest, AProjectOfManyWindowSectionsOpensOneWindowPerAxis) {
    std::string text =
        "[Project data]\nAuto Save=1\nLog Status Level=0\n[Open Windows]\nCount=1500\n";
    // k % 30 repeats axes 0 to 29 fifty times. The sections not opened are 26 * 49 = 1274 repeats
    // of axes 0 to 25 plus 4 * 50 = 200 for axes 26 to 29, together the 1474 that the log has to
    // report.
    for (int k = 0; k < 1500; ++k)
        text += "[Open Window " + std::to_string(k) +
                "]\nWindow Type Enum=5\nAxis Number=" + std::to_string(k % 30) + "\n";
    std::ofstream(project_) << text;
    ParentForm& f = start();
    const auto windows = f.Children().of_kind(ChildKind::actual_values);
    EXPECT_EQ(windows.size(), 26u);
    std::set<int> axes;
    for (ChildWindow* w : windows) axes.insert(w->item());
    // The window count alone could hide duplicates. 26 different axes with 25 as the highest leave
    // just the numbers 0 to 25.
    EXPECT_EQ(axes.size(), 26u);
    EXPECT_EQ(*axes.rbegin(), 25);
    const std::string log = session_->log.Text();
    EXPECT_NE(log.find("1474 window sections not opened"), std::string::npos) << log;
    shot(&f, "desktop-many-sections");
}

TEST_F(FrameTest, ProjectSwitchFromTheRecentList) {
    const std::string other = (dir_ / "other.ini").string();
    std::ofstream(other) << "[Project data]\nLog Status Level=0\n";
    {
        gui::ProgramSettings s((dir_ / "axde.ini").string());
        s.write("ProjectFileName1", other);
    }
    ParentForm& f = start();
    f.ShowProjectWindow();
    f.AddChild(new TestAxisWindow(3));
    // Brings the project window back to the front, since the recent items are offered only while
    // it is active and the axis window has just covered it.
    f.ShowProjectWindow();
    f.action("LastFile1")->trigger();
    EXPECT_EQ(f.ProjectFile, other);
    EXPECT_EQ(f.windowTitle(), "AXDE - other.ini [Online Mode]");
    EXPECT_EQ(f.mdiArea()->subWindowList().size(), 1);  // only the project window stays
    // The project that was left moves to the top of the recent list, taking the place of the one
    // that was opened from it.
    EXPECT_EQ(ReadRecentProjects(session_->settings)[0], project_);
    // The old project was written, the session ended and the library bound anew.
    gui::IniFile old;
    old.load(project_);
    // The file written in SetUp has no Revision key, so finding it proves that the old project was
    // saved during the switch.
    EXPECT_EQ(old.read_string(kProjectSection, "Revision", ""), kProjectRevision);
    EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "ZmuClose"), host_->calls.end());
}

TEST_F(FrameTest, OpeningTheOpenProjectAgainReconnects) {
    {
        gui::ProgramSettings s((dir_ / "axde.ini").string());
        // A different entry heads the recent list, so the check below can tell whether reopening
        // the current project has put itself on top.
        s.write("ProjectFileName1", (dir_ / "a.ini").string());
    }
    ParentForm& f = start();
    f.AddChild(new TestAxisWindow(2));
    f.ShowProjectWindow();
    const auto before = fs::last_write_time(project_);
    // The first connection also made library calls. Clearing them means that the close and the
    // load found below belong to the reconnect.
    host_->calls.clear();
    // Queues the answer for the next file dialog: the user picks the project that is already open.
    dialogs_.files.push_back(project_);
    f.action("FileOpenItem")->trigger();
    EXPECT_EQ(fs::last_write_time(project_), before);  // nothing written
    EXPECT_EQ(ReadRecentProjects(session_->settings)[0], (dir_ / "a.ini").string());
    EXPECT_EQ(f.mdiArea()->subWindowList().size(), 1);
    EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "ZmuClose"), host_->calls.end());
    EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "LoadZmuLibrary 32"),
              host_->calls.end());
    EXPECT_EQ(f.windowTitle(), "AXDE - demo.ini [Online Mode]");
}

TEST_F(FrameTest, WindowMenuListsTheWindows) {
    ParentForm& f = start();
    for (int a = 0; a < 3; ++a) f.AddChild(new TestAxisWindow(a));
    QMenu* menu = f.findChild<QMenu*>("WindowMenu");
    ASSERT_NE(menu, nullptr);
    // Emitted by hand, as a menu does just before it pops up, so that the window entries can be
    // read without showing the menu.
    emit menu->aboutToShow();
    QStringList entries;
    QString checked;
    for (QAction* a : menu->actions()) {
        // The menu also holds its fixed items, such as tiling and cascading; the window entries
        // are told apart by the start of their object name.
        if (!a->objectName().startsWith("WindowEntry")) continue;
        entries << a->text();
        if (a->isChecked()) checked = a->text();
    }
    EXPECT_EQ(entries, (QStringList{"&1 Axis Status 0", "&2 Axis Status 1", "&3 Axis Status 2"}));
    EXPECT_EQ(checked, "&3 Axis Status 2");
    // The window entries are the last three actions, so size - 3 is the first of them: with 9
    // actions that is index 6, the entry of axis 0.
    menu->actions().at(menu->actions().size() - 3)->trigger();  // the first window to front
    EXPECT_EQ(axes_top_first().front(), 0);
    f.action("WindowMinimizeItem")->trigger();
    for (QMdiSubWindow* s : f.mdiArea()->subWindowList()) EXPECT_TRUE(s->isMinimized());
}

TEST_F(FrameTest, DesktopSaveAndRestore) {
    {
        ParentForm& f = start();
        // The creation order differs from both the axis order and the stacking order expected
        // later, so a restore that merely followed creation or axis number would fail.
        for (int a : {2, 0, 1}) {
            QMdiSubWindow* s = f.AddChild(new TestAxisWindow(a));
            // The geometry is computed from the axis, so each restored window can be checked
            // without a table: axis 2 goes to left 40, top 20, width 202.
            s->setGeometry(20 * a, 10 * a, 200 + a, 150);
        }
        // Each added window lands on top, so the order is 1, 0, 2 at first. Raising the first one
        // created, axis 2, gives 2, 1, 0.
        f.mdiArea()->setActiveSubWindow(
            f.mdiArea()->subWindowList(QMdiArea::CreationOrder)[0]);  // axis 2 on top
        ASSERT_EQ(axes_top_first(), (std::vector<int>{2, 1, 0}));
        shot(&f, "frame-desktop");
        // Closing the frame is what stores the desktop in the project file; the second start()
        // reads it from there.
        f.close();
    }
    ParentForm& g = start();
    EXPECT_EQ(axes_top_first(), (std::vector<int>{2, 1, 0}));
    for (ChildWindow* c : g.ChildrenTopFirst()) {
        const QRect r = c->parentWidget()->geometry();
        EXPECT_EQ(r.left(), 20 * c->item());
        EXPECT_EQ(r.width(), 200 + c->item());
    }
    // A window that the user closes erases its own section.
    QMdiSubWindow* middle = qobject_cast<QMdiSubWindow*>(g.ChildrenTopFirst()[1]->parentWidget());
    // Read before the close, because the child may no longer be usable afterwards.
    const int number = g.ChildrenTopFirst()[1]->desktop_number;
    middle->close();
    gui::IniFile ini;
    ini.load(project_);
    EXPECT_FALSE(ini.has_section(OpenWindowSection(number)));
    EXPECT_EQ(ini.sections().size(), 4u);  // project data, open windows and two windows
}

TEST_F(FrameTest, WithoutAutoSaveNothingReopensAndTheToolBarShows) {
    {
        ParentForm& f = start();
        f.AddChild(new TestAxisWindow(1));
        f.close();
    }
    // Overwrites what the first run saved. The file does record a window, so an empty desktop
    // below comes from Auto Save=0 and not from a lack of entries.
    std::ofstream(project_) << "[Project data]\nAuto Save=0\n[Open Windows]\nCount=1\n"
                               "[Open Window 0]\nWindow Type Enum=5\nAxis Number=1\n";
    ParentForm& g = start();
    EXPECT_TRUE(g.ChildrenTopFirst().empty());
    EXPECT_TRUE(g.ToolbarShown);
    EXPECT_TRUE(g.findChild<QToolBar*>("MainToolBar")->isVisible());
    // The check mark and the tool bar show the same state; triggering the item flips both.
    EXPECT_TRUE(g.action("MousePalette")->isChecked());
    g.action("MousePalette")->trigger();
    EXPECT_FALSE(g.findChild<QToolBar*>("MainToolBar")->isVisible());
}

TEST_F(FrameTest, SavingTheNonameProjectAsksForAName) {
    ParentForm& f = start();
    f.ShowProjectWindow();
    TChldProject* p = f.ProjectWindow();
    // Gives the project window the program's default project name, which Save treats as not named
    // yet and answers with a dialog.
    p->FileName = QString::fromStdString((fs::current_path() / kNonameProject).string());
    f.action("FileSaveItem")->trigger();  // the scripted dialog answers Cancel
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
    EXPECT_TRUE(dialogs_.file_requests[0].save);
    EXPECT_EQ(dialogs_.file_requests[0].filter, kProjectFilter);
    // After Cancel nothing may be left on disk under the default name.
    EXPECT_FALSE(fs::exists(fs::current_path() / kNonameProject));
    // A named project is saved where it is, without a dialog.
    const std::string named = (dir_ / "named.ini").string();
    // With an answer queued, Save as goes through: the frame takes over the new name, writes the
    // file and changes its caption.
    dialogs_.files.push_back(named);
    f.action("FileSaveAsItem")->trigger();
    EXPECT_EQ(f.ProjectFile, named);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_EQ(f.windowTitle(), "AXDE - named.ini [Online Mode]");
}

TEST_F(FrameTest, ProjectWindowPages) {
    ParentForm& f = start();
    f.ShowProjectWindow();
    TChldProject* p = f.ProjectWindow();
    auto* tabs = p->findChild<QTabWidget*>("PageControl");
    ASSERT_NE(tabs, nullptr);
    // ZMU-7100: the Hardware page with the KVU option, not the one of the ZMU-7T.
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(p->findChild<QWidget*>("HardwarePageZMU7000"))));
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(p->findChild<QWidget*>("HardwarePageZMU7T"))));
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(p->findChild<QWidget*>("WebServices"))));
    p->findChild<QCheckBox*>("KvuBox")->click();
    EXPECT_TRUE(session_->project.OptionKvu);
    EXPECT_EQ(session_->io_names.InputNames[16], "KVU - LSL");  // the names follow the option
    // Colours: Cancel keeps the old one, OK takes the new; the label shows rp in hexadecimal.
    p->findChild<QPushButton*>("clRP")->click();
    // No colour is queued yet, so the dialog answers Cancel and the default stays.
    EXPECT_EQ(session_->project.Colors[0], 255);
    dialogs_.colors.push_back(0x123456);
    p->findChild<QPushButton*>("clRP")->click();
    // The colour is stored with red in the lowest byte: 0x123456 has red 56, green 34 and blue 12,
    // while the label writes red first. The same layout makes the default 255 pure red and
    // 0xFF0000 pure blue.
    EXPECT_EQ(session_->project.Colors[0], 0x123456);
    EXPECT_EQ(p->findChild<QLabel*>("Color")->text(), "563412");  // red 56, green 34, blue 12
    // Changes one display option so that the default button below has something to restore besides
    // the colours.
    p->findChild<QCheckBox*>("cbShowMarks")->setChecked(false);
    EXPECT_FALSE(session_->project.Show[6]);
    p->findChild<QPushButton*>("buDefaultGrafik")->click();
    EXPECT_TRUE(session_->project.Show[6]);
    EXPECT_EQ(session_->project.Colors,
              (std::array<std::int32_t, 5>{255, 0xFF0000, 0x8000, 0, 0x800080}));
    // Selects the page before the last check, which compares the stored page index with the index
    // of the page shown now.
    tabs->setCurrentIndex(tabs->indexOf(p->findChild<QWidget*>("Graphic")));
    f.resize(760, 560);
    p->parentWidget()->setGeometry(0, 0, 700, 470);
    QTest::qWait(20);
    shot(&f, "project-window");
    // The page index goes to the desktop.
    EXPECT_EQ(p->desktop_keys()[1].second, std::to_string(tabs->currentIndex()));
}

// A URL typed on the Web Services page survives Reconnect: the edit is stored as it changes.
TEST_F(FrameTest, ProjectWindowReconnectKeepsTheTypedUrl) {
    ParentForm& f = start();
    f.ShowProjectWindow();
    TChldProject* p = f.ProjectWindow();
    p->findChild<QCheckBox*>("EnvUseWebServices")->click();
    ASSERT_TRUE(session_->project.UseWebServices);
    auto* url = p->findChild<QLineEdit*>("EnvURLX");
    auto* tmp = p->findChild<QLineEdit*>("edEnvRemoteTmpPathX");
    // Selecting everything first makes the typed text replace the old address instead of being
    // added to it. Real key events are sent, since the edit is stored as it changes.
    url->selectAll();
    QTest::keyClicks(url, "http://card.example:8080");
    tmp->selectAll();
    QTest::keyClicks(tmp, "/var/tmp");
    p->findChild<QPushButton*>("BReconnect")->click();
    EXPECT_EQ(url->text(), "http://card.example:8080");
    EXPECT_EQ(session_->project.Url, "http://card.example:8080");
    // The path is stored with a closing slash: "/var/tmp" becomes "/var/tmp/".
    EXPECT_EQ(session_->project.CncPathX, "/var/tmp/");
}

TEST_F(FrameTest, LogDialogShowsAndClears) {
    FakeHost host;
    // The missing system file makes the connect fail, which puts the error entry examined below
    // into the log before the dialog is ever shown.
    host.system_file_exists = false;
    ParentForm& f = start(&host);
    auto* dlg = f.findChild<TLogStatusDlg*>("LogStatusDlg");
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    auto* memo = dlg->findChild<QPlainTextEdit*>("TMLogStatus");
    EXPECT_TRUE(memo->toPlainText().startsWith("Error: load_system_data()\n  "))
        << memo->toPlainText().toStdString();
    EXPECT_TRUE(
        memo->toPlainText().endsWith("  File not found or not a system file!\n  File: " +
                                     QString::fromStdString((dir_ / "system.dat").string())));
    EXPECT_EQ(dlg->windowTitle(), "Log Status Information");
    shot(dlg, "log-dialog");
    dlg->findChild<QPushButton*>("TBLogStatusClear")->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    dlg->hide();
    dlg->show();  // opened again: still empty until the next entry
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    // Logged while the dialog is open, then read after it has been hidden and shown again. Only
    // the new entry may appear, so the cleared text does not come back.
    session_->log.Log("again", 3);
    dlg->hide();
    dlg->show();
    EXPECT_EQ(memo->toPlainText(), "  again");
    dlg->hide();
}

// The lamp lights green for a set bit and goes dark for a clear one; the integer edit takes only
// the digits of its base, typed over the shown ones, and keeps the value when the base changes.
TEST(Controls, LampShowsItsBitAndEditTypesInItsBase) {
    gui::TBitAnzeige lamp;
    lamp.setText("Input 1");
    // Samples one pixel inside the lamp's disc and captures the lamp by reference, so each call
    // draws its current state.
    const auto centre = [&lamp] { return lamp.grab().toImage().pixelColor(18, 18); };
    lamp.setBit(true);
    const QColor on = centre();
    // Asks for clearly green rather than an exact shade: with red at 50, green has to exceed 140.
    // This leaves room for differences in drawing.
    EXPECT_GT(on.green(), 2 * on.red() + 40);
    lamp.setBit(false);
    const QColor off = centre();
    EXPECT_LT(off.green(), on.green() / 2);
    // Each row starts from another value and types a mixed string. In binary "2x101" loses 2 and x
    // and leaves 101, which is 5; in hexadecimal "1fg" loses g and leaves 1F, which is 31.
    struct Case {
        gui::TBase base;
        std::int32_t shown;
        const char* typed;
        std::int32_t value;
    } cases[] = {
        {gui::TBase::bBIN, 7, "2x101", 5},  // only binary digits pass
        {gui::TBase::bHEX, 7, "1fg", 31},
    };
    for (const Case& c : cases) {
        gui::TMultiBaseEdit edit;
        edit.SetBase(c.base);
        edit.SetValue(c.shown);
        edit.clear();
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.GetValue(), c.value) << c.typed << " -> " << edit.text().toStdString();
        // Changing the base may only rewrite the text: the same number has to come back, shown as
        // 5 and 31 in decimal.
        edit.SetBase(gui::TBase::bDEC);
        EXPECT_EQ(edit.GetValue(), c.value) << "in decimal: " << edit.text().toStdString();
    }
}

// The program's open dialog offers the read-only box when asked to and reports its state; a save
// dialog has none.
TEST(Controls, OpenDialogReportsItsReadOnlyBox) {
    const fs::path dir = fs::temp_directory_path() / ("ide-open-ro-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.src") << "BEGIN\r\nEND.\r\n";
    gui::QtDialogs dialogs;
    for (bool tick : {true, false}) {
        // Starts as the opposite of the expected result, so the final check passes only if the
        // dialog really writes the state of its box back.
        bool read_only = !tick;
        bool box_found = false;
        gui::FileRequest r =
            gui::FileRequest::open("Source (*.src)|*.SRC", (dir / "a.src").string(), dir.string());
        r.read_only = &read_only;
        // choose_file blocks in the dialog's own event loop, so the steps that operate it are
        // queued beforehand and run inside that loop. The captured references stay valid because
        // the dialog returns within the same pass.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            // A missing box does not stop the dialog from being accepted. The flag reports it
            // afterwards, so the test fails instead of hanging in the modal loop.
            if (auto* box = d->findChild<QCheckBox*>("ReadOnlyBox")) {
                box_found = true;
                box->setChecked(tick);
            }
            if (tick) shot(d, "open-dialog-read-only-box");
            // accept is a protected member of QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(d, "accept");
        });
        const auto chosen = dialogs.choose_file(r);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(fs::path(*chosen).filename(), "a.src");
        EXPECT_TRUE(box_found);
        EXPECT_EQ(read_only, tick);
    }
    fs::remove_all(dir);
}

TEST_F(FrameTest, UnwritableProjectIsReported) {
    ParentForm& f = start();
    // A directory in the place of the file: no one can write it, not even root.
    fs::create_directories(dir_ / "p.ini");
    // Points the frame at the directory without opening it as a project, so that only the write is
    // put to the test.
    f.ProjectFile = (dir_ / "p.ini").string();
    EXPECT_EQ(f.WriteProject(), WriteResult::failed);
    ASSERT_FALSE(dialogs_.boxes.empty());
    EXPECT_EQ(dialogs_.boxes.back().caption, "Error at save:");
    EXPECT_EQ(dialogs_.boxes.back().text, "No sufficient permission ...");
}

TEST_F(FrameTest, ControllerErrorsShownByTheTimer) {
    FakeHost host;
    // Two separate causes: the axis status leads to the configuration-error box and the interface
    // status to the second one, so both the texts and their order are checked.
    host.axis_status = {{1, 0x200}};
    host.interface_status = 0x20000;
    ParentForm& f = start(&host);
    // Right after the start the timer is armed but has not fired, because the event loop has not
    // run since. The boxes may come only later.
    EXPECT_TRUE(f.tiShowErrors.isActive());
    EXPECT_TRUE(dialogs_.boxes.empty());  // never from inside the connect
    // Runs the event loop until the timer has stopped or the macro's time limit is reached, so
    // there is no fixed delay.
    QTRY_VERIFY(!f.tiShowErrors.isActive());
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    // The box's own text, then the cause and the remedy.
    EXPECT_EQ(dialogs_.boxes[0].text,
              "Configuration errors detected! -> [Tools][Show Configuration Errors]\n\nCause: the "
              "controller's flash "
              "parameter block (each axis's count direction, input inversions and default outputs) "
              "differs from the "
              "system data sent to it; a new card's flash holds none.\nRemedy: store the system "
              "data in the flash: "
              "File > System Data, then File > Save (the controller is reset, the system data sent "
              "and its "
              "parameters burnt).");
    EXPECT_EQ(dialogs_.boxes[1].text,
              "Error Bit in IFS-Register detected! -> [File][Dialog Functions][Show Digital "
              "Inputs][Interface Status]");
    EXPECT_EQ(dialogs_.boxes[1].caption, "!!! AXDE - Warning !!!");
}

TEST_F(FrameTest, AboutBoxTexts) {
    ParentForm& f = start();
    auto* about = f.findChild<TAboutDlg*>("AboutDlg");
    ASSERT_NE(about, nullptr);
    about->show();
    EXPECT_EQ(about->windowTitle(), "About AXDE-IDE");
    EXPECT_EQ(about->findChild<QLabel*>("Label1")->text(), "Integrated Developement Environment");
    EXPECT_EQ(about->findChild<QLabel*>("LEXEVersion")->text(), "AXDE Version: 2.60.0.0");
    EXPECT_TRUE(about->findChild<QLabel*>("LExeDate")->text().startsWith("Date: "));
    // No library bound (the fake host binds none): the empty name and zeros.
    EXPECT_EQ(about->findChild<QLabel*>("LDLLVersion")->text(), "DLL Version (): 0.0.0.0");
    EXPECT_EQ(about->findChild<QLabel*>("LDLLDate")->text(), "Date:");
    EXPECT_TRUE(about->findChild<QLabel*>("PhysMem")->text().endsWith(" KB"));
    shot(about, "about-box");
    about->hide();
}

// The program has its own icon; the edit buttons show edit pictures (the theme's when it has
// them), not the waste bin, magnifier and new folder of Qt's dialog icons.
TEST_F(FrameTest, ApplicationAndEditIcons) {
    ParentForm& f = start();
    EXPECT_FALSE(f.windowIcon().isNull());
    // QIcon has no comparison operator, so both icons are drawn at 16 by 16 and compared as
    // images.
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    struct Case {
        const char* button;
        const char* theme;
        QStyle::StandardPixmap misleading;
    } cases[] = {{"CutBtn", "edit-cut", QStyle::SP_DialogDiscardButton},
                 {"CopyBtn", "edit-copy", QStyle::SP_FileDialogContentsView},
                 {"PasteBtn", "edit-paste", QStyle::SP_FileDialogNewFolder}};
    for (const Case& c : cases) {
        // Despite the ending of its name this is a QAction, not a button widget, and it is looked
        // up under the frame by object name.
        auto* a = f.findChild<QAction*>(c.button);
        ASSERT_NE(a, nullptr) << c.button;
        EXPECT_FALSE(a->icon().isNull()) << c.button;
        EXPECT_NE(image(a->icon()), image(f.style()->standardIcon(c.misleading))) << c.button;
        // Whether the desktop theme has the picture depends on the machine. The theme's name is
        // required only when it does; otherwise a non-empty icon that differs from the misleading
        // one is enough.
        if (QIcon::hasThemeIcon(c.theme)) {
            EXPECT_EQ(a->icon().name(), c.theme);
        }
    }
    shot(&f, "main-window-icons");
}

// A menu hint in the status bar does not wipe out the controller's identification.
TEST_F(FrameTest, StatusBarKeepsTheControllerText) {
    ParentForm& f = start();
    auto* info = f.statusBar()->findChild<QLabel*>("ControllerInfo");
    ASSERT_NE(info, nullptr);
    const QString text = info->text();
    EXPECT_TRUE(text.endsWith(" axes")) << text.toStdString();
    // A temporary message belongs to the status bar itself, while the identification sits in a
    // label of its own, so neither showing nor clearing the message may change the label's text.
    f.statusBar()->showMessage("In die Zwischenablage kopieren");
    f.statusBar()->clearMessage();
    EXPECT_EQ(info->text(), text);
}

// Tile Vertically puts the windows side by side, Tile Horizontally one above the other, Arrange
// lines the minimized ones up at the bottom.
TEST_F(FrameTest, TileAndArrangeDiffer) {
    ParentForm& f = start();
    f.resize(800, 600);
    f.show();
    auto* mdi = f.findChild<QMdiArea*>("MdiArea");
    f.ShowProjectWindow();
    auto* a = qobject_cast<QMdiSubWindow*>(f.ProjectWindow()->parentWidget());
    ASSERT_NE(a, nullptr);
    // A bare widget added straight to the MDI area, so the tiling has a second window that is not
    // one of the program's child windows.
    QMdiSubWindow* b = mdi->addSubWindow(new QWidget);
    b->show();
    mdi->setActiveSubWindow(a);
    // The second window did not come through AddChild, so the menu state is refreshed by hand.
    // Triggering a disabled action does nothing, and the layout checks would then fail for the
    // wrong reason.
    f.UpdateMenuItems();
    const QRect area = mdi->viewport()->rect();
    f.findChild<QAction*>("TileVertically")->trigger();
    // Full height for both windows and different x positions mean side by side; the horizontal
    // case below checks the same with width and y.
    EXPECT_EQ(a->height(), area.height());
    EXPECT_EQ(b->height(), area.height());
    EXPECT_NE(a->x(), b->x());
    f.findChild<QAction*>("TileHorizontally")->trigger();
    EXPECT_EQ(a->width(), area.width());
    EXPECT_EQ(b->width(), area.width());
    EXPECT_NE(a->y(), b->y());
    b->showMinimized();
    f.findChild<QAction*>("WindowArrangeItem")->trigger();
    // Both bottom() values are inclusive: in an area 500 high starting at 0, each is 499.
    EXPECT_EQ(b->geometry().bottom(), area.bottom());
    EXPECT_EQ(b->x(), 0);
    EXPECT_EQ(a->width(), area.width());  // the open window keeps its place
}

TEST_F(FrameTest, ValueDialogsWriteOnlyOnline) {
    ParentForm& f = start();
    auto* dlg = f.findChild<TDblValDlg*>("DblValDlg");
    ASSERT_NE(dlg, nullptr);
    // The dialog writes through the pointer it is given, so the array has to outlive its use.
    // Index 7 is both the element changed and the number sent to the controller.
    double cd[100] = {};
    cd[7] = 1;
    dlg->setTarget(7, cd);
    dlg->show();
    EXPECT_EQ(dlg->Dbl->text(), "1.00000000E+00");
    dlg->Dbl->setFocus();
    // The cursor stands after "1.0", yet the minus has to end up in front: the key changes the
    // sign of the number and is not inserted where the cursor is.
    dlg->Dbl->setCursorPosition(3);
    QTest::keyClicks(dlg->Dbl, "-");
    EXPECT_EQ(dlg->Dbl->text(), "-1.00000000E+00");
    shot(dlg, "value-dialog");
    host_->calls.clear();
    dlg->findChild<QPushButton*>("SetBtn")->click();
    EXPECT_EQ(cd[7], -1.0);
    // Set changes the array and sends exactly one write, which carries the index and the new
    // value.
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"wrcd 7 -1.000000"}));
    EXPECT_TRUE(dlg->isVisible());  // Set does not close
    dlg->hide();

    auto* idlg = f.findChild<TIntValDlg*>("IntValDlg");
    std::int32_t ci[100] = {};
    idlg->setTarget(3, ci);
    // The base is set before the text, since "1F" is a number only in hexadecimal.
    idlg->Int->SetBase(gui::TBase::bHEX);
    idlg->Int->setText("1F");
    f.ClearConnectionStatus();  // demo mode: the button does nothing
    host_->calls.clear();
    idlg->findChild<QPushButton*>("SetBtn")->click();
    EXPECT_TRUE(host_->calls.empty());
    // In demo mode neither the controller nor the local value changes, so the display cannot run
    // ahead of the hardware.
    EXPECT_EQ(ci[3], 0);
}

// Return in either value edit acts as the default button "Set"; Ctrl+A selects the whole text.
TEST_F(FrameTest, ValueDialogsReturnSetsAndCtrlASelects) {
    ParentForm& f = start();
    auto* dlg = f.findChild<TDblValDlg*>("DblValDlg");
    double cd[100] = {};
    cd[4] = 2;
    dlg->setTarget(4, cd);
    dlg->show();
    // The keys go to the edit and the default button, so the dialog is made active and the edit
    // focused first.
    dlg->activateWindow();
    dlg->Dbl->setFocus();
    QTest::keyClick(dlg->Dbl, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dlg->Dbl->selectedText(), dlg->Dbl->text());
    dlg->Dbl->setCursorPosition(0);
    QTest::keyClicks(dlg->Dbl, "-");
    host_->calls.clear();
    QTest::keyClick(dlg->Dbl, Qt::Key_Return);
    EXPECT_EQ(cd[4], -2.0);
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"wrcd 4 -2.000000"}));
    dlg->hide();

    auto* idlg = f.findChild<TIntValDlg*>("IntValDlg");
    std::int32_t ci[100] = {};
    idlg->setTarget(5, ci);
    idlg->show();
    idlg->activateWindow();
    idlg->Int->setFocus();
    QTest::keyClick(idlg->Int, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(idlg->Int->selectedText(), idlg->Int->text());
    // The text is still selected from Ctrl+A, so the first digit replaces the shown value and the
    // result is 42, not the old digits with 42 added.
    QTest::keyClicks(idlg->Int, "42");
    host_->calls.clear();
    // Key_Enter is the keypad key and Key_Return, used above, the main one. Exactly one recorded
    // call shows that the press does not trigger Set twice.
    QTest::keyClick(idlg->Int, Qt::Key_Enter);
    EXPECT_EQ(ci[5], 42);
    EXPECT_EQ(host_->calls.size(), 1u);
    shot(idlg, "value-dialog-int");
    idlg->hide();
    // Both dialogs are wide enough for their captions beside the title bar's buttons.
    for (QDialog* d : std::initializer_list<QDialog*>{dlg, idlg})
        EXPECT_GE(d->width(), d->fontMetrics().horizontalAdvance(d->windowTitle()) + 120)
            << d->objectName().toStdString();
}

TEST_F(FrameTest, ConfigurationErrorDialog) {
    FakeHost host;
    host.axes = 4;
    // The status is keyed by an axis index counted from 0, while the text counts from 1: index 1
    // appears as "Axis: 2".
    host.axis_status = {{1, 0x200}};
    ParentForm& f = start(&host);
    auto* dlg = f.findChild<TConfErrDlg*>("ConfErrDlg");
    // Called directly, so the text is built without showing the dialog, and again below after the
    // connection status has changed.
    dlg->FormActivate();
    EXPECT_EQ(dlg->findChild<QPlainTextEdit*>("Errors")->toPlainText().toStdString(),
              std::string("Axis: 2  / \n\n") + kConfigErrorCause + "\n" + kConfigErrorRemedy);
    f.ClearConnectionStatus();
    dlg->FormActivate();
    EXPECT_EQ(dlg->findChild<QPlainTextEdit*>("Errors")->toPlainText(),
              "Configuration errors can not be detected.\nAXDE is in Demo mode.");
}

TEST_F(FrameTest, LibraryLoadFailureBox) {
    FakeHost host;
    // A non-zero load result makes the library load fail. The frame still comes up, in demo mode,
    // and the failure is passed to the host for reporting.
    host.load_result = 9;
    start(&host);
    EXPECT_EQ(session_->connection.ConnectionStatus, kNoLibrary);
    EXPECT_EQ(frame_->windowTitle(), "AXDE - demo.ini [Demo Mode]");
    ASSERT_NE(std::find(host_->calls.begin(), host_->calls.end(), "ReportLibraryLoadError"),
              host_->calls.end());
}

}  // namespace
}  // namespace zmu::ide
