// AXDE: `axde [PROJECT.INI]` opens that project, without an argument the project of the last
// orderly exit.
//
// With AXDE_FIRST_FRAME=FILE.png in the environment the program saves its window once it has been
// painted and the start-up's messages are out, prints "first frame after N ms: CAPTION" (N: the
// time to the first paint) and ends: the smoke test, the demo's test and the start-up benchmark
// use it; message boxes then go to standard error, answered with OK.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "zmu/files/output_check.h"
#include "zmu/gui/first_frame.h"
#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"
#include "zmu/win/dynload.h"

namespace {

constexpr const char* kUsage = "usage: axde [PROJECT.INI]\n";

// The options of Qt's own that the application object takes (one dash); the ones with a value
// are followed by it.
bool IsQtOption(std::string_view arg, bool& takes_value) {
    static constexpr std::string_view kWithValue[] = {"-platform",        "-platformpluginpath",
                                                      "-platformtheme",   "-plugin",
                                                      "-display",         "-style",
                                                      "-stylesheet",      "-geometry",
                                                      "-qwindowgeometry", "-qwindowicon",
                                                      "-qwindowtitle",    "-session",
                                                      "-qmljsdebugger"};
    static constexpr std::string_view kAlone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                                  "-sync"};
    for (std::string_view o : kWithValue)
        if (arg == o) return takes_value = true;
    takes_value = false;
    for (std::string_view o : kAlone)
        if (arg == o) return true;
    return false;
}

// The command line before the application object exists (which needs a display): --help, and a
// wrong option or a second project named. Returns -1 to go on, else the exit status.
int CheckCommandLine(int argc, char** argv) {
    int projects = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        bool takes_value = false;
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "%sThe development environment: opens PROJECT.INI, without an argument the "
                "project\n"
                "of the last orderly exit. Qt's own options (-platform NAME, -style NAME, ...) "
                "are\n"
                "taken as well.\n"
                "Screenshot mode: with AXDE_FIRST_FRAME=FILE.png in the environment the program\n"
                "saves its window as FILE.png once it is painted and its start-up messages are "
                "out\n"
                "(they go to standard error, answered with OK), prints \"first frame after N ms:\n"
                "CAPTION\" and ends; with QT_QPA_PLATFORM=offscreen it needs no display.\n",
                kUsage);
            return 0;
        }
        const char* problem = nullptr;
        if (IsQtOption(arg, takes_value)) {
            if (takes_value && ++i >= argc) problem = "needs a value";
        } else if (!arg.empty() && arg[0] == '-') {
            problem = "unknown option";
        } else if (++projects > 1) {
            problem = "one project only";
        }
        if (problem != nullptr) {
            std::fprintf(stderr, "axde: %s: '%s'\n%s", problem, argv[std::min(i, argc - 1)],
                         kUsage);
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("axde");
    if (const int status = CheckCommandLine(argc, argv); status >= 0) return status;
    QElapsedTimer since;
    since.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("axde");
    try {
        const QByteArray first_frame = qgetenv("AXDE_FIRST_FRAME");
        zmu::gui::QtDialogs qt_dialogs;
        zmu::gui::StderrDialogs stderr_dialogs;
        zmu::ide::SessionParts parts;
        parts.dialogs =
            first_frame.isEmpty() ? static_cast<zmu::gui::Dialogs*>(&qt_dialogs) : &stderr_dialogs;
        parts.program_file = (zmu::win::executable_dir() / "axde").string();
        zmu::ide::IdeSession session(std::move(parts));
        const QStringList args = QApplication::arguments();
        zmu::ide::ParentForm frame(session,
                                   args.size() > 1 ? args[1].toStdString() : std::string());
        frame.setWindowIconText(zmu::ide::kApplicationTitle);
        frame.RestoreDesktop();
        std::unique_ptr<zmu::gui::FirstFrame> first;
        if (!first_frame.isEmpty()) {
            // The frame settles once the start-up connect's messages (the error timer's boxes) are
            // out.
            first = std::make_unique<zmu::gui::FirstFrame>(
                &frame, QString::fromLocal8Bit(first_frame), since,
                [&frame] { return !frame.tiShowErrors.isActive(); });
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
        return first && first->failed() ? 1 : rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "AXDE", QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
