// The run-time's interrupt handlers and their installation: the sample interrupt (line 26,
// TX49 timer 1) runs the sample cycle under zrmos_rt_mutex; the sample watchdog (line 50, FPGA
// timer 0) runs the watchdog entry; the mailbox interrupt (line 22, the host's doorbell) runs one
// host command under mxi_mutex. Also the report of a fatal floating-point exception.
#pragma once

#include <cstdint>

#include "ground/records.h"
#include "zmu/board/irq.h"

namespace zmu::runtime {

// The nesting depth `SampleIrqNesting`, the program status words and the host command in work
// `PCAPCommand` are records of the run-time (ground/records.h).

zmu::board::IrqReturn IrqT1Handler(int irq, void* dev);
zmu::board::IrqReturn IrqOptcTmrHandler(int irq, void* dev);
zmu::board::IrqReturn zqn_zmu_mxi_handle_interrupt(int irq, void* dev);

// Installs the sample interrupt and the sample watchdog (armed with 5000 µs); errors are logged.
void SetupHwInterrupt();
// Installs the mailbox interrupt and enables the doorbell line; 0 or the error.
int SetupHwInterruptMxi();
// Stops the sample timers and the watchdog, removes the three interrupts and clears their status.
void ClearHwInterrupt();

// True while the host has rung the command doorbell and the controller has not acknowledged it.
bool HostCommandWaiting();

// The fatal-exception report (refreshes the interface status first).
int zrmosExcpetionHandler(int code);
// Installs and removes the report of a floating-point exception in controller code: the die
// notifier `fpu_kdb_entry` logs "FP exception in kernel code (FCR31 = %08x)\n" and the
// fatal-exception report from an ordinary context, then the exception goes on.
void InstallZrMosExceptionHandlers();
void DeinstallZrMosExceptionHandlers();

// Longest time a host command waits for a posted special command or a drive-state request to be
// taken over by the sample cycle before it is refused.
inline constexpr std::int64_t kCommandHoldOffLimitNs = 5'000'000'000;

}  // namespace zmu::runtime
