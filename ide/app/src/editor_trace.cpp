// The editor's task commands and trace: compile, download and start or step a task, follow its
// current line on a timer, stop and continue.
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/menu_merge.h"
#include "zmu/ide/program_compiler.h"
#include "zmu/ide/status_word.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/gdc.h"

namespace zmu::ide {
namespace {

constexpr int kTasks = 4;
constexpr int kTraceMenuGroup = 2;  // after the editor's Search and Compile menus

// The items of the task submenus: names for tasks 0..3.
struct TaskItems {
    // Object names, not visible text: menuItem and is_checked find an action by them. The position
    // in names gives the task, so names[2] belongs to task 2.
    const char* menu;
    const char* caption;
    const char* names[kTasks];
};
constexpr TaskItems kTraceItems{
    "TraceCNCTaskMenu", "&Trace CNC-Task", {"Task01", "Task11", "Task21", "Task31"}};
constexpr TaskItems kStopItems{
    "StopCNCTaskMenu", "St&op CNC-Task", {"Task02", "Task12", "Task22", "Task32"}};
constexpr TaskItems kContinueItems{
    "ContinueCNCTaskMenu", "&Continue CNC-Task", {"Task03", "Task13", "Task23", "Task33"}};

}  // namespace

// Handlers take a tag, not a task number: 0 keeps the selected task and 1 to 4 choose tasks 0 to
// 3, as choose_task decodes it.
void TChldEditor::build_trace_menu(QMenuBar* bar) {
    QMenu* trace = bar->addMenu("&Trace");
    trace->setObjectName("Trace1");
    SetMenuGroup(trace, kTraceMenuGroup);
    // Decided each time the menu opens, because the DinLanguage option can be switched at any time
    // in between.
    connect(trace, &QMenu::aboutToShow, this,
            [this] { menuItem("TraceDIN")->setVisible(is_checked("DinLanguage")); });
    QAction* din = add(trace, "TraceDIN", "Trace &DIN66025 Task");
    din->setStatusTip("Running in Task 3");
    din->setVisible(false);
    // Tag 4 becomes task 3 in choose_task, which is the task the status tip names.
    connect(din, &QAction::triggered, this, [this] { TraceSingleClick(4); });
    using Handler = void (TChldEditor::*)(int);
    // Adds one submenu with an item for each task, then an entry beside it for the selected task.
    // The inner lambdas copy handler and t, since they run long after this function has returned.
    const auto task_menu = [&](const TaskItems& items, Handler handler, const char* current,
                               const char* current_caption, const QKeySequence& key) {
        QMenu* m = trace->addMenu(items.caption);
        m->setObjectName(items.menu);
        for (int t = 0; t < kTasks; ++t) {
            const std::string caption = "Task &" + std::to_string(t);
            connect(add(m, items.names[t], caption.c_str()), &QAction::triggered, this,
                    [this, handler, t] { (this->*handler)(t + 1); });
        }
        // Tag 0 makes the handler work on whatever task is selected at the time of the click.
        connect(add(trace, current, current_caption, key), &QAction::triggered, this,
                [this, handler] { (this->*handler)(0); });
    };
    task_menu(kTraceItems, &TChldEditor::TraceSingleClick, "Currentselected3", "&Current selected",
              QKeySequence(Qt::Key_F9));
    task_menu(kStopItems, &TChldEditor::StopSingleClick, "CurrentSelected2", "&Current Selected",
              {});
    task_menu(kContinueItems, &TChldEditor::ContinueSingleClick, "CurrentSelected1",
              "&Current Selected", QKeySequence(Qt::Key_F8));
    connect(add(trace, "StopTraceCNCTask", "Stop Trace CNC-Task"), &QAction::triggered, this,
            &TChldEditor::LeaveTraceMode);
    QAction* step = add(trace, "miStepCurSel", "Step Cur.Sel.", QKeySequence(Qt::Key_F10));
    step->setStatusTip("Step Current Selected Task");
    connect(step, &QAction::triggered, this, &TChldEditor::miStepCurSelClick);
    trace->addSeparator();
    connect(add(trace, "RestartAll", "&Restart all CNC-Taks"), &QAction::triggered, this,
            &TChldEditor::RestartAllClick);
    connect(add(trace, "TraceallCNCTasks", "Trace &all CNC-Tasks"), &QAction::triggered, this,
            [this] { ws_.TraceAll(true); });
    connect(add(trace, "StopAll", "&Stop all CNC-Tasks"), &QAction::triggered, this,
            &TChldEditor::StopAllClick);
    connect(add(trace, "ContinueAll", "Co&ntinue all CNC-Tasks"), &QAction::triggered, this,
            &TChldEditor::ContinueAllClick);
    connect(add(trace, "StopTraceallCNCTasks", "Stop Trace all CNC-Tasks"), &QAction::triggered,
            this, [this] { ws_.TraceAll(false); });
    QMenu* options = trace->addMenu("Trace Options");
    options->setObjectName("TraceOptions");
    // Neither option has a handler; the trace code asks is_checked for their state when it needs
    // it, so a change takes effect at the next command or tick.
    add(options, "SingleStep", "Single-Step-Mode")->setCheckable(true);
    add(options, "miGraphAutoUpdate", "Graph. Auto Update")->setCheckable(true);
}

// Tag 3 selects task 2; a tag outside 1 to 4, such as 0, leaves selected_task alone. The choice is
// kept and shown even if the caller then finds the controller offline.
int TChldEditor::choose_task(int tag) {
    if (tag >= 1 && tag <= kTasks) selected_task = tag - 1;
    ShowTaskNumber();
    return selected_task;
}

// Both callers clear ConnectDone at their start and come here last, after their controller calls.
void TChldEditor::connect_anew() {
    ws_.frame().ConnectController();
}

// Only the editor side of a trace: no task is started here. The text is locked so that its lines
// stay in step with the line numbers the tick selects.
void TChldEditor::EnterTraceMode() {
    TraceTimer.start();
    Editor->setReadOnly(true);
    QTextCursor c = Editor->textCursor();
    c.clearSelection();
    Editor->setTextCursor(c);
    // No reported line equals -1, so the first tick moves the selection even if the program stands
    // where the last trace ended.
    last_traced_line = -1;
    QPalette p = Editor->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 128));
    Editor->setPalette(p);
    panel(1)->setText("Trace Mode!");
    panel(2)->setText("");
}

// Leaves the task on the controller running. It can also be called with no trace on, as Escape and
// LoadLocalFile do, because it puts back stored values instead of undoing steps.
void TChldEditor::LeaveTraceMode() {
    Editor->setFocus();
    TraceTimer.stop();
    // Restores the file's own protection; a plain false would unlock a write-protected file.
    Editor->setReadOnly(read_only);
    QTextCursor c = Editor->textCursor();
    c.clearSelection();
    Editor->setTextCursor(c);
    QPalette p = Editor->palette();
    p.setColor(QPalette::Base, saved_colour_);
    Editor->setPalette(p);
    ShowEditState();
}

// In Single-Step-Mode, with a trace already on and the task in the right state, this only steps
// the loaded program. Otherwise it compiles, downloads and starts or steps it anew.
void TChldEditor::TraceSingleClick(int tag) {
    IdeSession& s = ws_.session();
    const int task = choose_task(tag);
    s.connection.ConnectDone = 0;
    if (!ws_.online()) return;
    void* h = s.connection.call_handle();
    if (is_checked("SingleStep")) {
        TaskStatusRecord st{};
        s.host->rdcncts(h, task, &st);
        // This is the same run_state bit that the timer tick reads as stepping when
        // Single-Step-Mode is off.
        if ((st.run_state & 2) && TraceTimer.isActive()) {
            EnterTraceMode();
            s.host->stepcnct(h, task);
            connect_anew();
            return;
        }
    }
    // The compile may change selected_task, so from here on the code uses that field and not the
    // local task, and shows the number again.
    const int result = CompileWithOptions(1);
    ShowTaskNumber();
    ws_.ShowCompileErrors();
    // The download is tried only after a compile without errors; if either fails, nothing is
    // started and the editor stays out of trace mode.
    if (result == 0 && DownloadObjectFile() == 0) {
        EnterTraceMode();
        if (is_checked("SingleStep"))
            s.host->stepcnct(h, selected_task);
        else
            s.host->startcnct(h, selected_task);
        tell_open_loops(selected_task);
    }
    connect_anew();
}

// A started program whose axes have open position loops moves nothing, and the controller says
// nothing of it: the log (a warning) and the frame's status bar name the axes.
void TChldEditor::tell_open_loops(int task) {
    IdeSession& s = ws_.session();
    const auto& axes = s.connection.SystemData.axis;
    std::vector<OpenLoopAxis> open;
    // The axes come from the object file, so only those this program uses are asked about.
    for (const int axis : TaskFileAxes(ObjectFileName(file_name))) {
        wire::AxisRecord r{};
        r.an = axis;
        // An axis that cannot be read is left out as well as one with a closed loop: the warning
        // names only axes known to be open.
        if (s.host->rdaxst(s.connection.call_handle(), &r) != 1 || (r.axst & wire::kAxstCl) != 0)
            continue;
        // The index is checked against the axis table before use. Axis 2 named X gets the label "2
        // (X)"; without a name it is just "2".
        const std::string name =
            axis < static_cast<int>(std::size(axes))
                ? std::string(sysdata::AxisName(axes[static_cast<std::size_t>(axis)]))
                : std::string();
        open.push_back({axis, std::to_string(axis) + (name.empty() ? "" : " (" + name + ")")});
    }
    // The cast gives null if the frame widget is no QMainWindow; then the status bar is skipped
    // and the log still gets the warning.
    auto* frame = qobject_cast<QMainWindow*>(&ws_.frame().FrameWidget());
    if (open.empty()) {
        if (frame)
            HoldStatusWord(frame->statusBar(), {});  // an earlier start's word no longer holds
        return;
    }
    if (frame) HoldOpenLoopWord(frame->statusBar(), task, open);
    std::vector<std::string> labels;
    for (const OpenLoopAxis& a : open) labels.push_back(a.label);
    s.log.Log(OpenLoopsText(task, labels), 1);
}

// Trace mode stays as it is, so the editor goes on showing the line of the stopped task.
void TChldEditor::StopSingleClick(int tag) {
    const int task = choose_task(tag);
    if (ws_.online()) ws_.session().host->stopcnct(ws_.session().connection.call_handle(), task);
}

// The task is continued in every online case. Trace mode is entered only if the program loaded
// there is the one in this editor, as otherwise the marked lines would belong to another source.
void TChldEditor::ContinueSingleClick(int tag) {
    IdeSession& s = ws_.session();
    const int task = choose_task(tag);
    if (!ws_.online()) return;
    void* h = s.connection.call_handle();
    FileAccess& fio = ws_.files();
    const std::string object = ObjectFileName(file_name);
    const std::uint64_t file = fio.fioOpen(remote ? 1 : 0, object, "rb");
    if (file != 0) {
        unsigned char mine[kObjectHeaderSize] = {};
        // One item of header size is asked for, so 1 means the whole header was read; a shorter
        // file is not compared.
        if (fio.fioRead(remote ? 1 : 0, mine, sizeof mine, 1, file) == 1) {
            for (int t = 0; t < kTasks; ++t) {
                unsigned char loaded[kObjectHeaderSize] = {};
                s.host->getcnctfh(h, t, reinterpret_cast<char*>(loaded));
                if (!SameProgram(mine, loaded)) continue;
                // The first matching program ends the search. If its header names another task,
                // the chosen task continues without a trace.
                if (ReadObjectHeader(loaded).task == task) {
                    s.host->contcnct(h, task);
                    EnterTraceMode();
                    fio.fioClose(remote ? 1 : 0, file);
                    return;
                }
                break;
            }
        }
        fio.fioClose(remote ? 1 : 0, file);
    }
    // Reached when the object file is absent or too short, or no match was found for the chosen
    // task.
    s.host->contcnct(h, task);
}

// Steps the loaded program without compiling. It needs a running trace and one of the two low
// run_state bits, a wider test than the one in TraceSingleClick.
void TChldEditor::miStepCurSelClick() {
    IdeSession& s = ws_.session();
    const int task = choose_task(0);
    s.connection.ConnectDone = 0;
    if (!ws_.online()) return;
    TaskStatusRecord st{};
    s.host->rdcncts(s.connection.call_handle(), task, &st);
    if ((st.run_state & 3) && TraceTimer.isActive()) {
        s.host->stepcnct(s.connection.call_handle(), task);
        connect_anew();
    }
}

// Starts what is already loaded, without compile or download. The trace that follows shows only
// selected_task.
void TChldEditor::RestartAllClick() {
    if (!ws_.online()) return;
    for (int t = 0; t < kTasks; ++t)
        ws_.session().host->startcnct(ws_.session().connection.call_handle(), t);
    EnterTraceMode();
}

void TChldEditor::StopAllClick() {
    if (!ws_.online()) return;
    for (int t = 0; t < kTasks; ++t)
        ws_.session().host->stopcnct(ws_.session().connection.call_handle(), t);
}

// Enters trace mode without comparing programs, unlike ContinueSingleClick.
void TChldEditor::ContinueAllClick() {
    if (!ws_.online()) return;
    for (int t = 0; t < kTasks; ++t)
        ws_.session().host->contcnct(ws_.session().connection.call_handle(), t);
    EnterTraceMode();
}

void TChldEditor::TraceTimerTimer() {
    // The total lies in the workspace, shared by its editors, and adds the nominal interval in
    // milliseconds, not measured time.
    ws_.TraceTickTotal += TraceTimer.interval();
    // Second half of a close that closeEvent refused while a find dialog was open. The dialog is
    // gone by now, so the repeated close can pass.
    if (close_pending) {
        close_pending = false;
        TraceTimer.stop();
        if (parentWidget())
            parentWidget()->close();
        else
            close();
        return;
    }
    IdeSession& s = ws_.session();
    std::int32_t line = 0;
    bool stepping = false;
    if (ws_.online()) {
        void* h = s.connection.call_handle();
        s.host->getcnctsrclinenr(h, selected_task, &line);
        TaskStatusRecord st{};
        s.host->rdcncts(h, selected_task, &st);
        if (is_checked("SingleStep")) {
            // In Single-Step-Mode a run_state of 0 ends the trace.
            if (st.run_state == 0)
                LeaveTraceMode();
            else
                stepping = true;
        } else {
            stepping = (st.run_state & 2) != 0;
        }
    }
    if (line == last_traced_line) return;
    SelectSourceLine(line - 1);
    const bool went_back = line < last_traced_line;
    last_traced_line = line;
    // Limits updates to one in more than 1000 ms of counted time: at an interval of 100 ms, the
    // eleventh tick is the first that may pass.
    if (!stepping && is_checked("miGraphAutoUpdate") && ws_.TraceTickTotal > 1000 && went_back) {
        ws_.TraceTickTotal = 0;
        for (ChildWindow* c : ws_.frame().ChildrenTopFirst()) c->trace_loop_passed();
    }
    menuItem("miStepCurSel")->setEnabled(stepping);
}

}  // namespace zmu::ide
