// The description database for the insert dialog and the insertion.
#include "zmu/diag/ec/catalogue.h"

#include <algorithm>

#include "zmu/diag/ec/config.h"
#include "zmu/diagtool/esi/database.h"

namespace zmu::diag::ec {
namespace esi = diagtool::esi;

// The comparison is exact, including case. The 0 for an unknown name lets DeviceChoices fall back
// to the group's image.
int ImageByName(const std::string& image_name) {
    static const std::pair<const char*, int> kImages[] = {
        {"DRIVE", 1},   {"TERM_CUST", 2}, {"TERM_SYS", 3}, {"DEVICE", 4},
        {"TERM_AI", 5}, {"TERM_AO", 6},   {"EL69XX", 7}};
    for (const auto& [name, image] : kImages)
        if (image_name == name) return image;
    return 0;
}

// The size comes from the record, not from the array. A size of 0 or less means no picture, and
// one above the capacity is refused so that nothing is read past the array's end.
std::vector<std::uint8_t> IconData(const std::uint8_t* data, std::size_t capacity,
                                   std::int32_t size) {
    if (size <= 0 || static_cast<std::size_t>(size) > capacity) return {};
    // Pointers do not convert to bytes, so these braces pick the range constructor and copy `size`
    // bytes.
    return {data, data + size};
}

// The device's own picture wins. Otherwise its group is looked up by vendor and group text;
// without such a group the result stays empty.
std::vector<std::uint8_t> DeviceIcon(const esi::EcXmlDatabase& db, const esi::ec_slave_t& d) {
    auto icon = IconData(d.image_data, sizeof d.image_data, d.image_size);
    if (!icon.empty()) return icon;
    const auto* g =
        db.Group(static_cast<std::int32_t>(d.master.vendor_id), esi::Text(d.master.group));
    return g != nullptr ? IconData(g->image_data, sizeof g->image_data, g->image_size) : icon;
}

// Builds vendor, group and device levels from the leaves up: a group is added only when a device
// passed the filter, and a vendor only when it has such a group.
std::vector<ChoiceNode> DeviceChoices(const esi::EcXmlDatabase& db, char port_kind) {
    std::vector<ChoiceNode> vendors;
    const auto& devices = db.Devices();
    for (const auto& v : db.Vendors()) {
        ChoiceNode vn{std::string(esi::Text(v.name)),
                      0,
                      0,
                      {},
                      IconData(v.image_data, sizeof v.image_data, v.image_size)};
        for (const auto& g : db.Groups()) {
            if (g.vendor_id != v.id) continue;
            ChoiceNode gn{std::string(esi::Text(g.name)),
                          ImageByName(std::string(esi::Text(g.image_name))),
                          0,
                          {},
                          IconData(g.image_data, sizeof g.image_data, g.image_size)};
            for (std::size_t i = 0; i < devices.size(); ++i) {
                const auto& d = devices[i];
                const std::string_view physics = esi::Text(d.physics);
                // A device without physics counts as E-Bus, so it is offered for port kind 'K'
                // only.
                const char first = physics.empty() ? 'K' : physics[0];
                // Devices name their group by its type text, not by the name shown in the tree.
                // Only the first physics letter counts, as that is the port facing upstream.
                if (static_cast<std::int32_t>(d.master.vendor_id) != v.id ||
                    esi::Text(d.master.group) != esi::Text(g.type) || first != port_kind ||
                    db.DeviceHidden(static_cast<int>(i)))
                    continue;
                const int image = ImageByName(std::string(esi::Text(d.image_name)));
                // The data word carries the index into db.Devices(), the same index DeviceHidden
                // takes. Vendor and group nodes carry 0.
                gn.children.push_back({std::string(esi::Text(d.master.name)),
                                       image != 0 ? image : gn.image,
                                       NodeData(static_cast<std::uint32_t>(i), kNodeSlave),
                                       {},
                                       IconData(d.image_data, sizeof d.image_data, d.image_size)});
            }
            if (!gn.children.empty()) vn.children.push_back(std::move(gn));
        }
        if (!vn.children.empty()) vendors.push_back(std::move(vn));
    }
    return vendors;
}

// Copies one device into lists of its own, turning database indices into indices within `parts`.
// An index the database does not know gives records without a slave, so callers should check
// parts.slaves.
DeviceRecords DeviceAsRecords(esi::EcXmlDatabase& db, int device) {
    DeviceRecords r;
    // The details are loaded first, before the device pointer is taken and the sync, PDO and entry
    // lists are read.
    db.LoadDeviceDetails(device);
    const esi::ec_slave_t* d = db.Device(device);
    if (d == nullptr) return r;
    r.facts = {std::string(esi::Text(d->master.name)),
               std::string(esi::Text(d->master.group)),
               std::string(esi::Text(d->physics)),
               std::string(esi::Text(d->profile)),
               d->ebus_current,
               {},
               DeviceIcon(db, *d),
               {},
               {}};
    Slave s;
    s.rec = d->master;
    // Counted up again below, so that it matches the sync managers really copied.
    s.rec.sync_count = 0;
    r.parts.slaves.push_back(s);
    // Maps from database index to index in `parts`, -1 for what is not copied. If the device owns
    // syncs 3 and 4 of five, sync_of becomes -1, -1, -1, 0, 1.
    std::vector<int> sync_of(db.DeviceSyncs().size(), -1), pdo_of(db.DevicePdos().size(), -1);
    for (std::size_t y = 0; y < db.DeviceSyncs().size(); ++y) {
        const auto& sync = db.DeviceSyncs()[y];
        if (sync.slave != device) continue;
        sync_of[y] = static_cast<int>(r.parts.syncs.size());
        // The owner is 0 because `parts` holds a single slave.
        r.parts.syncs.push_back({0, sync.master});
        r.parts.slaves[0].rec.sync_count++;
    }
    for (std::size_t p = 0; p < db.DevicePdos().size(); ++p) {
        const auto& pdo = db.DevicePdos()[p];
        // The range tests must precede the look into sync_of. A PDO without a copied sync manager
        // is left out.
        if (pdo.device != device || pdo.sync < 0 || pdo.sync >= static_cast<int>(sync_of.size()) ||
            sync_of[pdo.sync] < 0)
            continue;
        pdo_of[p] = static_cast<int>(r.parts.pdos.size());
        Pdo out;
        out.sync = sync_of[pdo.sync];
        out.position = static_cast<int>(pdo.master.pdo_pos);
        out.rec = pdo.master;
        out.name = std::string(esi::Text(pdo.master.name));
        out.fixed = pdo.fixed != 0;
        r.parts.pdos.push_back(std::move(out));
    }
    for (const auto& e : db.DeviceEntries()) {
        // Entries of a PDO that was left out are dropped too, since pdo_of still holds -1 for it.
        if (e.device != device || e.pdo < 0 || e.pdo >= static_cast<int>(pdo_of.size()) ||
            pdo_of[e.pdo] < 0)
            continue;
        Entry out;
        out.pdo = pdo_of[e.pdo];
        out.rec = e.master;
        out.name = std::string(esi::Text(e.master.name));
        out.data_type = std::string(esi::Text(e.data_type));
        if (out.data_type.empty()) out.data_type = TypeByBitLength(e.master.bit_length);
        r.parts.entries.push_back(std::move(out));
    }
    for (std::size_t y = 0; y < r.parts.syncs.size(); ++y) {
        // The PDO count is taken from the copied PDOs, as some may have been left out above; each
        // match adds 1.
        r.parts.syncs[y].rec.pdo_count = 0;
        for (const auto& p : r.parts.pdos)
            r.parts.syncs[y].rec.pdo_count += p.sync == static_cast<int>(y);
    }
    // The port labels were left empty in the braces above and are filled here.
    for (int p = 0; p < 4; ++p) r.facts.port_labels[p] = std::string(esi::Text(d->port_labels[p]));
    return r;
}

}  // namespace zmu::diag::ec
