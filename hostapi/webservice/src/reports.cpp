// The three error reports: a message box with the text of a status code, under the caption
// "ZMU-T5 error message", always shown (the library has no switch for its boxes). The texts are
// the host libraries' report texts; they are built at their full length, with any file name whole.
#include "reports.h"

#include "zmu/host/reports.h"
#include "zmu/win/reporter.h"

namespace zmu::zmut5x {

namespace {

// The start-up lines that read differently in this library.
constexpr struct {
    std::int32_t code;
    const char* line;
} kInitLines[] = {
    {35, "Error - 1 when mapping physical memory!, error"},
};

const char* InitLine(std::int32_t code) {
    for (const auto& row : kInitLines)
        if (row.code == code) return row.line;
    return host::ReportLine(host::ReportKind::init, code);
}

std::string Unclassified(std::int32_t code) {
    return win::format_text("Error not classified here [%i]!", code);
}

std::string WithLeadIn(const char* kind, const char* line, std::int32_t code, const char* name) {
    return win::format_text("%s Error [%i]!\n\n - ", kind, code) +
           win::format_text(line, name != nullptr ? name : "");
}

}  // namespace

std::string TransferReportText(const char* name, std::int32_t code) {
    if (code == 0) return {};
    const char* line = host::ReportLine(host::ReportKind::transfer, code);
    if (line == nullptr) return Unclassified(code);
    return win::format_text(line, code, name != nullptr ? name : "");
}

std::string InitReportText(std::int32_t code) {
    if (code == 0) return {};
    const char* line = InitLine(code);
    return line == nullptr ? Unclassified(code) : WithLeadIn("Initialisation", line, code, nullptr);
}

std::string BootReportText(const char* name, std::int32_t code) {
    if (code == 0) return {};
    const char* line = host::ReportLine(host::ReportKind::boot, code);
    return line == nullptr ? Unclassified(code) : WithLeadIn("Boot", line, code, name);
}

void ShowMessage(const char* caption, const std::string& text) {
    if (!text.empty()) win::message_box(caption, text);
}

}  // namespace zmu::zmut5x
