#include "zmu/diagctrl/reports.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "zmu/diag/headless.h"
#include "zmu/diag/identify.h"
#include "zmu/diagctrl/grids.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/diagctrl/interbus.h"
#include "zmu/diagctrl/kvu.h"
#include "zmu/diagctrl/regint.h"
#include "zmu/files/files.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::diagctrl {

namespace {

constexpr int kDone = 0;
constexpr int kAbsent = 1;

int Fail(const std::string& text) {
    std::fprintf(stderr, "diagtool: %s\n", text.c_str());
    return kAbsent;
}

// A mode that found something missing: said as it is while the controller answers; a controller
// that stopped answering is said instead (its missing answers are no finding).
int Missing(diag::HostApi& api, const std::string& text) {
    return Fail(diag::ControllerAnswers(api, 0) ? text : diag::kStoppedAnsweringText);
}

// Selects card 0 and opens its mailbox; false (said) when there is no card or it does not run.
bool OpenRunningCard(diag::HostApi& api) {
    std::int32_t found = 0;
    api.FindPciCards(diag::kCardIds, 2, &found);
    if (found <= 0) return Fail("no such card") == 0;
    api.CardSelect(0);
    api.SelectPciCard(0);
    api.MxiOpen(0);
    if (!diag::ControllerAnswers(api, 0)) return Fail("the controller does not run") == 0;
    diag::OsInfo info{};
    api.zmuinit2(&info);
    return true;
}

// Prints a report read from the controller, unless the controller stopped answering before it
// was complete: then nothing of it is printed.
int PrintAnswered(diag::HostApi& api, const std::string& text) {
    if (!diag::ControllerAnswers(api, 0)) return Fail(diag::kStoppedAnsweringText);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return kDone;
}

int Status(diag::HostApi& api) {
    std::vector<std::int32_t> words(kStatusWords, 0);
    if (!ReadStatus(api, words)) return Fail("the library has no rdZmuStatus");
    return PrintAnswered(api, StatusReport(words));
}

// The configuration block online, checked as the panel checks it.
bool OnlineConfig(diag::HostApi& api, ibs::Block& block, std::size_t& bytes) {
    if (api.chkIbsOption() == 0) return Missing(api, "the controller has no Interbus option") == 0;
    block.fill(0);
    bytes = ReadIbsBlock(api, false, block);
    if (bytes == 0) return Missing(api, "the controller delivers no Interbus configuration") == 0;
    if (!ibs::IsValid(block))
        return Fail(std::string(ibs::kErrorCaption) + ": " + ibs::kInvalidConfig) == 0;
    return true;
}

int InterbusView(diag::HostApi& api) {
    ibs::Block block{};
    std::size_t bytes = 0;
    if (!OnlineConfig(api, block, bytes)) return kAbsent;
    return PrintAnswered(api,
                         ibs::JoinLines(ibs::QplReport(ibs::Decode(block, bytes),
                                                       ibs::HeaderText(zmu::sysdata::GetDateText()))
                                            .lines));
}

int SaveIbs(diag::HostApi& api, const std::string& file) {
    ibs::Block block{};
    std::size_t bytes = 0;
    if (!OnlineConfig(api, block, bytes)) return kAbsent;
    const std::string error = ibs::SaveConfigFile(file, block, zmu::sysdata::GetDateText());
    return error.empty() ? kDone : Fail(error);
}

int Kvu(diag::HostApi& api, std::optional<int> node) {
    const int mask = diag::KvuAxisMask(api);
    if (!node || *node < 1 || *node > 26 ||
        !(static_cast<std::uint32_t>(mask) & (1u << (*node - 1))))
        return Missing(api, "no power-stage module on node " +
                                (node ? std::to_string(*node) : std::string("?")));
    HostOptionPort port(api);
    kvu::Panel panel(port);
    panel.Setup(static_cast<std::uint32_t>(mask));
    return PrintAnswered(api, panel.Report(*node));
}

}  // namespace

int RunControllerMode(diag::HostApi& api, const ControllerMode& mode) {
    if (!OpenRunningCard(api)) return kAbsent;
    if (!mode.save_ibs.empty()) return SaveIbs(api, mode.save_ibs);
    if (mode.report == "status") return Status(api);
    if (mode.report == "interbus") return InterbusView(api);
    if (mode.report == "kvu") return Kvu(api, mode.node);
    return Fail("unknown report " + mode.report);
}

int RunRegisterInterpreter(const std::string& base, const std::string& window_file) {
    // At most one window of a regular file: a FIFO or an endless device is not read.
    std::vector<std::uint8_t> window;
    if (!files::ReadFilePrefix(window_file, regint::kWindowSize, window))
        return Fail("cannot read the register dump " + window_file);
    regint::WindowReader regs(window);
    const std::string report = regint::ReportPath(base);
    int error = 0;
    if (const files::WriteStatus s = files::CheckWriteTarget(report, error);
        s != files::WriteStatus::Ok)
        return Fail("cannot write the report " + report + ": it " +
                    files::WriteFailureText(report, s, error));
    const char* argv[] = {"diagtool", base.c_str()};
    const int rc = regint::InterpretRegisters(2, argv, regs, zmu::sysdata::GetDateText(), report);
    std::printf("%s\n", report.c_str());
    if (rc == 0) return kDone;
    // The report says which input could not be opened; the reason goes to standard error.
    for (const std::string& input : {base + ".DAT", base + ".CFG"}) {
        std::vector<std::uint8_t> unused;  // with a bound of 0 bytes only its kind is looked at
        const files::ReadStatus read = files::ReadRegularFile(input, 0, unused);
        if (read != files::ReadStatus::Ok && read != files::ReadStatus::TooLarge)
            Fail("cannot read " + input + ": it " + files::ReadFailureText(input, read, 0));
    }
    return kAbsent;
}

}  // namespace zmu::diagctrl
