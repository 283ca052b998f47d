// The EtherCAT use of the controller as the run-time and the axis controllers call it: master
// start and stop, the per-sample process-data halves, the drive and terminal position routines,
// the drive's loop and output operations, the control object, and the master's queries behind
// the host's EtherCAT commands and system variables.
//
// The master cycle (ethercat_master.cpp) owns the one connection to EtherCAT master 0: start and
// stop, the input and output steps of every sample, the supervision of working counters and
// distributed clocks with the state word (gcncp byte 468), and the master's queries. The slave
// configuration (ethercat_config.cpp) looks every slave up in the device table and runs its
// configure function (ecdevices.cpp, ecvendors.cpp, ecencoders.cpp). The DS402 drive layer
// (ds402.cpp, ds402_io.cpp) runs the drives of the axes on the tables of
// zmu/ecmaster/ecdrive.h; the sample cycle reads their positions in and writes their
// set-points out, which the axis controllers compute (the CSP filter among them).
#pragma once

#include <cstdint>
#include <string>

#include "zmu/board/sync.h"
#include "zmu/board/window.h"
#include "zmu/ethercat/ecrt.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/zmustatus.h"
#include "zmu/board/sync.h"

namespace zmu::motion {
class Drive;
}  // namespace zmu::motion

namespace zmu::ecmaster {

// ---- Binding ----------------------------------------------------------------------------------

// What the master cycle needs of the run-time; bound once at module load. The controller's
// shared records it works on (the common task parameters with the state word at byte 468, the
// sample cycle's global record with the sample time, counter and process images, the axis
// records with their count and system data, the status block with the sample cycle's state) and
// the sample cycle's lock are the axis controllers' (zmu/motion/ctrlr.h: CtrlrRecordsOf,
// CtrlrServicesOf): bound there once, read from there.
struct EcRecords {
    // The board window: the process images live there so that SysGlobal can point at them.
    zmu::board::WindowAllocator* window = nullptr;
    const int* display_error = nullptr;  // ec_display_error: log drive error codes
    // The slave configuration pass of the start; null: ec_slaves_configure.
    int (*SlavesConfigure)(ec_master_t*, ec_domain_t**) = nullptr;
};

// What the master cycle calls of the run-time above it; bound once at module load. A null entry
// is skipped.
struct EcServices {
    // The whole controller reset (the master's stop leaves every axis reset), inside the caller's
    // floating-point section; false when the reset could not allocate what it needs.
    bool (*ControllerReset)() = nullptr;
};

void EcAttach(const EcRecords& records, const EcServices& services);
// The records alone: the services stay as they were bound.
void EcAttach(const EcRecords& records);
const EcRecords& EcRecordsOf();
const EcServices& EcServicesOf();

// ---- Master and process data ------------------------------------------------------------------

inline constexpr int EC_ZRMOS_DOMAIN_INPUT = 0;
inline constexpr int EC_ZRMOS_DOMAIN_OUTPUT = 1;
inline constexpr int kEcDomains = 10;

// State-word bits.
inline constexpr std::int32_t kEcStateInputWc = 0x1;
inline constexpr std::int32_t kEcStateOutputWc = 0x2;
inline constexpr std::int32_t kEcStateNoDc = 0x4;
inline constexpr std::int32_t kEcStateNotRunning = 0x10000;

// The EtherCAT option: a board has it when it carries a master (the simulated board: a bus was
// given with `zmuboard --ecbus`). A board without it starts no master and keeps the state word
// 0 (no EtherCAT error, no event 7); the host's attach to master 0 answers 0 there.
bool ec_option_present();
// 0 started; -16 master 0 could not be requested; -1 a later step failed.
int ec_master_start();
int ec_master_stop();
// Counts the master's starts and stops: a request made to the master under another count
// belongs to no master (the objects and their request pool forget it).
std::uint32_t EcMasterEpoch();
void ec_process_inputs();
// The master's send result.
int ec_process_outputs();
// Stores a distributed-clock resync request (1 after a controller reset, 2 after every tenth
// sample-watchdog time-out); any non-zero value starts a resync at the next output step.
void ec_request_dc_resync(std::int32_t request);
// The most recent request not yet consumed (0 none).
std::int32_t ec_pending_dc_resync();
void ec_set_dc_deviation_low_percent(double percent);
void ec_set_dc_deviation_high_percent(double percent);
void ec_set_wc_dc_stable_time(double seconds);
std::uint32_t ec_get_dc_deviation();
void ec_set_max_domain_wcerrs(std::uint32_t n);
void check_domain_state(int domain);
// Unlinks every queued datagram of the master; the number removed.
int ec_dequeue_all_datagrams();
// The master's lock callbacks (take and give back the master semaphore).
void request_lock_callback(void* data);
void release_lock_callback(void* data);
// The network driver's send hook: writes the corrected application time into the frame.
void tc35815_send_now_callback();

// The cycle's variables, for the supervision's tests and the status tree.
struct EcProcess {
    std::int32_t ready;
    std::uint32_t cycleNS;
    std::uint64_t dcTime;
    std::int32_t dc_resync_sm;
    std::uint32_t dc_deviation;
    std::int32_t tolerance_ns, low_ns, high_ns;
    std::int32_t wc_min_good_cycles, wc_wait_cycles;
    std::uint32_t max_domain_wcerrs;
    std::uint32_t domain_wcerrs[2];
    std::int32_t TimeOut;
    std::int32_t counter;
};
EcProcess ec_process_snapshot();
ec_master_t* ec_process_master();

// The process image of domain 0 (inputs) or 1 (outputs) while the cycle runs; empty otherwise.
struct EcImage {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};
EcImage ec_process_image(int domain);
// Held by the master cycle while it exchanges the images with the bus, runs the drive steps and
// steps the master's requests; process-data accesses and request hand-overs from task and host
// context take it for a few copies.
zmu::board::Mutex& ec_process_lock();
// The state word (gcncp byte 468); 0x10007 (not running, both domains faulted) before the attach.
std::int32_t ec_process_state_word();

// The slave configuration (one pass over the bus at the start): every slave looked up in the
// device table, configured by its row and recorded in the slave information table; 0 or the
// master's error.
int ec_slaves_configure(ec_master_t* master, ec_domain_t** domains);
// The DS402 drive layer's per-sample steps (the drive state machines, then their process data).
void ec_ds402_sm_cyclic();
void ec_ds402_io_cyclic();
std::uint32_t getEL5001Value();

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

// The drive's part of the axis controller: the output word `mcp` out to the drive and the loop
// changes. `caller_holds_lock` non-zero: the caller holds zrmos_rt_mutex.
void ec_ds402_update_mcp(zmu::wire::GdC* axis);
void ec_ds402_open_loop(zmu::wire::GdC* axis, int caller_holds_lock);
void ec_ds402_close_loop(zmu::wire::GdC* axis);
// The DS402 layer as the axis controllers' drive (zmu/motion/drive.h): position in
// (ec_ds402_read_rp), set-point out (ec_ds402_update_mcp), open and close the loop. One object
// serves every axis; ec_ds402_register_drives registers it on every axis record (the run-time's
// binding at module load). It lives as long as the module and stays registered.
zmu::motion::Drive& ec_ds402_drive();
void ec_ds402_register_drives();
// The name of the axis's drive for the status tree, as a text of its own for every caller.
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
static_assert(kEcMasterRecord == sizeof(zmu::wire::ec_ioctl_master_t));
static_assert(kEcSlaveRecord == sizeof(zmu::wire::ec_ioctl_slave_t));
static_assert(kEcSyncRecord == sizeof(zmu::wire::ec_ioctl_slave_sync_t));
static_assert(kEcPdoRecord == sizeof(zmu::wire::ec_ioctl_slave_sync_pdo_t));
static_assert(kEcPdoEntryRecord == sizeof(zmu::wire::ec_ioctl_slave_sync_pdo_entry_t));
static_assert(kEcDomainRecord == sizeof(zmu::wire::ec_ioctl_domain_t));
static_assert(kEcFmmuRecord == sizeof(zmu::wire::ec_ioctl_domain_fmmu_t));
static_assert(kEcSlaveStateRecord == sizeof(zmu::wire::ec_ioctl_slave_state_t));

// A handle of master `master` taken without requesting it, from this controller's registry of
// handles; 0 when there is no such master. The queries act on no other value (-ENODEV).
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
// The slave's name into 64 bytes; 0 or -1.
std::int32_t getSlaveName(std::uint32_t slave, char* name);
std::uint32_t getSlaveCount();
std::int32_t getScanBusy();
// The error-code word of the slave's drive, -1 when there is no such slave.
std::int32_t getECErrorCode(std::int32_t slave);
// Switches the debug output of the master (level 1 on, anything else off) by calling the master
// directly; 0, or -12 when there is no master.
std::int32_t setDebugLevel(std::int32_t level);
// Sets up the drive entries of the simulated EtherCAT axes from their system data.
void ec_ds402_setup_simulation();
// The master starts: until the bus has first run with complete working counters, a bound drive
// that is not yet reachable is on its way up, not lost (no lost cycles, no output reset).
void ec_ds402_bus_starting();

}  // namespace zmu::ecmaster
