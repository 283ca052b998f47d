// Message boxes of the PCI host libraries: the switch MsgToScr and the texts of the error
// reports (start-up, download, boot), shared by the single-card and the multi-card library; the
// web-service library shows the same texts.
//
// Every box goes through the process's reporter (platform/win) and is shown only while the
// switch is on (it is on when the library is loaded); a box not shown reports the length of its
// text instead of the button pressed.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "zmu/win/reporter.h"

namespace zmu::host {

inline constexpr const char* kErrorCaption = "ZMU-T5 error message";

// MsgToScr of this library.
win::MessageSwitch& Messages();

// The texts of the report exports; code 0 gives an empty text, a code without a text of its own
// the text of an unclassified error.
// A download refused with 22 or 24 adds why, where the file shows it (DownloadRefusalWords): the
// transfer report for its file, the start-up report for the download last noted refused.
std::string InitErrorText(std::int32_t code);
std::string TransferErrorText(const char* name, std::int32_t code);

// Why a download of the file at `path` was refused with `code` (22 or 24), in words: "the file is
// empty", or "the file holds system data of a ZMU-7400, the controller is a ZMU-7100" for a file
// of another model; empty for other codes and files.
std::string DownloadRefusalWords(const char* path, std::int32_t code);
// The library's downloads note each file the controller (or the library) refused with its status.
void NoteRefusedDownload(const char* path, std::int32_t status);
std::string BootErrorText(const char* name, std::int32_t code);

// The texts of the older generation's byte-link libraries (ZMUT4, KT4715), which show them under
// their own captions: the download report (codes 2, 20, 21, with the file name) and the start-up
// report (32, 33). Empty for any other code.
std::string LinkTransferErrorText(const char* name, std::int32_t code);
std::string LinkInitErrorText(std::int32_t code);
// The line of a report's code, or null when the code has none of its own. A transfer line is
// the whole text (%i the code, then %s the file name); a start-up or boot line follows the lead-in
// "<Kind> Error [code]!\n\n - " (a boot line with %s for the file name).
enum class ReportKind { transfer, init, boot };
const char* ReportLine(ReportKind kind, std::int32_t code);

// Shows a report text under the library's error caption: 0 for an empty text, else the box's
// answer or (switch off) the text length.
std::int32_t ShowReport(const std::string& text);

// A kit failure: "<text>.\nERROR = <code> ('<kit text>')." under `caption`, with a warning icon.
void KitError(std::error_code ec, const char* caption, const std::string& text);

}  // namespace zmu::host
