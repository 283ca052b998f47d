// diagtool's controller modes without a window:
//   --report status        the status grid rows, "Name=Value"
//   --report interbus      the Interbus QPL view as the panel shows it online
//   --save-ibs FILE.cfg    the 2056-byte configuration block as the panel saves it
//   --report kvu --node K  "Label=value" of the real-time, configuration and motor values of node K
//   --interpret-registers BASE --window DUMP   the register interpreter over a register dump
// Exit codes: 0 done, 1 no card, controller not running, option or peer absent, nothing to save.
#pragma once

#include <optional>
#include <string>

#include "zmu/diag/host_api.h"

namespace zmu::diagctrl {

struct ControllerMode {
    std::string report;    // "status", "interbus" or "kvu"; empty with save_ibs
    std::string save_ibs;  // file name of --save-ibs
    std::optional<int> node;
};

// On card 0 of the bound library (the virtual card asked for).
int RunControllerMode(diag::HostApi& api, const ControllerMode& mode);
int RunRegisterInterpreter(const std::string& base, const std::string& window_file);

}  // namespace zmu::diagctrl
