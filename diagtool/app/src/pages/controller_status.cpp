// The "CI Vars" and "Stati" pages: the controller's CI variables and its status record, refreshed
// by the 50 ms common-variables timer while the page is active and the controller runs.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/state.h"
#include "zmu/diag/values.h"
#include "zmu/diagctrl/grids.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/gui/controls.h"

namespace zmu::diag {
namespace {

namespace dc = zmu::diagctrl;

QTableWidget* MakeGrid(QWidget* parent, const char* name, int rows, int columns) {
    auto* g = new QTableWidget(rows, columns, parent);
    g->setObjectName(name);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// A new table has no items, so the first write to a cell creates one, which the table then owns;
// later writes only change its text.
void SetCell(QTableWidget* g, int row, int column, const std::string& text) {
    QTableWidgetItem* item = g->item(row, column);
    if (item == nullptr) g->setItem(row, column, item = new QTableWidgetItem);
    item->setText(QString::fromStdString(text));
}

// Runs `refresh` on every tick of the common-variables timer while `page` is active and the
// controller runs.
void OnCommonTick(DiagPage* self, PageContext& ctx, const char* page,
                  std::function<void()> refresh) {
    // The page is the receiver, so the connection ends with it. The lambda keeps a reference to
    // the context and the bare page pointer, so both must outlive the connection; the callers pass
    // string literals.
    QObject::connect(ctx.frame.Timer("CommonVarTimer"), &QTimer::timeout, self,
                     [&ctx, page, refresh] {
                         if (ctx.frame.ActivePage() == page && ctx.state.running == 1) refresh();
                     });
}

// Grid of CI values with labels in row 0 and column 0. Mind the argument order: SetCell takes row
// before column, while CiGridLabel, CiIndexOfCell and Edit take column before row.
class CiVars : public DiagPage {
  public:
    CiVars(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        SGCI = MakeGrid(this, "SGCI", dc::kCiGridRows, dc::kCiGridColumns);
        for (int c = 0; c < dc::kCiGridColumns; ++c) SetCell(SGCI, 0, c, dc::CiGridLabel(c, 0));
        for (int r = 1; r < dc::kCiGridRows; ++r) SetCell(SGCI, r, 0, dc::CiGridLabel(0, r));
        layout->addWidget(SGCI);
        // The signal delivers row first, so the two are swapped for Edit.
        connect(SGCI, &QTableWidget::cellDoubleClicked, this,
                [this](int row, int column) { Edit(column, row); });
        OnCommonTick(this, ctx, "CIVars", [this] { Refresh(); });
    }

    bool FirstReadingDone() const override { return read_; }

    void Refresh() {
        // A failed read leaves the grid as it was and does not count as the first reading.
        if (!dc::ReadCi(ctx.api, ctx.state.ci_copy)) return;
        read_ = true;
        // Starts at 1 to spare the labels. The index is dereferenced without a test, so every cell
        // inside the grid's bounds must map to a CI variable; keep this in mind when changing the
        // grid size.
        for (int r = 1; r < dc::kCiGridRows; ++r)
            for (int c = 1; c < dc::kCiGridColumns; ++c)
                SetCell(SGCI, r, c,
                        std::to_string(
                            ctx.state.ci_copy[static_cast<std::size_t>(*CiIndexOfCell(c, r))]));
    }

  private:
    void Edit(int column, int row) {
        const std::optional<int> index = CiIndexOfCell(column, row);
        // Cells that stand for no CI variable are ignored, and so is a click while the card has no
        // mailbox.
        if (!index || ctx.api.MailboxBase(ctx.state.card) == nullptr) return;
        TIntValDlg* dlg = ctx.frame.IntValDlg();
        dlg->SetCiCell(column, row);
        dlg->MsgLabel->setText(QString("Enter Value for CI%1:").arg(*index));
        // Refreshes just this one entry of the copy, and only if the CI area is available; the
        // other entries keep the values of the last full read.
        if (const std::int32_t* ci = ctx.api.CiArea(ctx.state.card))
            ctx.state.ci_copy[static_cast<std::size_t>(*index)] = ci[*index];
        // The input starts at 0, not at the variable's present value.
        dlg->Int->SetValue(0);
        dlg->exec();
    }
    QTableWidget* SGCI;
    bool read_ = false;
};

// Two tables filled from one status record. Show is the single path into both, used for the zeros
// at construction and for each successful reading.
class Stati : public DiagPage {
  public:
    Stati(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        auto* tabs = new QTabWidget(this);
        tabs->setObjectName("PCStati");
        const auto rows = dc::ControllerStatusRows();
        // One row more than there are fields, because row 0 holds the headings.
        SGStatiZmu = MakeGrid(tabs, "SGStatiZmu", static_cast<int>(rows.size()) + 1, 2);
        SGStatiZmu->setProperty("page", "TSZmuStatus");
        const auto memory = dc::MemoryStatusRows();
        sgMemoryZmu = MakeGrid(tabs, "sgMemoryZmu", static_cast<int>(memory.size()) + 2, 2);
        for (QTableWidget* g : {SGStatiZmu, sgMemoryZmu}) {
            SetCell(g, 0, 0, "Field-Names");
            SetCell(g, 0, 1, "Value");
            g->setColumnWidth(0, 200);
            g->setColumnWidth(1, 140);
        }
        // Fills in the field names with zero values, so the tables are complete before the
        // controller has delivered anything. FirstReadingDone still reports false after this.
        std::vector<std::int32_t> zero(dc::kStatusWords, 0);
        Show(zero);
        auto* status_page = new QWidget(tabs);
        status_page->setObjectName("TSZmuStatus");
        auto* sl = new QVBoxLayout(status_page);
        sl->addWidget(SGStatiZmu);
        auto* buttons = new QHBoxLayout;
        auto* recalc = new QPushButton("Recalc Timer", status_page);
        recalc->setObjectName("BRecalcTimer");
        auto* reset = new QPushButton("Reset Errors", status_page);
        reset->setObjectName("BResetErrors");
        buttons->addWidget(recalc);
        buttons->addWidget(reset);
        buttons->addStretch();
        sl->addLayout(buttons);
        tabs->addTab(status_page, "ZMU Controller-Status");
        tabs->addTab(sgMemoryZmu, "Memory Status Info");
        layout->addWidget(tabs);
        connect(recalc, &QPushButton::clicked, this, [this] { Send(dc::kRecalcTimerCommand); });
        connect(reset, &QPushButton::clicked, this, [this] { Send(dc::kResetErrorsCommand); });
        OnCommonTick(this, ctx, "Stati", [this] { Refresh(); });
    }

    bool FirstReadingDone() const override { return read_; }

    void Refresh() {
        // Each reading goes into a fresh buffer, so a failed one cannot leave half a record on
        // screen; the tables keep their last values.
        std::vector<std::int32_t> words(dc::kStatusWords, 0);
        if (!dc::ReadStatus(ctx.api, words)) return;
        Show(words);
        read_ = true;
    }

  private:
    // Both loops start below the heading row. The name is written at r and the value at r++, so
    // the row advances only after its second cell. The tables are sized once in the constructor,
    // so the lists must not grow afterwards.
    void Show(const std::vector<std::int32_t>& words) {
        int r = 1;
        for (const auto& [name, value] : dc::GridValues(dc::ControllerStatusRows(), words)) {
            SetCell(SGStatiZmu, r, 0, name);
            SetCell(SGStatiZmu, r++, 1, value);
        }
        r = 1;
        for (const auto& [name, value] : dc::MemoryValues(words)) {
            SetCell(sgMemoryZmu, r, 0, name);
            SetCell(sgMemoryZmu, r++, 1, value);
        }
    }
    // The command is dropped without notice if the controller is not running at the moment of the
    // click.
    void Send(std::int32_t op) {
        if (ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1))
            dc::SendOpCode(ctx.api, ctx.state.card, op);
    }
    QTableWidget *SGStatiZmu, *sgMemoryZmu;
    // Set by the first successful reading and not reset afterwards, so it says nothing about
    // whether the shown values are current.
    bool read_ = false;
};

}  // namespace
}  // namespace zmu::diag

// The page name here is the same string that the constructor gives to OnCommonTick; if the two
// differ, the grid is not refreshed.
ZMU_DIAG_PAGE(CiVars, "CIVars", 0, zmu::diag::CiVars)
ZMU_DIAG_PAGE(Stati, "Stati", 0, zmu::diag::Stati)
