// The "PCICardInfo" page: the selected card's PCI configuration as text.
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "zmu/diag/host_api.h"
#include "zmu/diag/main_form.h"

namespace zmu::diag {
namespace {

// Shows the bus data text of the selected card in a read-only, fixed-pitch view. The constructor
// reads nothing: each click on the button asks ctx.api for the text of the card selected at that
// moment and replaces what was shown. After a change of card the old text therefore stays until
// the next click. KSStatus belongs to the page through Qt's parent link and needs no delete.
class PciCardInfo : public DiagPage {
  public:
    PciCardInfo(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* show = new QToolButton(this);
        show->setObjectName("ToolButton4");
        show->setText("PCI Info");
        KSStatus = new QPlainTextEdit(this);
        KSStatus->setObjectName("KSStatus");
        KSStatus->setReadOnly(true);
        KSStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont mono("Courier New");
        mono.setStyleHint(QFont::Monospace);
        KSStatus->setFont(mono);
        layout->addWidget(show, 0, Qt::AlignLeft);
        layout->addWidget(KSStatus, 1);
        connect(show, &QToolButton::clicked, this, [this] {
            KSStatus->setPlainText(QString::fromStdString(ctx.api.GetBusDataText(ctx.state.card)));
        });
    }

  private:
    QPlainTextEdit* KSStatus;
};

}  // namespace
}  // namespace zmu::diag

ZMU_DIAG_PAGE(PciCardInfo, "PCICardInfo", 0, zmu::diag::PciCardInfo)
