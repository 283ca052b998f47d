// The board-software update of the Ethercat page's "Update" sub-page without a display: the page
// check, the module update ("Update Zrmos", "Update EtherCAT"), the file transfer and the SDO
// file installation as sequences of command lines and messages.
//
// The chosen archive's base name must be the fixed name of its button, and the archive is checked
// (zmu/archive) before anything is sent. After any failure that follows the read-write remount
// the read-only remount is still sent, and the message shows both results.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zmu/archive/checked_archive.h"
#include "zmu/diag/boardcalls.h"

namespace zmu::diag {

// The page check (run when "ZRMOS Update" is shown and at the start of the handlers).
struct UpdatePageState {
    std::string message;
    bool enabled = false;  // buUpdateZrmos
};
inline constexpr int kCommandLineOsVersion = 253154;  // the first kernel with wrCmdLine's service
UpdatePageState UpdatePageCheck(bool library_loaded, bool has_command_line, int os_version);

enum class UpdateKind { zrmos, ethercat, other };

struct UpdateOutcome {
    std::vector<std::string> messages;  // every text shown, in order; the last one stays
    bool success = false;
    bool sent_anything = false;
};

// Shows a text as it is reached (the program repaints the field after each).
using UpdateShow = std::function<void(const std::string&)>;

// `chosen`: the file from the dialog, nothing when it was cancelled.
UpdateOutcome ModuleUpdate(UpdateCalls& calls, UpdateKind kind,
                           const std::optional<std::string>& chosen,
                           const UpdateShow& show = nullptr, const archive::Limits& limits = {});
UpdateOutcome SdosInstall(UpdateCalls& calls, const std::optional<std::string>& chosen,
                          const UpdateShow& show = nullptr);
UpdateOutcome FileToBoard(UpdateCalls& calls, const std::optional<std::string>& chosen,
                          const UpdateShow& show = nullptr);

// The name after the last '/' or '\\'.
std::string BaseName(const std::string& path);

}  // namespace zmu::diag
