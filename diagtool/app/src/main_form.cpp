// The main window: start-up, pages, menus, the board selection and the running check.
#include "zmu/diag/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/pages.h"
#include "zmu/diag/settings.h"
#include "zmu/gui/dialogs.h"
#include "zmu/gui/first_frame.h"

namespace zmu::diag {
namespace {

struct TimerRow {
    const char* name;
    int interval_ms;
};
// The names are both objectName and lookup key. Only ZrMosRunningTimer gets a timeout handler in
// the constructor; the others are reached through Timer() by whoever needs their ticks.
constexpr TimerRow kTimers[] = {
    {"ZrMosRunningTimer", 500}, {"CommonVarTimer", 50}, {"TTYTimer", 50},
    {"IBSTimer", 200},          {"ECTimer", 200},
};

constexpr const char* kStopZrmosText =
    "Stop ZRMOS does nothing on this controller: its run-time stops with its board program "
    "(Mips Soft Reset restarts it).";

// The length is passed on because a string_view need not end in a null character.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QAction* AddAction(QMenu* menu, const char* name, const char* text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

}  // namespace

// ctx_ binds references taken out of parts_, so parts_ must stay declared before ctx_ in the
// class. The api and dialogs pointers are dereferenced here and settings in start(), so none of
// the three may be null.
TDiagtoolMainForm::TDiagtoolMainForm(Parts parts, QWidget* parent)
    : QMainWindow(parent),
      parts_(std::move(parts)),
      ctx_{*parts_.api, state, *parts_.dialogs, *this} {
    setObjectName("DiagtoolMainForm");
    resize(1010, 665);
    for (const TimerRow& t : kTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(t.name);
        timer->setInterval(t.interval_ms);
        timers_.emplace(t.name, timer);
    }
    connect(Timer("ZrMosRunningTimer"), &QTimer::timeout, this, [this] { running_tick(); });
    // Timers, menus and the bottom panel come before the pages because section factories receive
    // the frame and may ask it for them.
    build_menu();
    build_bottom_panel();
    build_pages();
    // The dialogs do not exist yet while sections are constructed: IntValDlg() and its siblings
    // return null until here. They are ready before start() sends the first section event.
    int_dlg_ = new TIntValDlg(*parts_.api, state, this);
    about_dlg_ = new TAboutDlg(parts_.program_file, *parts_.api, this);
    dbl_dlg_ = new TDblValDlg(this);
    start();
}

// Qt deletes the child widgets after this body has run, so a section's destructor must not count
// on an open library; Closing() is the place for last calls.
TDiagtoolMainForm::~TDiagtoolMainForm() {
    parts_.api->ZmuClose();
}

void TDiagtoolMainForm::build_menu() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("FileMenu");
    // No handler is connected here to this item or to Flash Erase; action() finds them by name for
    // code that wants to connect one.
    AddAction(file, "MipsSoftReset", "Mips Soft &Reset (NMI)");
    // The run-time of this controller is not stopped from the host: the item says so.
    connect(AddAction(file, "StopZRMOS", "&Stop ZRMOS"), &QAction::triggered, this, [this] {
        results_->setText(kStopZrmosText);
        results_->setToolTip(kStopZrmosText);
    });
    AddAction(file, "FlashErase", "&Flash Erase");
    connect(AddAction(file, "Print", "Print"), &QAction::triggered, this, [this] {
        // The active page is looked up at the click, and each of its sections prints for itself in
        // layout order.
        for (DiagPage* s : sections(ActivePage().toStdString())) s->Print();
    });
    connect(AddAction(file, "Exit", "&Exit"), &QAction::triggered, this, &QWidget::close);
    QMenu* interbus = menuBar()->addMenu("&Interbus");
    interbus->setObjectName("InterbusMenu");
    // The menu and its entry in the menu bar carry different names, since menu() finds the one and
    // action() the other. The entry stays hidden until apply_online finds the option on a running
    // controller.
    interbus->menuAction()->setObjectName("InterbusMenuItem");
    interbus->menuAction()->setVisible(false);
    QMenu* ethercat = menuBar()->addMenu("&EtherCAT");
    ethercat->setObjectName("EtherCATMenu");
    ethercat->menuAction()->setObjectName("EtherCATMenuItem");
    ethercat->menuAction()->setVisible(false);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("HelpMenu");
    connect(AddAction(help, "About", "&About"), &QAction::triggered, this,
            [this] { about_dlg_->exec(); });
}

void TDiagtoolMainForm::build_bottom_panel() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QTabWidget(central);
    pages_->setObjectName("PageControl");
    // The tabs take all spare height and the results label all spare width, so the panel keeps its
    // own height and the status stays at the right edge.
    layout->addWidget(pages_, 1);
    auto* panel = new QWidget(central);
    panel->setObjectName("BottomPanel");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 2, 4, 2);
    results_ = new QLabel(panel);
    results_->setObjectName("Results");
    status_ = new QLabel(panel);
    status_->setObjectName("LZrMosStatus");
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->setStyleSheet("color: #FF0000;");
    progress_ = new QProgressBar(panel);
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, 100);
    progress_->setVisible(false);
    row->addWidget(results_, 1);
    row->addWidget(progress_);
    row->addWidget(status_);
    layout->addWidget(panel);
    setCentralWidget(central);
}

void TDiagtoolMainForm::build_pages() {
    for (const PageRow& row : Pages()) {
        auto* page = new QWidget(pages_);
        page->setObjectName(row.name);
        auto* layout = new QVBoxLayout(page);
        bool fills = false;
        for (const PageSection& s : PageSections(row.name)) {
            DiagPage* section = s.make(ctx_, page);
            layout->addWidget(section);
            sections_[row.name].push_back(section);
            // A section whose vertical policy has the expand flag, such as Expanding, takes the
            // free height itself. With Preferred sections only, the stretch added below keeps them
            // at the top of the page.
            fills = fills || (section->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
        }
        if (!fills) layout->addStretch(1);
        pages_->addTab(page, row.caption);
    }
    // Connected after the tabs are added: the first addTab already changes the current index and
    // would run page_changed with the pages half built.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { page_changed(index); });
}

// Settings come first because the view, the message log, the default board and the timers are all
// taken from them. Board selection follows, then Started(), and last the choice of the first page.
void TDiagtoolMainForm::start() {
    SettingsStore& store = *parts_.settings;
    store.Load(*parts_.dialogs);
    state.settings = store.settings;
    // The command line changes only the window's state; store.expert keeps the value that was
    // loaded.
    state.expert = parts_.expert ? 1 : store.expert;
    state.txsym = store.settings.txsym;
    ApplyNormalView();
    state.message_log.reset(OpenMessageLog(state.settings.MessageFile));
    results_->clear();
    // These two tabs stay hidden unless apply_online later finds a running controller that has
    // them.
    SetTabVisible("TSKvu", false);
    SetTabVisible("TSEtherCAT", false);
    if (!parts_.library_error.empty())
        parts_.dialogs->message_box("diagtool", LibraryMissingText(parts_.library_error),
                                    gui::MsgIcon::error);
    // Starts at 0, so a search that leaves it untouched ends in the branch without a card.
    std::int32_t found = 0;
    parts_.api->FindPciCards(kCardIds, 2, &found);
    state.card_count = found;
    auto* selector = findChild<QComboBox*>("BoardNrSel");
    if (found > 0) {
        OsInfo info{};
        parts_.api->zmuinit2(&info);
        // A stored board number that does not fit the cards found falls back to 0: with 2 cards, 1
        // is kept, while 3 or -1 gives 0.
        const int first =
            state.settings.DefaultSelectBoard < found && state.settings.DefaultSelectBoard >= 0
                ? state.settings.DefaultSelectBoard
                : 0;
        if (selector) {
            // Filling an empty combo box already changes its index. With signals blocked no
            // connected handler runs for that, and the selection is made once, by the call below.
            const QSignalBlocker block(selector);
            for (int i = 0; i < found; ++i) selector->addItem(QString::number(i));
            selector->setCurrentIndex(first);
        }
        BoardNrSelChange(first);
        // Started only after the selection, so the first tick finds a card selected and
        // identified. The IBS and EC timers are missing here because page_changed and apply_online
        // control them.
        for (const auto& [bit, name] :
             {std::pair{kZrMosRunningTimerBit, "ZrMosRunningTimer"},
              std::pair{kCommonVarTimerBit, "CommonVarTimer"}, std::pair{kTTYTimerBit, "TTYTimer"}})
            if (state.settings.timer_enabled(bit)) Timer(name)->start();
    } else {
        if (selector) selector->setEnabled(false);
        // Card -1 stands for no card. The running check is not started in this branch, so the
        // status is set by hand.
        state.card = -1;
        IdentifyBoard(-1);
        show_status(false);
    }
    for_each_section([](DiagPage* s) { s->Started(); });
    // Monitor must be active before the bank rule runs: without the selector as caller, the rule
    // switches to the console page only from Monitor or HVC0.
    ShowPage("Monitor");
    ApplyBankRule(false);
}

// Returns null for an unknown name. The calls in this file use the result untested, so their names
// must match kTimers.
QTimer* TDiagtoolMainForm::Timer(std::string_view name) const {
    const auto it = timers_.find(name);
    return it == timers_.end() ? nullptr : it->second;
}

QAction* TDiagtoolMainForm::action(std::string_view name) const {
    return findChild<QAction*>(Q(name));
}
QMenu* TDiagtoolMainForm::menu(std::string_view name) const {
    return findChild<QMenu*>(Q(name));
}
// The search also goes through the controls inside the pages, so no control there should reuse a
// page's objectName.
QWidget* TDiagtoolMainForm::page(std::string_view name) const {
    return pages_->findChild<QWidget*>(Q(name));
}

// Returns a copy, empty for a page without sections, so callers can loop over it without a check.
std::vector<DiagPage*> TDiagtoolMainForm::sections(std::string_view page) const {
    const auto it = sections_.find(page);
    return it == sections_.end() ? std::vector<DiagPage*>{} : it->second;
}

// Goes by the sorted page names, not by tab order; within a page the layout order holds. Sections
// should not rely on another page being told first.
void TDiagtoolMainForm::for_each_section(const std::function<void(DiagPage*)>& f) const {
    for (const auto& [name, list] : sections_)
        for (DiagPage* s : list) f(s);
}

// An unknown name is ignored. Asking for the page already active emits no signal, so its sections
// get neither PageLeft() nor PageEntered().
void TDiagtoolMainForm::ShowPage(std::string_view name) {
    if (QWidget* p = page(name)) pages_->setCurrentWidget(p);
}

// Hiding the active tab changes the current index, so page_changed and its section calls can run
// inside this call.
void TDiagtoolMainForm::SetTabVisible(std::string_view name, bool visible) {
    if (QWidget* p = page(name)) pages_->setTabVisible(pages_->indexOf(p), visible);
}

bool TDiagtoolMainForm::TabVisible(std::string_view name) const {
    QWidget* p = page(name);
    return p && pages_->isTabVisible(pages_->indexOf(p));
}

QString TDiagtoolMainForm::ActivePage() const {
    return pages_->currentWidget() ? pages_->currentWidget()->objectName() : QString();
}

bool TDiagtoolMainForm::ActivePageRead() const {
    // Any state but 1 counts as nothing to wait for, so a screenshot without a running controller
    // is not held up.
    if (state.running != 1) return true;
    for (DiagPage* s : sections(ActivePage().toStdString()))
        if (!s->FirstReadingDone()) return false;
    return true;
}

// The frame does not own the filter: the caller must keep the returned object until the event loop
// ends, and the frame must outlive it because the condition refers to it.
std::unique_ptr<gui::FirstFrame> InstallShot(TDiagtoolMainForm& frame, const QString& file,
                                             const QElapsedTimer& since) {
    auto shot = std::make_unique<gui::FirstFrame>(&frame, file, since,
                                                  [&frame] { return frame.ActivePageRead(); });
    frame.installEventFilter(shot.get());
    return shot;
}

// Tabs and widgets take only the visible flag; actions take the enabled flag too. Names that are
// not found are skipped. When two lists name the same control, the one applied last wins, so the
// order of calls matters.
void TDiagtoolMainForm::Apply(const std::vector<ControlState>& states) {
    for (const ControlState& s : states) {
        switch (s.ref.kind) {
            case ControlKind::tab:
                SetTabVisible(s.ref.name, s.visible);
                break;
            case ControlKind::action:
                if (QAction* a = action(s.ref.name)) {
                    a->setVisible(s.visible);
                    a->setEnabled(s.enabled);
                }
                break;
            case ControlKind::widget:
                // Several controls may share one name, and all of them are switched.
                for (QWidget* w : findChildren<QWidget*>(s.ref.name)) w->setVisible(s.visible);
                break;
        }
    }
}

void TDiagtoolMainForm::ApplyNormalView() {
    Apply(NormalView(state.expert));
}

void TDiagtoolMainForm::ApplyBankRule(bool from_selector) {
    // The page active before the rule: hiding the active tab moves Qt's selection elsewhere.
    const QString active = ActivePage();
    state.reg_bank = parts_.api->GetRegBank16m(state.card);
    Apply(BankRule(state.reg_bank));
    // The periodic check must not pull the user off a page: with "Memory" active the tabs are
    // updated and the method returns here. A selection in the board selector goes on from any
    // page.
    if (!from_selector && active != "Monitor" && active != "HVC0") return;
    const std::string_view console = ConsolePage(state.bridge_type, state.reg_bank);
    if (!console.empty()) ShowPage(console);
}

void TDiagtoolMainForm::IdentifyBoard(int card) {
    // Hidden first so that nothing of the card shown before remains. One set-up tab may return
    // below in the expert view; the Interbus tab returns through apply_online.
    for (const char* tab : {"ASMSetup", "FlashSetup", "TSInterbus"}) SetTabVisible(tab, false);
    const BoardIdentity id = diag::IdentifyBoard(*parts_.api, card);
    state.model_code = id.model;
    // Without a default the identifier found earlier is kept.
    if (id.default_id) state.default_board_id = *id.default_id;
    if (id.setup_tab && state.expert != 0) SetTabVisible(id.setup_tab, true);
    setWindowTitle(
        QString::fromStdString(WindowTitle(state.card_count, card, id.bus, id.type_text)));
}

void TDiagtoolMainForm::BoardNrSelChange(int index) {
    HostApi& api = *parts_.api;
    // Sent before state.card changes, so sections can still finish their work on the old card.
    for_each_section([](DiagPage* s) { s->BoardChanging(); });
    state.card = index;
    api.CardSelect(index);
    api.SelectPciCard(index);
    IdentifyBoard(index);
    api.MxiOpen(index);
    OsInfo info{};
    api.zmuinit2(&info);
    // If the running state differs, sections get RunningChanged() from here, before bridge_type
    // and reg_bank are read for the new card. Code that depends on those two belongs in
    // BoardSelected(), which is sent last.
    CheckControllerRunning();
    state.bridge_type = api.GetPciBridgeType(index);
    Apply(BridgeRule(state.bridge_type));
    ApplyNormalView();
    // The options and online controls of the card now selected: two running cards may carry
    // different options, so they are applied whether the running state changed or not (the
    // identification above has hidden the Interbus tab).
    check_running(true);
    // Passing true shows the console page of the new card whatever page was active.
    ApplyBankRule(true);
    for_each_section([](DiagPage* s) { s->BoardSelected(); });
}

// Passing false leaves the controls alone while the state stays the same, which keeps the periodic
// call cheap.
bool TDiagtoolMainForm::CheckControllerRunning() {
    return check_running(false);
}

bool TDiagtoolMainForm::check_running(bool apply_always) {
    // A single miss of a controller that was running is asked again with the long wait first.
    const bool running = ControllerRunning(*parts_.api, state.card, state.running == 1);
    const bool changed = static_cast<int>(running) != state.running;
    // Stored before the calls below, and the controls are updated before the sections are told, so
    // RunningChanged() finds the new state, tabs and menus in place.
    state.running = running ? 1 : 0;
    if (changed || apply_always) apply_online(running);
    if (changed) for_each_section([running](DiagPage* s) { s->RunningChanged(running); });
    return running;
}

void TDiagtoolMainForm::apply_online(bool running) {
    HostApi& api = *parts_.api;
    for (const ControlRef& r : OnlineControls())
        for (QWidget* w : findChildren<QWidget*>(r.name)) w->setEnabled(running);
    // The && asks for the option only while the controller runs; otherwise the tab and menu are
    // simply hidden. The axis mask and the EtherCAT option below work alike.
    const bool interbus = running && api.chkIbsOption() != 0;
    SetTabVisible("TSInterbus", interbus);
    if (QMenu* m = menu("InterbusMenu")) m->menuAction()->setVisible(interbus);
    SetTabVisible("TSKvu", running && KvuAxisMask(api) != 0);
    show_status(running);
    const bool ethercat = running && EthercatOption(api, state.card);
    // The page is left before its tab is hidden; otherwise Qt would pick a neighbouring tab. Bank
    // 2 leads to HVC0, any other value to Monitor.
    if (!ethercat && ActivePage() == "TSEtherCAT")
        ShowPage(state.reg_bank == 2 ? "HVC0" : "Monitor");
    SetTabVisible("TSEtherCAT", ethercat);
    if (QMenu* m = menu("EtherCATMenu")) m->menuAction()->setVisible(ethercat);
    if (ethercat && state.settings.timer_enabled(kECTimerBit))
        Timer("ECTimer")->start();
    else
        Timer("ECTimer")->stop();
}

void TDiagtoolMainForm::show_status(bool running) {
    const StatusLabel l = RunningLabel(running);
    // Red sits in the lowest byte, then green, then blue: 0x0000FF gives 255, 0, 0 and the style
    // colour #ff0000.
    const QColor color(static_cast<int>(l.color & 0xFF), static_cast<int>((l.color >> 8) & 0xFF),
                       static_cast<int>((l.color >> 16) & 0xFF));
    status_->setText(l.text);
    status_->setStyleSheet("color: " + color.name() + ";");
}

// The running state is refreshed before the bank rule; false keeps the user's page.
void TDiagtoolMainForm::running_tick() {
    CheckControllerRunning();
    ApplyBankRule(false);
}

void TDiagtoolMainForm::page_changed(int index) {
    // Both timers stop on every change, and only the page being entered may start its own again,
    // if the settings enable it.
    Timer("IBSTimer")->stop();
    Timer("ECTimer")->stop();
    // Null at the first change, so no section is told of leaving a page it was never told it
    // entered.
    if (previous_page_)
        for (DiagPage* s : sections(previous_page_->objectName().toStdString())) s->PageLeft();
    QWidget* page = pages_->widget(index);
    // Updated before PageEntered() is sent, so if a section switches the page from there, the
    // nested call tells the right sections that they were left.
    previous_page_ = page;
    if (!page) return;
    const QString name = page->objectName();
    // Starting the timer before PageEntered() is harmless to the order: ticks arrive through the
    // event loop, after this method has returned.
    if (name == "TSInterbus" && state.settings.timer_enabled(kIBSTimerBit))
        Timer("IBSTimer")->start();
    if (name == "TSEtherCAT" && state.settings.timer_enabled(kECTimerBit))
        Timer("ECTimer")->start();
    for (DiagPage* s : sections(name.toStdString())) s->PageEntered();
}

// Closing() comes first, while the timers, the message log and state.settings are still in use, so
// sections can store their last values. Only then are the settings copied to the store and saved.
void TDiagtoolMainForm::closeEvent(QCloseEvent* event) {
    for_each_section([](DiagPage* s) { s->Closing(); });
    for (auto& [name, timer] : timers_) timer->stop();
    state.message_log.reset();
    SettingsStore& store = *parts_.settings;
    store.settings = state.settings;
    store.Save(*parts_.dialogs);
    event->accept();
}

}  // namespace zmu::diag
