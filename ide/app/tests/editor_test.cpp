// The program editor, its compile, the task status window, the remote directory browser and
// the console window under Qt's offscreen platform, driven by object name, with a fake
// controller library and a remote file system held in memory. Screenshots go to ide-shots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "ide_shots.h"
#include "zmu/gui/controls.h"
#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"
#include "zmu/ide/graphfile.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/ide/program_compiler.h"
#include "zmu/ide/testing/fake_host.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

void shot(QWidget* w, const char* name) {
    fs::create_directories(IdeShots());
    w->grab().save(QString::fromStdString(IdeShots()) + "/" + name + ".png");
}

// The controller's side of the fake: task state, CI values and a console.
class EditorHost : public fakes::FakeHost {
  public:
    TaskStatusRecord status{};
    std::array<std::int32_t, 100> ci{};
    std::string console;
    std::string typed;
    int running = 1;
    std::int32_t rdcncts(void*, std::int32_t, void* out) override {
        std::memcpy(out, &status, sizeof status);
        return 0;
    }
    std::int32_t rdci(void*, std::int32_t, std::int32_t* values) override {
        std::copy(ci.begin(), ci.end(), values);
        return 0;
    }
    std::int32_t gettskinfo(void*, std::int32_t, std::int32_t* info) override {
        *info = 2;
        return 0;
    }
    std::int32_t gettskstr(void*, std::int32_t, char* text, std::int32_t size) override {
        std::memset(text, 'm', static_cast<std::size_t>(size));  // fills the whole buffer, no NUL
        return size;
    }
    std::int32_t MonitorReadData(std::int32_t, void* buffer) override {
        const std::size_t n = std::min<std::size_t>(console.size(), 10240);
        std::memcpy(buffer, console.data(), n);
        console.erase(0, n);
        return static_cast<std::int32_t>(n);
    }
    void MonitorWriteData(std::int32_t, const void* data, std::int32_t count) override {
        typed.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
    }
    std::int32_t CheckOSRunning(void*, std::int32_t, double) override { return running; }
    std::int32_t txbf(void* h, const char* name) override {
        calls.push_back(std::string(h ? "txbf " : "txbf2 ") + name);
        return txbf_result;
    }
    std::int32_t txbf_result = 0;
};

// A controller file system in memory.
class MemoryFiles : public RemoteFileSystem {
  public:
    std::map<std::string, std::pair<std::int32_t, std::string>> files;  // path → mode, bytes
    bool refuse_writes = false;
    std::map<std::uint64_t, std::pair<std::string, std::size_t>> open_;
    std::uint64_t next_ = 1;

    std::uint64_t open(const std::string& name, const char* mode) override {
        const bool write = mode[0] == 'w' || std::string(mode).find('+') != std::string::npos;
        if (write && refuse_writes) return 0;
        auto it = files.find(name);
        if (mode[0] == 'r' && it == files.end()) return 0;
        if (write && it != files.end() && !(it->second.first & 0200)) return 0;
        if (mode[0] == 'w') files[name] = {0100644, ""};
        open_[next_] = {name, 0};
        return next_++;
    }
    int close(std::uint64_t f) override { return open_.erase(f) ? 0 : -1; }
    std::int64_t read(void* buffer, std::int32_t size, std::int32_t count,
                      std::uint64_t f) override {
        auto& [name, pos] = open_.at(f);
        const std::string& bytes = files[name].second;
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(size * count), bytes.size() - pos);
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return static_cast<std::int64_t>(n / static_cast<std::size_t>(size));
    }
    std::int64_t write(const void* data, std::int32_t size, std::int32_t count,
                       std::uint64_t f) override {
        files[open_.at(f).first].second.append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size * count));
        return count;
    }
    std::vector<RemoteEntry> list(const std::string& dir) override {
        std::vector<RemoteEntry> out;
        const std::string prefix = dir == "/" ? "/" : dir + "/";
        if (dir != "/" && !files.count(dir)) return out;
        out.push_back({".", 040755, 0, 0});
        out.push_back({"..", 040755, 0, 0});
        for (const auto& [path, f] : files)
            if (path.starts_with(prefix) && path.size() > prefix.size() &&
                path.find('/', prefix.size()) == std::string::npos)
                out.push_back({path.substr(prefix.size()), f.first,
                               static_cast<std::int32_t>(f.second.size()), 0});
        return out;
    }
    bool stat(const std::string& name, RemoteEntry& e) override {
        auto it = files.find(name);
        if (it == files.end()) return false;
        e = {name, it->second.first, static_cast<std::int32_t>(it->second.second.size()), 0};
        return true;
    }
    int remove(const std::string& name) override { return files.erase(name) ? 0 : -1; }
};

const char* const kJogProgram[] = {
    "{ jogs axis 1 forth and back, counting in CI 1 }",
    "VAR i : INTEGER;",
    "BEGIN",
    "  i := 0;",
    "  WHILE i >= 0 DO",
    "  BEGIN",
    "    JRW(A1 := 1);",
    "    JRW(A1 := -1);",
    "    i := i + 1;",
    "    CI[1] := i;",
    "  END;",
    "END.",
};

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ide-editor-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        project_ = (dir_ / "demo.ini").string();
        std::ofstream(project_) << "[Project data]\nAuto Save=0\nLog Status Level=0\n";
    }
    void TearDown() override {
        frame_.reset();
        session_.reset();
        fs::remove_all(dir_);
    }
    // `own_size`: the frame keeps the size it opens at (else 900 x 650, room for every window).
    ParentForm& start(bool online = true, bool own_size = false) {
        SessionParts parts;
        parts.dialogs = &dialogs_;
        auto h = std::make_unique<EditorHost>();
        host_ = h.get();
        host_->system_file_exists = online;
        parts.host = std::move(h);
        parts.settings_file = (dir_ / "axde.ini").string();
        parts.program_file = IDE_AXDE_PROGRAM;
        session_ = std::make_unique<IdeSession>(std::move(parts));
        frame_ = std::make_unique<ParentForm>(*session_, project_);
        frame_->RestoreDesktop();
        if (!own_size) frame_->resize(900, 650);
        frame_->show();
        ws_ = EditorWorkspace::of(*frame_);
        ws_->set_remote_files(&remote_);
        return *frame_;
    }
    TChldEditor* new_editor(const std::string& file = {}) {
        frame_->action("TextEditor")->trigger();
        auto* e = qobject_cast<TChldEditor*>(frame_->ActiveChild());
        if (e && !file.empty()) {
            e->file_name = file;
            e->setWindowTitle(QString::fromStdString(file));
        }
        return e;
    }
    static void type_lines(TChldEditor* e, const std::vector<std::string>& lines) {
        e->editor()->setFocus();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QTest::keyClicks(e->editor(), QString::fromStdString(lines[i]));
            if (i + 1 < lines.size()) QTest::keyClick(e->editor(), Qt::Key_Return);
        }
    }
    static std::vector<std::string> jog_lines() {
        return {std::begin(kJogProgram), std::end(kJogProgram)};
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string project_;
    gui::ScriptedDialogs dialogs_;
    EditorHost* host_ = nullptr;
    MemoryFiles remote_;
    std::unique_ptr<IdeSession> session_;
    std::unique_ptr<ParentForm> frame_;
    EditorWorkspace* ws_ = nullptr;
};

// A frame that no desktop placed opens big enough for a new editor at its own size: the whole
// window, its status line included, lies inside the frame's window area.
TEST_F(EditorTest, AFreshFrameShowsANewEditorWhole) {
    start(true, true);
    TChldEditor* e = new_editor();
    ASSERT_NE(e, nullptr);
    QTest::qWait(20);
    auto* sub = qobject_cast<QMdiSubWindow*>(e->parentWidget());
    ASSERT_NE(sub, nullptr);
    const QRect area = frame_->mdiArea()->viewport()->rect();
    EXPECT_TRUE(area.contains(sub->geometry()))
        << "frame " << frame_->width() << "x" << frame_->height() << ", window area "
        << area.width() << "x" << area.height() << ", editor " << sub->width() << "x"
        << sub->height();
    QWidget* status = e->panel(0)->parentWidget();  // the editor's status bar
    const QRect line(status->mapTo(frame_->mdiArea()->viewport(), QPoint(0, 0)), status->size());
    EXPECT_TRUE(area.contains(line)) << "the editor's status line lies outside the window area";
    QTest::qWait(20);
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/frame-fresh-editor.png");
}

// The graphic analysis opens whole in a frame that no desktop placed: caption, plot and status
// line lie inside the frame's window area, none of it below the frame's edge.
TEST_F(EditorTest, AFreshFrameShowsTheGraphicAnalysisWhole) {
    start(true, true);
    frame_->action("GraphicAnalysis")->trigger();
    auto* g = qobject_cast<TChldGraph*>(frame_->ActiveChild());
    ASSERT_NE(g, nullptr);
    QTest::qWait(20);
    auto* sub = qobject_cast<QMdiSubWindow*>(g->parentWidget());
    ASSERT_NE(sub, nullptr);
    const QRect area = frame_->mdiArea()->viewport()->rect();
    EXPECT_TRUE(area.contains(sub->geometry()))
        << "frame " << frame_->width() << "x" << frame_->height() << ", window area "
        << area.width() << "x" << area.height() << ", graph window " << sub->width() << "x"
        << sub->height();
    frame_->grab().save(QString::fromStdString(IdeShots()) + "/frame-fresh-graph.png");
}

// The frame's shortcuts reach the frame from the editor: Ctrl+M opens the Motion Tools and leaves
// the text and its "Modified" mark as they were.
TEST_F(EditorTest, CtrlMInTheEditorOpensTheMotionTools) {
    start();
    TChldEditor* e = new_editor();
    ASSERT_NE(e, nullptr);
    e->editor()->setFocus();
    QTest::qWait(20);
    ASSERT_TRUE(frame_->action("MotionTools")->isEnabled());
    // Through the window system, as a key pressed on the keyboard reaches the frame.
    frame_->activateWindow();
    QTest::qWait(20);
    ASSERT_NE(frame_->windowHandle(), nullptr);
    QTest::keyClick(frame_->windowHandle(), Qt::Key_M, Qt::ControlModifier);
    QTest::qWait(20);
    EXPECT_EQ(e->editor()->toPlainText(), "");
    EXPECT_FALSE(e->modified);
    EXPECT_EQ(e->panel(1)->text(), "");
    auto* m = qobject_cast<TChldMotion*>(frame_->ActiveChild());
    EXPECT_NE(m, nullptr) << "Ctrl+M opens the Motion Tools";
    QTest::qWait(20);
    shot(frame_.get(), "editor-ctrl-m-motion-tools");
}

// Tile Vertically in a frame 700 pixels wide: the Actual Values window keeps the width its
// numbers need, so that none of them is cut; the editor beside it keeps its own smallest width.
TEST_F(EditorTest, TiledWindowsShowTheActualValuesWhole) {
    start(true, true);
    frame_->resize(700, 600);
    TChldEditor* e = new_editor();
    ASSERT_NE(e, nullptr);
    frame_->action("ShowAxisStatus")->trigger();
    auto* a = qobject_cast<TChldActualVals*>(frame_->ActiveChild());
    ASSERT_NE(a, nullptr);
    QTest::qWait(200);  // a poll of the values
    frame_->action("TileVertically")->trigger();
    QTest::qWait(50);
    QWidget* viewport = frame_->mdiArea()->viewport();
    const QRect area = viewport->rect();
    ASSERT_LE(frame_->width(), 700);
    for (QLabel* value : {a->dp, a->rp, a->axst, a->lsm}) {
        SCOPED_TRACE(value->objectName().toStdString());
        const QRect at(value->mapTo(viewport, QPoint(0, 0)), value->size());
        const QRect inside(a->mapTo(viewport, QPoint(0, 0)), a->size());
        EXPECT_GE(value->width(), value->sizeHint().width()) << value->text().toStdString();
        EXPECT_TRUE(area.contains(at)) << "the number lies outside the frame's window area";
        EXPECT_TRUE(inside.contains(at)) << "the window cuts the number";
    }
    auto* sub_e = qobject_cast<QMdiSubWindow*>(e->parentWidget());
    auto* sub_a = qobject_cast<QMdiSubWindow*>(a->parentWidget());
    ASSERT_TRUE(sub_e && sub_a);
    EXPECT_EQ(sub_e->height(), area.height());
    EXPECT_EQ(sub_a->height(), area.height());
    EXPECT_EQ(sub_e->x(), 0);
    EXPECT_LT(sub_e->x(), sub_a->x()) << "the windows in the order they were opened";
    // The two need more than the frame's 700 pixels: the later one lies over the earlier one at the
    // far edge, whole, and no window lies over its numbers.
    const QList<QMdiSubWindow*> stack = frame_->mdiArea()->subWindowList(QMdiArea::StackingOrder);
    for (qsizetype i = stack.indexOf(sub_a) + 1; i < stack.size(); ++i)
        for (QLabel* value : {a->dp, a->rp, a->axst, a->lsm})
            EXPECT_FALSE(stack[i]->geometry().intersects(
                QRect(value->mapTo(viewport, QPoint(0, 0)), value->size())))
                << value->objectName().toStdString() << " lies under another window";
    shot(frame_.get(), "frame-tiled-700");
}

TEST_F(EditorTest, EditorNewWindowStartsWithOptionsClearedAndItsStatusBar) {
    start();
    TChldEditor* e = new_editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), "NONAME");
    for (const char* option : {"cfs", "asp", "DinLanguage", "uvs"})
        EXPECT_FALSE(e->menuItem(option)->isChecked()) << option;
    EXPECT_EQ(e->panel(0)->text(), "R:      1  C:      1");
    EXPECT_EQ(e->panel(1)->text(), "");
    EXPECT_EQ(e->panel(2)->text(), "Insert");
    EXPECT_EQ(e->panel(3)->text(), "Task 0");
    EXPECT_TRUE(e->ErrorDisplay->isHidden());
    e->menuItem("Task34")->trigger();
    EXPECT_EQ(e->panel(3)->text(), "Task 2");
    QTest::keyClick(e->editor(), Qt::Key_Insert);
    EXPECT_EQ(e->panel(2)->text(), "Overwrite");
    e->menuItem("uvs")->trigger();
    EXPECT_EQ(session_->extras.SizeUsrSpec, 100);
    // The Trace menu shows the DIN 66025 item only with the DIN option.
    EXPECT_FALSE(e->menuItem("TraceDIN")->isVisible());
}

TEST_F(EditorTest, CompileTypedJogProgramWritesTheTaskFile) {
    start();
    TChldEditor* e = new_editor(path("jog.src"));
    type_lines(e, jog_lines());
    EXPECT_TRUE(e->modified);
    EXPECT_EQ(e->panel(1)->text(), "Modified");
    EXPECT_EQ(e->panel(0)->text(), "R:     12  C:      5");
    e->menuItem("CompileFile")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Successfully compiled!");
    EXPECT_TRUE(fs::exists(path("jog.CNC")));  // the unsaved text compiled: no source on disk
    EXPECT_FALSE(fs::exists(path("jog.src")));
    EXPECT_TRUE(e->ErrorDisplay->isHidden());
    shot(frame_.get(), "editor-compiled");
    // Save writes CR LF lines and clears the modified state.
    frame_->action("FileSaveItem")->trigger();
    EXPECT_FALSE(e->modified);
    std::ifstream in(path("jog.src"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(saved.starts_with(std::string(kJogProgram[0]) + "\r\n" + kJogProgram[1] + "\r\n"))
        << saved;
    // Syntax check alone writes nothing.
    fs::remove(path("jog.CNC"));
    e->menuItem("CompileSyntaxCheck")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Successfully compiled!");
    EXPECT_FALSE(fs::exists(path("jog.CNC")));
}

TEST_F(EditorTest, CompileSyntaxErrorListsAndSelectsTheLine) {
    start();
    TChldEditor* e = new_editor(path("bad"));
    auto lines = jog_lines();
    lines[3] = "  i := 0";
    type_lines(e, lines);
    e->menuItem("CompileFile")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Compiler Error!");
    ASSERT_FALSE(e->ErrorDisplay->isHidden());
    const std::string first = e->ErrorDisplay->document()->firstBlock().text().toStdString();
    EXPECT_TRUE(first.starts_with("Line 5, Error 85, \";\" expected!, File: " + path("bad.src")))
        << first;
    EXPECT_EQ(e->editor()->textCursor().selectedText().toStdString(), lines[4]);
    EXPECT_FALSE(fs::exists(path("bad.CNC")));
    shot(frame_.get(), "editor-compile-error");
}

TEST_F(EditorTest, CompileLineOf512CharactersGivesLineToLong) {
    start();
    TChldEditor* e = new_editor(path("long.src"));
    auto lines = jog_lines();
    lines.insert(lines.begin() + 1, "{" + std::string(510, 'x') + "}");
    e->editor()->setPlainText(QString::fromStdString([&] {
        std::string t;
        for (const auto& l : lines) t += l + "\n";
        return t;
    }()));
    e->menuItem("CompileFile")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Compiler Error!");
    EXPECT_TRUE(e->ErrorDisplay->toPlainText().startsWith("Line 2, Error 202, Line to long!"))
        << e->ErrorDisplay->toPlainText().toStdString();
    // 511 characters are accepted.
    lines[1] = "{" + std::string(509, 'x') + "}";
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    e->editor()->setPlainText(QString::fromStdString(t));
    e->menuItem("CompileFile")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Successfully compiled!");
}

TEST_F(EditorTest, CompileIncludeFromAnotherEditorUsesItsUnsavedText) {
    start();
    std::ofstream(path("defs.inc")) << "VAR k : ;\n";  // the file on disk does not compile
    TChldEditor* inc = new_editor(path("DEFS.INC"));
    type_lines(inc, {"VAR k : INTEGER;"});
    TChldEditor* main = new_editor(path("main.src"));
    type_lines(main, {"{$I defs.inc}", "BEGIN", "  k := 2;", "END."});
    main->menuItem("CompileFile")->trigger();
    EXPECT_EQ(main->panel(1)->text(), "Successfully compiled!")
        << main->ErrorDisplay->toPlainText().toStdString();
    // An error in the include shows in the include's window, with its line selected.
    inc->editor()->setPlainText("VAR k : ;");
    main->menuItem("CompileFile")->trigger();
    EXPECT_EQ(main->panel(1)->text(), "Compiler Error!");
    EXPECT_TRUE(main->ErrorDisplay->isHidden());
    ASSERT_FALSE(inc->ErrorDisplay->isHidden());
    EXPECT_TRUE(inc->ErrorDisplay->toPlainText().startsWith("Line 1, Error"))
        << inc->ErrorDisplay->toPlainText().toStdString();
    EXPECT_EQ(inc->editor()->textCursor().selectedText(), "VAR k : ;");
    shot(frame_.get(), "editor-include-error");
}

TEST_F(EditorTest, EditorReplaceAllAndFind) {
    start();
    TChldEditor* e = new_editor();
    e->editor()->setPlainText("abc abc ABC abc");
    e->ReplaceAll("abc", "x", {false, false});
    // Replace All stops at the first match whose letters differ from the find text.
    EXPECT_EQ(e->editor()->toPlainText(), "x x ABC abc");
    QTextCursor c = e->editor()->textCursor();
    c.setPosition(0);
    e->editor()->setTextCursor(c);
    EXPECT_TRUE(e->FindNext("abc", {false, true}));
    EXPECT_EQ(e->editor()->textCursor().selectionStart(), 8);
    EXPECT_FALSE(e->FindNext("abc", {false, true}));
    EXPECT_EQ(e->editor()->property("tag").toInt(), 1);
}

TEST_F(EditorTest, EditorRemoteSaveFailureIsReportedAndKeepsTheEdit) {
    start();
    remote_.files["/src"] = {040755, ""};
    remote_.files["/src/a.src"] = {0100644, "BEGIN\r\nEND.\r\n"};
    remote_.files["/src/ro.src"] = {0100444, "BEGIN\r\nEND.\r\n"};
    TChldEditor* e = new_editor();
    e->OpenRemoteFile("/src/a.src");
    EXPECT_EQ(e->editor()->toPlainText(), "BEGIN\nEND.");
    EXPECT_FALSE(e->read_only);
    QTest::keyClicks(e->editor(), "{x}");
    EXPECT_TRUE(e->modified);
    remote_.refuse_writes = true;
    e->SaveFile();
    EXPECT_TRUE(e->modified);
    EXPECT_EQ(e->panel(1)->text(), "Modified");
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, "Could not save /src/a.src");
    remote_.refuse_writes = false;
    e->SaveFile();
    EXPECT_FALSE(e->modified);
    EXPECT_EQ(remote_.files["/src/a.src"].second, "{x}BEGIN\r\nEND.\r\n");
    // Without owner write permission the file opens read-only.
    TChldEditor* ro = new_editor();
    ro->OpenRemoteFile("/src/ro.src");
    EXPECT_TRUE(ro->read_only);
    EXPECT_TRUE(ro->editor()->isReadOnly());
}

TEST_F(EditorTest, EditorCloseAsksAboutUnsavedText) {
    start();
    TChldEditor* e = new_editor(path("q.src"));
    type_lines(e, {"BEGIN"});
    dialogs_.answers = {gui::Answer::cancel};
    frame_->mdiArea()->closeActiveSubWindow();
    QTest::qWait(10);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].caption, "Confirmation");
    EXPECT_EQ(dialogs_.boxes[0].text, "Save changes in q.src ?");
    EXPECT_EQ(ws_->Editors_().size(), 1u);
    dialogs_.answers = {gui::Answer::no};
    frame_->mdiArea()->closeActiveSubWindow();
    QTest::qWait(10);
    EXPECT_TRUE(ws_->Editors_().empty());
    EXPECT_FALSE(fs::exists(path("q.src")));
}

// The frame finds its windows by kind and file: two editors on two files apart, a window whose
// close was refused still, a closed or destroyed one no longer.
TEST_F(EditorTest, FrameFindsEditorsByTheirFilesUntilTheyClose) {
    start();
    TChldEditor* a = new_editor(path("a.src"));
    TChldEditor* b = new_editor(path("b.src"));
    ASSERT_TRUE(a && b && a != b);
    struct Case {
        std::string file;
        ChildWindow* found;
    } cases[] = {
        {path("a.src"), a}, {path("b.src"), b}, {path("c.src"), nullptr}, {"a.src", nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(frame_->FindChild(ChildKind::editor, c.file), c.found) << c.file;
    EXPECT_EQ(frame_->FindChild(ChildKind::editor), b);  // the topmost of any file
    EXPECT_EQ(frame_->FindChild(ChildKind::task_status), nullptr);
    // Save as under another name: the window is found by the new one.
    b->file_name = path("d.src");
    EXPECT_EQ(frame_->FindChild(ChildKind::editor, path("b.src")), nullptr);
    EXPECT_EQ(frame_->FindChild(ChildKind::editor, path("d.src")), b);

    frame_->ActivateChild(a);
    EXPECT_EQ(frame_->ActiveChild(), a);
    type_lines(a, {"BEGIN"});
    dialogs_.answers = {gui::Answer::cancel};  // "Save changes in a.src ?"
    frame_->action("FileCloseItem")->trigger();
    QTest::qWait(10);
    EXPECT_EQ(frame_->FindChild(ChildKind::editor, path("a.src")), a);
    EXPECT_EQ(frame_->Children().of_kind(ChildKind::editor), (std::vector<ChildWindow*>{a, b}));

    dialogs_.answers = {gui::Answer::no};
    frame_->action("FileCloseItem")->trigger();
    EXPECT_EQ(frame_->FindChild(ChildKind::editor, path("a.src")),
              nullptr);  // before it is deleted
    EXPECT_FALSE(frame_->Children().contains(a));
    QTest::qWait(10);
    EXPECT_EQ(frame_->FindChild(ChildKind::editor, path("d.src")), b);
    EXPECT_EQ(frame_->Children().of_kind(ChildKind::editor), std::vector<ChildWindow*>{b});

    delete frame_->Children().frame_of(b);  // destroyed without a close
    EXPECT_TRUE(frame_->Children().of_kind(ChildKind::editor).empty());
    EXPECT_EQ(frame_->FindChild(ChildKind::editor), nullptr);
    EXPECT_EQ(frame_->ActiveChild(), nullptr);
}

TEST_F(EditorTest, RemoteFileBrowserListsSortsAndNavigates) {
    start();
    remote_.files = {{"/usr", {040755, ""}},
                     {"/usr/local", {040755, ""}},
                     {"/usr/local/x.src", {0100755, "x"}},
                     {"/usr/local/B.src", {0104644, "bb"}},
                     {"/usr/local/tmp", {041777, ""}},
                     {"/usr/local/a", {040755, ""}},
                     {"/usr/local/lnk", {0120777, ""}}};
    TfrmVirtualLView& b = ws_->browser();
    b.SetCaptionSuffix("card");
    b.SetPath("/usr/local/x.src");
    b.FormActivate();
    EXPECT_EQ(b.windowTitle(), "Remote Directory List - card");
    EXPECT_EQ(b.GetPath(), "/usr/local/x.src");
    std::vector<std::string> names, modes;
    for (int i = 0; i < b.list()->topLevelItemCount(); ++i) {
        names.push_back(b.list()->topLevelItem(i)->text(0).toStdString());
        modes.push_back(b.list()->topLevelItem(i)->text(4).toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "tmp", "B.src", "lnk", "x.src"}));
    EXPECT_EQ(modes[3], "drwxrwxrwt");
    EXPECT_EQ(modes[4], "-rwSr--r--");
    EXPECT_EQ(modes[6], "-rwxr-xr-x");
    b.show();
    shot(&b, "remote-file-browser");
    // A single click on a file puts its path into the box; a double click closes with OK.
    b.list()->setCurrentItem(b.list()->topLevelItem(4));
    b.lstvwVirtualListDblClick(false);
    EXPECT_EQ(b.GetPath(), "/usr/local/B.src");
    EXPECT_TRUE(b.isVisible());
    b.lstvwVirtualListDblClick(true);
    EXPECT_EQ(b.GetPath(), "/usr/local/B.src");
    EXPECT_EQ(b.result(), QDialog::Accepted);
    // Into a directory and out again.
    b.SetPath("/usr/local");
    b.path_is_file = false;
    b.tlbtnReportClick();
    b.list()->setCurrentItem(b.list()->topLevelItem(2));
    b.lstvwVirtualListDblClick(true);
    EXPECT_EQ(b.GetPath(), "/usr/local/a");
    // Up One Level from a file path lists the directory above its directory; at the root it
    // stays at the root.
    b.SetPath("/usr/local/x.src");
    b.path_is_file = true;
    b.tlbtnUpOneLevelClick();
    EXPECT_EQ(b.GetPath(), "/usr");
    EXPECT_EQ(b.list()->topLevelItemCount(), 3);
    b.SetPath("/");
    b.tlbtnUpOneLevelClick();
    EXPECT_EQ(b.GetPath(), "/");
}

// Opened on a file, the user types a folder, presses List and double-clicks a file of it: the
// returned path is that file in the typed folder.
TEST_F(EditorTest, RemoteFileBrowserTypedFolderListThenFile) {
    start();
    remote_.files = {{"/usr", {040755, ""}},
                     {"/usr/old.src", {0100644, "o"}},
                     {"/usr/work", {040755, ""}},
                     {"/usr/work/jog.src", {0100644, "j"}}};
    TfrmVirtualLView& b = ws_->browser();
    b.SetPath("/usr/old.src");
    b.show();
    auto* path = b.findChild<QComboBox*>("cmbxPath");
    path->lineEdit()->selectAll();
    QTest::keyClicks(path->lineEdit(), "/usr/work");
    b.findChild<QAction*>("tlbtnReport")->trigger();
    ASSERT_EQ(b.list()->topLevelItemCount(), 3);
    QTreeWidgetItem* jog = b.list()->topLevelItem(2);
    ASSERT_EQ(jog->text(0), "jog.src");
    shot(&b, "remote-browser-typed-folder");
    const QRect r = b.list()->visualItemRect(jog);
    QTest::mouseClick(b.list()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(b.list()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(b.GetPath(), "/usr/work/jog.src");
    EXPECT_EQ(b.result(), QDialog::Accepted);
}

TEST_F(EditorTest, TaskStatusShowsTheControllerAndBoundsItsTexts) {
    start();
    host_->status = {5, 7, 1000, 1, 12};
    host_->ci[4] = 255;
    frame_->action("ShowCNCTaskStatus1")->trigger();
    auto* t = qobject_cast<TChldCncTaskStatus*>(frame_->ActiveChild());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->item(), 0);
    t->Timer1Timer();
    EXPECT_EQ(t->findChild<QLabel*>("TaskRunStatus")->text(), "Task is running.");
    EXPECT_EQ(t->findChild<QLabel*>("CurrentSourceLine")->text(), "12");
    EXPECT_EQ(t->findChild<QLabel*>("ErrorNumber")->text(), "5");
    // The task text fills its whole buffer: it is cut at the buffer's end.
    EXPECT_EQ(t->findChild<QLabel*>("laTaskMessage")->text().size(), 512);
    t->setPage(1);
    t->DisplayHexClick();
    t->Timer1Timer();
    auto* grid = t->findChild<QTableWidget*>("SGCI");
    EXPECT_EQ(grid->item(1, 0)->text(), "000000FF");
    EXPECT_EQ(grid->verticalHeaderItem(0)->text(), "CI 0 ...3");
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Column: 1");
    // A header cell writes nothing.
    EXPECT_FALSE(t->SGCIDblClick(0, 3));
    EXPECT_FALSE(t->SGCIDblClick(2, 0));
    auto* dlg = frame_->findChild<TIntValDlg*>();
    QTimer::singleShot(0, [dlg] {
        EXPECT_EQ(dlg->findChild<QLabel*>("MsgLabel")->text(), "Enter Value for CI4:");
        EXPECT_EQ(dlg->Int->maxLength(), 8);
        EXPECT_EQ(dlg->Int->text(), "000000FF");
        dlg->reject();
    });
    EXPECT_TRUE(t->SGCIDblClick(1, 2));
    shot(t, "task-status-fake");
    // A second window takes the next task.
    frame_->action("ShowCNCTaskStatus1")->trigger();
    EXPECT_EQ(frame_->ActiveChild()->item(), 1);
}

TEST_F(EditorTest, TaskStatusInDemoModeShowsZeros) {
    start(false);
    frame_->action("ShowCNCTaskStatus1")->trigger();
    auto* t = qobject_cast<TChldCncTaskStatus*>(frame_->ActiveChild());
    ASSERT_NE(t, nullptr);
    t->Timer1Timer();
    for (const char* n : {"ErrorNumber", "ErrorLine", "StackBytesFree", "CurrentSourceLine"})
        EXPECT_EQ(t->findChild<QLabel*>(n)->text(), "0") << n;
    EXPECT_EQ(t->findChild<QLabel*>("TaskRunStatus")->text(), "Task is not running!");
    EXPECT_EQ(t->findChild<QLabel*>("CurrentProgram")->text(), "");
    t->setPage(2);
    t->Timer1Timer();
    EXPECT_EQ(t->findChild<QTableWidget*>("SGCD")->item(24, 3)->text(), "0");
}

TEST_F(EditorTest, ConsoleShowsChunksAndSendsKeys) {
    start();
    TChldMonitor::FirstTickPassed = false;
    frame_->AddChild(new TChldMonitor(*ws_));
    auto* m = qobject_cast<TChldMonitor*>(frame_->ActiveChild());
    ASSERT_NE(m, nullptr);
    m->TTYTimer.stop();
    EXPECT_EQ(m->status_label()->text(), " ZrMos running ... ");
    host_->console = std::string("ab\bc\r\n") + std::string(500, 'z');
    m->TTYTimerTimer();  // the first tick reads nothing
    EXPECT_EQ(m->memo()->toPlainText(), "");
    m->TTYTimerTimer();
    EXPECT_EQ(m->results()->text(), "400");
    EXPECT_EQ(m->memo()->document()->blockCount(), 2);
    EXPECT_EQ(m->memo()->document()->firstBlock().text(), "ac");
    m->TTYTimerTimer();  // the rest of the line continues
    EXPECT_EQ(m->results()->text(), "106");
    EXPECT_EQ(m->memo()->document()->lastBlock().text().size(), 500);
    m->TTYTimer.start();
    QTest::keyClicks(m->memo(), "ls");
    m->TBMonitorCtrlCClick();
    EXPECT_EQ(host_->typed, std::string("ls\x03", 3) + std::string(1, '\0'));
    host_->running = 0;
    m->ZrMosRunningTimerTimer();
    EXPECT_EQ(m->status_label()->text(), " ZrMos not running! ");
    shot(m, "console-window");
}

// Over web services File > Dialog Functions > Monitor opens the console on the project's device
// file: what the controller wrote there shows in the memo. A device file that cannot be opened
// leaves the window passive (typing stays in the memo) and says so under the memo.
TEST_F(EditorTest, ConsoleOverWebServicesOpensTheDeviceFileOrSaysWhyNot) {
    start();
    QAction* item = frame_->action("MIMonitor");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());  // a local connection
    int handle = 0;
    session_->connection.WebMode = true;
    session_->connection.handle = &handle;
    frame_->UpdateMenuItems();
    ASSERT_TRUE(item->isEnabled());
    std::ofstream(path("console")) << "hello\r";
    struct Case {
        std::string device;
        bool opens;
    };
    for (const Case& c : {Case{path("console"), true}, Case{path("no-such-device"), false}}) {
        SCOPED_TRACE(c.device);
        TChldMonitor::FirstTickPassed = true;
        session_->project.DevFileNameX = c.device;
        item->trigger();
        auto* m = qobject_cast<TChldMonitor*>(frame_->ActiveChild());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->windowTitle().toStdString(),
                  "Remote Device: " + c.device + " @ " + session_->project.Url);
        m->TTYTimer.stop();
        m->TTYTimerTimer();
        EXPECT_EQ(m->memo()->toPlainText(), c.opens ? "hello\n" : "");
        EXPECT_EQ(m->device_hint()->isVisible(), !c.opens);
        if (!c.opens) {
            EXPECT_TRUE(m->device_hint()->text().contains("no-such-device"))
                << m->device_hint()->text().toStdString();
            m->TTYTimer.start();
            QTest::keyClicks(m->memo(), "ls");
            EXPECT_EQ(m->memo()->toPlainText(), "ls");
            EXPECT_TRUE(host_->typed.empty());
            shot(m, "console-device-missing");
        }
        m->parentWidget()->close();
        QTest::qWait(10);
    }
    session_->connection.handle = nullptr;
    session_->connection.WebMode = false;
}

TEST_F(EditorTest, RemoteFileSelectionDialogAsksForASystemFile) {
    start(false);
    ASSERT_EQ(frame_->GetConnectionStatus(), kNoSystemFile);
    session_->project.UseWebServices = true;
    TFileSelectionDlg d(*ws_, frame_.get());
    EXPECT_TRUE(d.NeedsSystemFile());
    EXPECT_FALSE(session_->project.UseWebServices);
    // OK without valid system data keeps the dialog and beeps.
    const int beeps = dialogs_.beeps;
    d.OKBtnClick();
    EXPECT_EQ(dialogs_.beeps, beeps + 1);
    EXPECT_EQ(d.result(), 0);
    // A chosen file that the connection accepts closes it with OK.
    host_->system_file_exists = true;
    dialogs_.files = {path("system.dat")};
    d.OpenBtnClick();
    EXPECT_EQ(d.file_label()->text().toStdString(), path("system.dat"));
    EXPECT_EQ(session_->project.SystemFileName, path("system.dat"));
    EXPECT_EQ(frame_->GetConnectionStatus(), kOnline);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    shot(&d, "file-selection-dialog");
}

TEST_F(EditorTest, TraceDownloadLocallyAndOverWebServices) {
    start();
    TChldEditor* e = new_editor(path("dl.src"));
    host_->calls.clear();
    EXPECT_EQ(e->DownloadObjectFile(), 0);
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"txbf2 " + path("dl.CNC")}));
    // Over web services the object file is copied into the project's remote folder, sent and
    // removed again whatever the send gave.
    int dummy = 0;
    session_->connection.WebMode = true;
    session_->connection.handle = &dummy;
    session_->project.CncPathX = "";
    host_->calls.clear();
    host_->txbf_result = 7;
    EXPECT_EQ(e->DownloadObjectFile(), 7);
    EXPECT_EQ(session_->project.CncPathX, "/");
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"Transfer " + path("dl.CNC") + " /dl.CNC.x",
                                                      "txbf /dl.CNC.x", "fremoveX /dl.CNC.x"}));
    // A failed copy gives 25 and is logged; nothing is sent.
    host_->transfer_result = 2;
    host_->calls.clear();
    session_->log.Clear();
    EXPECT_EQ(e->DownloadObjectFile(), 25);
    EXPECT_EQ(host_->calls.size(), 1u);
    const auto& lines = session_->log.LogLines();
    ASSERT_EQ(lines.size(), 4u);  // the error line, its time, and two detail lines
    EXPECT_EQ(lines[0], "Error: txbf2() in module ncedit");
    EXPECT_EQ(lines[2], "  Error: 25");
    EXPECT_EQ(lines[3], "  File : /dl.CNC.x");
    session_->connection.handle = nullptr;
    session_->connection.WebMode = false;
}

// The project window's file buttons: the OS image through the open dialog (a missing one shows
// "Invalid File!"), the device file on the controller through the remote browser; switching web
// services off closes the console.
TEST_F(EditorTest, ProjectWindowFileButtonsAndConsoleOnWebSwitch) {
    start();
    session_->project.OsFileName = path("missing.elf");
    frame_->ShowProjectWindow();
    TChldProject* p = frame_->ProjectWindow();
    ASSERT_NE(p, nullptr);
    auto* os_label = p->findChild<QLabel*>("EnvZrtosFileName");
    EXPECT_EQ(os_label->text(), "Invalid File!");
    auto* os = p->findChild<QPushButton*>("OpenZrtosEnv");
    ASSERT_NE(os, nullptr);
    std::ofstream(path("zrmos.elf")) << "image";
    dialogs_.files.push_back(path("zrmos.elf"));
    dialogs_.file_requests.clear();
    os->click();
    EXPECT_EQ(os_label->text().toStdString(), path("zrmos.elf"));
    EXPECT_EQ(session_->project.OsFileName, path("zrmos.elf"));
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
    EXPECT_EQ(dialogs_.file_requests[0].filter, frame_->OsImageFilter);

    // Over web services: the device file picked on the controller.
    remote_.files = {{"/dev", {040755, ""}},
                     {"/dev/zmut5", {040755, ""}},
                     {"/dev/zmut5/c", {040755, ""}},
                     {"/dev/zmut5/c/0", {0100666, ""}},
                     {"/dev/zmut5/c/1", {0100666, ""}}};
    session_->project.UseWebServices = true;
    session_->project.DevFileNameX = "/dev/zmut5/c/0";
    p->LoadProjectForm();
    auto* dev = p->findChild<QPushButton*>("OpenBtnDevFileNameX");
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(dev->isEnabled());
    TfrmVirtualLView& b = ws_->browser();
    QTimer::singleShot(0, &b, [&b] {
        for (int i = 0; i < b.list()->topLevelItemCount(); ++i)
            if (b.list()->topLevelItem(i)->text(0) == "1") {
                b.list()->setCurrentItem(b.list()->topLevelItem(i));
                return b.lstvwVirtualListDblClick(true);
            }
        b.reject();
    });
    dev->click();
    EXPECT_EQ(p->findChild<QLineEdit*>("EnvDeviceFileNameX")->text(), "/dev/zmut5/c/1");
    EXPECT_EQ(session_->project.DevFileNameX, "/dev/zmut5/c/1");
    shot(p, "project-window-web-browse");

    ws_->OpenMonitor();
    const auto consoles = [this] {
        int n = 0;
        for (ChildWindow* c : frame_->ChildrenTopFirst())
            n += qobject_cast<TChldMonitor*>(c) != nullptr;
        return n;
    };
    EXPECT_EQ(consoles(), 1);
    auto* web = p->findChild<QCheckBox*>("EnvUseWebServices");
    ASSERT_TRUE(web->isChecked());
    web->click();
    QTest::qWait(10);
    EXPECT_EQ(consoles(), 0);
    EXPECT_FALSE(session_->project.UseWebServices);
}

// Windows open at their size and wholly inside the visible area, however many came before (the
// cascade would push the later ones out of it); the console keeps the size it gives itself.
TEST_F(EditorTest, WindowsOpenInsideTheVisibleAreaAtTheirSize) {
    start();
    frame_->resize(800, 600);
    QTest::qWait(10);
    for (int i = 0; i < 6; ++i) frame_->action("TextEditor")->trigger();
    ws_->OpenTaskStatus(0);
    ws_->OpenMonitor();
    const QRect area(QPoint(0, 0), frame_->mdiArea()->viewport()->size());
    for (QMdiSubWindow* sub : frame_->mdiArea()->subWindowList())
        EXPECT_TRUE(area.contains(sub->geometry()))
            << sub->widget()->objectName().toStdString() << " at " << sub->x() << "," << sub->y()
            << " size " << sub->width() << "x" << sub->height() << " in " << area.width() << "x"
            << area.height();
    auto* console = qobject_cast<TChldMonitor*>(frame_->ActiveChild());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->size(), QSize(560, 360));
    shot(frame_.get(), "windows-inside-the-frame");
}

// Printing puts the whole source on paper: a long source runs over more pages than a short one.
// The digital I/O windows open at their own sizes from the frame's menu, frame included.
TEST_F(EditorTest, DigitalIoWindowsOpenAtTheirSizes) {
    start();
    frame_->resize(1000, 700);
    QTest::qWait(10);
    struct Case {
        const char* item;
        const char* window;
        QSize size;
    } cases[] = {{"ShowDigitalInputs", "TChldDigIn", {640, 360}},
                 {"EditDigitalOutputs", "TChldDigOut", {420, 332}}};
    for (const Case& c : cases) {
        frame_->action(c.item)->trigger();
        ChildWindow* w = frame_->ActiveChild();
        ASSERT_NE(w, nullptr) << c.item;
        EXPECT_EQ(w->objectName().toStdString(), c.window);
        EXPECT_EQ(w->parentWidget()->size(), c.size) << c.item;
        shot(w->parentWidget(), c.window);
    }
}

// With the KVU option, the digital inputs name the power-stage module's signals only on an axis
// whose interface status says a module answers there; elsewhere the inputs keep their plain names.
TEST_F(EditorTest, DigitalInputsNameKvuSignalsByTheInterfaceStatus) {
    std::ofstream(project_) << "[Project data]\nAuto Save=0\nLog Status Level=0\nOption KVU=1\n";
    start();
    ASSERT_EQ(frame_->GetConnectionStatus(), kOnline);
    struct Case {
        std::int32_t ifs;
        const char* shown;
        const char* absent;
    } cases[] = {{0x4, "KVU - LSL", "I17"}, {0, "I17", "KVU - LSL"}, {0x4, "KVU - OT", "I19"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifs);
        host_->interface_status = c.ifs;
        frame_->action("ShowDigitalInputs")->trigger();
        auto* w = qobject_cast<TChldDigIn*>(frame_->ActiveChild());
        ASSERT_NE(w, nullptr);
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->isHidden()) texts << l->text().trimmed();
        EXPECT_TRUE(texts.contains(c.shown)) << texts.join(", ").toStdString();
        EXPECT_FALSE(texts.contains(c.absent)) << texts.join(", ").toStdString();
        if (c.ifs) shot(w->parentWidget(), "digital-inputs-kvu");
        w->parentWidget()->close();
        QTest::qWait(10);
    }
}

// A graph window takes File > Open (a graphic file, plotted, becomes its caption) and passes its
// recording on by Edit > Copy and Edit > Paste to another graph window.
TEST_F(EditorTest, GraphWindowOpensCopiesAndPastes) {
    start();
    LatchData block{};
    std::memcpy(block.id, kGraphIdNewer, std::strlen(kGraphIdNewer));
    block.params = {0, 0.0, 1.0, 0, 0};
    for (int i = 0; i < kGraphPoints; ++i) block.real[i] = block.desired[i] = i * 0.5;
    ASSERT_TRUE(WriteGraphicFile(path("ramp.grf"), block));
    const auto open_graph = [this] {
        frame_->action("GraphicAnalysis")->trigger();
        return qobject_cast<TChldGraph*>(frame_->ActiveChild());
    };
    TChldGraph* a = open_graph();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(frame_->action("FileOpenItem")->isEnabled());
    dialogs_.files.push_back(path("ramp.grf"));
    dialogs_.file_requests.clear();
    frame_->action("FileOpenItem")->trigger();
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
    EXPECT_EQ(dialogs_.file_requests[0].filter, kGraphicFilter);
    EXPECT_EQ(dialogs_.file_requests[0].initial_dir, fs::path(project_).parent_path().string())
        << "a graph without a file of its own starts in the project's directory";
    EXPECT_EQ(a->windowTitle().toStdString(), path("ramp.grf"));
    ASSERT_GT(a->plot().point_count(0), 0u);
    const QPointF last = a->plot().point(0, a->plot().point_count(0) - 1);
    frame_->action("CopyItem")->trigger();
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
    TChldGraph* b = open_graph();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(b->plot().point_count(0), 0u);
    frame_->action("PasteItem")->trigger();
    ASSERT_EQ(b->plot().point_count(0), a->plot().point_count(0));
    EXPECT_EQ(b->plot().point(0, b->plot().point_count(0) - 1), last);
    // At once the plot is laid out for the pasted block: the picture does not change when the
    // events run (no grid lines through the labels of an old layout).
    const QImage pasted = b->plot().widget()->grab().toImage();
    shot(frame_.get(), "graph-pasted");
    QTest::qWait(200);
    EXPECT_EQ(b->plot().widget()->grab().toImage(), pasted);

    // Printed: one page, and a plotted ramp makes a fuller page than an empty plot.
    const auto print = [this](TChldGraph* g, const char* file) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path(file)));
        g->PrintGraph(printer);
        std::ifstream in(path(file), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string plotted = print(b, "plotted.pdf");
    TChldGraph* empty = open_graph();
    ASSERT_NE(empty, nullptr);
    const std::string blank = print(empty, "empty.pdf");
    const auto pages = [](const std::string& pdf) {
        int n = 0;
        for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos;
             at = pdf.find("/Type /Page\n", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(pages(plotted), 1);
    EXPECT_EQ(pages(blank), 1);
    EXPECT_GT(plotted.size(), blank.size() + 500);
}

TEST_F(EditorTest, EditorPrintsTheWholeSource) {
    start();
    TChldEditor* e = new_editor();
    const auto pages = [&](int lines, const char* file) {
        QStringList text;
        for (int i = 0; i < lines; ++i) text << QString("  x := %1;").arg(i);
        e->editor()->setPlainText(text.join('\n'));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path(file)));
        e->PrintSource(printer);
        std::ifstream in(path(file), std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        int n = 0;
        for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos;
             at = pdf.find("/Type /Page\n", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(pages(3, "short.pdf"), 1);
    EXPECT_GE(pages(400, "long.pdf"), 4);
}

// The editor shows the compiler's keywords bold in any letter case, comments in braces across
// lines and quoted strings in their colours; names that only begin like a keyword stay plain.
TEST_F(EditorTest, EditorHighlightsKeywordsCommentsAndStrings) {
    start();
    TChldEditor* e = new_editor();
    QStringList words;
    for (const std::string& w : QplKeywords()) words << QString::fromStdString(w).toLower();
    e->editor()->setPlainText(words.join(' ') + "\nWHILEX := 1; {BEGIN\nEND} s := 'WHILE'; begin");
    QTest::qWait(10);
    const QTextDocument* doc = e->editor()->document();
    const auto format_at = [doc](int block, int pos) {
        const QTextBlock b = doc->findBlockByNumber(block);
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (pos >= r.start && pos < r.start + r.length) return r.format;
        return QTextCharFormat();
    };
    int at = 0;
    for (const QString& w : words) {
        EXPECT_EQ(format_at(0, at).fontWeight(), QFont::Bold) << w.toStdString();
        at += static_cast<int>(w.size()) + 1;
    }
    const QString line1 = doc->findBlockByNumber(1).text();
    EXPECT_NE(format_at(1, 0).fontWeight(), QFont::Bold);  // WHILEX
    const QColor comment =
        format_at(1, static_cast<int>(line1.indexOf("BEGIN"))).foreground().color();
    EXPECT_NE(comment, QColor());
    EXPECT_NE(format_at(1, static_cast<int>(line1.indexOf("BEGIN"))).fontWeight(), QFont::Bold);
    const QString line2 = doc->findBlockByNumber(2).text();
    EXPECT_EQ(format_at(2, 0).foreground().color(), comment);  // END inside the comment
    const int quoted = static_cast<int>(line2.indexOf("WHILE"));
    EXPECT_NE(format_at(2, quoted).foreground().color(), comment);
    EXPECT_NE(format_at(2, quoted).foreground().color(), QColor());
    EXPECT_NE(format_at(2, quoted).fontWeight(), QFont::Bold);
    EXPECT_EQ(format_at(2, static_cast<int>(line2.lastIndexOf("begin"))).fontWeight(), QFont::Bold);
}

// File > Open in an editor offers the read-only box; ticked, the loaded text cannot be typed over
// and the window is not marked modified; left clear, the file is editable.
TEST_F(EditorTest, OpenDialogReadOnlyBoxIsHonoured) {
    start();
    std::ofstream(path("a.src")) << "BEGIN\r\nEND.\r\n";
    for (bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "clear");
        TChldEditor* e = new_editor();
        dialogs_.files.push_back(path("a.src"));
        dialogs_.read_only_boxes.push_back(ticked);
        dialogs_.file_requests.clear();
        frame_->action("FileOpenItem")->trigger();
        ASSERT_EQ(dialogs_.file_requests.size(), 1u);
        EXPECT_NE(dialogs_.file_requests[0].read_only, nullptr);
        EXPECT_EQ(e->file_name, path("a.src"));
        e->editor()->setFocus();
        e->editor()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(e->editor(), "x");
        EXPECT_EQ(e->editor()->toPlainText().startsWith("xBEGIN"), !ticked);
        EXPECT_EQ(e->modified, !ticked);
        e->modified = false;
        frame_->mdiArea()->closeActiveSubWindow();
        QTest::qWait(10);
    }
}

TEST_F(EditorTest, EditorClosesOneTickAfterItsFindDialog) {
    start();
    TChldEditor* e = new_editor();
    e->menuItem("Find")->trigger();
    auto* find = e->findChild<QDialog*>("FindDialog");
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(find->isVisible());
    frame_->mdiArea()->closeActiveSubWindow();
    QTest::qWait(10);
    EXPECT_EQ(ws_->Editors_().size(), 1u);  // the dialog closed first; the window waits
    EXPECT_TRUE(e->close_pending);
    e->TraceTimerTimer();
    QTest::qWait(10);
    EXPECT_TRUE(ws_->Editors_().empty());
}

TEST_F(EditorTest, EditorAndTaskStatusComeBackWithTheDesktop) {
    start();
    std::ofstream(path("k.src")) << "BEGIN\r\nEND.\r\n";
    TChldEditor* e = new_editor();
    ASSERT_TRUE(e->LoadLocalFile(path("k.src")));
    e->menuItem("Task34")->trigger();
    e->menuItem("asp")->trigger();
    frame_->action("ShowCNCTaskStatus1")->trigger();
    auto* t = qobject_cast<TChldCncTaskStatus*>(frame_->ActiveChild());
    t->DisplayHexClick();
    t->setPage(2);
    session_->project.AutoSave = true;
    ASSERT_EQ(frame_->WriteProject(), WriteResult::written);
    frame_.reset();
    session_.reset();
    start();
    auto editors = ws_->Editors_();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->file_name, path("k.src"));
    EXPECT_EQ(editors[0]->editor()->toPlainText(), "BEGIN\nEND.");
    EXPECT_EQ(editors[0]->selected_task, 2);
    EXPECT_TRUE(editors[0]->menuItem("asp")->isChecked());
    EXPECT_FALSE(editors[0]->menuItem("cfs")->isChecked());
    TChldCncTaskStatus* restored = nullptr;
    for (ChildWindow* c : frame_->ChildrenTopFirst())
        if (auto* s = qobject_cast<TChldCncTaskStatus*>(c)) restored = s;
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->pages()->currentIndex(), 2);
    EXPECT_EQ(restored->desktop_keys()[1].second, "1");
}

// The menus of the frame's menu bar: "MENU > SUBMENU | item" for every item (hidden ones too),
// and the captions of the bar's own entries.
std::vector<std::string> MenuRows(QMenuBar* bar) {
    std::vector<std::string> rows;
    std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu,
                                                               const std::string& path) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu())
                walk(a->menu(), path + " > " + a->text().toStdString());
            else
                rows.push_back(path + " | " + a->objectName().toStdString());
        }
    };
    for (QAction* a : bar->actions())
        if (a->menu()) walk(a->menu(), a->text().toStdString());
    return rows;
}

std::string BarCaptions(QMenuBar* bar) {
    std::string out;
    for (QAction* a : bar->actions()) out += (out.empty() ? "" : " ") + a->text().toStdString();
    return out;
}

// An item of the frame's menu bar by the captions of its path and its name.
QAction* BarItem(QMenuBar* bar, const std::vector<QString>& path, const char* name) {
    QList<QAction*> actions = bar->actions();
    for (const QString& caption : path) {
        auto it = std::find_if(actions.begin(), actions.end(),
                               [&](QAction* a) { return a->text() == caption && a->menu(); });
        if (it == actions.end()) return nullptr;
        actions = (*it)->menu()->actions();
    }
    for (QAction* a : actions)
        if (a->objectName() == name) return a;
    return nullptr;
}

// The program editor's and the graph window's menus stand in the frame's menu bar while the
// window is active, between the frame's menus and Help, in their own order; they act on that
// window and leave the bar when another window becomes active or the window closes.
TEST_F(EditorTest, ActiveChildMenusJoinTheFrameMenuBar) {
    start();
    QMenuBar* bar = frame_->menuBar();
    const std::string frame_menus = "&File &Edit &Window &View &Tools &Help";
    const std::vector<std::string> frame_rows = MenuRows(bar);
    EXPECT_EQ(BarCaptions(bar), frame_menus);
    // The rows of the merged bar: the frame's rows with the child's rows before Help.
    const auto merged_rows = [&](const std::vector<std::string>& child) {
        std::vector<std::string> want;
        for (const std::string& r : frame_rows)
            if (!r.starts_with("&Help")) want.push_back(r);
        want.insert(want.end(), child.begin(), child.end());
        for (const std::string& r : frame_rows)
            if (r.starts_with("&Help")) want.push_back(r);
        return want;
    };
    std::vector<std::string> editor_rows = {"&Search | Find",
                                            "&Search | Replace",
                                            "&Compile | CompileSyntaxCheck",
                                            "&Compile | CompileFile",
                                            "&Compile > &Task | Task04",
                                            "&Compile > &Task | Task14",
                                            "&Compile > &Task | Task34",
                                            "&Compile > &Task | Task41",
                                            "&Compile > &Task | Unchanged1",
                                            "&Compile | cfs",
                                            "&Compile | asp",
                                            "&Compile | DinLanguage",
                                            "&Compile | uvs",
                                            "&Trace | TraceDIN"};
    const std::pair<const char*, const char*> task_menus[] = {
        {"&Trace CNC-Task", "1"}, {"St&op CNC-Task", "2"}, {"&Continue CNC-Task", "3"}};
    const char* const current[] = {"Currentselected3", "CurrentSelected2", "CurrentSelected1"};
    for (int m = 0; m < 3; ++m) {
        for (int t = 0; t < 4; ++t)
            editor_rows.push_back(std::string("&Trace > ") + task_menus[m].first + " | Task" +
                                  std::to_string(t) + task_menus[m].second);
        editor_rows.push_back(std::string("&Trace | ") + current[m]);
    }
    for (const char* name : {"StopTraceCNCTask", "miStepCurSel", "RestartAll", "TraceallCNCTasks",
                             "StopAll", "ContinueAll", "StopTraceallCNCTasks"})
        editor_rows.push_back(std::string("&Trace | ") + name);
    editor_rows.push_back("&Trace > Trace Options | SingleStep");
    editor_rows.push_back("&Trace > Trace Options | miGraphAutoUpdate");
    const std::vector<std::string> graph_rows = {"&Graph | LatchStart", "&Graph | UpdateScreen",
                                                 "&Graph | Rescale", "&Graph | ShowDpDt",
                                                 "&Graph | DisplaySetupWindow1"};

    TChldEditor* e = new_editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(BarCaptions(bar), "&File &Edit &Window &View &Tools &Search &Compile &Trace &Help");
    EXPECT_EQ(MenuRows(bar), merged_rows(editor_rows));
    for (QMenuBar* own : e->findChildren<QMenuBar*>())
        EXPECT_FALSE(own->isVisible());  // none inside the window
    shot(frame_.get(), "editor-menus-in-frame");
    // The frame's items act on this editor.
    QAction* task2 = BarItem(bar, {"&Compile", "&Task"}, "Task34");
    ASSERT_NE(task2, nullptr);
    task2->trigger();
    EXPECT_EQ(e->panel(3)->text(), "Task 2");

    frame_->action("GraphicAnalysis")->trigger();
    auto* g = qobject_cast<TChldGraph*>(frame_->ActiveChild());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(BarCaptions(bar), "&File &Edit &Window &View &Tools &Graph &Help");
    EXPECT_EQ(MenuRows(bar), merged_rows(graph_rows));
    QAction* setup = BarItem(bar, {"&Graph"}, "DisplaySetupWindow1");
    ASSERT_NE(setup, nullptr);
    const bool shown = g->GBSetup->isVisible();
    setup->trigger();
    EXPECT_NE(g->GBSetup->isVisible(), shown);
    shot(frame_.get(), "graph-menus-in-frame");

    // Back to the editor, which selects task 1 from the bar; then each window closes.
    frame_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(e->parentWidget()));
    EXPECT_EQ(MenuRows(bar), merged_rows(editor_rows));
    BarItem(bar, {"&Compile", "&Task"}, "Task14")->trigger();
    EXPECT_EQ(e->panel(3)->text(), "Task 1");
    e->parentWidget()->close();
    EXPECT_EQ(qobject_cast<TChldGraph*>(frame_->ActiveChild()), g);
    EXPECT_EQ(MenuRows(bar), merged_rows(graph_rows));
    g->parentWidget()->close();
    EXPECT_EQ(BarCaptions(bar), frame_menus);
    EXPECT_EQ(MenuRows(bar), frame_rows);
}

// A graph window 650 pixels wide, with the larger font of many desktops: the axes' numbers are
// drawn whole however many digits they have, and the captions of the three scale pages are
// inside the window.
TEST_F(EditorTest, NarrowGraphWindowShowsWholeNumbersAndPageCaptions) {
    const QFont before = QApplication::font();
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{before};
    QFont larger = before;
    larger.setPointSizeF(12);
    QApplication::setFont(larger);
    start();
    frame_->resize(1000, 800);
    struct Case {
        const char* name;
        double x_end, amplitude;
        std::int32_t time_unit;
    } cases[] = {{"graph-650-counts", 100000.0, 12345678.0, 2},
                 {"graph-650-small", 0.122, 0.0000123, 0}};
    for (const Case& c : cases) {
        LatchData block{};
        std::memcpy(block.id, kGraphIdNewer, std::strlen(kGraphIdNewer));
        block.params = {0, 0.0, c.x_end, 0, c.time_unit};
        for (int i = 0; i < kGraphPoints; ++i)
            block.real[i] = block.desired[i] = std::sin(i * 0.01) * c.amplitude;
        ASSERT_TRUE(WriteGraphicFile(path("wide.grf"), block));
        frame_->action("GraphicAnalysis")->trigger();
        auto* g = qobject_cast<TChldGraph*>(frame_->ActiveChild());
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->LoadGraph(path("wide.grf")));
        if (!g->GBSetup->isVisible()) g->findChild<QAction*>("DisplaySetupWindow1")->trigger();
        QWidget* sub = g->parentWidget();
        sub->resize(650, 600);
        QApplication::processEvents();
        shot(sub, c.name);
        EXPECT_FALSE(g->plot().labels_cut()) << c.name;
        auto* pages = g->findChild<QTabWidget*>("PCALimits");
        const QRect shown = sub->rect() & g->geometry();
        for (int i = 0; i < pages->count(); ++i) {
            const QRect tab = pages->tabBar()->tabRect(i);
            const QRect in_sub(pages->tabBar()->mapTo(sub, tab.topLeft()), tab.size());
            EXPECT_TRUE(shown.contains(in_sub))
                << c.name << ": " << pages->tabText(i).toStdString();
        }
        sub->close();
    }
}

}  // namespace
}  // namespace zmu::ide
