// The EtherCAT page's lists, tree and emulation between updates.
#include "zmu/diag/ec/session.h"

namespace zmu::diag::ec {

// Must follow each change of bus_, since the tree and the emulator are derived from it. The new
// emulator starts empty; the pass over all slaves fills it before a single slave's summary is
// asked for.
void EcSession::Rebuild() {
    tree_ = BuildTree(bus_);
    emu_ = std::make_unique<FmmuEmulator>(bus_);
    PdoSummary(bus_, *emu_, -1);  // registers every entry in list order
}

std::string EcSession::Update(MasterSource* src, const DeviceLookup& lookup,
                              const NamePrefixes& prefixes) {
    // Stays nonzero without an attached master, which empties the lists and yields the offline
    // text.
    int status = 1;
    if (src != nullptr && src->Attached())
        status = ReadBus(*src, lookup, prefixes, bus_);
    else
        bus_ = Bus{};
    Rebuild();
    return status == 0 ? kOnlineText : kOfflineText;
}

int EcSession::Insert(const DeviceRecords& device, std::uint32_t selected_data, InsertMode mode,
                      int port, const NamePrefixes& prefixes) {
    // A selected node that is not a slave becomes -1, which InsertDevice takes as appending at the
    // end of the list.
    const int selected = DataKind(selected_data) == kNodeSlave ? DataIndex(selected_data) : -1;
    const int k = InsertDevice(bus_, device, selected, mode, port, prefixes);
    Rebuild();
    return k;
}

std::vector<SummaryRow> EcSession::Rows(int slave) {
    // Covers a call made before the first Update or Insert.
    if (!emu_) Rebuild();
    return PdoSummary(bus_, *emu_, slave);
}

Grid EcSession::Summary(int slave) {
    return SummaryGrid(Rows(slave));
}

// `bits` keeps one direction bit per column between calls. Starting from 0, a first click on
// column 2 sets bit 2 and sorts upwards, and a second click clears it.
void SortSummaryByHeader(Grid& grid, int column, unsigned& bits) {
    if (grid.rows.empty() || column < 0 || column >= static_cast<int>(grid.rows[0].cells.size()))
        return;
    // Removes the earlier mark, which is the first character.
    for (auto& h : grid.rows[0].cells)
        if (h.find_first_of("<>") != std::string::npos) h.erase(0, 1);
    bits ^= 1u << column;
    const bool up = (bits >> column) & 1;
    const bool number = column == 2 || column == 3 || column == 5 || column == 6;
    if (column != 4) {
        std::string& header = grid.rows[0].cells[column];
        header = std::string(up ? ">" : "<") + header;
        SortGridRows(grid, static_cast<std::size_t>(column),
                     number ? SortKind::Number : SortKind::Text, up);
    }
    // Column 4 is sorted last on each click and so governs the order; the clicked column shows
    // only among rows equal in column 4, provided SortGridRows leaves equal rows in place.
    SortGridRows(grid, 4, SortKind::Text, (bits >> 4) & 1);
}

}  // namespace zmu::diag::ec
