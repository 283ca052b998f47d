// The windows that watch and move one axis of the controller: actual values, digital outputs
// and inputs, motion tools, graphic analysis, the filter design dialog and the reset dialog.
// Each polls or commands through AxisCalls on the GUI thread; the rules live in the core
// (onlinerules.h, graphanalysis.h, filterdesign.h).
#pragma once

#include <QDialog>
#include <QFrame>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

#include "zmu/ide/axiscalls.h"
#include "zmu/ide/filterdesign.h"
#include "zmu/ide/frame_services.h"
#include "zmu/ide/graphanalysis.h"
#include "zmu/ide/graphfile.h"
#include "zmu/ide/onlinerules.h"
#include "zmu/ide/session.h"
#include "zmu/ide/window_rooms.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;
class QStatusBar;
class QTabWidget;

namespace zmu::gui {
class TDblEdit;
}  // namespace zmu::gui

namespace zmu::ide {

class PlotView;

// A bit lamp: a panel holding one shape in the lamp's colour. `tag` as on the form.
class LampPanel : public QFrame {
    Q_OBJECT
  public:
    LampPanel(const QString& name, int tag, QWidget* parent);
    void show_bit(LampKind kind, bool set);
    int tag() const { return tag_; }
    bool lit() const { return lit_; }
    QColor color() const { return color_; }

  private:
    int tag_;
    bool lit_ = false;
    QColor color_;
    QFrame* shape_;
};

// What every per-axis window shares: the frame, the host calls, the axis choice and its timer.
class AxisChild : public ChildWindow {
    Q_OBJECT
  public:
    AxisChild(FrameServices& frame, ChildKind kind, const char* name, const QString& caption);
    int item() const override { return axis_; }
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    void refresh_for_connection() override { ConnectionChanged(nullptr); }

    void SelectAxis(QObject* sender, int axis);
    void AxisNrSelChange(QObject* sender);
    virtual void ConnectionChanged(QObject* sender);

    QComboBox* AxisNrSel;
    QLabel* sn;
    QTimer Timer1;

  protected:
    bool online() const;
    void* handle() const;
    int number_of_axes() const;
    wire::AxisRecord& record();
    const sysdata::AXIS& axis_data() const;
    const wire::AXISCOM& axiscom() const;
    IoLayout io_layout() const;
    bool ethercat() const;
    void close_window();
    // Calls `name` on the window's axis record; nothing in demo mode.
    void call(const char* name);

    FrameServices& frame_;
    IdeSession& session_;
    std::unique_ptr<AxisCalls> calls_;
    int axis_ = 0;
};

class TChldActualVals : public AxisChild {
    Q_OBJECT
  public:
    explicit TChldActualVals(FrameServices& frame);
    void ConnectionChanged(QObject* sender) override;
    void Timer1Timer();
    QGroupBox* GBRealTimeDatas;
    QLabel *dp, *rp, *axst, *lsm;
};

class TChldDigOut : public AxisChild {
    Q_OBJECT
  public:
    explicit TChldDigOut(FrameServices& frame);
    void ConnectionChanged(QObject* sender) override;
    void Timer1Timer();
    void BtnCklick(int tag);
    int pending() const { return pending_; }
    bool layout_changed() const { return layout_changed_; }  // until the next poll
    std::array<QPushButton*, 12> buttons{};
    std::array<LampPanel*, 12> panels{};

  private:
    std::vector<LampPanel*> lamps_;
    int pending_ = 0;
    bool layout_changed_ = false;
};

class TChldDigIn : public AxisChild {
    Q_OBJECT
  public:
    explicit TChldDigIn(FrameServices& frame);
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    void ConnectionChanged(QObject* sender) override;
    void Timer1Timer();
    bool KvuConfigured();
    QTabWidget* PGCInputStatus;

  private:
    QWidget* make_inputs_page();
    QWidget* make_axst_page();
    QWidget* make_7t_page();
    QWidget* make_7000_page();
    QWidget* make_9_page();
    void serve_status_pages(QWidget* page);
    QLabel* value_label(QWidget* parent, const char* name);

    std::array<QLabel*, 32> input_labels_{};
    std::array<LampPanel*, 32> input_panels_{};
    std::vector<LampPanel*> inputs_, axst_lamps_, ifs_lamps_;
    QWidget *Inputs, *TSaxst, *StatusZMU7T, *StatusZMU7000, *StatusZMU9;
    std::vector<QWidget*> bit0_row_;
    QLabel *LName0, *LDescription0;
};

class TChldGraph;

class TChldMotion : public AxisChild {
    Q_OBJECT
  public:
    explicit TChldMotion(FrameServices& frame);
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    void restore(const DesktopWindow& w);
    void ConnectionChanged(QObject* sender) override;
    void TimerTimer();
    void OpenLoopClick();
    void CloseLoopClick();
    void JogStartClick();
    void JogStopClick();
    void JogBackClick();
    void OLStartClick();
    void OLEndClick();
    void CLStartClick();
    void ClearPosClick();
    void UpdateFilterClick();
    void UpdateSystemDataClick();
    void GetfromSystemDataClick();
    bool SendLatchToGraphs(int axis, double value, int mode);
    void show_filter_page();

    QPushButton *OpenLoop, *CloseLoop, *ClearPos, *JogStart, *JogBack, *JogStop, *CLStart, *OLStart,
        *OLEnd;
    QPushButton *UpdateFilter, *UpdateSystemData, *GetfromSystemData;
    QCheckBox* LatchToGraphic;
    QTabWidget* GBROL;
    QRadioButton *jog_relative_, *jog_absolute_;
    gui::TDblEdit *jac, *jvl, *jtvl, *tp, *distance, *mcp, *delay, *kp, *ki, *kd, *kpl, *kfca,
        *kfcv;
    QLabel *jac_unit, *jvl_unit, *jtvl_unit, *tp_unit, *dist_unit, *mcp_caption, *mcp_unit;
    double start_position = 0;

  private:
    wire::AXISCOM& axiscom_records();
    void axis_list(std::int32_t (&list)[2]) const;
    void load_filter_values();
    void send_jog_values();
    int jog_mode() const;
    std::vector<std::pair<QWidget*, QLabel*>> filter_rows_;
};

class TfoFilterDesign;

class TChldGraph : public AxisChild {
    Q_OBJECT
  public:
    explicit TChldGraph(FrameServices& frame);
    ~TChldGraph() override;
    std::vector<std::pair<std::string, std::string>> desktop_keys() const override;
    void restore(const DesktopWindow& w);
    void ConnectionChanged(QObject* sender) override;
    // "Graph. Auto Update" of a traced editor: the recording is read and plotted again.
    void trace_loop_passed() override { UpdateScreenClick(0); }
    // The six range fields: x start and end, position start and end, velocity start and end.
    void set_ranges(const std::array<double, 6>& values);
    void SelectGraphAxis(QObject* sender, int axis);
    void LatchStartClick();
    void UpdateScreenClick(int tag);
    void RescaleClick();
    void ShowDotsClick();
    void ShowDpDtClick();
    void DisplaySetupWindowClick();
    void CBModeChange();
    bool SavePicture(const QString& file);
    // Save and Save As of the frame: the plotted block in the binary graphic layout (a ".png"
    // name saves the picture); Save asks for a name while the caption is "NONAME GRAPHIC".
    bool SaveGraph(bool ask);
    void SaveCommand(bool save_as) override { SaveGraph(save_as); }
    // A graph without a file keeps its plotted block in the frame's next temporary file.
    void KeepUnnamedContent(const std::function<std::string()>& next_file) override {
        if (FileCaption == "NONAME GRAPHIC") SaveGraphTo(next_file());
    }
    // Writes the plotted block (or the picture, for a ".png" name) to `file`, which becomes the
    // window's file.
    bool SaveGraphTo(const std::string& file);
    bool LoadGraph(const std::string& file);
    // File > Open: a graphic file chosen in the open dialog is plotted and becomes the window's
    // file.
    void OpenGraphFile();
    // File > Print: the plot with its axes and the window's caption above it, scaled to the page.
    void PrintGraph(class QPrinter& printer);
    // Edit > Copy puts the plot's picture and its recorded block on the clipboard; Edit > Paste
    // plots a block copied from a graph window.
    void CopyToClipboard();
    bool PasteFromClipboard();

    // The latch started by the motion tools (mode 2: open-loop step with its values).
    void LatchFromMotion(int mode, double value, double effective, double mcpcp, double mcpcn);

    // The measuring line in plot coordinates, as the mouse draws it with Alt held.
    void MeasureDown(QPointF value);
    void MeasureMove(QPointF value);
    void MeasureUp();

    PlotView& plot() { return *plot_; }
    QStatusBar* GraphStatusBar;
    QComboBox *CB_x, *CB_y, *CBMode;
    gui::TDblEdit *x_start, *x_end, *yp_start, *yp_end, *yv_start, *yv_end;
    QGroupBox* GBSetup;
    QTabWidget* PCALimits;
    QMenu* popup;
    QString FileCaption = "NONAME GRAPHIC";

    int State = 0;
    FilterMeasurement measurement;
    double dt = 0, output_value = 0;
    double accel_user = 0, gain = 0, cutoff = 0;
    GraphShow show;
    bool marks = true;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void apply_display();
    void axis_titles(int position_unit, int time_unit);
    void plot_block(const LatchData& d);
    bool read_latch(LatchData& d);
    bool read_file(LatchData& d);
    void style_all();
    void status_readout(QPointF pixel);
    QAction* menu_item(QMenu* m, const char* name, const char* caption, bool checkable = false);

    std::unique_ptr<PlotView> plot_;
    std::string grb_file_ = "NONAME";  // the open dialog's file name
    LatchData empty_block() const;
    std::unique_ptr<LatchData> last_block_;  // the block plotted last
    bool setup_window_ = false;
    bool rate_second_axis_ = false;
    QPointF reference_;
    QPointF line_start_;
    std::array<QColor, 10> colors_{};
    QColor grid_color_;
    bool grid_pos_ = true, grid_vel_ = true;
    bool alt_cross_ = false;
    std::vector<QAction*> dots_items_, dpdt_items_, setup_items_;
};

class TfoFilterDesign : public QDialog {
    Q_OBJECT
  public:
    TfoFilterDesign(FrameServices& frame, QWidget* parent = nullptr);
    void Attach(TChldGraph* graph) { graph_ = graph; }
    void FormShow();
    void tbGrenzfrequenzChange();
    void bbOkClick();
    TChldMotion* motion() const { return motion_; }
    static void ApplyFilterDesign(TChldMotion* motion, TChldGraph* graph);

    QCheckBox* cbDA16bit;
    QSlider* tbGrenzfrequenz;
    QLineEdit* aeFg;
    QLabel *laAccel, *laAccelUU, *laHyst;
    QPushButton *bbCancel, *bbOk, *buP1, *buP2;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    FrameServices& frame_;
    TChldGraph* graph_ = nullptr;
    TChldMotion* motion_ = nullptr;
};

class TResetDlg : public QDialog {
    Q_OBJECT
  public:
    TResetDlg(FrameServices& frame, QWidget* parent = nullptr);
    void FormActivate();
    void AxisNrSelChange();
    void ResetButtonClick();
    void ResetAxisClick();
    QPushButton *ResetButton, *ResetAxis, *Button1;
    QComboBox* AxisNrSel;
    QLabel* sn;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    FrameServices& frame_;
    std::unique_ptr<AxisCalls> calls_;
    int axis_ = 0;
};

// The frame's filter-design dialog, created on the first call.
TfoFilterDesign* FilterDesignDialog(FrameServices& frame);

}  // namespace zmu::ide
