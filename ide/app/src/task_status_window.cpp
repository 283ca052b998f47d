// "CNC Task Status and Common Variables": one task's status and the first 100 CI and CD values,
// polled every 100 ms; a double click on a cell writes one variable.
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "zmu/gui/controls.h"
#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"  // the value dialogs

namespace zmu::ide {

// Polls a controller through the session's host library and paints the answers into three tabs.
// Each timer tick refreshes just the current tab: the host call fills a member buffer (status_,
// ci_ or cd_), and labels or cells are then rewritten from it. Offline, the buffers are zeroed
// instead, so old readings do not linger. task_ selects the task for the status and header calls,
// while hex_ affects only the CI side. A double click passes the cell's index and the same buffer
// to a value dialog. TickCounter is static, so all windows of this class share one count.
int TChldCncTaskStatus::TickCounter = 0;

namespace {

// The grid constants count a heading row and column too, hence the minus one; QTableWidget keeps
// its headings outside the cell range. Every cell gets an item here because the polling code calls
// item(r, c)->setText() without a null check.
QTableWidget* make_grid(const char* name, QWidget* parent) {
    auto* g = new QTableWidget(kGridRows - 1, kGridColumns - 1, parent);
    g->setObjectName(name);
    // In-place editing stays off, so a double click leads to the value dialog and no typed text
    // sits in a cell until the next poll overwrites it.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < kGridRows - 1; ++r)
        for (int c = 0; c < kGridColumns - 1; ++c) g->setItem(r, c, new QTableWidgetItem);
    return g;
}

QLabel* value_label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

TChldCncTaskStatus::TChldCncTaskStatus(EditorWorkspace& ws, QWidget* parent)
    : ChildWindow(ChildKind::task_status, parent), ws_(ws) {
    setObjectName("TChldCncTaskStatus");
    setWindowTitle("CNC Task Status and Common Variables");
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    layout->addWidget(PageControl);

    auto* status = new QWidget(PageControl);
    status->setObjectName("TaskStatus");
    auto* form = new QFormLayout(status);
    TaskNrSel = new QComboBox(status);
    TaskNrSel->setObjectName("TaskNrSel");
    // The item's position equals its task number, which lets TaskNrSelChange use currentIndex() as
    // the task directly.
    for (int t = 0; t < 4; ++t) TaskNrSel->addItem(QString::number(t));
    form->addRow("Task Number:", TaskNrSel);
    form->addRow("Error Number:", ErrorNumber = value_label("ErrorNumber", status));
    form->addRow("Error Line:", ErrorLine = value_label("ErrorLine", status));
    form->addRow("Current Program:", CurrentProgram = value_label("CurrentProgram", status));
    form->addRow("Created at:", CreatedAt = value_label("CreatedAt", status));
    form->addRow("Task Status:", TaskRunStatus = value_label("TaskRunStatus", status));
    form->addRow("Stack Bytes free:", StackBytesFree = value_label("StackBytesFree", status));
    form->addRow("Current Source Line:",
                 CurrentSourceLine = value_label("CurrentSourceLine", status));
    form->addRow("Task Message:", laTaskMessage = value_label("laTaskMessage", status));
    PageControl->addTab(status, "Task Status");

    // PageControl is only a first parent; adding the grid to the page's layout below reparents it
    // to that page.
    SGCI = make_grid("SGCI", PageControl);
    SGCI->parentWidget();
    auto* ci_page = new QWidget(PageControl);
    ci_page->setObjectName("CIVariables");
    (new QVBoxLayout(ci_page))->addWidget(SGCI);
    PageControl->addTab(ci_page, "CI-Variables");
    SGCD = make_grid("SGCD", PageControl);
    auto* cd_page = new QWidget(PageControl);
    cd_page->setObjectName("CDVariables");
    (new QVBoxLayout(cd_page))->addWidget(SGCD);
    PageControl->addTab(cd_page, "CD-Variables");

    DisplayHex = new QAction("Display Hex", this);
    DisplayHex->setObjectName("DisplayHex");
    DisplayHex->setCheckable(true);
    // Qt has already flipped a checkable action when triggered arrives. Flipping it back first
    // leaves one net change: unchecked, Qt checks it, this line unchecks it, DisplayHexClick
    // checks it and sets hex_ to true.
    connect(DisplayHex, &QAction::triggered, this, [this] {
        DisplayHex->setChecked(!DisplayHex->isChecked());  // the handler does the toggle
        DisplayHexClick();
    });
    SGCI->setContextMenuPolicy(Qt::ActionsContextMenu);
    SGCI->addAction(DisplayHex);

    // activated fires only on a user's choice, not on setCurrentIndex(), so AssignTask has to call
    // TaskNrSelChange itself.
    connect(TaskNrSel, &QComboBox::activated, this, [this] { TaskNrSelChange(true); });
    // Qt counts cells from 0, the handlers from 1 with the headings at 0, and the order is column
    // first: Qt's row 2, column 3 becomes SGCIDblClick(4, 3).
    connect(SGCI, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { SGCIDblClick(c + 1, r + 1); });
    connect(SGCD, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { SGCDDblClick(c + 1, r + 1); });
    Timer1.setObjectName("Timer1");
    Timer1.setInterval(kTaskStatusInterval);
    connect(&Timer1, &QTimer::timeout, this, &TChldCncTaskStatus::Timer1Timer);
    Timer1.start();
    // Has to follow the creation of both grids and the header labels, since it writes to all of
    // them.
    ConnectionChanged();
}

std::vector<std::pair<std::string, std::string>> TChldCncTaskStatus::desktop_keys() const {
    return {{"Task Number", std::to_string(task_)},
            {"Display Hex", hex_ ? "1" : "0"},
            {"Page Index", std::to_string(PageControl->currentIndex())}};
}

// An index outside the tabs is ignored and the current page stays; with three tabs, 0 to 2 are
// accepted.
void TChldCncTaskStatus::setPage(int index) {
    if (index >= 0 && index < PageControl->count()) PageControl->setCurrentIndex(index);
}

// Clamps to the four selectable tasks, so 7 becomes 3 and -1 becomes 0. It also resets the display
// to decimal, so a caller that wants hex must switch it on after this call.
void TChldCncTaskStatus::AssignTask(bool sender, int task) {
    task_ = std::clamp(task, 0, 3);
    TaskNrSel->setCurrentIndex(task_);
    TaskNrSelChange(sender);
    hex_ = false;
    DisplayHex->setChecked(false);
}

void TChldCncTaskStatus::TaskNrSelChange(bool sender) {
    // currentIndex() is -1 when nothing is selected; that counts as task 0.
    task_ = std::max(0, TaskNrSel->currentIndex());
    // With sender false the header labels keep their text until a later refresh_header().
    if (sender) ConnectionChanged();
}

void TChldCncTaskStatus::refresh_header() {
    if (ws_.online()) {
        ws_.session().host->getcnctfh(ws_.session().connection.call_handle(), task_, header_);
    } else {
        std::fill(std::begin(header_), std::end(header_), '\0');
    }
    // The cast bypasses the compiler's array size check, so header_ must hold at least
    // kObjectHeaderSize bytes.
    const ObjectHeaderView h =
        ReadObjectHeader(reinterpret_cast<const unsigned char(&)[kObjectHeaderSize]>(header_));
    CurrentProgram->setText(QString::fromStdString(h.output_name));
    CreatedAt->setText(QString::fromStdString(h.date));
}

// Rereads the program header and rebuilds the headings of both grids. It may run repeatedly: the
// table owns its heading items and deletes the one being replaced. Heading numbers start at 1,
// table sections at 0, hence c - 1 and r - 1.
void TChldCncTaskStatus::ConnectionChanged() {
    refresh_header();
    for (QTableWidget* g : {SGCI, SGCD}) {
        const char* kind = g == SGCI ? "CI" : "CD";
        for (int c = 1; c < kGridColumns; ++c)
            g->setHorizontalHeaderItem(
                c - 1, new QTableWidgetItem(QString::fromStdString(GridColumnHeading(c))));
        for (int r = 1; r < kGridRows; ++r)
            g->setVerticalHeaderItem(
                r - 1, new QTableWidgetItem(QString::fromStdString(GridRowHeading(kind, r))));
    }
}

void TChldCncTaskStatus::DisplayHexClick() {
    DisplayHex->setChecked(!DisplayHex->isChecked());
    hex_ = DisplayHex->isChecked();
}

void TChldCncTaskStatus::Timer1Timer() {
    switch (PageControl->currentIndex()) {
        case 0:
            show_status();
            break;
        case 1:
            show_ci();
            break;
        case 2:
            show_cd();
            break;
        default:
            break;
    }
}

void TChldCncTaskStatus::show_status() {
    IdeSession& s = ws_.session();
    if (ws_.online()) {
        void* h = s.connection.call_handle();
        s.host->rdcncts(h, task_, &status_);
        std::int32_t info = 0;
        // A failed call counts as no flags set, so the message is not fetched on the strength of
        // an unreliable value.
        if (s.host->gettskinfo(h, task_, &info) != 0) info = 0;
        // The text is fetched only while this bit is set; when it clears, the label keeps the last
        // message until the window is offline.
        if (info & 2) {
            char text[512] = {};
            s.host->gettskstr(h, task_, text, sizeof text);
            laTaskMessage->setText(QString::fromStdString(BoundedText(text, sizeof text)));
        }
        // The header is read on every tenth online status tick, about once a second with a single
        // window polling, as it needs less frequent reading than the status.
        if (++TickCounter % 10 == 0) refresh_header();
    } else {
        status_ = {};
        laTaskMessage->clear();
    }
    ErrorNumber->setText(QString::number(status_.error));
    ErrorLine->setText(QString::number(status_.error_line));
    StackBytesFree->setText(QString::number(status_.stack_free));
    CurrentSourceLine->setText(QString::number(status_.line));
    TaskRunStatus->setText(QString::fromStdString(TaskRunStatusText(status_.run_state)));
}

void TChldCncTaskStatus::show_ci() {
    if (ws_.online())
        ws_.session().host->rdci(ws_.session().connection.call_handle(), kGridVariables,
                                 ci_.data());
    else
        ci_.fill(0);
    // The values run row by row, four to a row: row 2, column 3 shows element 4 * 2 + 3 = 11.
    for (int r = 0; r < kGridRows - 1; ++r)
        for (int c = 0; c < 4; ++c)
            SGCI->item(r, c)->setText(
                QString::fromStdString(CiCellText(ci_[static_cast<std::size_t>(4 * r + c)], hex_)));
}

void TChldCncTaskStatus::show_cd() {
    if (ws_.online())
        ws_.session().host->rdcd(ws_.session().connection.call_handle(), kGridVariables,
                                 cd_.data());
    else
        cd_.fill(0.0);
    for (int r = 0; r < kGridRows - 1; ++r)
        for (int c = 0; c < 4; ++c)
            SGCD->item(r, c)->setText(
                QString::fromStdString(CdCellText(cd_[static_cast<std::size_t>(4 * r + c)])));
}

// Returns false if the position maps to no variable or the frame has no such dialog, and true once
// the dialog has closed, whatever its result. Nothing here writes to the controller.
bool TChldCncTaskStatus::SGCIDblClick(int column, int row) {
    const auto index = GridCellIndex(column, row);
    if (!index) return false;
    auto* dlg = ws_.frame().FrameWidget().findChild<TIntValDlg*>();
    if (!dlg) return false;
    dlg->setTarget(*index, ci_.data());
    dlg->findChild<QLabel*>("MsgLabel")
        ->setText(QString::fromStdString(ValueDialogMessage("CI", *index)));
    dlg->Int->SetBase(hex_ ? gui::TBase::bHEX : gui::TBase::bDEC);
    // Eight hex digits cover 32 bits; eleven characters fit the longest decimal, -2147483648 with
    // its sign.
    dlg->Int->setMaxLength(hex_ ? 8 : 11);
    // Reads again before SetValue so the dialog opens with the present value rather than that of
    // the last tick.
    if (ws_.online())
        ws_.session().host->rdci(ws_.session().connection.call_handle(), kGridVariables,
                                 ci_.data());
    dlg->Int->SetValue(ws_.online() ? ci_[static_cast<std::size_t>(*index)] : 0);
    // exec() runs its own event loop, so Timer1 goes on firing and refilling ci_ while the dialog
    // is open.
    dlg->exec();
    return true;
}

// Same sequence as SGCIDblClick, but without number base or length settings, because hex_ does not
// apply to CD values.
bool TChldCncTaskStatus::SGCDDblClick(int column, int row) {
    const auto index = GridCellIndex(column, row);
    if (!index) return false;
    auto* dlg = ws_.frame().FrameWidget().findChild<TDblValDlg*>();
    if (!dlg) return false;
    dlg->setTarget(*index, cd_.data());
    dlg->findChild<QLabel*>("MsgLabel")
        ->setText(QString::fromStdString(ValueDialogMessage("CD", *index)));
    if (ws_.online())
        ws_.session().host->rdcd(ws_.session().connection.call_handle(), kGridVariables,
                                 cd_.data());
    dlg->Dbl->SetDvalue(ws_.online() ? cd_[static_cast<std::size_t>(*index)] : 0.0);
    dlg->exec();
    return true;
}

}  // namespace zmu::ide
