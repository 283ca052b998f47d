// Printing the text of a page: header lines, an empty line and the body, in a fixed-width font,
// on the printer the user picks in the print dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QTreeWidget;
class QWidget;

namespace zmu::diag {

// Picks the printer for `text`; false cancels the print. The default shows the print dialog;
// tests put in one that prints into a file.
using PrinterChooser = std::function<bool(QPrinter& printer, const QString& text)>;
void SetPrinterChooser(PrinterChooser chooser);

// A tree as lines: each item's first column, indented two spaces per level, in tree order
// (collapsed items included).
QStringList TreeLines(const QTreeWidget& tree);

// Prints `header`, an empty line and `body`. False when the print was cancelled.
bool PrintLines(QWidget* parent, const QStringList& header, const QStringList& body);

}  // namespace zmu::diag
