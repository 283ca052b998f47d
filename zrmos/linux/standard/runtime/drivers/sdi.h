// The serial I/O bus driver as the sample cycle and start-up call it.
//
// Filled by the serial-bus driver; until it is built the bus is never started: every transfer
// succeeds without data, the PLD revisions read 0 (legacy I/O reset handling) and the default
// outputs are not applied.
#pragma once

#include <cstdint>

// 1 when the boot key "FullSDI" is exactly "yes" (both buses serve axes).
extern int FullSDI;
// 0: bus 1 only; 4: both buses (set by SDIInit when FullSDI is on).
extern std::int32_t SdiAxisUsed;

void SDIInit();
void sdi_reset();
void SDIReset();
void SendSdiResetData(int full);
void FetchResetData();
void SendSdiTxData();
// 0, or non-zero when the receive failed (the sample is abandoned).
int FetchSdiRxData();
// Makes the next `count` receives fail, as a broken bus would (for tests of the cycle).
void SdiFailNextReceives(int count);
// Default outputs of one axis (0 to 7), or of every physical axis with 26.
void SdiSetDefOutputs(int axis);
