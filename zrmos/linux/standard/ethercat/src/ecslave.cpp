// What the configure functions of the device table share (ecslave_internal.h): the master and
// domains of the running configuration pass, the axis records, the sample time, the SDO file,
// registration, PDO tables and the distributed clock; and the row that configured each ring
// position; the axis assignment. The pass (ethercat_config.cpp) calls the table, the table
// calls only this and the SDO file (sdoinit.cpp).
#include <cerrno>

#include "ecslave_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/motion/ctrlr.h"

namespace zmu::ecmaster {

using zmu::board::printk;

namespace {
// Gives the configure functions their common ground: the master and domains of the pass are kept
// here, and the helpers for slave information and process images depend on them. SetMaster and
// SetDomains therefore have to run before those helpers can deliver anything. Axis data comes from
// the motion controller's records, with the count capped at kEcAxes. SyncTable turns nested PDO
// lists into the pointer-linked form the master takes.
ec_master_t* g_master = nullptr;
ec_domain_t* g_domains[2] = {nullptr, nullptr};
}  // namespace

std::uint8_t* ProcessImage(bool output) {
    // The master start publishes the images in SysGlobal and its stop withdraws them.
    const wire::SysGlobal* g = Globals();
    if (g == nullptr || g->ecdomain.offset() == 0) return nullptr;
    ec_domain_t* d = g_domains[output ? EC_ZRMOS_DOMAIN_OUTPUT : EC_ZRMOS_DOMAIN_INPUT];
    return d != nullptr ? ecrt_domain_data(d) : nullptr;
}
void SetDomains(ec_domain_t** domains) {
    g_domains[0] = domains[EC_ZRMOS_DOMAIN_INPUT];
    g_domains[1] = domains[EC_ZRMOS_DOMAIN_OUTPUT];
}

ProbeConfigureFn probe_configure = ec_ds402_touch_probe_configure;

ec_master_t* Master() {
    return g_master;
}
void SetMaster(ec_master_t* master) {
    g_master = master;
}

// The axis records, their count and the sample cycle's global record are the axis controllers'.
int AxisCount() {
    // Without bound records the count is 0, so loops over the axes do nothing and Axis returns
    // null.
    if (zmu::motion::CtrlrRecordsOf().gdc == nullptr) return 0;
    const int n = zmu::motion::CtrlrAxisCount();
    return n < kEcAxes ? n : kEcAxes;
}

wire::GdC* Axis(int axis) {
    if (axis < 0 || axis >= AxisCount()) return nullptr;
    return zmu::motion::CtrlrRecordsOf().gdc + axis;
}

wire::SysGlobal* Globals() {
    return zmu::motion::CtrlrRecordsOf().sysglobal;
}

std::uint32_t CycleNs() {
    const wire::SysGlobal* g = Globals();
    return g != nullptr && g->sampletime > 0 ? static_cast<std::uint32_t>(g->sampletime) * 1000u
                                             : 1'000'000u;
}

bool SlaveInfo(ec_slave_config_t* sc, ec_slave_info_t* info) {
    const int position = ec_slave_config_slave_position(sc);
    // The sign is tested before the cast, since a negative position would turn into a large 16-bit
    // one.
    return g_master != nullptr && position >= 0 &&
           ecrt_master_get_slave(g_master, static_cast<std::uint16_t>(position), info) == 0;
}

void ApplyDc(ec_slave_config_t* sc, const DcSetup& dc) {
    // 64-bit arithmetic keeps the products from overflowing before they are narrowed. With a 1 ms
    // cycle, one shift cycle and a shift of -100000 ns, SYNC0 gets a cycle of 1000000 ns and a
    // shift of 900000 ns.
    const auto cycle = static_cast<std::int64_t>(CycleNs());
    ecrt_slave_config_dc(sc, dc.assign, static_cast<std::uint32_t>(dc.sync0_cycles * cycle),
                         static_cast<std::int32_t>(dc.shift_cycles * cycle + dc.shift_ns),
                         dc.sync1_ns, dc.sync1_shift_ns);
}

int Register(ec_slave_config_t* sc, const Reg& reg, ec_domain_t* in, ec_domain_t* out) {
    // Passing a bit address lets the master accept entries that do not start on a byte boundary.
    // The bit itself is discarded, so callers get only the byte that holds the entry.
    unsigned int bit = 0;
    return ecrt_slave_config_reg_pdo_entry(sc, reg.index, reg.subindex, reg.output ? out : in,
                                           &bit);
}

SyncTable::SyncTable(std::vector<SmDef> syncs) : defs_(std::move(syncs)) {
    pdos_.reserve(defs_.size());
    for (const SmDef& sm : defs_) {
        std::vector<ec_pdo_info_t> list;
        for (const PdoDef& p : sm.pdos)
            list.push_back({p.index, static_cast<unsigned>(p.entries.size()), p.entries.data()});
        pdos_.push_back(std::move(list));
    }
    // A second pass, because the sync entries point into the lists of pdos_, which must all be in
    // place first. The PDO records in turn point into defs_, so neither may change after
    // construction.
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        const SmDef& sm = defs_[i];
        syncs_.push_back({sm.index, sm.dir, static_cast<unsigned>(pdos_[i].size()),
                          pdos_[i].empty() ? nullptr : pdos_[i].data(), sm.watchdog});
    }
    syncs_.push_back({0xFF, EC_DIR_INVALID, 0, nullptr, EC_WD_DEFAULT});
}

bool SyncTable::Maps(std::uint16_t index, std::uint8_t subindex) const {
    for (const SmDef& sm : defs_)
        for (const PdoDef& p : sm.pdos)
            for (const ec_pdo_entry_info_t& e : p.entries)
                if (e.index == index && e.subindex == subindex) return true;
    return false;
}

std::vector<ec_pdo_entry_info_t> Subs(std::uint16_t index, std::uint8_t first, int n,
                                      std::uint8_t bits) {
    std::vector<ec_pdo_entry_info_t> v;
    // Subs(0x7000, 1, 4, 1) yields sub-indices 1 to 4 of one bit each.
    for (int i = 0; i < n; ++i) v.push_back({index, static_cast<std::uint8_t>(first + i), bits});
    return v;
}

bool ConfigurePdos(ec_slave_config_t* sc, const SyncTable& table) {
    return ecrt_slave_config_pdos(sc, table.count(), table.syncs()) == 0;
}

namespace {
const EcDeviceRow* g_configured_row[kEcPositions];
}  // namespace

void SetConfiguredRow(int position, const EcDeviceRow* row) {
    if (position >= 0 && position < kEcPositions) g_configured_row[position] = row;
}

const EcDeviceRow* ec_slave_configured_row(int position) {
    return position >= 0 && position < kEcPositions ? zmu::ecmaster::g_configured_row[position]
                                                    : nullptr;
}

int ec_slave_get_axis_assignment(int position, const int* types) {
    const int n = zmu::ecmaster::AxisCount();
    // An axis already recorded for this position wins, whatever its motor type.
    for (int axis = 0; axis < n; ++axis)
        if (ec_slave_device_info[axis].position == position) return axis;
    for (int axis = 0; axis < n; ++axis) {
        // Otherwise the first axis that is not online and has a listed type is taken. It is not
        // reserved here: until ec_slave_set_axis_assignment marks it online, another position can
        // be given the same axis.
        if (ec_slave_device_info[axis].online != 0) continue;
        const std::int32_t type = zmu::ecmaster::Axis(axis)->motortype;
        // The list has to end in -1, as nothing else stops this loop.
        for (const int* t = types; *t != -1; ++t)
            if (*t == type) return axis;
    }
    return -1;
}

}  // namespace zmu::ecmaster
