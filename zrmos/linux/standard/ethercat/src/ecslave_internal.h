// Inside the slave configuration: what the configure functions of the device table share (the
// master of the running configuration pass, the axis records, the sample time, registration
// and distributed-clock set-up).
#pragma once

#include <cstdint>
#include <vector>

#include "zmu/ethercat/ecrt.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"

namespace zmu::ecmaster {

// The master whose slaves the running configuration pass configures (null outside it).
ec_master_t* Master();
void SetMaster(ec_master_t* master);
void SetDomains(ec_domain_t** domains);

// The process data of the input or output domain of the last configuration pass (null
// before one).
std::uint8_t* ProcessImage(bool output);

// Axis records: the number the run-time has (at most 26) and record `axis`, null outside.
int AxisCount();
wire::GdC* Axis(int axis);
// The sample cycle's global record; null when none is bound.
wire::SysGlobal* Globals();
// The sample time in ns (SysGlobal word 1 in µs × 1000; 1 ms without a record).
std::uint32_t CycleNs();

// The first device-table row of the slave's vendor and product code whose revision is 0 or the
// slave's (its index in *index); null when the table has none.
const EcDeviceRow* FindDeviceRow(const ec_slave_info_t& info, int* index);
// The configure call of the row's kind with the input and output domain of `domains`; 0 or the
// function's code (-1 for a kind outside 1..5).
int ConfigureByKind(const EcDeviceRow& row, ec_slave_config_t* sc, ec_domain_t** domains,
                    std::int32_t* offsets);

// Records the device-table row that configured the slave at `position` (null: none), for
// ec_slave_configured_row.
void SetConfiguredRow(int position, const EcDeviceRow* row);

// The slave information of the configuration's ring position; false when it cannot be had.
bool SlaveInfo(ec_slave_config_t* sc, ec_slave_info_t* info);
// Applies the slave's lines of the SDO initialisation file and prints their count when there
// are any; the count.
int ApplySdoFile(ec_slave_config_t* sc);

// Distributed clock set-up: SYNC0 cycle = sync0_cycles × cycle, SYNC0 shift =
// shift_cycles × cycle + shift_ns, SYNC1 cycle and shift as given.
struct DcSetup {
    std::uint16_t assign;
    std::uint32_t sync0_cycles;
    std::int32_t shift_cycles;
    std::int32_t shift_ns;
    std::uint32_t sync1_ns = 0;
    std::int32_t sync1_shift_ns = 0;
};
void ApplyDc(ec_slave_config_t* sc, const DcSetup& dc);

// One registration: object, its domain (output or input image) and, for drives, the field of
// the axis's drive record that receives the offset (-1 none).
struct Reg {
    std::uint16_t index;
    std::uint8_t subindex;
    bool output;
    int field = -1;
};
// Registers the entry; the byte offset or a negative error.
int Register(ec_slave_config_t* sc, const Reg& reg, ec_domain_t* in, ec_domain_t* out);

// A PDO table in the master's format, built once from nested lists: sync managers with their
// PDOs, PDOs with their entries (index 0 = a gap of that many bits).
struct PdoDef {
    std::uint16_t index;
    std::vector<ec_pdo_entry_info_t> entries;
};
struct SmDef {
    std::uint8_t index;
    ec_direction_t dir;
    std::vector<PdoDef> pdos;
    ec_watchdog_mode_t watchdog = EC_WD_DISABLE;
};
class SyncTable {
  public:
    explicit SyncTable(std::vector<SmDef> syncs);
    // The lists point into each other's heap storage, which a move keeps and a copy would not.
    SyncTable(const SyncTable&) = delete;
    SyncTable& operator=(const SyncTable&) = delete;
    SyncTable(SyncTable&&) = default;
    SyncTable& operator=(SyncTable&&) = default;
    // The sync managers, ended by an entry of index 0xFF, and their number without it.
    const ec_sync_info_t* syncs() const { return syncs_.data(); }
    unsigned count() const { return static_cast<unsigned>(syncs_.size() - 1); }
    // True when the table maps the entry.
    bool Maps(std::uint16_t index, std::uint8_t subindex) const;

  private:
    std::vector<SmDef> defs_;
    std::vector<std::vector<ec_pdo_info_t>> pdos_;
    std::vector<ec_sync_info_t> syncs_;
};
// Entry builders: one entry; a gap; n consecutive sub-indices of one object.
inline ec_pdo_entry_info_t E(std::uint16_t index, std::uint8_t sub, std::uint8_t bits = 16) {
    return {index, sub, bits};
}
inline ec_pdo_entry_info_t Pad(std::uint8_t bits) {
    return {0, 0, bits};
}
std::vector<ec_pdo_entry_info_t> Subs(std::uint16_t index, std::uint8_t first, int n,
                                      std::uint8_t bits);
// Configures the table's PDOs; true when the master took them.
bool ConfigurePdos(ec_slave_config_t* sc, const SyncTable& table);

// The probe set-up call of the drive configurations (replaceable so that tests can watch it).
using ProbeConfigureFn = int (*)(wire::GdC* axis, int probe, int mode, int source, int edge);
extern ProbeConfigureFn probe_configure;

}  // namespace zmu::ecmaster
