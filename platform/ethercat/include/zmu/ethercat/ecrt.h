// The EtherCAT master's application interface as the controller uses it: request and release
// of a master, lock callbacks, domains, slave information, slave configurations with PDO tables,
// entry registration, distributed clocks and start-up SDOs, activation, the cyclic exchange,
// domain and master state, the clock synchronisation and its two monitors, SDO and register
// requests, plus the master's internal queries behind the host's inspection commands.
//
// The master behind it is ours and runs over a plant (zmu/ethercat/plant.h; the board program
// and tests install the simulated bus of sim.h): everything is stepped by the caller's cycle
// (receive, process, queue, send); nothing runs on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/ethercat.h"

struct ec_master;
struct ec_domain;
struct ec_slave_config;
struct ec_sdo_request;
struct ec_reg_request;
using ec_master_t = ec_master;
using ec_domain_t = ec_domain;
using ec_slave_config_t = ec_slave_config;
using ec_sdo_request_t = ec_sdo_request;
using ec_reg_request_t = ec_reg_request;

enum ec_direction_t { EC_DIR_INVALID = 0, EC_DIR_OUTPUT = 1, EC_DIR_INPUT = 2 };
enum ec_watchdog_mode_t { EC_WD_DEFAULT = 0, EC_WD_ENABLE = 1, EC_WD_DISABLE = 2 };
enum ec_wc_state_t { EC_WC_ZERO = 0, EC_WC_INCOMPLETE = 1, EC_WC_COMPLETE = 2 };
enum ec_request_state_t {
    EC_REQUEST_UNUSED = 0,
    EC_REQUEST_BUSY = 1,
    EC_REQUEST_SUCCESS = 2,
    EC_REQUEST_ERROR = 3
};
// Application-layer states; the error flag is 0x10 on top.
enum ec_al_state_t {
    EC_AL_STATE_INIT = 1,
    EC_AL_STATE_PREOP = 2,
    EC_AL_STATE_BOOT = 3,
    EC_AL_STATE_SAFEOP = 4,
    EC_AL_STATE_OP = 8
};
inline constexpr std::uint16_t EC_END = 0xFFFF;  // ends a sync-manager list (index 0xFF)

// PDO tables in the published format: a sync manager lists PDOs, a PDO lists entries.
struct ec_pdo_entry_info_t {
    std::uint16_t index;  // 0: a gap of bit_length bits
    std::uint8_t subindex;
    std::uint8_t bit_length;
};
struct ec_pdo_info_t {
    std::uint16_t index;
    unsigned int n_entries;
    const ec_pdo_entry_info_t* entries;  // null: keep the slave's mapping of this PDO
};
struct ec_sync_info_t {
    std::uint8_t index;  // 0xFF ends the list
    ec_direction_t dir;
    unsigned int n_pdos;
    const ec_pdo_info_t* pdos;
    ec_watchdog_mode_t watchdog_mode;
};

struct ec_slave_info_t {
    std::uint16_t position;
    std::uint32_t vendor_id;
    std::uint32_t product_code;
    std::uint32_t revision_number;
    std::uint32_t serial_number;
    std::uint16_t alias;
    std::int16_t current_on_ebus;
    std::uint8_t al_state;
    std::uint8_t error_flag;
    std::uint8_t sync_count;
    std::uint16_t sdo_count;
    char name[zmu::wire::kEcTextSize];
};

struct ec_domain_state_t {
    unsigned int working_counter;
    ec_wc_state_t wc_state;
};

struct ec_master_state_t {
    std::uint32_t slaves_responding;
    std::uint32_t al_states : 4;  // OR of the AL states of all slaves (INIT 1, PREOP 2, ...)
    std::uint32_t link_up : 1;
};

// ---- Master ------------------------------------------------------------------------------------

// Master `index` for exclusive use; null when there is none or it is in use.
ec_master_t* ecrt_request_master(unsigned int index);
void ecrt_release_master(ec_master_t* master);
// Callbacks around the master's own use of the network device (blocking SDO transfers before
// activation).
void ecrt_master_callbacks(ec_master_t* master, void (*request_cb)(void*),
                           void (*release_cb)(void*), void* cb_data);
ec_domain_t* ecrt_master_create_domain(ec_master_t* master);
// Information of the slave at ring position `position`; 0 or -EINVAL.
int ecrt_master_get_slave(ec_master_t* master, std::uint16_t position, ec_slave_info_t* info);
// The configuration of the slave at (alias, position) with the expected identity; null on an
// identity conflict with an existing configuration of that place.
ec_slave_config_t* ecrt_master_slave_config(ec_master_t* master, std::uint16_t alias,
                                            std::uint16_t position, std::uint32_t vendor_id,
                                            std::uint32_t product_code);
// Blocking CoE transfers; only before activation. 0, or a negative error with the abort code.
int ecrt_master_sdo_upload(ec_master_t* master, std::uint16_t position, std::uint16_t index,
                           std::uint8_t subindex, std::uint8_t* target, std::size_t target_size,
                           std::size_t* result_size, std::uint32_t* abort_code);
int ecrt_master_sdo_download(ec_master_t* master, std::uint16_t position, std::uint16_t index,
                             std::uint8_t subindex, const std::uint8_t* data, std::size_t size,
                             std::uint32_t* abort_code);
// DC set-up: start time in ns, 0, and the start time in cycles (start ns / cycles = the cycle).
int ecrt_master_setup_distributed_clock(ec_master_t* master, std::uint64_t start_ns,
                                        std::uint32_t reserved, std::uint64_t start_cycles);
int ecrt_master_activate(ec_master_t* master);
void ecrt_master_receive(ec_master_t* master);
int ecrt_master_send(ec_master_t* master);
void ecrt_master_state(const ec_master_t* master, ec_master_state_t* state);
void ecrt_master_application_time(ec_master_t* master, std::uint64_t app_time);
void ecrt_master_sync_reference_clock(ec_master_t* master);
void ecrt_master_sync_slave_clocks(ec_master_t* master);
void ecrt_master_sync_monitor_queue(ec_master_t* master);
// Upper estimate in ns of the time difference between the reference and the other clocks.
std::uint32_t ecrt_master_sync_monitor_process(ec_master_t* master);
void ecrt_master_systime_monitor_queue(ec_master_t* master);
// The reference clock's system time read by the last monitor datagram; 0 when none came back.
std::uint64_t ecrt_master_systime_monitor_process(ec_master_t* master);

// ---- Domains -----------------------------------------------------------------------------------

std::uint8_t* ecrt_domain_data(ec_domain_t* domain);
std::size_t ecrt_domain_size(const ec_domain_t* domain);
// Process data in memory of the caller (ecrt_domain_size bytes), given before activation.
int ecrt_domain_external_memory(ec_domain_t* domain, std::uint8_t* memory);
void ecrt_domain_process(ec_domain_t* domain);
void ecrt_domain_queue(ec_domain_t* domain);
void ecrt_domain_state(const ec_domain_t* domain, ec_domain_state_t* state);

// ---- Slave configurations ----------------------------------------------------------------------

// Sync managers with their PDO assignment and mapping; 0 or a negative error.
int ecrt_slave_config_pdos(ec_slave_config_t* sc, unsigned int n_syncs,
                           const ec_sync_info_t syncs[]);
// Registers a configured PDO entry in `domain`: its byte offset in the domain's data, or a
// negative error (-ENOENT: not in the configured PDOs; -EFAULT: not byte-aligned and no
// bit_position given). The first registration of a sync manager in a domain adds its FMMU.
int ecrt_slave_config_reg_pdo_entry(ec_slave_config_t* sc, std::uint16_t index,
                                    std::uint8_t subindex, ec_domain_t* domain,
                                    unsigned int* bit_position);
void ecrt_slave_config_dc(ec_slave_config_t* sc, std::uint16_t assign_activate,
                          std::uint32_t sync0_cycle, std::int32_t sync0_shift,
                          std::uint32_t sync1_cycle, std::int32_t sync1_shift);
// Start-up SDOs, downloaded in order on the way from PREOP to SAFEOP.
int ecrt_slave_config_sdo(ec_slave_config_t* sc, std::uint16_t index, std::uint8_t subindex,
                          const std::uint8_t* data, std::size_t size);
int ecrt_slave_config_sdo8(ec_slave_config_t* sc, std::uint16_t index, std::uint8_t subindex,
                           std::uint8_t value);
int ecrt_slave_config_sdo16(ec_slave_config_t* sc, std::uint16_t index, std::uint8_t subindex,
                            std::uint16_t value);
int ecrt_slave_config_sdo32(ec_slave_config_t* sc, std::uint16_t index, std::uint8_t subindex,
                            std::uint32_t value);
// Removes the configuration from its master again (its FMMUs stay counted nowhere).
void ec_slave_config_clear(ec_slave_config_t* sc);
// The identity the configuration expects (vendor id, product code).
void ec_slave_config_identity(const ec_slave_config_t* sc, std::uint32_t* vendor_id,
                              std::uint32_t* product_code);
// The process-data watchdog of the configuration (divider, intervals; 0 the slave's default) and
// whether its input and output PDOs may overlap in the image.
void ecrt_slave_config_watchdog(ec_slave_config_t* sc, std::uint16_t divider,
                                std::uint16_t intervals);
void ecrt_slave_config_overlapping_pdos(ec_slave_config_t* sc, std::uint8_t allow);
// What the master keeps of a configuration, for inspection.
struct ec_slave_config_info_t {
    std::uint16_t alias;
    std::uint16_t position;
    std::uint32_t vendor_id;
    std::uint32_t product_code;
    std::uint16_t watchdog_divider;
    std::uint16_t watchdog_intervals;
    std::uint8_t allow_overlapping_pdos;  // the flag byte after the watchdog intervals
    std::uint8_t used_fmmus;              // FMMUs of the configuration in all domains
    std::uint16_t dc_assign_activate;
};
void ec_slave_config_info(const ec_slave_config_t* sc, ec_slave_config_info_t* info);
// Ring position of the attached slave, -1 when none is attached.
int ec_slave_config_slave_position(const ec_slave_config_t* sc);
std::uint16_t ec_slave_config_position(const ec_slave_config_t* sc);

// ---- SDO and register requests (cyclic operation) ---------------------------------------------

ec_sdo_request_t* ecrt_slave_config_create_sdo_request(ec_slave_config_t* sc, std::uint16_t index,
                                                       std::uint8_t subindex, std::size_t size);
void ecrt_sdo_request_index(ec_sdo_request_t* req, std::uint16_t index, std::uint8_t subindex);
std::uint8_t* ecrt_sdo_request_data(ec_sdo_request_t* req);
std::size_t ecrt_sdo_request_data_size(const ec_sdo_request_t* req);
ec_request_state_t ecrt_sdo_request_state(const ec_sdo_request_t* req);
std::uint32_t ecrt_sdo_request_abort_code(const ec_sdo_request_t* req);
void ecrt_sdo_request_write(ec_sdo_request_t* req);
void ecrt_sdo_request_read(ec_sdo_request_t* req);
ec_reg_request_t* ecrt_slave_config_create_reg_request(ec_slave_config_t* sc, std::size_t size);
std::uint8_t* ecrt_reg_request_data(ec_reg_request_t* req);
ec_request_state_t ecrt_reg_request_state(const ec_reg_request_t* req);
void ecrt_reg_request_write(ec_reg_request_t* req, std::uint16_t address, std::size_t size);
void ecrt_reg_request_read(ec_reg_request_t* req, std::uint16_t address, std::size_t size);

// ---- Master internals the controller reads -------------------------------------------------

// Master `index` without requesting it (inspection); null when there is none.
ec_master_t* ec_master_attach(unsigned int index);
std::uint32_t ec_master_slave_count(const ec_master_t* master);
int ec_master_scan_busy(const ec_master_t* master);
int ec_master_build_revision(const ec_master_t* master);
void ec_master_request_rescan(ec_master_t* master);
// 1 once a bus rescan was requested, until the next bus is installed (its scan).
int ec_master_rescan_requested(const ec_master_t* master);
// Unlinks every queued datagram, marks it failed; the number removed.
int ec_master_dequeue_all_datagrams(ec_master_t* master);
// The ESC type, revision and build (registers 0x0000 to 0x0003) of the slave at `position` as
// the master read them when it scanned the bus: 0 or -EINVAL (no such slave).
int ec_master_slave_esc(ec_master_t* master, std::uint16_t position, std::uint8_t* type,
                        std::uint8_t* revision, std::uint16_t* build);
// The CoE detail of the slave's SII that allows PDO configuration, as the master keeps it in its
// slave information: 1 set, 0 clear, -EINVAL no such slave. The master writes a configured
// PDO mapping to the slave only while it is set. Set: 0 or -EINVAL.
int ec_master_slave_pdo_assignable(const ec_master_t* master, std::uint16_t position);
int ec_master_set_slave_pdo_assignable(ec_master_t* master, std::uint16_t position, int allowed);
// Debug output of the master: 0 off, 1 on: the kernel log gets a line for each AL state change
// the master asks of a slave, each error it acknowledges, each finished SDO request and each
// bus rescan request. 0 or -EINVAL.
int ec_master_debug_level(ec_master_t* master, int level);
int ec_master_get_debug_level(const ec_master_t* master);

// The master's query functions: the record's input fields select, the master fills the rest.
// 0 or a negative error number (the record then stays as handed in beyond its inputs).
int ec_master_ioctl_master(ec_master_t* m, zmu::wire::ec_ioctl_master_t* r);
int ec_master_ioctl_slave(ec_master_t* m, zmu::wire::ec_ioctl_slave_t* r);
int ec_master_ioctl_slave_sync(ec_master_t* m, zmu::wire::ec_ioctl_slave_sync_t* r);
int ec_master_ioctl_slave_sync_pdo(ec_master_t* m, zmu::wire::ec_ioctl_slave_sync_pdo_t* r);
int ec_master_ioctl_slave_sync_pdo_entry(ec_master_t* m,
                                         zmu::wire::ec_ioctl_slave_sync_pdo_entry_t* r);
int ec_master_ioctl_domain(ec_master_t* m, zmu::wire::ec_ioctl_domain_t* r);
int ec_master_ioctl_domain_fmmu(ec_master_t* m, zmu::wire::ec_ioctl_domain_fmmu_t* r);
// Copies the domain's data; refused (-EOVERFLOW) unless data_size is the domain's size.
int ec_master_ioctl_domain_data(ec_master_t* m, zmu::wire::ec_ioctl_domain_data_t* r);
int ec_master_ioctl_slave_state(ec_master_t* m, const zmu::wire::ec_ioctl_slave_state_t* r);

// ---- Network driver ------------------------------------------------------------------------

// Called right before the driver transmits a frame; tc35815_tx_frame() is that frame (Ethernet
// header included) while the hook runs, null otherwise.
extern void (*tc35815_send_now)();
std::uint8_t* tc35815_tx_frame();
