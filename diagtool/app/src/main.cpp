// diagtool: the diagnostic and set-up utility of the controller cards (see kUsage).
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "zmu/diag/args.h"
#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/headless.h"
#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/pages.h"
#include "zmu/diag/settings.h"
#include "zmu/diagctrl/reports.h"
#include "zmu/diagtool/esi/database.h"
#include "zmu/files/output_check.h"
#include "zmu/gui/first_frame.h"
#include "zmu/gui/module.h"
#include "zmu/gui/qt_dialogs.h"
#include "zmu/win/dynload.h"

namespace {

using namespace zmu::diag;

// A wrong command line: the one line that says what is wrong, and where the usage is.
int Usage(const std::string& message) {
    std::fprintf(stderr, "diagtool: %s\n(diagtool --help prints the usage)\n", message.c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("diagtool");
    // Started before the arguments are parsed, so the time reported by --shot includes loading the
    // library and building the window.
    QElapsedTimer since;
    since.start();
    std::vector<std::string_view> list(argv + 1, argv + argc);
    const auto parsed = ParseArgs(list);
    // The parser returns either an error text or the arguments; the text must be ruled out first,
    // as std::get below throws on the wrong alternative.
    if (const auto* error = std::get_if<std::string>(&parsed)) return Usage(*error);
    const DiagArgs args = std::get<DiagArgs>(parsed);
    if (args.help) {
        std::printf("%s", kUsage);
        return kExitDone;
    }
    std::string page;
    // The caption is turned into the objectName that ShowPage takes. This comes before the library
    // is loaded, so a mistyped caption ends the run without touching a card.
    if (!args.page.empty()) {
        page = PageNameOfCaption(args.page);
        if (page.empty()) {
            std::string captions;
            for (const PageRow& p : Pages())
                captions += std::string(captions.empty() ? "" : ", ") + "'" + p.caption + "'";
            return Usage("--page: no page with the caption '" + args.page + "'; the captions are " +
                         captions);
        }
    }
    // This mode and the ESI database mode need no host library, so they finish before it is
    // loaded.
    if (!args.interpret_registers.empty())
        return zmu::diagctrl::RunRegisterInterpreter(args.interpret_registers, args.window);
    if (args.esi_db) {
        std::string out, err;
        const int rc = zmu::diagtool::esi::RunEsiDb(args.esi_dir, args.cache, out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return rc;
    }
    // The library searches exactly the virtual card asked for: it is then the card with index 0.
    if (args.card) setenv("ZMU_VCARDS", std::to_string(*args.card).c_str(), 1);
    // Declared before api and therefore destroyed after it.
    zmu::gui::DlopenLoader loader;
    std::string library_error;
    // A failed load does not end the program: the reason goes to library_error, and the modes
    // below still get an object to call.
    const auto api = LoadHostApi(loader, &library_error);
    // Must come before the next test, which would otherwise take "ethercat" as one more controller
    // report.
    if (args.report == "ethercat") {
        if (!library_error.empty())
            std::fprintf(stderr, "diagtool: %s\n", LibraryMissingText(library_error).c_str());
        const int rc = zmu::diag::ec::RunEthercatReport(
            *api, {args.esi_dir, args.exclude_unconfigured}, stdout, stderr);
        api->ZmuClose();
        return rc;
    }
    // A file to save wins over the report name: with both save_ibs and "board" given, the run ends
    // here and not in the board report.
    if (!args.save_ibs.empty() || (!args.report.empty() && args.report != "board")) {
        if (!library_error.empty())
            std::fprintf(stderr, "diagtool: %s\n", LibraryMissingText(library_error).c_str());
        const int rc =
            zmu::diagctrl::RunControllerMode(*api, {args.report, args.save_ibs, args.node});
        api->ZmuClose();
        return rc;
    }
    // Only "board" can still be set here.
    if (!args.report.empty()) {
        const int rc = RunBoardReport(*api, library_error);
        api->ZmuClose();
        return rc;
    }

    // Created only now, so the report modes above run without a display.
    QApplication app(argc, argv);
    QApplication::setApplicationName("diagtool");
    try {
        // The frame keeps pointers to these dialogs and to the settings, so they are declared
        // before it and outlive it.
        zmu::gui::QtDialogs qt_dialogs;
        zmu::gui::StderrDialogs stderr_dialogs;
        SettingsStore settings(SettingsStore::default_registry(), args.ini);
        TDiagtoolMainForm::Parts parts;
        parts.api = api.get();
        // A screenshot run has nobody to answer a message box, so its messages go to the other
        // dialog service.
        parts.dialogs =
            args.shot.empty() ? static_cast<zmu::gui::Dialogs*>(&qt_dialogs) : &stderr_dialogs;
        parts.settings = &settings;
        parts.program_file = (zmu::win::executable_dir() / "diagtool").string();
        parts.library_error = library_error;
        parts.expert = args.expert;
        TDiagtoolMainForm frame(std::move(parts));
        // The constructor ends with its own choice of page, so the requested one is shown after
        // it.
        if (!page.empty()) frame.ShowPage(page);
        std::unique_ptr<zmu::gui::FirstFrame> first;
        if (!args.shot.empty())
            first = InstallShot(frame, QString::fromLocal8Bit(args.shot.c_str()), since);
        frame.show();
        const int rc = QApplication::exec();
        // first is destroyed before frame, so the filter is taken off while both still exist.
        if (first) frame.removeEventFilter(first.get());
        // A screenshot that could not be written overrides the result of the event loop.
        return first && first->failed() ? kExitNotWritten : rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "diagtool", QString::fromLocal8Bit(e.what()));
        return kExitDone;
    }
}
