// The master's query functions behind the host's inspection commands.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "master_internal.h"
#include "zmu/ethercat/master.h"

namespace ze = zmu::ethercat;
namespace wire = zmu::wire;

namespace {

// Answers inspection queries by copying what the master and its simulated slaves hold at that
// moment into a record of the caller. The caller first fills in the selecting fields, such as a
// slave position or a domain index; small lookups turn these into an object or nullptr, and the
// query functions turn nullptr into a negative errno. The lookups accept only the master that
// ec_master_attach(0) returns, so they fail when no bus is installed. The slave state request is
// the one call that changes something: it leaves a wish that the master's next send picks up.
ze::PlantSlave* SlaveAt(ec_master_t* m, unsigned position) {
    ze::Plant* bus = ze::InstalledPlant();
    if (m == nullptr || m != ec_master_attach(0) || bus == nullptr || position >= bus->size())
        return nullptr;
    return &bus->slave(position);
}

// Clearing the whole field first ends the text with a zero and leaves no old bytes behind it.
// Longer names are cut to kEcTextSize - 1 bytes.
void Text(char (&to)[wire::kEcTextSize], const std::string& s) {
    std::memset(to, 0, sizeof to);
    std::memcpy(to, s.data(), std::min(s.size(), sizeof to - 1));
}

// A null slave is accepted, so callers can pass on the result of SlaveAt and test only the PDO.
const ze::Pdo* PdoAt(const ze::PlantSlave* s, unsigned sync, unsigned pdo) {
    if (s == nullptr || sync >= s->syncs().size() || pdo >= s->syncs()[sync].pdos.size())
        return nullptr;
    return &s->syncs()[sync].pdos[pdo];
}

// The domain stays owned by the master; the pointer is good until ecrt_release_master clears the
// domains.
const ec_domain* DomainAt(ec_master_t* m, std::uint32_t index) {
    if (m == nullptr || m != ec_master_attach(0) || index >= m->domains.size()) return nullptr;
    return m->domains[index].get();
}

// std::copy takes its length from the source alone, so the assertion on the array size is what
// keeps it inside the record.
template <class Rates>
void Copy(std::int32_t (&to)[wire::kEcRates], const Rates& from) {
    static_assert(std::tuple_size_v<Rates> == wire::kEcRates);
    std::copy(from.begin(), from.end(), to);
}

void FillRates(const ze::RateMeter& rates, wire::ec_ioctl_master_t* r) {
    Copy(r->tx_frame_rates, rates.tx_frame_rates());
    Copy(r->rx_frame_rates, rates.rx_frame_rates());
    Copy(r->tx_byte_rates, rates.tx_byte_rates());
    Copy(r->rx_byte_rates, rates.rx_byte_rates());
    Copy(r->loss_rates, rates.loss_rates());
    // One network device: its rates are the master's.
    Copy(r->dev_tx_frame_rates, rates.tx_frame_rates());
    Copy(r->dev_rx_frame_rates, rates.rx_frame_rates());
    Copy(r->dev_tx_byte_rates, rates.tx_byte_rates());
    Copy(r->dev_rx_byte_rates, rates.rx_byte_rates());
}

// Port descriptor values of the slave record.
constexpr std::uint32_t kPortNotImplemented = 0;
constexpr std::uint32_t kPortMii = 3;
constexpr std::uint16_t kNoSlave = 0xFFFF;

void FillPorts(const ze::PlantSlave& s, wire::ec_ioctl_slave_t* r) {
    for (int p = 0; p < wire::kEcPorts; ++p) {
        const ze::SlavePort sp = s.port(p);
        auto& port = r->ports[p];
        // A port counts as cabled when it leads to another slave or back to the master.
        const bool cable = sp.neighbour != ze::kNoNeighbour || sp.to_master;
        port.desc = sp.present ? kPortMii : kPortNotImplemented;
        port.link_up = cable ? 1 : 0;
        port.signal_detected = port.link_up;
        // A present port without a cable is closed, so frames turn round there; an absent port
        // reports neither link nor loop.
        port.loop_closed = sp.present && !cable ? 1 : 0;
        port.next_slave =
            sp.neighbour != ze::kNoNeighbour ? static_cast<std::uint16_t>(sp.neighbour) : kNoSlave;
        // Port 0 reports no delay even when it has a neighbour; the other ports give a fixed 150
        // per hop.
        port.delay_to_next_dc = p != 0 && sp.neighbour != ze::kNoNeighbour ? 150 : 0;
    }
}

}  // namespace

// Master phases as the record numbers them (0 is "waiting for the device", which a simulated
// master with its bus installed never is).
constexpr std::uint8_t kPhaseIdle = 1;
constexpr std::uint8_t kPhaseOperation = 2;

int ec_master_ioctl_master(ec_master_t* m, wire::ec_ioctl_master_t* r) {
    if (m == nullptr || m != ec_master_attach(0)) return -ENODEV;
    ec_master_state_t st{};
    ecrt_master_state(m, &st);
    const ze::Plant* bus = ze::InstalledPlant();
    // Fields not set below read as zero.
    std::memset(r, 0, sizeof *r);
    r->slave_count = ec_master_slave_count(m);
    r->config_count = static_cast<std::uint32_t>(m->configs.size());
    r->domain_count = static_cast<std::uint32_t>(m->domains.size());
    r->app_time = m->app_time;
    // The master keeps -1 for "no reference clock", which the record shows as 0xFFFF.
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
    // With one network device its counters equal the totals, so these lines must follow the ones
    // that set the totals.
    r->dev_tx_count = r->tx_count;
    r->dev_rx_count = r->rx_count;
    r->dev_tx_bytes = r->tx_bytes;
    r->dev_rx_bytes = r->rx_bytes;
    r->dev_tx_errors = 0;
    r->num_devices = 1;
    FillRates(m->rates, r);
    return 0;
}

int ec_master_slave_esc(ec_master_t* m, std::uint16_t position, std::uint8_t* type,
                        std::uint8_t* revision, std::uint16_t* build) {
    const ze::PlantSlave* s = SlaveAt(m, position);
    std::uint8_t r[4] = {};
    // The outputs are written only after a good read. The build number is little-endian: bytes
    // 0x34, 0x12 give 0x1234.
    if (s == nullptr || !s->ReadRegisters(0x0000, r, sizeof r)) return -EINVAL;
    *type = r[0];
    *revision = r[1];
    *build = static_cast<std::uint16_t>(r[2] | r[3] << 8);
    return 0;
}

int ec_master_ioctl_slave(ec_master_t* m, wire::ec_ioctl_slave_t* r) {
    const ze::PlantSlave* s = SlaveAt(m, r->position);
    if (s == nullptr) return -EINVAL;
    // The record is both question and answer, so the position must be saved before the memset
    // wipes it.
    const std::uint16_t position = r->position;
    const ze::SlaveIdentity& d = s->identity();
    std::memset(r, 0, sizeof *r);
    r->position = position;
    r->device_index = 0;
    r->vendor_id = d.vendor;
    r->product_code = d.product;
    r->revision_number = d.revision;
    r->serial_number = d.serial;
    r->alias = d.alias;
    // A slave without CoE keeps zero in all the mailbox fields.
    if (d.coe) {
        r->std_rx_mailbox_offset = 0x1000, r->std_rx_mailbox_size = 128;
        r->std_tx_mailbox_offset = 0x1080, r->std_tx_mailbox_size = 128;
        r->boot_rx_mailbox_offset = 0x1000, r->boot_rx_mailbox_size = 128;
        r->boot_tx_mailbox_offset = 0x1080, r->boot_tx_mailbox_size = 128;
        r->mailbox_protocols = 0x0004;  // CoE
        // This follows the switch that ec_master_set_slave_pdo_assignable sets, so the answer can
        // change while the bus runs.
        r->coe_details = s->sii_pdo_config() ? 0x0F : 0x03;
    }
    r->has_general_category = 1;
    r->current_on_ebus = d.ebus_current;
    FillPorts(*s, r);
    r->fmmu_bit = 1;
    r->dc_supported = d.dc ? 1 : 0;
    r->dc_range = d.dc ? 64 : 0;
    r->has_dc_system_time = d.dc ? 1 : 0;
    // Uses the same 150 per hop as the ports: the slave at position 3 reports 450.
    r->transmission_delay = 150u * position;
    r->al_state = s->al_state();
    r->error_flag = s->error_flag() ? 1 : 0;
    r->sync_count = static_cast<std::uint8_t>(s->syncs().size());
    r->sdo_count = static_cast<std::uint16_t>(s->sdo_count());
    r->sii_nwords = 0x0400;
    Text(r->group, d.group);
    Text(r->order, d.order);
    Text(r->name, d.name);
    return 0;
}

int ec_master_ioctl_slave_sync(ec_master_t* m, wire::ec_ioctl_slave_sync_t* r) {
    ze::PlantSlave* s = SlaveAt(m, r->slave_position);
    // The record is not cleared here, so its selecting fields are still there for the caller.
    if (s == nullptr || r->sync_index >= s->syncs().size()) return -EINVAL;
    const ze::SyncManager& sm = s->syncs()[r->sync_index];
    r->physical_start_address = sm.start;
    r->default_size = sm.size;
    r->control_register = sm.control;
    r->enable = 1;
    r->pdo_count = static_cast<std::uint8_t>(sm.pdos.size());
    return 0;
}

int ec_master_ioctl_slave_sync_pdo(ec_master_t* m, wire::ec_ioctl_slave_sync_pdo_t* r) {
    const ze::PlantSlave* s = SlaveAt(m, r->slave_position);
    // A PDO is found only if the slave was, so s needs no test of its own before its name is read.
    const ze::Pdo* p = PdoAt(s, r->sync_index, r->pdo_pos);
    if (p == nullptr) return -EINVAL;
    r->index = p->index;
    r->entry_count = static_cast<std::uint8_t>(p->entries.size());
    Text(r->name, s->PdoName(r->sync_index, r->pdo_pos));
    return 0;
}

int ec_master_ioctl_slave_sync_pdo_entry(ec_master_t* m, wire::ec_ioctl_slave_sync_pdo_entry_t* r) {
    const ze::PlantSlave* s = SlaveAt(m, r->slave_position);
    const ze::Pdo* p = PdoAt(s, r->sync_index, r->pdo_pos);
    // The PDO test must come first, because the entry count is read through p.
    if (p == nullptr || r->entry_pos >= p->entries.size()) return -EINVAL;
    const ze::PdoEntry& e = p->entries[r->entry_pos];
    r->index = e.index;
    r->subindex = e.subindex;
    r->bit_length = e.bits;
    Text(r->name, s->EntryName(r->sync_index, r->pdo_pos, r->entry_pos));
    return 0;
}

int ec_master_ioctl_domain(ec_master_t* m, wire::ec_ioctl_domain_t* r) {
    const ec_domain* d = DomainAt(m, r->index);
    if (d == nullptr) return -EINVAL;
    r->data_size = d->size;
    r->logical_base_address = d->logical_base;
    // This is the result of the last ecrt_domain_process, not a fresh count. The expected value
    // and the logical base are set at activation.
    r->working_counter = d->working_counter;
    r->expected_working_counter = d->expected_wc;
    r->fmmu_count = static_cast<std::uint32_t>(d->fmmus.size());
    return 0;
}

int ec_master_ioctl_domain_fmmu(ec_master_t* m, wire::ec_ioctl_domain_fmmu_t* r) {
    const ec_domain* d = DomainAt(m, r->domain_index);
    if (d == nullptr || r->fmmu_index >= d->fmmus.size()) return -EINVAL;
    const ze::DomainFmmu& f = d->fmmus[r->fmmu_index];
    r->slave_config_alias = f.sc->alias;
    r->slave_config_position = f.sc->position;
    r->sync_index = f.sync;
    r->dir = f.dir;
    // Offsets are relative to the domain: base 64 and offset 12 give logical address 76.
    r->logical_address = d->logical_base + f.offset;
    r->data_size = f.size;
    return 0;
}

int ec_master_ioctl_domain_data(ec_master_t* m, wire::ec_ioctl_domain_data_t* r) {
    const ec_domain* d = DomainAt(m, r->domain_index);
    if (d == nullptr) return -EINVAL;
    // The size must match exactly, so a caller asks ec_master_ioctl_domain for it first.
    if (r->data_size != d->size) return -EOVERFLOW;
    // Without process memory the call still succeeds and leaves the target as it was.
    if (d->mem != nullptr && d->size != 0) std::memcpy(r->target, d->mem, d->size);
    return 0;
}

int ec_master_ioctl_slave_state(ec_master_t* m, const wire::ec_ioctl_slave_state_t* r) {
    if (SlaveAt(m, r->slave_position) == nullptr) return -EINVAL;
    const std::uint8_t st = r->al_state;
    // These are INIT, PREOP, BOOT, SAFEOP and OP. Zero is refused because it stands for "no
    // request" in the table.
    if (st != 1 && st != 2 && st != 3 && st != 4 && st != 8) return -EINVAL;
    // StepSlaves acts on this in the next send and keeps to it until another request or a release
    // of the master.
    m->requested_state[r->slave_position] = st;
    return 0;
}
