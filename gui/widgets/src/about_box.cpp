/*
 * Builds an about box in two steps that share the AboutLabels struct. The layout step creates the
 * labels on a three-column grid and returns pointers to those whose text comes later. The fill
 * step reads version data, file dates and memory figures and writes them into these labels, so it
 * needs the struct of a dialog that still lives. The labels belong to the dialog as its children.
 */
#include "zmu/gui/about_box.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "zmu/gui/fileversion.h"
#include "zmu/gui/memory_figures.h"

namespace zmu::gui {
namespace {

QLabel* NamedLabel(QWidget* parent, const QString& name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// Trimming drops the blank left where a value is missing: "Date: " with an empty date is shown as
// "Date:".
QString Text(const std::string& s) {
    return QString::fromStdString(s).trimmed();
}

}  // namespace

AboutLabels LayOutAboutBox(QDialog* d, const QStringList& header) {
    AboutLabels l{};
    auto* grid = new QGridLayout(d);
    auto* icon = NamedLabel(d, "ProgramIcon");
    icon->setPixmap(d->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1);
    int row = 0;
    for (const QString& line : header) {
        grid->addWidget(NamedLabel(d, QString("Label%1").arg(row + 1), line), row, 1, 1, 2);
        ++row;
    }
    row = std::max(row, 2);
    for (auto [label, name] :
         {std::pair{&l.LEXEVersion, "LEXEVersion"}, std::pair{&l.LExeDate, "LExeDate"},
          std::pair{&l.LDLLVersion, "LDLLVersion"}, std::pair{&l.LDLLDate, "LDLLDate"}})
        grid->addWidget(*label = NamedLabel(d, name), row++, 1, 1, 2);
    // The caption numbers go on from the header lines: with three of them the captions are Label4
    // and Label5.
    const auto n = static_cast<int>(header.size());
    grid->addWidget(
        NamedLabel(d, QString("Label%1").arg(n + 1), "Physical Memory Available to Windows:"), row,
        1);
    grid->addWidget(l.PhysMem = NamedLabel(d, "PhysMem"), row++, 2);
    grid->addWidget(NamedLabel(d, QString("Label%1").arg(n + 2), "Memory available:"), row, 1);
    grid->addWidget(l.FreeRes = NamedLabel(d, "FreeRes"), row++, 2);
    auto* ok = new QPushButton("OK", d);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    grid->addWidget(ok, row, 1, 1, 2, Qt::AlignHCenter);
    return l;
}

void FillAboutBox(const AboutLabels& l, const std::string& program, const std::string& program_file,
                  const std::string& library_file) {
    const CFileVersion library(library_file);
    const CFileVersion own(program_file);
    const MemoryFigures memory = ReadMemoryFigures();
    l.PhysMem->setText(QString::fromStdString(KilobytesText(memory.total)));
    l.FreeRes->setText(QString::fromStdString(KilobytesText(memory.available)));
    l.LEXEVersion->setText(Text(program + " Version: " + own.FourNumbers()));
    std::string date;
    CFileVersion::GetFileDate(program_file, date);
    l.LExeDate->setText(Text("Date: " + date));
    l.LDLLVersion->setText(
        Text("DLL Version (" + library.GetOriginalFileName() + "): " + library.FourNumbers()));
    // The string still holds the program's date. Without clearing, a library that is not named or
    // not found would be shown with that date.
    date.clear();
    if (!library_file.empty())
        if (const auto found = CFileVersion::Resolve(library_file))
            CFileVersion::GetFileDate(found->string(), date);
    l.LDLLDate->setText(Text("Date: " + date));
}

}  // namespace zmu::gui
