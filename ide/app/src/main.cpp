// AXDE: `axde [PROJECT.INI]` opens that project, without an argument the project of the last
// orderly exit.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "zmu/ide/forms.h"
#include "zmu/win/dynload.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("axde");
    try {
        zmu::ide::QtDialogs dialogs;
        zmu::ide::SessionParts parts;
        parts.dialogs = &dialogs;
        parts.program_file = (zmu::win::executable_dir() / "axde").string();
        zmu::ide::IdeSession session(std::move(parts));
        const QStringList args = QApplication::arguments();
        zmu::ide::ParentForm frame(session, args.size() > 1 ? args[1].toStdString() : std::string());
        frame.setWindowIconText(zmu::ide::kApplicationTitle);
        frame.RestoreDesktop();
        frame.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "AXDE", QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
