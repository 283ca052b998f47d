// The master's query functions behind the host's inspection commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "master_internal.h"
#include "zmu/ethercat/catalogue.h"

namespace ze = zmu::ethercat;
namespace zw = zmu::wire;

namespace {

ze::Slave* SlaveAt(ec_master_t* m, unsigned position) {
    ze::Bus* bus = ze::InstalledBus();
    if (m == nullptr || m != ec_master_attach(0) || bus == nullptr || position >= bus->size())
        return nullptr;
    return &bus->slave(position);
}

void Text(char (&to)[zw::kEcTextSize], const std::string& s) {
    std::memset(to, 0, sizeof to);
    std::memcpy(to, s.data(), std::min(s.size(), sizeof to - 1));
}

const ze::Pdo* PdoAt(ze::Slave* s, unsigned sync, unsigned pdo) {
    if (s == nullptr || sync >= s->syncs().size() || pdo >= s->syncs()[sync].pdos.size())
        return nullptr;
    return &s->syncs()[sync].pdos[pdo];
}

const ec_domain* DomainAt(ec_master_t* m, std::uint32_t index) {
    if (m == nullptr || m != ec_master_attach(0) || index >= m->domains.size()) return nullptr;
    return m->domains[index].get();
}

}  // namespace

// Master phases as the record numbers them (0 is "waiting for the device", which a simulated
// master with its bus installed never is).
constexpr std::uint8_t kPhaseIdle = 1;
constexpr std::uint8_t kPhaseOperation = 2;

int ec_master_ioctl_master(ec_master_t* m, zw::ec_ioctl_master_t* r) {
    if (m == nullptr || m != ec_master_attach(0)) return -ENODEV;
    ec_master_state_t st{};
    ecrt_master_state(m, &st);
    const ze::Bus* bus = ze::InstalledBus();
    std::memset(r, 0, sizeof *r);
    r->slave_count = ec_master_slave_count(m);
    r->config_count = static_cast<std::uint32_t>(m->configs.size());
    r->domain_count = static_cast<std::uint32_t>(m->domains.size());
    r->app_time = m->app_time;
    r->ref_clock = m->ref_clock < 0 ? 0xFFFF : static_cast<std::uint16_t>(m->ref_clock);
    r->tx_count = m->tx_frames;
    r->rx_count = m->rx_frames;
    r->tx_bytes = m->tx_bytes;
    r->rx_bytes = m->rx_bytes;
    r->phase = m->active ? kPhaseOperation : kPhaseIdle;
    r->active = m->active ? 1 : 0;
    r->scan_busy = static_cast<std::uint8_t>(ec_master_scan_busy(m));
    const std::uint8_t mac[6] = {0x00, 0x0E, 0xC5, 0x5A, 0x52, 0x00};
    std::memcpy(r->address, mac, 6);
    r->attached = 1;
    r->link_state = bus != nullptr && bus->link() ? 1 : 0;
    r->dev_tx_count = r->tx_count;
    r->dev_rx_count = r->rx_count;
    r->dev_tx_bytes = r->tx_bytes;
    r->dev_rx_bytes = r->rx_bytes;
    r->dev_tx_errors = 0;
    r->num_devices = 1;
    return 0;
}

int ec_master_slave_esc(ec_master_t* m, std::uint16_t position, std::uint8_t* type,
                        std::uint8_t* revision, std::uint16_t* build) {
    ze::Slave* s = SlaveAt(m, position);
    if (s == nullptr) return -EINVAL;
    const std::uint8_t* r = s->memory();
    *type = r[0];
    *revision = r[1];
    *build = static_cast<std::uint16_t>(r[2] | r[3] << 8);
    return 0;
}

int ec_master_ioctl_slave(ec_master_t* m, zw::ec_ioctl_slave_t* r) {
    ze::Slave* s = SlaveAt(m, r->position);
    if (s == nullptr) return -EINVAL;
    const std::uint16_t position = r->position;
    const ze::Device& d = s->device();
    const std::size_t count = ec_master_slave_count(m);
    std::memset(r, 0, sizeof *r);
    r->position = position;
    r->device_index = 0;
    r->vendor_id = d.vendor;
    r->product_code = d.product;
    r->revision_number = s->revision();
    r->serial_number = s->settings().serial;
    r->alias = s->settings().alias;
    if (d.coe) {
        r->std_rx_mailbox_offset = 0x1000, r->std_rx_mailbox_size = 128;
        r->std_tx_mailbox_offset = 0x1080, r->std_tx_mailbox_size = 128;
        r->boot_rx_mailbox_offset = 0x1000, r->boot_rx_mailbox_size = 128;
        r->boot_tx_mailbox_offset = 0x1080, r->boot_tx_mailbox_size = 128;
        r->mailbox_protocols = 0x0004;  // CoE
        r->coe_details = s->sii_pdo_config() ? 0x0F : 0x03;
    }
    r->has_general_category = 1;
    r->current_on_ebus = d.kind == ze::DeviceKind::Coupler ? 2000 : -90;
    for (int p = 0; p < zw::kEcPorts; ++p) {
        auto& port = r->ports[p];
        port.desc = p < 2 ? 3 : 0;  // EBUS/MII on ports 0 and 1
        const bool has_next = p == 1 && position + 1u < count;
        port.link_up = p == 0 || has_next ? 1 : 0;
        port.loop_closed = p < 2 && !(p == 0 || has_next) ? 1 : 0;
        port.signal_detected = port.link_up;
        port.next_slave = has_next ? static_cast<std::uint16_t>(position + 1) : 0xFFFF;
        port.delay_to_next_dc = has_next ? 150 : 0;
    }
    r->fmmu_bit = 1;
    r->dc_supported = d.dc ? 1 : 0;
    r->dc_range = d.dc ? 64 : 0;
    r->has_dc_system_time = d.dc ? 1 : 0;
    r->transmission_delay = 150u * position;
    r->al_state = s->al_state();
    r->error_flag = s->error_flag() ? 1 : 0;
    r->sync_count = static_cast<std::uint8_t>(s->syncs().size());
    r->sdo_count = static_cast<std::uint16_t>(d.coe ? s->object_count() : 0);
    r->sii_nwords = 0x0400;
    Text(r->group, d.kind == ze::DeviceKind::Drive ? "Drives" : d.kind == ze::DeviceKind::Coupler
                                                                    ? "SystemBk"
                                                                    : "Terminals");
    Text(r->order, d.name);
    Text(r->name, d.long_name);
    return 0;
}

int ec_master_ioctl_slave_sync(ec_master_t* m, zw::ec_ioctl_slave_sync_t* r) {
    ze::Slave* s = SlaveAt(m, r->slave_position);
    if (s == nullptr || r->sync_index >= s->syncs().size()) return -EINVAL;
    const ze::SyncManager& sm = s->syncs()[r->sync_index];
    r->physical_start_address = sm.start;
    r->default_size = sm.size;
    r->control_register = sm.control;
    r->enable = 1;
    r->pdo_count = static_cast<std::uint8_t>(sm.pdos.size());
    return 0;
}

int ec_master_ioctl_slave_sync_pdo(ec_master_t* m, zw::ec_ioctl_slave_sync_pdo_t* r) {
    const ze::Pdo* p = PdoAt(SlaveAt(m, r->slave_position), r->sync_index, r->pdo_pos);
    if (p == nullptr) return -EINVAL;
    r->index = p->index;
    r->entry_count = static_cast<std::uint8_t>(p->entries.size());
    char name[zw::kEcTextSize] = {};
    std::snprintf(name, sizeof name, "%s 0x%04X", (p->index & 0x0800) ? "TxPDO" : "RxPDO", p->index);
    std::memcpy(r->name, name, sizeof name);
    return 0;
}

int ec_master_ioctl_slave_sync_pdo_entry(ec_master_t* m, zw::ec_ioctl_slave_sync_pdo_entry_t* r) {
    const ze::Pdo* p = PdoAt(SlaveAt(m, r->slave_position), r->sync_index, r->pdo_pos);
    if (p == nullptr || r->entry_pos >= p->entries.size()) return -EINVAL;
    const ze::PdoEntry& e = p->entries[r->entry_pos];
    r->index = e.index;
    r->subindex = e.subindex;
    r->bit_length = e.bits;
    std::memset(r->name, 0, sizeof r->name);
    if (e.index != 0) std::snprintf(r->name, sizeof r->name, "0x%04X:%02X", e.index, e.subindex);
    return 0;
}

int ec_master_ioctl_domain(ec_master_t* m, zw::ec_ioctl_domain_t* r) {
    const ec_domain* d = DomainAt(m, r->index);
    if (d == nullptr) return -EINVAL;
    r->data_size = d->size;
    r->logical_base_address = d->logical_base;
    r->working_counter = d->working_counter;
    r->expected_working_counter = d->expected_wc;
    r->fmmu_count = static_cast<std::uint32_t>(d->fmmus.size());
    return 0;
}

int ec_master_ioctl_domain_fmmu(ec_master_t* m, zw::ec_ioctl_domain_fmmu_t* r) {
    const ec_domain* d = DomainAt(m, r->domain_index);
    if (d == nullptr || r->fmmu_index >= d->fmmus.size()) return -EINVAL;
    const ze::DomainFmmu& f = d->fmmus[r->fmmu_index];
    r->slave_config_alias = f.sc->alias;
    r->slave_config_position = f.sc->position;
    r->sync_index = f.sync;
    r->dir = f.dir;
    r->logical_address = d->logical_base + f.offset;
    r->data_size = f.size;
    return 0;
}

int ec_master_ioctl_domain_data(ec_master_t* m, zw::ec_ioctl_domain_data_t* r) {
    const ec_domain* d = DomainAt(m, r->domain_index);
    if (d == nullptr) return -EINVAL;
    if (r->data_size != d->size) return -EOVERFLOW;
    if (d->mem != nullptr && d->size != 0) std::memcpy(r->target, d->mem, d->size);
    return 0;
}

int ec_master_ioctl_slave_state(ec_master_t* m, const zw::ec_ioctl_slave_state_t* r) {
    if (SlaveAt(m, r->slave_position) == nullptr) return -EINVAL;
    const std::uint8_t st = r->al_state;
    if (st != 1 && st != 2 && st != 3 && st != 4 && st != 8) return -EINVAL;
    m->requested_state[r->slave_position] = st;
    return 0;
}
