// Module-wide state of the run-time: the verbose flag, the start-up progress bits and the module
// parameters; with them the shared frame (shared.h: the two locks every context follows, the
// task-timer kick and the stop request).
#pragma once

#include <cstdint>

#include "shared.h"
#include "ground/records.h"

namespace zmu::runtime {

// The verbose flag `ZRMOSVerbose` is a record of the run-time (ground/records.h).
// Start-up progress bits (kMainStatus...).
extern int MainStatus;
// The module parameter that makes the EtherCAT drive layer log drive error codes every sample is
// zmu::tasks::ec_display_error (zmu/tasks/ecobjects.h).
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

}  // namespace zmu::runtime
