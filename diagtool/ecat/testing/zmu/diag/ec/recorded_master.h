// A master of recorded records for the EtherCAT tests: a bus described by slaves, sync managers,
// PDOs and entries, answered record by record like the host library's pass-through exports.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"

namespace zmu::diag::ec::testing {

struct TEntry {
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint8_t bits;
    std::string name;
};
struct TPdo {
    std::uint16_t index;
    std::string name;
    std::vector<TEntry> entries;
};
struct TSync {
    std::uint8_t control;  // 0x20 input, 0x24 output
    std::vector<TPdo> pdos;
    std::uint32_t sync_index = 0xFFFFFFFF;  // default: its position
};
struct TSlave {
    std::string name;
    std::uint32_t product = 0x1;
    std::vector<TSync> syncs;
    std::uint32_t vendor = 2;
    // Next-slave fields of ports 0 (the upstream neighbour) to 3; see RecordedMaster::Link.
    std::array<std::uint16_t, 4> next{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint8_t al_state = 8;
    std::int16_t ebus_current = 0;
    std::uint32_t revision = 0;
};

inline constexpr std::uint8_t kIn = 0x20, kOut = 0x24;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));  // a full field keeps no NUL
}

class RecordedMaster : public MasterSource {
  public:
    std::vector<TSlave> slaves;
    std::vector<wire::ec_ioctl_domain_t> domains;
    std::vector<wire::ec_ioctl_domain_fmmu_t> fmmus;
    std::uint32_t claimed_slaves = 0xFFFFFFFF;  // slave count the master claims (default: true one)
    std::uint32_t claimed_domains = 0xFFFFFFFF;
    int reads = 0;
    // What the master record reports besides the counts (phase, frame counters, rates).
    wire::ec_ioctl_master_t master{};

    RecordedMaster() { master.phase = 2; }

    // Hangs slave `down` on port `port` (1 to 3) of slave `up`.
    void Link(std::uint16_t up, int port, std::uint16_t down) {
        slaves[down].next[0] = up;
        slaves[up].next[port] = down;
    }
    // The state a request asks for becomes the slave's state.
    int SlaveState(std::uint16_t pos, std::uint8_t state) override {
        if (pos >= slaves.size()) return -1;
        slaves[pos].al_state = state;
        return 0;
    }

    // Adds a master FMMU for a slave's sync manager in a domain at an offset.
    void Fmmu(std::uint16_t pos, std::uint8_t sm, std::uint32_t domain, std::uint32_t offset,
              std::uint32_t size, std::uint32_t dir) {
        while (domains.size() <= domain) {
            wire::ec_ioctl_domain_t d{};
            d.index = static_cast<std::uint32_t>(domains.size());
            d.logical_base_address = 0x1000 * (d.index + 1);
            domains.push_back(d);
        }
        wire::ec_ioctl_domain_fmmu_t f{};
        f.domain_index = domain;
        f.fmmu_index = domains[domain].fmmu_count++;
        f.slave_config_position = pos;
        f.sync_index = sm;
        f.dir = dir;
        f.logical_address = domains[domain].logical_base_address + offset;
        f.data_size = size;
        fmmus.push_back(f);
    }

    int Master(wire::ec_ioctl_master_t& m) override {
        m = master;
        m.slave_count = claimed_slaves != 0xFFFFFFFF ? claimed_slaves
                                                     : static_cast<std::uint32_t>(slaves.size());
        m.domain_count = claimed_domains != 0xFFFFFFFF ? claimed_domains
                                                       : static_cast<std::uint32_t>(domains.size());
        return 0;
    }
    int Slave(std::uint16_t pos, wire::ec_ioctl_slave_t& s) override {
        ++reads;
        if (pos >= slaves.size()) return -1;
        s = {};
        s.position = pos;
        s.vendor_id = slaves[pos].vendor;
        s.product_code = slaves[pos].product;
        s.revision_number = slaves[pos].revision;
        s.sync_count = static_cast<std::uint8_t>(slaves[pos].syncs.size());
        s.al_state = slaves[pos].al_state;
        s.current_on_ebus = slaves[pos].ebus_current;
        for (int p = 0; p < 4; ++p) {
            s.ports[p].next_slave = slaves[pos].next[p];
            s.ports[p].link_up = s.ports[p].signal_detected =
                slaves[pos].next[p] != 0xFFFF || p == 0;
            s.ports[p].loop_closed = !s.ports[p].link_up;
        }
        Put(s.name, slaves[pos].name);
        return 0;
    }
    int Sync(std::uint16_t pos, std::uint32_t sm, wire::ec_ioctl_slave_sync_t& y) override {
        if (pos >= slaves.size() || sm >= slaves[pos].syncs.size()) return -1;
        const auto& t = slaves[pos].syncs[sm];
        y = {};
        y.slave_position = pos;
        y.sync_index = t.sync_index == 0xFFFFFFFF ? sm : t.sync_index;
        y.control_register = t.control;
        y.pdo_count = static_cast<std::uint8_t>(t.pdos.size());
        return 0;
    }
    int Pdo(std::uint16_t pos, std::uint32_t sm, std::uint32_t pdo,
            wire::ec_ioctl_slave_sync_pdo_t& p) override {
        if (int st = Check(pos, sm, pdo); st != 0) return st;
        const auto& t = slaves[pos].syncs[sm].pdos[pdo];
        p = {};
        p.slave_position = pos;  // the request's own fields come back as the master fills them
        p.sync_index = sm;
        p.pdo_pos = pdo;
        p.index = t.index;
        p.entry_count = static_cast<std::uint8_t>(t.entries.size());
        Put(p.name, t.name);
        return 0;
    }
    int Entry(std::uint16_t pos, std::uint32_t sm, std::uint32_t pdo, std::uint32_t entry,
              wire::ec_ioctl_slave_sync_pdo_entry_t& e) override {
        if (int st = Check(pos, sm, pdo); st != 0) return st;
        const auto& es = slaves[pos].syncs[sm].pdos[pdo].entries;
        if (entry >= es.size()) return -1;
        e = {};
        e.slave_position = pos;
        e.sync_index = sm;
        e.pdo_pos = pdo;
        e.entry_pos = entry;
        e.index = es[entry].index;
        e.subindex = es[entry].subindex;
        e.bit_length = es[entry].bits;
        Put(e.name, es[entry].name);
        return 0;
    }
    int Domain(std::uint32_t index, wire::ec_ioctl_domain_t& d) override {
        if (index >= domains.size()) return -1;
        d = domains[index];
        return 0;
    }
    int DomainFmmu(std::uint32_t domain, std::uint32_t fmmu,
                   wire::ec_ioctl_domain_fmmu_t& f) override {
        std::uint32_t n = 0;
        for (const auto& r : fmmus)
            if (r.domain_index == domain && n++ == fmmu) {
                f = r;
                return 0;
            }
        return -1;
    }

  private:
    int Check(std::uint16_t pos, std::uint32_t sm, std::uint32_t pdo) const {
        if (pos >= slaves.size() || sm >= slaves[pos].syncs.size() ||
            pdo >= slaves[pos].syncs[sm].pdos.size())
            return -1;
        return 0;
    }
};

// Every device known as a terminal ("KK"), except product 0xBAD.
inline DeviceLookup TerminalLookup() {
    return [](std::uint32_t, std::uint32_t product, std::uint32_t) -> std::optional<DeviceFacts> {
        if (product == 0xBAD) return std::nullopt;
        return DeviceFacts{"", "DigIn", "KK", "", 100};
    };
}

}  // namespace zmu::diag::ec::testing
