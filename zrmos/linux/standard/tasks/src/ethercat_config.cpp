// The slave configuration pass of the master start, until the device table's configure
// functions take its place: every slave found gets a configuration with the slave's own PDO
// layout, and every mapped entry is registered, inputs in the input domain and outputs in the
// output domain, so that each slave with process data has its FMMUs and counts in the working
// counters.
#include <cstring>

#include "zmu/tasks/ecdrive.h"
#include "zmu/tasks/ethercat.h"

namespace zw = zmu::wire;

namespace {

// Registers every entry of the slave's sync manager `sm`; false when it has no process data.
void RegisterSync(ec_master_t* master, ec_slave_config_t* sc, std::uint16_t position,
                  std::uint32_t sm, ec_domain_t** domains) {
    zw::ec_ioctl_slave_sync_t sync{};
    sync.slave_position = position;
    sync.sync_index = sm;
    if (ec_master_ioctl_slave_sync(master, &sync) != 0) return;
    // Control register bit 2: the master writes (outputs).
    ec_domain_t* d = domains[(sync.control_register & 0x04) ? EC_ZRMOS_DOMAIN_OUTPUT
                                                            : EC_ZRMOS_DOMAIN_INPUT];
    for (std::uint32_t p = 0; p < sync.pdo_count; ++p) {
        zw::ec_ioctl_slave_sync_pdo_t pdo{};
        pdo.slave_position = position, pdo.sync_index = sm, pdo.pdo_pos = p;
        if (ec_master_ioctl_slave_sync_pdo(master, &pdo) != 0) continue;
        for (std::uint32_t e = 0; e < pdo.entry_count; ++e) {
            zw::ec_ioctl_slave_sync_pdo_entry_t entry{};
            entry.slave_position = position, entry.sync_index = sm, entry.pdo_pos = p;
            entry.entry_pos = e;
            if (ec_master_ioctl_slave_sync_pdo_entry(master, &entry) != 0 || entry.index == 0)
                continue;
            unsigned bit = 0;
            ecrt_slave_config_reg_pdo_entry(sc, entry.index, entry.subindex, d, &bit);
        }
    }
}

}  // namespace

int ec_slaves_configure(ec_master_t* master, ec_domain_t** domains) {
    const std::uint32_t count = ec_master_slave_count(master);
    for (std::uint32_t p = 0; p < count; ++p) {
        ec_slave_info_t info{};
        if (const int r = ecrt_master_get_slave(master, static_cast<std::uint16_t>(p), &info); r != 0)
            return r;
        ec_slave_config_t* sc = ecrt_master_slave_config(master, 0, static_cast<std::uint16_t>(p),
                                                         info.vendor_id, info.product_code);
        if (sc == nullptr) continue;
        if (p < kEcPositions) ec_slave_device_info[kEcAxes + p].sc = sc;
        for (std::uint32_t sm = 0; sm < info.sync_count; ++sm)
            RegisterSync(master, sc, static_cast<std::uint16_t>(p), sm, domains);
    }
    return 0;
}
