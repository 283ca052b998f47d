// The expert page "GT64xxx": the register interpreter over the PCI bridge's internal register
// window (window 9 of a GT-64115 card), its report shown in the memo.
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <span>

#include "zmu/diag/host_api.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/state.h"
#include "zmu/diagctrl/regint.h"
#include "zmu/files/files.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/win/dynload.h"

namespace zmu::diag {
namespace {

namespace regint = zmu::diagctrl::regint;
constexpr int kBridgeGt64115 = 1;
constexpr int kBridgeRegisterWindow = 9;

// The register report is a file rather than a value in memory: the interpreter writes it to disk
// and Load brings it back into the memo. The constructor uses the same Load for the register
// description, so the memo shows the description until the first successful update replaces it.
class Gt64xxx : public DiagPage {
  public:
    Gt64xxx(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QToolBar(this);
        bar->setObjectName("TBGt64xxx");
        auto* update = new QToolButton(bar);
        update->setObjectName("TBUpdateGTRegs");
        update->setText("Update");
        update->setToolTip("Update");
        bar->addWidget(update);
        GTStatus = new QPlainTextEdit(this);
        GTStatus->setObjectName("GTStatus");
        GTStatus->setReadOnly(true);
        GTStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont mono("Courier");
        mono.setStyleHint(QFont::Monospace);
        GTStatus->setFont(mono);
        layout->addWidget(bar);
        layout->addWidget(GTStatus, 1);
        connect(update, &QToolButton::clicked, this, [this] { TBUpdateGTRegsClick(); });
        // The register description, as the program starts.
        if (!Load(Base() + ".CFG"))
            GTStatus->appendPlainText("Reportfile \"64011.cfg\" could not be opened!");
    }

  private:
    // The full path without an extension, beside the executable, so the files are found whatever
    // the working directory is. The description adds ".CFG" to it and ReportPath derives the
    // report's name from it.
    static std::string Base() { return (zmu::win::executable_dir() / regint::kBaseName).string(); }
    bool Load(const std::string& path) {
        // A regular file of a bounded size only: a FIFO or a device is not opened.
        constexpr std::size_t kMaxReport = 16u << 20;
        std::string text;
        // The text is read completely before the memo is touched, so a failed read leaves the memo
        // as it was and the caller decides on the message.
        if (files::ReadRegularFile(path, kMaxReport, text) != files::ReadStatus::Ok) return false;
        GTStatus->setPlainText(
            QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
        return true;
    }
    void TBUpdateGTRegsClick() {
        // With another type of bridge, or with a window that cannot be mapped, the click ends here
        // and the memo keeps its text.
        if (ctx.api.GetPciBridgeType(ctx.state.card) != kBridgeGt64115) return;
        auto* window = static_cast<const std::uint8_t*>(
            ctx.api.MapWindow(ctx.state.card, kBridgeRegisterWindow));
        if (window == nullptr) return;
        // The span gives the reader its bounds: kWindowSize bytes from the start of the mapped
        // window.
        regint::WindowReader regs(std::span<const std::uint8_t>(window, regint::kWindowSize));
        const std::string base = Base();
        const std::string report = regint::ReportPath(base);
        // The interpreter takes its arguments like a program's main: the name first, then the base
        // path, hence the count of 2. The pointer refers into base, which has to live until the
        // call returns.
        const char* argv[] = {"diagtool", base.c_str()};
        regint::InterpretRegisters(2, argv, regs, zmu::sysdata::GetDateText(), report);
        if (!Load(report))
            GTStatus->setPlainText("The report " + QString::fromStdString(report) +
                                   " could not be read.");
    }
    QPlainTextEdit* GTStatus;
};

}  // namespace
}  // namespace zmu::diag

ZMU_DIAG_PAGE(Gt64xxx, "GT64xxx", 0, zmu::diag::Gt64xxx)
