// The about box and the value dialogs.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <cstring>
#include <stdexcept>

#include "zmu/diag/host_api.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/values.h"
#include "zmu/gui/about_box.h"
#include "zmu/gui/controls.h"
#include "zmu/gui/qt_dialogs.h"

namespace zmu::diag {
namespace {

// A dialog border, the client area of the value dialogs, centred on the screen.
void ValueDialogFrame(QDialog* d) {
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    d->setFixedSize(177, 141);
    // move() sets the top left corner, so half the size (88 and 70 pixels) is taken off the centre
    // point. Without a screen the position is left alone.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        d->move(s->availableGeometry().center() - QPoint(177 / 2, 141 / 2));
}

}  // namespace

TAboutDlg::TAboutDlg(std::string program_file, const HostApi& api, QWidget* parent)
    : QDialog(parent), program_file_(std::move(program_file)), api_(api) {
    setObjectName("AboutDlg");
    setWindowTitle("About DIAGTOOL");
    labels_ = gui::LayOutAboutBox(this, {"Integrated Diagnostic and Setup Utility"});
}

// The labels are filled at each showing, not in the constructor, so they follow the library path
// of that moment. The size is adjusted last because the new texts may need more room.
void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The library file that was loaded; without one the name as the search path finds it.
    const std::string loaded = api_.library_path();
    gui::FillAboutBox(labels_, "DIAGTOOL", program_file_, loaded.empty() ? "libzmut5.so" : loaded);
    adjustSize();
}

TIntValDlg::TIntValDlg(HostApi& api, WindowState& state, QWidget* parent)
    : QDialog(parent), api_(api), state_(state) {
    setObjectName("IntValDlg");
    setWindowTitle("Edit an integer Variable");
    Int = new gui::TMultiBaseEdit(this);
    Int->setObjectName("Int");
    // set_ is looked at when the button is used, so a handler bound after construction still
    // counts; with none bound nothing is called.
    gui::LayOutValueDialog(this, MsgLabel, Int, [this] {
        if (set_) set_();
    });
    ValueDialogFrame(this);
}

// The state keeps both numbers one lower than the grid: column 3, row 2 is stored as 2 and 1, and
// WriteCIVal adds the 1 back.
void TIntValDlg::SetCiCell(int column, int row) {
    state_.ci_col = column - 1;
    state_.ci_row = row - 1;
    BindSet([this] { WriteCIVal(); });
}

// Cell, mailbox, CI area and typed number are checked before anything is stored, so a refused
// write leaves both the copy and the card as they were.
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
    // Each value takes 4 bytes: index 3 is written 12 bytes past kCiMailboxOffset.
    std::memcpy(mailbox + kCiMailboxOffset + 4 * static_cast<std::size_t>(*index), &value,
                sizeof value);
}

TDblValDlg::TDblValDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("DblValDlg");
    setWindowTitle("Edit a double Variable");
    Dbl = new gui::TDblEdit(this);
    Dbl->setObjectName("Dbl");
    Dbl->SetEditMask("0.00000000E+00");
    gui::LayOutValueDialog(this, MsgLabel, Dbl, [this] {
        if (set_) set_();
    });
    ValueDialogFrame(this);
}

}  // namespace zmu::diag
