// The EtherCAT use of the controller as the run-time and the axis controllers call it: master
// start and stop, the per-sample process-data halves, the drive and terminal position routines,
// the drive's loop and output operations, the control object, and the master's queries behind
// the host's EtherCAT commands and system variables.
//
// Filled by the EtherCAT master and DS402 drive layer of the task library; until they are built
// there is no master: starting it reports "no master" and fails, the cycle halves and the
// position routines touch no data, every master query fails with -ENODEV and leaves its record
// as it was handed in, no slave is operational, and the drive's loop operations are refused with
// a log line.
#pragma once

#include <cstdint>
#include <string>

#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/objdesc.h"

// ---- Master and process data ------------------------------------------------------------------

// 0 when the master runs; non-zero (after logging why) otherwise.
int ec_master_start();
int ec_master_stop();
void ec_process_inputs();
void ec_process_outputs();
// Stores a distributed-clock resync request (1 after a controller reset, 2 after every tenth
// sample-watchdog time-out).
void ec_request_dc_resync(std::int32_t request);
// The most recent request (0 none).
std::int32_t ec_pending_dc_resync();
std::uint32_t getEL5001Value();
// Writes through the EtherCAT control object; with sub-function 5 it requests an
// application-layer state for all slaves (4 = success).
std::int32_t ECWriteControl(zmu::wire::ATDescriptor* descriptor, std::int32_t* value);

// ---- Drives and terminals of the axes ---------------------------------------------------------

void ec_ds402_read_rp(zmu::wire::GdC* axis);
void ec_el3064_read_rp(zmu::wire::GdC* axis);
void ec_el5101_read_rp(zmu::wire::GdC* axis);
void ec_ds402_read_lp(zmu::wire::GdC* axis);
void ec_el3064_read_lp(zmu::wire::GdC* axis);
void ec_el5101_read_lp(zmu::wire::GdC* axis);
void ec_ds402_set_rp(zmu::wire::GdC* axis, double pos, std::int32_t reset);
void ec_el3064_set_rp(zmu::wire::GdC* axis, double pos, std::int32_t reset);
void ec_el5101_set_rp(zmu::wire::GdC* axis, double pos);
void ec_ds402_reset_encoder_flags(zmu::wire::GdC* axis);
void ec_el5101_reset_encoder_flags(zmu::wire::GdC* axis);
void ec_el3064_reset_encoder_flags(zmu::wire::GdC* axis);

// The drive's part of the axis controller: output word, loop changes and the cyclic
// synchronous position filter (refused with a log line, once per operation, while there is no
// drive layer).
void ec_ds402_update_mcp(zmu::wire::GdC* axis);
void ec_ds402_open_loop(zmu::wire::GdC* axis, int reason);
void ec_ds402_close_loop(zmu::wire::GdC* axis);
void ec_filter_csp(zmu::wire::GdC* axis, zmu::wire::AXISCOM* sysdata);
// The drive's present output word (0 while there is no drive layer).
std::int32_t ec_drive_output_word(zmu::wire::GdC* axis);
// The name of the axis's drive for the status tree ("unknown drivetype" while there is no drive
// layer), as a text of its own for every caller.
std::string ec_ds402_get_drive_name(const zmu::wire::GdC* axis);

// ---- Master queries ---------------------------------------------------------------------------

// Byte sizes of the master's query records.
inline constexpr int kEcMasterRecord = 240;
inline constexpr int kEcSlaveRecord = 416;
inline constexpr int kEcSyncRecord = 16;
inline constexpr int kEcPdoRecord = 80;
inline constexpr int kEcPdoEntryRecord = 84;
inline constexpr int kEcDomainRecord = 20;
inline constexpr int kEcFmmuRecord = 28;
inline constexpr int kEcSlaveStateRecord = 4;

// A handle of master `master` taken without requesting it; 0 when there is no such master.
std::int32_t ecrt_attach_master(std::int32_t master);
// The master's queries: `record` holds the input fields the query names and receives the rest.
// 0 or a negative error number.
std::int32_t ec_ioctl_master(std::int32_t handle, void* record);
std::int32_t ec_ioctl_slave(std::int32_t handle, void* record);
std::int32_t ec_ioctl_slave_sync(std::int32_t handle, void* record);
std::int32_t ec_ioctl_slave_sync_pdo(std::int32_t handle, void* record);
std::int32_t ec_ioctl_slave_sync_pdo_entry(std::int32_t handle, void* record);
std::int32_t ec_ioctl_domain(std::int32_t handle, void* record);
std::int32_t ec_ioctl_domain_fmmu(std::int32_t handle, void* record);
std::int32_t ec_ioctl_slave_state(std::int32_t handle, void* record);
// Copies `size` bytes of the process data of domain `domain` to `target`.
std::int32_t ec_ioctl_domain_data(std::int32_t handle, std::uint32_t domain, std::uint32_t size,
                                  void* target);

// Application-layer state of a slave (8 operational), -1 when it cannot be had.
std::int32_t getSlaveAL(std::int32_t slave);
// The error-code word of the slave's drive, -1 when there is no such slave.
std::int32_t getECErrorCode(std::int32_t slave);
// Switches the debug output of the master (level 1 on, anything else off); the result of
// starting the master's tool, -12 when it cannot be started (it is not there).
std::int32_t setDebugLevel(std::int32_t level);
// Sets up the drive entries of the simulated EtherCAT axes from their system data.
void ec_ds402_setup_simulation();
