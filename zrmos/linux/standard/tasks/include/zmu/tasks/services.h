// What the task library needs of the rest of the controller, and where its records are.
//
// The program tasks reach the machine functions (LEDs, the interrupt line to the host, task
// control), the system variables by number, the spooler start of the axis controllers and a few
// services of the run-time (low-speed timer, axis count, boot keys, stop sequence). They call
// them through this table so that the library and its tests link without the run-time, which
// binds the table once at module load (TaskAttach), before NCInit.
#pragma once

#include <cstdint>

#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::tasks {

// The records the tasks read and write besides their own: the common task parameters `gcncp`
// (module memory), the mailbox with the CI and CD variables, the status block and the axis
// records (board window).
struct TaskRecords {
    wire::gcncp* cncp = nullptr;
    wire::MxiDev* mxidev = nullptr;
    wire::ZmuStatus* status = nullptr;
    // The run-time's pointer to the axis records GdC[0] .. GdC[AxisCount() - 1] (it may be set
    // after binding); null: no axis records (the synchronisation resource refuses).
    wire::GdC* const* axes = nullptr;
};

// Status of the indexed system-variable functions (MFaqrIntNdx ... MFaqwDoubleNdx); any other
// value is another failure.
enum IndexedStatus : std::int32_t {
    kNdxOk = 0,
    kNdxUnknownNumber = 1,
    kNdxUnknownIndex = 2,
};

struct TaskServices {
    // Machine functions: v = 1 darkens an LED (drops the line to the host), reads give 1 while
    // dark (dropped); task control codes 57 to 60, 209 to 213 and 2052.
    void (*MFWrLedRd)(std::int32_t v) = nullptr;
    void (*MFWrLedYl)(std::int32_t v) = nullptr;
    void (*MFWrLedGn)(std::int32_t v) = nullptr;
    void (*MFWrIrqPc)(std::int32_t v) = nullptr;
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

    // Axis controllers: start the spooled motion of the listed axes (task command 2052 and the
    // spooler-start instructions).
    void (*MFssms)(std::int32_t n, const std::int32_t* axes) = nullptr;
    // Jogs of the axis control (the motion instructions): n axes (checked by the interpreter),
    // one value per axis where there are values. Unbound ones stop the task (error 4, logged).
    std::int32_t (*MFjr)(std::int32_t n, const std::int32_t* axes, const double* values) = nullptr;
    std::int32_t (*MFja)(std::int32_t n, const std::int32_t* axes, const double* values) = nullptr;
    std::int32_t (*MFjhi)(std::int32_t n, const std::int32_t* axes, const double* values) = nullptr;
    std::int32_t (*MFjhl)(std::int32_t n, const std::int32_t* axes) = nullptr;
    std::int32_t (*MFjhr)(std::int32_t n, const std::int32_t* axes) = nullptr;
    std::int32_t (*MFjs)(std::int32_t n, const std::int32_t* axes) = nullptr;
    std::uint32_t (*MFaccstop)(std::int32_t n, const std::int32_t* axes) = nullptr;

    // Run-time: the low-speed timer in µs, the configured axis count, the integer value of the
    // boot key `name` followed by `index` (0 when absent), the stop sequence, the verbose flag.
    const double* timer_low_speed = nullptr;
    int (*AxisCount)() = nullptr;
    std::uint32_t (*BootKeyIndexNumber)(const char* name, int index) = nullptr;
    void (*ZRMOSTerminate)(int reason) = nullptr;
    const int* verbose = nullptr;
};

// Binds the records and services (module load, and tests between their worlds).
void TaskAttach(const TaskRecords& records, const TaskServices& services);
const TaskRecords& TaskRecordsOf();
const TaskServices& TaskServicesOf();

}  // namespace zmu::tasks
