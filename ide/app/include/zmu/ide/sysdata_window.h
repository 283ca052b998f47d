// The system-data editor window `TChldSystemData` and the boot dialog `TBootDlg`: thin views over
// the GUI-free editor and boot sequence of the core.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <map>
#include <memory>

#include "zmu/ide/frame_services.h"
#include "zmu/ide/session.h"
#include "zmu/ide/sysdata_editor.h"
#include "zmu/ide/sysdata_transfer.h"
#include "zmu/ide/window_rooms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class QFormLayout;
class QGridLayout;

namespace zmu::gui {
class TDblEdit;
}  // namespace zmu::gui

namespace zmu::ide {

class TChldSystemData : public ChildWindow {
    Q_OBJECT
  public:
    TChldSystemData(FrameServices& frame, QWidget* parent = nullptr);

    sysdat::SystemDataEditor& editor() { return editor_; }
    // Shows the working copy of the core's controls in the widgets.
    void refresh();
    void refresh_for_connection() override;
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    int item() const override { return -1; }
    // The desktop restore: file, page and axis of a saved section.
    void RestoreFromDesktop(const DesktopWindow& w);

    // With `from_file`: File > Open or Open Remote after the file name was set; else the IDE's
    // copy of the system data.
    void LoadSystemDataIntoEditor(bool from_file);
    void ShowFormatCaption();
    bool IsProjectSystemFile() const;
    // True when the window may close; `from_open`: asked by File > Open.
    bool FormCloseQuery(bool from_open = false);

    void SaveSystemDataCommand();
    void SaveSystemDataAs(bool remote);
    sysdat::SaveResult SaveSystemData();
    // File > Open routed to the window.
    void OpenSystemFile();
    bool OpenCommand() override {
        OpenSystemFile();
        return true;
    }
    void SaveCommand(bool save_as) override {
        if (save_as)
            SaveSystemDataAs(false);
        else
            SaveSystemDataCommand();
    }
    void SaveRemoteAsCommand() override { SaveSystemDataAs(true); }
    std::string document_file() const override { return editor_.FileName; }

    std::string project_system_file;  // as chosen at creation
    // The name of the project's system file as a new window carries it: the local file, or
    // over web services (unless "LocalFileSystem") the controller's file "SYS FileNameX".
    static std::string ProjectSystemFileOf(const IdeSession& s);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void build_parameter_pages();
    void build_io_pages();
    void build_board_pages();
    QWidget* page(const char* name, const char* caption);
    void add_row(QWidget* page, const std::string& label, const std::vector<std::string>& controls);
    QWidget* make(const std::string& name);
    void changed(const std::string& name);
    void store_from(const std::string& name);
    sysdat::EditorOptions options() const;

    FrameServices& frame_;
    sysdat::SystemDataEditor editor_;
    std::map<std::string, QWidget*> widgets_;
    std::map<std::string, QWidget*> rows_;  // the row of each control (shown and hidden with it)
    QTabWidget* PageControl = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* status_panel_ = nullptr;
    QWidget* switches_[3] = {};
    bool refreshing_ = false;
};

class TBootDlg : public QDialog {
    Q_OBJECT
  public:
    TBootDlg(FrameServices& frame, QWidget* parent = nullptr);
    void FormActivate();
    void BootButtonClick();
    sysdat::BootDialogModel& model() { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void show_model();
    FrameServices& frame_;
    sysdat::BootDialogModel model_;
    QCheckBox* BootStatus;
    QLabel *BootMessage, *ZrtosFileName, *SystemFileName, *LinkStatus;
};

}  // namespace zmu::ide
