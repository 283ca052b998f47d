// The per-axis base of the online windows and the bit lamp.
#include <QComboBox>
#include <QLabel>
#include <QMdiSubWindow>

#include "zmu/ide/online_forms.h"

namespace zmu::ide {

// Provides the shared base of the windows that work on one axis, plus a small round lamp showing a
// single bit. The current axis is held in axis_ as an index from 0, while the combo box shows
// numbers from 1. A user's choice, SelectAxis and a connection change all end in AxisNrSelChange,
// which brings index, list and name label into agreement. Controller calls pass through call(),
// which does nothing offline and otherwise hands over the record of the current axis.
LampPanel::LampPanel(const QString& name, int tag, QWidget* parent) : QFrame(parent), tag_(tag) {
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(22, 22);
    shape_ = new QFrame(this);
    shape_->setGeometry(4, 4, 14, 14);
    show_bit(LampKind::input, false);
}

void LampPanel::show_bit(LampKind kind, bool set) {
    const Rgb c = LampColor(kind, set);
    const QColor color(c.r, c.g, c.b);
    // A new style sheet makes Qt restyle the widget, so an unchanged lamp returns here. lit_ is
    // compared too, which keeps it right even where both states share a colour.
    if (color == color_ && lit_ == set) return;
    lit_ = set;
    color_ = color;
    shape_->setStyleSheet(QString("background-color: %1; border-radius: 7px;").arg(color.name()));
}

AxisChild::AxisChild(FrameServices& frame, ChildKind kind, const char* name, const QString& caption)
    : ChildWindow(kind),
      frame_(frame),
      session_(frame.session()),
      calls_(MakeBoundAxisCalls(frame.session().binding)) {
    setObjectName(name);
    setWindowTitle(caption);
    AxisNrSel = new QComboBox(this);
    AxisNrSel->setObjectName("AxisNrSel");
    for (int i = 1; i <= kMaxAxes; ++i) AxisNrSel->addItem(QString::number(i));
    sn = new QLabel(this);
    sn->setObjectName("sn");
    sn->setMinimumWidth(90);
    // activated comes only from the user, so setCurrentIndex in the code below does not run the
    // handler a second time.
    connect(AxisNrSel, &QComboBox::activated, this, [this] { AxisNrSelChange(AxisNrSel); });
    Timer1.setObjectName("Timer1");
    Timer1.setInterval(50);
}

std::vector<std::pair<std::string, std::string>> AxisChild::desktop_keys() const {
    return {{"Axis Number", std::to_string(axis_)}};
}

bool AxisChild::online() const {
    return session_.connection.ConnectionStatus == kOnline;
}
void* AxisChild::handle() const {
    return session_.connection.call_handle();
}
int AxisChild::number_of_axes() const {
    // At least 1, so that the list is not empty and the highest index, count - 1, does not fall
    // below 0.
    return std::clamp(session_.connection.NumberOfAxes, 1, kMaxAxes);
}

wire::AxisRecord& AxisChild::record() {
    wire::AxisRecord& r =
        session_.connection.Records[static_cast<std::size_t>(std::clamp(axis_, 0, kMaxAxes - 1))];
    r.an = axis_;
    return r;
}

const sysdata::AXIS& AxisChild::axis_data() const {
    return session_.connection.SystemData
        .axis[static_cast<std::size_t>(std::clamp(axis_, 0, kMaxAxes - 1))];
}

const wire::AXISCOM& AxisChild::axiscom() const {
    return session_.connection.SystemData
        .axiscom[static_cast<std::size_t>(std::clamp(axis_, 0, kMaxAxes - 1))];
}

IoLayout AxisChild::io_layout() const {
    IoLayout l;
    l.model = session_.connection.ModelCode;
    // A project option counts only together with its controller model; left set for another model
    // it has no effect.
    l.print_option = l.model == 1 && session_.project.OptionQrix5200;
    l.kvu_option = (l.model == 4 || l.model == 32) && session_.project.OptionKvu;
    l.extended = session_.io_names.ExtendedIoLayout;
    return l;
}

bool AxisChild::ethercat() const {
    return IsEtherCatAxis(axis_data().mt);
}

void AxisChild::close_window() {
    Timer1.stop();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void AxisChild::call(const char* name) {
    if (online()) calls_->record(name, handle(), &record());
}

void AxisChild::SelectAxis(QObject* sender, int axis) {
    axis_ = axis;
    // strnlen stops at the end of the field, so a name that fills it without a terminating zero is
    // still read within bounds.
    sn->setText(QString::fromLatin1(
        axis_data().sn, static_cast<qsizetype>(strnlen(axis_data().sn, sizeof axis_data().sn))));
    // AxisNrSelChange reads the axis back from the box, so the box has to be set first.
    AxisNrSel->setCurrentIndex(axis);
    AxisNrSelChange(sender);
}

void AxisChild::AxisNrSelChange(QObject* sender) {
    axis_ = std::max(AxisNrSel->currentIndex(), 0);
    const QSignalBlocker block(AxisNrSel);
    AxisNrSel->clear();
    for (int i = 1; i <= number_of_axes(); ++i) AxisNrSel->addItem(QString::number(i));
    // With axis_ at 5 and a controller of 4 axes, the list is rebuilt as 1 to 4, axis_ becomes 3
    // and the box shows "4".
    axis_ = std::min(axis_, number_of_axes() - 1);
    AxisNrSel->setCurrentIndex(axis_);
    sn->setText(QString::fromLatin1(
        axis_data().sn, static_cast<qsizetype>(strnlen(axis_data().sn, sizeof axis_data().sn))));
    // The null sender ends the recursion: ConnectionChanged calls back with nullptr, and that
    // second pass stops here.
    if (sender) ConnectionChanged(nullptr);
}

void AxisChild::ConnectionChanged(QObject*) {
    AxisNrSelChange(nullptr);
}

}  // namespace zmu::ide
