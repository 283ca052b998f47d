// The dialog service with Qt: message boxes, beeps, file and colour dialogs.
#include "zmu/gui/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zmu::gui {

// Splits the filter at each bar: "Text (*.x)|*.X|All (*.*)|*.*" has four parts and becomes "Text
// (*.X)" and "All (*.*)".
QStringList QtFilters(std::string_view filter) {
    // Pairs of "description|patterns"; Qt shows the description, which names the patterns.
    const QStringList parts =
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split('|');
    QStringList out;
    // A last description without patterns is skipped, and an empty filter yields an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates the patterns within the brackets by blanks, so "*.a;*.b" becomes "*.a *.b".
        patterns.replace(';', ' ');
        // The description is cut at its first bracket, or the patterns would appear twice.
        out << parts[i].section('(', 0, 0).trimmed() + " (" + patterns + ")";
    }
    return out;
}

Answer QtDialogs::message_box(std::string_view caption, std::string_view text, MsgIcon icon,
                              Buttons buttons) {
    // The active window becomes the parent, so the box is modal over the window the user is
    // working in; without one the box stands alone.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    switch (icon) {
        case MsgIcon::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::none:
            break;
    }
    switch (buttons) {
        case Buttons::ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::ok_cancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case Buttons::yes_cancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
            break;
        case Buttons::yes_no_cancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // Escape or closing the window counts as Cancel where that button exists. A box with only OK
    // returns Ok, which the default branch covers.
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return Answer::cancel;
        case QMessageBox::Yes:
            return Answer::yes;
        case QMessageBox::No:
            return Answer::no;
        default:
            return Answer::ok;
    }
}

void QtDialogs::beep() {
    QApplication::beep();
}

namespace {
// The filters, folder and proposed name of a request.
void Propose(QFileDialog& dialog, const FileRequest& r) {
    dialog.setNameFilters(QtFilters(r.filter));
    // The folder is set before the name, because a bare file name is looked up in the dialog's
    // current folder.
    dialog.setDirectory(QString::fromStdString(r.initial_dir));
    dialog.selectFile(QString::fromStdString(r.file_name));
}
}  // namespace

std::optional<std::string> QtDialogs::choose_file(const FileRequest& r) {
    QFileDialog dialog(QApplication::activeWindow());
    Propose(dialog, r);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (r.save) dialog.setDefaultSuffix(QString::fromStdString(r.default_ext));
    QCheckBox* read_only = nullptr;
    // A non-null read_only pointer asks for the check box, but only when opening; for saving it is
    // ignored.
    if (r.read_only && !r.save) {
        // The platform's own dialog has no room for a box of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        read_only = new QCheckBox("Open as &read-only", &dialog);
        read_only->setObjectName("ReadOnlyBox");
        // Qt's own dialog is laid out as a grid. The box goes into a new row below the existing
        // ones, and the span of -1 stretches it to the right edge.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(read_only, grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Written only after acceptance, so a cancelled dialog leaves the caller's flag as it was.
    if (read_only) *r.read_only = read_only->isChecked();
    return dialog.selectedFiles().front().toStdString();
}

std::vector<std::string> QtDialogs::choose_files(const FileRequest& r) {
    QFileDialog dialog(QApplication::activeWindow());
    Propose(dialog, r);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> files;
    // Cancelling gives an empty list rather than an error.
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
    return files;
}

std::optional<std::int32_t> QtDialogs::choose_color(std::int32_t initial) {
    // The colour is packed with red in the lowest byte, then green, then blue: 0x0080FF is red
    // 255, green 128, blue 0. Bits above the lower 24 are ignored.
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(start, QApplication::activeWindow());
    // An invalid colour is how Qt reports a cancelled dialog.
    if (!c.isValid()) return std::nullopt;
    // Packed in the same order as above, with the top byte zero, so the result can be passed back
    // in as the next initial colour.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Lays out message, edit and the buttons Set / Cancel of a value dialog.
void LayOutValueDialog(QDialog* d, QLabel*& msg, QWidget* edit, const std::function<void()>& set) {
    auto* layout = new QVBoxLayout(d);
    msg = new QLabel(d);
    msg->setObjectName("MsgLabel");
    layout->addWidget(msg);
    // Adding the edit to the layout makes it a child of the dialog, which from then on deletes it.
    layout->addWidget(edit);
    auto* row = new QHBoxLayout;
    auto* set_btn = new QPushButton("Set", d);
    set_btn->setObjectName("SetBtn");
    // The default button is also triggered by Enter, provided the edit passes that key on, as the
    // value edits do after applying it.
    set_btn->setDefault(true);
    auto* cancel = new QPushButton("Cancel", d);
    cancel->setObjectName("CancelBtn");
    row->addWidget(set_btn);
    row->addWidget(cancel);
    layout->addLayout(row);
    // The connection keeps its own copy of the function, so the caller's may go, but whatever it
    // refers to must outlive the dialog. With the dialog as context, the connection ends when the
    // dialog is destroyed.
    QObject::connect(set_btn, &QPushButton::clicked, d, set);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

}  // namespace zmu::gui
