// Insertion into the configuration lists and the insert dialog's port offers.
#include "zmu/diag/ec/insert.h"

#include <algorithm>
#include <vector>

#include "zmu/diag/ec/config.h"

namespace zmu::diag::ec {
namespace {

std::uint16_t& NextSlave(Bus& bus, int slave, int port) {
    return bus.slaves[slave].rec.ports[port].next_slave;
}

// The slave whose tree node holds this slave's node, -1 for the master.
int TreeParent(const Bus& bus, int slave) {
    for (int up = Upstream(bus, slave); up >= 0; slave = up, up = Upstream(bus, up))
        if (StartsBranch(bus.slaves[up].physics, PortTo(bus, up, slave))) return up;
    return -1;
}

// The highest index among the slaves under this slave's tree node (the slave itself included).
int LastDescendant(const Bus& bus, int slave) {
    int last = slave;
    for (int i = slave + 1; i < static_cast<int>(bus.slaves.size()); ++i)
        for (int p = TreeParent(bus, i); p >= slave; p = TreeParent(bus, p))
            if (p == slave) {
                last = i;
                break;
            }
    return last;
}

// The last slave whose tree node is a child of this slave's node, -1 when none.
int LastChild(const Bus& bus, int slave) {
    int last = -1;
    for (int i = slave + 1; i < static_cast<int>(bus.slaves.size()); ++i)
        if (TreeParent(bus, i) == slave) last = i;
    return last;
}

// A free port (1 to 3) of this slave that keeps a slave on it on the slave's own level; 0 when
// every such port is taken.
int LevelPort(const Bus& bus, int slave) {
    for (int p = 1; p < wire::kEcPorts; ++p)
        if (!StartsBranch(bus.slaves[slave].physics, p) &&
            bus.slaves[slave].rec.ports[p].next_slave == kNoSlave)
            return p;
    return 0;
}

bool Valid(const Bus& bus, std::uint16_t slave) {
    return slave != kNoSlave && slave < bus.slaves.size();
}

// Rebuilds the lists with `order` giving the old slave index for each new position (-1 for the
// device's slave), keeping every PDO's sync and every entry's PDO the same record.
Bus Splice(const Bus& bus, const Bus& dev, const std::vector<int>& order) {
    Bus out;
    out.master_ok = bus.master_ok;
    out.master = bus.master;
    out.counters = bus.counters;
    out.domains = bus.domains;
    out.icons = bus.icons;
    out.unknown_devices = bus.unknown_devices;
    std::vector<int> new_index(bus.slaves.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] >= 0) new_index[order[k]] = static_cast<int>(k);
    auto remap = [&](std::uint16_t& pos) {
        if (pos < new_index.size()) pos = static_cast<std::uint16_t>(new_index[pos]);
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Bus& from = order[k] >= 0 ? bus : dev;
        const int old = order[k] >= 0 ? order[k] : 0;
        const auto pos = static_cast<std::uint16_t>(k);
        out.slaves.push_back(from.slaves[old]);
        out.slaves.back().rec.position = pos;
        out.slaves.back().id = static_cast<int>(k) + 2;
        if (order[k] >= 0)
            for (auto& p : out.slaves.back().rec.ports) remap(p.next_slave);
        for (std::size_t y = 0; y < from.syncs.size(); ++y) {
            if (from.syncs[y].owner != old) continue;
            out.syncs.push_back(from.syncs[y]);
            out.syncs.back().owner = static_cast<int>(k);
            out.syncs.back().rec.slave_position = pos;
            const int sync = static_cast<int>(out.syncs.size()) - 1;
            for (std::size_t p = 0; p < from.pdos.size(); ++p) {
                if (from.pdos[p].sync != static_cast<int>(y)) continue;
                out.pdos.push_back(from.pdos[p]);
                out.pdos.back().sync = sync;
                out.pdos.back().rec.slave_position = pos;
                const int pdo = static_cast<int>(out.pdos.size()) - 1;
                for (const auto& e : from.entries) {
                    if (e.pdo != static_cast<int>(p)) continue;
                    out.entries.push_back(e);
                    out.entries.back().pdo = pdo;
                    out.entries.back().rec.slave_position = pos;
                }
            }
        }
    }
    for (auto f : bus.fmmus) {
        if (f.slave_config_position < new_index.size())
            f.slave_config_position =
                static_cast<std::uint16_t>(new_index[f.slave_config_position]);
        out.fmmus.push_back(f);
    }
    return out;
}

struct Link {
    int index = 0;          // list index of the new slave
    int upstream = -1;      // slave it hangs on (old index), -1 the master
    int upstream_port = 0;  // port of the upstream naming it
    int downstream = -1;    // slave that moves behind its port 1 (old index)
};

Link Place(const Bus& bus, int selected, InsertMode mode, int port) {
    Link l;
    const int n = static_cast<int>(bus.slaves.size());
    if (selected < 0 || selected >= n) {
        l.index = n;
        return l;
    }
    if (mode == InsertMode::InsertBefore) {
        l.index = selected;
        l.upstream = Upstream(bus, selected);
        l.upstream_port = l.upstream >= 0 ? PortTo(bus, l.upstream, selected) : 0;
        l.downstream = selected;
        return l;
    }
    const int p = port >= 1 && port <= 3 ? port : 1;
    l.upstream = selected;
    l.upstream_port = p;
    if (StartsBranch(bus.slaves[selected].physics, p)) {
        // The last child of the selected slave's node: behind the branch's last slave on that
        // level, after everything under the selected slave.
        l.index = LastDescendant(bus, selected) + 1;
        const int last = LastChild(bus, selected);
        if (last >= 0) {
            l.upstream = last;
            l.upstream_port = LevelPort(bus, last);
        }
        return l;
    }
    // After the slaves under the selected one, before what hung on the port.
    l.index = LastDescendant(bus, selected) + 1;
    const std::uint16_t d = bus.slaves[selected].rec.ports[p].next_slave;
    if (Valid(bus, d) && d > selected) {
        l.downstream = d;
        l.index = std::min<int>(l.index, d);
    }
    return l;
}

}  // namespace

int InsertDevice(Bus& bus, const DeviceRecords& device, int selected, InsertMode mode, int port,
                 const NamePrefixes& prefixes) {
    if (device.parts.slaves.empty()) return -1;
    const Link l = Place(bus, selected, mode, port);
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(bus.slaves.size()); ++i) {
        if (i == l.index) order.push_back(-1);
        order.push_back(i);
    }
    if (l.index >= static_cast<int>(bus.slaves.size())) order.push_back(-1);
    Bus dev = device.parts;
    for (auto& p : dev.slaves[0].rec.ports) p.next_slave = kNoSlave;
    Bus out = Splice(bus, dev, order);
    const auto at = [&](int old) { return old < l.index ? old : old + 1; };
    const auto k = static_cast<std::uint16_t>(l.index);
    if (l.upstream >= 0) {
        NextSlave(out, k, 0) = static_cast<std::uint16_t>(at(l.upstream));
        if (l.upstream_port >= 1 && l.upstream_port <= 3)
            NextSlave(out, at(l.upstream), l.upstream_port) = k;
    }
    if (l.downstream >= 0) {
        NextSlave(out, k, 1) = static_cast<std::uint16_t>(at(l.downstream));
        NextSlave(out, at(l.downstream), 0) = k;
    }
    Slave& s = out.slaves[l.index];
    NameSlave(s, l.index, device.facts, prefixes, out.counters);
    SetSlaveIcon(out, s, device.facts);
    SetBranchPorts(out);
    bus = std::move(out);
    return l.index;
}

std::string CheckConsistent(const Bus& bus) {
    const int n = static_cast<int>(bus.slaves.size());
    for (int i = 0; i < n; ++i) {
        const std::uint16_t up = bus.slaves[i].rec.ports[0].next_slave;
        if (up != kNoSlave && up >= i)
            return "slave " + std::to_string(i) + " hangs on a later slave";
        if (bus.slaves[i].rec.position != i)
            return "slave " + std::to_string(i) + " has another position";
    }
    for (const auto& y : bus.syncs)
        if (y.owner < 0 || y.owner >= n || y.rec.slave_position != y.owner)
            return "sync manager of a wrong slave";
    for (const auto& p : bus.pdos)
        if (p.sync < 0 || p.sync >= static_cast<int>(bus.syncs.size()) ||
            bus.syncs[p.sync].rec.slave_position != p.rec.slave_position)
            return "PDO of a wrong sync manager";
    for (const auto& e : bus.entries)
        if (e.pdo < 0 || e.pdo >= static_cast<int>(bus.pdos.size()) ||
            bus.pdos[e.pdo].rec.slave_position != e.rec.slave_position)
            return "entry of a wrong PDO";
    return {};
}

char PortKind(const std::string& caption) {
    return caption.find("E-Bus") != std::string::npos ? 'K' : 'Y';
}

std::array<PortOffer, 4> PortOffers(const std::string& physics,
                                    const std::array<std::string, 4>& labels, InsertMode mode,
                                    bool has_slave) {
    std::array<PortOffer, 4> offers;
    const char* letters[] = {"A", "B", "C", "D"};
    for (int p = 0; p < 4; ++p) offers[p].caption = letters[p];
    // A port beyond the physics letters is offered without a kind in its caption.
    auto offer = [&](int p, char kind) {
        offers[p].enabled = true;
        offers[p].kind = kind;
        if (kind != 0)
            offers[p].caption += kind == 'K' ? " (E-Bus)" : " (Ethernet)";
        else
            offers[p].kind = 'Y';
        offers[p].label = has_slave && !labels[p].empty() ? "'" + labels[p] + "'" : "";
    };
    if (!has_slave) {
        offer(0, 'Y');
        return offers;
    }
    const std::size_t n = physics.size();
    const auto kind = [&](std::size_t p) -> char {
        return p >= n ? 0 : physics[p] == 'K' ? 'K' : 'Y';
    };
    const bool append = mode == InsertMode::Append;
    if (append && n == 4) offer(3, kind(3));
    if (append && (n == 3 || n == 4)) offer(2, kind(2));
    if (n >= 1 && n <= 4) {
        const int p = append ? 1 : 0;
        offer(p, kind(static_cast<std::size_t>(p)));
    }
    return offers;
}

}  // namespace zmu::diag::ec
