// The controller's timers: the TX49 processor timers (timer 1 is the sample
// timer behind interrupt line 26) and the FPGA timers (timer 0 is the sample
// watchdog behind line 50).
//
// The TX49 timers are reached at their board addresses through the board's
// address map; the FPGA timers through the windows FlexTMR_0..2 that the
// board-device set-up binds.
#pragma once

#include <cstdint>

#include "zmu/board/regblock.h"

namespace zmu::runtime {

// The TX49's PIO flag words (host line, doorbell) at their board address.
inline constexpr std::uint32_t kTx49PioFlags = 0xFF1FF500;

// Windows of the TX49 timers 0 to 2 and of the PIO flag words. The task timer asks for timer 1's
// status and the doorbell after every task step, and the board's address map answers by a walk
// over its blocks: the module takes the windows from the map once when it attaches its devices
// (start-up, before any interrupt or timer runs) and forgets them when it stops. Before the
// attach and after the detach every call looks the window up in the map.
void Tx49WindowsAttach();
void Tx49WindowsDetach();
zmu::board::RegWindow Tx49Timer(int t);
zmu::board::RegWindow Tx49PioFlags();

// The mode last programmed per TX49 timer (1 interval, 2 pulse generator;
// 0 before the first programming of this load).
extern int tmrmode[3];

// Timer counts of `us` microseconds: the timers count at half the
// internal-bus clock, computed in integer steps as the board does.
std::uint32_t TX49_Counts(int us);

// Programs TX49 timer `timer`: mode 1 a one-shot interval of `us` (timers 0 to
// 2), mode 2 the periodic pulse generator with period `us` (timers 0 and 1;
// nothing when the timer already runs in mode 2). 0, or -1 for a timer outside
// the mode's range; other modes do nothing and give 0.
int TX49_SetTO(int timer, int mode, int enable, int us);
// Count enable off, counter reset on, zero-clear off.
int TX49_StopTimer(int t);
// Stop, then count enable and counter reset on, zero-clear off.
int TX49_RestartStartTimer(int t);
// Count enable, counter reset and zero-clear on.
int TX49_StartTimer(int t);
// Routes the timer-1 interrupt in the interrupt controller (once, at start-up).
void TX49_SetupTimer1();
// 1 while a sample interrupt is pending (compare-A status of timer 1).
int InterruptActive();

// The sample timer: `us` != 0 makes the next sample interrupt come `us`
// microseconds from now (one shot); 0 switches to the periodic sample timer
// with `sampletime` of SysGlobal as the period, the interrupt 50 µs before the
// end of each period.
void SetTO(int us);

// The sample watchdog: FPGA timer 0 counts `n` µs, its pending bit cleared.
void SetTimeoutMipsTimer(int n);
// The same for FPGA timer `t` (1 and 2 select timers 1 and 2, anything else
// timer 0); OPTC_TimerStop writes the count 0.
void OPTC_TimerStart(int t, int n);
void OPTC_TimerStop(int t);

}  // namespace zmu::runtime
