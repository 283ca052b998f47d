// The about box and the value dialogs.
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cstring>
#include <stdexcept>

#include "zmu/diag/host_api.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/values.h"
#include "zmu/ide/controls.h"
#include "zmu/ide/fileversion.h"
#include "zmu/ide/memory_figures.h"
#include "zmu/ide/qt_dialogs.h"

namespace zmu::diag {
namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A dialog border, the client area of the value dialogs, centred on the screen.
void ValueDialogFrame(QDialog* d) {
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    d->setFixedSize(177, 141);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        d->move(s->availableGeometry().center() - QPoint(177 / 2, 141 / 2));
}

}  // namespace

TAboutDlg::TAboutDlg(std::string program_file, const HostApi& api, QWidget* parent)
    : QDialog(parent), program_file_(std::move(program_file)), api_(api) {
    setObjectName("AboutDlg");
    setWindowTitle("About DIAGTOOL");
    auto* grid = new QGridLayout(this);
    auto* icon = label(this, "ProgramIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(label(this, "Label1", "Integrated Diagnostic and Setup Utility"), 0, 1, 1, 2);
    grid->addWidget(LEXEVersion = label(this, "LEXEVersion"), 2, 1, 1, 2);
    grid->addWidget(LExeDate = label(this, "LExeDate"), 3, 1, 1, 2);
    grid->addWidget(LDLLVersion = label(this, "LDLLVersion"), 4, 1, 1, 2);
    grid->addWidget(LDLLDate = label(this, "LDLLDate"), 5, 1, 1, 2);
    grid->addWidget(label(this, "Label3", "Physical Memory Available to Windows:"), 6, 1);
    grid->addWidget(PhysMem = label(this, "PhysMem"), 6, 2);
    grid->addWidget(label(this, "Label4", "Memory available:"), 7, 1);
    grid->addWidget(FreeRes = label(this, "FreeRes"), 7, 2);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 8, 1, 1, 2, Qt::AlignHCenter);
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The library file that was loaded; without one the name as the search path finds it.
    std::string library_file = api_.library_path();
    if (library_file.empty()) library_file = "libzmut5.so";
    const ide::CFileVersion library(library_file);
    const ide::CFileVersion program(program_file_);
    const ide::MemoryFigures memory = ide::ReadMemoryFigures();
    PhysMem->setText(QString::fromStdString(ide::KilobytesText(memory.total)));
    FreeRes->setText(QString::fromStdString(ide::KilobytesText(memory.available)));
    LEXEVersion->setText(QString::fromStdString("DIAGTOOL Version: " + program.FourNumbers()));
    std::string date;
    ide::CFileVersion::GetFileDate(program_file_, date);
    LExeDate->setText(QString::fromStdString("Date: " + date).trimmed());
    LDLLVersion->setText(QString::fromStdString("DLL Version (" + library.GetOriginalFileName() + "): " +
                                                library.FourNumbers()));
    date.clear();
    if (const auto found = ide::CFileVersion::Resolve(library_file))
        ide::CFileVersion::GetFileDate(found->string(), date);
    LDLLDate->setText(QString::fromStdString("Date: " + date).trimmed());
    adjustSize();
}

TIntValDlg::TIntValDlg(HostApi& api, WindowState& state, QWidget* parent)
    : QDialog(parent), api_(api), state_(state) {
    setObjectName("IntValDlg");
    setWindowTitle("Edit an integer Variable");
    Int = new ide::TMultiBaseEdit(this);
    Int->setObjectName("Int");
    ide::LayOutValueDialog(this, MsgLabel, Int, [this] {
        if (set_) set_();
    });
    ValueDialogFrame(this);
}

void TIntValDlg::SetCiCell(int column, int row) {
    state_.ci_col = column - 1;
    state_.ci_row = row - 1;
    BindSet([this] { WriteCIVal(); });
}

void TIntValDlg::WriteCIVal() {
    const auto index = CiIndexOfCell(state_.ci_col + 1, state_.ci_row + 1);
    auto* mailbox = static_cast<std::uint8_t*>(api_.MailboxBase(state_.card));
    if (!index || !mailbox || !api_.CiArea(state_.card)) return;
    std::int32_t value = 0;
    try {
        value = Int->GetValue();
    } catch (const std::invalid_argument&) {
        return;
    }
    state_.ci_copy[static_cast<std::size_t>(*index)] = value;
    std::memcpy(mailbox + kCiMailboxOffset + 4 * static_cast<std::size_t>(*index), &value, sizeof value);
}

TDblValDlg::TDblValDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("DblValDlg");
    setWindowTitle("Edit a double Variable");
    Dbl = new ide::TDblEdit(this);
    Dbl->setObjectName("Dbl");
    Dbl->SetEditMask("0.00000000E+00");
    ide::LayOutValueDialog(this, MsgLabel, Dbl, [this] {
        if (set_) set_();
    });
    ValueDialogFrame(this);
}

}  // namespace zmu::diag
