// What the EtherCAT page holds between updates, without a display: the configuration lists
// read from the master (or grown by insertion), the tree over them and the process-image
// emulation that gives the PDO summary its addresses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"
#include "zmu/diag/ec/config.h"
#include "zmu/diag/ec/grid.h"
#include "zmu/diag/ec/image.h"
#include "zmu/diag/ec/insert.h"

namespace zmu::diag::ec {

inline constexpr char kOnlineText[] = "(Online / Realtime Data)";
inline constexpr char kOfflineText[] = "(Offline)";

class EcSession {
  public:
    // Reads the bus from `src` (none: no master) and rebuilds the tree; the text for the
    // revision label.
    std::string Update(MasterSource* src, const DeviceLookup& lookup, const NamePrefixes& prefixes);
    // Inserts a device next to the slave of the selected node's data word and rebuilds.
    int Insert(const DeviceRecords& device, std::uint32_t selected_data, InsertMode mode, int port,
               const NamePrefixes& prefixes);
    // The summary grid of one slave (-1: all), sorted by direction; the addresses come from the
    // emulation of the last rebuild, so they do not depend on which slave is shown first.
    Grid Summary(int slave);
    std::vector<SummaryRow> Rows(int slave);

    const Bus& bus() const { return bus_; }
    Bus& bus() { return bus_; }
    const ConfigTree& tree() const { return tree_; }
    ConfigTree& tree() { return tree_; }

  private:
    void Rebuild();
    Bus bus_;
    ConfigTree tree_;
    std::unique_ptr<FmmuEmulator> emu_;
};

// The summary's header click: the arrows of the headers go, the column's direction bit flips,
// a column other than 4 gets ">" (bit set, ascending) or "<" and is sorted by (numbers in
// columns 2, 3, 5 and 6); then always by column 4 as text, ascending when bit 4 is set.
void SortSummaryByHeader(Grid& grid, int column, unsigned& direction_bits);

}  // namespace zmu::diag::ec
