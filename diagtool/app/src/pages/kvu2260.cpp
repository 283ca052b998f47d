// The "KVU-2260" page: the power-stage module of the selected node (models in
// zmu/diagctrl/kvu.h): real-time values, configuration and motor parameters, refreshed by the
// 50 ms common-variables timer for the visible sub-page, edits through the value dialogs, and the
// fieldbus communication status.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <vector>

#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/state.h"
#include "zmu/diagctrl/grids.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/diagctrl/kvu.h"
#include "zmu/gui/controls.h"
#include "zmu/gui/dialogs.h"

namespace zmu::diag {
namespace {

namespace kvu = zmu::diagctrl::kvu;
namespace dc = zmu::diagctrl;

// A value label that opens its editor on a double click.
class ValueLabel : public QLabel {
  public:
    // The label knows nothing of the value it shows. The page supplies the action, and an empty
    // function makes the double click do nothing.
    ValueLabel(const char* name, QWidget* parent, std::function<void()> edit)
        : QLabel(parent), edit_(std::move(edit)) {
        setObjectName(name);
        setMinimumWidth(90);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
    }

  protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (edit_) edit_();
    }

  private:
    std::function<void()> edit_;
};

// A link: reacts to one click (the release of the left button over it).
class LinkLabel : public QLabel {
  public:
    LinkLabel(const char* name, QWidget* parent, std::function<void()> clicked)
        : QLabel(parent), clicked_(std::move(clicked)) {
        setObjectName(name);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must lie inside the label, so a user who pressed by mistake can move the
        // mouse away and let go without starting the action.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && clicked_)
            clicked_();
    }

  private:
    std::function<void()> clicked_;
};

// One line of a group: the text in front, and the control name. That name is the key for
// everything else: the label's object name, its entry in labels_, the lookup of the parameter and
// the panel's label.
struct Row {
    const char* caption;
    const char* control;
};
struct Group {
    const char* title;
    std::vector<Row> rows;
};

// The panel holds the caption and colour of each value, and the labels only mirror them. Refresh
// has the panel read the values of the visible tab and ShowLabels then copies the results. An edit
// goes the other way: the dialog's value is written through the panel to the selected node and the
// labels are copied again. The COM tab stands apart, as its table is filled directly from the
// status words.
class Kvu : public DiagPage {
  public:
    Kvu(PageContext& c, QWidget* parent) : DiagPage(c, parent), port_(c.api), panel_(port_) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        auto* selection = new QGroupBox("Module Selection", this);
        auto* sl = new QHBoxLayout(selection);
        KvuNodeIdSel = new QComboBox(selection);
        KvuNodeIdSel->setObjectName("KvuNodeIdSel");
        KvuComRecover = new LinkLabel("KvuComRecover", selection, [this] {
            if (!ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1)) return;
            // Runs the panel's setup again with the axes the controller reports now. PageEntered
            // does this only once, so the link is the way to repeat it.
            panel_.Setup(static_cast<std::uint32_t>(KvuAxisMask(ctx.api)));
            ShowLabels();
        });
        KvuComRecover->setText(kvu::kRecoverLink);
        KvuComRecover->setFrameShape(QFrame::NoFrame);
        KvuComRecover->setStyleSheet("color: red; font-weight: bold; text-decoration: underline");
        KvuComRecover->setCursor(Qt::PointingHandCursor);
        // Hidden until ShowLabels finds that the panel wants the link shown.
        KvuComRecover->hide();
        sl->addWidget(KvuNodeIdSel);
        sl->addWidget(KvuComRecover);
        sl->addStretch();
        layout->addWidget(selection);
        PCKvu = new QTabWidget(this);
        PCKvu->setObjectName("PCKvu");
        PCKvu->setTabPosition(QTabWidget::West);
        layout->addWidget(PCKvu, 1);
        // The object names of the tabs are more than labels: Refresh compares them to choose what
        // to read.
        AddSubPage("TSKvuRT", "RTD", "KVU-2260 Realtime Data",
                   {{"Hardware Sensors",
                     {{"Temperature:", "Temp"},
                      {"Tlow:", "TLow"},
                      {"Thigh:", "THigh"},
                      {"V-Sense:", "VSense"},
                      {"ADC Ch. 1:", "Adc1"},
                      {"ADC Ch. 2:", "Adc2"},
                      {"ADC Ch. 3:", "Adc3"},
                      {"ADC Ch. 4:", "Adc4"}}},
                    {"Serial Controller Status",
                     {{"SCI Rx errors (Sum of all):", "SciRxErr"},
                      {"SCI parity errors:", "SciPErr"},
                      {"SCI overrun errors:", "SciOErr"},
                      {"SCI frame errors:", "SciFErr"},
                      {"SCI break detect flag errors:", "SciBErr"}}},
                    {"Status / Control",
                     {{"Status Flags:", "KvuStatus"}, {"Control Flags:", "KvuControl"}}}});
        AddSubPage(
            "TSKvuCFG", "CFG", "KVU-2260 Configuration Parameter",
            {{"Version Number", {{"Firmware:", "Firmware"}}},
             {"Temperature Limits", {{"Tlow:", "TLowEE"}, {"Thigh:", "THighEE"}}},
             {"PWM Bridge Parameters", {{"PWM Min.:", "PwmMin"}, {"PWM Max.:", "PwmMax"}}},
             {"Current Sense Parameters",
              {{"CS Offset:", "CSOffset"}, {"CS Resistor:", "CSResistor"}, {"CS Gain:", "CSGain"}}},
             {"Limit Switch Inverting", {{"Invert LSL:", "LSLInv"}, {"Invert LSR:", "LSRInv"}}},
             {"Analog / Digital converter offsets",
              {{"ADC 1:", "ADC1Offset"},
               {"ADC 2:", "ADC2Offset"},
               {"ADC 3:", "ADC3Offset"},
               {"ADC 4:", "ADC4Offset"}}}});
        AddSubPage(
            "TSKvuCFGM", "CFGM", "KVU-2260 Configuration Parameter Motor",
            {{"Current Amplifier TRIP",
              {{"CA IC:", "CAIC"},
               {"CA IP:", "CAIP"},
               {"CA TP:", "CATP"},
               {"CA Sense max.:", "CASMAX"}}},
             {"Digital Filter", {{"K0REG:", "K0REG"}, {"K1REG:", "K1REG"}, {"KCREG:", "KCREG"}}},
             {"Filter Design", {{"KPD:", "KPD"}, {"TS / TI:", "TSTI"}}}});
        AddComPage();
        // The timer is shared through the frame and keeps firing while other pages are shown. The
        // test for the active page saves the traffic to the modules when nobody sees the values.
        connect(ctx.frame.Timer("CommonVarTimer"), &QTimer::timeout, this, [this] {
            if (ctx.frame.ActivePage() == "TSKvu" && ctx.state.running == 1) Refresh();
        });
        connect(KvuNodeIdSel, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    }

    void PageEntered() override {
        if (ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1)) {
            const auto mask = static_cast<std::uint32_t>(KvuAxisMask(ctx.api));
            // Clearing and filling the list changes the current index, and each change would call
            // Refresh. The blocker holds these signals back until the list is complete and the
            // panel has been set up.
            const QSignalBlocker block(KvuNodeIdSel);
            KvuNodeIdSel->clear();
            for (int n : kvu::SelectorNodes(mask)) KvuNodeIdSel->addItem(QString::number(n));
            // Setup waits for the first entry with a running controller; a page opened earlier
            // tries again at its next entry.
            if (!set_up_) {
                panel_.Setup(mask);
                set_up_ = true;
            }
        }
        // Entering the page returns the selection to the first node. Qt already selects the first
        // item added to an empty list, so this call often changes nothing and sends no signal;
        // hence the explicit Refresh after it.
        KvuNodeIdSel->setCurrentIndex(0);
        Refresh();
    }
    // A start or stop of the controller brings the fieldbus communication status forward.
    void RunningChanged(bool) override {
        // The search goes through the children at every depth, which is needed because the tab
        // widget keeps its pages inside an inner stack.
        PCKvu->setCurrentWidget(PCKvu->findChild<QWidget*>("TSKvuCom"));
    }

    // The visible sub-page's values of the selected node (nothing without a node).
    void Refresh() {
        // Without a usable selection the node is empty, and it is passed on as such; the panel
        // decides what its labels then show.
        const std::optional<int> node = Node();
        const QString sub = PCKvu->currentWidget()->objectName();
        if (sub == "TSKvuRT") panel_.UpdateRealtime(node);
        if (sub == "TSKvuCFG") panel_.UpdateConfig(node);
        if (sub == "TSKvuCFGM") panel_.UpdateMotor(node);
        if (sub == "TSKvuCom") {
            // The buffer is given its full length before the call. If the reading fails, the table
            // keeps the values of the last one.
            std::vector<std::int32_t> words(dc::kStatusWords, 0);
            if (dc::ReadStatus(ctx.api, words)) {
                // Row 0 holds the column titles, so the values begin at row 1. They come in the
                // order of KvuComRows, the same list from which AddComPage wrote the names, so
                // name and value share a row. The table deletes the item that setItem replaces.
                int r = 1;
                for (const auto& [name, value] : dc::GridValues(dc::KvuComRows(), words))
                    SGStatiKvu->setItem(r++, 1,
                                        new QTableWidgetItem(QString::fromStdString(value)));
            }
        }
        ShowLabels();
    }

  private:
    // The number is taken from the text, not from the index: with the nodes 3 and 5 in the list,
    // the second entry gives 5. An empty list has an empty text, which is no number, and gives no
    // node.
    std::optional<int> Node() const {
        bool ok = false;
        const int n = KvuNodeIdSel->currentText().toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    }
    // Builds a tab from its table of groups, so a new value needs only a new row there, provided
    // the panel knows its control name.
    void AddSubPage(const char* name, const char* caption, const char* title,
                    const std::vector<Group>& groups) {
        auto* page = new QWidget(PCKvu);
        page->setObjectName(name);
        auto* outer = new QVBoxLayout(page);
        auto* box = new QGroupBox(title, page);
        auto* grid = new QGridLayout(box);
        int column = 0, row = 0;
        for (const Group& g : groups) {
            auto* gb = new QGroupBox(g.title, box);
            auto* gl = new QGridLayout(gb);
            int r = 0;
            for (const Row& line : g.rows) {
                // A copy as a string, which the label's action then captures by value; the action
                // outlives this loop and the table it came from.
                const std::string control = line.control;
                auto* value = new ValueLabel(line.control, gb, [this, control] { Edit(control); });
                labels_[control] = value;
                // A control without a parameter still gets its label, only with an empty unit;
                // Edit later ignores double clicks on it.
                const kvu::Param* p = kvu::FindParam(control);
                gl->addWidget(new QLabel(line.caption, gb), r, 0);
                gl->addWidget(value, r, 1);
                gl->addWidget(new QLabel(p ? p->unit : "", gb), r++, 2);
            }
            grid->addWidget(gb, row, column);
            // Two groups lie side by side. Three groups land at row 0 column 0, row 0 column 1 and
            // row 1 column 0.
            if (++column == 2) column = 0, ++row;
        }
        outer->addWidget(box);
        outer->addStretch();
        PCKvu->addTab(page, caption);
    }
    void AddComPage() {
        auto* page = new QWidget(PCKvu);
        page->setObjectName("TSKvuCom");
        auto* l = new QVBoxLayout(page);
        auto* box = new QGroupBox("KVU-2260 Fieldbus Communication Status", page);
        auto* bl = new QVBoxLayout(box);
        // One row more than the list has, for the column titles in row 0.
        SGStatiKvu = new QTableWidget(static_cast<int>(dc::KvuComRows().size()) + 1, 2, box);
        SGStatiKvu->setObjectName("SGStatiKvu");
        SGStatiKvu->horizontalHeader()->hide();
        SGStatiKvu->verticalHeader()->hide();
        SGStatiKvu->setItem(0, 0, new QTableWidgetItem("Field-Names"));
        SGStatiKvu->setItem(0, 1, new QTableWidgetItem("Value"));
        int r = 1;
        for (const dc::StatusRow& row : dc::KvuComRows())
            SGStatiKvu->setItem(r++, 0, new QTableWidgetItem(row.name));
        SGStatiKvu->setColumnWidth(0, 200);
        auto* reset = new QPushButton("Reset Errors", box);
        reset->setObjectName("BKvuResetErrors");
        connect(reset, &QPushButton::clicked, this, [this] {
            if (ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1))
                dc::SendOpCode(ctx.api, ctx.state.card, dc::kResetErrorsCommand);
        });
        bl->addWidget(SGStatiKvu);
        bl->addWidget(reset, 0, Qt::AlignLeft);
        l->addWidget(box);
        PCKvu->addTab(page, "COM");
    }
    void ShowLabels() {
        // The keys are those registered by AddSubPage, so the labels of hidden tabs are updated
        // too, from what the panel last held.
        for (auto& [control, label] : labels_) {
            const kvu::Label& l = panel_.label(control);
            label->setText(QString::fromStdString(l.caption));
            // The empty style sheet matters: it takes away the red or blue of an earlier state and
            // brings back the default colour.
            label->setStyleSheet(l.colour == kvu::Colour::Red    ? "color: red"
                                 : l.colour == kvu::Colour::Blue ? "color: blue"
                                                                 : "");
        }
        KvuComRecover->setVisible(panel_.recover_link_shown());
    }
    // Opens the dialog that suits the parameter, integer or floating point, with the value now on
    // the label. Unknown controls, parameters without an editor and a controller that is not
    // running are passed over without a message.
    void Edit(const std::string& control) {
        const kvu::Param* p = kvu::FindParam(control);
        if (p == nullptr || p->editor == kvu::Editor::None ||
            !ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1))
            return;
        // The start value is converted back from the displayed text. If the text cannot be
        // converted, the reason is reported and no dialog opens.
        const kvu::CaptionValue start =
            kvu::ConvertCaption(p->editor, labels_[control]->text().toStdString());
        if (!start.error.empty()) return Report(start.error);
        const QString message = QString("Enter Value for ") + control.c_str();
        if (p->editor == kvu::Editor::Integer) {
            TIntValDlg* dlg = ctx.frame.IntValDlg();
            dlg->Int->SetValue(static_cast<std::int32_t>(start.value));
            dlg->MsgLabel->setText(message);
            // The write happens when the dialog calls this function, not when it closes. The
            // control name is captured as a copy, while the node is looked up at the moment of
            // writing.
            dlg->BindSet([this, dlg, control] {
                Report(panel_.WriteInteger(control, Node(), dlg->Int->GetValue()));
            });
            dlg->exec();
        } else {
            TDblValDlg* dlg = ctx.frame.DblValDlg();
            dlg->Dbl->SetDvalue(start.value);
            dlg->MsgLabel->setText(message);
            dlg->BindSet([this, dlg, control] {
                Report(panel_.WriteDouble(control, Node(), dlg->Dbl->GetDvalue()));
            });
            dlg->exec();
        }
    }
    // An empty text means that nothing was refused. The labels are refreshed in both cases, so
    // they follow the panel's state after a write as well as after a refusal.
    void Report(const std::string& refusal) {
        if (!refusal.empty())
            ctx.dialogs.message_box("KVU-2260", refusal, win::MsgIcon::error, gui::Buttons::ok);
        ShowLabels();
    }

    // Must stand before the panel, which is constructed with it.
    dc::HostOptionPort port_;
    kvu::Panel panel_;
    bool set_up_ = false;
    QComboBox* KvuNodeIdSel;
    QLabel* KvuComRecover;
    QTabWidget* PCKvu;
    QTableWidget* SGStatiKvu;
    // The value labels by control name, filled by AddSubPage. The widgets belong to their group
    // boxes, the map only refers to them.
    std::map<std::string, QLabel*> labels_;
};

}  // namespace
}  // namespace zmu::diag

// The timer's handler compares the active page with this name, so the two must be changed
// together.
ZMU_DIAG_PAGE(Kvu, "TSKvu", 0, zmu::diag::Kvu)
