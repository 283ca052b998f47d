/*
 * Flattens a tree widget into indented text lines, and prints header and body lines as one
 * monospaced plain-text document on a printer picked by the print dialog or by an installed
 * chooser.
 */
#include "zmu/diag/printing.h"

#include <QFont>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTreeWidget>

namespace zmu::diag {

namespace {

PrinterChooser& Chooser() {
    static PrinterChooser chooser;
    return chooser;
}

// Depth first, so children directly follow their parent; an item at level 2 gets four leading
// spaces.
void AddItem(const QTreeWidgetItem* item, int level, QStringList& lines) {
    lines << QString(level * 2, ' ') + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) AddItem(item->child(i), level + 1, lines);
}

}  // namespace

void SetPrinterChooser(PrinterChooser chooser) {
    Chooser() = std::move(chooser);
}

QStringList TreeLines(const QTreeWidget& tree) {
    QStringList lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) AddItem(tree.topLevelItem(i), 0, lines);
    return lines;
}

bool PrintLines(QWidget* parent, const QStringList& header, const QStringList& body) {
    // The empty string puts a blank line between the parts; with an empty header the text still
    // starts with a newline.
    const QString text = (header + QStringList{QString()} + body).join('\n');
    QPrinter printer;
    if (Chooser()) {
        if (!Chooser()(printer, text)) return false;
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setObjectName("PrintDialog");
        if (dialog.exec() != QDialog::Accepted) return false;
    }
    QTextDocument document;
    QFont mono("Courier New", 9);
    mono.setStyleHint(QFont::Monospace);
    document.setDefaultFont(mono);
    document.setPlainText(text);
    document.print(&printer);
    return true;
}

}  // namespace zmu::diag
