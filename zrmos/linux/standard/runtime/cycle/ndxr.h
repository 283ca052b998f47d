// The sample cycle: once per sample time the sample interrupt runs NDXRIrqHandler, which steps
// the start-up (reset) states or, in the running states, reads positions and inputs, closes the
// position loops, writes the outputs, exchanges the serial-bus and EtherCAT data, executes at
// most one special command and advances the profiles. NDXRTimeoutHandler runs from the sample
// watchdog when sample interrupts stop coming.
#pragma once

#include <cstdint>

#include "cycle/cyclestate.h"
#include "ground/records.h"
#include "zmu/runtime/ndxrtrace.h"

namespace zmu::runtime {

// Low-speed time at the first watchdog time-out in a reset state (0 = not set).
extern double TimerLowSpeed_;
// Module parameter: what the sample cycle logs with the board time, a set of the bits of
// zmu/runtime/ndxrtrace.h (watchdog time-outs, changes of state and sample-timer setting).
extern "C" int ndxr_trace;

bool NdxrIsRunningState(int state);

void NDXRIrqHandler();
void NDXRTimeoutHandler();

// Per-axis real-time data pointers (module start).
int RTDataInit();
void RTDataExit();
void StartRTDataReadReq();
int FetchRTDataRp();
void FetchRTDataLp();
void UpdateRTDataMcp();
void NDXRZeroRpRegs();
void NDXRInitMcpRegs();
void NDXRResetEncoderFlags();
void NDXRResetEncoderPosition();
// Reset-encoder-flags routing of one axis (shared with special command 108).
void NDXRResetEncoderFlagsAxis(int axis);
// The power-amplifier enable byte (CPLD 0x6000).
void UpdateRTDataPAE();
void NDXRResetErrors();

// Module start: the cycle begins in state 1; sample-period and watchdog bookkeeping cleared.
void NdxrReset();

}  // namespace zmu::runtime
