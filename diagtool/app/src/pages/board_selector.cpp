// The board selector of the Tools page: choosing a card runs the board selection.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "zmu/diag/main_form.h"

namespace zmu::diag {
namespace {

class BoardSelector : public DiagPage {
  public:
    BoardSelector(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* group = new QGroupBox("Board", this);
        group->setObjectName("GBBoardSel");
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("Board Nr.:", group));
        // The position of the chosen entry, not its text, goes to the main form: choosing the
        // third entry passes 2.
        auto* selector = new QComboBox(group);
        selector->setObjectName("BoardNrSel");
        selector->setEditable(false);
        row->addWidget(selector);
        row->addStretch(1);
        layout->addWidget(group);
        layout->addStretch(1);
        // This signal also fires when code changes the selection, and it reports -1 once the list
        // is emptied or nothing is selected; that value must not reach the board selection.
        connect(selector, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0) ctx.frame.BoardNrSelChange(index);
        });
    }
};

}  // namespace
}  // namespace zmu::diag

// The 0 sorts this section before the other Tools sections, registered with 20 and 90.
ZMU_DIAG_PAGE(BoardSelector, "Tools", 0, zmu::diag::BoardSelector)
