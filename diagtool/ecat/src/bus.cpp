// Reading the bus from the master's records and naming the slaves by kind.
#include "zmu/diag/ec/bus.h"

#include "zmu/diag/ec/config.h"

#include <algorithm>
#include <cstdio>

namespace zmu::diag::ec {
namespace {

bool Contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// The result is cut to 95 characters, because snprintf writes no more than the buffer holds.
std::string Format(const char* fmt, unsigned a, unsigned b, unsigned c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// An entry's name and type: the master's name, else the device's; the device's data type, else
// the type by bit length; "? 0x..." for a name that neither knows.
void NameEntry(Entry& entry, std::uint16_t pdo_index, const std::optional<DeviceFacts>& d) {
    entry.name = FixedText(entry.rec.name);
    std::optional<EntryFacts> known;
    // The device is asked even when the master already gave a name, since its data type is still
    // wanted. The last argument tells the lookup whether a name is missing.
    if (d && d->entry)
        known = d->entry(entry.rec.index, entry.rec.subindex, pdo_index, entry.name.empty());
    if (known && entry.name.empty()) entry.name = known->name;
    // Index 0x6000 with subindex 1 becomes "? 0x6000-1 (24576)": the index in hex, the subindex,
    // then the index again in decimal.
    if (entry.name.empty())
        entry.name =
            Format("? 0x%4x-%i (%d)", entry.rec.index, entry.rec.subindex, entry.rec.index);
    entry.data_type = known && !known->data_type.empty() ? known->data_type
                                                         : TypeByBitLength(entry.rec.bit_length);
}

// A PDO's name: the master's, else the device's PDO of the same sync index and PDO index.
void NamePdo(Pdo& pdo, std::uint32_t sync_index, const std::optional<DeviceFacts>& d) {
    pdo.name = FixedText(pdo.rec.name);
    if (pdo.name.empty() && d && d->pdo_name)
        if (auto name = d->pdo_name(sync_index, pdo.rec.index)) pdo.name = *name;
    // Here the number after the dash is the PDO's entry count, not a subindex: index 0x1A00 with 4
    // entries gives "? 0x1a00-4 (6656)".
    if (pdo.name.empty())
        pdo.name = Format("? 0x%4x-%i (%d)", pdo.rec.index, pdo.rec.entry_count, pdo.rec.index);
}

// Appends the entries of the PDO that was added last, so the caller must push that PDO first. The
// first failing read ends the loop and its status is handed up; entries read before it stay in the
// bus.
int ReadEntries(MasterSource& src, Bus& bus, std::uint16_t pos, std::uint32_t sm, std::uint32_t pp,
                const std::optional<DeviceFacts>& d) {
    // This reference stays valid through the loop because only bus.entries grows here, not
    // bus.pdos.
    const Pdo& pdo = bus.pdos.back();
    const int pdo_index = static_cast<int>(bus.pdos.size()) - 1;
    for (std::uint32_t e = 0; e < pdo.rec.entry_count; ++e) {
        Entry entry;
        entry.pdo = pdo_index;
        if (int st = src.Entry(pos, sm, pp, e, entry.rec); st != 0) return st;
        NameEntry(entry, bus.pdos[pdo_index].rec.index, d);
        bus.entries.push_back(std::move(entry));
    }
    return 0;
}

// The source is addressed by the slave's position in the master's record, while the owner and sync
// fields hold indices into the bus lists. A failed read returns at once and leaves what was
// already appended.
int ReadSyncs(MasterSource& src, Bus& bus, int slave_index, const std::optional<DeviceFacts>& d) {
    const std::uint16_t pos = bus.slaves[slave_index].rec.position;
    for (std::uint32_t sm = 0; sm < bus.slaves[slave_index].rec.sync_count; ++sm) {
        Sync sync;
        sync.owner = slave_index;
        if (int st = src.Sync(pos, sm, sync.rec); st != 0) return st;
        // The list gets a copy. The loop below goes on reading the local record, so later growth
        // of the list cannot disturb it.
        bus.syncs.push_back(sync);
        const int sync_index = static_cast<int>(bus.syncs.size()) - 1;
        for (std::uint32_t pp = 0; pp < sync.rec.pdo_count; ++pp) {
            Pdo pdo;
            pdo.sync = sync_index;
            pdo.position = static_cast<int>(pp);
            if (int st = src.Pdo(pos, sm, pp, pdo.rec); st != 0) return st;
            NamePdo(pdo, sm, d);
            // The PDO has to be in the list before its entries are read, because ReadEntries works
            // on the last element.
            bus.pdos.push_back(std::move(pdo));
            if (int st = ReadEntries(src, bus, pos, sm, pp, d); st != 0) return st;
        }
    }
    return 0;
}

// A domain or FMMU record that cannot be read is skipped and does not fail the whole read, unlike
// slaves, sync managers, PDOs and entries.
void ReadDomains(MasterSource& src, Bus& bus) {
    const std::uint32_t count = std::min(bus.master.domain_count, kMaxDomains);
    for (std::uint32_t i = 0; i < count; ++i) {
        wire::ec_ioctl_domain_t d{};
        if (src.Domain(i, d) == 0) bus.domains.push_back(d);
    }
    // A second pass over the domains that were read. It uses the index in the record, since a
    // skipped domain makes list place and domain index differ.
    for (const auto& d : bus.domains) {
        const std::uint32_t n = std::min(d.fmmu_count, kMaxDomainFmmus);
        for (std::uint32_t f = 0; f < n; ++f) {
            wire::ec_ioctl_domain_fmmu_t r{};
            if (src.DomainFmmu(d.index, f, r) == 0) bus.fmmus.push_back(r);
        }
    }
}

}  // namespace

// The counters in `n` run on from call to call, so each slave is named once and in list order;
// another order would hand out other numbers.
void NameSlave(Slave& s, int index, const std::optional<DeviceFacts>& d, const NamePrefixes& p,
               NameCounters& n) {
    s.name = FixedText(s.rec.name);
    s.group = FixedText(s.rec.group);
    s.ebus_current = s.rec.current_on_ebus;
    s.known = d.has_value();
    if (d) {
        s.physics = d->physics;
        s.port_labels = d->port_labels;
        // The device's current replaces the master's even when it is 0, whereas name and group
        // from the device only fill gaps.
        s.ebus_current = d->ebus_current;
        if (s.name.empty()) s.name = d->name;
        if (s.group.empty()) s.group = d->group;
    }
    // The short name ends at the first blank: "AB12 Input" gives "AB12". Without a blank, find
    // returns npos and substr keeps the whole name.
    s.short_name = s.name.substr(0, s.name.find(' '));
    // These tests can hold together: "YKK" contains both "YK" and "KK", so it is a coupler and a
    // terminal at once. The order of the branches below decides.
    bool box = Contains(s.physics, "YY");
    bool coupler = Contains(s.physics, "YK") || Contains(s.physics, "KY");
    bool terminal = Contains(s.physics, "KK");
    bool drive = Contains(s.group, "Drive") || (d && Contains(d->profile, "402"));
    // The drive test comes first, so a drive with physics "YY" takes a drive number and leaves the
    // box counter alone.
    if (drive) {
        s.prefix = p.drive;
        s.number = n.drive++;
    } else if (box) {
        s.prefix = p.box;
        s.number = n.box++;
    } else if (terminal || coupler) {
        s.prefix = p.terminal;
        s.number = n.terminal++;
    } else {
        // A slave of no recognised kind uses no counter. The first slave of the bus would show as
        // "?2 0 (...)".
        s.prefix = "?" + std::to_string(index + 2);
        s.number = 0;
    }
    s.display_name = s.prefix + " " + std::to_string(s.number) + " (" + s.short_name + ")";
    s.id = index + 2;
    // Couplers share the terminals' prefix and numbering but the boxes' image, so "YKK" gets 85
    // and plain "KK" gets 168.
    s.image = drive ? 38 : (box || coupler) ? 85 : 168;
}

// Runs after NameSlave, which sets the image by kind and would overwrite the picture's number.
void SetSlaveIcon(Bus& bus, Slave& s, const std::optional<DeviceFacts>& d) {
    // Only a Windows bitmap file is a picture.
    if (!d || d->icon.size() < 2 || d->icon[0] != 'B' || d->icon[1] != 'M') return;
    // Equal pictures share one list place. The image number encodes that place, so new pictures
    // may only go at the end: the third distinct one gets kFirstIconImage + 2.
    auto at = std::find(bus.icons.begin(), bus.icons.end(), d->icon);
    if (at == bus.icons.end()) at = bus.icons.insert(at, d->icon);
    s.image = kFirstIconImage + static_cast<int>(at - bus.icons.begin());
}

// Only the length is known here, so the sign is a convention: 16 bits read as unsigned UINT, 32 as
// signed DINT. A length such as 12 gives "?".
std::string TypeByBitLength(unsigned bits) {
    switch (bits) {
        case 1:
            return "BOOL";
        case 8:
            return "USINT";
        case 16:
            return "UINT";
        case 32:
            return "DINT";
        case 64:
            return "LINT";
        default:
            return "?";
    }
}

std::string UnknownDeviceText(const std::string& name, const std::array<std::uint32_t, 3>& id) {
    char buf[96];
    // Three values of up to eight hex digits make at most 65 characters, so the buffer holds the
    // full text.
    std::snprintf(buf, sizeof buf, " \nVendor Id: %X \nProduct Code: %X \nRev Nmbr: %X", id[0],
                  id[1], id[2]);
    return name + buf;
}

// On failure the status is returned and the bus keeps what was read so far, but the branch ports
// are then not set.
int ReadBus(MasterSource& src, const DeviceLookup& lookup, const NamePrefixes& prefixes, Bus& bus) {
    // Clearing the bus also resets its counters, so the numbering of drives, boxes and terminals
    // starts anew with each read.
    bus = Bus{};
    if (int st = src.Master(bus.master); st != 0) return st;
    // Set before the slaves are read, so BuildTree still shows a master when a later read fails.
    bus.master_ok = true;
    ReadDomains(src, bus);
    const std::uint32_t count = std::min(bus.master.slave_count, kMaxSlaves);
    for (std::uint32_t i = 0; i < count; ++i) {
        Slave s;
        if (int st = src.Slave(static_cast<std::uint16_t>(i), s.rec); st != 0) {
            bus.slaves.emplace_back();  // the zeroed record stays, like the master's reader
            return st;
        }
        std::array<std::uint32_t, 3> id{s.rec.vendor_id, s.rec.product_code, s.rec.revision_number};
        auto facts = lookup ? lookup(id[0], id[1], id[2]) : std::nullopt;
        NameSlave(s, static_cast<int>(i), facts, prefixes, bus.counters);
        SetSlaveIcon(bus, s, facts);
        // Each unknown identity is listed once, however many slaves carry it.
        if (!facts && std::find(bus.unknown_devices.begin(), bus.unknown_devices.end(), id) ==
                          bus.unknown_devices.end())
            bus.unknown_devices.push_back(id);
        // ReadSyncs looks the slave up in the list by index, so it must be stored first.
        bus.slaves.push_back(std::move(s));
        if (int st = ReadSyncs(src, bus, static_cast<int>(i), facts); st != 0) return st;
    }
    SetBranchPorts(bus);
    return 0;
}

}  // namespace zmu::diag::ec
