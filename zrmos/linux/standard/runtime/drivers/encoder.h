// The position sources of the axes (incremental, stepper, SSI, BiSS-C, analog, CI and CD
// encoders) and the motor-command outputs (servo D/A, stepper pulses, PWM).
//
// The sample cycle and the special commands pick these operations by motor type (the motor-type
// table, zmu/motion/motortype.h). Only the registers of a physical axis are touched: a real axis
// with channel hardware (axes 0 to 7); on any other axis the hardware sources stand still.
//
// encoder.cpp: the position-source table and the sources without hardware; incenc.cpp: the
// incremental encoder, the analog, CI and CD sources; absenc.cpp: SSI and BiSS-C; stepper.cpp:
// the stepper position; mcp.cpp: the motor-command outputs.
#pragma once

#include <cstdint>

#include "ground/records.h"
#include "zmu/wire/gdc.h"

namespace zmu::runtime {

using AxisRecord = zmu::wire::GdC;

// The position-source table indexed by `enctab` (21 entries), filled by the controller reset.
// The table itself, `pReadRpCallback` of `ReadRpFn`, is a record of the run-time
// (ground/records.h).
void FillReadRpTable();

// Position readers.
void ReadRpErrorMessage(AxisRecord* axis);
void ReadRpIncEncoder(AxisRecord* axis);
void ReadRpStepperEV(AxisRecord* axis);
void ReadRpSSIEncoder(AxisRecord* axis);
void ReadRpStepperSSI(AxisRecord* axis);
void ReadRpAnalogEncoder(AxisRecord* axis);
void ReadRpAnalogEncoderEV(AxisRecord* axis);
void ReadRpCiEncoderEV(AxisRecord* axis);
void ReadRpCdEncoderEV(AxisRecord* axis);
void ReadRpVirtual(AxisRecord* axis);
void ReadRpDummy(AxisRecord* axis);
void ReadRpBISSCEncoder(AxisRecord* axis);
void ReadRpStepperBISSC(AxisRecord* axis);
// Forgets that the error source has reported (module start).
void ReadRpErrorMessageReset();

// Set-position operations.
void SetRpIncEncoder(AxisRecord* axis, double pos);
void SetRpStepper(AxisRecord* axis, std::int32_t pos);
void SetRpSSIEncoder(AxisRecord* axis, std::int32_t pos, int reset);
void SetRpBISSCEncoder(AxisRecord* axis, std::int32_t pos, int reset);
void SetRpAnalogEncoder(AxisRecord* axis, std::int32_t pos, int reset);
void SetCiEncoder(AxisRecord* axis, std::int32_t pos, int reset);
void SetCdEncoder(AxisRecord* axis, double pos, int reset);

// Latched-position readers.
void ReadLpIncEncoder(AxisRecord* axis);
void ReadLpStepper(AxisRecord* axis);
void ReadLpSSIEncoder(AxisRecord* axis);
void ReadLpBISSCEncoder(AxisRecord* axis);
void ReadLpAnalogEncoder(AxisRecord* axis);
void ReadLpCiEncoder(AxisRecord* axis);
void ReadLpCdEncoder(AxisRecord* axis);

// Channel initialisation (FPGA start-up and cycle state 3).
void InitIncEncoder(AxisRecord* axis);
void InitStepper(AxisRecord* axis);
void InitSSIEncoder(AxisRecord* axis);
void InitBISSCEncoder(AxisRecord* axis);
void InitAnalogEncoder(AxisRecord* axis);
void InitCiEncoder(AxisRecord* axis);
void InitCdEncoder(AxisRecord* axis);

// Flag and position resets.
void ResetEncoderFlags(AxisRecord* axis);
void ResetSSIFlags(AxisRecord* axis);
void ResetStepperFlags(AxisRecord* axis);
void ResetBISSCFlags(AxisRecord* axis);
void ResetEncoderPosition(AxisRecord* axis);

// Absolute-encoder frame start (every running sample for SSI axes).
void StartSSIEncoder(AxisRecord* axis);

// Motor-command outputs.
void InitMcpServo(AxisRecord* axis);
void InitMcpStepper(AxisRecord* axis);
void InitMcpPwm(AxisRecord* axis);
void UpdateMcpServo(AxisRecord* axis);
void UpdateMcpStepper(AxisRecord* axis);
void UpdateMcpPwm(AxisRecord* axis);
void UpdateStepperSign();

// Axis mask of the stall monitor: when an axis with a closed loop stalls, every axis whose sync
// bit is in it is opened (0 after start-up: none).
extern std::int32_t StallAxes;

// Whether axis `axis` has channel hardware (an FPGA channel and the serial-bus D/A).
bool AxisHasChannel(int axis);
// Start-up check of the motor types: every axis whose type needs channel hardware must have it.
// Logs each axis that does not and returns false then.
bool AxisTypesFitTheBoard(int count);

}  // namespace zmu::runtime
