// The EtherCAT pass-through (2500, 2510 to 2519): the option probe, a master handle, the
// master's information records and a domain's process data, byte for byte as the controller
// sends them, and the slave state request. Each call is one mailbox transaction on its card. A
// command the controller did not answer (a time-out or an error answer of the wait) fails with
// the wait's status and reads nothing: the reply area then still holds an earlier command's
// record. The probe and the master handle answer 0 then (no option, no master), the value their
// callers test. A record whose size word differs from the expected size gives 2500; every
// failure leaves the caller's buffer untouched.
#include <cstring>

#include "library.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/ethercat.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

constexpr std::int32_t kSizeMismatch = 2500;

// One transaction: the parameters, the command and its wait; then `read` on the card when the
// controller answered, else the wait's status.
template <class Read>
std::int32_t Exchange(CardRef card, std::int32_t op, std::initializer_list<std::int32_t> params,
                      Read read) {
    const auto c = CardAt(card.index);
    if (!c) return wire::kInitNoMailbox;
    CardLock lock(card.index);
    if (!lock.held()) return -4;
    c->link().RstMxiPtrs();
    for (const std::int32_t p : params) c->link().LongToLink(p);
    const std::int32_t status = c->link().OpCodeToLinkW(op);
    if (status != 0) return status;
    return read(*c);
}

// Result word, then (when it is 0) the size word and the record of `size` bytes.
std::int32_t Record(CardRef card, std::int32_t op, std::initializer_list<std::int32_t> params,
                    void* buffer, std::size_t size) {
    return Exchange(card, op, params, [&](auto& c) {
        std::int32_t result = 0;
        c.link().LongFromLink(&result);
        if (result != 0) return result;
        std::int32_t got = 0;
        c.link().LongFromLink(&got);
        if (got != static_cast<std::int32_t>(size) || buffer == nullptr) return kSizeMismatch;
        c.link().ReadLink(buffer, size, 1);
        return result;
    });
}

std::int32_t OneWord(CardRef card, std::int32_t op, std::initializer_list<std::int32_t> params) {
    return Exchange(card, op, params, [](auto& c) {
        std::int32_t v = 0;
        c.link().LongFromLink(&v);
        return v;
    });
}

// A word whose callers read 0 as "none" (no option, no master): 0 when the command was not
// answered.
std::int32_t WordOrNone(CardRef card, std::int32_t op, std::initializer_list<std::int32_t> params) {
    bool answered = false;
    const std::int32_t v = Exchange(card, op, params, [&answered](auto& c) {
        answered = true;
        std::int32_t w = 0;
        c.link().LongFromLink(&w);
        return w;
    });
    return answered ? v : 0;
}

}  // namespace

int32_t api::ec_chk_option(CardRef card) {
    return WordOrNone(card, cmd::ec_chk_option, {});
}

int32_t api::ec_mxi_attach_master(CardRef card, int32_t master) {
    return WordOrNone(card, cmd::ec_mxi_attach_master, {master});
}

int32_t api::ec_mxi_ioctl_master(CardRef card, int32_t handle, void* data) {
    return Record(card, cmd::ec_mxi_ioctl_master, {handle}, data, sizeof(wire::ec_ioctl_master_t));
}

int32_t api::ec_mxi_ioctl_slave(CardRef card, int32_t handle, int32_t slave, void* data) {
    return Record(card, cmd::ec_mxi_ioctl_slave, {handle, slave}, data,
                  sizeof(wire::ec_ioctl_slave_t));
}

int32_t api::ec_mxi_ioctl_slave_sync(CardRef card, int32_t handle, int32_t slave, int32_t sync,
                                     void* data) {
    return Record(card, cmd::ec_mxi_ioctl_slave_sync, {handle, slave, sync}, data,
                  sizeof(wire::ec_ioctl_slave_sync_t));
}

int32_t api::ec_mxi_ioctl_slave_sync_pdo(CardRef card, int32_t handle, int32_t slave, int32_t sync,
                                         int32_t pdo, void* data) {
    return Record(card, cmd::ec_mxi_ioctl_slave_sync_pdo, {handle, slave, sync, pdo}, data,
                  sizeof(wire::ec_ioctl_slave_sync_pdo_t));
}

int32_t api::ec_mxi_ioctl_slave_sync_pdo_entry(CardRef card, int32_t handle, int32_t slave,
                                               int32_t sync, int32_t pdo, int32_t entry,
                                               void* data) {
    return Record(card, cmd::ec_mxi_ioctl_slave_sync_pdo_entry, {handle, slave, sync, pdo, entry},
                  data, sizeof(wire::ec_ioctl_slave_sync_pdo_entry_t));
}

int32_t api::ec_mxi_ioctl_domain(CardRef card, int32_t handle, int32_t domain, void* data) {
    return Record(card, cmd::ec_mxi_ioctl_domain, {handle, domain}, data,
                  sizeof(wire::ec_ioctl_domain_t));
}

int32_t api::ec_mxi_ioctl_domain_fmmu(CardRef card, int32_t handle, int32_t domain, int32_t fmmu,
                                      void* data) {
    return Record(card, cmd::ec_mxi_ioctl_domain_fmmu, {handle, domain, fmmu}, data,
                  sizeof(wire::ec_ioctl_domain_fmmu_t));
}

int32_t api::ec_mxi_ioctl_domain_data(CardRef card, int32_t handle, int32_t domain, int32_t length,
                                      void* data) {
    if (length < 0) return kSizeMismatch;
    return Record(card, cmd::ec_mxi_ioctl_domain_data, {handle, domain, length}, data,
                  static_cast<std::size_t>(length));
}

// The controller's result word, not a blind 0: the caller learns whether the master took the
// request.
int32_t api::ec_mxi_ioctl_slave_state(CardRef card, int32_t handle, int32_t slave, int32_t state) {
    return OneWord(card, cmd::ec_mxi_ioctl_slave_state, {handle, slave, state});
}

int32_t api::ec_mxi_ioctl_salve_state(CardRef card, int32_t handle, int32_t slave, int32_t state) {
    return ec_mxi_ioctl_slave_state(card, handle, slave, state);
}
