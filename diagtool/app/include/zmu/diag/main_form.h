// The main window of diagtool and its three small dialogs. Controls carry their names as
// objectName.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zmu/diag/page.h"
#include "zmu/diag/state.h"
#include "zmu/diag/view_rules.h"
#include "zmu/gui/about_box.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;

class QElapsedTimer;

namespace zmu::gui {
class FirstFrame;
class TDblEdit;
class TMultiBaseEdit;
}  // namespace zmu::gui

namespace zmu::diag {

class SettingsStore;

// "About DIAGTOOL": the program's and the host library's versions and dates, the memory.
class TAboutDlg : public QDialog {
    Q_OBJECT
  public:
    TAboutDlg(std::string program_file, const HostApi& api, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::string program_file_;
    const HostApi& api_;
    gui::AboutLabels labels_;
};

// "Edit an integer Variable": "Set" runs the handler bound by the page that opened it; for the
// CI grid that is the CI write.
class TIntValDlg : public QDialog {
    Q_OBJECT
  public:
    TIntValDlg(HostApi& api, WindowState& state, QWidget* parent = nullptr);
    // The CI cell (grid column and row) whose value "Set" writes; binds the CI write.
    void SetCiCell(int column, int row);
    // Binds another handler to "Set".
    void BindSet(std::function<void()> handler) { set_ = std::move(handler); }
    void WriteCIVal();

    gui::TMultiBaseEdit* Int;
    QLabel* MsgLabel;

  private:
    HostApi& api_;
    WindowState& state_;
    std::function<void()> set_;
};

// "Edit a double Variable".
class TDblValDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TDblValDlg(QWidget* parent = nullptr);
    void BindSet(std::function<void()> handler) { set_ = std::move(handler); }

    gui::TDblEdit* Dbl;
    QLabel* MsgLabel;

  private:
    std::function<void()> set_;
};

class TDiagtoolMainForm : public QMainWindow {
    Q_OBJECT
  public:
    struct Parts {
        HostApi* api = nullptr;
        gui::Dialogs* dialogs = nullptr;
        SettingsStore* settings = nullptr;
        std::string program_file;   // for the about box
        std::string library_error;  // non-empty: the host library could not be loaded
        bool expert = false;        // the expert view whatever the settings say
    };
    explicit TDiagtoolMainForm(Parts parts, QWidget* parent = nullptr);
    ~TDiagtoolMainForm() override;

    // Shared with the pages.
    QLabel* Results() const { return results_; }
    QLabel* Status() const { return status_; }
    QProgressBar* Progress() const { return progress_; }
    QTabWidget* PageControl() const { return pages_; }
    QTimer* Timer(std::string_view name) const;
    QAction* action(std::string_view name) const;
    QMenu* menu(std::string_view name) const;
    QWidget* page(std::string_view name) const;
    // The sections of a page.
    std::vector<DiagPage*> sections(std::string_view page) const;
    void ShowPage(std::string_view name);
    void SetTabVisible(std::string_view name, bool visible);
    bool TabVisible(std::string_view name) const;
    // The active page's objectName.
    QString ActivePage() const;
    // Every section of the active page has read once, or there is nothing to wait for (no
    // controller running).
    bool ActivePageRead() const;
    void Apply(const std::vector<ControlState>& states);
    PageContext& context() { return ctx_; }
    // The settings store (pages add the keys of their own sections through its hooks).
    SettingsStore& Settings() const { return *parts_.settings; }
    TIntValDlg* IntValDlg() const { return int_dlg_; }
    TDblValDlg* DblValDlg() const { return dbl_dlg_; }
    TAboutDlg* AboutDlg() const { return about_dlg_; }

    WindowState state;

    // Board selection, identification and the running check.
    void BoardNrSelChange(int index);
    void IdentifyBoard(int card);
    bool CheckControllerRunning();
    void ApplyNormalView();
    // The register-bank rule; `from_selector`: the board selector is the caller.
    void ApplyBankRule(bool from_selector);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_menu();
    void build_pages();
    void build_bottom_panel();
    void start();
    void page_changed(int index);
    void running_tick();
    void for_each_section(const std::function<void(DiagPage*)>& f) const;
    bool check_running(bool apply_always);
    void apply_online(bool running);
    void show_status(bool running);

    Parts parts_;
    PageContext ctx_;
    QTabWidget* pages_ = nullptr;
    QLabel* results_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::map<std::string, QTimer*, std::less<>> timers_;
    std::map<std::string, std::vector<DiagPage*>, std::less<>> sections_;
    QWidget* previous_page_ = nullptr;
    TIntValDlg* int_dlg_ = nullptr;
    TDblValDlg* dbl_dlg_ = nullptr;
    TAboutDlg* about_dlg_ = nullptr;
};

// The screenshot of `--shot FILE`: installed on the frame before it is shown, it saves the frame
// once it is painted and its active page has read once, prints "first frame after N ms: TITLE"
// and closes the frame.
std::unique_ptr<gui::FirstFrame> InstallShot(TDiagtoolMainForm& frame, const QString& file,
                                             const QElapsedTimer& since);

}  // namespace zmu::diag
