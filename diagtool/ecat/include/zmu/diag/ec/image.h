// Where each PDO entry lies in the process image: the master's FMMU layout emulated from the PDO
// layout (per domain, slaves in list order, within a slave sync managers, PDOs and entries by
// position), checked against the master's own FMMU records, and the PDO summary built on it.
#pragma once

#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"
#include "zmu/diag/ec/grid.h"

namespace zmu::diag::ec {

inline constexpr int kEntryNotMapped = -2;  // no such entry in the slave's sync managers
inline constexpr int kNoFmmuLeft = -75;     // the slave would need a seventeenth FMMU
inline constexpr int kEmulatedDomains = 10;
inline constexpr int kNoDomain = 9;  // entries without a domain

struct EmulatedFmmu {
    int slave_position = 0;
    int domain = 0;
    int sync_index = 0;
    int direction = 0;  // 2 input, 1 output, 0 neither
    int logical_offset = 0;
    int data_size = 0;
};

class FmmuEmulator {
  public:
    explicit FmmuEmulator(const Bus& bus);
    // Byte offset of the entry (bit position in `bit`), or kEntryNotMapped / kNoFmmuLeft.
    int RegPdoEntry(int slave_index, int entry_index, int subindex, int domain, int& bit);
    const std::vector<EmulatedFmmu>& Fmmus() const { return fmmus_; }
    int DomainSize(int domain) const { return sizes_[domain]; }
    const std::vector<int>& SyncsOf(int slave) const { return syncs_of_[slave]; }
    const std::vector<int>& PdosOf(int sync) const { return pdos_of_[sync]; }
    const std::vector<int>& EntriesOf(int pdo) const { return entries_of_[pdo]; }

  private:
    int PrepareFmmu(int slave_index, int domain, int sync_list_index);
    int SyncBits(int sync_list_index) const;
    const Bus& bus_;
    // Children by list index: syncs of each slave, PDOs of each sync, entries of each PDO.
    std::vector<std::vector<int>> syncs_of_, pdos_of_, entries_of_;
    std::vector<EmulatedFmmu> fmmus_;
    int sizes_[kEmulatedDomains] = {};
};

struct SummaryRow {
    std::string name;  // entry name (without the indentation of the grid)
    std::string type;
    std::string size;       // bytes "." bits
    std::string address;    // byte "." bit, or "Error: ..." text
    std::string direction;  // "Inputs" or "Outputs"
    int domain = kNoDomain;
    int slave = 0;  // slave list index
    int pdo = 0;    // PDO list index
    int entry = 0;  // entry list index
    int bit_length = 0;
    bool address_ok = false;
};

// The summary rows of one slave (or all with -1), registering entries on first sight; the rows
// end sorted by direction ("Inputs" before "Outputs"), each part in summary order. An address
// whose FMMU offset differs from the master's record for the same slave, sync manager and domain
// reads "Error: master offset N" instead of a wrong address.
std::vector<SummaryRow> PdoSummary(const Bus& bus, FmmuEmulator& emu, int slave);

// The rows as the eight-column grid of the summary page (header row included).
Grid SummaryGrid(const std::vector<SummaryRow>& rows);

// The direction a sync manager's control byte gives: 2 input, 1 output, 0 neither.
int SyncDirection(std::uint8_t control);

}  // namespace zmu::diag::ec
