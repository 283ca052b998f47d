// "Motion Tools": loops, jogs, steps, position clearing and the digital filter of one axis; and
// the "Reset" dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "zmu/gui/controls.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/status_word.h"

namespace zmu::ide {
namespace {

// The object name doubles as the storage key: desktop_keys() writes each value under its edit's
// objectName() and restore() looks it up the same way. Renaming an edit therefore makes values
// saved under the old name come back as 0.
gui::TDblEdit* ValueEdit(QWidget* parent, const char* name) {
    auto* e = new gui::TDblEdit(parent);
    e->setObjectName(name);
    e->SetEditMask(kFilterMask);
    e->SetDvalue(0);
    e->setMinimumWidth(140);
    return e;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption,
                    const char* hint = nullptr) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    if (hint) b->setToolTip(hint);
    return b;
}

// A null name leaves the object name unset; the text may be empty, as for the unit labels that
// ConnectionChanged() fills later.
QLabel* Label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    return l;
}

}  // namespace

TChldMotion::TChldMotion(FrameServices& frame)
    : AxisChild(frame, ChildKind::motion, "TChldMotion", "Motion Tools") {
    resize(474, 380);
    // This minimum is above the width of 474 just set, so Qt widens the window to 580 at once and
    // only the height of 380 from resize() survives.
    setMinimumWidth(580);  // the form's captions in this platform's font
    auto* top = new QVBoxLayout(this);
    auto* sel = new QGroupBox("Axis Selection", this);
    auto* sel_row = new QGridLayout(sel);
    sel_row->addWidget(AxisNrSel, 0, 0);
    sel_row->addWidget(sn, 0, 1);
    sel_row->addWidget(OpenLoop = Button(sel, "OpenLoop", "Open Loop"), 0, 2);
    sel_row->addWidget(CloseLoop = Button(sel, "CloseLoop", "Close Loop"), 0, 3);
    sel_row->addWidget(ClearPos = Button(sel, "ClearPos", "Clear Position"), 0, 4);
    LatchToGraphic = new QCheckBox("send latch command to graphic screen", sel);
    LatchToGraphic->setObjectName("LatchToGraphic");
    LatchToGraphic->setChecked(true);
    sel_row->addWidget(LatchToGraphic, 1, 0, 1, 5);
    top->addWidget(sel);

    GBROL = new QTabWidget(this);
    GBROL->setObjectName("GBROL");
    top->addWidget(GBROL);

    auto* ptop = new QWidget;
    ptop->setObjectName("PtoP");
    auto* pl = new QVBoxLayout(ptop);
    auto* jog_group = new QGroupBox("[ Point to Point Jog Parameters ]", ptop);
    auto* jl = new QHBoxLayout(jog_group);
    auto* mode = new QGroupBox("Jog Mode", jog_group);
    mode->setObjectName("RGJogMode");
    auto* ml = new QVBoxLayout(mode);
    // Both buttons share the parent `mode`, which makes them exclusive in Qt: checking one clears
    // the other. That is why jog_mode() needs to ask just one of them and restore() to set just
    // one.
    ml->addWidget(jog_relative_ = new QRadioButton("Jog Relative", mode));
    ml->addWidget(jog_absolute_ = new QRadioButton("Jog Absolute", mode));
    jog_relative_->setObjectName("JogRelative");
    jog_absolute_->setObjectName("JogAbsolute");
    jog_relative_->setChecked(true);
    jl->addWidget(mode);
    auto* params = new QGroupBox("Jog Parameters", jog_group);
    auto* fl = new QGridLayout(params);
    // Each row carries the addresses of the member pointers for its edit and unit label. The loop
    // below creates the widgets and stores them through these addresses, so a new jog parameter
    // needs a row here as well as its use in the click handlers.
    const std::tuple<const char*, const char*, gui::TDblEdit**, QLabel**> jog_rows[] = {
        {"Acceleration {jac}:", "jac", &jac, &jac_unit},
        {"Velocity (jvl):", "jvl", &jvl, &jvl_unit},
        {"Target Velocity (jtvl):", "jtvl", &jtvl, &jtvl_unit},
        {"Position {tp}:", "tp", &tp, &tp_unit}};
    int row = 0;
    for (const auto& [caption, name, edit, unit] : jog_rows) {
        fl->addWidget(new QLabel(caption, params), row, 0);
        fl->addWidget(*edit = ValueEdit(params, name), row, 1);
        fl->addWidget(*unit = Label(params, (std::string(name) + "_unit").c_str()), row++, 2);
    }
    jl->addWidget(params, 1);
    pl->addWidget(jog_group);
    auto* jog_buttons = new QHBoxLayout;
    jog_buttons->addWidget(JogStart = Button(ptop, "JogStart", "Jog Start",
                                             "Runtime datas (jog parameters) are overwritten!"));
    jog_buttons->addWidget(JogBack = Button(ptop, "JogBack", "Jog Back",
                                            "Runtime datas (jog parameters) are overwritten!"));
    jog_buttons->addWidget(
        JogStop = Button(ptop, "JogStop", "Jog Stop", "Uses {sdec} System Parameter!"));
    // There is no position to go back to before a first jog; JogStartClick() stores one and
    // decides whether this button becomes available.
    JogBack->setEnabled(false);
    pl->addLayout(jog_buttons);
    GBROL->addTab(ptop, "Point to Point");

    auto* clr = new QWidget;
    clr->setObjectName("CLR");
    auto* cl = new QGridLayout(clr);
    auto* clg = new QGroupBox("[ Close Loop System Response Parameters ]", clr);
    auto* clgl = new QGridLayout(clg);
    clgl->addWidget(new QLabel("Distance:", clg), 0, 0);
    clgl->addWidget(distance = ValueEdit(clg, "distance"), 0, 1);
    clgl->addWidget(dist_unit = Label(clg, "dist_unit"), 0, 2);
    cl->addWidget(clg, 0, 0);
    cl->addWidget(CLStart = Button(clr, "CLStart", "Start"), 1, 0);
    GBROL->addTab(clr, "CL Response");

    auto* olr = new QWidget;
    // ConnectionChanged() finds this page by its object name to show or hide its tab, so the name
    // must stay the same in both places.
    olr->setObjectName("OLR");
    auto* ol = new QGridLayout(olr);
    auto* olg = new QGroupBox("[ Open Loop System Response Parameters ]", olr);
    auto* olgl = new QGridLayout(olg);
    olgl->addWidget(mcp_caption = Label(olg, "LBmcp", "Output Voltage {mcp}:"), 0, 0);
    olgl->addWidget(mcp = ValueEdit(olg, "mcp"), 0, 1);
    olgl->addWidget(mcp_unit = Label(olg, "mcp_unit", "V"), 0, 2);
    olgl->addWidget(new QLabel("Delay:", olg), 1, 0);
    olgl->addWidget(delay = ValueEdit(olg, "delay"), 1, 1);
    olgl->addWidget(new QLabel("sec", olg), 1, 2);
    ol->addWidget(olg, 0, 0, 1, 2);
    ol->addWidget(OLStart = Button(olr, "OLStart", "Start"), 1, 0);
    ol->addWidget(OLEnd = Button(olr, "OLEnd", "Reset {mcp} to zero"), 1, 1);
    GBROL->addTab(olr, "OL Response");

    auto* dig = new QWidget;
    // show_filter_page() looks the page up by this object name.
    dig->setObjectName("DigFilter");
    auto* dl = new QVBoxLayout(dig);
    auto* dg = new QGroupBox("[ Digital Filter Parameters ]", dig);
    auto* dgl = new QGridLayout(dg);
    // The order of these rows is fixed by ConnectionChanged(), which pairs filter_rows_[i] with
    // the i-th flag of its `shown` array. A row moved or inserted here must be moved or inserted
    // there too, or the wrong parameter is hidden.
    const std::tuple<const char*, const char*, const char*, gui::TDblEdit**> filter_rows[] = {
        {"kp", "LBkp", "Filter Parameter {kp}:", &kp},
        {"ki", "LBki", "Filter Parameter {ki}:", &ki},
        {"kd", "LBkd", "Filter Parameter {kd}:", &kd},
        {"kpl", "LBkpl", "Filter Parameter {kpl}:", &kpl},
        {"kfca", "LBkfca", "Forw. compens. accel. factor {kfca}:", &kfca},
        {"kfcv", "LBkfcv", "Forw. compens. vel. factor {kfcv}:", &kfcv}};
    row = 0;
    for (const auto& [name, label_name, caption, edit] : filter_rows) {
        QLabel* label = Label(dg, label_name, caption);
        dgl->addWidget(label, row, 0);
        dgl->addWidget(*edit = ValueEdit(dg, name), row++, 1);
        // The edit is kept together with its caption so that the two can be hidden as a pair.
        filter_rows_.emplace_back(*edit, label);
    }
    dl->addWidget(dg);
    auto* fb = new QHBoxLayout;
    fb->addWidget(UpdateFilter = Button(dig, "UpdateFilter", "Update Filter",
                                        "Runtime datas (filter parameters) are overwritten!"));
    fb->addWidget(UpdateSystemData = Button(dig, "UpdateSystemData", "Update System Data",
                                            "Transfer to System Datas Window"));
    fb->addWidget(GetfromSystemData = Button(dig, "GetfromSystemData", "Load Data from System",
                                             "Reread System Datas from System Datas"));
    dl->addLayout(fb);
    GBROL->addTab(dig, "Digital Filter");

    connect(OpenLoop, &QPushButton::clicked, this, &TChldMotion::OpenLoopClick);
    connect(CloseLoop, &QPushButton::clicked, this, &TChldMotion::CloseLoopClick);
    connect(ClearPos, &QPushButton::clicked, this, &TChldMotion::ClearPosClick);
    connect(JogStart, &QPushButton::clicked, this, &TChldMotion::JogStartClick);
    connect(JogStop, &QPushButton::clicked, this, &TChldMotion::JogStopClick);
    connect(JogBack, &QPushButton::clicked, this, &TChldMotion::JogBackClick);
    connect(OLStart, &QPushButton::clicked, this, &TChldMotion::OLStartClick);
    connect(OLEnd, &QPushButton::clicked, this, &TChldMotion::OLEndClick);
    connect(CLStart, &QPushButton::clicked, this, &TChldMotion::CLStartClick);
    connect(UpdateFilter, &QPushButton::clicked, this, &TChldMotion::UpdateFilterClick);
    connect(UpdateSystemData, &QPushButton::clicked, this, &TChldMotion::UpdateSystemDataClick);
    connect(GetfromSystemData, &QPushButton::clicked, this, &TChldMotion::GetfromSystemDataClick);
    connect(&Timer1, &QTimer::timeout, this, &TChldMotion::TimerTimer);
    Timer1.setObjectName("Timer");
    // Started last, when the buttons that TimerTimer() switches exist.
    Timer1.start();
}

// 0 stands for a relative jog and 1 for an absolute one. The same number is saved under "Item
// Index", so changing it would alter the meaning of saved desktops.
int TChldMotion::jog_mode() const {
    return jog_absolute_->isChecked() ? 1 : 0;
}

// The counterpart of restore(): the key texts and the list of edits must agree in both, since a
// key missing from the saved window silently falls back to its default there.
std::vector<std::pair<std::string, std::string>> TChldMotion::desktop_keys() const {
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Axis Number", std::to_string(axis_)},
        {"Page Index", std::to_string(GBROL->currentIndex())},
        {"Item Index", std::to_string(jog_mode())},
        {"Latch to Graphic", LatchToGraphic->isChecked() ? "1" : "0"}};
    for (gui::TDblEdit* e : {kp, ki, kd, kpl, kfca, kfcv, jac, jvl, jtvl, tp, mcp, delay, distance})
        keys.emplace_back(e->objectName().toStdString(), FormatIniFloat(e->GetDvalue()));
    return keys;
}

// Order matters here. The axis is selected before ConnectionChanged() fetches that axis's units
// and layout, and the page is chosen last because hiding the open loop tab in ConnectionChanged()
// can move the current page. The null sender keeps ConnectionChanged() from overwriting the values
// just restored.
void TChldMotion::restore(const DesktopWindow& w) {
    (w.key("Item Index", "0") == "1" ? jog_absolute_ : jog_relative_)->setChecked(true);
    LatchToGraphic->setChecked(w.key("Latch to Graphic", "1") != "0");
    for (gui::TDblEdit* e :
         {kp, ki, kd, kpl, kfca, kfcv, jac, jvl, jtvl, tp, mcp, delay, distance}) {
        const std::string text = w.key(e->objectName().toStdString(), "0");
        e->SetDvalue(QString::fromStdString(text).replace(',', '.').toDouble());
    }
    SelectAxis(nullptr, std::atoi(w.key("Axis Number", "0").c_str()));
    ConnectionChanged(nullptr);
    GBROL->setCurrentIndex(std::atoi(w.key("Page Index", "0").c_str()));
}

// Returns a reference into the session's system data, so UpdateSystemDataClick() changes that data
// directly. The index is clamped to the array: an axis_ of -1 would give record 0, and one past
// the end the last record.
wire::AXISCOM& TChldMotion::axiscom_records() {
    return session_.connection.SystemData
        .axiscom[static_cast<std::size_t>(std::clamp(axis_, 0, kMaxAxes - 1))];
}

// Fills the list form used by the loop, stop and jog calls: a count of 1, then the zero-based
// axis. With axis_ at 2 the list is {1, 2}.
void TChldMotion::axis_list(std::int32_t (&list)[2]) const {
    list[0] = 1;
    list[1] = axis_;
}

// The two arrays are matched by position, so they must keep the same order and length.
void TChldMotion::load_filter_values() {
    const wire::AXISCOM& a = axiscom_records();
    const double values[] = {a.kp, a.ki, a.kd, a.kpl, a.kfca, a.kfcv};
    gui::TDblEdit* edits[] = {kp, ki, kd, kpl, kfca, kfcv};
    for (int i = 0; i < 6; ++i) edits[i]->SetDvalue(values[i]);
}

// The sender decides how much is overwritten. The "MotionTools" menu item loads the filter and jog
// values from the system data and zeroes the remaining edits; the GetfromSystemData button reloads
// the filter values alone; with another sender, or null, the edits keep what the user typed.
// Units, button states and visible fields are refreshed in each case.
void TChldMotion::ConnectionChanged(QObject* sender) {
    AxisNrSelChange(nullptr);
    QAction* menu_item = frame_.action("MotionTools");
    // The test for a non-null sender is needed because frame_.action() can return null; without it
    // a null sender would then count as the menu item and wipe the restored values.
    const bool from_menu = sender && sender == menu_item;
    if (from_menu || sender == GetfromSystemData) load_filter_values();
    const wire::AXISCOM& a = axiscom_records();
    if (from_menu) {
        jac->SetDvalue(a.jac.val);
        jvl->SetDvalue(a.jvl.val);
        jtvl->SetDvalue(a.jtvl.val);
        for (gui::TDblEdit* e : {tp, mcp, delay, distance}) e->SetDvalue(0);
    }
    const MotionUnits u = MotionUnitLabels(a);
    jac_unit->setText(QString::fromStdString(u.jac));
    jvl_unit->setText(QString::fromStdString(u.jvl));
    jtvl_unit->setText(QString::fromStdString(u.jtvl));
    tp_unit->setText(QString::fromStdString(u.tp));
    dist_unit->setText(tp_unit->text());
    // JogStart and JogStop are not in this list because TimerTimer() switches them by the loop
    // state, and JogBack also depends on an earlier jog.
    for (QPushButton* b : {OpenLoop, CloseLoop, OLStart, OLEnd, CLStart, UpdateFilter, ClearPos})
        b->setEnabled(online());
    const MotionLayout l = MotionLayoutFor(axis_data().mt);
    mcp_caption->setText(l.mcp_caption);
    mcp_unit->setText(l.mcp_unit);
    // The page was a local variable of the constructor, so it is found by name and turned into a
    // tab index. The tab is hidden rather than removed, which keeps the saved "Page Index" numbers
    // stable.
    GBROL->setTabVisible(GBROL->indexOf(GBROL->findChild<QWidget*>("OLR")), l.ol_tab);
    // Same order as filter_rows in the constructor.
    const bool shown[] = {l.kp, l.ki, l.kd, l.kpl, l.kfca, l.kfcv};
    for (std::size_t i = 0; i < filter_rows_.size(); ++i) {
        filter_rows_[i].first->setVisible(shown[i]);
        filter_rows_[i].second->setVisible(shown[i]);
    }
}

// Reads the axis status on each tick and allows jogging just while the closed loop bit is set.
// JogBack is switched off here but not on: a closed loop alone does not mean that a start position
// has been stored.
void TChldMotion::TimerTimer() {
    if (!online()) return;
    wire::AxisRecord& r = record();
    calls_->record("rdaxst", handle(), &r);
    const bool closed = (r.axst & kAxstClosedLoop) != 0;
    JogStart->setEnabled(closed);
    JogStop->setEnabled(closed);
    if (!closed) JogBack->setEnabled(false);
}

void TChldMotion::OpenLoopClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("ol", handle(), list);
    // Done at once rather than left to the next tick of TimerTimer(), so a jog back cannot be
    // clicked in between.
    JogBack->setEnabled(false);
}

void TChldMotion::CloseLoopClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("cl", handle(), list);
    // A started program's word that this axis's loop is open no longer holds.
    if (auto* main = qobject_cast<QMainWindow*>(&frame_.FrameWidget()))
        LoopClosed(main->statusBar(), axis_);
}

void TChldMotion::JogStopClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("js", handle(), list);
}

// Sends the acceleration and the two velocities from the axis record, so callers fill the record
// first. The target tp is not written here; it travels with the record array handed to the jog
// call.
void TChldMotion::send_jog_values() {
    for (const char* name : {"wrjac", "wrjvl", "wrjtvl"}) calls_->record(name, handle(), &record());
}

// The position is read before anything is sent, so start_position is the point the axis leaves
// from. Then the edits go into the record, the parameters to the controller, and last the jog
// command, which relies on both.
void TChldMotion::JogStartClick() {
    if (!online()) return;
    wire::AxisRecord& r = record();
    calls_->record("rddp", handle(), &r);
    start_position = r.dp;
    r.jac = jac->GetDvalue();
    r.jvl = jvl->GetDvalue();
    r.jtvl = jtvl->GetDvalue();
    r.tp = tp->GetDvalue();
    send_jog_values();
    // The graph is latched before the jog command so that it is already set when the motion
    // begins.
    if (LatchToGraphic->isChecked()) SendLatchToGraphs(axis_, 0, 1);
    std::int32_t list[2];
    axis_list(list);
    const bool absolute = jog_mode() == 1;
    calls_->jog(absolute ? "ja" : "jr", handle(), list, session_.connection.Records.data());
    // Whether a way back is offered depends on the jog mode, the target and the position just
    // stored.
    JogBack->setEnabled(JogBackAfterStart(absolute, r.tp, start_position));
}

// The return is an absolute jog even after a relative one: if the start was at 1000 and the
// relative jog went 500 further, "ja" is sent with a target of 1000. Acceleration and velocities
// come from the edits as they are now, not as they were at the start. The button then goes off, so
// each start allows one return.
void TChldMotion::JogBackClick() {
    if (!online() || !JogBack->isEnabled()) return;
    wire::AxisRecord& r = record();
    r.jac = jac->GetDvalue();
    r.jvl = jvl->GetDvalue();
    r.jtvl = jtvl->GetDvalue();
    r.tp = start_position;
    send_jog_values();
    std::int32_t list[2];
    axis_list(list);
    calls_->jog("ja", handle(), list, session_.connection.Records.data());
    JogBack->setEnabled(false);
}

// The loop is opened before the step is sent, and the graph is latched between the two with the
// output value and mode 2. As the loop is open afterwards, JogBack is withdrawn.
void TChldMotion::OLStartClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("ol", handle(), list);
    const OpenLoopStepRecord step{axis_, delay->GetDvalue(), mcp->GetDvalue()};
    if (LatchToGraphic->isChecked()) SendLatchToGraphs(axis_, step.output, 2);
    calls_->olsr(handle(), &step);
    JogBack->setEnabled(false);
}

// Zeroing the output is simply another open loop step with the value 0, so the delay edit and the
// latch option apply to it as well. When offline the edit is still set to 0 although nothing is
// sent.
void TChldMotion::OLEndClick() {
    mcp->SetDvalue(0);
    OLStartClick();
}

// Closes the loop, latches the graph and then shifts the position in a single write, which
// produces the step. With dp read as 2000 and a distance of 50, 2050 is written; a negative
// distance steps the other way.
void TChldMotion::CLStartClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("cl", handle(), list);
    if (LatchToGraphic->isChecked()) SendLatchToGraphs(axis_, 0, 1);
    wire::AxisRecord& r = record();
    // Read immediately before the sum, so the step starts from the controller's current value and
    // not from an older one in the record.
    calls_->record("rddp", handle(), &r);
    r.dp = r.dp + distance->GetDvalue();
    calls_->record("wrdp", handle(), &r);
}

// The loop is opened first because the two values are zeroed by separate calls, and a closed loop
// could act on the state between them. It stays open afterwards; the user has to close it again
// before jogging.
void TChldMotion::ClearPosClick() {
    if (!online()) return;
    std::int32_t list[2];
    axis_list(list);
    calls_->list("ol", handle(), list);
    wire::AxisRecord& r = record();
    r.dp = 0;
    r.rp = 0;
    calls_->record("wrdp", handle(), &r);
    calls_->record("wrrp", handle(), &r);
    JogBack->setEnabled(false);
}

// Changes the running controller through the axis record and leaves the system data alone.
// UpdateSystemDataClick() does the reverse: it stores the edits in the system data, sends nothing
// and therefore also works offline.
void TChldMotion::UpdateFilterClick() {
    if (!online()) return;
    wire::AxisRecord& r = record();
    r.kp = kp->GetDvalue();
    r.ki = ki->GetDvalue();
    r.kd = kd->GetDvalue();
    r.kpl = kpl->GetDvalue();
    r.kfca = kfca->GetDvalue();
    r.kfcv = kfcv->GetDvalue();
    calls_->record("uf", handle(), &r);
}

void TChldMotion::UpdateSystemDataClick() {
    wire::AXISCOM& a = axiscom_records();
    a.kp = kp->GetDvalue();
    a.ki = ki->GetDvalue();
    a.kd = kd->GetDvalue();
    a.kpl = kpl->GetDvalue();
    a.kfca = kfca->GetDvalue();
    a.kfcv = kfcv->GetDvalue();
}

void TChldMotion::GetfromSystemDataClick() {
    // Passing the button as sender makes ConnectionChanged() reload the filter values and spare
    // the jog edits.
    ConnectionChanged(GetfromSystemData);
}

void TChldMotion::show_filter_page() {
    frame_.ActivateChild(this);
    GBROL->setCurrentWidget(GBROL->findChild<QWidget*>("DigFilter"));
}

// Passes a latch on to the graph windows of the axis and tells whether there was one. The limits
// come from this window's own axis, which is right because the callers here pass axis_; a caller
// with another axis would get limits that do not belong to it.
bool TChldMotion::SendLatchToGraphs(int axis, double value, int mode) {
    bool found = false;
    for (ChildWindow* c : frame_.ChildrenTopFirst()) {
        auto* g = qobject_cast<TChldGraph*>(c);
        if (!g || g->item() != axis) continue;
        // Just the topmost matching graph starts the latch; further graphs of the axis receive the
        // values alone.
        if (!found) g->LatchStartClick();
        found = true;
        const wire::AXISCOM& a = axiscom_records();
        g->LatchFromMotion(mode, value, EffectiveOutput(value, a.mcpcp, a.mcpcn), a.mcpcp, a.mcpcn);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
TResetDlg::TResetDlg(FrameServices& frame, QWidget* parent)
    : QDialog(parent), frame_(frame), calls_(MakeBoundAxisCalls(frame.session().binding)) {
    setObjectName("ResetDlg");
    setWindowTitle("Reset");
    auto* g = new QGridLayout(this);
    AxisNrSel = new QComboBox(this);
    AxisNrSel->setObjectName("AxisNrSel");
    sn = Label(this, "sn");
    g->addWidget(AxisNrSel, 0, 0);
    g->addWidget(sn, 0, 1);
    g->addWidget(ResetButton = Button(this, "ResetButton", "Reset System"), 1, 0);
    g->addWidget(ResetAxis = Button(this, "ResetAxis", "Reset Axis"), 1, 1);
    g->addWidget(Button1 = Button(this, "Button1", "Exit"), 2, 1);
    // activated() is emitted for a choice by the user and not for index changes made in code, so
    // rebuilding the list does not call the handler again.
    connect(AxisNrSel, &QComboBox::activated, this, &TResetDlg::AxisNrSelChange);
    connect(ResetButton, &QPushButton::clicked, this, &TResetDlg::ResetButtonClick);
    connect(ResetAxis, &QPushButton::clicked, this, &TResetDlg::ResetAxisClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

// The same dialog object is run again for each use of the menu item, so its axis list and buttons
// are brought up to date on each showing instead of in the constructor.
void TResetDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
}

void TResetDlg::FormActivate() {
    AxisNrSel->setCurrentIndex(0);
    AxisNrSelChange();
    const bool online = frame_.session().connection.ConnectionStatus == kOnline;
    ResetAxis->setEnabled(online);
    ResetButton->setEnabled(online);
}

// Rebuilds the list, as the number of axes may differ from the last connection. The index is read
// before clear() loses it, then clamped: an index of 5 with 4 axes becomes 3, shown as "4", and
// the -1 of an empty box becomes 0. At least one entry is offered even if no axes are reported.
void TResetDlg::AxisNrSelChange() {
    auto& c = frame_.session().connection;
    const int n = std::clamp(c.NumberOfAxes, 1, kMaxAxes);
    axis_ = std::clamp(AxisNrSel->currentIndex(), 0, n - 1);
    const QSignalBlocker block(AxisNrSel);
    AxisNrSel->clear();
    for (int i = 1; i <= n; ++i) AxisNrSel->addItem(QString::number(i));
    AxisNrSel->setCurrentIndex(axis_);
    const auto& name = c.SystemData.axis[static_cast<std::size_t>(axis_)].sn;
    // The name may fill its array without a terminating zero, so the length is bounded by the
    // array size.
    sn->setText(QString::fromLatin1(name, static_cast<qsizetype>(strnlen(name, sizeof name))));
}

// ConnectDone is cleared before the reset goes out, and the connection is set up again as the last
// step. In between the CNC task trace is stopped, if the frame has that action.
void TResetDlg::ResetButtonClick() {
    auto& c = frame_.session().connection;
    if (c.ConnectionStatus != kOnline) return frame_.session().dialogs.beep();
    c.ConnectDone = 0;
    calls_->rs(c.call_handle());
    if (QAction* stop_trace = frame_.action("StopTraceallCNCTasks")) stop_trace->trigger();
    frame_.ConnectController();
}

// Same sequence as for the whole system, but for the one selected axis and without stopping the
// trace.
void TResetDlg::ResetAxisClick() {
    auto& c = frame_.session().connection;
    if (c.ConnectionStatus != kOnline) return frame_.session().dialogs.beep();
    c.ConnectDone = 0;
    std::int32_t list[2] = {1, axis_};
    calls_->list("ra", c.call_handle(), list);
    frame_.ConnectController();
}

}  // namespace zmu::ide
