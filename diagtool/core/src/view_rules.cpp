/*
 * Decides which controls show for the expert level, register bank and bridge type. Each rule
 * returns states for the controls it governs and touches no window itself. The lists overlap:
 * FlashErase is hidden by NormalView and shown by BridgeRule for bridge 1, so the caller has to
 * settle which result counts.
 */
#include "zmu/diag/view_rules.h"

namespace zmu::diag {
namespace {

constexpr ControlRef W(const char* n) {
    return {ControlKind::widget, n};
}
constexpr ControlRef T(const char* n) {
    return {ControlKind::tab, n};
}
constexpr ControlRef A(const char* n) {
    return {ControlKind::action, n};
}

constexpr ControlRef kNormalHidden[] = {
    W("TBReceiveDataEnable"),
    W("TBDebug"),
    W("TBMonitorCtrlC"),
    W("GBGt64xxx"),
    W("GBBenchMark"),
    W("GBDiverse"),
    W("GBTestRam"),
    W("GBFlex"),
    T("Memory"),
    T("GT64xxx"),
    W("CBWarmReset"),
    W("CBDisableBootDevice"),
    W("TBZrmosCtrlC"),
    W("GBZmuFuncs"),
    A("FlashErase"),
};

// Shown unless the register bank is 2.
constexpr ControlRef kOtherBanks[] = {
    T("PMONDownload"), T("Monitor"),     T("ZRMOSDownload"),
    W("FLASH"),        W("GBReset"),     W("GBBenchMark"),
    W("GBZmuFuncs"),   W("TBDebugHVC0"), W("TBMonitorCtrlCHVC0"),
};
// Shown with register bank 2.
constexpr ControlRef kBank2[] = {T("HVC0")};

constexpr ControlRef kBridge1[] = {
    A("FlashErase"), W("CBWarmReset"), W("CBDisableBootDevice"), T("GT64xxx"),
    W("RAM_SCS2"),   W("GTInternal"),  W("GTDecoder"),           W("EPROM"),
    W("GBGt64xxx"),  W("GBFlex"),
};

constexpr ControlRef kOnline[] = {
    W("BtnCncDownLoad"), W("SBTaskStart"), W("SBTaskStop"), W("CBStart0"),
    W("CBStart1"),       W("CBStart2"),    W("CBStart3"),   W("CBStop0"),
    W("CBStop1"),        W("CBStop2"),     W("CBStop3"),    W("GBLeds"),
};

// One flag fills both state fields, so they cannot differ in these rules.
void Add(std::vector<ControlState>& out, std::span<const ControlRef> refs, bool visible) {
    for (const ControlRef& r : refs) out.push_back({r, visible, visible});
}

}  // namespace

// For an expert the list is empty, which means no change rather than an order to show the
// controls.
std::vector<ControlState> NormalView(int expert) {
    std::vector<ControlState> out;
    if (expert == 0) Add(out, kNormalHidden, false);
    return out;
}

// Both groups are listed on every call, so a switch of bank also reverses what the previous bank
// set: bank 2 shows HVC0 and hides the others.
std::vector<ControlState> BankRule(int bank) {
    std::vector<ControlState> out;
    Add(out, kOtherBanks, bank != 2);
    Add(out, kBank2, bank == 2);
    return out;
}

std::vector<ControlState> BridgeRule(int bridge_type) {
    std::vector<ControlState> out;
    Add(out, kBridge1, bridge_type == 1);
    return out;
}

// The bank matters only for bridge type 2. Any type other than 1 and 2 has no console page and
// gives an empty view.
std::string_view ConsolePage(int bridge_type, int bank) {
    if (bridge_type == 1) return "Monitor";
    if (bridge_type == 2) return bank == 2 ? "HVC0" : "Monitor";
    return {};
}

std::span<const ControlRef> OnlineControls() {
    return kOnline;
}

}  // namespace zmu::diag
