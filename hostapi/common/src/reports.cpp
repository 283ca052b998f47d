/*
 * Turns the status codes of failed starts, boots and downloads into message texts and shows them
 * through one shared message switch. A report looks its code up in a constant table and formats
 * the line found there; a code without a line gives an unclassified text or an empty one, and an
 * empty text is not shown. For a refused download the file itself is read again, so that the text
 * can give the reason. NoteRefusedDownload has to run before InitErrorText if the start-up report
 * is to name the file, since the code alone carries no path.
 */
#include "zmu/host/reports.h"

#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "zmu/files/files.h"
#include "zmu/wire/download.h"
#include "zmu/wire/status.h"

namespace zmu::host {

namespace {

// One report text: `line` follows the report's lead-in; it may hold one %s for the file name.
struct ReportLine {
    // Unique within one table: the lookup stops at the first match, so a second row with the same
    // code would be dead.
    std::int32_t code;
    const char* line;
};

constexpr ReportLine kInitLines[] = {
    {31, "No controller found!"},
    {32, "zr_MOS Operating System\nnot loaded or stopped?"},
    {33, "zr_MOS Incorrect revision!"},
    {34, "Driver \u00bbzqnmc\u00ab could not be opened!"},
    {35, "Error - 1 when mapping physical memory!"},
    {36, "Error - 2 when mapping physical memory!"},
    {37, "Error when unmapping physical memory!"},
    {38, "Access not possible!"},
    {39, "no mailbox interface!"},
};

// The download texts have no lead-in: each is the whole text, with %i for the code first.
constexpr ReportLine kTransferLines[] = {
    {20, "Error [%i], File not found - %s -!"},
    {21, "Error [%i], File - %s - to large to fit in ZMU-T5 memory!"},
    {22, "Error [%i], Invalid File type - %s -!"},
    {24, "Error [%i], Invalid Task Numer - %s -!"},
};

// The lead-in already shows the code, so these lines take the file name as their one argument.
constexpr ReportLine kBootLines[] = {
    {10, "invalid boot file name - %s -!"},
    {11, "File could not be opened - %s -!"},
    {12, "Unrecognised file format (not ELF) - %s -!"},
    {13, "Invalid ELF-Format or transmit failure - %s -!"},
};

// The codes overlap with kTransferLines but mean other things: 20 is a file too large here and a
// file not found there, so the tables cannot stand in for each other.
constexpr ReportLine kLinkTransferLines[] = {
    {2, "File not found - %s -!"},
    {20, "File - %s - to large to fit in ZMU-7T memory!"},
    {21, "Invalid File type - %s -!"},
};

// The lead-in is part of these texts, and LinkInitErrorText returns them without formatting.
constexpr ReportLine kLinkInitLines[] = {
    {32,
     "ZMU-7T Initialisation Error!\n\n - zr_TOS Operating System\nnot loaded?\n - Wrong Base "
     "address ?\n - ZMU-7T not\nplugged in ?"},
    {33, "ZMU-7T Initialisation Error!\n\n - zr_TOS Incorrect revision!"},
};

// Null tells the caller that the code has no line; what is then shown is the caller's choice.
const char* LineOf(std::span<const ReportLine> table, std::int32_t code) {
    for (const ReportLine& l : table)
        if (l.code == code) return l.line;
    return nullptr;
}

// "<Kind> Error [code]!\n\n - " and the line of the code, or the unclassified text.
std::string WithLeadIn(const char* kind, std::span<const ReportLine> table, std::int32_t code,
                       const char* name) {
    if (code == 0) return {};
    const char* line = LineOf(table, code);
    // Boot code 14, for example, is in no row and reads "Boot Error [14]!" followed by "Error not
    // classified here [14]!".
    if (line == nullptr)
        return win::format_text("%s Error [%i]!\n\n - Error not classified here [%i]!", kind, code,
                                code);
    // A null name becomes an empty string, because %s must not be given a null pointer. The
    // initialisation lines have no %s and leave the argument unused.
    return win::format_text("%s Error [%i]!\n\n - ", kind, code) +
           win::format_text(line, name != nullptr ? name : "");
}

// The download this process's library saw refused last (for the start-up report, which names no
// file).
struct LastRefusal {
    // Guards path and status together, so that a reader never pairs one download's file with
    // another's code.
    std::mutex lock;
    std::string path;
    std::int32_t status = 0;
};
// Allocated once and never deleted, so a report made while the process is shutting down still
// finds it.
LastRefusal& Refusal() {
    static LastRefusal* last = new LastRefusal;
    return *last;
}

constexpr const char* kEmptyFileWords = "the file is empty";

// The transfer report's line, or for a refused download the line of the reason: an empty file
// has that line in place of the refusal's; another model is named after the refusal's line.
std::string TransferLine(const char* line, const char* name, std::int32_t code) {
    const std::string words = DownloadRefusalWords(name, code);
    // A null name never gets this far, since DownloadRefusalWords has no words for it; that is why
    // it is formatted without the substitute used below.
    if (words == kEmptyFileWords)
        return win::format_text("Error [%i], File - %s - is empty!", code, name);
    const std::string text = win::format_text(line, code, name != nullptr ? name : "");
    return words.empty() ? text : text + "\n - " + words + "!";
}

}  // namespace

// Only an invalid file type and an invalid task have reasons that can be found in the file; other
// codes return no words. The file is opened at report time, so the answer describes its content
// now, not at the time of the download.
std::string DownloadRefusalWords(const char* path, std::int32_t code) {
    if (path == nullptr ||
        (code != wire::kTransferInvalidFileType && code != wire::kTransferInvalidTask))
        return {};
    std::vector<std::uint8_t> header;
    if (!files::ReadFilePrefix(path, wire::kDownloadHeaderBytes, header)) return {};
    if (header.empty()) return kEmptyFileWords;
    if (code == wire::kTransferInvalidFileType) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // CheckDownloadHeader gets a raw pointer and no length, so a header that was cut short
        // must not reach it; such a file counts as Refused.
        const auto kind =
            header.size() < wire::kDownloadHeaderBytes
                ? wire::DownloadKind::Refused
                : wire::CheckDownloadHeader(reinterpret_cast<const std::byte*>(header.data())).kind;
        // A fault in the length is reported ahead of a model mismatch. When the size cannot be
        // had, this check is skipped and the header alone decides.
        if (!ec) {
            std::string words = wire::DownloadLengthFault(static_cast<std::int64_t>(size), kind);
            if (!words.empty()) return words;
        }
    }
    if (header.size() < wire::kDownloadHeaderBytes) return {};
    const auto m = wire::FindModelMismatch(reinterpret_cast<const std::byte*>(header.data()));
    return m ? wire::ModelMismatchWords(*m) : std::string();
}

// Keeps just the latest refusal. A null path is stored as empty, which InitErrorText takes as no
// file to name.
void NoteRefusedDownload(const char* path, std::int32_t status) {
    LastRefusal& r = Refusal();
    std::lock_guard<std::mutex> g(r.lock);
    r.path = path != nullptr ? path : "";
    r.status = status;
}

// Hands out the table line with its placeholders unfilled: transfer lines expect the code and then
// the name, boot lines the name alone. Null for a code without a line.
const char* ReportLine(ReportKind kind, std::int32_t code) {
    switch (kind) {
        case ReportKind::transfer:
            return LineOf(kTransferLines, code);
        case ReportKind::init:
            return LineOf(kInitLines, code);
        case ReportKind::boot:
            return LineOf(kBootLines, code);
    }
    return nullptr;
}

win::MessageSwitch& Messages() {
    static win::MessageSwitch messages;
    return messages;
}

std::string InitErrorText(std::int32_t code) {
    std::string text = WithLeadIn("Initialisation", kInitLines, code, nullptr);
    LastRefusal& r = Refusal();
    std::lock_guard<std::mutex> g(r.lock);
    // The noted refusal counts only when it has the code being reported: one noted with 22 must
    // not explain a start that failed with 31.
    if (code == 0 || r.status != code || r.path.empty()) return text;
    // The lock stays held while the file is read, so a NoteRefusedDownload on another thread waits
    // until the text is complete.
    const std::string words = DownloadRefusalWords(r.path.c_str(), code);
    if (words.empty()) return text;
    // The unclassified line gives way to the refused file and the reason.
    return win::format_text("Initialisation Error [%i]!\n\n - ", code) + "the download of - " +
           r.path + " - was refused: " + words + "!";
}

std::string BootErrorText(const char* name, std::int32_t code) {
    return WithLeadIn("Boot", kBootLines, code, name);
}

std::string TransferErrorText(const char* name, std::int32_t code) {
    if (code == 0) return {};
    const char* line = LineOf(kTransferLines, code);
    if (line == nullptr) return win::format_text("Error not classified here [%i]!", code);
    return TransferLine(line, name, code);
}

// Unlike the other transfer report, an unknown code gives an empty text here, which ShowReport
// passes over.
std::string LinkTransferErrorText(const char* name, std::int32_t code) {
    const char* line = LineOf(kLinkTransferLines, code);
    return line != nullptr ? win::format_text(line, name != nullptr ? name : "") : std::string();
}

std::string LinkInitErrorText(std::int32_t code) {
    const char* line = LineOf(kLinkInitLines, code);
    return line != nullptr ? std::string(line) : std::string();
}

std::int32_t ShowReport(const std::string& text) {
    if (text.empty()) return 0;
    return Messages().show(kErrorCaption, text, win::MsgIcon::error);
}

// The error value is printed as eight hexadecimal digits through an unsigned cast, so 5 reads
// 00000005 and -1 reads ffffffff.
void KitError(std::error_code ec, const char* caption, const std::string& text) {
    Messages().show(caption,
                    win::format_text("%s.\nERROR = %08x ('%s').", text.c_str(),
                                     static_cast<unsigned>(ec.value()), ec.message().c_str()),
                    win::MsgIcon::warning);
}

}  // namespace zmu::host
