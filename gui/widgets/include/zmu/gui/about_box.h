// The about boxes of both GUI programs: icon, header lines, the program's and the host library's
// versions and dates, and the machine's memory.
#pragma once

#include <QStringList>
#include <string>

class QDialog;
class QLabel;

namespace zmu::gui {

struct AboutLabels {
    QLabel *LEXEVersion, *LExeDate, *LDLLVersion, *LDLLDate, *PhysMem, *FreeRes;
};

// Lays out `d`: `ProgramIcon`, the header lines (`Label1`, `Label2`, ...), the version and date
// labels, "Physical Memory Available to Windows:" with `PhysMem`, "Memory available:" with
// `FreeRes` (their captions the next two `LabelN`), and `OKButton` "OK".
AboutLabels LayOutAboutBox(QDialog* d, const QStringList& header);

// "<PROGRAM> Version: a.b.c.d", "Date: ..." of the program file, "DLL Version (<original file
// name>): a.b.c.d" and "Date: ..." of the library file (as the search path finds a bare name),
// the memory figures.
void FillAboutBox(const AboutLabels& labels, const std::string& program,
                  const std::string& program_file, const std::string& library_file);

}  // namespace zmu::gui
