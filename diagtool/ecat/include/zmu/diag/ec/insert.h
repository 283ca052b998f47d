// Inserting a device of the description database into the configuration, without a display:
// where the new slave goes and how it is linked, the renumbering that keeps the lists
// consistent, and the port offers of the insert dialog.
#pragma once

#include <array>
#include <string>

#include "zmu/diag/ec/bus.h"

namespace zmu::diag::ec {

enum class InsertMode { Append = 1, InsertBefore = 2 };

// A database device as configuration records: `parts` holds one slave (index 0) with its sync
// managers, PDOs and entries; `facts` names it.
struct DeviceRecords {
    DeviceFacts facts;
    Bus parts;
};

// Inserts the device next to `selected` (a slave index, or -1 for the master: at the end of the
// bus, on the master). Append: on port `port` (1 to 3) of the selected slave; where the branch
// rule makes that port a branch, as the last child of the selected slave's node (on that port
// when the branch is empty, else behind the last slave of the branch's own level, on a free port
// of it that keeps the new slave on that level), else on the selected slave's level,
// taking over what hung on that port (through its own port 1); in the list after the slaves
// under the selected slave's node (before a slave it takes over). Insert before:
// in the selected slave's place on its upstream's port, the selected slave behind its port 1.
// Slaves after the new one are renumbered; returns the new slave's index.
int InsertDevice(Bus& bus, const DeviceRecords& device, int selected, InsertMode mode, int port,
                 const NamePrefixes& prefixes);

// Empty when the lists are consistent, else what is wrong: each slave's upstream has a lower
// index, positions and owners equal list indices, PDOs point at syncs of the same slave and
// entries at PDOs of the same slave and sync manager.
std::string CheckConsistent(const Bus& bus);

// One port button of the insert dialog.
struct PortOffer {
    bool enabled = false;
    std::string caption;  // "A" to "D", with " (E-Bus)" or " (Ethernet)" when offered
    std::string label;    // the device's port label in single quotes, or empty
    char kind = 0;        // 'K' E-Bus, 'Y' Ethernet
};
// The ports offered for a slave of this physics: append mode B, C (3 or 4 letters), D (4
// letters); insert mode A. Without a slave (empty list) only the master's Ethernet port A.
std::array<PortOffer, 4> PortOffers(const std::string& physics,
                                    const std::array<std::string, 4>& labels, InsertMode mode,
                                    bool has_slave);
// The port kind a port button's caption stands for.
char PortKind(const std::string& caption);

// How often the dialog is shown again for a changed port kind before the insertion gives up.
inline constexpr int kMaxInsertDialogShows = 4;

}  // namespace zmu::diag::ec
