// The slave configuration pass of the master start: every slave on the bus is looked up in the
// device table, gets its configuration from the master and the configure call of its row's
// kind; the slave information table records the result. Also the axis assignment of drives and
// terminals, and what the configure functions share (ecslave_internal.h).
#include <cerrno>

#include "ecslave_internal.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/tasks/ecdevices.h"
#include "zmu/tasks/ecdrive.h"
#include "zmu/tasks/ethercat.h"

namespace zw = zmu::wire;
using zmu::board::printk;

namespace zmu::tasks::ec {

namespace {
// ec_slaves_configure sets this before its slave loop and clears it at the end; while it is null,
// SlaveInfo returns false.
ec_master_t* g_master = nullptr;
// Kept after the configuration pass, because ProcessImage needs them later. SetDomains fills slot
// 0 with the input and slot 1 with the output domain, while ProcessImage indexes by the
// EC_ZRMOS_DOMAIN constants, so input must stay 0 and output 1.
ec_domain_t* g_domains[2] = {nullptr, nullptr};
}  // namespace

std::uint8_t* ProcessImage(bool output) {
    // The master start publishes the images in SysGlobal and its stop withdraws them.
    const wire::SysGlobal* g = detail::g_env.rec.sysglobal;
    // The domain pointers outlive a master stop, so the offset in SysGlobal decides whether an
    // image may be handed out; offset 0 means none is published.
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

// Gives 0 until both the axis array and the count service exist, so loops over the axes simply do
// nothing before that.
int AxisCount() {
    const auto& env = detail::g_env;
    if (env.rec.axes == nullptr || *env.rec.axes == nullptr || env.svc.AxisCount == nullptr)
        return 0;
    const int n = env.svc.AxisCount();
    // The upper limit matters because ec_slave_device_info holds the axis rows first and the ring
    // positions from kEcAxes on; a larger count would run into the position rows.
    return n < 0 ? 0 : n < kEcAxes ? n : kEcAxes;
}

// Never null for an axis below AxisCount(), which is why ec_slave_get_axis_assignment uses the
// result without a test.
wire::GdC* Axis(int axis) {
    if (axis < 0 || axis >= AxisCount()) return nullptr;
    return *detail::g_env.rec.axes + axis;
}

wire::SysGlobal* Globals() {
    return detail::g_env.rec.sysglobal;
}

// Multiplies sampletime by 1000 to get nanoseconds, so 250 gives 250000. A missing or non-positive
// sampletime falls back to 1 ms.
std::uint32_t CycleNs() {
    const wire::SysGlobal* g = Globals();
    return g != nullptr && g->sampletime > 0 ? static_cast<std::uint32_t>(g->sampletime) * 1000u
                                             : 1'000'000u;
}

bool SlaveInfo(ec_slave_config_t* sc, ec_slave_info_t* info) {
    const int position = ec_slave_config_slave_position(sc);
    // The sign is tested before the cast; a position of -1 (no slave attached) would otherwise
    // become 65535.
    return g_master != nullptr && position >= 0 &&
           ecrt_master_get_slave(g_master, static_cast<std::uint16_t>(position), info) == 0;
}

int ApplySdoFile(ec_slave_config_t* sc) {
    const int n = InitSdosFromFile(sc);
    if (n != 0)
        printk(KERN_INFO "SDOs configured at slave[%i]: %i\n", ec_slave_config_position(sc), n);
    return n;
}

void ApplyDc(ec_slave_config_t* sc, const DcSetup& dc) {
    // Signed 64 bits, so that the products are not formed in unsigned 32-bit arithmetic. With a
    // cycle of 1000000 ns, sync0_cycles 2 gives 2000000 ns, and shift_cycles 1 with shift_ns 500
    // gives 1000500 ns.
    const auto cycle = static_cast<std::int64_t>(CycleNs());
    ecrt_slave_config_dc(sc, dc.assign, static_cast<std::uint32_t>(dc.sync0_cycles * cycle),
                         static_cast<std::int32_t>(dc.shift_cycles * cycle + dc.shift_ns),
                         dc.sync1_ns, dc.sync1_shift_ns);
}

// Returns the byte offset of the entry in the chosen domain, or a negative error code of the
// master. The bit position within the byte is not passed on.
int Register(ec_slave_config_t* sc, const Reg& reg, ec_domain_t* in, ec_domain_t* out) {
    unsigned int bit = 0;
    return ecrt_slave_config_reg_pdo_entry(sc, reg.index, reg.subindex, reg.output ? out : in,
                                           &bit);
}

// Builds the nested C arrays for ecrt_slave_config_pdos. They hold pointers into defs_ and pdos_,
// so neither may change once the constructor is done.
SyncTable::SyncTable(std::vector<SmDef> syncs) : defs_(std::move(syncs)) {
    pdos_.reserve(defs_.size());
    for (const SmDef& sm : defs_) {
        std::vector<ec_pdo_info_t> list;
        for (const PdoDef& p : sm.pdos)
            list.push_back({p.index, static_cast<unsigned>(p.entries.size()), p.entries.data()});
        pdos_.push_back(std::move(list));
    }
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        const SmDef& sm = defs_[i];
        syncs_.push_back({sm.index, sm.dir, static_cast<unsigned>(pdos_[i].size()),
                          pdos_[i].empty() ? nullptr : pdos_[i].data(), sm.watchdog});
    }
    // Index 0xFF is the end mark at which ecrt_slave_config_pdos stops reading the list.
    syncs_.push_back({0xFF, EC_DIR_INVALID, 0, nullptr, EC_WD_DEFAULT});
}

bool SyncTable::Maps(std::uint16_t index, std::uint8_t subindex) const {
    for (const SmDef& sm : defs_)
        for (const PdoDef& p : sm.pdos)
            for (const ec_pdo_entry_info_t& e : p.entries)
                if (e.index == index && e.subindex == subindex) return true;
    return false;
}

// Builds n entries with consecutive subindices: first 1, n 3 and bits 16 give subindices 1, 2 and
// 3 of 16 bits each. An n of 0 or less gives an empty list.
std::vector<ec_pdo_entry_info_t> Subs(std::uint16_t index, std::uint8_t first, int n,
                                      std::uint8_t bits) {
    std::vector<ec_pdo_entry_info_t> v;
    for (int i = 0; i < n; ++i) v.push_back({index, static_cast<std::uint8_t>(first + i), bits});
    return v;
}

bool ConfigurePdos(ec_slave_config_t* sc, const SyncTable& table) {
    return ecrt_slave_config_pdos(sc, table.count(), table.syncs()) == 0;
}

// The first matching row wins, and revision 0 in a row matches every revision. A row for one exact
// revision must therefore stand before the general row of the same product. *index is written only
// on a match.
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
    // The kind decides which member of configure is called and with which domains, so a row's kind
    // must fit the member it fills. Kind 1 needs no configure call and succeeds at once; an
    // unknown kind gives -1, which the caller logs.
    switch (row.kind) {
        case 1: return 0;
        case 2: return row.configure.one(sc, in, offsets);
        case 3: return row.configure.one(sc, out, offsets);
        case 4: return row.configure.two(sc, in, out, offsets);
        case 5: return row.configure.drive(sc, in, out, offsets, row.argument);
        default: return -1;
    }
}

}  // namespace zmu::tasks::ec

namespace {

namespace ec = zmu::tasks::ec;

// Null for a position that was not configured or whose configuration failed; emptied at the start
// of each pass.
const EcDeviceRow* g_configured_row[kEcPositions];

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
        // The loop does not end at the first hit, because several axes may share one slave
        // configuration. A row that already has the position is not logged again.
        if (e.sc != sc || e.position == position) continue;
        e.position = position;
        printk(KERN_INFO "EtherCAT: axis %i bound to the slave at position %i\n", axis + 1,
               position);
    }
}

// Configures the slave at ring position p; false when the loop must end (the master's error
// in *error).
void ConfigureSlave(ec_master_t* master, ec_domain_t** domains, const ec_slave_info_t& info,
                    int p) {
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
    // A configuration that did not attach to the slave at p, for instance because it already
    // belongs to other hardware, is cleared instead of being filled.
    if (sc == nullptr || ec_slave_config_slave_position(sc) != p) {
        if (sc != nullptr) ec_slave_config_clear(sc);
        SlaveMessage("ERROR detected! EtherCAT Device: ", info.vendor_id, info.product_code, index);
        return;
    }
    std::int32_t* offsets = ec_pdo_slave_offsets[p];
    if (const int result = ec::ConfigureByKind(*row, sc, domains, offsets); result != 0) {
        // A drive that no axis takes is a known device left unused (it stays in PREOP).
        if (result == kEcNoAxisForDrive)
            printk(KERN_INFO "EtherCAT: no axis takes the drive at position %i (VendorId: %X hex "
                             "ProductCode: %X hex)\n",
                   p, info.vendor_id, info.product_code);
        else
            SlaveMessage("EtherCAT Device No Slave Type found:", info.vendor_id, info.product_code,
                         static_cast<std::int32_t>(info.revision_number));
        // The position row must not keep a pointer to the configuration that is cleared next.
        ec_slave_device_info[kEcAxes + p].sc = nullptr;
        ec_slave_config_clear(sc);
        return;
    }
    ec_slave_device_info[kEcAxes + p].sc = sc;
    g_configured_row[p] = row;
    RecordBindings(sc, p);
}

// An axis takes its input or output terminal (ECINP/ECOUT) only from a position that a
// terminal of its ECINPTYPE/ECOUTTYPE configured; any other position would have the axis read or
// write another slave's process data, so the key is dropped as an unknown terminal type is.
void CheckTerminalKeys() {
    for (int a = 0; a < ec::AxisCount() && a < kEcAxes; ++a) {
        zw::GdC* g = ec::Axis(a);
        if (g == nullptr) continue;
        // A negative key means that the axis uses no terminal, so setting -1 below switches the
        // terminal off without stopping the axis.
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
    // This and the next resets remove what an earlier pass left, since the axis search and the row
    // lookup read these tables.
    for (EcSlaveDeviceInfo& e : ec_slave_device_info) e = {nullptr, 0, -1};
    for (const EcDeviceRow*& r : g_configured_row) r = nullptr;
    ec_ds402_drive_invalidate_pdo_offsets();
    ec::SetMaster(master);
    ec::SetDomains(domains);
    const std::uint32_t count = ec_master_slave_count(master);
    int result = 0;
    // The offset and row tables have kEcPositions rows; slaves beyond that are left unconfigured.
    for (std::uint32_t p = 0; p < count && p < kEcPositions; ++p) {
        ec_slave_info_t info{};
        result = ecrt_master_get_slave(master, static_cast<std::uint16_t>(p), &info);
        // Only a failed slave query ends the loop and reaches the caller. A slave that cannot be
        // configured is logged and the next one follows.
        if (result != 0) break;
        // Offset 0 is a valid place in the process image, so -1 marks an entry that is not
        // registered.
        for (std::int32_t& w : ec_pdo_slave_offsets[p]) w = -1;
        ConfigureSlave(master, domains, info, static_cast<int>(p));
    }
    // Has to follow the loop, because an axis may name a terminal at any ring position.
    CheckTerminalKeys();
    ec::SetMaster(nullptr);
    return result;
}

const EcDeviceRow* ec_slave_configured_row(int position) {
    return position >= 0 && position < kEcPositions ? g_configured_row[position] : nullptr;
}

// An axis already bound to this position comes first, whatever its motor type. Otherwise the first
// axis that is not online and whose motortype is in the list is taken; the list must end with -1.
// With types {3, 7, -1} and two free axes of types 5 and 7, the result is axis 1. No match gives
// -1.
int ec_slave_get_axis_assignment(int position, const int* types) {
    const int n = ec::AxisCount();
    for (int axis = 0; axis < n; ++axis)
        if (ec_slave_device_info[axis].position == position) return axis;
    for (int axis = 0; axis < n; ++axis) {
        if (ec_slave_device_info[axis].online != 0) continue;
        const std::int32_t type = ec::Axis(axis)->motortype;
        for (const int* t = types; *t != -1; ++t)
            if (*t == type) return axis;
    }
    return -1;
}
