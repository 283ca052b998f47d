// "Graphic System Analysis": records one axis on the controller (or reads a binary graphic
// file), plots positions and velocities per display mode, and measures a velocity ramp for the
// filter design.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "zmu/gui/controls.h"
#include "zmu/ide/menu_merge.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/ide/window_rooms.h"

namespace zmu::ide {
namespace {

// Plots recorded axis data and lets the user draw a line along a velocity ramp for the filter
// design. Data from the controller, a binary file, a saved graphic or the clipboard is gathered in
// a LatchData block and goes through plot_block, which keeps a copy in last_block_ for saving and
// copying. SelectGraphAxis sets up axis, colours and visible axes before data is drawn. State
// steers the measurement: above 0 a line may begin, from 6 to 11 it follows the mouse, and from 9
// to 11 releasing the button opens the filter dialog, whose results go to a motion window.
constexpr char kGrbFilter[] = "Graphic Binary File (*.grb)|*.GRB";
// Tells UpdateScreenClick to read a file; the ordinary update items pass 0 and read the
// controller.
constexpr int kReadFromBinTag = 6;

QColor FromWindowsColor(std::int32_t c) {
    // A Windows colour holds red in the lowest byte and blue in the third: 0xFF8000 becomes red 0,
    // green 128, blue 255.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

gui::TDblEdit* RangeEdit(QWidget* parent, const char* name) {
    auto* e = new gui::TDblEdit(parent);
    e->setObjectName(name);
    e->SetEditMask(kFilterMask);
    e->SetDvalue(0);
    e->setMinimumWidth(140);
    return e;
}

QLabel* Panel(QStatusBar* bar, int index, int width) {
    auto* l = new QLabel(bar);
    // The mouse readout and the zoom note find their panels by this name, so the prefix and the
    // numbering from 0 must stay as they are.
    l->setObjectName(QString("Panel%1").arg(index));
    l->setFixedWidth(width);
    bar->addWidget(l);
    return l;
}

QString Number(double v) {
    // Six decimals whatever the size of the number: 1.5 becomes "1.500000".
    return QString::asprintf("%f", v);
}

}  // namespace

TChldGraph::TChldGraph(FrameServices& frame)
    : AxisChild(frame, ChildKind::graph, "TChldGraph", "NONAME GRAPHIC") {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    QMenu* graph = ChildMenuBar(this)->addMenu("&Graph");  // shown in the frame's menu bar
    graph->setObjectName("GraphMenu");
    popup = new QMenu(this);
    popup->setObjectName("PopupMenu");
    // The menu bar and the popup carry the same five items. Both copies of a checkable item go
    // into one list, so that their check marks can be set together.
    for (QMenu* m : {graph, popup}) {
        connect(menu_item(m, "LatchStart", "&Latch Start"), &QAction::triggered, this,
                &TChldGraph::LatchStartClick);
        connect(menu_item(m, "UpdateScreen", "&Update Screen"), &QAction::triggered, this,
                [this] { UpdateScreenClick(0); });
        connect(menu_item(m, "Rescale", "&Rescale"), &QAction::triggered, this,
                &TChldGraph::RescaleClick);
        QAction* dpdt = menu_item(m, "ShowDpDt", "&Show Dp/Dt", true);
        connect(dpdt, &QAction::triggered, this, &TChldGraph::ShowDpDtClick);
        dpdt_items_.push_back(dpdt);
        QAction* setup = menu_item(m, "DisplaySetupWindow1", "&Display Setup Window", true);
        connect(setup, &QAction::triggered, this, &TChldGraph::DisplaySetupWindowClick);
        setup_items_.push_back(setup);
    }
    QAction* dots = menu_item(popup, "ShowDots", "Show &Dots", true);
    connect(dots, &QAction::triggered, this, &TChldGraph::ShowDotsClick);
    // Show Dots exists in the popup alone, so this list holds one action and index 0 is enough for
    // its readers.
    dots_items_.push_back(dots);
    connect(menu_item(popup, "ReadFromBin", "Read Graphic from binary file"), &QAction::triggered,
            this, [this] { UpdateScreenClick(kReadFromBinTag); });

    plot_ = MakeChartsPlot(this);
    plot_->set_title("Graphic System Analysis");
    // Mouse events on the plot reach eventFilter before the chart view sees them, which lets the
    // measurement take a press away from the view's zoom.
    plot_->mouse_surface()->installEventFilter(this);
    plot_->widget()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_->widget(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup->popup(plot_->widget()->mapToGlobal(p)); });
    plot_->widget()->setMinimumSize(600, 340);
    top->addWidget(plot_->widget(), 1);

    GBSetup = new QGroupBox("Graphic System Analysis Setup Parameter", this);
    GBSetup->setObjectName("GBSetup");
    auto* g = new QGridLayout(GBSetup);
    g->addWidget(new QLabel("Axis:", GBSetup), 0, 0);
    // The axis selector and the serial field next to it aren't made here; adding them to the
    // group's layout moves them into the group box.
    g->addWidget(AxisNrSel, 0, 1);
    g->addWidget(sn, 0, 2);
    CB_x = new QComboBox(GBSetup);
    CB_x->setObjectName("CB_x");
    for (const char* u : kGraphTimeUnits) CB_x->addItem(u);
    CB_y = new QComboBox(GBSetup);
    CB_y->setObjectName("CB_y");
    for (const char* u : kGraphPositionUnits) CB_y->addItem(u);
    CBMode = new QComboBox(GBSetup);
    CBMode->setObjectName("CBMode");
    for (const char* m : kGraphModeNames) CBMode->addItem(m);
    auto* pos_unit = new QLabel("Position unit:", GBSetup);
    pos_unit->setObjectName("LPosUnit");
    // Two rows of settings and the three scale pages below them, so that the pages' captions
    // stay whole in a window as narrow as the plot.
    g->addWidget(new QLabel("Mode:", GBSetup), 0, 3);
    g->addWidget(CBMode, 0, 4);
    g->addWidget(new QLabel("Time unit:", GBSetup), 1, 0);
    g->addWidget(CB_x, 1, 1, 1, 2);
    g->addWidget(pos_unit, 1, 3);
    g->addWidget(CB_y, 1, 4);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(4, 1);
    PCALimits = new QTabWidget(GBSetup);
    PCALimits->setObjectName("PCALimits");
    PCALimits->setUsesScrollButtons(false);
    PCALimits->setElideMode(Qt::ElideNone);
    const std::tuple<const char*, const char*, const char*, gui::TDblEdit**, gui::TDblEdit**>
        pages[] = {{"Scale x-Axis (Timing)", "x_start", "x_end", &x_start, &x_end},
                   {"Scale y-Axis (Position)", "yp_start", "yp_end", &yp_start, &yp_end},
                   {"Scale y-Axis (Velocity)", "yv_start", "yv_end", &yv_start, &yv_end}};
    // The table holds the addresses of the six edit members, so the loop both creates each field
    // and stores it in its member. The pages need no parent, as addTab takes them over.
    for (const auto& [caption, a, b, ea, eb] : pages) {
        auto* page = new QWidget;
        auto* pl = new QHBoxLayout(page);
        pl->addWidget(new QLabel("Start:", page));
        pl->addWidget(*ea = RangeEdit(page, a), 1);
        pl->addWidget(new QLabel("End:", page));
        pl->addWidget(*eb = RangeEdit(page, b), 1);
        PCALimits->addTab(page, caption);
    }
    g->addWidget(PCALimits, 2, 0, 1, 5);
    top->addWidget(GBSetup);

    GraphStatusBar = new QStatusBar(this);
    GraphStatusBar->setObjectName("GraphStatusBar");
    GraphStatusBar->setSizeGripEnabled(false);
    // One width per panel: the loop below runs over exactly these six entries.
    const int widths[] = {100, 100, 125, 175, 100, 50};
    for (int i = 0; i < 6; ++i) Panel(GraphStatusBar, i, widths[i]);
    top->addWidget(GraphStatusBar);

    // The activated signal comes from the user's choice alone. Calls of setCurrentIndex elsewhere
    // in the class therefore don't run the axis selection a second time.
    connect(AxisNrSel, &QComboBox::activated, this,
            [this] { SelectGraphAxis(AxisNrSel, AxisNrSel->currentIndex()); });
    connect(CBMode, &QComboBox::activated, this, &TChldGraph::CBModeChange);
    // FormCreate
    CBMode->setCurrentIndex(0);
    State = 0;
    resize(kGraphWindowSize);
}

TChldGraph::~TChldGraph() = default;

QAction* TChldGraph::menu_item(QMenu* m, const char* name, const char* caption, bool checkable) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}

// The key texts and the meaning of the values must match what restore() reads, because a key that
// restore() can't find silently falls back to its default.
std::vector<std::pair<std::string, std::string>> TChldGraph::desktop_keys() const {
    return {{"File Name", FileCaption.toStdString()},
            {"Axis Number", std::to_string(axis_)},
            {"Item x-Axis Time Unit", std::to_string(CB_x->currentIndex())},
            {"Item y-Axis Position Unit", std::to_string(CB_y->currentIndex())},
            {"Item y-Axis Mode", std::to_string(CBMode->currentIndex())},
            {"Display Setup Window", setup_window_ ? "1" : "0"},
            {"Show Dp/Dt", rate_second_axis_ ? "1" : "0"},
            {"x Start Time Value", FormatIniFloat(x_start->GetDvalue())},
            {"x End Time Value", FormatIniFloat(x_end->GetDvalue())},
            {"y Start Position Value", FormatIniFloat(yp_start->GetDvalue())},
            {"y End Position Value", FormatIniFloat(yp_end->GetDvalue())},
            {"y Start Velocity Value", FormatIniFloat(yv_start->GetDvalue())},
            {"y End Velocity Value", FormatIniFloat(yv_end->GetDvalue())},
            {"Page Index", std::to_string(PCALimits->currentIndex())}};
}

void TChldGraph::restore(const DesktopWindow& w) {
    auto num = [&](const char* key, const char* def) {
        // Accepts numbers written with a decimal comma: "0,5" is read as 0.5. Text that isn't a
        // number gives 0.
        return QString::fromStdString(w.key(key, def)).replace(',', '.').toDouble();
    };
    // The window's settings first (axis, colours, mode), so that the file is plotted with the
    // axis name and colours it was saved with; the file then sets the fields that describe it.
    CB_x->setCurrentIndex(std::atoi(w.key("Item x-Axis Time Unit", "0").c_str()));
    CB_y->setCurrentIndex(std::atoi(w.key("Item y-Axis Position Unit", "0").c_str()));
    CBMode->setCurrentIndex(std::atoi(w.key("Item y-Axis Mode", "0").c_str()));
    // The selection toggles both flags once more.
    setup_window_ = w.key("Display Setup Window", "1") == "0";
    rate_second_axis_ = w.key("Show Dp/Dt", "1") == "0";
    // A null sender keeps the units and ranges just restored, provided the frame has a
    // GraphicAnalysis action for it to differ from. For the setup panel, a saved "1" was turned
    // into false above and the toggle in here makes it true, so the panel is shown.
    SelectGraphAxis(nullptr, std::atoi(w.key("Axis Number", "0").c_str()));
    // Kept in an array because loading the file below overwrites the x fields, and the saved
    // values are needed again afterwards.
    const std::array<double, 6> ranges = {
        num("x Start Time Value", "0"),     num("x End Time Value", "1"),
        num("y Start Position Value", "0"), num("y End Position Value", "1"),
        num("y Start Velocity Value", "0"), num("y End Velocity Value", "1")};
    set_ranges(ranges);
    PCALimits->setCurrentIndex(std::atoi(w.key("Page Index", "0").c_str()));
    const std::string file = w.key("File Name", "NONAME GRAPHIC");
    // An unnamed window has no data to load; its settings and ranges are all there is to restore.
    if (file == "NONAME GRAPHIC") return;
    if (!LoadGraph(file)) return session_.dialogs.beep();
    // The plot shows the file; the fields and the scale stay as the user left them.
    const bool by_hand = ranges[0] != last_block_->params.x_start ||
                         ranges[1] != last_block_->params.x_end || ranges[2] != 0 ||
                         ranges[3] != 1 || ranges[4] != 0 || ranges[5] != 1;
    set_ranges(ranges);
    // The scale counts as set by hand when the x range differs from the file's or a y range
    // differs from 0 to 1. A file with x from 0 to 2, saved with the same x and untouched y
    // ranges, keeps the automatic scale of plot_block; a saved y end of 5 brings the typed ranges
    // into force.
    if (by_hand) RescaleClick();
}

void TChldGraph::set_ranges(const std::array<double, 6>& values) {
    // This order is shared with the array in restore(): x, position, velocity, with start before
    // end.
    gui::TDblEdit* const edits[] = {x_start, x_end, yp_start, yp_end, yv_start, yv_end};
    for (std::size_t i = 0; i < values.size(); ++i) edits[i]->SetDvalue(values[i]);
}

void TChldGraph::ConnectionChanged(QObject*) {
    AxisNrSelChange(nullptr);
}

void TChldGraph::SelectGraphAxis(QObject* sender, int axis) {
    axis_ = axis;
    AxisNrSel->setCurrentIndex(axis);
    // A change made in the selector itself is passed on as null, unlike in read_file, which names
    // the selector as the sender.
    if (sender != AxisNrSel)
        AxisNrSelChange(sender);
    else
        AxisNrSelChange(nullptr);
    // A window opened from the frame's menu, or one whose user picks another axis, starts anew: no
    // name, the axis's own units and ranges from 0 to 1. Other callers keep what they have set.
    if (sender == frame_.action("GraphicAnalysis") || sender == AxisNrSel) {
        FileCaption = "NONAME GRAPHIC";
        setWindowTitle(FileCaption);
        // Both flags are set to false because the two click handlers below toggle them; that is
        // how a new window ends up with its setup panel shown.
        setup_window_ = rate_second_axis_ = false;
        // The axis data may hold a unit that the box doesn't offer, so the index is held to the
        // three time units here and to the eight position units below.
        CB_x->setCurrentIndex(std::clamp(axiscom().jac.unum, 0, 2));
        CB_y->setCurrentIndex(std::clamp(axiscom().gf.uden, 0, 7));
        for (auto [e, v] : {std::pair{x_start, 0.0},
                            {x_end, 1.0},
                            {yp_start, 0.0},
                            {yp_end, 1.0},
                            {yv_start, 0.0},
                            {yv_end, 1.0}})
            e->SetDvalue(v);
    }
    DisplaySetupWindowClick();
    ShowDpDtClick();
    const ProjectData& p = session_.project;
    // Series past the fourth have no colour in the project and stay black.
    colors_.fill(QColor(0, 0, 0));
    for (int i = 0; i < 4; ++i)
        colors_[static_cast<std::size_t>(i)] =
            FromWindowsColor(p.Colors[static_cast<std::size_t>(i)]);
    grid_color_ = FromWindowsColor(p.Colors[4]);
    // The project's list mixes curves and grids: entries 0 to 3 and 6 switch curves, while 4 and 5
    // switch the position and velocity grids.
    show = {p.Show[0], p.Show[1], p.Show[2], p.Show[3], p.Show[6]};
    grid_pos_ = p.Show[4];
    grid_vel_ = p.Show[5];
    style_all();
    // Reset before apply_display, which then sets the flag again if the velocity axis is the
    // single one visible.
    rate_second_axis_ = false;
    for (QAction* a : dpdt_items_) a->setChecked(false);
    reference_ = {};
    apply_display();
    axis_titles(CB_y->currentIndex(), CB_x->currentIndex());
}

void TChldGraph::style_all() {
    // The test for an empty list lets this run before the popup's item has been created.
    const bool dots = !dots_items_.empty() && dots_items_[0]->isChecked();
    for (int i = 0; i < plot_->series_count(); ++i)
        plot_->style_series(i, colors_[static_cast<std::size_t>(i)], false, dots);
}

void TChldGraph::apply_display() {
    const bool isense = CBMode->currentIndex() == kModeISense;
    // I-Sense has one curve quantity and draws it on the first axis, so that grid is forced on,
    // and the second axis with its grid is switched off below.
    plot_->set_grid(PlotAxis::y1, grid_pos_ || isense, grid_color_);
    plot_->set_grid(PlotAxis::y2, grid_vel_ && !isense, grid_color_);
    plot_->set_grid(PlotAxis::x, grid_pos_ || grid_vel_, grid_color_);
    const bool y1 = isense || show.any_position();
    const bool y2 = !isense && show.any_velocity();
    plot_->set_axis_visible(PlotAxis::y1, y1);
    plot_->set_axis_visible(PlotAxis::y2, y2);
    CB_y->setVisible(!isense);
    findChild<QLabel*>("LPosUnit")->setVisible(!isense);
    // The choice between the two rates makes sense only while both axes are on view.
    for (QAction* a : dpdt_items_) a->setEnabled(y1 && y2);
    // With one axis left the readout follows it: velocity alone gives true, position alone gives
    // false. With both axes the user's choice stands.
    if (!(y1 && y2)) rate_second_axis_ = y2;
    // Series 2 and 3 belong to the second axis in every mode. Series 3 also carries the measuring
    // line, whose points are taken in that axis's values.
    plot_->set_series_axis(2, PlotAxis::y2);
    plot_->set_series_axis(3, PlotAxis::y2);
}

void TChldGraph::axis_titles(int position_unit, int time_unit) {
    const AxisTitles t = GraphAxisTitles(CBMode->currentIndex(), position_unit, time_unit, show,
                                         axis_data().mt == sysdata::kMotorTypeEcCst);
    plot_->set_axis_title(PlotAxis::x, QString::fromStdString(t.x));
    // An empty title means that the mode doesn't use the axis; the old text stays there.
    if (!t.y1.empty()) plot_->set_axis_title(PlotAxis::y1, QString::fromStdString(t.y1));
    if (!t.y2.empty()) plot_->set_axis_title(PlotAxis::y2, QString::fromStdString(t.y2));
}

void TChldGraph::LatchStartClick() {
    if (!online()) return;
    // The fields go in the order axis, start, end, position unit, time unit, as in read_latch and
    // empty_block. This call just starts the recording; the result is fetched later through
    // UpdateScreenClick.
    LatchParams p{axis_, x_start->GetDvalue(), x_end->GetDvalue(), CB_y->currentIndex(),
                  CB_x->currentIndex()};
    calls_->lpr(handle(), &p);
}

// Lets a motion window tell the graph of a recording it started. The state advances for every
// mode, but the output values needed for the gain are stored for mode 2 alone, and other modes
// leave the earlier ones in place.
void TChldGraph::LatchFromMotion(int mode, double value, double effective, double mcpcp,
                                 double mcpcn) {
    State = graph_state::AfterMotionLatch(State, mode);
    if (mode != 2) return;
    output_value = value;
    measurement.effective_output = effective;
    measurement.remembered_mcpcp = mcpcp;
    measurement.remembered_mcpcn = mcpcn;
}

bool TChldGraph::read_file(LatchData& d) {
    // Set to 0 first, so that a cancelled dialog or a rejected file leaves the measurement
    // switched off; an accepted file sets it to 1.
    State = 0;
    const std::string dir = ProjectDirectory(frame_.project_file());
    // A name without a folder, as before the first use, is replaced by NONAME.GRB in the project's
    // folder. After that the last chosen path is offered again.
    if (!std::filesystem::path(grb_file_).has_parent_path()) grb_file_ = dir + "NONAME.GRB";
    auto chosen = session_.dialogs.choose_file(gui::FileRequest::open(kGrbFilter, grb_file_, dir));
    if (!chosen) return false;
    grb_file_ = *chosen;
    // Checked against the axes of the connected system, whereas LoadGraph allows up to kMaxAxes.
    if (ReadGraphicFile(*chosen, session_.connection.NumberOfAxes, d) !=
        GraphFileStatus::accepted) {
        session_.dialogs.message_box("axde Error", "No valid Data-File has been opened!",
                                     gui::MsgIcon::error);
        return false;
    }
    State = 1;
    if (d.params.axis != axis_) {
        // Moving the selector by code sends no activated signal, so the axis change has to be run
        // by hand. Without it the curves would be drawn with another axis's units and name.
        AxisNrSel->setCurrentIndex(d.params.axis);
        AxisNrSelChange(AxisNrSel);
    }
    return true;
}

bool TChldGraph::read_latch(LatchData& d) {
    LatchParams& h = d.params;
    // The range starts as 0 to 0 and is filled in by the reads: the sample interval below is
    // worked out from h.x_start and h.x_end.
    h = {axis_, 0, 0, CB_y->currentIndex(), CB_x->currentIndex()};
    calls_->table("rdlrpr", handle(), &h, d.real);
    // The read calls get the header by pointer and may change it, so the axis is set again before
    // each one and once more after the last.
    h.axis = axis_;
    calls_->table("rdldpr", handle(), &h, d.desired);
    const int mode = CBMode->currentIndex();
    // These three modes show the motor command; for the others the command part of the block stays
    // zeroed.
    if (mode == kModeMotorCommand || mode == kModeISense || mode == kModeMcpOverVel) {
        h.axis = axis_;
        calls_->table("rdlmcpr", handle(), &h, d.command);
    }
    h.axis = axis_;
    State = graph_state::AfterLatchRead(State);
    std::int32_t us = 0;
    const bool ok = calls_->rdSampleTime(handle(), &us) != 0;
    // For I-Sense the end is set to 0.05 past the start when the sample time is from 101 to 5000
    // microseconds. With a start of 0 the next line then gives dt = 0.05 * 0.001 = 0.00005. A
    // sample time of 100, or a failed query, leaves the range as it was read.
    if (mode == kModeISense && ok && us > 100 && us <= 5000) h.x_end = h.x_start + 0.05;
    dt = mode == kModeISense ? (h.x_end - h.x_start) * 0.001
                             : SampleInterval(ok, us, h.x_start, h.x_end);
    measurement.time_factor = TimeFactor(h.time_unit, dt);
    // Samples aren't a time, so a slope read off the plot would be no acceleration; the
    // measurement is switched off until data in another time unit is read.
    if (h.time_unit == wire::kTimeSample) State = 0;
    measurement.position_factor = PositionFactor(axiscom(), h.position_unit);
    return true;
}

// Reading a file works without a connection; the controller route needs one. When the read gives
// no data, the old plot stays.
void TChldGraph::UpdateScreenClick(int tag) {
    const bool from_file = tag == kReadFromBinTag;
    if (!from_file && !online()) return;
    auto block = std::make_unique<LatchData>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Repainting is held back so that the curves appear in one step. This and the wait cursor must
    // be undone on both outcomes, which is why no return lies between here and the restoring
    // calls.
    plot_->widget()->setUpdatesEnabled(false);
    const bool data = from_file ? read_file(*block) : read_latch(*block);
    if (data) plot_block(*block);
    plot_->widget()->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    plot_->widget()->update();
}

void TChldGraph::plot_block(const LatchData& d) {
    // The comparison matters if the block passed in is last_block_ itself: replacing it would free
    // the data that d refers to while the rest of the method still reads it.
    if (&d != last_block_.get()) last_block_ = std::make_unique<LatchData>(d);
    // The x fields and unit boxes follow the data, so that the next latch or save uses the same
    // range and units. The y fields aren't touched.
    x_start->SetDvalue(d.params.x_start);
    x_end->SetDvalue(d.params.x_end);
    CB_y->setCurrentIndex(std::clamp(d.params.position_unit, 0, 7));
    CB_x->setCurrentIndex(std::clamp(d.params.time_unit, 0, 2));
    // Modulo axes need their period so that the series can be built with the wrap-around taken
    // into account.
    const double period = ModuloPeriod(d.params.position_unit, axiscom().norangelimit);
    for (int i = 0; i < plot_->series_count(); ++i) plot_->clear_series(i);
    style_all();
    plot_->set_title("Graphic System Analysis / Axis: " + sn->text());
    apply_display();
    const GraphSeries s = BuildGraphSeries(CBMode->currentIndex(), d, show, period);
    for (int i = 0; i < 4; ++i) plot_->set_points(i, s.series[static_cast<std::size_t>(i)]);
    plot_->clear_marks();
    for (const GraphMark& m : s.marks) {
        const auto& pts = s.series[static_cast<std::size_t>(m.series)];
        // A mark beyond the recorded data is moved to the last point: sample 1200 in a series of
        // 1000 points lands on index 999. The marked series must have at least one point.
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(m.sample), pts.size() - 1);
        plot_->add_mark(m.series, QPointF(pts[k].x, pts[k].y), m.text);
    }
    axis_titles(d.params.position_unit, d.params.time_unit);
    // Runs after points, marks and titles are in place, because the scale depends on the points;
    // it also replaces any range the user typed.
    plot_->auto_scale();
    plot_->settle();
}

void TChldGraph::RescaleClick() {
    // The typed values are used as they are, without a check that start lies below end.
    plot_->set_range(PlotAxis::x, x_start->GetDvalue(), x_end->GetDvalue());
    plot_->set_range(PlotAxis::y1, yp_start->GetDvalue(), yp_end->GetDvalue());
    plot_->set_range(PlotAxis::y2, yv_start->GetDvalue(), yv_end->GetDvalue());
}

void TChldGraph::ShowDotsClick() {
    // Qt has already switched the check mark when the slot runs, so this reads the new state.
    const bool dots = dots_items_[0]->isChecked();
    for (int i = 0; i < plot_->series_count(); ++i)
        plot_->style_series(i, colors_[static_cast<std::size_t>(i)], false, dots);
}

// Works from the flag and not from the action clicked, which keeps the items of both menus alike.
// Since each call toggles, code that wants a given state sets the opposite first.
void TChldGraph::ShowDpDtClick() {
    rate_second_axis_ = !rate_second_axis_;
    for (QAction* a : dpdt_items_) a->setChecked(rate_second_axis_);
}

void TChldGraph::DisplaySetupWindowClick() {
    setup_window_ = !setup_window_;
    for (QAction* a : setup_items_) a->setChecked(setup_window_);
    GBSetup->setVisible(setup_window_);
}

// Curves of the old mode would be read wrongly under the new one, so they are removed. Nothing is
// redrawn until the next update, and last_block_ stays, so saving and copying still have the data.
void TChldGraph::CBModeChange() {
    for (int i = 0; i < plot_->series_count(); ++i) plot_->clear_series(i);
    plot_->clear_marks();
}

bool TChldGraph::SavePicture(const QString& file) {
    return plot_->save_png(file);
}

bool TChldGraph::SaveGraph(bool ask) {
    std::string file = FileCaption.toStdString();
    // A window without a name always asks, even for a plain save. A cancelled dialog returns false
    // with nothing written.
    if (ask || FileCaption == "NONAME GRAPHIC") {
        const auto chosen = session_.dialogs.choose_file(gui::FileRequest::save_as(
            kGraphicFilter, file, std::filesystem::current_path().string(), "grf"));
        if (!chosen) return false;
        file = *chosen;
    }
    return SaveGraphTo(file);
}

bool TChldGraph::SaveGraphTo(const std::string& file) {
    bool ok = false;
    // The extension chooses the form: .png in any case saves a picture, and other names save the
    // data in the text or binary layout of WriteGraphicFile, with an empty block when nothing has
    // been plotted.
    if (QString::fromStdString(file).endsWith(".png", Qt::CaseInsensitive))
        ok = SavePicture(QString::fromStdString(file));
    else
        ok = WriteGraphicFile(file, last_block_ ? *last_block_ : empty_block());
    // A failure is reported here, so callers needn't do it, and the window keeps its old name.
    if (!ok) {
        session_.dialogs.message_box("axde Error", "Error at save: " + file, gui::MsgIcon::error);
        return false;
    }
    FileCaption = QString::fromStdString(file);
    setWindowTitle(FileCaption);
    // Inside the frame the parent is the window that carries the visible title; the test covers a
    // graph that stands alone.
    if (parentWidget()) parentWidget()->setWindowTitle(FileCaption);
    return true;
}

// Nothing plotted yet: a block without samples for the window's axis, range and units, so that
// reading it back gives the same empty window.
LatchData TChldGraph::empty_block() const {
    LatchData d{};
    d.params = {axis_, x_start->GetDvalue(), x_end->GetDvalue(), CB_y->currentIndex(),
                CB_x->currentIndex()};
    return d;
}

bool TChldGraph::LoadGraph(const std::string& file) {
    // The file is read into a block of its own, so a rejected file leaves the present plot,
    // last_block_ and name unchanged.
    auto block = std::make_unique<LatchData>();
    if (ReadGraphicFile(file, kMaxAxes, *block) != GraphFileStatus::accepted) return false;
    plot_block(*block);
    FileCaption = QString::fromStdString(file);
    setWindowTitle(FileCaption);
    return true;
}

namespace {
// Shared by copying and pasting, which exchange the block's raw bytes under this name.
constexpr char kGraphBlockMime[] = "application/x-axde-graph-block";
}  // namespace

void TChldGraph::OpenGraphFile() {
    const std::string dir = OpenDialogDirectory(FileCaption.toStdString(), frame_.project_file());
    const auto chosen = session_.dialogs.choose_file(
        gui::FileRequest::open(kGraphicFilter, FileCaption.toStdString(), dir));
    if (!chosen) return;
    if (!LoadGraph(*chosen)) return session_.dialogs.beep();
    // LoadGraph sets the title of the graph itself; the surrounding window's title has to follow
    // here.
    if (parentWidget()) parentWidget()->setWindowTitle(FileCaption);
}

void TChldGraph::PrintGraph(QPrinter& printer) {
    QPainter painter(&printer);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF caption(0, 0, page.width(), painter.fontMetrics().height() * 2.0);
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
    plot_->settle();
    QWidget* view = plot_->widget();
    const QSizeF size = view->size();
    // The smaller ratio keeps the proportions and fits both ways. On a page of 4000 by 6000 with a
    // caption of 200, a view of 1000 by 500 gives 4 for the width and 11.6 for the height, so 4 is
    // used.
    const double scale =
        std::min(page.width() / size.width(), (page.height() - caption.height()) / size.height());
    // Moved before scaling, so that the caption's height counts in page pixels; the other way
    // round it would be multiplied by the scale.
    painter.translate(0, caption.height());
    painter.scale(scale, scale);
    view->render(&painter);
}

void TChldGraph::CopyToClipboard() {
    // Pending layout work is finished first, so that the grabbed image shows the current curves.
    plot_->settle();
    auto* mime = new QMimeData;
    mime->setImageData(plot_->widget()->grab().toImage());
    // The picture serves other programs, and the block lets another graph window plot the data
    // itself. QByteArray copies the bytes, so the clipboard doesn't depend on this window.
    if (last_block_)
        mime->setData(kGraphBlockMime, QByteArray(reinterpret_cast<const char*>(last_block_.get()),
                                                  sizeof(LatchData)));
    // The clipboard takes ownership of the mime object.
    QApplication::clipboard()->setMimeData(mime);
}

bool TChldGraph::PasteFromClipboard() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(kGraphBlockMime)) return false;
    const QByteArray bytes = mime->data(kGraphBlockMime);
    // A block of another size comes from a different layout of LatchData and can't be copied into
    // this one.
    if (bytes.size() != static_cast<qsizetype>(sizeof(LatchData))) return false;
    auto block = std::make_unique<LatchData>();
    // Copying into a real block, rather than casting the bytes, gives the data the alignment the
    // type needs. The window's name stays as it was.
    std::memcpy(block.get(), bytes.constData(), sizeof(LatchData));
    plot_block(*block);
    return true;
}

void TChldGraph::MeasureDown(QPointF v) {
    if (State <= 0) return;
    line_start_ = v;
    measurement.x1 = v.x();
    measurement.y1 = v.y();
    // The line borrows series 3, so the curve shown there disappears until the data is plotted
    // again; last_block_ still holds it.
    plot_->clear_series(3);
    plot_->style_series(3, colors_[3], true, false);
    State = graph_state::AtLineStart(State);
}

void TChldGraph::MeasureMove(QPointF v) {
    if (State < 6 || State > 11) return;
    measurement.x2 = v.x();
    measurement.y2 = v.y();
    // Two points replace the previous pair at every move, so one straight line follows the mouse
    // from its fixed start.
    plot_->set_points(3, {{line_start_.x(), line_start_.y()}, {v.x(), v.y()}});
    State = graph_state::WhileLineDrawn(State);
}

void TChldGraph::MeasureUp() {
    // Needs a line that has been drawn: a press and release without a move in between doesn't
    // reach state 9 through MeasureMove.
    if (State < 9 || State > 11) return;
    // A vertical line has no time difference and a horizontal one no change in velocity, so
    // neither gives a usable acceleration.
    if (measurement.x1 == measurement.x2 || measurement.y1 == measurement.y2) return;
    TfoFilterDesign* dialog = FilterDesignDialog(frame_);
    // Attached before exec, since showing the dialog already calculates from this graph.
    dialog->Attach(this);
    // Acceptance alone isn't enough: with no motion window open for this axis there is nowhere to
    // put the values.
    if (dialog->exec() == QDialog::Accepted && dialog->motion())
        TfoFilterDesign::ApplyFilterDesign(dialog->motion(), this);
}

void TChldGraph::status_readout(QPointF pixel) {
    const int mode = CBMode->currentIndex();
    const QPointF p1 = plot_->to_value(pixel, PlotAxis::y1);
    const QPointF p2 = plot_->to_value(pixel, PlotAxis::y2);
    auto panel = [this](int i) {
        return GraphStatusBar->findChild<QLabel*>(QString("Panel%1").arg(i));
    };
    panel(0)->setText("T : " + Number(p1.x()));
    // Modes 0 to 2 have positions on the first axis and mode 4 has the motor command there. Mode 3
    // leaves this panel empty and uses the next one.
    panel(1)->setText(mode <= 2 && show.any_position() ? "P : " + Number(p1.y())
                      : mode == 4                      ? "MCP : " + Number(p1.y())
                                                       : "");
    QString v;
    // In mode 2 the second axis carries the motor command instead of a velocity, and the current
    // of mode 3 is read from the first axis.
    if ((mode == 0 || mode == 1 || mode == 4) && show.any_velocity())
        v = "V : " + Number(p2.y());
    else if (mode == 2)
        v = "MCP : " + Number(p2.y());
    else if (mode == 3)
        v = "I-Sense : " + Number(p1.y());
    panel(2)->setText(v);
    // The difference is taken on the axis in which the reference point was set. From a reference
    // of (0.1, 2) to a pointer at (0.3, 10) the panel shows "8.000000 / 0.200000": the two
    // differences, with the division left to the reader.
    const QPointF r = rate_second_axis_ ? p2 : p1;
    const char* what = mode == 3 ? "dI/dt" : rate_second_axis_ ? "dv/dt" : "dp/dt";
    panel(3)->setText(
        QString("%1 : %2 / %3")
            .arg(what, Number(r.y() - reference_.y()), Number(r.x() - reference_.x())));
}

bool TChldGraph::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plot_->mouse_surface()) return AxisChild::eventFilter(watched, event);
    const auto type = event->type();
    // Other events, such as painting and resizing, go on to the view unchanged.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const bool alt = me->modifiers() & Qt::AltModifier;
    const QPointF pos = me->position();
    // The measuring line is always taken in values of the second axis, where the velocity is
    // drawn.
    const QPointF on_y2 = plot_->to_value(pos, PlotAxis::y2);
    if (type == QEvent::MouseButtonPress) {
        if (me->modifiers() & Qt::ControlModifier) {
            // A press with Ctrl sets the zero point of the rate readout and is kept from the view,
            // so that no zoom begins.
            reference_ = plot_->to_value(pos, rate_second_axis_ ? PlotAxis::y2 : PlotAxis::y1);
            return true;
        }
        if (alt && me->button() == Qt::LeftButton && State > 0) MeasureDown(on_y2);
        // With Alt held the press is swallowed even when no measurement can start; without Alt it
        // goes on to the view's rubber band.
        return alt;
    }
    if (type == QEvent::MouseMove) {
        if (alt && State >= 6 && State <= 11) {
            MeasureMove(on_y2);
            return true;
        }
        // The readout just watches: the event is passed on, so a zoom in progress keeps following
        // the mouse.
        status_readout(pos);
        return false;
    }
    if (alt && State >= 9 && State <= 11) {
        MeasureUp();
        return true;
    }
    // After the view's own handling of the release (its rubber-band zoom).
    QTimer::singleShot(0, this, [this] {
        auto* panel4 = GraphStatusBar->findChild<QLabel*>("Panel4");
        // When no zoom remains after the release, the plot returns to its automatic scale and the
        // note is removed.
        if (plot_->zoomed()) {
            panel4->setText("Zoomed View!");
        } else {
            plot_->auto_scale();
            panel4->clear();
        }
    });
    return false;
}

void TChldGraph::keyPressEvent(QKeyEvent* e) {
    // Key repeat sends this event again and again while Alt is held; the flag makes the cursor
    // change happen once.
    if ((e->modifiers() & Qt::AltModifier) && !alt_cross_) {
        alt_cross_ = true;
        plot_->set_cross_cursor(true);
    }
    AxisChild::keyPressEvent(e);
}

void TChldGraph::keyReleaseEvent(QKeyEvent* e) {
    // The key isn't looked at: releasing one ends the cross cursor and moves the state on, so Alt
    // has to stay down until the mouse button is up for the line to be used.
    alt_cross_ = false;
    plot_->set_cross_cursor(false);
    State = graph_state::AfterAltKeyUp(State);
    AxisChild::keyReleaseEvent(e);
}

}  // namespace zmu::ide
