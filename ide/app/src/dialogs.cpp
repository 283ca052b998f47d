// The dialog service with Qt, the about box, the log dialog, the value dialogs and the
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
#include <stdexcept>

#include "zmu/ide/controls.h"
#include "zmu/ide/fileversion.h"
#include "zmu/ide/forms.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide {

QStringList QtFilters(std::string_view filter) {
    // Pairs of "description|patterns"; Qt shows the description, which names the patterns.
    const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i].section('(', 0, 0).trimmed() + " (" + patterns + ")";
    }
    return out;
}

Answer QtDialogs::message_box(std::string_view caption, std::string_view text, MsgIcon icon, Buttons buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    switch (icon) {
        case MsgIcon::warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::error: box.setIcon(QMessageBox::Critical); break;
        case MsgIcon::question: box.setIcon(QMessageBox::Question); break;
        case MsgIcon::information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::none: break;
    }
    switch (buttons) {
        case Buttons::ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::ok_cancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::yes_no_cancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return Answer::cancel;
        case QMessageBox::Yes: return Answer::yes;
        case QMessageBox::No: return Answer::no;
        default: return Answer::ok;
    }
}

void QtDialogs::beep() { QApplication::beep(); }

std::optional<std::string> QtDialogs::choose_file(const FileRequest& r) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setNameFilters(QtFilters(r.filter));
    dialog.setDirectory(QString::fromStdString(r.initial_dir));
    dialog.selectFile(QString::fromStdString(r.file_name));
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (r.save) dialog.setDefaultSuffix(QString::fromStdString(r.default_ext));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::int32_t> QtDialogs::choose_color(std::int32_t initial) {
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(start, QApplication::activeWindow());
    if (!c.isValid()) return std::nullopt;
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// ---------------------------------------------------------------------------------------------

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Total and available physical memory in bytes.
std::pair<unsigned long long, unsigned long long> memory_status() {
    const long page = sysconf(_SC_PAGESIZE);
    return {static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(page),
            static_cast<unsigned long long>(sysconf(_SC_AVPHYS_PAGES)) * static_cast<unsigned long long>(page)};
}

// "#,###' KB'"
QString kilobytes(unsigned long long bytes) {
    QString digits = QString::number(bytes / 1024);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, ',');
    return digits + " KB";
}

}  // namespace

TAboutDlg::TAboutDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("AboutDlg");
    setWindowTitle("About AXDE-IDE");
    auto* grid = new QGridLayout(this);
    auto* icon = label(this, "ProgramIcon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(label(this, "Label1", "Integrated Developement Environment"), 0, 1, 1, 2);
    grid->addWidget(label(this, "Label2", "for High-Performance Motion-Controllers"), 1, 1, 1, 2);
    grid->addWidget(LEXEVersion = label(this, "LEXEVersion"), 2, 1, 1, 2);
    grid->addWidget(LExeDate = label(this, "LExeDate"), 3, 1, 1, 2);
    grid->addWidget(LDLLVersion = label(this, "LDLLVersion"), 4, 1, 1, 2);
    grid->addWidget(LDLLDate = label(this, "LDLLDate"), 5, 1, 1, 2);
    grid->addWidget(label(this, "Label3", "Physical Memory Available to Windows:"), 6, 1);
    grid->addWidget(PhysMem = label(this, "PhysMem"), 6, 2);
    grid->addWidget(label(this, "Label4", "Memory available:"), 7, 1);
    grid->addWidget(FreeRes = label(this, "FreeRes"), 7, 2);
    auto* ok = button(this, "OKButton", "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 8, 1, 1, 2, Qt::AlignHCenter);
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    std::string library_name;
    session_.binding.GetZmuLibraryName(library_name);
    // The recorded name is the library's Windows name; its file is the one that was loaded.
    const std::string library_file = session_.binding.bound() ? session_.binding.loaded_path() : library_name;
    const CFileVersion library(library_file);
    const CFileVersion program(session_.program_file);
    const auto [total, available] = memory_status();
    PhysMem->setText(kilobytes(total));
    FreeRes->setText(kilobytes(available));
    LEXEVersion->setText(QString::fromStdString("AXDE Version: " + program.FourNumbers()));
    std::string date;
    CFileVersion::GetFileDate(session_.program_file, date);
    LExeDate->setText(QString::fromStdString("Date: " + date).trimmed());
    LDLLVersion->setText(QString::fromStdString("DLL Version (" + library.GetOriginalFileName() + "): " +
                                                library.FourNumbers()));
    CFileVersion::GetFileDate(library_file, date);
    LDLLDate->setText(QString::fromStdString("Date: " + date).trimmed());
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

// Lays out message, edit and the buttons Set / Cancel of a value dialog.
void value_dialog(QDialog* d, QLabel*& msg, QWidget* edit, const std::function<void()>& set) {
    auto* layout = new QVBoxLayout(d);
    msg = label(d, "MsgLabel");
    layout->addWidget(msg);
    layout->addWidget(edit);
    auto* row = new QHBoxLayout;
    auto* set_btn = button(d, "SetBtn", "Set");
    set_btn->setDefault(true);
    auto* cancel = button(d, "CancelBtn", "Cancel");
    row->addWidget(set_btn);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(set_btn, &QPushButton::clicked, d, set);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

}  // namespace

TIntValDlg::TIntValDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("IntValDlg");
    setWindowTitle("Edit CI Variable");
    Int = new TMultiBaseEdit(this);
    Int->setObjectName("Int");
    value_dialog(this, MsgLabel, Int, [this] { SetBtnClick(); });
}

void TIntValDlg::setTarget(int index, std::int32_t* values) {
    index_ = index;
    values_ = values;
    MsgLabel->setText(QString("CI[%1]").arg(index));
    if (values && index >= 0 && index < 100) Int->SetValue(values[index]);
}

void TIntValDlg::SetBtnClick() {
    auto& c = session_.connection;
    if (c.ConnectionStatus != kOnline || !values_ || index_ < 0 || index_ >= 100) return;
    try {
        values_[index_] = Int->GetValue();
    } catch (const std::invalid_argument& e) {
        session_.dialogs.message_box("Error", e.what(), MsgIcon::error);
        return;
    }
    session_.host->wrci(c.call_handle(), index_, values_);
}

TDblValDlg::TDblValDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("DblValDlg");
    setWindowTitle("Edit CD Variable");
    Dbl = new TDblEdit(this);
    Dbl->setObjectName("Dbl");
    Dbl->SetEditMask("0.00000000E+00");
    value_dialog(this, MsgLabel, Dbl, [this] { SetBtnClick(); });
}

void TDblValDlg::setTarget(int index, double* values) {
    index_ = index;
    values_ = values;
    MsgLabel->setText(QString("CD[%1]").arg(index));
    if (values && index >= 0 && index < 100) Dbl->SetDvalue(values[index]);
}

void TDblValDlg::SetBtnClick() {
    auto& c = session_.connection;
    if (c.ConnectionStatus != kOnline || !values_ || index_ < 0 || index_ >= 100) return;
    values_[index_] = Dbl->GetDvalue();  // an invalid text gives 0
    session_.host->wrcd(c.call_handle(), index_, values_);
}

TConfErrDlg::TConfErrDlg(IdeSession& session, QWidget* parent) : QDialog(parent), session_(session) {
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
    for (int a = 0; a < c.NumberOfAxes && a < kMaxAxes; ++a) {
        auto& r = c.Records[static_cast<std::size_t>(a)];
        session_.host->rdaxst(c.call_handle(), &r);
        if (!(r.axst & 0x200)) continue;
        const std::string name(sysdata::AxisName(c.SystemData.axis[static_cast<std::size_t>(a)]));
        Errors->appendPlainText(QString::asprintf("Axis: %-2i / %s", a + 1, name.c_str()));
    }
}

}  // namespace zmu::ide
