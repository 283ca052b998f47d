// Which controls the main window shows, as data: the normal view's hide list, the register-bank
// rule, the controls of the GT64xxx bridge, and the console page a board selection makes active.
// Controls are named by objectName; a tab by its page's objectName.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace zmu::diag {

enum class ControlKind { widget, tab, action };

struct ControlRef {
    ControlKind kind;
    const char* name;
};

struct ControlState {
    ControlRef ref;
    bool visible;
    bool enabled;  // applied to actions only (a hidden menu item is disabled too)
};

// What the normal view hides (nothing in the expert view: `expert` != 0).
std::vector<ControlState> NormalView(int expert);
// The register-bank rule: bank 2 shows the HVC0 terminal page and hides the pages and buttons of
// the other banks; any other bank the reverse.
std::vector<ControlState> BankRule(int bank);
// The GT64xxx bridge's controls: shown (and the flash erase enabled) only for bridge type 1.
std::vector<ControlState> BridgeRule(int bridge_type);

// The console page that a board selection makes active: "Monitor" for bridge type 1; for bridge
// type 2 "HVC0" with bank 2, else "Monitor"; empty for any other type.
std::string_view ConsolePage(int bridge_type, int bank);

// The controls the controller-running check enables or disables by the running state.
std::span<const ControlRef> OnlineControls();

}  // namespace zmu::diag
