// The program editor `TChldEditor` with its compile and trace, the task status window
// `TChldCncTaskStatus`, the remote directory browser `TfrmVirtualLView`, the console window
// `TChldMonitor`, and `EditorWorkspace`, which joins them to the frame: the built-in compiler
// reading the editors' text, the file-access switch and the frame's menu items of these windows.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zmu/ide/editor_rules.h"
#include "zmu/ide/frame_services.h"
#include "zmu/ide/program_compiler.h"
#include "zmu/ide/remote_files.h"
#include "zmu/ide/session.h"
#include "zmu/ide/window_rooms.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QToolButton;

namespace zmu::ide {

class TChldEditor;
class TfrmVirtualLView;

// Joins the editors to the frame. One per frame (a child object of it).
class EditorWorkspace : public QObject, public SourceWindows {
    Q_OBJECT
  public:
    explicit EditorWorkspace(FrameServices& frame);
    ~EditorWorkspace() override;
    static EditorWorkspace* of(FrameServices& frame);

    FrameServices& frame() { return frame_; }
    IdeSession& session() { return frame_.session(); }
    ProgramCompiler& compiler() { return compiler_; }
    FileAccess& files() { return files_; }
    // Replaces the remote file functions (tests); null restores the bound library's.
    void set_remote_files(RemoteFileSystem* remote);

    TChldEditor* NewEditor();
    std::vector<TChldEditor*> Editors_() const;
    TChldEditor* EditorById(int id) const;
    bool online() const;
    // The remote browser, created once.
    TfrmVirtualLView& browser();

    // SourceWindows
    int ActiveEditor() const override;
    std::vector<int> Editors() const override;
    std::string FileName(int window) const override;
    int LineCount(int window) const override;
    std::string Line(int window, int line) const override;

    // The editor whose compile runs (its text is the main source).
    int compiling = 0;
    int next_id = 1;
    int TraceTickTotal = 0;  // ms, shared by every editor's trace timer

    void ShowCompileErrors();
    void TraceAll(bool start);
    void OpenTaskStatus(int task);
    void OpenMonitor();
    void CloseMonitors();

  private:
    void connect_frame_items();
    void open_dispatch();
    void open_remote_dispatch();

    FrameServices& frame_;
    ProgramCompiler compiler_;
    std::unique_ptr<RemoteFileSystem> bound_remote_;
    FileAccess files_;
    QPointer<TfrmVirtualLView> browser_;
};

// Keyword highlighting of QPL sources.
class QplHighlighter;

class TChldEditor : public ChildWindow {
    Q_OBJECT
  public:
    TChldEditor(EditorWorkspace& workspace, int id);
    ~TChldEditor() override;
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    int item() const override { return -1; }
    std::string document_file() const override { return file_name; }

    int id() const { return id_; }
    QPlainTextEdit* editor() const { return Editor; }
    QLabel* panel(int i) const { return panels_[static_cast<std::size_t>(i)]; }
    QAction* menuItem(const char* name) const;

    // Operations of the window.
    bool LoadLocalFile(const std::string& path);
    void SaveFile();
    int SaveFileAs(bool remote);
    void OpenRemoteFile(const std::string& name);
    void SelectSourceLine(int line);
    void ShowTaskNumber();
    void ShowEditState();
    void ShowCaretPosition();
    int CompileWithOptions(int mode);
    void CompileClick(int mode);
    int DownloadObjectFile();
    void SelectTask(int tag);
    bool FindNext(const std::string& find, SearchOptions o);
    void ReplaceOne(const std::string& find, const std::string& replace);
    void ReplaceAll(const std::string& find, const std::string& replace, SearchOptions o);
    void FindClick();
    void ReplaceClick();
    // Prints the text under a fixed document title.
    void PrintSource(class QPrinter& printer);

    // Trace (task run).
    void EnterTraceMode();
    void LeaveTraceMode();
    void TraceSingleClick(int tag);
    void StopSingleClick(int tag);
    void ContinueSingleClick(int tag);
    void miStepCurSelClick();
    void RestartAllClick();
    void StopAllClick();
    void ContinueAllClick();
    void TraceTimerTimer();
    bool trace_mode() const { return TraceTimer.isActive(); }

    // Window state.
    std::string file_name = kNoName;
    bool remote = false;
    bool modified = false;
    bool insert_mode = true;
    bool read_only = false;
    bool replace_all = false;
    int selected_task = 0;
    int last_traced_line = 0;
    bool close_pending = false;
    std::string find_text, replace_text;
    QTimer TraceTimer;

    QPlainTextEdit* ErrorDisplay;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_menus(QMenuBar* bar);
    void build_trace_menu(QMenuBar* bar);
    QAction* add(QMenu* menu, const char* name, const char* caption, const QKeySequence& key = {});
    void set_caption(const std::string& caption);
    std::string text_crlf() const;
    void set_text(const std::string& text);
    int choose_task(int tag);
    void connect_anew();
    void tell_open_loops(int task);
    bool is_checked(const char* name) const;

    EditorWorkspace& ws_;
    int id_;
    QPlainTextEdit* Editor;
    QStatusBar* EditorStatusBar;
    std::array<QLabel*, 4> panels_{};
    QColor saved_colour_;
    QplHighlighter* highlighter_;
    QMenuBar* menu_bar_;
    QPointer<QDialog> find_dialog_;
};

class TChldCncTaskStatus : public ChildWindow {
    Q_OBJECT
  public:
    TChldCncTaskStatus(EditorWorkspace& workspace, QWidget* parent = nullptr);
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    int item() const override { return task_; }
    void refresh_for_connection() override { ConnectionChanged(); }

    void AssignTask(bool sender, int task);
    void TaskNrSelChange(bool sender);
    void ConnectionChanged();
    void DisplayHexClick();
    void Timer1Timer();
    // Opens the value dialog of the cell (column, row); false when the cell is no variable.
    bool SGCIDblClick(int column, int row);
    bool SGCDDblClick(int column, int row);
    void setPage(int index);
    QTabWidget* pages() const { return PageControl; }

    QTimer Timer1;
    static int TickCounter;

  private:
    void show_status();
    void show_ci();
    void show_cd();
    void refresh_header();

    EditorWorkspace& ws_;
    int task_ = 0;
    bool hex_ = false;
    TaskStatusRecord status_{};
    char header_[kObjectHeaderSize] = {};
    std::array<std::int32_t, kGridVariables> ci_{};
    std::array<double, kGridVariables> cd_{};
    QTabWidget* PageControl;
    QComboBox* TaskNrSel;
    QLabel *ErrorNumber, *ErrorLine, *CurrentProgram, *CreatedAt, *TaskRunStatus, *StackBytesFree,
        *CurrentSourceLine, *laTaskMessage;
    QTableWidget *SGCI, *SGCD;
    QAction* DisplayHex;
};

// The remote directory browser.
class TfrmVirtualLView : public QDialog {
    Q_OBJECT
  public:
    TfrmVirtualLView(EditorWorkspace& workspace, QWidget* parent = nullptr);
    void SetCaptionSuffix(const std::string& suffix) { suffix_ = suffix; }
    std::string GetPath() const;
    void SetPath(const std::string& path);
    void FormActivate();
    void tlbtnReportClick();
    void tlbtnUpOneLevelClick();
    // Navigation on the selected row: `sender` true for a double click (a file closes the
    // browser with OK).
    void lstvwVirtualListDblClick(bool sender);
    const std::vector<TFileItem>& items() const { return items_; }
    QTreeWidget* list() const { return lstvwVirtualList; }
    bool path_is_file = false;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    EditorWorkspace& ws_;
    std::vector<TFileItem> items_;
    std::string suffix_;
    QComboBox* cmbxPath;
    QTreeWidget* lstvwVirtualList;
    QLabel* lblMessage;  // why the listed directory shows nothing
};

// "File Selection": asks at start-up for a valid system file, locally or through a URL.
class TFileSelectionDlg : public QDialog {
    Q_OBJECT
  public:
    TFileSelectionDlg(EditorWorkspace& workspace, QWidget* parent = nullptr);
    // The start-up rule: true when the connection needs a system file (status 2 or 5); the
    // project's "Use Webservices" is then cleared.
    bool NeedsSystemFile();
    void OpenBtnClick();
    void OKBtnClick();
    void CancelBtnClick();
    void OpenRemoteClick();
    QLabel* file_label() const { return LFileName; }
    QLineEdit* url() const { return URL; }

  private:
    EditorWorkspace& ws_;
    QLabel* LFileName;
    QLineEdit* URL;
    QPlainTextEdit* MemoLogMessages;
};

// The console window on the controller's console.
class TChldMonitor : public ChildWindow {
    Q_OBJECT
  public:
    TChldMonitor(EditorWorkspace& workspace, QWidget* parent = nullptr);
    ~TChldMonitor() override;

    void TTYTimerTimer();
    void SendKey(char c);
    void TBMonitorCtrlCClick();
    void TBEraseMonitorClick();
    void TBMonitorStopProgramClick();
    void TBMonitorSoftResetClick();
    void ZrMosRunningTimerTimer();
    void FormActivate();
    QPlainTextEdit* memo() const { return MemoMonitor; }
    QLabel* status_label() const { return LZrMosStatus; }
    QLabel* results() const { return Results; }
    QLabel* device_hint() const { return DeviceHint; }

    QTimer TTYTimer;
    QTimer ZrMosRunningTimer;
    static bool FirstTickPassed;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool usable() const;
    std::string read_chunk();
    void write_bytes(const char* data, int count);
    void show_device_hint(const std::string& device, int error);

    EditorWorkspace& ws_;
    std::FILE* device_ = nullptr;
    bool local_ = false;   // the console of a local card through the host library
    std::string pending_;  // bytes read from a local card beyond the current chunk
    int last_state_ = -1;
    QPlainTextEdit* MemoMonitor;
    QLabel* Results;
    QLabel* LZrMosStatus;
    QLabel* DeviceHint;
};

}  // namespace zmu::ide
