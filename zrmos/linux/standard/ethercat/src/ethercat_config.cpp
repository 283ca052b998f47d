// The slave configuration pass of the master start: every slave on the bus is looked up in the
// device table, gets its configuration from the master and the configure call of its row's
// kind; the slave information table records the result. Also the axis assignment of drives and
// terminals. What the configure functions share lies below the table, in ecslave.cpp.
#include <cerrno>
#include <string>
#include <vector>

#include "ecslave_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ecdevices.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::ecmaster {

namespace wire = zmu::wire;
using zmu::board::printk;

const EcDeviceRow* FindDeviceRow(const ec_slave_info_t& info, int* index) {
    for (int i = 0; ec_slave_configure_device[i].vendor_id != 0 &&
                    ec_slave_configure_device[i].product_code != 0;
         ++i) {
        const EcDeviceRow& r = ec_slave_configure_device[i];
        if (r.vendor_id == info.vendor_id && r.product_code == info.product_code &&
            (r.revision_number == 0 || r.revision_number == info.revision_number)) {
            *index = i;
            return &r;
        }
    }
    return nullptr;
}

int ConfigureByKind(const EcDeviceRow& row, ec_slave_config_t* sc, ec_domain_t** domains,
                    std::int32_t* offsets) {
    ec_domain_t* in = domains[EC_ZRMOS_DOMAIN_INPUT];
    ec_domain_t* out = domains[EC_ZRMOS_DOMAIN_OUTPUT];
    switch (row.kind) {
        case 1:
            return 0;
        case 2:
            return row.configure.one(sc, in, offsets);
        case 3:
            return row.configure.one(sc, out, offsets);
        case 4:
            return row.configure.two(sc, in, out, offsets);
        case 5:
            return row.configure.drive(sc, in, out, offsets, row.argument);
        default:
            return -1;
    }
}

namespace {

namespace ec = zmu::ecmaster;

// The slave message print: the text with the identity and a number.
void SlaveMessage(const char* text, std::uint32_t vendor, std::uint32_t product, std::int32_t n) {
    printk(KERN_INFO "%s VendorId: %X hex ProductCode: %X hex : %i (%X hex)\n", text, vendor,
           product, n, static_cast<std::uint32_t>(n));
}

// Axes bound to this configuration by its configure function get the slave's position; each
// binding is logged.
void RecordBindings(ec_slave_config_t* sc, int position) {
    for (int axis = 0; axis < kEcAxes; ++axis) {
        EcSlaveDeviceInfo& e = ec_slave_device_info[axis];
        if (e.sc != sc || e.position == position) continue;
        e.position = position;
        printk(KERN_INFO "EtherCAT: axis %i bound to the slave at position %i\n", axis + 1,
               position);
    }
}

// The drives of the bus that no axis takes, named in one line after the pass: their positions,
// runs of neighbours as "FIRST-LAST", cut with "..." where the line would pass the log's bound.
void ReportUnusedDrives(const std::vector<int>& positions) {
    if (positions.empty()) return;
    constexpr std::size_t kListMax = zmu::board::kLogLineMax / 2;
    std::string list;
    for (std::size_t i = 0; i < positions.size();) {
        if (list.size() > kListMax) {
            list += ", ...";
            break;
        }
        std::size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
        if (!list.empty()) list += ", ";
        list += std::to_string(positions[i]);
        if (j > i) list += "-" + std::to_string(positions[j]);
        i = j + 1;
    }
    printk(KERN_INFO
           "EtherCAT: no axis takes the drive%s at position%s %s (%zu; they stay in PREOP)\n",
           positions.size() == 1 ? "" : "s", positions.size() == 1 ? "" : "s", list.c_str(),
           positions.size());
}

// Configures the slave at ring position p; a known drive that no axis takes is added to `unused`.
void ConfigureSlave(ec_master_t* master, ec_domain_t** domains, const ec_slave_info_t& info, int p,
                    std::vector<int>& unused) {
    int index = 0;
    const EcDeviceRow* row = ec::FindDeviceRow(info, &index);
    if (row == nullptr) {
        SlaveMessage("ERROR: Unknown EtherCAT Device in BUS detected: ", info.vendor_id,
                     info.product_code, 0);
        return;
    }
    // Created by ring position; the slave's alias would address relative to an aliased slave.
    ec_slave_config_t* sc = ecrt_master_slave_config(master, 0, static_cast<std::uint16_t>(p),
                                                     info.vendor_id, info.product_code);
    if (sc == nullptr || ec_slave_config_slave_position(sc) != p) {
        if (sc != nullptr) ec_slave_config_clear(sc);
        SlaveMessage("ERROR detected! EtherCAT Device: ", info.vendor_id, info.product_code, index);
        return;
    }
    std::int32_t* offsets = ec_pdo_slave_offsets[p];
    if (const int result = ec::ConfigureByKind(*row, sc, domains, offsets); result != 0) {
        // A drive that no axis takes is a known device left unused (it stays in PREOP).
        if (result == kEcNoAxisForDrive)
            unused.push_back(p);
        else
            SlaveMessage("EtherCAT Device No Slave Type found:", info.vendor_id, info.product_code,
                         static_cast<std::int32_t>(info.revision_number));
        ec_slave_device_info[kEcAxes + p].sc = nullptr;
        ec_slave_config_clear(sc);
        return;
    }
    ec_slave_device_info[kEcAxes + p].sc = sc;
    ec::SetConfiguredRow(p, row);
    RecordBindings(sc, p);
}

// An axis takes its input or output terminal (ECINP/ECOUT) only from a position that a
// terminal of its ECINPTYPE/ECOUTTYPE configured; any other position would have the axis read or
// write another slave's process data, so the key is dropped as an unknown terminal type is.
void CheckTerminalKeys() {
    for (int a = 0; a < ec::AxisCount() && a < kEcAxes; ++a) {
        wire::GdC* g = ec::Axis(a);
        if (g == nullptr) continue;
        if (g->ecinp >= 0 && ec_slave_terminal_serves(g->ecinp, g->ecinptype) == 0) {
            zmu::board::printk("Config Error Axis %i: Unknown ECINPTYPE %i\n", a, g->ecinptype);
            g->ecinp = -1;
        }
        if (g->ecout >= 0 && ec_slave_terminal_serves(g->ecout, g->ecouttype) == 0) {
            zmu::board::printk("Config Error Axis %i: Unknown ECOUTTYPE %i\n", a, g->ecouttype);
            g->ecout = -1;
        }
    }
}

}  // namespace

int ec_slaves_configure(ec_master_t* master, ec_domain_t** domains) {
    for (EcSlaveDeviceInfo& e : ec_slave_device_info) e = {nullptr, 0, -1};
    for (int p = 0; p < kEcPositions; ++p) ec::SetConfiguredRow(p, nullptr);
    ec_ds402_drive_invalidate_pdo_offsets();
    ec::SetMaster(master);
    ec::SetDomains(domains);
    const std::uint32_t count = ec_master_slave_count(master);
    int result = 0;
    std::vector<int> unused;
    for (std::uint32_t p = 0; p < count && p < kEcPositions; ++p) {
        ec_slave_info_t info{};
        result = ecrt_master_get_slave(master, static_cast<std::uint16_t>(p), &info);
        if (result != 0) break;
        for (std::int32_t& w : ec_pdo_slave_offsets[p]) w = -1;
        ConfigureSlave(master, domains, info, static_cast<int>(p), unused);
    }
    ReportUnusedDrives(unused);
    CheckTerminalKeys();
    ec::SetMaster(nullptr);
    return result;
}

}  // namespace zmu::ecmaster
