// Seam: what the download, object, option and EtherCAT commands and the system variables use of
// the object interface, the EtherCAT layer and the character device.
//
// The object-interface, EtherCAT and character-device issues replace this file. Until then the
// device path has no axis snapshot, there are no objects and no master: every object access
// answers "unknown object type", no master can be attached, every master query fails with
// -ENODEV and leaves its record as it was handed in, no slave is operational, the debug switch of
// the master's tool is not there, and the drive simulation has nothing to set up.
#pragma once

#include <cstdint>

#include "zmu/wire/objdesc.h"

// ---- Object interface ----

// Hands one access to the handler of the descriptor's object type; `value` is the value or the
// buffer of the access, `mode` 1. The handler's status: 2 and 4 are success.
std::int32_t HandleATDescriptor(zmu::wire::ATDescriptor* descriptor, void* value,
                                std::int32_t mode);
// Releases the object the handle cell names (when it names one) and clears the cell; 1.
std::int32_t DeviceObjSetHandleInvalid(std::int32_t* handle);

// ---- Character device ----

// Command 85 on the device path: the axis snapshot of the character device, with its reply and
// result word. False while the character device does not serve it (the dispatcher then answers
// the command as unknown).
bool mxi_axrt_rdap(std::int32_t command);

// ---- EtherCAT master and drives ----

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
// starting the master's tool, -12 when it cannot be started.
std::int32_t setDebugLevel(std::int32_t level);
// Sets up the drive entries of the simulated EtherCAT axes from their system data.
void ec_ds402_setup_simulation();
