// The about box, the log dialog, the value dialogs and the
// configuration-error dialog.
#include <unistd.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "zmu/gui/about_box.h"
#include "zmu/gui/controls.h"
#include "zmu/ide/forms.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide {

// ---------------------------------------------------------------------------------------------

namespace {

// Builds the session's small dialogs: the about box, the log, the configuration errors and the
// editors for one CI or CD variable. The first three fill themselves in showEvent, so showing one
// again refreshes its content. A value dialog needs setTarget first, which keeps the index and a
// pointer to the caller's array. Its SetBtnClick then stores the entered value in that array and
// passes index and array to the host.
QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

TAboutDlg::TAboutDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("AboutDlg");
    setWindowTitle("About AXDE-IDE");
    labels_ = gui::LayOutAboutBox(
        this, {"Integrated Developement Environment", "for High-Performance Motion-Controllers"});
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    std::string library_name;
    // This name is displayed only while no library is bound, when there is no loaded path to give.
    session_.binding.GetZmuLibraryName(library_name);
    // The recorded name is the library's Windows name; its file is the one that was loaded.
    const std::string library_file =
        session_.binding.bound() ? session_.binding.loaded_path() : library_name;
    gui::FillAboutBox(labels_, "AXDE", session_.program_file, library_file);
    // The texts arrive only now, so the size is fitted after they are filled in.
    adjustSize();
}

TLogStatusDlg::TLogStatusDlg(IdeLog& log, QWidget* parent) : QDialog(parent), log_(log) {
    setObjectName("LogStatusDlg");
    setWindowTitle("Log Status Information");
    resize(534, 256);
    auto* layout = new QVBoxLayout(this);
    TMLogStatus = new QPlainTextEdit(this);
    TMLogStatus->setObjectName("TMLogStatus");
    TMLogStatus->setReadOnly(true);
    TMLogStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    TMLogStatus->setFont(mono);
    layout->addWidget(TMLogStatus);
    auto* row = new QHBoxLayout;
    auto* ok = button(this, "TBLogStatusOKBtn", "OK");
    ok->setDefault(true);
    auto* clear = button(this, "TBLogStatusClear", "Clear Window");
    row->addWidget(ok);
    row->addWidget(clear);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(clear, &QPushButton::clicked, this, [this] {
        // The log is emptied along with the view; otherwise the next showEvent would bring the old
        // text back.
        log_.Clear();
        TMLogStatus->clear();
    });
}

void TLogStatusDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    TMLogStatus->setPlainText(QString::fromStdString(log_.Text()));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Room for the caption beside the title bar's icon and buttons, so that it is not shortened.
constexpr int kTitleBarExtra = 130;

// Takes the larger of the caption's need and the layout's: a caption 110 pixels wide needs 110 +
// 130 = 240, which wins over a layout of 200. Call it after the title is set and the widgets are
// laid out, since it measures both.
void FitCaption(QDialog* d) {
    const int width = d->fontMetrics().horizontalAdvance(d->windowTitle()) + kTitleBarExtra;
    d->setMinimumWidth(std::max(d->minimumSizeHint().width(), width));
}

}  // namespace

TIntValDlg::TIntValDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("IntValDlg");
    setWindowTitle("Edit CI Variable");
    Int = new gui::TMultiBaseEdit(this);
    Int->setObjectName("Int");
    gui::LayOutValueDialog(this, MsgLabel, Int, [this] { SetBtnClick(); });
    FitCaption(this);
}

// Keeps the pointer and copies nothing, so the array must outlive its use here and hold 100
// elements. With a null array or an index outside 0 to 99 the label still changes, but the edit
// field keeps its former value.
void TIntValDlg::setTarget(int index, std::int32_t* values) {
    index_ = index;
    values_ = values;
    MsgLabel->setText(QString("CI[%1]").arg(index));
    if (values && index >= 0 && index < 100) Int->SetValue(values[index]);
}

void TIntValDlg::SetBtnClick() {
    auto& c = session_.connection;
    // Repeats the limits of setTarget, which stores what it is given. Offline, the click changes
    // nothing, not even the local array.
    if (c.ConnectionStatus != kOnline || !values_ || index_ < 0 || index_ >= 100) return;
    try {
        // An unreadable text throws before the assignment, so the element keeps its old value and
        // the host is not called.
        values_[index_] = Int->GetValue();
    } catch (const std::invalid_argument& e) {
        session_.dialogs.message_box("Error", e.what(), gui::MsgIcon::error);
        return;
    }
    session_.host->wrci(c.call_handle(), index_, values_);
}

TDblValDlg::TDblValDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("DblValDlg");
    setWindowTitle("Edit CD Variable");
    Dbl = new gui::TDblEdit(this);
    Dbl->setObjectName("Dbl");
    // Scientific notation with eight decimals, for example 1.23450000E+03 for 1234.5.
    Dbl->SetEditMask("0.00000000E+00");
    gui::LayOutValueDialog(this, MsgLabel, Dbl, [this] { SetBtnClick(); });
    FitCaption(this);
}

// The array is held by pointer under the same terms as in the CI dialog: 100 elements, alive as
// long as the dialog may write to it.
void TDblValDlg::setTarget(int index, double* values) {
    index_ = index;
    values_ = values;
    MsgLabel->setText(QString("CD[%1]").arg(index));
    if (values && index >= 0 && index < 100) Dbl->SetDvalue(values[index]);
}

void TDblValDlg::SetBtnClick() {
    auto& c = session_.connection;
    // The same conditions as for CI, but no exception is handled here: the value goes on to the
    // array and the host without a message box.
    if (c.ConnectionStatus != kOnline || !values_ || index_ < 0 || index_ >= 100) return;
    values_[index_] = Dbl->GetDvalue();  // an invalid text gives 0
    session_.host->wrcd(c.call_handle(), index_, values_);
}

TConfErrDlg::TConfErrDlg(IdeSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName("ConfErrDlg");
    setWindowTitle("Configuration Errors");
    auto* layout = new QVBoxLayout(this);
    Errors = new QPlainTextEdit(this);
    Errors->setObjectName("Errors");
    Errors->setReadOnly(true);
    layout->addWidget(Errors);
    auto* ok = button(this, "OKBtn", "Ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
}

void TConfErrDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TConfErrDlg::FormActivate() {
    auto& c = session_.connection;
    Errors->clear();
    // The dialog can be shown repeatedly, so the red background of an earlier run is removed
    // before the state is judged anew.
    Errors->setStyleSheet({});
    if (c.ConnectionStatus != kOnline) {
        Errors->appendPlainText("Configuration errors can not be detected.");
        Errors->appendPlainText("AXDE is in Demo mode.");
        return;
    }
    if (c.CountConfigErrorAxes() == 0) {
        Errors->appendPlainText("Currently no configuration errors detected.");
        return;
    }
    Errors->setStyleSheet("background-color: red;");
    // Bounded by the controller's axis count and also by kMaxAxes, the limit used for indexing the
    // records.
    for (int a = 0; a < c.NumberOfAxes && a < kMaxAxes; ++a) {
        auto& r = c.Records[static_cast<std::size_t>(a)];
        // Reads the axis status afresh into the record, so that the bit tested next is current.
        session_.host->rdaxst(c.call_handle(), &r);
        // Only bit 9 decides: a status of 0x201 is listed, 0x1FF is skipped.
        if (!(r.axst & 0x200)) continue;
        const std::string name(sysdata::AxisName(c.SystemData.axis[static_cast<std::size_t>(a)]));
        // Axes are numbered from 1 for the user, and the number is padded to two places so that
        // the slashes line up: index 0 gives "1 ", index 9 gives "10".
        Errors->appendPlainText(QString::asprintf("Axis: %-2i / %s", a + 1, name.c_str()));
    }
    Errors->appendPlainText("");
    Errors->appendPlainText(kConfigErrorCause);
    Errors->appendPlainText(kConfigErrorRemedy);
}

}  // namespace zmu::ide
