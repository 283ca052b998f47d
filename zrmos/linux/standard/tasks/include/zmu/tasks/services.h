// What the task library needs of the rest of the controller, and where its records are.
//
// The program tasks reach the machine functions (LEDs, the interrupt line to the host, task
// control), the system variables by number, the axis functions of the run-time (resets and set
// positions through its pending list, the wait for a sample) and a few services of the run-time
// (low-speed timer, boot keys). They call them through this table so that the library and its
// tests link without the run-time, which binds the table once at module load (TaskAttach),
// before NCInit. The axis controllers (zmu_motion and its list forms zmu_motion_lists, libraries
// below this one) are called directly: jogs, path moves, spooler functions, axis commands, the
// override ramp, the zero offset, the position recordings, the cut-velocity check, the spline
// pool and the contour's pending segment. The controller's shared records (the common task
// parameters `gcncp`, the sample cycle's global record, the axis records and their count, the
// status block) and the run-time's stop sequence, verbose flag and sample-cycle lock are bound
// once, into the axis controllers' tables: the task library reads them there
// (zmu/motion/ctrlr.h: CtrlrRecordsOf, CtrlrServicesOf).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/mxidev.h"

namespace zmu::tasks {

// The records the tasks read and write that only the run-time and the tasks share: the mailbox
// with the CI and CD variables (board window) and two words of the run-time.
struct TaskRecords {
    wire::MxiDev* mxidev = nullptr;
    // The value of D/A channel 4 of the board's converter; null: its resource is refused. (The
    // look-ahead's reduction words are the axis controllers': zmu/motion/profile.h.)
    std::int16_t* dac_channel4 = nullptr;
    // The kernel's progress word shown by a fatal-exception report; null: not traced.
    std::uint32_t* prog_status_low = nullptr;
};

// Status of the indexed system-variable functions (MFaqrIntNdx ... MFaqwDoubleNdx); any other
// value is another failure.
enum IndexedStatus : std::int32_t {
    kNdxOk = 0,
    kNdxUnknownNumber = 1,
    kNdxUnknownIndex = 2,
};

struct TaskServices {
    // Machine functions: v = 1 darkens an LED, reads give 1 while dark (the line to the host: 1
    // while dropped; it is dropped through the profile generator's table, zmu/motion/profile.h,
    // where the run-time binds it once); task control codes 57 to 60, 209 to 213 and 2052.
    void (*MFWrLedRd)(std::int32_t v) = nullptr;
    void (*MFWrLedYl)(std::int32_t v) = nullptr;
    void (*MFWrLedGn)(std::int32_t v) = nullptr;
    std::int32_t (*MFRdLedRd)() = nullptr;
    std::int32_t (*MFRdLedYl)() = nullptr;
    std::int32_t (*MFRdLedGn)() = nullptr;
    std::int32_t (*MFRdIrqPc)() = nullptr;
    std::int32_t (*MFCncTaskControl)(std::int32_t code, std::int32_t task) = nullptr;

    // System variables by number (axis qualifiers, bit variables, indexed variables).
    double (*MFaqrDouble)(std::int32_t number, std::int32_t axis) = nullptr;
    std::int32_t (*MFaqrInt)(std::int32_t number, std::int32_t axis) = nullptr;
    std::int32_t (*MFaqrBool)(std::int32_t number, std::int32_t axis, std::int32_t bit) = nullptr;
    void (*MFaqwDouble)(std::int32_t number, std::int32_t axis, double value) = nullptr;
    void (*MFaqwInt)(std::int32_t number, std::int32_t axis, std::int32_t value) = nullptr;
    void (*MFaqwBool)(std::int32_t number, std::int32_t axis, std::int32_t bit,
                      std::int32_t value) = nullptr;
    std::int32_t (*MFaqrIntNdx)(std::int32_t number, std::int32_t index, std::int32_t axis,
                                std::int32_t* result) = nullptr;
    std::int32_t (*MFaqwIntNdx)(std::int32_t number, std::int32_t index, std::int32_t axis,
                                std::int32_t value) = nullptr;
    std::int32_t (*MFaqrDoubleNdx)(std::int32_t number, std::int32_t index, std::int32_t axis,
                                   double* result) = nullptr;
    std::int32_t (*MFaqwDoubleNdx)(std::int32_t number, std::int32_t index, std::int32_t axis,
                                   double value) = nullptr;

    // Axis resets through the pending list; system reset.
    void (*MFraFromQPL)(std::int32_t n, const std::int32_t* axes) = nullptr;
    void (*MFrs)() = nullptr;
    // Set positions: MFshpFromQPL keeps the position of one axis as its pending value; then
    // MFshpPendingFromQPL hands the listed axes over: the last one to the sample cycle at once,
    // the others one per task-timer tick.
    void (*MFshpFromQPL)(std::int32_t axis, double position) = nullptr;
    void (*MFshpPendingFromQPL)(std::int32_t n, const std::int32_t* axes) = nullptr;
    // Returns after the next sample.
    int (*WaitForSample)() = nullptr;

    // Board outputs that resources write: the index of analog-output table `table` (the index,
    // or -1 when it is not a loaded table), and one serial-bus D/A output (0 to 11). Unbound:
    // the resources are refused.
    std::int32_t (*SetTableIndexToAoTables)(std::int32_t table, std::int32_t index) = nullptr;
    void (*sdi_write_mcp)(int output, std::uint16_t value) = nullptr;

    // Run-time: the low-speed timer in µs, the integer value of the boot key `name` followed by
    // `index` (0 when absent).
    const double* timer_low_speed = nullptr;
    std::uint32_t (*BootKeyIndexNumber)(const char* name, int index) = nullptr;
};

// Binds the records and services (module load, and tests between their worlds).
void TaskAttach(const TaskRecords& records, const TaskServices& services);
const TaskRecords& TaskRecordsOf();
const TaskServices& TaskServicesOf();

}  // namespace zmu::tasks
