// "Current Amplifier Filter Design": gain and cut-off frequency from a measured velocity ramp,
// the filter handed to the motion tools of the axis.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSlider>

#include "zmu/gui/controls.h"
#include "zmu/ide/online_forms.h"

namespace zmu::ide {

// Turns the ramp measured in a graph window into a gain and a cut-off frequency, and those into
// filter values for a motion window. Showing the dialog runs FormShow, which reads the attached
// graph's measurement and writes gain and cut-off back into the graph. The slider changes the
// cut-off alone. OK looks up the motion window of the same axis, and the graph window then passes
// it to ApplyFilterDesign. The results live in the graph and not in the dialog, so a graph must be
// attached before the dialog is shown.
TfoFilterDesign::TfoFilterDesign(FrameServices& frame, QWidget* parent)
    : QDialog(parent), frame_(frame) {
    setObjectName("foFilterDesign");
    setWindowTitle("Current Amplifier Filter Design");
    auto* g = new QGridLayout(this);
    cbDA16bit = new QCheckBox("D/A Port 16 Bit", this);
    cbDA16bit->setObjectName("cbDA16bit");
    cbDA16bit->setChecked(true);
    tbGrenzfrequenz = new QSlider(Qt::Horizontal, this);
    tbGrenzfrequenz->setObjectName("tbGrenzfrequenz");
    tbGrenzfrequenz->setRange(kCutoffTrackMin, kCutoffTrackMax);
    tbGrenzfrequenz->setTickInterval(100);
    tbGrenzfrequenz->setTickPosition(QSlider::TicksBelow);
    tbGrenzfrequenz->setValue(kCutoffTrackStart);
    aeFg = new QLineEdit(this);
    aeFg->setObjectName("aeFg");
    aeFg->setAlignment(Qt::AlignRight);
    // The field is output of the slider: tbGrenzfrequenzChange writes it and then reads it back as
    // the number to use.
    aeFg->setReadOnly(true);
    auto label = [this](const char* name) {
        auto* l = new QLabel("---", this);
        l->setObjectName(name);
        return l;
    };
    laAccel = label("laAccel");
    laAccelUU = label("laAccelUU");
    laHyst = label("laHyst");
    auto button = [this](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        if (hint) b->setToolTip(hint);
        return b;
    };
    bbCancel = button("bbCancel", "Cancel", "Close Window");
    bbOk = button("bbOk", "OK", "Calculate Filter Parameters");
    buP1 = button("buP1", "P1", nullptr);
    buP2 = button("buP2", "P2", nullptr);
    buP1->setEnabled(false);
    buP2->setEnabled(false);
    g->addWidget(new QLabel("Acceleration:", this), 0, 0);
    g->addWidget(laAccel, 0, 1);
    g->addWidget(laAccelUU, 1, 1);
    g->addWidget(new QLabel("Hysteresis:", this), 2, 0);
    g->addWidget(laHyst, 2, 1);
    g->addWidget(cbDA16bit, 3, 0, 1, 2);
    g->addWidget(new QLabel("Cut-off frequency [Hz]:", this), 4, 0);
    g->addWidget(aeFg, 4, 1);
    g->addWidget(tbGrenzfrequenz, 5, 0, 1, 2);
    g->addWidget(buP1, 6, 0);
    g->addWidget(buP2, 6, 1);
    g->addWidget(bbOk, 7, 0);
    g->addWidget(bbCancel, 7, 1);
    // The port width enters the gain, so a click repeats the whole calculation. The clicked signal
    // isn't sent by setChecked, so setting the default above starts nothing.
    connect(cbDA16bit, &QCheckBox::clicked, this, &TfoFilterDesign::FormShow);
    // Connected after the slider got its start value, which therefore sends no change; FormShow
    // calls the handler itself to bring the field and the graph up to date.
    connect(tbGrenzfrequenz, &QSlider::valueChanged, this, &TfoFilterDesign::tbGrenzfrequenzChange);
    connect(bbOk, &QPushButton::clicked, this, &TfoFilterDesign::bbOkClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfoFilterDesign::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Calculated at show time and not in the constructor, because the graph is attached later and
    // its measurement may differ from one showing to the next.
    FormShow();
}

void TfoFilterDesign::FormShow() {
    if (!graph_) return;
    // Keeps the index inside the per-axis arrays read below: an item of -1 becomes 0, and one past
    // the end becomes kMaxAxes - 1.
    const int axis = std::clamp(graph_->item(), 0, kMaxAxes - 1);
    const auto& sd = frame_.session().connection.SystemData;
    const wire::AXISCOM& a = sd.axiscom[static_cast<std::size_t>(axis)];
    const std::int32_t mt = sd.axis[static_cast<std::size_t>(axis)].mt;
    // The calculation takes the graph's state as part of the measurement and returns the state
    // that follows, which is stored back below so that graph and dialog stay in step.
    graph_->measurement.state = graph_->State;
    const FilterDesignResult r =
        DesignFromStep(graph_->measurement, cbDA16bit->isChecked(), mt, a.mcpcp, a.mcpcn,
                       graph_->CB_y->currentText().toStdString());
    graph_->State = r.state_after;
    laAccel->setText(QString::fromStdString(r.accel_text));
    graph_->accel_user = r.accel_user;
    laAccelUU->setText(QString::fromStdString(r.accel_user_text));
    // An out-of-phase system still yields a gain, which is stored and followed by a warning, while
    // OK stays disabled unless ok_enabled is set. With neither flag the graph keeps its earlier
    // gain and cut-off.
    const bool gain_known = r.ok_enabled || r.out_of_phase;
    bbOk->setEnabled(r.ok_enabled);
    if (!gain_known) return;
    graph_->gain = r.gain;
    // Called directly because the slider hasn't moved and sends no signal, yet the graph needs the
    // cut-off that belongs to the present position.
    tbGrenzfrequenzChange();
    if (r.out_of_phase)
        frame_.session().dialogs.message_box("Warning", "System is out of phase!",
                                             gui::MsgIcon::warning);
}

void TfoFilterDesign::tbGrenzfrequenzChange() {
    const std::string text = CutoffText(CutoffFrequency(tbGrenzfrequenz->value()));
    aeFg->setText(QString::fromStdString(text));
    if (graph_) graph_->cutoff = aeFg->text().toDouble();
}

void TfoFilterDesign::bbOkClick() {
    // Cleared first, so that a window found in an earlier run can't be used again. The search runs
    // from the top and takes the first motion window of the graph's axis; with none the dialog is
    // still accepted and the caller has to test motion().
    motion_ = nullptr;
    for (ChildWindow* c : frame_.ChildrenTopFirst()) {
        auto* m = qobject_cast<TChldMotion*>(c);
        if (m && graph_ && m->item() == graph_->item()) {
            motion_ = m;
            break;
        }
    }
    accept();
}

// Static and independent of the dialog's fields: gain, cut-off and dt come from the graph, which
// must hold a finished measurement. The six results are put into the motion window's edit fields,
// on a page brought to view first.
void TfoFilterDesign::ApplyFilterDesign(TChldMotion* motion, TChldGraph* graph) {
    motion->show_filter_page();
    const FilterValues v = DesignFilter(graph->gain, graph->cutoff, graph->dt);
    motion->kfca->SetDvalue(v.kfca);
    motion->kp->SetDvalue(v.kp);
    motion->kd->SetDvalue(v.kd);
    motion->ki->SetDvalue(v.ki);
    motion->kpl->SetDvalue(v.kpl);
    motion->kfcv->SetDvalue(v.kfcv);
}

}  // namespace zmu::ide
