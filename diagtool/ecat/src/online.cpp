// The master and slave pages' texts and grids.
#include "zmu/diag/ec/online.h"

#include <cstdio>

namespace zmu::diag::ec {
namespace {

struct Named {
    int value;
    const char* text;
};
constexpr Named kPhases[] = {{0, "Waiting for device..."}, {1, "Idle"}, {2, "Operation"}};
constexpr Named kAlStates[] = {{1, "INIT"}, {2, "PREOP"},          {4, "SAFEOP"},
                               {8, "OP"},   {18, "PREOP + ERROR"}, {20, "SAFEOP + ERROR"}};

// The table length is deduced from the array, so a row added to a table is searched without
// further change.
template <std::size_t N>
std::string Lookup(const Named (&table)[N], int value) {
    for (const auto& n : table)
        if (n.value == value) return n.text;
    return "???";
}

std::string Fixed(double value, int decimals) {
    char buf[64];
    // snprintf cuts a longer text to 63 characters and the terminating NUL instead of writing past
    // the buffer.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

constexpr int kIndentPixels = 20;

}  // namespace

std::string MasterPhaseText(std::uint8_t phase) {
    return Lookup(kPhases, phase);
}
std::string AlStateText(std::uint8_t state) {
    return Lookup(kAlStates, state);
}

// A negative current is a supply and restarts the budget at its magnitude; a positive one is drawn
// from what is left. Currents of -2000, 100, 0, 300 give 2000, 1900, no value, 1600. The result
// depends on list order, and consumers ahead of the first supply get no value.
std::vector<std::optional<int>> EbusBudget(const std::vector<int>& currents) {
    std::vector<std::optional<int>> out(currents.size());
    int budget = 0;
    for (std::size_t i = 0; i < currents.size(); ++i) {
        const int c = currents[i];
        if (c < 0)
            budget = -c;
        else
            budget -= c;
        // An overdrawn budget keeps falling unseen, so values stay absent until the next supply.
        if (c != 0 && budget > 0) out[i] = budget;
    }
    return out;
}

// Row 0 holds the headers, so slave i is in row i + 1. `states` runs parallel to the slave list; a
// short list or an absent state leaves the cell empty.
Grid MasterSlavesGrid(const Bus& bus, const ConfigTree& tree,
                      const std::vector<std::optional<std::uint8_t>>& states) {
    Grid g;
    g.rows.push_back(
        {{"Number", "Address", "Name", "State", "In Size", "Out Size", "E-Bus (mA)"}, {}});
    std::vector<int> currents;
    for (const auto& s : bus.slaves) currents.push_back(s.ebus_current);
    const auto budget = EbusBudget(currents);
    for (std::size_t i = 0; i < bus.slaves.size(); ++i) {
        const auto& s = bus.slaves[i];
        // A slave without a tree node, or beyond the tree's list, is shown at level 0.
        const int level = i < tree.slave_node.size() && tree.slave_node[i] >= 0
                              ? tree.Level(tree.slave_node[i])
                              : 0;
        std::string in, out;
        for (const auto& f : bus.fmmus) {
            // FMMUs are matched by the slave's position. Direction 2 fills "In Size" and other
            // directions fill "Out Size", so 4 bytes read "4.0".
            if (f.slave_config_position != s.rec.position || f.data_size == 0) continue;
            (f.dir == 2 ? in : out) = std::to_string(f.data_size) + ".0";
        }
        GridRow row{{std::string(6 * level, ' ') + std::to_string(i + 1), "", s.display_name,
                     i < states.size() && states[i] ? AlStateText(*states[i]) : "", in, out,
                     budget[i] ? std::to_string(*budget[i]) : ""},
                    {}};
        row.objects[1] = s.image;
        // The name's indent in pixels starts at level 2: level 1 gives 0, level 3 gives 40.
        row.objects[2] = level > 1 ? (level - 1) * kIndentPixels : 0;
        g.rows.push_back(std::move(row));
    }
    return g;
}

Grid MasterCountersGrid(const wire::ec_ioctl_master_t& m) {
    Grid g;
    g.rows.push_back({{"Counter", "Rate 0", "Rate 1", "Rate 2"}, {}});
    // A difference of exactly one is shown as 0, so a frame sent but not yet counted back does not
    // appear as lost; a difference of 2 is shown as 2.
    const std::uint32_t lost = static_cast<std::uint32_t>(m.tx_count - m.rx_count);
    const std::string totals[] = {std::to_string(m.tx_count), std::to_string(m.tx_bytes),
                                  std::to_string(m.rx_count), std::to_string(m.rx_bytes),
                                  std::to_string(lost == 1 ? 0 : lost)};
    const char* names[] = {"Tx frames", "Tx bytes", "Rx frames", "Rx bytes", "Lost frames"};
    for (int r = 0; r < 5; ++r) g.rows.push_back({{names[r], totals[r], "", ""}, {}});
    struct RateRow {
        const char* name;
        const std::int32_t* rates;
        double scale;
        int decimals;
    };
    // Frame and loss rates are scaled from thousandths, so a raw 1000000 reads "1000"; byte rates
    // are divided by 1024, so 2048 reads "2.0".
    const RateRow rates[] = {{"Tx frame rate [1/s]", m.tx_frame_rates, 0.001, 0},
                             {"Tx rate [KByte/s]", m.tx_byte_rates, 1.0 / 1024, 1},
                             {"Rx frame rate [1/s]", m.rx_frame_rates, 0.001, 0},
                             {"Rx rate [KByte/s]", m.rx_byte_rates, 1.0 / 1024, 1},
                             {"Loss rate [1/s]", m.loss_rates, 0.001, 0}};
    for (const auto& r : rates) {
        GridRow row{{r.name, "", "", ""}, {}};
        // The row has three cells after its name, so kEcRates must not exceed 3.
        for (int k = 0; k < wire::kEcRates; ++k)
            row.cells[1 + k] = Fixed(r.rates[k] * r.scale, r.decimals);
        g.rows.push_back(std::move(row));
    }
    GridRow loss{{"Frame loss [%]", "", "", ""}, {}};
    // Both rates carry the same scale, which cancels out: a loss of 5 against 1000 sent gives
    // "0.5". Without the zero test an idle master would divide by zero.
    for (int k = 0; k < wire::kEcRates; ++k)
        loss.cells[1 + k] = Fixed(
            m.tx_frame_rates[k] == 0 ? 0.0 : m.loss_rates[k] * 100.0 / m.tx_frame_rates[k], 1);
    g.rows.push_back(std::move(loss));
    return g;
}

std::string PortLinkText(const wire::ec_ioctl_slave_port_t& port) {
    return std::string(port.signal_detected ? "Carrier" : "No Carrier") + " / " +
           (port.loop_closed ? "Closed" : "Open") +
           (port.link_up ? " (Link detected)" : " (No link)");
}

// Press matches these names exactly. An empty text marks the button that requests no named state.
const std::vector<StateButton>& StateButtons() {
    static const std::vector<StateButton> buttons{
        {"BECCfgSlaveOnlineInit", "INIT", 1},   {"BECCfgSlaveOnlineBootstrap", "BOOT", 3},
        {"BECCfgSlaveOnlinePreOp", "PREOP", 2}, {"BECCfgSlaveOnlineSafeOp", "SAFEOP", 4},
        {"BECCfgSlaveOnlineOp", "OP", 8},       {"BECCfgSlaveOnlineClearError", "", 16}};
    return buttons;
}

// Returns the state value for the caller to send; an unknown button gives nullopt and leaves the
// request as it was.
std::optional<std::uint8_t> StateRequest::Press(const std::string& button) {
    for (const auto& b : StateButtons()) {
        if (button != b.name) continue;
        if (b.text[0] == '\0') {
            countdown_ = 0;
        } else {
            // The requested text survives nine calls of Refresh that report another state; the
            // tenth replaces it with the current one.
            countdown_ = 9;
            requested_ = b.text;
        }
        return b.state;
    }
    return std::nullopt;
}

// The expiry test comes before the decrement, so the call that counts down to 0 still keeps the
// requested text. Reaching the requested state ends the wait at once, and from then on the text
// follows the current state.
void StateRequest::Refresh(const std::string& current) {
    if (countdown_ == 0) requested_ = current;
    if (requested_ == current) countdown_ = 0;
    if (countdown_ > 0) --countdown_;
}

}  // namespace zmu::diag::ec
