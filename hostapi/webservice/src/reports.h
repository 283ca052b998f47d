// The texts of the error reports and the library's message-box reporter.
#pragma once

#include <cstdint>
#include <string>

namespace zmu::zmut5x {

inline constexpr const char* kReportCaption = "ZMU-T5 error message";
inline constexpr const char* kStatusCaption = "ZMUT5 status message";

// The text of a code; empty for code 0.
std::string TransferReportText(const char* name, std::int32_t code);
std::string InitReportText(std::int32_t code);
std::string BootReportText(const char* name, std::int32_t code);

// Shows a non-empty text in a message box with an OK button, whatever its length.
void ShowMessage(const char* caption, const std::string& text);

}  // namespace zmu::zmut5x
