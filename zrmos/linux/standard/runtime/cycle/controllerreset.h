// The controller reset: the run-time's records, LEDs, encoder table and watchdogs around the axis
// controllers' own reset, in one fixed order. Run at start-up, in the reset state of the sample
// cycle and at the stop of the EtherCAT master (bound as its ControllerReset service).
#pragma once

namespace zmu::runtime {

// LEDs dark and the host's line dropped; SysGlobal, GdC, gcncp and the other records
// initialised (the first reset fills them whole); the position-source table of the encoders;
// then the axis controllers' reset (zmu::motion::CTRLRReset), whose first run allocates a spooler
// block per axis and toggles the watchdogs after each. False when a block could not be allocated
// (the module is being terminated).
bool ControllerReset();

// Initialises the configured axes (the sample watchdog's re-initialisation) and clears the
// pending list of the task timer.
void ControllerInit();

}  // namespace zmu::runtime
