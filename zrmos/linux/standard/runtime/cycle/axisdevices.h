// The per-axis device steps of the sample cycle and the special commands. The motor-type table
// (zmu/motion/motortype.h) says which device and which motor output an axis uses; this file
// binds every device and output to its routines, once, and runs them for one axis.
#pragma once

#include "drivers/encoder.h"

namespace zmu::runtime {

// Zero position at the cycle's reset: the table's zero devices with position 0 and the
// routines' reset flag set. `real`: the axis is a real (physical) axis.
void ZeroAxis(AxisRecord* axis, bool real);
// Sets the position (write real position, set home, reset axis) through the table's set
// devices. The SSI, BiSS-C and EtherCAT routines get `reset`, the others 0; routines that take
// an integer get the value truncated.
void SetPosition(AxisRecord* axis, double value, int reset);
// Sets the auxiliary encoder of the axis, if its type has one (reset flag 0).
void SetAuxEncoder(AxisRecord* axis, double value);
// Resets the encoder flags (cycle reset, reset-flags command).
void ResetAxisEncoderFlags(AxisRecord* axis);
// Clears the incremental count of the types that count with the incremental encoder.
void ResetAxisEncoderPosition(AxisRecord* axis);
// Motor output initialisation (cycle reset).
void InitAxisOutput(AxisRecord* axis);

// The steps of every sample, for the `count` axes from `axes` on (the real axes): start the
// SSI transfer of the axes with an SSI channel, read the latched positions, update the motor
// outputs.
void StartSsiTransfers(AxisRecord* axes, int count);
void ReadLatchedPositions(AxisRecord* axes, int count);
void UpdateOutputs(AxisRecord* axes, int count);

}  // namespace zmu::runtime
