// The system-data editor window: one widget per control of the core editor, under the control's
// name; every change goes to the core and the whole form is shown again from it.
#include "zmu/ide/sysdata_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "zmu/gui/controls.h"
#include "zmu/ide/editor_forms.h"

namespace zmu::ide {
namespace {

using sysdat::ControlKind;

// The core's strings hold one Latin-1 byte per character, so they must not go through
// fromStdString, which expects UTF-8. store_from converts back with toLatin1.
QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The switch and jumper pictures of the board pages: an ON row and an OFF row per switch, the
// active position red.
class SwitchPicture : public QWidget {
  public:
    SwitchPicture(const char* name, const char* title, QWidget* parent)
        : QWidget(parent), title_(title) {
        setObjectName(name);
        setMinimumSize(220, 80);
    }
    // Chooses between two modes. With jumper below 0 the flags in on are drawn as switches; with 0
    // or more the flags are ignored and jumper is the 1-based position to mark, where 0 marks
    // none.
    void set(std::vector<bool> on, int jumper = -1) {
        on_ = std::move(on);
        jumper_ = jumper;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(4, 14, title_);
        // A jumper picture has six positions, while a switch picture has as many as flags were
        // given, so it stays empty until set is called.
        const int n = jumper_ >= 0 ? 6 : static_cast<int>(on_.size());
        for (int i = 0; i < n; ++i) {
            const int x = 30 + i * 28;
            // The jumper number is 1-based and i is 0-based: jumper 3 marks i = 2, drawn at x = 30
            // + 2 * 28 = 86 with the caption 3.
            const bool on = jumper_ >= 0 ? jumper_ == i + 1 : on_[static_cast<std::size_t>(i)];
            p.setBrush(on ? Qt::red : Qt::lightGray);
            p.drawRect(x, 22, 18, 18);
            // For a switch the lower box is the opposite of the upper one, so exactly one of the
            // two is red. For a jumper the lower row stays grey, and the ON and OFF captions are
            // left out below.
            p.setBrush(on || jumper_ >= 0 ? Qt::lightGray : Qt::red);
            p.drawRect(x, 44, 18, 18);
            p.drawText(x + 5, 76, QString::number(i + 1));
        }
        if (jumper_ < 0) {
            p.drawText(2, 36, "ON");
            p.drawText(2, 58, "OFF");
        }
    }

  private:
    QString title_;
    std::vector<bool> on_;
    int jumper_ = -1;
};

// Ties the name of a row's first control to the label text shown left of it.
struct CaptionRow {
    const char* name;
    const char* caption;
};
// Labels of the rows (the first control of a row names it).
constexpr CaptionRow kCaptions[] = {
    {"AxisNamen", "Axis-Name {sn}:"},
    {"mt", "Motor-Type {mt}:"},
    {"at", "Axis-Type {at}:"},
    {"cbNoRangeLimit", ""},
    {"prdu", "Position Register display unit:"},
    {"dispprec", "Display precision:"},
    {"slsp", "Encoder-Slits or Step-Pulses {slsp}:"},
    {"gf", "Gear Factor {gf}:"},
    {"zo0", "Zero Offsets {zo}"},
    {"zo1", ""},
    {"zo2", ""},
    {"zo3", ""},
    {"zo4", ""},
    {"mpe", "Maximum position error {mpe}:"},
    {"sll", "Software limit left side {sll}:"},
    {"slr", "Software limit right side {slr}:"},
    {"ipw", "In position window {ipw}:"},
    {"jac", "Maximum jog acceleration {jac}:"},
    {"jvl", "Maximum jog velocity {jvl}:"},
    {"jtvl", "Jog target velocity {jtvl}:"},
    {"hac", "Maximum home acceleration {hac}:"},
    {"hvl", "Maximum home velocity {hvl}:"},
    {"sdec", "Stop deceleration {sdec}:"},
    {"kpSrv", "Filter Parameter {kp}:"},
    {"ki", "Filter Parameter {ki}:"},
    {"kd", "Filter Parameter {kd}:"},
    {"kpl", "Filter Parameter {kpl}:"},
    {"kfca", "Forward compensation accel. factor {kfca}:"},
    {"kfcv", "Forward compensation vel. factor {kfcv}:"},
    {"mcpmax", "Maximum output voltage [V] {mcpmax}:"},
    {"mcpmin", "Minimum output voltage [V] {mcpmin}:"},
    {"mcpcp", "Compensation positive voltage [V] {mcpcp}:"},
    {"mcpcn", "Compensation negative voltage [V] {mcpcn}:"},
    {"invmotcomSrv", "Invert motor command:"},
    {"invcntdirSrv", "Invert count direction:"},
    {"ndxpolSrv", "Polarity of index pulse:"},
    {"kpStp", "Filter Parameter {kp}:"},
    {"ssvl", "Start/Stop velocity {ssvl}:"},
    {"mcpmaxStp", "Maximum pos. output freq. [200 kHz] {mcpmax}:"},
    {"mcpminStp", "Maximum neg. output freq. [200 kHz] {mcpmin}:"},
    {"invmotcomStp", "Invert motor command:"},
    {"invcntdirStp", "Invert count direction:"},
    {"useenc", "Use encoder for position feed back:"},
    {"ndxpolStp", "Polarity of index pulse:"},
    {"kplECcsp", "Filter Parameter {kpl}:"},
    {"kfcaECcsp", "Forward compensation accel. factor {kfca}:"},
    {"kfcvECcsp", "Forward compensation vel. factor {kfcv}:"},
    {"kpECcsv", "Filter Parameter {kp}:"},
    {"kfcvECcsv", "Forward compensation vel. factor {kfcv}:"},
    {"mcpmaxECcsv", "Maximum velocity {mcpmax}:"},
    {"mcpminECcsv", "Minimum velocity {mcpmin}:"},
    {"kpECcst", "Filter Parameter {kp}:"},
    {"kiECcst", "Filter Parameter {ki}:"},
    {"kdECcst", "Filter Parameter {kd}:"},
    {"kplECcst", "Filter Parameter {kpl}:"},
    {"kfcaECcst", "Forward compensation accel. factor {kfca}:"},
    {"kfcvECcst", "Forward compensation vel. factor {kfcv}:"},
    {"mcpmaxECcst", "Maximum output value [dig] {mcpmax}:"},
    {"mcpminECcst", "Minimum output value [dig] {mcpmin}:"},
    {"mcpcpECcst", "Compensation positive value [dig] {mcpcp}:"},
    {"mcpcnECcst", "Compensation negative value [dig] {mcpcn}:"},
    {"invmotcomECcst", "Invert motor command:"},
    {"invcntdirECcst", "Invert count direction:"},
    {"ndxpolECcst", "Polarity of index pulse:"},
    {"ECSimReferenceAxis", "Reference Axis:"},
    {"BaseAdressZMU7T", "Base adress (hex):"},
    {"MasterBoardZMU7T", "Master Board (PC-Link):"},
    {"BaseAdressZMU9", "Base adress (hex):"},
    {"MasterBoardZMU9", "Master Board (PC-Link):"},
    {"HardwareInterrupt", "Hardware interrupt:"},
};

// A row listed with an empty caption gets a blank label, whereas a name that is not listed is
// returned itself and so appears in the form. A new control therefore needs an entry in kCaptions
// to get readable text.
std::string caption_of(const std::string& name) {
    for (const CaptionRow& r : kCaptions)
        if (name == r.name) return r.caption;
    return name;
}

}  // namespace

TChldSystemData::TChldSystemData(FrameServices& frame, QWidget* parent)
    : ChildWindow(ChildKind::system_data, parent),
      frame_(frame),
      editor_(frame.session().dialogs, frame.session().connection.SystemData,
              &frame.session().io_names) {
    // The order matters: the file name must be in the editor before the load, because the axis
    // count depends on whether that name is the project's own system file. The load also builds
    // the widgets, so the window is complete when the constructor returns.
    setObjectName("ChldSystemData");
    project_system_file = ProjectSystemFileOf(frame_.session());
    editor_.FileName = project_system_file;
    LoadSystemDataIntoEditor(false);
}

// The first option counts only while the connected model is the ZMU-7T; on another model it is
// passed as false even if the project has it set.
sysdat::EditorOptions TChldSystemData::options() const {
    const auto& p = frame_.session().project;
    const auto m = frame_.session().connection.ModelCode;
    return {p.OptionQrix5200 && m == sysdata::kModelZmu7T, p.OptionKvu,
            frame_.session().io_names.ExtendedIoLayout};
}

// Fills the editor either from the data the connection already holds or, with from_file, from the
// file named in editor_.FileName, which the caller must set beforehand. Except for a missing local
// file, the widgets are then built anew, even if reading failed.
void TChldSystemData::LoadSystemDataIntoEditor(bool from_file) {
    auto& c = frame_.session().connection;
    editor_.SetOptions(options());
    // The project's file is shown with the axes the controller reports. Another file may belong to
    // a different controller, so the maximum is offered for it.
    editor_.SetAxisCount(IsProjectSystemFile() ? c.NumberOfAxes : sysdat::kMaxAxesShown);
    if (!from_file) {
        editor_.Load(c.SystemData, c.ModelCode);
    } else {
        const bool local = !c.WebMode || frame_.session().project.LocalFileSystem;
        // Only a file on the local disk can be checked in advance. The return comes before
        // build(), so the widgets and the loaded data stay as they were, though FileName already
        // holds the new name.
        if (local && !std::filesystem::exists(editor_.FileName)) {
            frame_.session().dialogs.beep();
            return;
        }
        // A name beginning with '/' of a web-service project lies on the controller.
        const bool remote = !local && !editor_.FileName.empty() && editor_.FileName[0] == '/';
        sysdata::SystemData data{};
        // The handle decides where the file is read: the connection's handle for a file on the
        // controller, null for a local one. The model comes from the file's own header, as it may
        // differ from that of the connected controller.
        if (c.api().LoadSystemData(remote ? c.handle : nullptr, editor_.FileName, data))
            editor_.Load(data, sysdata::ModelFromSysfileHeader(data.header));
        else
            editor_.LoadFailed();
    }
    build();
    ShowFormatCaption();
}

// Over web services without a local file system the project's file is the one named by
// SysFileNameX, otherwise SystemFileName. The menu command uses the same rule to find an editor
// that is already open, so both must agree.
std::string TChldSystemData::ProjectSystemFileOf(const IdeSession& s) {
    return !s.connection.WebMode || s.project.LocalFileSystem ? s.project.SystemFileName
                                                              : s.project.SysFileNameX;
}

bool TChldSystemData::IsProjectSystemFile() const {
    return sysdat::IsProjectSystemFile(editor_, project_system_file);
}

// The title depends on the editor's file and data, so it has to be set again after either changes.
// The enclosing widget, if there is one, gets the same text.
void TChldSystemData::ShowFormatCaption() {
    setWindowTitle(QString::fromStdString(editor_.FormatCaption()));
    if (parentWidget()) parentWidget()->setWindowTitle(windowTitle());
}

// Returns the inner widget, whose form layout add_row fills, but registers the scroll area under
// the page's name. Code that starts from widgets_ must therefore go through widget() to reach the
// form. The name must also be a control of the editor, since refresh asks that control whether the
// tab is visible.
QWidget* TChldSystemData::page(const char* name, const char* caption) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    form->setVerticalSpacing(2);
    scroll->setWidget(inner);
    PageControl->addTab(scroll, caption);
    widgets_[name] = scroll;
    return inner;
}

// Creates the widget that fits the control's kind, connects it and enters it in widgets_, where
// refresh and store_from find it by name. The widget has no parent yet; the layout it is added to
// gives it one.
QWidget* TChldSystemData::make(const std::string& name) {
    const sysdat::ControlValue& v = editor_.control(name);
    const QString qname = QString::fromStdString(name);
    QWidget* w = nullptr;
    switch (v.kind) {
        case ControlKind::combo: {
            auto* b = new QComboBox;
            // activated, like clicked and textEdited below, is emitted for user input only and not
            // when refresh sets a value, so filling the form does not run the handlers.
            connect(b, &QComboBox::activated, this, [this, name] { changed(name); });
            w = b;
            break;
        }
        case ControlKind::check: {
            // Checkboxes inside a row get a short text of their own, for example "Inv" for INV3
            // and "Set" for IS3. The others are described by the row's label and stay without
            // text.
            auto* b = new QCheckBox(name == "cbINVHWL"        ? "Inv. hardware latch"
                                    : name.starts_with("INV") ? "Inv"
                                    : name.starts_with("IS")  ? "Set"
                                                              : "");
            if (name == "cbNoRangeLimit") {
                b->setText("No Range Limitation");
                b->setToolTip("Range Limitation to one revolution");
            }
            connect(b, &QCheckBox::clicked, this, [this, name] { changed(name); });
            w = b;
            break;
        }
        case ControlKind::number: {
            auto* e = new gui::TDblEdit;
            e->SetEditMask("0.00000000E+00");
            // textChanged also fires when refresh sets the number, hence the test of refreshing_.
            // The value is only stored, without going through changed(), so no refresh rewrites
            // the field while a number is being typed.
            connect(e, &QLineEdit::textChanged, this, [this, name] {
                if (!refreshing_) store_from(name);
            });
            w = e;
            break;
        }
        case ControlKind::text: {
            auto* e = new QLineEdit;
            e->setMaxLength(11);
            connect(e, &QLineEdit::textEdited, this, [this, name] { changed(name); });
            w = e;
            break;
        }
        case ControlKind::label:
            w = new QLabel;
            break;
    }
    w->setObjectName(qname);
    widgets_[name] = w;
    return w;
}

// Adds one form row with the given controls side by side. The first one must be present in the
// list, as it names the row in rows_ and so decides about the visibility of the whole line.
void TChldSystemData::add_row(QWidget* page, const std::string& label,
                              const std::vector<std::string>& controls) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // Names the editor does not know are skipped. The separators that follow go in at index 2,
    // between the second and third widget: jac, jac_uden, "/", jac_unum. A row such as sll,
    // sll_uden, sll_swt has three controls but gets none, because the last is no unit.
    for (const std::string& c : controls)
        if (editor_.has_control(c)) h->addWidget(make(c));
    // "per" before the numerator unit of the encoder and gear rows, "/" before a time unit.
    if (controls.size() == 3 && (controls[2] == "essp_unum" || controls[2] == "gf_unum"))
        h->insertWidget(2, new QLabel("per"));
    else if (controls.size() == 3 && controls[2].ends_with("_unum"))
        h->insertWidget(2, new QLabel("/"));
    // The channel name fields get a minimum width so that the boxes behind them line up. Their
    // widget is used directly here, so the first control of such a row has to exist in the editor.
    if (controls[0].starts_with("Input") || controls[0].starts_with("Output") ||
        controls[0] == "IndexInput")
        widgets_[controls[0]]->setMinimumWidth(60);
    h->addStretch();
    // The cast relies on page being a widget returned by page(), which always gives it a form
    // layout.
    auto* form = static_cast<QFormLayout*>(page->layout());
    auto* text = new QLabel(latin1(label));
    form->addRow(text, row);
    rows_[controls[0]] = row;
    // The label is kept under the row's name plus "#label", so that refresh can hide it together
    // with the row; hiding only the row would leave the text standing.
    rows_[controls[0] + "#label"] = text;
}

// Discards the whole content of the window and creates it again from the editor's present
// controls. The widgets are deleted at once, so this must not be called from a signal of one of
// them; a handler uses refresh() instead.
void TChldSystemData::build() {
    const QObjectList old = children();  // a copy: deleting a child changes the list
    for (QObject* child : old)
        if (child->isWidgetType()) delete child;
    // A widget accepts only one layout, so the old one must be gone before the new one is
    // installed below.
    delete layout();
    // Both maps hold plain pointers to the widgets just deleted and must be emptied before make
    // and add_row fill them again.
    widgets_.clear();
    rows_.clear();
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 0);
    auto* sel = new QGroupBox("Axis Selection");
    sel->setObjectName("AxisSelection");
    auto* sl = new QHBoxLayout(sel);
    sl->addWidget(new QLabel("By Number:"));
    sl->addWidget(make("AxisNrSel"));
    sl->addWidget(new QLabel("By Name:"));
    sl->addWidget(make("AxisNameSel"));
    sl->addStretch();
    top->addWidget(sel);
    // The tab widget has to exist before the build_ methods run, because page() adds its tabs to
    // it.
    PageControl = new QTabWidget;
    PageControl->setObjectName("PageControl");
    top->addWidget(PageControl, 1);
    // The page the user chose stays the active one through later refreshes (a save, a
    // reconnect); the refresh's own page changes are not the user's choice.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) {
        // The index is -1 when no page is left, and widget(-1) would give a null pointer.
        if (!refreshing_ && i >= 0)
            editor_.ActivePage = PageControl->widget(i)->objectName().toStdString();
    });
    StatusBar = new QStatusBar;
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    status_panel_ = new QLabel;
    status_panel_->setObjectName("StatusPanel0");
    status_panel_->setMinimumWidth(500);
    auto* panel1 = new QLabel;
    panel1->setObjectName("StatusPanel1");
    panel1->setMinimumWidth(50);
    StatusBar->addWidget(status_panel_, 1);
    StatusBar->addWidget(panel1);
    top->addWidget(StatusBar);
    build_parameter_pages();
    build_io_pages();
    build_board_pages();
    // Comes last, since it needs all pages and the three switch pictures to exist. Until then the
    // widgets carry no values and nothing is hidden.
    refresh();
}

// Creates the rows for all motor types at once; refresh later shows only the tabs the editor marks
// visible. A change of the motor type thus needs no new widgets.
void TChldSystemData::build_parameter_pages() {
    QWidget* p = page("AxisParameters", "Axis specific parameters");
    for (const char* n : {"AxisNamen", "mt", "at", "cbNoRangeLimit", "prdu", "dispprec"})
        add_row(p, caption_of(n), {n});
    // The encoder and gear rows list the _uden unit first and the _unum unit last, which add_row
    // joins with "per".
    add_row(p, caption_of("slsp"), {"slsp", "essp_uden", "essp_unum"});
    add_row(p, caption_of("gf"), {"gf", "gf_uden", "gf_unum"});
    add_row(p, caption_of("zo0"), {"zo0", "zo01234_uden"});
    for (const char* n : {"zo1", "zo2", "zo3", "zo4"}) add_row(p, "", {n});

    p = page("MotionParameters", "Motion parameters");
    add_row(p, caption_of("mpe"), {"mpe", "mpe_uden"});
    add_row(p, caption_of("sll"), {"sll", "sll_uden", "sll_swt"});
    add_row(p, caption_of("slr"), {"slr", "slr_uden", "slr_swt"});
    add_row(p, caption_of("ipw"), {"ipw", "ipw_uden"});
    for (const char* n : {"jac", "jvl", "jtvl", "hac", "hvl", "sdec"})
        add_row(p, caption_of(n), {n, std::string(n) + "_uden", std::string(n) + "_unum"});

    // Pairs the name of each tab with the page value that the editor's field map gives its rows,
    // so a motor page takes its rows from that map and not from a list written here.
    const std::pair<const char*, sysdat::MotorPage> motor_pages[] = {
        {"MotorParametersServo", sysdat::MotorPage::servo},
        {"MotorParametersStepper", sysdat::MotorPage::stepper},
        {"MotorParametersECcsp", sysdat::MotorPage::csp},
        {"MotorParametersECcsv", sysdat::MotorPage::csv},
        {"MotorParametersECcst", sysdat::MotorPage::cst},
        {"MotorParametersECsim", sysdat::MotorPage::sim}};
    for (const auto& [name, mp] : motor_pages) {
        p = page(name, mp == sysdat::MotorPage::sim ? "Motor specific Parameters"
                                                    : "Motor specific parameters");
        for (const sysdat::FieldRow& r : editor_.field_map()) {
            // Unit controls have entries of their own in the map but belong in the row of their
            // value. Without this test they would get separate rows, and their widgets would
            // replace the earlier ones in widgets_.
            if (r.page != mp || r.name.ends_with("_uden") || r.name.ends_with("_unum")) continue;
            if (r.name == "ssvl")
                add_row(p, caption_of("ssvl"), {"ssvl", "ssvl_uden", "ssvl_unum"});
            else
                add_row(p, caption_of(r.name), {r.name});
        }
    }
    // The loop above creates only rows that the field map lists. If kpStp was not among them, its
    // row is added here, to the inner widget of the stepper page, because add_row needs the form
    // and widgets_ holds the scroll area.
    if (!editor_.has_control("kpStp") || !rows_.count("kpStp")) {
        // kpStp exists on every model; its row shows for ZMU-7T and ZMU-9 only.
        add_row(static_cast<QScrollArea*>(widgets_["MotorParametersStepper"])->widget(),
                caption_of("kpStp"), {"kpStp"});
    }
}

// The control names are put together from a prefix and a channel number starting at 0: Input0,
// SFI0 and INV0 make the first input row, Output11, SFO11 and IS11 the last output row. They must
// match the names used by the editor, as add_row leaves out a control it cannot find.
void TChldSystemData::build_io_pages() {
    QWidget* p = page("DigInputsPage", "Dig. Inputs");
    for (int k = 0; k < 24; ++k) {
        const std::string n = std::to_string(k);
        add_row(p, "Input " + n + ":", {"Input" + n, "SFI" + n, "INV" + n});
    }
    add_row(p, "Index:", {"IndexInput", "SFNDX", "INVNDX", "cbINVHWL"});
    p = page("DigOutputsPage", "Dig. Outputs");
    for (int k = 0; k < 12; ++k) {
        const std::string n = std::to_string(k);
        add_row(p, "Output " + n + ":", {"Output" + n, "SFO" + n, "IS" + n});
    }
}

// The switch pictures are not controls of the editor and are not entered in widgets_. refresh
// reaches them through switches_, whose order is fixed: 0 for S1 of the ZMU-7T, 1 for S1 of the
// ZMU-9, 2 for J6 of the ZMU-9.
void TChldSystemData::build_board_pages() {
    QWidget* p = page("BoardParametersZMU7T", "Board parameters");
    add_row(p, caption_of("BaseAdressZMU7T"), {"BaseAdressZMU7T"});
    add_row(p, caption_of("MasterBoardZMU7T"), {"MasterBoardZMU7T"});
    switches_[0] = new SwitchPicture("S1ZMU7T", "S1 [1..5]", p);
    static_cast<QFormLayout*>(p->layout())->addRow(switches_[0]);
    p = page("BoardParametersZMU9", "Board parameters");
    add_row(p, caption_of("BaseAdressZMU9"), {"BaseAdressZMU9"});
    add_row(p, caption_of("MasterBoardZMU9"), {"MasterBoardZMU9"});
    add_row(p, caption_of("HardwareInterrupt"), {"HardwareInterrupt"});
    switches_[1] = new SwitchPicture("S1ZMU9", "S1 [1..6]", p);
    switches_[2] = new SwitchPicture("J6ZMU9", "J6 [1..6]", p);
    static_cast<QFormLayout*>(p->layout())->addRow(switches_[1]);
    static_cast<QFormLayout*>(p->layout())->addRow(switches_[2]);
}

// Writes the complete state of the editor into the widgets: values, enabling, visibility, active
// page, pictures and status text. refreshing_ is true throughout, so signals caused by this are
// not taken for user input. A return added in between would have to reset the flag, or later input
// would be ignored.
void TChldSystemData::refresh() {
    refreshing_ = true;
    for (auto& [name, w] : widgets_) {
        if (!editor_.has_control(name)) continue;
        const sysdat::ControlValue& v = editor_.control(name);
        // The order of the casts matters: TDblEdit is also a QLineEdit, so it has to be tested
        // first, or numbers would be treated as text. store_from keeps the same order.
        if (auto* b = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (const auto& i : v.items) items << latin1(i);
            QStringList now;
            for (int i = 0; i < b->count(); ++i) now << b->itemText(i);
            // The list is refilled only when its entries differ, so an ordinary refresh does not
            // clear and rebuild the box.
            if (now != items) {
                b->clear();
                b->addItems(items);
            }
            // An index beyond the list shows no selection: with three entries, index 3 becomes -1.
            b->setCurrentIndex(v.index < b->count() ? v.index : -1);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            // Only values above 0 count as set, so a negative index shows as unchecked.
            c->setChecked(v.index > 0);
        } else if (auto* d = qobject_cast<gui::TDblEdit*>(w)) {
            d->SetDvalue(v.number);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // setText moves the caret to the end, so a field whose text is already right is left
            // alone.
            if (e->text() != latin1(v.text)) e->setText(latin1(v.text));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(latin1(v.text));
        }
        w->setEnabled(v.enabled);
        // A control that names a row shows or hides the whole row and its label, including the
        // units beside it. Other controls, such as a unit, are switched singly. Scroll areas are
        // left out here because their visibility is that of the tab, set below.
        if (auto it = rows_.find(name); it != rows_.end()) {
            it->second->setVisible(v.visible);
            if (auto lt = rows_.find(name + "#label"); lt != rows_.end())
                lt->second->setVisible(v.visible);
        } else if (!qobject_cast<QScrollArea*>(w)) {
            w->setVisible(v.visible);
        }
    }
    // Pages: motor pages by type, board pages by model.
    for (int i = 0; i < PageControl->count(); ++i) {
        const std::string n = PageControl->widget(i)->objectName().toStdString();
        PageControl->setTabVisible(i, editor_.control(n).visible);
        // Selecting the tab emits currentChanged, but refreshing_ is still true, so ActivePage is
        // not overwritten.
        if (n == editor_.ActivePage && PageControl->currentIndex() != i)
            PageControl->setCurrentIndex(i);
    }
    // The pictures are derived from the working copy of the board data, so they follow an edit
    // before it is saved. Those of both models are computed, whichever board page is visible.
    const auto& board = editor_.working().board;
    static_cast<SwitchPicture*>(switches_[0])
        ->set(sysdat::BoardPicture(sysdata::kModelZmu7T, board).s1);
    static_cast<SwitchPicture*>(switches_[1])
        ->set(sysdat::BoardPicture(sysdata::kModelZmu9, board).s1);
    static_cast<SwitchPicture*>(switches_[2])
        ->set({}, sysdat::BoardPicture(sysdata::kModelZmu9, board).jumper);
    status_panel_->setText(latin1(editor_.StatusText()));
    refreshing_ = false;
}

// The reverse of refresh for a single control: copies what the widget shows into the editor,
// without running a handler. The name must have a widget, since at() throws otherwise.
void TChldSystemData::store_from(const std::string& name) {
    QWidget* w = widgets_.at(name);
    sysdat::ControlValue& v = editor_.control(name);
    if (auto* b = qobject_cast<QComboBox*>(w))
        v.index = b->currentIndex();
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        v.index = c->isChecked() ? 1 : 0;
    else if (auto* d = qobject_cast<gui::TDblEdit*>(w))
        v.number = d->GetDvalue();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        v.text = e->text().toLatin1().toStdString();
}

// The handlers of the controls that have one; every other control only stores its value.
void TChldSystemData::changed(const std::string& name) {
    // Takes one user change to the core: store the value, run the handler belonging to the
    // control, then show the whole form again, because a handler can alter other controls.
    if (refreshing_) return;
    auto& e = editor_;
    // The two Enter handlers must run before store_from, while the editor still holds the previous
    // unit. The matching Change handlers run afterwards and find the new one.
    if (name == "gf_uden") e.gf_udenEnter();
    if (name == "essp_unum") e.essp_unumEnter();
    store_from(name);
    // At most one branch runs. The index polarity of the ECcst page has no handler of its own: its
    // value is copied to ndxpolSrv and handled there.
    if (name == "AxisNrSel")
        e.AxisNrSelChange(true);
    else if (name == "AxisNameSel")
        e.AxisNameSelChange();
    else if (name == "AxisNamen")
        e.AxisNamenChange();
    else if (name == "mt")
        e.mtChange();
    else if (name == "gf_uden")
        e.gf_udenChange();
    else if (name == "essp_unum")
        e.essp_unumChange();
    else if (name == "jac_unum")
        e.jac_unumChange();
    else if (name == "ndxpolSrv")
        e.ndxpolSrvChange();
    else if (name == "ndxpolECcst")
        e.set("ndxpolSrv", e.control(name).index), e.ndxpolSrvChange();
    else if (name == "ndxpolStp")
        e.ndxpolStpChange();
    else if (name == "INVNDX" || name == "cbINVHWL")
        e.INVNDXClick();
    else if (name.starts_with("BaseAdress") || name.starts_with("MasterBoard") ||
             name == "HardwareInterrupt")
        e.BoardChange();
    else if (name == "ECSimReferenceAxis")
        e.ECSimReferenceAxisChange();
    // Keeps the page the user is working on, so that the refresh below does not jump to another
    // one.
    if (PageControl && PageControl->currentWidget())
        e.ActivePage = PageControl->currentWidget()->objectName().toStdString();
    // Called a second time on purpose, as the assignment just above replaced the page chosen by
    // the first call.
    if (name == "mt") e.mtChange();  // the page of the new type becomes active
    refresh();
    if (name == "AxisNamen") {
        // Keep the caret where the user types.
        auto* le = static_cast<QLineEdit*>(widgets_.at(name));
        le->setCursorPosition(static_cast<int>(le->text().size()));
    }
}

// Adapts the open form to the axis count of the connection without loading the data again, so
// edits in the editor are not replaced from the connection here.
void TChldSystemData::refresh_for_connection() {
    editor_.SetAxisCount(IsProjectSystemFile() ? frame_.session().connection.NumberOfAxes
                                               : sysdat::kMaxAxesShown);
    // The selected axis may no longer exist. With axis index 5 selected and four axes left, the
    // selection becomes index 3, the last one.
    editor_.set("AxisNrSel", std::min(editor_.current_axis(), editor_.NumberOfAxes() - 1));
    editor_.AxisNrSelChange(true);
    refresh();
}

// The key names and the numbering must match what RestoreFromDesktop reads. The page index counts
// hidden tabs too, so it does not shift with the motor type or model.
std::vector<std::pair<std::string, std::string>> TChldSystemData::desktop_keys() const {
    return {{"File Name", editor_.FileName},
            {"Page Index", std::to_string(PageControl ? PageControl->currentIndex() : 0)},
            {"Axis Number", std::to_string(editor_.current_axis())}};
}

// Brings back a saved window in dependent steps: the file is loaded first, since the number of
// axes and the visible pages follow from it, then the axis is selected, and the page last.
void TChldSystemData::RestoreFromDesktop(const DesktopWindow& w) {
    std::string name = w.key("File Name", "NONAME.INI");
    const auto& s = frame_.session();
    // A bare file name is looked for in the project's directory. No separator is inserted, so the
    // directory text has to end with one. Names of a web-service project are left unchanged.
    if (!s.connection.WebMode && name.find('/') == std::string::npos)
        name = ProjectDirectory(frame_.project_file()) + name;
    editor_.FileName = name;
    LoadSystemDataIntoEditor(true);
    const int axis = std::atoi(w.key("Axis Number", "0").c_str());
    // The saved axis can be higher than the file now offers: a stored 7 with four axes becomes 3.
    // Text that is no number gives 0 through atoi.
    editor_.set("AxisNrSel", std::clamp(axis, 0, editor_.NumberOfAxes() - 1));
    editor_.AxisNrSelChange(false);
    const int page = std::atoi(w.key("Page Index", "0").c_str());
    // The page is taken over only if it exists and is visible for the loaded data; otherwise the
    // editor's own active page stays.
    if (page >= 0 && page < PageControl->count() && PageControl->isTabVisible(page)) {
        editor_.ActivePage = PageControl->widget(page)->objectName().toStdString();
    }
    refresh();
}

// Returns true when the caller may go on, either because nothing was changed or because the user
// agreed to lose the changes. from_open selects the question for loading another file, which is
// answered with Yes; closing is answered with OK.
bool TChldSystemData::FormCloseQuery(bool from_open) {
    if (!editor_.Modified()) return true;
    // Bring the form up to date and to the front first, so that the user sees which data the
    // question is about.
    refresh();
    frame_.ActivateChild(this);
    auto& d = frame_.session().dialogs;
    if (from_open)
        return d.message_box("Warning", "System Data has been changed!\nIgnore changes?",
                             gui::MsgIcon::warning, gui::Buttons::yes_cancel) == gui::Answer::yes;
    return d.message_box("Warning", "System Data has been changed!\nClose form anyway?",
                         gui::MsgIcon::warning, gui::Buttons::ok_cancel) == gui::Answer::ok;
}

// Ignoring the event keeps the window open when the user cancels.
void TChldSystemData::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
}

// The saving itself is done by the core function, which reaches the window only through this
// context: references to the session's parts and two callbacks, one for connecting the controller
// again and one for the wait cursor. The form is refreshed whatever the result, because saving can
// change the editor's state.
sysdat::SaveResult TChldSystemData::SaveSystemData() {
    auto& s = frame_.session();
    sysdat::SaveContext context{editor_,
                                s.connection,
                                s.project,
                                s.dialogs,
                                s.log,
                                project_system_file,
                                [this] { frame_.ConnectController(true); },
                                [](bool on) {
                                    // Qt keeps override cursors on a stack, so each call with true
                                    // needs one with false, or the wait cursor stays.
                                    if (on)
                                        QApplication::setOverrideCursor(Qt::WaitCursor);
                                    else
                                        QApplication::restoreOverrideCursor();
                                }};
    const sysdat::SaveResult r = sysdat::SaveSystemData(context);
    refresh();
    return r;
}

// Data still under the placeholder name has no file to go to, so the name is asked for first.
void TChldSystemData::SaveSystemDataCommand() {
    if (editor_.FileName == sysdat::kNonameSystemFile)
        SaveSystemDataAs(false);
    else
        SaveSystemData();
}

// Asks for a new name and then saves under it. With remote set and an editor workspace present the
// name comes from the controller's directories, otherwise from the file dialog. Cancelling either
// choice saves nothing.
void TChldSystemData::SaveSystemDataAs(bool remote) {
    auto& s = frame_.session();
    if (remote) {
        if (EditorWorkspace* ws = EditorWorkspace::of(frame_)) {
            // The name is picked in the controller's directories with the remote browser.
            const std::string& name = editor_.FileName;
            TfrmVirtualLView& b = ws->browser();
            b.SetPath(RemoteStartPath(name));
            if (b.exec() != QDialog::Accepted) return;
            // The name must be in the editor before saving, as SaveSystemData is given no name of
            // its own and works from the editor.
            editor_.FileName = b.GetPath();
            ShowFormatCaption();
            SaveSystemData();
            return;
        }
        // Without the browser the dialog starts from a path beginning with '/', the form that
        // marks a file on the controller in a web-service project. An empty or relative name is
        // replaced by "/" alone.
        if (editor_.FileName.empty() || editor_.FileName[0] != '/') editor_.FileName.assign(1, '/');
    }
    const auto r = gui::FileRequest::save_as(kSystemFilter, editor_.FileName,
                                             ProjectDirectory(frame_.project_file()), "dat");
    const auto chosen = s.dialogs.choose_file(r);
    if (!chosen) return;
    editor_.FileName = *chosen;
    ShowFormatCaption();
    SaveSystemData();
}

// Unsaved changes are asked about before the file dialog opens. FileName changes only once a file
// is chosen, so cancelling at either point leaves the editor as it was.
void TChldSystemData::OpenSystemFile() {
    if (!FormCloseQuery(true)) return;
    auto& s = frame_.session();
    const auto r = gui::FileRequest::open(kSystemFilter, editor_.FileName,
                                          ProjectDirectory(frame_.project_file()));
    const auto chosen = s.dialogs.choose_file(r);
    if (!chosen) return;
    editor_.FileName = *chosen;
    LoadSystemDataIntoEditor(true);
}

// ---------------------------------------------------------------------------------------------

TBootDlg::TBootDlg(FrameServices& frame, QWidget* parent)
    : QDialog(parent),
      frame_(frame),
      model_({frame.session().connection,
              frame.session().project,
              frame.session().log,
              frame.session().dialogs,
              {},
              [this] { frame_.ConnectController(true); },
              [this] {
                  // The stop command is run through the frame's menu action, so it does the same
                  // as the menu item. If the frame has no such action, nothing is stopped.
                  if (QAction* a = frame_.action("StopTraceallCNCTasks")) a->trigger();
              },
              [](bool on) {
                  if (on)
                      QApplication::setOverrideCursor(Qt::WaitCursor);
                  else
                      QApplication::restoreOverrideCursor();
              },
              [this] { show_model(); },
              0}) {
    // The model's callbacks write to the labels created here, so the model may call show_model
    // only after this constructor has finished.
    setObjectName("BootDlg");
    setWindowTitle("System Boot");
    auto* v = new QVBoxLayout(this);
    // Names a widget and returns it with its own type, so that it can be stored in a member and
    // added to the layout in one expression.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    v->addWidget(new QLabel("Operating System Filename (zrtos):"));
    v->addWidget(ZrtosFileName = named(new QLabel, "ZrtosFileName"));
    v->addWidget(new QLabel("Parameter System Filename:"));
    v->addWidget(SystemFileName = named(new QLabel, "SystemFileName"));
    v->addWidget(BootStatus = named(new QCheckBox("System Booted"), "BootStatus"));
    // The box only displays the state from the model; the user cannot tick it.
    BootStatus->setEnabled(false);
    v->addWidget(BootMessage = named(new QLabel, "BootMessage"));
    auto* buttons = new QHBoxLayout;
    auto* boot = named(new QPushButton("&Boot System"), "BootButton");
    auto* exit = named(new QPushButton("Exit"), "CancelBtn");
    buttons->addWidget(boot);
    buttons->addWidget(exit);
    v->addLayout(buttons);
    v->addWidget(LinkStatus = named(new QLabel, "LinkStatus"));
    connect(boot, &QPushButton::clicked, this, &TBootDlg::BootButtonClick);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 220);
}

void TBootDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// The dialog object is kept between uses, so the selected card is passed to the model at every
// show, before the model's own activation works with it.
void TBootDlg::FormActivate() {
    model_.set_card(frame_.session().extras.SelectedCard);
    model_.FormActivate();
    show_model();
}

void TBootDlg::BootButtonClick() {
    model_.BootButtonClick();
    show_model();
}

// Copies the model's state into the widgets. It is called after each step and also by the model
// itself while a boot is running.
void TBootDlg::show_model() {
    BootStatus->setChecked(model_.BootStatus);
    BootMessage->setText(QString::fromStdString(model_.BootMessage));
    ZrtosFileName->setText(QString::fromStdString(model_.ZrtosFileName));
    SystemFileName->setText(QString::fromStdString(model_.SystemFileName));
    LinkStatus->setText(QString::fromStdString(model_.LinkStatus));
    // The boot runs inside the click handler, so the event loop does not get to paint meanwhile.
    // repaint draws the message at once instead of waiting until the boot is over.
    BootMessage->repaint();
}

// ---------------------------------------------------------------------------------------------

void InstallSystemDataWindows(FrameServices& frame) {
    // The window of the project's own system file comes to front, found by the name it carries
    // (over web services the controller's file); a window of another file does not count, and a
    // new one is opened while the controller's files can be reached.
    auto open_editor = [&frame] {
        if (ChildWindow* shown = frame.FindChild(
                ChildKind::system_data, TChldSystemData::ProjectSystemFileOf(frame.session()))) {
            frame.ActivateChild(shown);
            return;
        }
        // Over web services the controller's file cannot be reached without a usable link, so no
        // window is opened then.
        if (frame.session().connection.WebMode && !frame.IsLinkUsable()) return;
        frame.AddChild(new TChldSystemData(frame), QSize(640, 520));
    };
    QAction* item = frame.action("SystemDatas");
    item->setEnabled(true);
    QObject::connect(item, &QAction::triggered, &frame.FrameWidget(), open_editor);
    // Created once and owned by the frame's widget; each use of the menu item runs the same dialog
    // again, and its showEvent brings the content up to date.
    auto* boot = new TBootDlg(frame, &frame.FrameWidget());
    QAction* boot_item = frame.action("SystemBoot1");
    boot_item->setEnabled(true);
    QObject::connect(boot_item, &QAction::triggered, &frame.FrameWidget(),
                     [boot] { boot->exec(); });
    // Recreates an editor window when a saved desktop is restored. The constructor first fills it
    // with the connection's data, so it has valid pages even if the saved file no longer exists.
    frame.RegisterWindowType(static_cast<int>(ChildKind::system_data),
                             [&frame](const DesktopWindow& w) -> ChildWindow* {
                                 auto* s = new TChldSystemData(frame);
                                 s->RestoreFromDesktop(w);
                                 return s;
                             });
}

}  // namespace zmu::ide
