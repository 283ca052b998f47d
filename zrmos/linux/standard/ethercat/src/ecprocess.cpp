// The controller's connection to master 0 as the master cycle keeps it, and what the drive
// layer, the EtherCAT objects and the host's queries read of it: the records bound by
// EcAttach (and the services the master calls), the master and its two domains, the ready flag, the
// process images and their lock, the state word; the master's queries. Nothing here calls into the
// cycle or the layers above.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "ecprocess_internal.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/motion/ctrlr.h"

namespace zmu::ecmaster {

namespace wire = zmu::wire;

namespace {
EcRecords rec;
EcServices svc;
}  // namespace

Connection& Link() {
    static Connection connection;
    return connection;
}

std::int32_t& StateWord() {
    return zmu::motion::CtrlrRecordsOf().cncp->ecstate;
}

using zmu::ecmaster::Connection;
using zmu::ecmaster::kStateStopped;
using zmu::ecmaster::Link;
using zmu::ecmaster::StateWord;

void EcAttach(const EcRecords& records, const EcServices& services) {
    zmu::ecmaster::rec = records;
    zmu::ecmaster::svc = services;
}

void EcAttach(const EcRecords& records) {
    zmu::ecmaster::rec = records;
}

const EcRecords& EcRecordsOf() {
    return zmu::ecmaster::rec;
}

const EcServices& EcServicesOf() {
    return zmu::ecmaster::svc;
}

// ---- The connection's state ---------------------------------------------------------------

ec_master_t* ec_process_master() {
    return Link().master;
}

EcImage ec_process_image(int i) {
    const Connection& c = Link();
    if (!c.ready || i < 0 || i > 1 || c.domain[i] == nullptr) return {};
    return {ecrt_domain_data(c.domain[i]),
            static_cast<std::uint32_t>(ecrt_domain_size(c.domain[i]))};
}

zmu::board::Mutex& ec_process_lock() {
    static zmu::board::Mutex lock("ec_process_lock");
    return lock;
}

std::int32_t ec_process_state_word() {
    if (zmu::motion::CtrlrRecordsOf().cncp == nullptr) return kStateStopped;
    return std::atomic_ref<std::int32_t>(StateWord()).load(std::memory_order_relaxed);
}

// ---- Queries --------------------------------------------------------------------------------

namespace {

// Handles that the host receives for a master: a registry of this controller.
constexpr std::int32_t kHandleBase = 0x45430A00;

ec_master_t* MasterOf(std::int32_t handle) {
    if (handle != kHandleBase) return nullptr;
    return ec_master_attach(0);
}

template <class Record, class Query>
std::int32_t Ask(std::int32_t handle, void* record, Query query) {
    ec_master_t* m = MasterOf(handle);
    if (m == nullptr) return -ENODEV;
    Record r;
    std::memcpy(&r, record, sizeof r);
    const int result = query(m, &r);
    std::memcpy(record, &r, sizeof r);
    return result;
}

// The slave record of `position` while process data flows; false otherwise.
bool SlaveRecord(std::uint32_t position, wire::ec_ioctl_slave_t* r) {
    ec_master_t* m = ec_master_attach(0);
    const Connection& c = Link();
    if (m == nullptr || c.domain[EC_ZRMOS_DOMAIN_INPUT] == nullptr || !c.ready) return false;
    wire::ec_ioctl_domain_t d{};
    d.index = EC_ZRMOS_DOMAIN_INPUT;
    if (ec_master_ioctl_domain(m, &d) != 0) return false;
    // No process data (yet, or any more): the working counter and the expected one both zero.
    if (d.working_counter == 0 && d.expected_working_counter == 0) return false;
    if (position >= ec_master_slave_count(m)) return false;
    std::memset(r, 0, sizeof *r);
    r->position = static_cast<std::uint16_t>(position);
    return ec_master_ioctl_slave(m, r) == 0;
}

}  // namespace

std::int32_t ecrt_attach_master(std::int32_t index) {
    return index == 0 && ec_master_attach(0) != nullptr ? kHandleBase : 0;
}
std::int32_t ec_ioctl_master(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_master_t>(h, r, ec_master_ioctl_master);
}
std::int32_t ec_ioctl_slave(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_slave_t>(h, r, ec_master_ioctl_slave);
}
std::int32_t ec_ioctl_slave_sync(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_slave_sync_t>(h, r, ec_master_ioctl_slave_sync);
}
std::int32_t ec_ioctl_slave_sync_pdo(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_slave_sync_pdo_t>(h, r, ec_master_ioctl_slave_sync_pdo);
}
std::int32_t ec_ioctl_slave_sync_pdo_entry(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_slave_sync_pdo_entry_t>(h, r, ec_master_ioctl_slave_sync_pdo_entry);
}
std::int32_t ec_ioctl_domain(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_domain_t>(h, r, ec_master_ioctl_domain);
}
std::int32_t ec_ioctl_domain_fmmu(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_domain_fmmu_t>(h, r, ec_master_ioctl_domain_fmmu);
}
std::int32_t ec_ioctl_slave_state(std::int32_t h, void* r) {
    return Ask<wire::ec_ioctl_slave_state_t>(h, r,
                                             [](ec_master_t* m, wire::ec_ioctl_slave_state_t* s) {
                                                 return ec_master_ioctl_slave_state(m, s);
                                             });
}
std::int32_t ec_ioctl_domain_data(std::int32_t h, std::uint32_t d, std::uint32_t size,
                                  void* target) {
    ec_master_t* m = MasterOf(h);
    if (m == nullptr) return -ENODEV;
    wire::ec_ioctl_domain_data_t r{d, size, static_cast<std::uint8_t*>(target)};
    return ec_master_ioctl_domain_data(m, &r);
}

std::int32_t getSlaveAL(std::int32_t slave) {
    wire::ec_ioctl_slave_t r;
    if (slave < 0 || !SlaveRecord(static_cast<std::uint32_t>(slave), &r)) return -1;
    return r.al_state;
}

std::int32_t getSlaveName(std::uint32_t slave, char* name) {
    wire::ec_ioctl_slave_t r;
    if (!SlaveRecord(slave, &r)) return -1;
    const std::size_t n = std::min<std::size_t>(strnlen(r.name, sizeof r.name) + 1, sizeof r.name);
    std::memcpy(name, r.name, n);
    return 0;
}

std::uint32_t getSlaveCount() {
    ec_master_t* m = ec_master_attach(0);
    return m != nullptr ? ec_master_slave_count(m) : 0;
}

std::int32_t getScanBusy() {
    ec_master_t* m = ec_master_attach(0);
    return m != nullptr ? ec_master_scan_busy(m) : 0;
}

std::int32_t setDebugLevel(std::int32_t level) {
    ec_master_t* m = ec_master_attach(0);
    if (m == nullptr) return -12;
    return ec_master_debug_level(m, level == 1 ? 1 : 0);
}

}  // namespace zmu::ecmaster
