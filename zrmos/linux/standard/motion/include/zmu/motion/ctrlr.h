// The axis controllers: unit factors, output limits, spooler memory, initialisation and reset,
// the position loop, the standard filters and the electronic gear.
//
// Every axis has a controller: its fields in the shared per-axis record GdC, its system data
// AXISCOM, and the controller state the host never reads (CtrlrAxis below). The sample cycle
// calls CTRLRPids once per sample; command and task contexts call the set-up, loop and
// synchronisation functions. Internal units: encoder increments, increments per sample, per
// sample squared and per sample cubed.
//
// The records live where the run-time puts them (GdC and SysGlobal in the board window, gcncp,
// tosinfos and the system data in module memory); CtrlrAttach tells this library where they are
// and which few services of the run-time to call (motor types, boot keys, the internal-error
// report, the lock of the sample cycle). These records and services are bound here once for the
// whole controller: the libraries above (EtherCAT master, tasks) read them through
// CtrlrRecordsOf and CtrlrServicesOf. The whole controller reset is the run-time's: it
// initialises its records and then calls CTRLRReset, this library's part of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "zmu/wire/axiscom.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/tosinfos.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::board {
class Mutex;
}

namespace zmu::motion {

using wire::AXISCOM;
using wire::GdC;
using wire::unitval;

// Axis records the controllers own: 26 real axes (the controller has no virtual axes).
inline constexpr int kAxisRecords = wire::kMaxAxes;

// ---------------------------------------------------------------------------------------------
// Records and services

struct CtrlrRecords {
    wire::SysGlobal* sysglobal = nullptr;
    wire::GdC* gdc = nullptr;  // kAxisRecords records, inside the board window
    wire::gcncp* cncp = nullptr;
    wire::tosinfos* osinfo = nullptr;
    wire::AXISCOM* axiscom = nullptr;  // kAxisRecords records of per-axis system data
    // Motor-type option byte per axis (kAxisRecords), rebuilt by the motor-type update; bit 0
    // selects the friction mode of the servo filter. Null: no options.
    const std::uint8_t* motortypeoptions = nullptr;
    // The status block of the board window (sample cycle's state, sample count, memory totals).
    // The axis controllers do not read it; it is bound with the other shared records for the
    // libraries above.
    wire::ZmuStatus* status = nullptr;
};

// The axis argument of an internal-error report that concerns no particular axis.
inline constexpr std::int32_t kProcStopNoAxis = -1;

// Boot-key values copied into an axis at every initialisation.
struct AxisBootKeys {
    std::int32_t recsrc1 = 0;     // "GraphDispRealDefault"
    std::int32_t recsrc2 = 0;     // "GraphDispDesiredDefault"
    double tverz = 0.0;           // "Tverz"
    double tverzf = 0.0;          // "Tverzf"
    std::int32_t ecinp = -1;      // "ECINP"
    std::int32_t ecinptype = 0;   // "ECINPTYPE", read only when ecinp >= 0
    std::int32_t ecout = -1;      // "ECOUT"
    std::int32_t ecouttype = 0;   // "ECOUTTYPE", read only when ecout >= 0
    std::int32_t ecioadd = 0;     // "ECIOADD"
    std::int32_t ecdrivempe = 0;  // "ECDRIVEMPE"
    std::int32_t mpedelay = -1;   // "MPEDELAY"
};

// What the axis controllers need of the run-time below them, bound at module load. An entry left
// null takes its default (CtrlrDefaultServices), so that no call site needs a null check: the
// defaults answer as a run-time without that part would. The record initialisation, the LEDs,
// the encoder table, the watchdogs and the pending list are not here: the run-time runs them
// itself around this library's reset (CTRLRReset).
struct CtrlrServices {
    // The motor type of the axis and what follows from it (position source, drive link), at the
    // first initialisation of its record. Default: the motor type stays as written.
    void (*UpdateMotorType)(GdC& axis, int locked) = nullptr;
    // Stops the module (a spooler block could not be allocated). Default: nothing.
    void (*ZRMOSTerminate)(int code) = nullptr;
    // Logs an internal error and goes on; `axis` is the index of the axis it concerns, or
    // kProcStopNoAxis. Default: nothing.
    void (*ProcStop_)(int code, std::int32_t axis) = nullptr;
    // A sample interrupt is pending. Default: none is.
    int (*InterruptActive)() = nullptr;
    // The verbose flag of the module (ZRMOSVerbose). Default: a flag that stays 0.
    const int* verbose = nullptr;
    // zrmos_rt_mutex; null (also by default): nothing else runs the sample cycle, no lock.
    board::Mutex* rt_mutex = nullptr;
    // Per-axis boot keys. Default: every key its value for a missing key.
    AxisBootKeys (*AxisBootKeysOf)(int axis) = nullptr;
};

// The defaults of every entry (rt_mutex stays null).
CtrlrServices CtrlrDefaultServices();

// Tells the library where the records are and what to call; clears the controller state of
// every axis. Call once before anything else (and again to switch, e.g. between tests).
void CtrlrAttach(const CtrlrRecords& records, const CtrlrServices& services);
const CtrlrRecords& CtrlrRecordsOf();
const CtrlrServices& CtrlrServicesOf();
// The number of axes the controller runs: `count` of the bound tosinfos, limited to the axis
// records; 0 while no tosinfos are bound.
int CtrlrAxisCount();

// ---------------------------------------------------------------------------------------------
// Controller state the host never reads

struct CtrlrAxis {
    // Filter coefficients (UpdateStdFilter).
    float kpf = 0, ia = 0, ib0 = 0, ib1 = 0;  // proportional and trapezoidal integral
    float da = 0, db0 = 0, db1 = 0;           // filtered derivative
    double ffa = 0, ffb0 = 0, ffb1 = 0;       // feed-forward
    double spa = 0, spb0 = 0, spb1 = 0;       // set-point filter
    bool ffon = false, spfon = false;

    // Filter terms: this sample's and the previous ones.
    float perrprev = 0, perrprev2 = 0;
    float pterm = 0, ptermprev = 0;
    float dterm = 0, dtermprev = 0;
    float ctrlout = 0;              // P + I + D before feed-forward
    double vffnow = 0, affnow = 0;  // set-point velocity times override, and its change
    double ffterm = 0, fftermprev = 0;
    double ffgearvel = 0;  // gear velocity of the previous sample

    // Backlash: the set-point step that switches side, and the offset applied now.
    double backlashth = 0, backlashoffs = 0;
    // The backlash offset of the drive's target of a CSP axis (StdFilterCSP).
    double cspbacklash = 0;

    // Integral management and friction mode.
    std::uint32_t iopt = 0;  // 0x1 manage in motion (0x2 weight, 0x4 band, 0x8 freeze);
                             // 0x100 manage at standstill (0x200 weight, 0x400 band, 0x800 freeze)
    double iband = 0;        // error band of the integral management
    double ilimit = 0;       // integral limit in volts (0: none)
    float dither = 0;        // friction mode: dither amplitude, sign alternating every sample

    double deadband = 0;  // dead-band word of the filter output: 1e-10 from every initialisation

    std::int32_t stpdelay = 0;     // stepper set-point delay in half samples (1 to 20)
    double tverz = 0, tverzf = 0;  // filter delays from the boot keys "Tverz", "Tverzf" (s)
    double effradius = 1.0;        // rotary axis: L(gear unit); otherwise 1.0

    std::int32_t spoolused = 0, spoolsize = 0;  // spooler bytes in use and spooler size

    // Set-points at which the hardware limit events were latched, in the order of `lstommask`
    // (left TOM, right TOM, left SMA, right SMA, left SMD, right SMD).
    double lsstop[6]{};

    // Recording units: position, velocity and acceleration records.
    unitval recpos{}, recvel{}, recacc{};

    // The two message words: the message buffer of SysGlobal, copied at every initialisation.
    wire::Ref32<char> msgstr[2]{};
};

// The controller state of axis `axis` (0..kAxisRecords-1).
CtrlrAxis& CtrlrAxisOf(int axis);

// ---------------------------------------------------------------------------------------------
// Unit factors and outputs

// Unit-value records of GdC whose layout names only their `incr` member (the factor the host
// divides by); the record begins 8 bytes before it.
namespace gdcrec {
inline constexpr std::size_t kRp = 872;         // rp (incr: rpfactor)
inline constexpr std::size_t kRpDisplay = 896;  // rp in the display unit (rpfactor2)
inline constexpr std::size_t kDp = 920;         // dp (dpfactor)
inline constexpr std::size_t kDpDisplay = 944;  // dp in the display unit (dpdfactor)
inline constexpr std::size_t kTp = 968;         // tp (tpfactor)
inline constexpr std::size_t kTpDisplay = 992;  // tp in the display unit (tpdfactor)
inline constexpr std::size_t kLp = 1016;        // the fourth axis-unit record (lpfactor)
inline constexpr std::size_t kMetre = 1040;     // increments per metre
inline constexpr std::size_t kRev = 1064;       // increments per revolution (modrange)
inline constexpr std::size_t kCounts = 1088;    // increments per count
inline constexpr std::size_t kDv = 1136;        // dv (dvfactor)
inline constexpr std::size_t kRv = 1160;        // rv (rvfactor)
inline constexpr std::size_t kJerk = 1344;      // jerk (incr: jerk)
}  // namespace gdcrec

// The unit tables of SysGlobal that every conversion reads: `unitfactor` (slit multipliers of
// indices 0 and 1, length factors L(u) = unitfactor[2 + u]) and the time factors of the sample
// time `sampletime` (seconds, minutes, samples; with squares and cubes). The record
// initialisation of every reset fills them.
void SetUnitTables(wire::SysGlobal& sg);

unitval LoadUnitRecord(const GdC& g, std::size_t offset);
void StoreUnitRecord(GdC& g, std::size_t offset, const unitval& r);

// Fill r.incr from r.val and its units (position, velocity, acceleration, jerk).
void CalcPosFactor(GdC& g, AXISCOM& ac, unitval& r);
void CalcVelFactor(GdC& g, AXISCOM& ac, unitval& r);
void CalcAccFactor(GdC& g, AXISCOM& ac, unitval& r);
void CalcJerkFactor(GdC& g, AXISCOM& ac, unitval& r);
// Every unit-value record of the axis, in the fixed order.
void CalcFactors(GdC& g, AXISCOM& ac);
// Output limits and compensation in output-stage units, shortest pulse periods.
void UpDateDAPORT(GdC& g, AXISCOM& ac);
// Complete set-up from system data (axis command 146): unit records, input and limit masks,
// limits in increments, output limits.
void SetUpAxisFromSystemData(GdC& g, AXISCOM& ac);

// ---------------------------------------------------------------------------------------------
// Spooler memory and small shared services

// Spooler size of each axis in bytes (boot key "MSM", per axis "MSM%i"; default 200000).
extern std::array<std::int32_t, kAxisRecords> DefaultMSM;
inline constexpr std::int32_t kDefaultSpoolerSize = 200000;
// Bytes allocated beyond the spooler size so that no element is split at the wrap point.
inline constexpr std::int32_t kSpoolerTail = 11000;
// Reads the spooler size of `axis` from the boot keys into DefaultMSM.
void ReadDefaultMSM(int axis);

void ClearSpooler(GdC& g, int mode);
void ClearEventErrs();
// Rebuilds the seven event flags of gcncp from the status words of the configured axes.
void CTRLRUpdateEventErrs();
void UpdateCacheRtDatas(GdC& g);
// Set or wait for the sync bits of a list of axes (each entry: axis index in bits 0..23).
void CTRLRSetSyncSema(int n, const std::int32_t* axes);
void CTRLRWaitSyncSema(int n, const std::int32_t* axes);
// A wait gives up when the sample count has not moved for this long (board time).
inline constexpr std::int64_t kSyncWaitStallNs = 200'000'000;

// One sample of a geometric-sum axis.
void SumGeoAdd(GdC& g);

// ---------------------------------------------------------------------------------------------
// Axis commands

// A numbered axis command for one axis (mailbox or task context, mxi_mutex held): unit
// conversions of single records (2 to 6, 87 to 95, 118), all factors (97, 2053), set-up from
// system data (146), filter update (0), close loop (31, 2004), open loop (32), commands posted to
// the profile generator (35, 53 while closed, 54, 55, 83 with the override), latch re-arm (251),
// 253 nothing. Any other code reports internal error 301.
void CTRLRCmd_as(std::int32_t code, std::int32_t axis);
// True for a code CTRLRCmd_as knows.
bool IsAxisCommand(std::int32_t code);
// Position recording (132 one axis, 142 an axis of a list; `record` is the recording record:
// double delay, double end, int32 position unit, int32 time unit). 132 starts at once; 142 starts
// in the sample the profile generator takes the posted command, so that the axes of a list start
// together.
void CTRLRlpr_as(std::int32_t code, std::int32_t axis, const std::byte* record);
// The state of a recording as the host reads it: effective start and end time and the two units.
struct RecordingHeader {
    double start;
    double end;
    std::int32_t unit;
    std::int32_t timeunit;
};
static_assert(sizeof(RecordingHeader) == 24);
// Entries of each recording table.
inline constexpr int kRecordingEntries = 1000;
// The header of the axis's recording and its table for `code` (133 real side, 134 desired
// side, 2048 output; any other code or axis: none).
const double* CTRLRrdl_as(std::int32_t code, std::int32_t axis, RecordingHeader* header);
// Open-loop step output: `record` is the 20-byte record of wire::OpenLoopStepRecord (axis,
// seconds, value). Only for the motor types of the group kOpenLoopStep and only while the loop
// is open (otherwise nothing happens): direct mode, then one element that the profile generator
// plays (the value in output units for the duration in samples).
void CTRLRolsr(const std::byte* record);
// Increments per metre (unit 2), per revolution (3) or per count (6) of the axis; any other
// unit reports internal error 302 and gives 1.0.
double CTRLRGetFactorQC_as(std::int32_t axis, std::int32_t unit);
// Direct mode of one axis (spooler emptied, set-point held as the target), under zrmos_rt_mutex.
void CTRLRswitch_to_direct_mode_as(std::int32_t axis);
// Periodic latch every `period` samples (0 or less: off).
void CTRLRlps_as(std::int32_t axis, std::int32_t period);

// ---------------------------------------------------------------------------------------------
// Loop state

// Opens the loop: reason 0 from outside the sample cycle, 1 from inside or in an emergency.
void OpenLoop(GdC& g, AXISCOM& ac, int reason);
// Closes the loop (axis command 31; 2004 keeps the present velocity).
void CloseLoop(GdC& g, AXISCOM& ac, int code);
// Set home position (special command of the sample cycle): the axis's position becomes
// `position` without motion; software limits are supervised from now on.
void CTRLRShp_as(int axis, double position);
void ctrlrOL(GdC& g);
void OL_fromHP(int reason, int axis);

// ---------------------------------------------------------------------------------------------
// Initialisation and reset

// The axis controllers' part of the controller reset, run by the run-time after it has
// initialised its records (SysGlobal, GdC, gcncp): clears the event flags and alarm masks and
// initialises every axis record; the first run allocates the spooler blocks, and calls
// `allocated` (when given) after each block, one per axis, so that the caller can keep its
// watchdogs alive through the allocation. False when a spooler block could not be allocated
// (ZRMOSTerminate has been called).
bool CTRLRReset(void (*allocated)() = nullptr);
void CTRLRInit_as(int axis);
// Initialises the configured axes and clears the sync word (the caller clears what it keeps
// pending for the axes).
void CTRLRInit();
void CTRLRFreeMemory();
// Whether the next CTRLRReset is the first one (spooler allocation).
bool CtrlrFirstReset();

// ---------------------------------------------------------------------------------------------
// Position loop and filters

void CTRLRPids();

void UpdateStdFilter(GdC& g, AXISCOM& ac);
double ClearStdFilter(GdC& g, AXISCOM& ac);
void CloseLoopStdFilter(GdC& g, AXISCOM& ac);
void ShpStdFilter(GdC& g, AXISCOM& ac);
void StdFilterSERVO(GdC& g, AXISCOM& ac);
void StdFilterSTEPPER(GdC& g, AXISCOM& ac);
double VgWerteStdFilter(GdC& g);
void StopControl(GdC& g, AXISCOM& ac, int* limit, int* integrate, float* weight);
void MoveControl(GdC& g, AXISCOM& ac, int* limit, int* integrate, float* weight);
void GearTotal(GdC& g, double* pos, double* vel, double* acc, int mode);
double GetStpSollPosVerz(GdC& g);

}  // namespace zmu::motion
