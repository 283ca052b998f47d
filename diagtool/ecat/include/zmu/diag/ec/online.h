// The live pages of the EtherCAT page without a display: the master's state, slave list with
// the E-Bus current budget and frame counters, and one slave's AL state, port links and state
// requests with their countdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"
#include "zmu/diag/ec/config.h"
#include "zmu/diag/ec/grid.h"

namespace zmu::diag::ec {

// "Waiting for device...", "Idle", "Operation" or "???".
std::string MasterPhaseText(std::uint8_t phase);
// "INIT", "PREOP", "SAFEOP", "OP", "PREOP + ERROR", "SAFEOP + ERROR" or "???".
std::string AlStateText(std::uint8_t state);

// The budget left after each slave, where a slave with a current shows one: a negative current
// (a supplier) starts a new budget of that size, a positive one uses from it.
std::vector<std::optional<int>> EbusBudget(const std::vector<int>& currents);

// The master's slave grid: states from fresh slave records (`states[i]` empty when the read
// failed), indentation by tree level (object of column 2 in pixels), sizes from the master's FMMUs.
Grid MasterSlavesGrid(const Bus& bus, const ConfigTree& tree,
                      const std::vector<std::optional<std::uint8_t>>& states);

// The frame counters and rates of the master record.
Grid MasterCountersGrid(const wire::ec_ioctl_master_t& m);

// "Carrier / Closed (Link detected)" style text of one port.
std::string PortLinkText(const wire::ec_ioctl_slave_port_t& port);

// A state request button: its name, the requested text and the AL state asked for.
struct StateButton {
    const char* name;
    const char* text;  // empty: no requested text (clear error)
    std::uint8_t state;
};
const std::vector<StateButton>& StateButtons();

// The slave page's requested-state field and its countdown.
class StateRequest {
  public:
    // A button press: the state to request, or nothing for an unknown button.
    std::optional<std::uint8_t> Press(const std::string& button);
    // A refresh with the current state text (every fifth timer tick).
    void Refresh(const std::string& current);
    const std::string& Requested() const { return requested_; }
    int Countdown() const { return countdown_; }

  private:
    std::string requested_;
    int countdown_ = 0;
};

}  // namespace zmu::diag::ec
