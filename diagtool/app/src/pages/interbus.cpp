// The "Interbus" page: the configuration tree, the QPL view and the diagnostics tree of the
// controller's Interbus master (models in zmu/diagctrl/interbus.h), its tool buttons, the
// "&Interbus" menu's items and the 200 ms status poll.
#include "zmu/diagctrl/interbus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/printing.h"
#include "zmu/diag/state.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/files/files.h"
#include "zmu/gui/dialogs.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::diag {
namespace {

namespace ibs = zmu::diagctrl::ibs;
constexpr const char* kCfgFilter = "Interbus CFG files (*.cfg)|*.cfg|All Files (*.*)|*.*";
constexpr const char* kCfgTxtFilter =
    "Interbus CFG files (*.cfg)|*.cfg|Text files (*.txt)|*.txt|All Files (*.*)|*.*";

// The images of the trees: a coloured square each (segment, segment with local bus, input,
// output, input and output, input entry, output entry, description, error).
QIcon Image(int index) {
    // One colour for each image number of the tree models, so index must be from 0 to 8 and the
    // order here must follow the models' numbering. Index 2, for example, gives the dark green
    // square of an input.
    static const QColor colours[] = {Qt::darkBlue, Qt::blue,       Qt::darkGreen,
                                     Qt::darkRed,  Qt::darkYellow, Qt::green,
                                     Qt::red,      Qt::gray,       Qt::magenta};
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    // The square leaves one transparent pixel on each side of the 12 by 12 picture, so the icons
    // of neighbouring rows do not touch.
    painter.fillRect(1, 1, 10, 10, colours[index]);
    return QIcon(p);
}

// Copies a model tree into the widget depth first. A null parent makes top-level items; the
// recursion passes the new item as the parent for the node's children. A node A with a child B
// thus becomes a top-level item A with B below it. An empty list adds nothing and ends the
// recursion.
void AddNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const std::vector<ibs::TreeNode>& nodes) {
    for (const ibs::TreeNode& n : nodes) {
        // The item's constructor attaches it to its parent or to the tree, which then owns it;
        // clearing the tree deletes it.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(n.text));
        item->setIcon(0, Image(n.image));
        AddNodes(tree, item, n.children);
    }
}

// Plain pointers to the widgets of one tab. Qt's parent widgets own them, so the struct can be
// copied and returned by value without freeing anything.
struct SubPage {
    QWidget* page;
    QToolBar* bar;
    QLabel *header, *revision, *error, *running;
};

// The three sub-pages are views of the same stored data: the configuration block, its byte count
// and the diagnostics block. An online update first refreshes these from the controller, an
// offline one shows them as they stand, for example after a file was loaded. The tool buttons and
// menu items lead to the same few handlers, while the timer keeps the error and running labels of
// the three tabs current on its own.
class Interbus : public DiagPage {
  public:
    Interbus(PageContext& c, QWidget* parent) : DiagPage(c, parent), port_(c.api), master_(port_) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        PCIbs = new QTabWidget(this);
        PCIbs->setObjectName("PCIbs");
        PCIbs->setTabPosition(QTabWidget::West);
        layout->addWidget(PCIbs);
        // The sub-pages come first, because the trees, the text view and the tools are put into
        // their layouts and tool bars.
        cfg_ = MakeSubPage("TSIbsConfig", "Configuration", "Cfg", "Cfg");
        qpl_ = MakeSubPage("TSQPL", "QPL", "QPL", "Qpl");
        diag_ = MakeSubPage("TSIbsDiag", "Diagnostics", "Diag", "Diag");
        TVIbsConfig = MakeTree(cfg_, "TVIbsConfig");
        MIbsCfg = new QPlainTextEdit(qpl_.page);
        MIbsCfg->setObjectName("MIbsCfg");
        MIbsCfg->setReadOnly(true);
        MIbsCfg->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont mono("Courier New");
        mono.setStyleHint(QFont::Monospace);
        MIbsCfg->setFont(mono);
        qpl_.page->layout()->addWidget(MIbsCfg);
        TVIbsDiag = MakeTree(diag_, "TVIbsDiag");
        BuildTools();
        BuildMenu();
        // The timer belongs to the frame. With this page as the context object, Qt drops the
        // connection when the page is destroyed.
        connect(ctx.frame.Timer("IBSTimer"), &QTimer::timeout, this, [this] { IBSTimerTimer(); });
    }

    void PageEntered() override {
        for (SubPage* s : {&cfg_, &qpl_, &diag_}) s->header->setText(ibs::kTitle);
    }
    // The tree of the active sub-page under the title and the header line of what it shows, or
    // the QPL text as it stands.
    void Print() override {
        QWidget* active = PCIbs->currentWidget();
        if (active == qpl_.page) {
            // The QPL text already contains its own header lines from the report, so no title
            // lines are passed.
            PrintLines(this, {}, MIbsCfg->toPlainText().split('\n'));
            return;
        }
        const QTreeWidget* tree = active == diag_.page ? TVIbsDiag : TVIbsConfig;
        PrintLines(this, {ibs::kTitle, QString::fromStdString(printed_header_)}, TreeLines(*tree));
    }

    // The update handlers (offline: the blocks as they are).
    void UpdateCfg(bool offline) {
        // The tree is emptied before the test, so a controller that is not running leaves an empty
        // tree rather than an outdated one. This holds for file data too, as the test comes before
        // the offline case.
        TVIbsConfig->clear();
        if (!Running()) return;
        Label(cfg_, offline);
        // After a refused block the tree stays empty, but the caption is still written, so date
        // and source match the attempt.
        if (!offline && !ReadOnline()) return Caption(cfg_, offline);
        // The byte count goes along with the block, because the block has a fixed size and may be
        // only partly filled.
        AddNodes(TVIbsConfig, nullptr, ibs::ConfigTree(ibs::Decode(cfg_block_, cfg_bytes_)));
        Caption(cfg_, offline);
    }
    void UpdateQpl(bool offline) {
        MIbsCfg->clear();
        if (!Running()) return;
        Label(qpl_, offline);
        if (!offline && !ReadOnline()) return Caption(qpl_, offline);
        // One report gives two texts: the lines for the view and a separate text for the
        // clipboard.
        const ibs::QplView v = ibs::QplReport(ibs::Decode(cfg_block_, cfg_bytes_), Header(offline));
        MIbsCfg->setPlainText(QString::fromStdString(ibs::JoinLines(v.lines)));
        // The clipboard is overwritten only while the button is down, and then at every successful
        // update, offline ones included.
        if (TBIbsATClipBuf->isChecked())
            QApplication::clipboard()->setText(QString::fromStdString(v.clipboard));
        Caption(qpl_, offline);
    }
    // The diagnostics tree needs both blocks: the configuration gives the devices, the diagnostics
    // block their state. An online update therefore reads the configuration first and stops if
    // that is not valid. An offline one combines the stored configuration with the diagnostics
    // block last read, which is all zero before the first reading.
    void UpdateDiag(bool offline) {
        TVIbsDiag->clear();
        if (!Running()) return;
        Label(diag_, offline);
        if (!offline) {
            if (!ReadOnline()) return Caption(diag_, offline);
            // Cleared before reading, so that no bytes of an earlier reading remain behind a
            // shorter or missing answer. The configuration block is treated differently:
            // ReadOnline keeps the last one.
            diag_block_.fill(0);
            if (zmu::diagctrl::ReadIbsBlock(ctx.api, true, diag_block_) == 0 ||
                !ibs::IsValid(diag_block_)) {
                Invalid(ibs::kInvalidConfig);
                return Caption(diag_, offline);
            }
        }
        AddNodes(TVIbsDiag, nullptr,
                 ibs::DiagTree(ibs::Decode(cfg_block_, cfg_bytes_), diag_block_));
        Caption(diag_, offline);
    }
    // The errors are cleared before the master is initialised, and the views are updated only
    // afterwards, so they show the configuration found by the new start. Both updates read the
    // controller themselves. The diagnostics tree is not touched.
    void Reinit() {
        if (!Running()) return;
        master_.ClearErrors();
        master_.Initialise();
        UpdateCfg(false);
        // Rebuilt items start collapsed, so the tree has to be expanded after the update, not
        // before.
        TVIbsConfig->expandAll();
        UpdateQpl(false);
    }
    void StartDiag() {
        if (!Running()) return;
        master_.StartDiagnostics([this] { ctx.dialogs.beep(); });
        // The online update rereads both blocks, so the tree shows what the controller holds after
        // the diagnostics were started.
        UpdateDiag(false);
        TVIbsDiag->expandAll();
    }
    void ClearErrors() {
        if (Running()) master_.ClearErrors();
    }
    // Open from the sub-page `which` (0 configuration, 1 QPL, 2 diagnostics).
    void Open(int which) {
        const auto name = ctx.dialogs.choose_file(
            gui::FileRequest::open(kCfgFilter, ctx.state.settings.CfgFile, {}));
        if (!name) return;
        // The name is remembered before the file is read, so the next open or save dialog starts
        // from it even if this file turns out to be invalid. Cancelling the dialog leaves the
        // setting alone.
        ctx.state.settings.CfgFile = *name;
        LoadFile(*name, which);
    }
    // Loads the file into the shared configuration block and updates only the sub-page from which
    // it was opened; the others keep their contents until their own update. The result is true
    // when the file was opened and valid. It does not say that a view was filled, since the update
    // handlers still require a running controller.
    bool LoadFile(const std::string& name, int which) {
        const ibs::LoadResult r = ibs::LoadConfigFile(name, cfg_block_);
        if (!r.opened) return false;
        cfg_bytes_ = r.bytes;
        if (!r.valid) {
            Invalid(ibs::kInvalidFile);
            return false;
        }
        if (which == 0) UpdateCfg(true);
        if (which == 1) UpdateQpl(true);
        if (which == 2) UpdateDiag(true);
        return true;
    }
    void Save(bool cfg_only) {
        const auto name = ctx.dialogs.choose_file(gui::FileRequest::save_as(
            cfg_only ? kCfgFilter : kCfgTxtFilter, ctx.state.settings.CfgFile, {}, "cfg"));
        if (!name) return;
        ctx.state.settings.CfgFile = *name;
        SaveFile(*name);
    }
    // The extension decides what is written, whichever button started the save. "plant.cfg" and
    // "plant.CFG" both get the configuration block read fresh from the controller; any other name,
    // such as "plant.txt", gets the text of the QPL view.
    void SaveFile(const std::string& name) {
        const QString upper = QString::fromStdString(name).toUpper();
        if (upper.endsWith(".CFG")) {
            // Read into a local block first, so that a controller that delivers nothing leaves the
            // stored configuration unchanged.
            ibs::Block block{};
            if (zmu::diagctrl::ReadIbsBlock(ctx.api, false, block) == 0) {
                ctx.dialogs.message_box(
                    ibs::kErrorCaption,
                    "The controller delivered no Interbus configuration: nothing was written.",
                    win::MsgIcon::error, gui::Buttons::ok);
                return;
            }
            cfg_block_ = block;
            const std::string error = ibs::SaveConfigFile(name, block, zmu::sysdata::GetDateText());
            // An empty string means success; otherwise it is the text to show.
            if (!error.empty())
                ctx.dialogs.message_box(ibs::kErrorCaption, error, win::MsgIcon::error,
                                        gui::Buttons::ok);
            return;
        }
        // Brings the QPL view up to the controller's present state, because the file is written
        // from the view's text. A report loaded from a file is replaced on the screen by this.
        UpdateQpl(false);
        int error = 0;
        const files::WriteStatus written =
            files::WriteFileReplacing(name, MIbsCfg->toPlainText().toStdString() + "\n", error);
        if (written != files::WriteStatus::Ok)
            ctx.dialogs.message_box(
                ibs::kErrorCaption,
                "cannot write " + name + ": it " + files::WriteFailureText(name, written, error),
                win::MsgIcon::error, gui::Buttons::ok);
    }

  private:
    // Builds the frame common to the three tabs: tool bar, then the four header labels. The tree
    // or text is added to the same layout afterwards and so lies below them. There are two
    // suffixes because the object names differ in case: the QPL tab has "LIbsHeaderQPL" and
    // "LIbsErrorQPL", but "LIbsConfigRevQpl" and "LIBSRunningQpl".
    SubPage MakeSubPage(const char* name, const char* caption, const char* label_suffix,
                        const char* rev_suffix) {
        SubPage s;
        s.page = new QWidget(PCIbs);
        s.page->setObjectName(name);
        auto* l = new QVBoxLayout(s.page);
        s.bar = new QToolBar(s.page);
        l->addWidget(s.bar);
        auto* header = new QWidget(s.page);
        auto* hl = new QVBoxLayout(header);
        hl->setContentsMargins(2, 2, 2, 2);
        s.header = new QLabel(header);
        s.header->setObjectName(QString("LIbsHeader") + label_suffix);
        s.revision = new QLabel(header);
        s.revision->setObjectName(QString("LIbsConfigRev") + rev_suffix);
        s.error = new QLabel(header);
        s.error->setObjectName(QString("LIbsError") + label_suffix);
        s.error->setStyleSheet("color: red");
        s.running = new QLabel(header);
        s.running->setObjectName(QString("LIBSRunning") + rev_suffix);
        QFont bold = s.running->font();
        bold.setBold(true);
        s.running->setFont(bold);
        for (QLabel* lab : {s.header, s.revision, s.error, s.running}) hl->addWidget(lab);
        l->addWidget(header);
        PCIbs->addTab(s.page, caption);
        return s;
    }
    QTreeWidget* MakeTree(SubPage& s, const char* name) {
        auto* t = new QTreeWidget(s.page);
        t->setObjectName(name);
        t->setHeaderHidden(true);
        s.page->layout()->addWidget(t);
        return t;
    }
    // The name becomes the object name and the hint the tool tip. The button is returned for
    // callers that need to set it up further; the tool bar owns it.
    QToolButton* Tool(SubPage& s, const char* name, const char* text, const char* hint,
                      std::function<void()> run) {
        auto* b = new QToolButton(s.bar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        s.bar->addWidget(b);
        connect(b, &QToolButton::clicked, this, std::move(run));
        return b;
    }
    void BuildTools() {
        Tool(cfg_, "TBIbsUpdateCfg", "Update", "Update Interbus Configuration (Device View)",
             [this] { UpdateCfg(false); });
        Tool(cfg_, "TBIbsExpandViewCfg", "Expand", "Expand View",
             [this] { TVIbsConfig->expandAll(); });
        Tool(cfg_, "TBIbsCollapseViewCfg", "Collapse", "Collapse View",
             [this] { TVIbsConfig->collapseAll(); });
        Tool(cfg_, "TBIbsReinitCfg", "Initialise", "Initialise Interbus!", [this] { Reinit(); });
        Tool(cfg_, "TBClearErrorIbsRegCfg", "Clear", "Clear Interbus Error Register",
             [this] { ClearErrors(); });
        Tool(cfg_, "TBIbsPrintCfg", "Print", "Print Interbus Configuration", [this] { Print(); });
        Tool(cfg_, "TBIbsOpenCfg", "Open", "Open Interbus Configuration", [this] { Open(0); });
        Tool(cfg_, "TBSaveCfg", "Save", "Save Interbus Configuration", [this] { Save(true); });
        Tool(qpl_, "TBIbsUpdateQPL", "Update", "Update Interbus Configuration (QPL View)",
             [this] { UpdateQpl(false); });
        TBIbsATClipBuf = Tool(qpl_, "TBIbsATClipBuf", "AT to Clipboard",
                              "Copy QPL AT-Specifier to Clipboard", [this] {
                                  // Qt changes the checked state before it sends the click, so
                                  // this sees the new state: pressing the button down updates the
                                  // view and fills the clipboard, releasing it does nothing. The
                                  // member is read only when a click arrives, by which time Tool
                                  // has returned and the pointer is set.
                                  if (TBIbsATClipBuf->isChecked()) UpdateQpl(false);
                              });
        TBIbsATClipBuf->setCheckable(true);
        Tool(qpl_, "TBIbsReinitQPL", "Initialise", "Initialise Interbus!", [this] { Reinit(); });
        Tool(qpl_, "TBClearErrorIbsRegQPL", "Clear", "Clear Interbus Error Register",
             [this] { ClearErrors(); });
        Tool(qpl_, "TBPrintIbsQpl", "Print", "Print Interbus Configuration", [this] { Print(); });
        Tool(qpl_, "TBIbsOpenQPL", "Open", "Open Interbus Configuration", [this] { Open(1); });
        Tool(qpl_, "TBSaveQPL", "Save", "Save Interbus Configuration", [this] { Save(false); });
        Tool(diag_, "TBIbsUpdateDiag", "Update", "Update Interbus Diagnostics (Device View)",
             [this] { UpdateDiag(false); });
        Tool(diag_, "TBIbsExpandViewDiag", "Expand", "Expand View",
             [this] { TVIbsDiag->expandAll(); });
        Tool(diag_, "TBIbsCollapseViewDiag", "Collapse", "Collapse View",
             [this] { TVIbsDiag->collapseAll(); });
        Tool(diag_, "TBIbsStartDiag", "Start Diagnostics", "Start System Diagnostics",
             [this] { StartDiag(); });
        Tool(diag_, "TBClearErrorIbsRegDiag", "Clear", "Clear Interbus Error Register",
             [this] { ClearErrors(); });
        Tool(diag_, "TBIbsPrintDiag", "Print", "Print Interbus Diagnostics", [this] { Print(); });
        Tool(diag_, "TBIbsOpenDiag", "Open", "Open Interbus Configuration", [this] { Open(2); });
        // The text filter is offered here as well, and a ".txt" name then writes the QPL report,
        // not the diagnostics tree.
        Tool(diag_, "TBSaveDiag", "Save", "Save Interbus Configuration", [this] { Save(false); });
    }
    void BuildMenu() {
        QMenu* m = ctx.frame.menu("InterbusMenu");
        // The menu is optional: without it the page works through its tool buttons alone.
        if (m == nullptr) return;
        QAction* init = m->addAction("I&nitialise!", this, [this] { Reinit(); });
        init->setObjectName("MIIbsInitialise");
        QAction* clear = m->addAction("&Clear Error Register", this, [this] { ClearErrors(); });
        clear->setObjectName("MIIbsClearErrors");
    }
    bool Running() { return ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1); }
    // File data carries the date stored in the block, online data gets the present date. Offline
    // calls therefore depend on the configuration block having been loaded first.
    std::string Header(bool offline) {
        return ibs::HeaderText(offline ? ibs::DateOf(cfg_block_)
                                       : std::string(zmu::sysdata::GetDateText()));
    }
    // Sets only the colour, before the reading starts; Caption supplies the text at the end. Blue
    // stands for file data, green for data from the controller.
    void Label(SubPage& s, bool offline) {
        s.revision->setStyleSheet(offline ? "color: blue" : "color: green");
    }
    void Caption(SubPage& s, bool offline) {
        // The printed line is kept without the addition about offline or online data, which
        // appears only on the label.
        printed_header_ = Header(offline);
        s.revision->setText(QString::fromStdString(Header(offline)) +
                            (offline ? " (Offline / File Data)" : " (Online / Realtime Data)"));
    }
    void Invalid(const char* text) {
        ctx.dialogs.beep();
        ctx.dialogs.message_box(ibs::kErrorCaption, text, win::MsgIcon::none, gui::Buttons::ok);
    }
    // Reads the configuration block (a controller that delivers none leaves the last one).
    bool ReadOnline() {
        ibs::Block block{};
        // The stored block and its length are replaced together and only when something was
        // delivered, so they always describe the same reading here.
        if (const std::size_t n = zmu::diagctrl::ReadIbsBlock(ctx.api, false, block); n > 0) {
            cfg_block_ = block;
            cfg_bytes_ = n;
        }
        // The stored block is tested, not the answer. If the controller delivers nothing but an
        // earlier valid block is still there, the result is true and that block is shown; a
        // delivered block that is invalid has already replaced it and gives false with a message.
        if (ibs::IsValid(cfg_block_)) return true;
        Invalid(ibs::kInvalidConfig);
        return false;
    }
    // Stays false until the timer has polled a running controller for the first time, and is never
    // reset by this page.
    bool FirstReadingDone() const override { return read_; }
    // Only the status labels are refreshed here; the trees and the QPL text change on request
    // alone. While the controller is not running nothing is polled and the labels keep their last
    // text.
    void IBSTimerTimer() {
        if (!Running()) return;
        const ibs::Master::Status s = master_.Poll();
        read_ = true;
        const QString error = QString::fromStdString(ibs::ErrorLabel(s.error_register));
        const QString running = QString::fromStdString(ibs::RunningLabel(s.running != 0, counter_));
        // The three tabs get the same texts, so the labels are already right when the user changes
        // tabs.
        for (SubPage* p : {&cfg_, &qpl_, &diag_}) {
            p->error->setText(error);
            p->running->setText(running);
            p->running->setStyleSheet(s.running != 0 ? "color: green" : "color: red");
        }
    }

    // The master is constructed with this port, so the port has to be declared before it: members
    // are initialised in the order of declaration.
    zmu::diagctrl::HostOptionPort port_;
    ibs::Master master_;
    // Both start as zeros. The configuration comes from the controller or from a file, the
    // diagnostics block only from the controller.
    ibs::Block cfg_block_{}, diag_block_{};
    // The number of bytes delivered with the stored configuration block, set by ReadOnline and
    // LoadFile and passed to Decode.
    std::size_t cfg_bytes_ = 0;
    int counter_ = 0;
    bool read_ = false;           // the master's state has been polled once
    std::string printed_header_;  // the header line of the last update, the second print line
    QTabWidget* PCIbs;
    SubPage cfg_, qpl_, diag_;
    QTreeWidget *TVIbsConfig, *TVIbsDiag;
    QPlainTextEdit* MIbsCfg;
    QToolButton* TBIbsATClipBuf = nullptr;
};

}  // namespace
}  // namespace zmu::diag

ZMU_DIAG_PAGE(Interbus, "TSInterbus", 0, zmu::diag::Interbus)
