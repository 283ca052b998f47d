// The configuration tree and its detail pages.
#include "zmu/diag/ec/config.h"

#include <cstdio>

namespace zmu::diag::ec {
namespace {

// The width is a minimum: 0x1A0 with 4 digits gives "01A0", while a longer value is not cut.
std::string Hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// The parent must already exist, or be -1 for a root. Siblings keep the order of the calls. Nodes
// refer to each other by index because push_back may move them; for the same reason the parent's
// child list is fetched only after the push.
int AddNode(ConfigTree& t, int parent, std::string text, int image, std::uint32_t data) {
    TreeNode n;
    n.text = std::move(text);
    n.image = image;
    n.data = data;
    n.parent = parent;
    t.nodes.push_back(std::move(n));
    const int index = static_cast<int>(t.nodes.size()) - 1;
    (parent >= 0 ? t.nodes[parent].children : t.roots).push_back(index);
    return index;
}

// Children by list index: the syncs of each slave, the PDOs of each sync, the entries of each PDO.
struct Children {
    // Each list is walked once, so children stay in ascending list order. A record whose owner is
    // out of range is left out and so does not appear in the tree.
    explicit Children(const Bus& bus)
        : syncs(bus.slaves.size()), pdos(bus.syncs.size()), entries(bus.pdos.size()) {
        for (std::size_t i = 0; i < bus.syncs.size(); ++i)
            if (bus.syncs[i].owner >= 0 && bus.syncs[i].owner < static_cast<int>(syncs.size()))
                syncs[bus.syncs[i].owner].push_back(static_cast<std::uint32_t>(i));
        for (std::size_t i = 0; i < bus.pdos.size(); ++i)
            if (bus.pdos[i].sync >= 0 && bus.pdos[i].sync < static_cast<int>(pdos.size()))
                pdos[bus.pdos[i].sync].push_back(static_cast<std::uint32_t>(i));
        for (std::size_t i = 0; i < bus.entries.size(); ++i)
            if (bus.entries[i].pdo >= 0 && bus.entries[i].pdo < static_cast<int>(entries.size()))
                entries[bus.entries[i].pdo].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::vector<std::uint32_t>> syncs, pdos, entries;
};

// The PDOs and entries of one slave under its node, sync managers in list order.
void AddProcessData(const Bus& bus, const Children& c, ConfigTree& t, int slave, int node) {
    // Kept across sync managers: one of neither direction gives its PDOs image 0 but leaves the
    // entry image as the previous one set it.
    int entry_image = 0;
    for (std::uint32_t y : c.syncs[slave]) {
        // The low four bits hold mode and direction: 0x64 gives 4, an output, and 0x20 gives 0, an
        // input.
        const unsigned low = bus.syncs[y].rec.control_register & 0x0F;
        const int pdo_image = (low == 0 || low == 2)   ? TreeImages::kInPdo
                              : (low == 4 || low == 6) ? TreeImages::kOutPdo
                                                       : 0;
        if (pdo_image != 0)
            entry_image =
                pdo_image == TreeImages::kInPdo ? TreeImages::kInEntry : TreeImages::kOutEntry;
        for (std::uint32_t p : c.pdos[y]) {
            const int pn = AddNode(t, node, bus.pdos[p].name, pdo_image, NodeData(p, kNodePdo));
            for (std::uint32_t e : c.entries[p])
                AddNode(t, pn, bus.entries[e].name, entry_image, NodeData(e, kNodeEntry));
        }
    }
}

const char* kPortLetters[] = {"A", "B", "C", "D"};

}  // namespace

// The part after the point is a bit count, not a decimal fraction: 12 bits give "1.4".
std::string BytesBits(unsigned bits) {
    return std::to_string(bits / 8) + "." + std::to_string(bits % 8);
}

// Port 0 faces upstream. Only a lower index is accepted, which keeps the links free of loops and
// lets SetBranchPorts and BuildTree finish in one ascending pass. -1 means the slave hangs on the
// master.
int Upstream(const Bus& bus, int slave) {
    if (slave < 0 || slave >= static_cast<int>(bus.slaves.size())) return -1;
    const std::uint16_t next = bus.slaves[slave].rec.ports[0].next_slave;
    if (next == kNoSlave || next >= slave) return -1;
    return next;
}

// The search starts at port 1 because port 0 leads back upstream. `upstream` must be a valid
// index; it is not checked here.
int PortTo(const Bus& bus, int upstream, int slave) {
    for (int p = 1; p < wire::kEcPorts; ++p)
        if (bus.slaves[upstream].rec.ports[p].next_slave == slave) return p;
    return kNoPort;
}

// The physics is compared as a whole, not searched: port 1 of "YKK" starts a branch, port 1 of
// "KK" carries on the same level. Port 2 does not start one for any physics.
bool StartsBranch(const std::string& physics, int port) {
    return (port == 1 || port == 3) && physics != "YY" && physics != "KK";
}

// Ascending order matters, since a slave that starts no branch takes over the value already
// settled for its upstream. With a "YK" coupler, a "KK" terminal on its port 1 gets 1, and the
// next terminal behind that one inherits the 1. Slaves directly on the master are left as they
// are.
void SetBranchPorts(Bus& bus) {
    for (int i = 0; i < static_cast<int>(bus.slaves.size()); ++i) {
        const int up = Upstream(bus, i);
        if (up < 0) continue;
        const int p = PortTo(bus, up, i);
        bus.slaves[i].port = StartsBranch(bus.slaves[up].physics, p) ? p : bus.slaves[up].port;
    }
}

// A root has level 0, so the image node and slaves directly on the master have level 1.
int ConfigTree::Level(int node) const {
    int level = 0;
    for (int n = nodes[node].parent; n >= 0; n = nodes[n].parent) ++level;
    return level;
}

ConfigTree BuildTree(const Bus& bus) {
    ConfigTree t;
    if (!bus.master_ok) {
        AddNode(t, -1, "Device 1 (EtherCAT not available!)", TreeImages::kMasterMissing,
                NodeData(0, kNodeMasterMissing));
        return t;
    }
    // The master must be the first node: index 0 is used below as the parent of the image and of
    // slaves without an upstream, and GeneralFor reads its text from there.
    AddNode(t, -1, "Device 1 (EtherCAT)", TreeImages::kMaster, NodeData(0, kNodeMaster));
    AddNode(t, 0, "Device 1-Image", TreeImages::kImage, NodeData(0, kNodeImage));
    t.slave_node.assign(bus.slaves.size(), -1);
    const Children children(bus);
    for (int i = 0; i < static_cast<int>(bus.slaves.size()); ++i) {
        const auto& s = bus.slaves[i];
        const int up = Upstream(bus, i);
        int parent = 0;
        if (up >= 0) {
            const int p = PortTo(bus, up, i);
            // Already filled in, because Upstream only returns a lower index than `i`.
            const int up_node = t.slave_node[up];
            // A branch goes under the upstream's node, anything else beside it. With a "YK"
            // coupler, the "KK" terminal on its port 1 becomes its child, and a terminal behind
            // that one becomes the first terminal's sibling.
            parent = StartsBranch(bus.slaves[up].physics, p) ? up_node : t.nodes[up_node].parent;
        }
        t.slave_node[i] =
            AddNode(t, parent, s.display_name, s.image, NodeData(std::uint32_t(i), kNodeSlave));
        // Added before later slaves are placed, so a slave's PDOs stand ahead of the slaves that
        // branch off under its node.
        AddProcessData(bus, children, t, i, t.slave_node[i]);
    }
    return t;
}

DetailTabs TabsFor(const Bus& bus, std::uint32_t data) {
    DetailTabs d;
    const NodeKind kind = DataKind(data);
    if (kind == kNodeMasterMissing) return d;
    // PDO and entry nodes get just these three; the tests below add to them for the master, image
    // and slave nodes.
    d.panel = d.xml_dir = d.general = true;
    if (kind == kNodeMaster) d.master_online = true;
    if (kind == kNodeImage) d.summary = true;
    if (kind == kNodeSlave) {
        d.ethercat = d.slave_online = d.summary = true;
        const int s = DataIndex(data);
        // The process data tab needs at least one sync manager owned by this slave.
        for (const auto& y : bus.syncs) d.process_data = d.process_data || y.owner == s;
    }
    return d;
}

GeneralPage GeneralFor(const Bus& bus, const ConfigTree& tree, std::uint32_t data) {
    switch (DataKind(data)) {
        case kNodeMaster:
            return {tree.nodes.empty() ? "" : tree.nodes[0].text, "EtherCAT", "1"};
        case kNodeImage:
            return {"Device 1-Image", "Master-Sync Image", "1"};
        case kNodeSlave: {
            const int s = DataIndex(data);
            // A data word may outlast the bus it was made for, so an index past the list gives an
            // empty page.
            if (s >= static_cast<int>(bus.slaves.size())) return {};
            return {bus.slaves[s].display_name, bus.slaves[s].name,
                    std::to_string(bus.slaves[s].id)};
        }
        default:
            return {};
    }
}

EthercatPage EthercatFor(const Bus& bus, int slave) {
    EthercatPage e;
    if (slave < 0 || slave >= static_cast<int>(bus.slaves.size())) return e;
    const auto& s = bus.slaves[slave];
    e.type = s.name;
    e.product_revision = Hex(s.rec.product_code, 8) + " / " + Hex(s.rec.revision_number, 8);
    e.physics = s.physics;
    const int up = Upstream(bus, slave);
    if (up < 0) {
        e.previous_ports = {"Master"};
    } else {
        // Port 1 shows as "B". The "?" covers an upstream that does not list this slave on its
        // ports 1 to 3, and keeps kNoPort from indexing the letters.
        const int p = PortTo(bus, up, slave);
        e.previous_ports = {bus.slaves[up].display_name + " - " +
                            (p == kNoPort ? "?" : kPortLetters[p])};
    }
    return e;
}

Grid SyncManagerGrid(const Bus& bus, int slave) {
    Grid g;
    g.rows.push_back({{"SM", "Default size", "Type", "Flags"}, {}});
    // Counts only this slave's sync managers, so the column shows the place within the slave, not
    // the index in the bus list.
    int number = 0;
    for (std::size_t y = 0; y < bus.syncs.size(); ++y) {
        const auto& sync = bus.syncs[y];
        if (sync.owner != slave) continue;
        unsigned bits = 0;
        bool has_pdos = false;
        for (std::size_t p = 0; p < bus.pdos.size(); ++p) {
            if (bus.pdos[p].sync != static_cast<int>(y)) continue;
            has_pdos = true;
            for (const auto& e : bus.entries)
                if (e.pdo == static_cast<int>(p)) bits += e.rec.bit_length;
        }
        // With PDOs the value 4 in the control byte decides between outputs and inputs. Without
        // PDOs the sync manager is taken as a mailbox: 2 is MbxIn, 6 is MbxOut.
        const unsigned low = sync.rec.control_register & 0x0F;
        std::string type = has_pdos   ? ((sync.rec.control_register & 4) ? "Outputs" : "Inputs")
                           : low == 2 ? "MbxIn"
                           : low == 6 ? "MbxOut"
                                      : "?";
        // PDO entries of 32 bits in total show as "4" bytes; without any entry bits the record's
        // default size is shown.
        GridRow row{{std::to_string(number++),
                     std::to_string(bits != 0 ? bits / 8 : sync.rec.default_size), type, ""},
                    {}};
        // The row carries the index in the bus list, because the number in its first column
        // restarts for each slave.
        row.objects[0] = static_cast<std::intptr_t>(NodeData(std::uint32_t(y), kNodeSync));
        g.rows.push_back(std::move(row));
    }
    return g;
}

Grid PdoListGrid(const Bus& bus, int slave) {
    Grid g;
    g.rows.push_back({{"Index", "Size", "Name", "Flags", "SM", "DOM"}, {}});
    for (std::size_t p = 0; p < bus.pdos.size(); ++p) {
        const auto& pdo = bus.pdos[p];
        // The range tests come first, as a PDO's sync index is used to reach the owner.
        if (pdo.sync < 0 || pdo.sync >= static_cast<int>(bus.syncs.size()) ||
            bus.syncs[pdo.sync].owner != slave)
            continue;
        unsigned bits = 0;
        for (const auto& e : bus.entries)
            if (e.pdo == static_cast<int>(p)) bits += e.rec.bit_length;
        // The SM column takes the sync index from the master's record here, not a running number.
        GridRow row{{"0x" + Hex(pdo.rec.index, 4), BytesBits(bits), pdo.name, pdo.fixed ? "F" : "",
                     std::to_string(bus.syncs[pdo.sync].rec.sync_index), "0"},
                    {}};
        row.objects[0] = static_cast<std::intptr_t>(NodeData(std::uint32_t(p), kNodePdo));
        g.rows.push_back(std::move(row));
    }
    return g;
}

std::string PdoContentLabel(const Bus& bus, int pdo) {
    if (pdo < 0 || pdo >= static_cast<int>(bus.pdos.size())) return "PDO Content:";
    return "PDO Content: (0x" + Hex(bus.pdos[pdo].rec.index, 4) + ")";
}

Grid PdoContentGrid(const Bus& bus, int pdo) {
    Grid g;
    g.rows.push_back({{"Index", "Size", "Offs", "Name", "Type", "Default (hex)"}, {}});
    // Runs in bits over the entries in list order: lengths of 1, 1 and 8 give the offsets "0.0",
    // "0.1" and "0.2". A PDO without entries leaves just the header row.
    unsigned offset = 0;
    for (const auto& e : bus.entries) {
        if (e.pdo != pdo) continue;
        g.rows.push_back({{"0x" + Hex(e.rec.index, 4) + ":" + Hex(e.rec.subindex, 2),
                           BytesBits(e.rec.bit_length), BytesBits(offset), e.name,
                           TypeByBitLength(e.rec.bit_length), ""},
                          {}});
        offset += e.rec.bit_length;
    }
    return g;
}

std::string PdoAssignmentLabel(const Bus& bus, int sync) {
    // An index outside the list, such as -1 for no selection, gives the label without an address.
    if (sync < 0 || sync >= static_cast<int>(bus.syncs.size())) return "PDO Assignment:";
    return "PDO Assignment: (0x" + Hex(bus.syncs[sync].rec.physical_start_address, 4) + ")";
}

// Lists the PDOs that belong to this sync manager, each with its own assigned flag and its bus
// list index in the data word.
std::vector<AssignmentItem> PdoAssignment(const Bus& bus, int sync) {
    std::vector<AssignmentItem> items;
    for (std::size_t p = 0; p < bus.pdos.size(); ++p)
        if (bus.pdos[p].sync == sync)
            items.push_back({"0x" + Hex(bus.pdos[p].rec.index, 4), bus.pdos[p].assigned,
                             NodeData(std::uint32_t(p), kNodePdo)});
    return items;
}

}  // namespace zmu::diag::ec
