// The reaction to a reset of the serial I/O bus (interface status bits 22 and 23, set by the
// serial-bus driver when a module lost its configuration), one step per running sample after the
// axis controllers' sample. The boot keys choose it (ioflags): "RSatIOReset" resets the system
// (special command 34) once the step has counted 100 samples since it was armed and no other
// special command is waiting; "REINITatIOReset" sends the modules their configuration again.
// Either raises ERRORREG 0x40000.
#pragma once

namespace zmu::runtime {

// One sample of the reaction; armed by its first run after the boot keys are applied.
void IoResetStep();

// Module start: the countdown starts anew.
void IoResetReset();

}  // namespace zmu::runtime
