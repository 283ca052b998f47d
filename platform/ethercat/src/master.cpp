// Our EtherCAT master over the simulated bus: configuration, activation, the cyclic exchange
// of byte frames, the distributed clocks, the slave state machine steps and mailbox requests,
// all driven by the caller's receive/send.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bytes.h"
#include "master_internal.h"
#include "zmu/board/log.h"
#include "zmu/ethercat/master.h"

namespace ze = zmu::ethercat;

namespace {
// Runs one master over the installed simulated bus. A caller requests it, creates domains and
// slave configurations, registers PDO entries and activates, which fixes the memory layout and
// builds the datagrams. After that each cycle receives, processes the domains, queues datagrams
// and sends. Send steps the slaves and pending requests, packs the queue into frames and runs them
// through the bus at once; the answers stay in the same buffers until the next receive. Queue and
// in-flight list hold plain pointers into the domains and the master, which must stay in place
// meanwhile.
constexpr std::size_t kFrameMax = 1514;
constexpr std::size_t kHeader = 16;  // Ethernet header 14 + EtherCAT header 2
// The 12 bytes are the 10-byte datagram header and the 2-byte working counter, which leaves 1486
// bytes of data.
constexpr std::size_t kDatagramMax = kFrameMax - kHeader - 12;
constexpr int kBuildRevision = 2610;
enum : std::uint8_t { FPRD = 4, FPWR = 5, BRD = 7, LRD = 10, LWR = 11, LRW = 12, FRMW = 14 };
}  // namespace

// Optional hook, called in each send just before the first frame goes onto the bus.
void (*tc35815_send_now)() = nullptr;

namespace {

// The names of the AL states in debug messages.
const char* AlStateName(std::uint8_t state) {
    struct Row {
        std::uint8_t state;
        const char* name;
    };
    static constexpr Row kNames[] = {
        {1, "INIT"}, {2, "PREOP"}, {3, "BOOT"}, {4, "SAFEOP"}, {8, "OP"}};
    for (const Row& r : kNames)
        if (r.state == state) return r.name;
    return "UNKNOWN";
}

// The one master is built on first use, and every handle given out points to it. Its contents
// therefore outlive a release unless that clears them.
ec_master& Master0() {
    static ec_master m;
    return m;
}
// Set only while the send hook runs, and null at any other time.
std::uint8_t* g_tx_frame = nullptr;

// Ring position 0 has station address 0x1001, position 3 has 0x1004.
std::uint16_t Station(int position) {
    return static_cast<std::uint16_t>(0x1001 + position);
}

void Queue(ec_master* m, ze::Datagram& d) {
    // Keeps a datagram from standing in the queue twice, which the buffer counts worked out at
    // activation rely on. One that was sent but not yet received may be queued again.
    if (d.state == ze::DatagramState::Queued) return;
    d.state = ze::DatagramState::Queued;
    m->queue.push_back(&d);
}

// Gives nullptr for a configuration that found no matching slave; callers have to test for it.
ze::PlantSlave* Attached(const ec_slave_config* sc) {
    return sc->slave >= 0 ? &sc->master->plant->slave(static_cast<std::size_t>(sc->slave))
                          : nullptr;
}

// The PDOs of sync manager `sm` as the configuration will have them.
const std::vector<ze::Pdo>* ConfiguredPdos(const ec_slave_config* sc, unsigned sm) {
    // A sync manager set by the caller wins even if its PDO list is empty; otherwise the slave's
    // own assignment counts.
    if (sm < sc->syncs.size() && sc->syncs[sm].set) return &sc->syncs[sm].pdos;
    const ze::PlantSlave* s = Attached(sc);
    return s != nullptr && sm < s->syncs().size() ? &s->syncs()[sm].pdos : nullptr;
}
// A direction of 0 means "not given" and falls back to the slave's own. If that is missing too,
// the result is 0 and the entry cannot be registered.
std::uint8_t SyncDir(const ec_slave_config* sc, unsigned sm) {
    if (sm < sc->syncs.size() && sc->syncs[sm].set && sc->syncs[sm].dir != 0)
        return sc->syncs[sm].dir;
    const ze::PlantSlave* s = Attached(sc);
    return s != nullptr && sm < s->syncs().size() ? s->syncs()[sm].dir : 0;
}

}  // namespace

namespace zmu::ethercat {

void InstallPlant(std::unique_ptr<Plant> plant) {
    ec_master& m = Master0();
    m.plant = std::move(plant);
    // One place per slave, 0 meaning that the host has asked for nothing. Its length must follow
    // the bus, because StepSlaves indexes it by ring position.
    m.requested_state.assign(m.plant ? m.plant->size() : 0, 0);
    m.rescan = 0;  // this is the scan a request asked for
    // The master's scan brings every slave found to PREOP.
    if (m.plant)
        for (std::size_t i = 0; i < m.plant->size(); ++i) m.plant->slave(i).RequestState(2);
}

Plant* InstalledPlant() {
    return Master0().plant.get();
}

}  // namespace zmu::ethercat

// ---- Master ------------------------------------------------------------------------------------

ec_master_t* ec_master_attach(unsigned int index) {
    // Gives access without claiming the master, and nothing while no bus is installed. A handle
    // compared with this result is thus also checked for an installed bus.
    return index == 0 && Master0().plant ? &Master0() : nullptr;
}

// Only one user holds the master at a time: a second request gets nullptr until
// ecrt_release_master.
ec_master_t* ecrt_request_master(unsigned int index) {
    ec_master* m = ec_master_attach(index);
    if (m == nullptr || m->requested) return nullptr;
    m->requested = true;
    return m;
}

// Puts the slaves back to PREOP and drops all that was built for this user, so every domain,
// configuration and request pointer handed out ends here. The bus, the debug level and the frame
// and byte totals stay.
void ecrt_release_master(ec_master_t* m) {
    if (m == nullptr) return;
    for (std::size_t i = 0; m->plant && i < m->plant->size(); ++i) {
        ze::PlantSlave& s = m->plant->slave(i);
        s.RequestState(2);
        // Activation only adds FMMUs, so without this the old mappings would remain beside the new
        // ones.
        s.ClearFmmus();
    }
    m->configs.clear();
    m->config_of.clear();
    m->domains.clear();
    // Queue and in-flight list point into the domains just destroyed and must be emptied with
    // them.
    m->queue.clear();
    m->in_flight.clear();
    m->active = false;
    m->requested = false;
    m->ref_clock = -1;
    m->app_time = 0;
    m->state = {};
    m->rates.Reset();
    m->request_cb = m->release_cb = nullptr;
    std::fill(m->requested_state.begin(), m->requested_state.end(), 0);
}

// Blocking calls the two round each mailbox transfer, passing cb_data; either may be null.
void ecrt_master_callbacks(ec_master_t* m, void (*request_cb)(void*), void (*release_cb)(void*),
                           void* cb_data) {
    m->request_cb = request_cb;
    m->release_cb = release_cb;
    m->cb_data = cb_data;
}

ec_domain_t* ecrt_master_create_domain(ec_master_t* m) {
    // Domains get their logical addresses and datagrams at activation, so none can be added after
    // it.
    if (m->active) return nullptr;
    // Each domain has its own allocation, so pointers given out earlier stay good when the vector
    // grows.
    m->domains.push_back(std::make_unique<ec_domain>());
    m->domains.back()->master = m;
    m->domains.back()->index = static_cast<std::uint32_t>(m->domains.size() - 1);
    return m->domains.back().get();
}

int ecrt_master_get_slave(ec_master_t* m, std::uint16_t position, ec_slave_info_t* info) {
    if (m == nullptr || !m->plant || position >= m->plant->size()) return -EINVAL;
    ze::PlantSlave& s = m->plant->slave(position);
    *info = {};
    info->position = position;
    info->vendor_id = s.identity().vendor;
    info->product_code = s.identity().product;
    info->revision_number = s.identity().revision;
    info->serial_number = s.identity().serial;
    info->alias = s.identity().alias;
    info->current_on_ebus = s.identity().ebus_current;
    info->al_state = s.al_state();
    info->error_flag = s.error_flag();
    info->sync_count = static_cast<std::uint8_t>(s.syncs().size());
    info->sdo_count = static_cast<std::uint16_t>(s.sdo_count());
    std::snprintf(info->name, sizeof info->name, "%s", s.identity().name.c_str());
    return 0;
}

ec_slave_config_t* ecrt_master_slave_config(ec_master_t* m, std::uint16_t alias,
                                            std::uint16_t position, std::uint32_t vendor_id,
                                            std::uint32_t product_code) {
    // Asking again for the same alias and position returns the existing configuration, also after
    // activation. A different vendor or product for that place is a conflict and gives nullptr.
    for (auto& c : m->configs)
        if (c->alias == alias && c->position == position)
            return c->vendor_id == vendor_id && c->product_code == product_code ? c.get() : nullptr;
    if (m->active) return nullptr;
    auto sc = std::make_unique<ec_slave_config>();
    sc->master = m;
    sc->alias = alias;
    sc->position = position;
    sc->vendor_id = vendor_id;
    sc->product_code = product_code;
    // Attach: the slave with that alias (position counted from it) or ring position.
    int base = alias == 0 ? 0 : -1;
    for (std::size_t i = 0; alias != 0 && i < m->plant->size(); ++i)
        if (m->plant->slave(i).identity().alias == alias) {
            base = static_cast<int>(i);
            break;
        }
    // The position counts from the slave with the alias: alias found at ring position 4 and
    // position 2 give 6. Without an alias the position is the ring position itself, and an unknown
    // alias gives -1.
    const int at = base < 0 ? -1 : base + position;
    if (at >= 0 && static_cast<std::size_t>(at) < m->plant->size()) {
        const ze::PlantSlave& s = m->plant->slave(static_cast<std::size_t>(at));
        // A slave of another type is not attached. The configuration is still created and
        // returned, so the caller learns of the mismatch from the slave position, not from a null
        // pointer.
        if (s.identity().vendor == vendor_id && s.identity().product == product_code)
            sc->slave = at;
    }
    m->configs.push_back(std::move(sc));
    return m->configs.back().get();
}

// The FMMUs go first because they point to the configuration, which the last line destroys
// together with its requests. The caller's pointers to any of these end here.
void ec_slave_config_clear(ec_slave_config_t* sc) {
    ec_master* m = sc->master;
    for (auto& d : m->domains)
        d->fmmus.erase(std::remove_if(d->fmmus.begin(), d->fmmus.end(),
                                      [&](const ze::DomainFmmu& f) { return f.sc == sc; }),
                       d->fmmus.end());
    // Offsets of the other configurations keep their places: the domain keeps its size.
    std::erase_if(m->configs, [&](const auto& c) { return c.get() == sc; });
}

// This is the ring position of the attached slave, while ec_slave_config_position gives the
// configured number, which counts from the alias.
int ec_slave_config_slave_position(const ec_slave_config_t* sc) {
    return sc->slave;
}
std::uint16_t ec_slave_config_position(const ec_slave_config_t* sc) {
    return sc->position;
}

namespace {

// A blocking CoE transfer before activation: the mailbox answers after the slave's latency,
// during which the master holds the network device (lock callbacks).
template <class F>
int Blocking(ec_master* m, std::uint16_t position, std::uint32_t* abort_code, F transfer) {
    // Once the master is active, transfers go through request objects instead. On this error the
    // abort code is left unwritten.
    if (m->active || !m->plant || position >= m->plant->size()) return -EINVAL;
    if (m->request_cb) m->request_cb(m->cb_data);
    const std::uint32_t a = transfer(m->plant->slave(position));
    if (m->release_cb) m->release_cb(m->cb_data);
    if (abort_code) *abort_code = a;
    // A refused transfer gives -EIO, with the reason in the abort code if the caller asked for it.
    return a == 0 ? 0 : -EIO;
}

}  // namespace

int ecrt_master_sdo_upload(ec_master_t* m, std::uint16_t position, std::uint16_t index,
                           std::uint8_t subindex, std::uint8_t* target, std::size_t target_size,
                           std::size_t* result_size, std::uint32_t* abort_code) {
    return Blocking(m, position, abort_code, [&](ze::PlantSlave& s) -> std::uint32_t {
        std::uint64_t v = 0;
        std::size_t n = 0;
        if (const std::uint32_t a = s.Upload(index, subindex, &v, &n); a != 0) return a;
        // Tested before the copy, so a target that is too small is left untouched and the result
        // size is not written.
        if (n > target_size) return 0x06070012;  // data type length too high
        ze::PutLe(target, v, n);
        if (result_size) *result_size = n;
        return 0;
    });
}

int ecrt_master_sdo_download(ec_master_t* m, std::uint16_t position, std::uint16_t index,
                             std::uint8_t subindex, const std::uint8_t* data, std::size_t size,
                             std::uint32_t* abort_code) {
    // The value travels as one 64-bit number, which limits it to 8 bytes.
    if (size > 8) return -EINVAL;
    // Bytes not supplied must be zero: the two bytes 0x34, 0x12 become 0x1234 with clear upper
    // bytes.
    std::uint8_t b[8] = {};
    std::memcpy(b, data, size);
    return Blocking(m, position, abort_code, [&](ze::PlantSlave& s) {
        return s.Download(index, subindex, ze::Le64(b), size);
    });
}

int ecrt_master_setup_distributed_clock(ec_master_t* m, std::uint64_t start_ns, std::uint32_t,
                                        std::uint64_t start_cycles) {
    if (m == nullptr || m->active || start_cycles == 0) return -EINVAL;
    // The cycle is the start time divided by the number of cycles: 10,000,000 ns over 10 cycles
    // gives 1,000,000 ns. Every send moves the bus time on by this much.
    m->cycle_ns = static_cast<std::uint32_t>(start_ns / start_cycles);
    // A start time shorter than its number of cycles gives a cycle of 0, with which bus time would
    // stand still.
    if (m->cycle_ns == 0) return -EINVAL;
    m->app_time = start_ns;
    return 0;
}

namespace {

// Datagrams of a domain: split at FMMU boundaries so that no datagram outgrows a frame; each
// counts 1 per slave served in a single-direction domain, 1 read + 2 write in a mixed one.
void LayOutDomain(ec_domain* d) {
    if (d->external != nullptr) {
        // External memory must hold the whole domain by now and stay valid as long as the domain
        // uses it; what it held is wiped.
        std::memset(d->external, 0, d->size);
        d->mem = d->external;
    } else {
        d->data.assign(d->size, 0);
        d->mem = d->data.data();
    }
    bool in = false, out = false;
    for (const auto& f : d->fmmus) (f.dir == 2 ? in : out) = true;
    // One command serves the whole domain: LRW if it has both directions, else a pure read or
    // write. An empty domain gets LWR but no datagram.
    const std::uint8_t cmd = in && out ? LRW : in ? LRD : LWR;
    std::size_t i = 0;
    d->expected_wc = 0;
    while (i < d->fmmus.size()) {
        const std::uint32_t from = d->fmmus[i].offset;
        std::uint32_t to = from;
        std::vector<std::pair<const ec_slave_config*, unsigned>> served;
        // Takes FMMUs as long as they fit, relying on their ascending offsets. With three of 600
        // bytes the first two make a datagram of 1200; the third would end at 1800, above 1486,
        // and starts the next one at offset 1200.
        for (; i < d->fmmus.size() && d->fmmus[i].offset + d->fmmus[i].size - from <= kDatagramMax;
             ++i) {
            const auto& f = d->fmmus[i];
            to = std::max(to, f.offset + f.size);
            auto it = std::find_if(served.begin(), served.end(),
                                   [&](auto& p) { return p.first == f.sc; });
            // A slave with several FMMUs of one direction in the same datagram is still counted
            // once for it.
            if (it == served.end()) served.push_back({f.sc, 0}), it = served.end() - 1;
            it->second |= f.dir == 2 ? 1u : 2u;
        }
        // For such an FMMU i does not move on, so without the break the loop would never end.
        if (to == from) break;  // an FMMU larger than a frame: left out
        ze::Datagram g;
        g.cmd = cmd;
        g.address = d->logical_base + from;
        g.size = static_cast<std::uint16_t>(to - from);
        // The datagram works directly on the process memory, so this memory must not move after
        // the layout.
        g.data = d->mem + from;
        // In a mixed domain a slave that only reads adds 1 and one with both directions adds 1 + 2
        // = 3, together 4. With a single direction each slave adds 1.
        for (auto& [sc, dirs] : served) g.expected += cmd == LRW ? (dirs & 1) + (dirs & 2) : 1;
        d->expected_wc = static_cast<std::uint16_t>(d->expected_wc + g.expected);
        d->datagrams.push_back(std::move(g));
    }
}

}  // namespace

int ecrt_master_activate(ec_master_t* m) {
    // A second activation is refused; the master has to be released and set up again first.
    if (m == nullptr || m->active) return -EINVAL;
    std::uint32_t logical = 0;
    for (auto& d : m->domains) {
        // Domains lie one behind the other in the logical address space: sizes 40 and 24 get bases
        // 0 and 40. The base must be set before LayOutDomain, which puts it into the datagram
        // addresses.
        d->logical_base = logical;
        logical += d->size;
        LayOutDomain(d.get());
        // A configuration without a slave gets no FMMU, but its bytes and its share of the
        // expected working counter stay in the domain, so the absence shows there.
        for (const auto& f : d->fmmus)
            if (ze::PlantSlave* s = Attached(f.sc); s != nullptr && f.sync < s->syncs().size())
                s->AddFmmu({d->logical_base + f.offset, f.size, s->syncs()[f.sync].start, f.dir});
    }
    // Maps ring position to configuration for StepSlaves; slaves nobody configured keep nullptr.
    m->config_of.assign(m->plant->size(), nullptr);
    for (auto& c : m->configs)
        if (c->slave >= 0) m->config_of[static_cast<std::size_t>(c->slave)] = c.get();
    // The first slave in ring order that has a distributed clock becomes the reference; -1 means
    // there is none.
    m->ref_clock = -1;
    for (std::size_t i = 0; i < m->plant->size(); ++i)
        if (m->plant->slave(i).identity().dc) {
            m->ref_clock = static_cast<int>(i);
            break;
        }
    // The station address fills the low half and the register the high half: ring position 0 gives
    // 0x09101001.
    const std::uint32_t ref = m->ref_clock < 0 ? 0 : Station(m->ref_clock) | (0x0910u << 16);
    // ref_sync writes the application time to the reference clock. slave_sync reads that clock and
    // writes it to the other slaves in the same pass.
    m->ref_sync = {};
    m->ref_sync.cmd = FPWR, m->ref_sync.address = ref, m->ref_sync.Own(4);
    m->slave_sync = {};
    m->slave_sync.cmd = FRMW, m->slave_sync.address = ref, m->slave_sync.Own(8);
    m->systime_monitor = {};
    m->systime_monitor.cmd = FPRD, m->systime_monitor.address = ref, m->systime_monitor.Own(8);
    m->sync_monitor = {};
    // A broadcast read reaches all slaves, so the address holds only the register.
    m->sync_monitor.cmd = BRD, m->sync_monitor.address = 0x092Cu << 16, m->sync_monitor.Own(4);
    // Four clock datagrams plus those of the domains. At worst each needs a frame of its own, so
    // this many buffers are enough for a full queue.
    std::size_t datagrams = 4;
    for (auto& d : m->domains) datagrams += d->datagrams.size();
    m->queue.reserve(datagrams);
    m->in_flight.reserve(datagrams);
    m->frames.assign(datagrams, std::vector<std::uint8_t>(kFrameMax, 0));
    m->frame_size.assign(datagrams, 0);
    m->frame_back.assign(datagrams, false);
    m->active = true;
    return 0;
}

// ---- Cyclic exchange ---------------------------------------------------------------------------

namespace {

// One step of the slave state machines and the mailbox requests: configured slaves go to OP,
// others to PREOP (or the state the host asked for); an error is acknowledged first.
void StepSlaves(ec_master* m) {
    for (std::size_t i = 0; i < m->plant->size(); ++i) {
        ze::PlantSlave& s = m->plant->slave(i);
        const ec_slave_config* sc = m->config_of[i];
        // A state asked for by the host wins; otherwise configured slaves go to OP (8) and the
        // rest to PREOP (2).
        std::uint8_t target = m->requested_state[i] != 0 ? m->requested_state[i] : sc ? 8 : 2;
        if (s.al_state() == target && !s.error_flag()) continue;
        // Clearing the error takes this slave's turn, and the state change follows in a later
        // send.
        if (s.error_flag()) {
            if (m->debug >= 1)
                zmu::board::printk("EtherCAT DEBUG 0-%zu: Acknowledging error in %s.\n", i,
                                   AlStateName(s.al_state()));
            s.AcknowledgeError();
            continue;
        }
        // On the way up from PREOP the slave first gets its PDOs, then the start-up SDOs, then the
        // clock settings, so that all of it is in place when the new state is requested.
        if (sc != nullptr && s.al_state() == 2 && target > 2) {
            for (unsigned k = 0; k < sc->syncs.size(); ++k)
                if (sc->syncs[k].set && s.sii_pdo_config())
                    s.ConfigurePdos(static_cast<std::uint8_t>(k), sc->syncs[k].pdos);
            for (const StartupSdo& sdo : sc->sdos)
                if (s.Download(sdo.index, sdo.subindex, sdo.value, sdo.size) != 0) {
                    // The target is worked out anew in each send, so the start-up SDOs are tried
                    // again next time.
                    target = 2;  // a refused start-up SDO keeps the slave in PREOP
                    break;
                }
            s.SetDc(sc->dc_assign, sc->sync0_cycle, sc->sync0_shift);
        }
        if (m->debug >= 1)
            zmu::board::printk("EtherCAT DEBUG 0-%zu: Changing state from %s to %s.\n", i,
                               AlStateName(s.al_state()), AlStateName(target));
        s.RequestState(target);
    }
}

void StepRequests(ec_master* m) {
    for (auto& c : m->configs) {
        ze::PlantSlave* s = Attached(c.get());
        for (auto& r : c->sdo_requests) {
            // Counts sends only while the request is busy. A countdown of 3 skips three sends and
            // is served in the fourth; 0 is served at once.
            if (r->state != EC_REQUEST_BUSY || r->countdown-- > 0) continue;
            // The abort code stays 0 here, so a missing slave is told from a refused transfer by
            // an error state without a code.
            if (s == nullptr) {
                r->state = EC_REQUEST_ERROR;
                continue;
            }
            std::uint64_t v = 0;
            std::size_t n = r->data_size;
            // Le64 reads eight bytes whatever the size, which is why request buffers are never
            // made shorter.
            r->abort_code = r->write
                                ? s->Download(r->index, r->subindex, ze::Le64(r->data.data()), n)
                                : s->Upload(r->index, r->subindex, &v, &n);
            if (!r->write && r->abort_code == 0) {
                // Wipes the old content, so a shorter answer leaves no stale bytes behind it.
                std::fill(r->data.begin(), r->data.end(), 0);
                ze::PutLe(r->data.data(), v, std::min(n, r->data.size()));
                // The request takes on the size of the answer, and a later write with it sends
                // that many bytes.
                r->data_size = std::min(n, r->data.size());
            }
            r->state = r->abort_code == 0 ? EC_REQUEST_SUCCESS : EC_REQUEST_ERROR;
            if (m->debug >= 1)
                zmu::board::printk(
                    "EtherCAT DEBUG 0-%i: SDO %s 0x%04X:%02X %s (abort code 0x%08X).\n", c->slave,
                    r->write ? "download" : "upload", r->index, r->subindex,
                    r->abort_code == 0 ? "done" : "failed", r->abort_code);
        }
        for (auto& r : c->reg_requests) {
            // Register requests have no countdown and finish in the first send after their start.
            if (r->state != EC_REQUEST_BUSY) continue;
            const bool done =
                s != nullptr &&
                (r->write ? s->WriteRegisters(r->address, r->data.data(), r->transfer)
                          : s->ReadRegisters(r->address, r->data.data(), r->transfer));
            r->state = done ? EC_REQUEST_SUCCESS : EC_REQUEST_ERROR;
        }
    }
}

// Serialises the queued datagrams into frames; the first datagram's data starts at byte 26.
int Serialise(ec_master* m) {
    int frame = -1;
    // Starting with a "full" frame makes the first datagram open frame 0 through the same branch
    // as any later overflow.
    std::size_t at = kFrameMax;
    std::uint8_t* last_header = nullptr;
    std::uint8_t index = 0;
    for (ze::Datagram* d : m->queue) {
        // The 12 bytes are header and working counter. The largest datagram fits exactly: 16 + 12
        // + 1486 = 1514.
        if (at + 12 + d->size > kFrameMax) {
            ++frame;
            std::uint8_t* f = m->frames[static_cast<std::size_t>(frame)].data();
            // Broadcast destination, a locally administered source address and EtherType 0x88A4,
            // the one for EtherCAT.
            std::memset(f, 0xFF, 6);
            std::memset(f + 6, 0, 6);
            f[6] = 0x02, f[11] = static_cast<std::uint8_t>(m->index + 1);
            f[12] = 0x88, f[13] = 0xA4;
            at = kHeader;
            // Keeps the "more follows" bit from being set across a frame border, so the last
            // datagram of each frame has it clear.
            last_header = nullptr;
        }
        std::uint8_t* f = m->frames[static_cast<std::size_t>(frame)].data();
        if (last_header) last_header[7] |= 0x80;  // more datagrams follow
        std::uint8_t* h = f + at;
        h[0] = d->cmd;
        h[1] = index++;
        ze::PutLe(h + 2, d->address, 4);
        ze::PutLe(h + 6, d->size, 2);
        ze::PutLe(h + 8, 0, 2);
        // Commands that only collect data start from zeros. LRW is not among them, because it
        // carries the outputs out.
        if (d->cmd == LRD || d->cmd == BRD || d->cmd == FPRD || d->cmd == FRMW)
            std::memset(h + 10, 0, d->size);
        else
            std::memcpy(h + 10, d->data, d->size);
        ze::PutLe(h + 10 + d->size, 0, 2);
        d->frame = frame;
        // Points at the data behind the 10-byte header, where receive will look for the answer.
        d->frame_offset = at + 10;
        d->state = ze::DatagramState::Sent;
        m->in_flight.push_back(d);
        last_header = h;
        at += 12u + d->size;
        // Size and length field are rewritten for each datagram, so they are right whichever one
        // is the last in the frame.
        m->frame_size[static_cast<std::size_t>(frame)] = at;
        const std::uint16_t len = static_cast<std::uint16_t>(at - kHeader);
        // The low 11 bits hold the length and the top 4 the type 1. A single datagram with 8 data
        // bytes has length 20 and gives 0x1014.
        ze::PutLe(f + 14, static_cast<std::uint16_t>((len & 0x7FF) | 0x1000), 2);
    }
    // Nothing is sent twice by itself: each datagram must be queued again for the next cycle.
    m->queue.clear();
    return frame + 1;
}

}  // namespace

int ecrt_master_send(ec_master_t* m) {
    if (m == nullptr || !m->active) return -EINVAL;
    // Without a link the slaves and requests stand still, but frames are still built and counted
    // as sent.
    if (m->plant->link()) {
        StepSlaves(m);
        StepRequests(m);
    }
    const int n = Serialise(m);
    // Every send is one cycle of bus time, whatever the application time says.
    const std::int64_t dt = m->cycle_ns;
    bool seen = false;
    for (int i = 0; i < n; ++i) {
        auto k = static_cast<std::size_t>(i);
        std::uint8_t* f = m->frames[k].data();
        // The hook sees the first frame before the bus has changed it. The pointer is taken back
        // at once because the buffer is reused.
        if (i == 0 && tc35815_send_now != nullptr) {
            g_tx_frame = f;
            tc35815_send_now();
            g_tx_frame = nullptr;
        }
        // The bus works on the frame in place, so the buffer holds the answer afterwards. Only the
        // first frame carries the cycle time; passing it with each would advance the clocks
        // several times per send.
        m->frame_back[k] = m->plant->Execute(f, m->frame_size[k], i == 0 ? dt : 0);
        seen = seen || m->frame_back[k];
        ++m->tx_frames;
        m->tx_bytes += m->frame_size[k];
    }
    // A cycle with nothing queued must still move the bus time on.
    if (n == 0) m->plant->Execute(nullptr, 0, dt);
    m->plant->RunApplications(dt, seen);
    m->rates.Advance(dt, {m->tx_frames, m->rx_frames, m->tx_bytes, m->rx_bytes});
    return 0;
}

void ecrt_master_receive(ec_master_t* m) {
    if (m == nullptr || !m->active) return;
    bool any = false;
    // The frames counted here were run by the last send, so the data that arrive belong to the
    // previous cycle.
    for (std::size_t k = 0; k < m->frame_back.size(); ++k)
        if (m->frame_back[k] && m->frame_size[k] != 0) {
            any = true;
            ++m->rx_frames;
            m->rx_bytes += m->frame_size[k];
        }
    for (ze::Datagram* d : m->in_flight) {
        if (d->state != ze::DatagramState::Sent) continue;  // dequeued meanwhile
        const auto k = static_cast<std::size_t>(d->frame);
        if (!m->frame_back[k]) {
            // The data are left alone, so a domain keeps its last inputs when a frame is lost.
            d->state = ze::DatagramState::TimedOut;
            d->working_counter = 0;
            continue;
        }
        const std::uint8_t* p = m->frames[k].data() + d->frame_offset;
        // Pure writes bring nothing back. LRW returns its whole range, outputs included, so
        // outputs belong between receive and send; written earlier, they would be overwritten
        // here.
        if (d->cmd != LWR && d->cmd != FPWR) std::memcpy(d->data, p, d->size);
        d->working_counter = ze::Le16(p + d->size);
        d->state = ze::DatagramState::Received;
    }
    m->in_flight.clear();
    // Cleared so that a second receive without a send counts nothing again.
    std::fill(m->frame_size.begin(), m->frame_size.end(), 0);
    std::fill(m->frame_back.begin(), m->frame_back.end(), false);
    m->state.link_up = m->plant->link() ? 1 : 0;
    if (any) {
        m->state.slaves_responding = static_cast<std::uint32_t>(m->plant->size());
        unsigned al = 0;
        // The states are ORed together: one slave in PREOP (2) and one in OP (8) give 0xA. Only a
        // single bit means that all agree.
        for (std::size_t i = 0; i < m->plant->size(); ++i) al |= m->plant->slave(i).al_state();
        m->state.al_states = al & 0xF;
    } else if (!m->plant->link()) {
        // With the link up but no frame back, for instance after a cycle without datagrams, the
        // last known values stay.
        m->state.slaves_responding = 0;
        m->state.al_states = 0;
    }
}

// Gives the picture as of the last receive, not the state of the bus at this moment.
void ecrt_master_state(const ec_master_t* m, ec_master_state_t* state) {
    *state = m->state;
}

// Set this before ecrt_master_sync_reference_clock, which copies the time when it is called and
// not at the send.
void ecrt_master_application_time(ec_master_t* m, std::uint64_t app_time) {
    m->app_time = app_time;
}

void ecrt_master_sync_reference_clock(ec_master_t* m) {
    if (m->ref_clock < 0) return;
    // Only the low 32 bits travel. If the datagram is already queued, the newer time replaces the
    // old one.
    ze::PutLe(m->ref_sync.data, m->app_time, 4);
    Queue(m, m->ref_sync);
}

void ecrt_master_sync_slave_clocks(ec_master_t* m) {
    if (m->ref_clock >= 0) Queue(m, m->slave_sync);
}

void ecrt_master_sync_monitor_queue(ec_master_t* m) {
    std::memset(m->sync_monitor.data, 0, 4);
    Queue(m, m->sync_monitor);
}

// Needs a receive after the queue call. The top bit is masked off, so a real value cannot be
// mistaken for the 0xFFFFFFFF of "no answer". A broadcast read ORs the replies, so the result is
// never below the largest of them.
std::uint32_t ecrt_master_sync_monitor_process(ec_master_t* m) {
    if (m->sync_monitor.state != ze::DatagramState::Received ||
        m->sync_monitor.working_counter == 0)
        return 0xFFFFFFFFu;
    return ze::Le32(m->sync_monitor.data) & 0x7FFFFFFFu;
}

void ecrt_master_systime_monitor_queue(ec_master_t* m) {
    if (m->ref_clock >= 0) Queue(m, m->systime_monitor);
}

std::uint64_t ecrt_master_systime_monitor_process(ec_master_t* m) {
    // Zero stands for no answer: not received yet, lost, or no slave responded.
    if (m->systime_monitor.state != ze::DatagramState::Received ||
        m->systime_monitor.working_counter == 0)
        return 0;
    return ze::Le64(m->systime_monitor.data);
}

std::uint8_t* tc35815_tx_frame() {
    return g_tx_frame;
}

// ---- Domains -----------------------------------------------------------------------------------

std::uint8_t* ecrt_domain_data(ec_domain_t* d) {
    // The address is settled only at activation, so before it there is nothing to hand out.
    return d->master->active ? d->mem : nullptr;
}

int ecrt_domain_external_memory(ec_domain_t* d, std::uint8_t* memory) {
    // The memory is wiped and built into the datagrams at activation and can't be exchanged later.
    // Its needed size is final only when all entries are registered; a null pointer selects the
    // domain's own buffer.
    if (d->master->active) return -EBUSY;
    d->external = memory;
    return 0;
}
std::size_t ecrt_domain_size(const ec_domain_t* d) {
    return d->size;
}

// Belongs after receive. Lost datagrams add nothing, so with 6 expected in two halves and one half
// lost the count is 3 and the state incomplete.
void ecrt_domain_process(ec_domain_t* d) {
    unsigned wc = 0;
    for (const ze::Datagram& g : d->datagrams)
        if (g.state == ze::DatagramState::Received) wc += g.working_counter;
    d->working_counter = static_cast<std::uint16_t>(wc);
    // Zero is tested first, so a domain without datagrams reports zero and not complete.
    d->wc_state = wc == 0 ? EC_WC_ZERO : wc == d->expected_wc ? EC_WC_COMPLETE : EC_WC_INCOMPLETE;
}

void ecrt_domain_queue(ec_domain_t* d) {
    for (ze::Datagram& g : d->datagrams) Queue(d->master, g);
}

// Reports what the last ecrt_domain_process found; without that call the values do not change.
void ecrt_domain_state(const ec_domain_t* d, ec_domain_state_t* state) {
    state->working_counter = d->working_counter;
    state->wc_state = d->wc_state;
}

// ---- Slave configurations ----------------------------------------------------------------------

int ecrt_slave_config_pdos(ec_slave_config_t* sc, unsigned int n_syncs,
                           const ec_sync_info_t syncs[]) {
    if (sc->master->active) return -EBUSY;
    // An index of 0xFF ends the list before n_syncs is reached.
    for (unsigned i = 0; i < n_syncs && syncs[i].index != 0xFF; ++i) {
        const ec_sync_info_t& s = syncs[i];
        // Sync managers earlier in the list keep the settings they were just given.
        if (s.index >= sc->syncs.size()) return -ENOENT;
        auto& cfg = sc->syncs[s.index];
        cfg.set = true;
        cfg.dir = static_cast<std::uint8_t>(s.dir);
        cfg.watchdog = s.watchdog_mode;
        // Each call replaces the PDO list of that sync manager instead of adding to it.
        cfg.pdos.clear();
        const ze::PlantSlave* slave = Attached(sc);
        for (unsigned p = 0; p < s.n_pdos; ++p) {
            ze::Pdo pdo{s.pdos[p].index, {}};
            // A null entry list means "as the slave maps it". Without an attached slave the PDO
            // then stays empty and none of its entries can be registered.
            if (s.pdos[p].entries != nullptr) {
                for (unsigned e = 0; e < s.pdos[p].n_entries; ++e)
                    pdo.entries.push_back({s.pdos[p].entries[e].index,
                                           s.pdos[p].entries[e].subindex,
                                           s.pdos[p].entries[e].bit_length});
            } else if (slave != nullptr) {  // the slave's own mapping of that PDO
                for (const auto& sm : slave->syncs())
                    for (const auto& own : sm.pdos)
                        if (own.index == pdo.index) pdo.entries = own.entries;
            }
            cfg.pdos.push_back(std::move(pdo));
        }
    }
    return 0;
}

int ecrt_slave_config_reg_pdo_entry(ec_slave_config_t* sc, std::uint16_t index,
                                    std::uint8_t subindex, ec_domain_t* domain,
                                    unsigned int* bit_position) {
    // A missing domain gives the same error as an active master.
    if (sc->master->active || domain == nullptr) return -EBUSY;
    for (unsigned sm = 0; sm < sc->syncs.size(); ++sm) {
        const std::vector<ze::Pdo>* pdos = ConfiguredPdos(sc, sm);
        if (pdos == nullptr) continue;
        // Counts bits from the start of this sync manager, across all its PDOs.
        std::uint32_t bit = 0;
        for (const ze::Pdo& p : *pdos)
            for (const ze::PdoEntry& e : p.entries) {
                // Index 0 marks padding: it takes up bits but can't be registered.
                if (e.index != index || e.subindex != subindex || index == 0) {
                    bit += e.bits;
                    continue;
                }
                const std::uint8_t dir = SyncDir(sc, sm);
                if (dir == 0) return -EINVAL;
                // A caller that does not take a bit position can only be given an entry that
                // starts on a byte.
                if (bit_position == nullptr && (bit % 8) != 0) return -EFAULT;
                // One FMMU per configuration, sync manager and domain.
                auto it = std::find_if(domain->fmmus.begin(), domain->fmmus.end(),
                                       [&](auto& f) { return f.sc == sc && f.sync == sm; });
                if (it == domain->fmmus.end()) {
                    // The first entry reserves room for the whole sync manager, and later ones
                    // share it without growing the domain. The PDOs must therefore be configured
                    // before any entry is registered.
                    const auto size = static_cast<std::uint32_t>(ze::PdoBytes(*pdos));
                    domain->fmmus.push_back(
                        {sc, static_cast<std::uint8_t>(sm), dir, domain->size, size});
                    domain->size += size;
                    it = domain->fmmus.end() - 1;
                }
                if (bit_position != nullptr) *bit_position = bit % 8;
                // Returns the byte offset in the domain: an entry at bit 20 of an FMMU at offset
                // 100 gives byte 102 and bit 4.
                return static_cast<int>(it->offset + bit / 8);
            }
    }
    return -ENOENT;
}

void ecrt_slave_config_dc(ec_slave_config_t* sc, std::uint16_t assign_activate,
                          std::uint32_t sync0_cycle, std::int32_t sync0_shift, std::uint32_t,
                          std::int32_t) {
    // Only stored here; StepSlaves hands the values to the slave when it leaves PREOP. The last
    // two parameters are ignored.
    sc->dc_assign = assign_activate;
    sc->sync0_cycle = sync0_cycle;
    sc->sync0_shift = sync0_shift;
}

int ecrt_slave_config_sdo(ec_slave_config_t* sc, std::uint16_t index, std::uint8_t subindex,
                          const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8) return -EINVAL;
    std::uint8_t b[8] = {};
    std::memcpy(b, data, size);
    // Start-up SDOs are kept in call order and downloaded in that order, so one that depends on
    // another has to be added after it.
    sc->sdos.push_back({index, subindex, ze::Le64(b), size});
    return 0;
}
int ecrt_slave_config_sdo8(ec_slave_config_t* sc, std::uint16_t i, std::uint8_t s, std::uint8_t v) {
    return ecrt_slave_config_sdo(sc, i, s, &v, 1);
}
int ecrt_slave_config_sdo16(ec_slave_config_t* sc, std::uint16_t i, std::uint8_t s,
                            std::uint16_t v) {
    std::uint8_t b[2];
    // Laid out byte by byte, so the order on the wire does not depend on the host.
    ze::PutLe(b, v, 2);
    return ecrt_slave_config_sdo(sc, i, s, b, 2);
}
int ecrt_slave_config_sdo32(ec_slave_config_t* sc, std::uint16_t i, std::uint8_t s,
                            std::uint32_t v) {
    std::uint8_t b[4];
    ze::PutLe(b, v, 4);
    return ecrt_slave_config_sdo(sc, i, s, b, 4);
}

// ---- Requests ----------------------------------------------------------------------------------

ec_sdo_request_t* ecrt_slave_config_create_sdo_request(ec_slave_config_t* sc, std::uint16_t index,
                                                       std::uint8_t subindex, std::size_t size) {
    auto r = std::make_unique<ec_sdo_request>();
    r->sc = sc;
    r->index = index;
    r->subindex = subindex;
    // At least eight bytes, because StepRequests reads the buffer as a 64-bit value. It is not
    // resized later, so the pointer from ecrt_sdo_request_data stays good as long as the request.
    r->data.assign(std::max<std::size_t>(size, 8), 0);
    r->data_size = size;
    sc->sdo_requests.push_back(std::move(r));
    return sc->sdo_requests.back().get();
}
// The object is looked up when the request is served, so change it only while the request is not
// busy.
void ecrt_sdo_request_index(ec_sdo_request_t* r, std::uint16_t index, std::uint8_t subindex) {
    r->index = index;
    r->subindex = subindex;
}
std::uint8_t* ecrt_sdo_request_data(ec_sdo_request_t* r) {
    return r->data.data();
}
std::size_t ecrt_sdo_request_data_size(const ec_sdo_request_t* r) {
    return r->data_size;
}
ec_request_state_t ecrt_sdo_request_state(const ec_sdo_request_t* r) {
    // Changes from busy to success or error inside ecrt_master_send, so a caller polls it once per
    // cycle.
    return r->state;
}
std::uint32_t ecrt_sdo_request_abort_code(const ec_sdo_request_t* r) {
    return r->abort_code;
}
namespace {
// Starting a busy request again restarts its wait. A write takes the data from the buffer when it
// is served, not now, so they must stay unchanged until then.
void StartSdo(ec_sdo_request_t* r, bool write) {
    r->write = write;
    r->state = EC_REQUEST_BUSY;
    r->abort_code = 0;
    const ze::PlantSlave* s = Attached(r->sc);
    // The latency is counted in sends, not in time.
    r->countdown = s != nullptr ? s->mailbox_latency() : 0;
}
}  // namespace
void ecrt_sdo_request_write(ec_sdo_request_t* r) {
    StartSdo(r, true);
}
void ecrt_sdo_request_read(ec_sdo_request_t* r) {
    StartSdo(r, false);
}

ec_reg_request_t* ecrt_slave_config_create_reg_request(ec_slave_config_t* sc, std::size_t size) {
    auto r = std::make_unique<ec_reg_request>();
    r->sc = sc;
    // The size given here is the upper limit for every later transfer.
    r->data.assign(size, 0);
    sc->reg_requests.push_back(std::move(r));
    return sc->reg_requests.back().get();
}
std::uint8_t* ecrt_reg_request_data(ec_reg_request_t* r) {
    return r->data.data();
}
ec_request_state_t ecrt_reg_request_state(const ec_reg_request_t* r) {
    return r->state;
}
void ecrt_reg_request_write(ec_reg_request_t* r, std::uint16_t address, std::size_t size) {
    r->write = true;
    r->address = address;
    // Clipped to the buffer: asking for 8 bytes with a 4-byte request transfers 4, without an
    // error.
    r->transfer = std::min(size, r->data.size());
    r->state = EC_REQUEST_BUSY;
}
void ecrt_reg_request_read(ec_reg_request_t* r, std::uint16_t address, std::size_t size) {
    r->write = false;
    r->address = address;
    r->transfer = std::min(size, r->data.size());
    r->state = EC_REQUEST_BUSY;
}

// ---- Internals -------------------------------------------------------------------------------

std::uint32_t ec_master_slave_count(const ec_master_t* m) {
    return m->plant ? static_cast<std::uint32_t>(m->plant->size()) : 0;
}
int ec_master_scan_busy(const ec_master_t*) {
    // Installing a bus does the whole scan in one call, so none is ever seen in progress.
    return 0;
}
int ec_master_build_revision(const ec_master_t*) {
    return kBuildRevision;
}
// Only leaves a mark; it stays set until InstallPlant puts in a bus and clears it.
void ec_master_request_rescan(ec_master_t* m) {
    if (m->debug >= 1) zmu::board::printk("EtherCAT DEBUG 0: Bus rescan requested.\n");
    m->rescan = 1;
}
int ec_master_rescan_requested(const ec_master_t* m) {
    return m->rescan;
}
int ec_master_dequeue_all_datagrams(ec_master_t* m) {
    const int n = static_cast<int>(m->queue.size());
    // The state has to leave Queued, or Queue would take the datagram for still waiting and never
    // accept it again.
    for (ze::Datagram* d : m->queue) d->state = ze::DatagramState::Error;
    m->queue.clear();
    return n;
}
int ec_master_debug_level(ec_master_t* m, int level) {
    // Messages appear from level 1; a refused level leaves the old one in force.
    if (level < 0 || level > 2) return -EINVAL;
    m->debug = level;
    return 0;
}
int ec_master_get_debug_level(const ec_master_t* m) {
    return m->debug;
}

int ec_master_slave_pdo_assignable(const ec_master_t* m, std::uint16_t position) {
    if (m == nullptr || !m->plant || position >= m->plant->size()) return -EINVAL;
    return m->plant->slave(position).sii_pdo_config() ? 1 : 0;
}
// Decides whether StepSlaves sends the configured PDOs, so a change takes effect the next time the
// slave leaves PREOP.
int ec_master_set_slave_pdo_assignable(ec_master_t* m, std::uint16_t position, int allowed) {
    if (m == nullptr || !m->plant || position >= m->plant->size()) return -EINVAL;
    m->plant->slave(position).set_sii_pdo_config(allowed != 0);
    return 0;
}

void ecrt_slave_config_watchdog(ec_slave_config_t* sc, std::uint16_t divider,
                                std::uint16_t intervals) {
    // Kept for ec_slave_config_info to report.
    sc->watchdog_divider = divider;
    sc->watchdog_intervals = intervals;
}

void ecrt_slave_config_overlapping_pdos(ec_slave_config_t* sc, std::uint8_t allow) {
    sc->allow_overlapping_pdos = allow;
}

void ec_slave_config_info(const ec_slave_config_t* sc, ec_slave_config_info_t* info) {
    *info = {};
    info->alias = sc->alias;
    info->position = sc->position;
    info->vendor_id = sc->vendor_id;
    info->product_code = sc->product_code;
    info->watchdog_divider = sc->watchdog_divider;
    info->watchdog_intervals = sc->watchdog_intervals;
    info->allow_overlapping_pdos = sc->allow_overlapping_pdos;
    // Counted over all domains: a sync manager registered in two domains uses two FMMUs.
    std::size_t fmmus = 0;
    for (const auto& d : sc->master->domains)
        fmmus += static_cast<std::size_t>(
            std::count_if(d->fmmus.begin(), d->fmmus.end(),
                          [sc](const ze::DomainFmmu& f) { return f.sc == sc; }));
    info->used_fmmus = static_cast<std::uint8_t>(fmmus);
    info->dc_assign_activate = sc->dc_assign;
}

void ec_slave_config_identity(const ec_slave_config_t* sc, std::uint32_t* vendor_id,
                              std::uint32_t* product_code) {
    *vendor_id = sc->vendor_id;
    *product_code = sc->product_code;
}
