// Interrupt lines.
//
// Every requested line gets its own interrupt thread (a context), as on a
// real-time kernel: raise_irq() marks the line pending and wakes the thread,
// which runs the line's handlers in the order they were requested. Raises that
// come while the line is pending or disabled are merged into one. A raise of a
// line without handlers is dropped (a spurious interrupt).
//
// Any device (or test) drives a line with raise_irq(); threads outside the
// board reach it through Kernel::post() automatically.
#pragma once

#include <cstdint>

namespace zmu::board {

inline constexpr int kIrqLines = 64;

// The controller's lines.
inline constexpr int kIrqMailbox = 22;   // host doorbell (shared)
inline constexpr int kIrqSample = 26;    // TX49 timer 1
inline constexpr int kIrqWatchdog = 50;  // FPGA timer 0

enum IrqReturn { IRQ_NONE = 0, IRQ_HANDLED = 1 };
using IrqHandler = IrqReturn (*)(int irq, void* dev);

inline constexpr unsigned IRQF_SHARED = 0x80;

// 0, -EINVAL (bad line, no handler), -EBUSY (line taken and not shared by
// both requests). The thread's context kind and priority follow the line:
// 26 sample, 50 watchdog, 22 mailbox, any other Irq.
int request_irq(int irq, IrqHandler handler, unsigned flags, const char* name, void* dev);
// Removes the handler requested with `dev`; waits until a running handler
// has returned. The last free ends the line's thread.
void free_irq(int irq, void* dev);
// Nesting disable; disable_irq waits for a running handler (unless called by
// that handler). Raises while disabled stay pending until enabled.
void disable_irq(int irq);
void enable_irq(int irq);
bool irq_pending(int irq);
void raise_irq(int irq);

// How often a line's handlers ran, and the shortest and longest board time between the starts of
// two runs in a row: the line's real period (for the sample line, the sample period as the
// controller lives it). Counted since the kernel was made or the last reset_irq_stats.
struct IrqStats {
    uint64_t runs = 0;
    int64_t first_run_ns = 0;  // board time of the first and the last run counted
    int64_t last_run_ns = 0;
    int64_t min_interval_ns = 0;  // both 0 until the handlers ran twice
    int64_t max_interval_ns = 0;
};
IrqStats irq_stats(int irq);
void reset_irq_stats(int irq);

// The board interrupt controller's doorbell lines: line 1 is the host
// doorbell. An asserted line raises irq 22 while it is enabled; an assert
// while disabled is held until the line is enabled.
void zmu_ircir_enable_irq(int n);
void zmu_ircir_disable_irq(int n);
void zmu_ircir_assert(int n);

}  // namespace zmu::board
