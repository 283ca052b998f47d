// FMMU emulation and the PDO summary.
#include "zmu/diag/ec/image.h"

#include <algorithm>

namespace zmu::diag::ec {
namespace {

// Recomputes where each process-data entry lies in its domain and compares that with the master's
// own FMMU records. PdoSummary walks the sync managers and asks RegPdoEntry for each entry's byte
// and bit; the first entry found in a sync manager makes PrepareFmmu reserve space at the end of
// the domain. The emulator keeps these reservations, so offsets depend on the order of the calls.
// SummaryGrid then lays the rows out for display.
constexpr int kFmmusPerSlave = 16;

// Domain of the first master FMMU of this slave position and sync index.
int EntryDomain(const Bus& bus, int position, int sync_index) {
    for (const auto& f : bus.fmmus)
        if (f.slave_config_position == position && f.sync_index == sync_index)
            return f.domain_index < kNoDomain ? static_cast<int>(f.domain_index) : kNoDomain;
    return kNoDomain;
}

// The master's offset of this FMMU inside its domain, or -1 when it has none.
long MasterOffset(const Bus& bus, int position, int sync_index, int domain) {
    for (const auto& f : bus.fmmus) {
        if (f.slave_config_position != position || f.sync_index != sync_index ||
            static_cast<int>(f.domain_index) != domain)
            continue;
        // The offset is the logical address minus the domain's base: 0x1010 with a base of 0x1000
        // gives 16.
        for (const auto& d : bus.domains)
            if (d.index == f.domain_index)
                return static_cast<long>(f.logical_address) -
                       static_cast<long>(d.logical_base_address);
    }
    return -1;
}

std::string Address(const Bus& bus, const FmmuEmulator& emu, int position, int sync_index,
                    int domain, int byte, int bit, bool& ok) {
    // Cleared first so that both error returns leave it false; only the final path sets it.
    ok = false;
    // Negative values are the emulator's error codes, not positions.
    if (byte < 0) return "Error: " + std::to_string(byte);
    for (const auto& f : emu.Fmmus()) {
        if (f.slave_position != position || f.sync_index != sync_index || f.domain != domain)
            continue;
        long master = MasterOffset(bus, position, sync_index, domain);
        // A master offset of -1 means there is nothing to compare with, so the emulated address
        // stands.
        if (master >= 0 && master != f.logical_offset)
            return "Error: master offset " + std::to_string(master);
    }
    ok = true;
    return std::to_string(byte) + "." + std::to_string(bit);
}

}  // namespace

int SyncDirection(std::uint8_t control) {
    // Only bits 2 and 3 of the control byte matter: 0x20 gives 2, the input direction in
    // SlaveSizes, and 0x64 gives 1, the output direction.
    switch ((control >> 2) & 3) {
        case 0:
            return 2;
        case 1:
            return 1;
        default:
            return 0;
    }
}

FmmuEmulator::FmmuEmulator(const Bus& bus)
    : bus_(bus),
      syncs_of_(bus.slaves.size()),
      pdos_of_(bus.syncs.size()),
      entries_of_(bus.pdos.size()) {
    // These lists keep bus order, which fixes the bit offsets later. An owner index out of range
    // throws from at().
    for (std::size_t i = 0; i < bus.syncs.size(); ++i)
        syncs_of_.at(bus.syncs[i].owner).push_back(int(i));
    for (std::size_t i = 0; i < bus.pdos.size(); ++i)
        pdos_of_.at(bus.pdos[i].sync).push_back(int(i));
    for (std::size_t i = 0; i < bus.entries.size(); ++i)
        entries_of_.at(bus.entries[i].pdo).push_back(int(i));
}

int FmmuEmulator::SyncBits(int sync_list_index) const {
    int bits = 0;
    for (int p : pdos_of_[sync_list_index])
        for (int e : entries_of_[p]) bits += bus_.entries[e].rec.bit_length;
    return bits;
}

int FmmuEmulator::PrepareFmmu(int slave_index, int domain, int sync_list_index) {
    const int position = bus_.slaves[slave_index].rec.position;
    const auto& sync = bus_.syncs[sync_list_index];
    int own = 0;
    for (const auto& f : fmmus_) {
        if (f.slave_position != position) continue;
        // One FMMU serves a whole sync manager per domain, so later entries reuse the offset
        // reserved by the first.
        if (f.domain == domain && f.sync_index == static_cast<int>(sync.rec.sync_index))
            return f.logical_offset;
        ++own;
    }
    // The limit counts the slave's FMMUs across all domains.
    if (own >= kFmmusPerSlave) return kNoFmmuLeft;
    const int bits = SyncBits(sync_list_index);
    // Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2, and none take 0.
    const int bytes = bits == 0 ? 0 : (bits - 1) / 8 + 1;
    EmulatedFmmu f{position,
                   domain,
                   static_cast<int>(sync.rec.sync_index),
                   SyncDirection(sync.rec.control_register),
                   sizes_[domain],
                   bytes};
    fmmus_.push_back(f);
    // The next FMMU starts where this one ends: with 6 bytes used and 12 bits to map, this one
    // gets offset 6 and the next gets 8.
    sizes_[domain] += bytes;
    return f.logical_offset;
}

int FmmuEmulator::RegPdoEntry(int slave_index, int entry_index, int subindex, int domain,
                              int& bit) {
    // Sync managers are searched by ascending index, not list order, and the first match wins when
    // an entry is mapped twice.
    for (std::uint32_t sm = 0; sm < 16; ++sm) {
        for (int y : syncs_of_[slave_index]) {
            if (bus_.syncs[y].rec.sync_index != sm) continue;
            int offset = 0;
            for (int p : pdos_of_[y]) {
                for (int ei : entries_of_[p]) {
                    const auto& e = bus_.entries[ei];
                    if (e.rec.index == entry_index && e.rec.subindex == subindex) {
                        // With 19 bits ahead of the entry, the bit is 3 and the byte is the base
                        // plus 2. Space is reserved only on a match, so an unmapped entry takes
                        // none.
                        bit = offset % 8;
                        int base = PrepareFmmu(slave_index, domain, y);
                        return base < 0 ? base : base + offset / 8;
                    }
                    // Each entry passed over counts, including padding, across all PDOs of the
                    // sync manager.
                    offset += e.rec.bit_length;
                }
            }
        }
    }
    return kEntryNotMapped;
}

std::vector<SummaryRow> PdoSummary(const Bus& bus, FmmuEmulator& emu, int slave) {
    std::vector<SummaryRow> rows;
    for (std::size_t y = 0; y < bus.syncs.size(); ++y) {
        const auto& sync = bus.syncs[y];
        if (slave >= 0 && sync.owner != slave) continue;
        const char* dir = (sync.rec.control_register & 4) ? "Outputs" : "Inputs";
        const int position = bus.slaves[sync.owner].rec.position;
        const int domain = EntryDomain(bus, position, static_cast<int>(sync.rec.sync_index));
        for (int p : emu.PdosOf(static_cast<int>(y))) {
            for (int e : emu.EntriesOf(p)) {
                const auto& en = bus.entries[e];
                // Padding gets no row, though RegPdoEntry still counts its bits.
                if (en.rec.index == 0 && en.rec.subindex == 0) continue;
                SummaryRow r;
                int bit = 0;
                int byte = emu.RegPdoEntry(sync.owner, en.rec.index, en.rec.subindex, domain, bit);
                // Must follow RegPdoEntry, because the check looks through the FMMUs which that
                // call creates.
                r.address = Address(bus, emu, position, static_cast<int>(sync.rec.sync_index),
                                    domain, byte, bit, r.address_ok);
                r.name = en.name;
                r.type = en.data_type.empty() ? TypeByBitLength(en.rec.bit_length) : en.data_type;
                // Size is written as bytes and remaining bits: 12 bits give 1.4.
                r.size = std::to_string(en.rec.bit_length / 8) + "." +
                         std::to_string(en.rec.bit_length % 8);
                r.direction = dir;
                r.domain = domain;
                r.slave = sync.owner;
                r.pdo = p;
                r.entry = e;
                r.bit_length = en.rec.bit_length;
                rows.push_back(std::move(r));
            }
        }
    }
    // "Inputs" sorts before "Outputs", and the stable sort keeps bus order within each direction.
    std::stable_sort(rows.begin(), rows.end(), [](const SummaryRow& a, const SummaryRow& b) {
        return a.direction < b.direction;
    });
    return rows;
}

Grid SummaryGrid(const std::vector<SummaryRow>& rows) {
    Grid g;
    // The heading is row 0, the row that SortGridRows leaves in place.
    g.rows.push_back(
        {{"Name", "Type", "Size", "Address", "In/Out", "DOM", "User ID", "Linked to"}, {}});
    for (const auto& r : rows) {
        GridRow row{{"      " + r.name, r.type, r.size, r.address, r.direction,
                     std::to_string(r.domain), "0", ""},
                    {}};
        // The entry index sits above the low 16 bits, so entry 3 gives 196613.
        row.objects[0] = (static_cast<std::intptr_t>(r.entry) << 16) + 5;
        row.objects[1] = r.direction == "Inputs" ? 12 : 14;
        g.rows.push_back(std::move(row));
    }
    return g;
}

}  // namespace zmu::diag::ec
