// The editors' workspace in the frame: the compiler's view of the editor windows, the error
// lists, the file-access switch and the frame's menu items of the editor and its windows.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <filesystem>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/window_rooms.h"

namespace zmu::ide {

// Ties the compiler, the task and monitor windows and the frame's menu to the open editor windows.
// Construction connects the menu items and registers factories that rebuild editor and task status
// windows from a saved desktop. The compiler reaches its source through window ids, which are
// looked up afresh in the frame's child list on each call, so an id whose window has been closed
// gives an empty result and no stale pointer. Menu handlers work on the child that is active when
// they fire. Local and remote opening cross over to each other by the editor's remote flag, and
// the remote browser is one dialog shared by its callers.
EditorWorkspace::EditorWorkspace(FrameServices& frame)
    : QObject(&frame.FrameWidget()),
      frame_(frame),
      compiler_(*this),
      bound_remote_(
          MakeBoundRemoteFiles(frame.session().binding, &frame.session().connection.handle)),
      files_(bound_remote_.get()) {
    // The object name is the key by which of() finds this object among the frame widget's
    // children, so the two texts must stay equal.
    setObjectName("EditorWorkspace");
    connect_frame_items();
    frame.RegisterWindowType(
        static_cast<int>(ChildKind::editor), [this](const DesktopWindow& w) -> ChildWindow* {
            TChldEditor* e = NewEditor();
            // The desktop stores the task zero-based while SelectTask takes it one higher: a saved
            // "0", or a missing key, selects 1.
            e->SelectTask(std::stoi(w.key("Task Number", "0")) + 1);
            for (const auto& [key, item] : {std::pair{"Accept all system parameters", "asp"},
                                            std::pair{"Compile for full system", "cfs"},
                                            std::pair{"Select DIN66025 language", "DinLanguage"}})
                e->menuItem(item)->setChecked(w.key(key, "0") == "1");
            // A missing name falls back to kNoName, which then goes through the same load as a
            // saved name.
            const std::string name = w.key("File Name", kNoName);
            if (w.key("remote", "0") == "1") {
                e->OpenRemoteFile(name);
            } else if (!e->LoadLocalFile(name)) {
                // A local file that can't be loaded doesn't stop the desktop from being rebuilt:
                // the editor keeps the saved name, a beep tells the user, and the window is still
                // returned.
                e->file_name = name;
                frame_.session().dialogs.beep();
            }
            return e;
        });
    frame.RegisterWindowType(static_cast<int>(ChildKind::task_status),
                             [this](const DesktopWindow& w) -> ChildWindow* {
                                 auto* t = new TChldCncTaskStatus(*this);
                                 // Here the saved task number is passed on unchanged, without the
                                 // offset of one that the editor factory adds.
                                 t->AssignTask(true, std::stoi(w.key("Task Number", "0")));
                                 if (w.key("Display Hex", "0") == "1") t->DisplayHexClick();
                                 t->setPage(std::stoi(w.key("Page Index", "0")));
                                 return t;
                             });
}

EditorWorkspace::~EditorWorkspace() = default;

// Gives null until InstallEditorWindows has run for this frame.
EditorWorkspace* EditorWorkspace::of(FrameServices& frame) {
    return frame.FrameWidget().findChild<EditorWorkspace*>("EditorWorkspace");
}

void InstallEditorWindows(FrameServices& frame) {
    // The pointer isn't kept because the constructor makes the frame widget the QObject parent,
    // which deletes the workspace along with itself. Code that needs it later asks of().
    new EditorWorkspace(frame);
}

void EditorWorkspace::set_remote_files(RemoteFileSystem* remote) {
    // Null means going back to the remote files bound to the session's connection, which the
    // constructor made. The workspace keeps those alive for its whole life, so switching back
    // needs no new object.
    files_.set_remote(remote ? remote : bound_remote_.get());
}

bool EditorWorkspace::online() const {
    return frame_.GetConnectionStatus() == kOnline;
}

TChldEditor* EditorWorkspace::NewEditor() {
    // Each editor gets the next id and ids aren't reused, so a compiler error that names a closed
    // window can't land in a newer one. The window isn't in the frame yet; the caller or the
    // frame's factory mechanism has to add it.
    auto* e = new TChldEditor(*this, next_id++);
    return e;
}

std::vector<TChldEditor*> EditorWorkspace::Editors_() const {
    std::vector<TChldEditor*> out;
    for (ChildWindow* c : frame_.Children().of_kind(ChildKind::editor))
        if (auto* e = qobject_cast<TChldEditor*>(c)) out.push_back(e);
    return out;
}

// Null is the normal answer for a window closed since its id was handed out, and callers have to
// test for it.
TChldEditor* EditorWorkspace::EditorById(int id) const {
    for (TChldEditor* e : Editors_())
        if (e->id() == id) return e;
    return nullptr;
}

int EditorWorkspace::ActiveEditor() const {
    // While a compile runs, its window counts as the active one even if the user clicks elsewhere.
    // Zero in compiling means no compile, and zero as the result means no editor, so zero can't
    // serve as an editor's id.
    if (compiling) return compiling;
    auto* e = qobject_cast<TChldEditor*>(frame_.ActiveChild());
    return e ? e->id() : 0;
}

std::vector<int> EditorWorkspace::Editors() const {
    std::vector<int> ids;
    for (TChldEditor* e : Editors_()) ids.push_back(e->id());
    return ids;
}

std::string EditorWorkspace::FileName(int window) const {
    const TChldEditor* e = EditorById(window);
    // The compiler gets the source path derived by MakeCompilePaths and not the editor's name as
    // it stands.
    return e ? MakeCompilePaths(e->file_name).source : std::string();
}

int EditorWorkspace::LineCount(int window) const {
    const TChldEditor* e = EditorById(window);
    // A text block is one line, and a Qt document has at least one block: an open but empty editor
    // gives 1, while 0 stands for an unknown window.
    return e ? e->editor()->document()->blockCount() : 0;
}

std::string EditorWorkspace::Line(int window, int line) const {
    const TChldEditor* e = EditorById(window);
    // The line number is zero-based, as findBlockByNumber expects. A number past the end yields an
    // invalid block, whose text is empty, so the caller can't tell it from a blank line.
    return e ? e->editor()->document()->findBlockByNumber(line).text().toStdString()
             : std::string();
}

void EditorWorkspace::ShowCompileErrors() {
    const auto editors = Editors_();
    // Hiding the lists comes before the test for an empty table, so that a compile without errors
    // also removes the lists of the previous one.
    for (TChldEditor* e : editors) e->ErrorDisplay->hide();
    const auto& table = compiler_.CompilerErrorTable();
    if (table.empty()) return;
    for (const CompilerError& err : table) {
        TChldEditor* e = EditorById(err.window);
        if (!e) continue;
        // The hidden state doubles as the mark for the first error of a window. With errors for
        // windows 3, 3 and 5, list 3 is cleared at the first error and appended to at the second,
        // then list 5 is cleared. isHidden reports the explicit hide above, so this also works
        // while the editor itself isn't on screen.
        if (e->ErrorDisplay->isHidden()) {
            e->ErrorDisplay->show();
            e->ErrorDisplay->clear();
        }
        e->ErrorDisplay->appendPlainText(
            QString::fromStdString(ErrorListLine(err.code, err.window_line, err.text, err.file)));
    }
    if (TChldEditor* first = EditorById(table.front().window)) {
        first->SelectSourceLine(table.front().window_line - 1);
        frame_.ActivateChild(first);
    }
}

void EditorWorkspace::TraceAll(bool start) {
    ChildWindow* previous = frame_.ActiveChild();
    for (TChldEditor* e : Editors_()) {
        // Each editor is made the active child before its trace is switched, and the window that
        // was active before is brought back after the loop.
        frame_.ActivateChild(e);
        if (start)
            e->TraceSingleClick(0);
        else
            e->LeaveTraceMode();
    }
    if (previous) frame_.ActivateChild(previous);
}

// Opens a further window without looking for one that already shows the task; the menu handler
// picks a free task before it calls this.
void EditorWorkspace::OpenTaskStatus(int task) {
    auto* t = new TChldCncTaskStatus(*this);
    t->AssignTask(true, task);
    frame_.AddChild(t, QSize(648, 500));
}

void EditorWorkspace::OpenMonitor() {
    // One monitor is enough: an existing one is brought to the front, and a new one is made when
    // the search finds none.
    for (ChildWindow* c : frame_.ChildrenTopFirst())
        if (auto* m = qobject_cast<TChldMonitor*>(c)) {
            frame_.ActivateChild(m);
            return;
        }
    frame_.AddChild(new TChldMonitor(*this));
}

void EditorWorkspace::CloseMonitors() {
    // The parent widget is the one closed, so that the surrounding window goes together with its
    // content.
    for (ChildWindow* c : frame_.ChildrenTopFirst())
        if (qobject_cast<TChldMonitor*>(c)) c->parentWidget()->close();
}

void EditorWorkspace::connect_frame_items() {
    FrameServices& f = frame_;
    // A frame without the named item gives null and no connection, so callers test the result
    // before they enable the item. With this as the connection's context, the slots are cut off
    // when the workspace is destroyed.
    const auto on = [this, &f](const char* name, auto slot) {
        if (QAction* a = f.action(name)) {
            connect(a, &QAction::triggered, this, slot);
            return a;
        }
        return static_cast<QAction*>(nullptr);
    };
    if (QAction* a = on("TextEditor", [this] { frame_.AddChild(NewEditor(), kTextEditorSize); }))
        a->setEnabled(true);
    if (QAction* a = on("ShowCNCTaskStatus1", [this] {
            std::vector<int> shown;
            for (ChildWindow* c : frame_.ChildrenTopFirst())
                if (c->kind() == ChildKind::task_status) shown.push_back(c->item());
            const int task = LowestFreeItem(4, shown);
            // A negative answer means that no task is left to show, and the click then does
            // nothing.
            if (task >= 0) OpenTaskStatus(task);
        }))
        a->setEnabled(true);
    on("MIMonitor", [this] { OpenMonitor(); });
    // Evaluated at every click and not once at connection time. When the active child is another
    // kind of window the cast gives null, and the editing and saving items below then do nothing.
    const auto active_editor = [this] { return qobject_cast<TChldEditor*>(frame_.ActiveChild()); };
    on("FileOpenItem", [this] { open_dispatch(); });
    on("FileOpenRemoteItem", [this] { open_remote_dispatch(); });
    on("FileSaveItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->SaveFile();
    });
    on("FileSaveAsItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->SaveFileAs(false);
    });
    on("FileSaveRemoteAsItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->SaveFileAs(true);
    });
    on("CutItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->editor()->cut();
    });
    on("CopyItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->editor()->copy();
    });
    on("PasteItem", [active_editor] {
        if (TChldEditor* e = active_editor()) e->editor()->paste();
    });
    on("PrintItem", [this, active_editor] {
        TChldEditor* e = active_editor();
        // Leaves before a printer or dialog is created when there is no editor to print.
        if (!e) return;
        QPrinter printer;
        QPrintDialog dialog(&printer, &frame_.FrameWidget());
        if (dialog.exec() == QDialog::Accepted) e->PrintSource(printer);
    });
    on("TraceallCNCTasks", [this] { TraceAll(true); });
    on("StopTraceallCNCTasks", [this] { TraceAll(false); });
}

void EditorWorkspace::open_dispatch() {
    auto* e = qobject_cast<TChldEditor*>(frame_.ActiveChild());
    if (!e) return;
    if (e->modified) {
        const gui::Answer a = session().dialogs.message_box(
            "Confirmation", "Save changes in " + BareName(e->file_name) + " ?",
            gui::MsgIcon::question, gui::Buttons::yes_no_cancel);
        // Cancel leaves before the editor or its flag is touched. The answer no clears the flag,
        // which marks the changes as given up.
        if (a == gui::Answer::cancel) return;
        if (a == gui::Answer::yes)
            e->SaveFile();
        else
            e->modified = false;
    }
    // The open item follows the place the current file came from: an editor holding a remote file
    // goes to the controller's browser and doesn't see the local dialog.
    if (e->remote) {
        open_remote_dispatch();
        return;
    }
    bool read_only = false;
    gui::FileRequest request = gui::FileRequest::open(
        kSourceFilter, e->file_name, OpenDialogDirectory(e->file_name, frame_.project_file()));
    // The dialog writes the state of its read-only box through this pointer, so the variable has
    // to outlive choose_file.
    request.read_only = &read_only;
    const auto chosen = session().dialogs.choose_file(request);
    if (!chosen) return;
    // A failed load ends here with a beep, before the read-only choice is applied to the text
    // still in the window.
    if (!e->LoadLocalFile(*chosen)) return session().dialogs.beep();
    if (read_only) {
        // The flag and the text widget are set together so that both agree; an unticked box leaves
        // them as LoadLocalFile left them.
        e->read_only = true;
        e->editor()->setReadOnly(true);
    }
}

void EditorWorkspace::open_remote_dispatch() {
    auto* e = qobject_cast<TChldEditor*>(frame_.ActiveChild());
    if (!e) return;
    std::string start = e->file_name == kNoName ? "NONAME.SRC" : e->file_name;
    // A local editor contributes just its bare name, since its PC folder means nothing on the
    // controller. A remote path is used as it is, which opens the browser at the present file.
    if (!e->remote) start = RemoteStartPath(BareName(start));
    TfrmVirtualLView& b = browser();
    b.SetPath(start);
    if (b.exec() != QDialog::Accepted) return;
    e->OpenRemoteFile(b.GetPath());
    e->LeaveTraceMode();
}

TfrmVirtualLView& EditorWorkspace::browser() {
    // Made at first use and owned by the frame widget. The file selection dialog uses the same
    // object, so each caller sets the path again before exec.
    if (!browser_) browser_ = new TfrmVirtualLView(*this, &frame_.FrameWidget());
    return *browser_;
}

}  // namespace zmu::ide
