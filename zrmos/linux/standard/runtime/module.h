// Module-wide state of the run-time: the verbose flag, the start-up progress bits, the module
// parameters and the two locks every context follows.
#pragma once

#include <cstdint>

#include "zmu/board/sync.h"

// Verbose flag: optional start-up messages print only while it is non-zero.
extern int ZRMOSVerbose;
// Start-up progress bits (kMainStatus...).
extern int MainStatus;
// Module parameter: non-zero makes the EtherCAT drive layer log drive error codes every sample.
extern int ec_display_error;
// 1 when the EtherCAT master was started at load.
extern int ec_master_started;

enum : int {
    kMainStatusBoardChecked = 0x1,
    kMainStatusDevices = 0x2,
    kMainStatusMailbox = 0x4,
    kMainStatusObjects = 0x20,
    kMainStatusVersion = 0x40,
    kMainStatusRtData = 0x200,
    kMainStatusSampleRunning = 0x400,
    kMainStatusStartProgram = 0x800,
};

// Host commands and task steps hold `mxi_mutex`; the sample cycle and every writer of axis,
// spooler and profile data hold `zrmos_rt_mutex`. Order: mxi_mutex before zrmos_rt_mutex; the
// sample context never takes mxi_mutex.
extern zmu::board::Mutex mxi_mutex;
extern zmu::board::Mutex zrmos_rt_mutex;

// The stop sequence; `reason` 0 is a user request, any other value a fatal error.
void ZRMOSTerminate(int reason);
// True once ZRMOSTerminate has run for this load.
bool ZRMOSTerminated();
