// The windows and dialogs of AXDE: the frame `ParentForm`, the project window, the about box,
// the log dialog, the value dialogs and the configuration-error dialog. Controls carry the names
// of the system as their objectName.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <map>

#include "zmu/gui/about_box.h"
#include "zmu/gui/qt_dialogs.h"
#include "zmu/ide/frame_rules.h"
#include "zmu/ide/frame_services.h"
#include "zmu/ide/session.h"

class QAction;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace zmu::gui {
class TDblEdit;
class TMultiBaseEdit;
}  // namespace zmu::gui

namespace zmu::ide {

// The project window: the project's settings, edited in place (local and web pages, log level,
// auto save, card number).
class TChldProject : public ChildWindow {
    Q_OBJECT
  public:
    TChldProject(FrameServices& frame, QWidget* parent = nullptr);
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;

    void LoadProjectForm();
    void StoreProjectForm();
    bool OpenProjectFile(const std::string& file);
    void SaveProject();
    void SaveProjectAs();
    void SaveCommand(bool save_as) override;
    QString FileName;

  private:
    void UpdateBuffer();
    void show_web_file_names();
    void LocalFileClick(bool& flag, bool on);
    FrameServices& frame_;
    bool ready_ = false;
    QCheckBox* DesktopAutoSave;
    QComboBox* CBLogMessages;
    QCheckBox* EnvUseWebServices;
    QLabel* EnvSystemFileName;
    QLabel* EnvZrtosFileName;
    QComboBox* cbSelCardNr;
    class QTabWidget* PageControl;
    class QLineEdit* EnvURLX;
    class QLineEdit* EnvDeviceFileNameX;
    class QLineEdit* EnvSystemFileNameX;
    class QLineEdit* EnvOSFileNameX;
    QCheckBox* cbLocalFileSystem;
    QCheckBox* cbLocalFileBoot;
    class QLineEdit* edEnvRemoteTmpPathX;
    std::array<QCheckBox*, 7> show_boxes_{};
    std::array<QLabel*, 5> shapes_{};
    QLabel* Color;
    QWidget* HardwarePageZMU7T;
    QWidget* HardwarePageZMU7000;
    QCheckBox* Qrix5200Box;
    QCheckBox* KvuBox;
    void OpenSysEnvClick();
    void OpenZrtosEnvClick();
    void OpenBtnFileNameXClick(int tag);
    static void ShowLocalFile(QLabel* label, const std::string& name);
    std::array<QPushButton*, 4> browse_{};
    void SelectColor(int index);
    void paint_shapes();
    void show_hardware_pages();
};

class TAboutDlg : public QDialog {
    Q_OBJECT
  public:
    TAboutDlg(IdeSession& session, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    IdeSession& session_;
    gui::AboutLabels labels_;
};

class TLogStatusDlg : public QDialog {
    Q_OBJECT
  public:
    TLogStatusDlg(IdeLog& log, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    IdeLog& log_;
    QPlainTextEdit* TMLogStatus;
};

// "Edit CI Variable" and "Edit CD Variable": write one common variable when online.
class TIntValDlg : public QDialog {
    Q_OBJECT
  public:
    TIntValDlg(IdeSession& session, QWidget* parent = nullptr);
    void setTarget(int index, std::int32_t* values);
    gui::TMultiBaseEdit* Int;

  private:
    void SetBtnClick();
    IdeSession& session_;
    int index_ = 0;
    std::int32_t* values_ = nullptr;
    QLabel* MsgLabel;
};

class TDblValDlg : public QDialog {
    Q_OBJECT
  public:
    TDblValDlg(IdeSession& session, QWidget* parent = nullptr);
    void setTarget(int index, double* values);
    gui::TDblEdit* Dbl;

  private:
    void SetBtnClick();
    IdeSession& session_;
    int index_ = 0;
    double* values_ = nullptr;
    QLabel* MsgLabel;
};

class TConfErrDlg : public QDialog {
    Q_OBJECT
  public:
    TConfErrDlg(IdeSession& session, QWidget* parent = nullptr);
    void FormActivate();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    IdeSession& session_;
    QPlainTextEdit* Errors;
};

// The MDI frame. Its children reach it through `FrameServices` and it finds them through its
// `ChildRegistry`.
class ParentForm : public QMainWindow, public FrameServices {
    Q_OBJECT
  public:
    // `project_file`: from the command line; empty: the last project of the settings.
    ParentForm(IdeSession& session, const std::string& project_file = {});
    ~ParentForm() override;

    IdeSession& session() override { return session_; }
    QWidget& FrameWidget() override { return *this; }
    std::string& project_file() override { return ProjectFile; }
    const std::string& os_image_filter() const override { return OsImageFilter; }
    int GetConnectionStatus() const override { return session_.connection.ConnectionStatus; }
    void ClearConnectionStatus() { session_.connection.ConnectionStatus = 0; }
    bool IsLinkUsable() const override;
    void UpdateCaption();
    void ConnectController(bool sender_is_set = true) override;
    void ShowRecentProjects();
    void HideRecentProjects();
    // The project reader with its desktop restore; `from_frame`: the start-up restore, which
    // leaves the system file of the start-up read.
    void RestoreDesktop(bool from_frame = true) override;
    void UpdateMenuItems() override;

    // Writes the project file; failures are reported to the user. Returns the writer's result.
    WriteResult WriteProject() override;
    void ProjectSwitch(const std::string& chosen);

    // Windows that the desktop restores, by type (later windows register here).
    void RegisterWindowType(int type, WindowFactory factory) override;

    // Shows a child window in the MDI area at `size` (its frame's; else the child's own size),
    // inside the visible area, and enters it in the registry.
    QMdiSubWindow* AddChild(ChildWindow* child, QSize size = {}) override;
    void KeepInside(QMdiSubWindow* sub) const;
    void ActivateChild(ChildWindow* child) override;
    ChildWindow* ActiveChild() const override;
    // Children from the active one (index 0) down.
    std::vector<ChildWindow*> ChildrenTopFirst() const override;
    ChildWindow* FindChild(ChildKind kind,
                           std::optional<std::string_view> file = std::nullopt) const override;
    const ChildRegistry& Children() const override { return children_; }
    TChldProject* ProjectWindow() const;
    void ShowProjectWindow();

    QAction* action(const QString& name) const override;
    QMdiArea* mdiArea() const { return mdi_; }

    std::string ProjectFile;
    bool ToolbarShown = false;
    bool DesktopUpkeep = true;
    std::string HelpFile;  // the program's directory + "axde.hlp"

    // File-dialog filters (the OS image filter follows the model).
    std::string OsImageFilter = kElfFilter;
    QTimer tiShowErrors;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QSize FrameSizeFor(QSize area) const;
    QSize LargestWindowRoom() const;
    static QSize WithinScreen(QSize size);
    bool placed_by_desktop_ = false;  // the project's desktop gave the frame its geometry
    bool shown_ = false;
    QLabel* ControllerInfo_ = nullptr;  // the controller's identification in the status bar
    void build_menus();
    QAction* item(QMenu* menu, const char* name, const char* caption, const QKeySequence& key = {},
                  const char* hint = nullptr);
    void FileOpenItemClick(int recent);
    void FileSaveItemClick();
    void FileSaveAsItemClick();
    void MousePaletteClick();
    void tiShowErrorsTimer();
    void after_connect();
    void fill_window_menu();
    void child_closed(ChildWindow* child);
    void tasks_command(bool start);
    void ShowHelpTopics();

    IdeSession& session_;
    QMdiArea* mdi_;
    QToolBar* MainToolBar;
    QMenu* window_menu_;
    std::map<QString, QAction*> actions_;
    std::map<int, WindowFactory> factories_;
    ChildRegistry children_;
    QPointer<QDialog> help_finder_;   // the help finder while it is open
    QPointer<TChldProject> project_;  // the project window while it exists
    TAboutDlg* about_;
    TLogStatusDlg* log_dialog_;
    TConfErrDlg* conf_err_;
    TIntValDlg* int_val_;
    TDblValDlg* dbl_val_;
    bool closing_ = false;
};

}  // namespace zmu::ide
