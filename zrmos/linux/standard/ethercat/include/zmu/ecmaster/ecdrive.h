// The tables that bind EtherCAT slaves to axes, shared by the slave configuration (the device
// table's configure functions fill them at bus start) and the DS402 drive layer (reads them
// every sample), and the few functions the two call of each other.
//
// The slave configuration owns the slave information table and the offset records; the drive
// layer owns the per-axis offsets of the DS402 objects, the drive types and the probe words.
#pragma once

#include <cstdint>

#include "zmu/ethercat/ecrt.h"
#include "zmu/wire/gdc.h"

namespace zmu::ecmaster {

// ---- Slave information --------------------------------------------------------------------------

inline constexpr int kEcAxes = 26;        // axis records with a drive entry
inline constexpr int kEcPositions = 512;  // ring positions
inline constexpr int kEcSlaveInfoEntries = kEcAxes + kEcPositions;  // 538

// One entry per axis (0..25) and per ring position (26 + p): the slave configuration, the online
// flag (axis entries: 1 once a drive is bound) and the assigned slave position (-1 none).
struct EcSlaveDeviceInfo {
    ec_slave_config_t* sc;
    std::int32_t online;
    std::int32_t position;
};
extern EcSlaveDeviceInfo ec_slave_device_info[kEcSlaveInfoEntries];

// Process-data offset records: 128 bytes (32 signed offsets) per ring position, filled by the
// slave's configure function; -1 = not registered. A terminal's first entry is word 0.
inline constexpr int kEcOffsetWords = 32;
extern std::int32_t ec_pdo_slave_offsets[kEcPositions][kEcOffsetWords];

// Entry `axis` gets the configuration and online flag 1; 0.
int ec_slave_set_axis_assignment(int axis, ec_slave_config_t* sc);
// The slave configuration stored in entry `index` (0..25 axes, 26 onward ring positions); null
// for an index outside the table.
ec_slave_config_t* ec_get_axis_sc(int index);

// ---- DS402 drive records ------------------------------------------------------------------------

// Field indices of a drive record: byte offsets into the output (out) or input (in) image of
// the EtherCAT domains, -1 = the drive does not map the object.
enum EcPdoField : int {
    kPdoControlword = 0,          // out 0x6040, 16
    kPdoModesOfOperation,         // out 0x6060, 8
    kPdoTargetTorque,             // out 0x6071, 16
    kPdoTargetPosition,           // out 0x607A, 32
    kPdoMaxProfileVelocity,       // out 0x607F, 32
    kPdoTouchProbeFunction,       // out 0x60B8, 16
    kPdoDigitalOutputs,           // out 0x60FE:01, 32
    kPdoTargetVelocity,           // out 0x60FF, 32
    kPdoSetCounterValue,          // out terminal set-counter value, 16/32
    kPdoVelocityOffset,           // out 0x60B1, 32
    kPdoErrorCode,                // in 0x603F, 16
    kPdoStatusword,               // in 0x6041, 16
    kPdoModesOfOperationDisplay,  // in 0x6061, 8
    kPdoPositionActual,           // in 0x6064, 32
    kPdoVelocityActual,           // in 0x606C, 32
    kPdoTorqueActual,             // in 0x6077, 16
    kPdoTouchProbeStatus,         // in 0x60B9, 16
    kPdoTouchProbe1Positive,      // in 0x60BA, 32
    kPdoTouchProbe2Positive,      // in 0x60BC, 32
    kPdoTouchProbe1Negative,      // in 0x60BB, 32
    kPdoTouchProbe2Negative,      // in 0x60BD, 32
    kPdoEl7211Entry,              // in 0x6010:06 of the EL7211, 32
    kPdoDigitalInputs,            // in 0x60FD (or a vendor object), 32
    kPdoFields                    // 23
};

extern std::int32_t ec_ds402_drive_pdo_offset[kEcAxes][kPdoFields];
// Drive type per axis (0 none; the drive layer's name table).
extern std::int32_t ec_ds402_drivetype[kEcAxes];
// 1 makes the axis position absolute (taken from the drive's actual position).
extern std::int32_t encoder_mode[kEcAxes];
// Touch probe function image (bits 0..15) with the restart requests (bits 16, 17), and the last
// reported probe status, per axis.
extern std::int32_t ds402_tpf[kEcAxes];
extern std::int32_t ds402_tps[kEcAxes];

// Sets all 23 offsets of all 26 records to -1; 0.
int ec_ds402_drive_invalidate_pdo_offsets();

// Probe set-up at bus start, called by the drive configure functions: probe 1 or 2, mode bit 0
// continuous, trigger source, edge 1 positive / 2 negative / 3 both. 0, or 1 for an unsupported
// drive type or probe number.
int ec_ds402_touch_probe_configure(zmu::wire::GdC* axis, int probe, int mode, int source, int edge);

// Store and read `encoder_mode` of an axis; set returns 0.
int ec_ds402_set_encoder_mode(int axis, int mode);
int ec_ds402_get_encoder_mode(int axis);

// Process-data access for the EtherCAT control object: access 'r' reads, any other character
// writes the int32 at `value`. 0 done, 1 drive offline, 2 object not mapped, 3 write to the
// digital inputs.
int ec_ds402_drive_max_profile_velocity(int axis, char access, std::int32_t* value);
int ec_ds402_drive_digital_outputs(int axis, char access, std::int32_t* value);
int ec_ds402_drive_digital_inputs(int axis, char access, std::int32_t* value);

// ---- Slave configuration --------------------------------------------------------------------

// The axis for the drive or terminal at ring position `position`: the axis that is already
// assigned to that position, else the first axis without a bound drive whose motor type is one
// of `types` (ended by -1); -1 none.
int ec_slave_get_axis_assignment(int position, const int* types);

// Configure functions of the device table by kind: 2 (configuration, input domain, offset
// list), 3 (configuration, output domain, offset list), 4 (configuration, input domain, output
// domain, offset list), 5 (the kind-4 arguments and the row's drive type). 0 or a negative code.
using EcConfigureOneDomain = int (*)(ec_slave_config_t*, ec_domain_t*, std::int32_t*);
using EcConfigureTwoDomains = int (*)(ec_slave_config_t*, ec_domain_t*, ec_domain_t*,
                                      std::int32_t*);
using EcConfigureDrive = int (*)(ec_slave_config_t*, ec_domain_t*, ec_domain_t*, std::int32_t*,
                                 int);
// The member that the row's kind names is the one set.
union EcConfigureFn {
    EcConfigureOneDomain one;
    EcConfigureTwoDomains two;
    EcConfigureDrive drive;
};

// A row of the device table: identity (revision 0 = any), kind 1 to 5, drive type argument and
// configure function (none for kind 1). The table ends with a row of vendor or product 0.
struct EcDeviceRow {
    std::uint32_t vendor_id;
    std::uint32_t product_code;
    std::uint32_t revision_number;
    std::int32_t kind;
    std::int32_t argument;
    EcConfigureFn configure;
};
extern const EcDeviceRow ec_slave_configure_device[];

// The device-table row whose configure function configured the slave at `position` in the last
// configuration pass; null when none did.
const EcDeviceRow* ec_slave_configured_row(int position);
// 1 when the slave at `position` was configured by the terminal that the ECINPTYPE or
// ECOUTTYPE code `type` names, else 0: an axis takes its ECINP/ECOUT terminal only then.
int ec_slave_terminal_serves(int position, int type);

// Start-up SDOs of the SDO initialisation file for this configuration; the number added.
int InitSdosFromFile(ec_slave_config_t* sc);
// The SDO initialisation file read by SdoInitFromFile ("/etc/sdos.conf" unless the board
// program names another one). A C symbol: the board program finds it in the module by name.
extern "C" char SdoInitFileName[256];

// ---- Drive layer ------------------------------------------------------------------------------

// Consecutive samples in which at least one drive axis was offline.
extern std::int32_t CycleBusErrorDetected;

// Drive state requests of an axis (GdC::ecstatereq).
inline constexpr std::int32_t kEcRequestEnable = 31;
inline constexpr std::int32_t kEcRequestDisable = 32;

// One step of disabling one drive.
void ec_ds402_sm_operation_disable(zmu::wire::GdC* axis);
// Recomputes the axis's drive-not-ready bit; true when the drive is online.
bool ec_ds402_drive_online(zmu::wire::GdC* axis);
// The drive's error code for the drive types that report one while online, else 0.
std::uint32_t ec_ds402_read_error_code(zmu::wire::GdC* axis);
// The Statusword of the drive record `index`, -1 when `index` is not below the slave count.
std::int32_t getECStatusWord(std::int32_t index);
// Busy-wait of `us` microseconds.
void t_sbddelay(int us);

// Digital I/O and touch probes of a drive axis, each sample.
void ec_ds402_read_digi(zmu::wire::GdC* axis);
void ec_ds402_write_digo(zmu::wire::GdC* axis);
// The probe handshake; the reported status into `flags`.
void ec_ds402_touch_probe(std::int32_t* flags, zmu::wire::GdC* axis);
// Requests a restart of probe 1 or 2; 1 for another probe number, else 0.
int ec_ds402_touch_probe_restart(zmu::wire::GdC* axis, int probe);

// The SDO initialisation file read at the start of the object lists, and freed at their end.
void SdoInitFromFile();
void SdoFromFileRemove();

}  // namespace zmu::ecmaster
