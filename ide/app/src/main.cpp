// AXDE: `axde [PROJECT.INI]` opens that project, without an argument the project of the last
// orderly exit.
//
// With AXDE_FIRST_FRAME=FILE.png in the environment the program saves its window as soon as it
// has been painted once, prints "first frame after N ms: CAPTION" and ends: the smoke test and
// the start-up benchmark use it; message boxes then go to standard error, answered with OK.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/first_frame.h"
#include "zmu/ide/forms.h"
#include "zmu/win/dynload.h"

int main(int argc, char** argv) {
    QElapsedTimer since;
    since.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("axde");
    try {
        const QByteArray first_frame = qgetenv("AXDE_FIRST_FRAME");
        zmu::ide::QtDialogs qt_dialogs;
        zmu::ide::StderrDialogs stderr_dialogs;
        zmu::ide::SessionParts parts;
        parts.dialogs = first_frame.isEmpty() ? static_cast<zmu::ide::Dialogs*>(&qt_dialogs) : &stderr_dialogs;
        parts.program_file = (zmu::win::executable_dir() / "axde").string();
        zmu::ide::IdeSession session(std::move(parts));
        const QStringList args = QApplication::arguments();
        zmu::ide::ParentForm frame(session, args.size() > 1 ? args[1].toStdString() : std::string());
        frame.setWindowIconText(zmu::ide::kApplicationTitle);
        frame.RestoreDesktop();
        std::unique_ptr<zmu::ide::FirstFrame> first;
        if (!first_frame.isEmpty()) {
            first = std::make_unique<zmu::ide::FirstFrame>(&frame, QString::fromLocal8Bit(first_frame), since);
            frame.installEventFilter(first.get());
        }
        frame.show();
        // Without valid system data the user picks a system file first (not in the first-frame
        // mode, which never waits for a dialog).
        if (first_frame.isEmpty()) {
            zmu::ide::TFileSelectionDlg selection(*zmu::ide::EditorWorkspace::of(frame), &frame);
            if (selection.NeedsSystemFile() && selection.exec() != QDialog::Accepted) return 0;
        }
        const int rc = QApplication::exec();
        if (first) frame.removeEventFilter(first.get());
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "AXDE", QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
