// Per-axis configuration from the boot environment: the motor type of an axis (`UpdateMotorType`),
// its spooler size (`RdAxisEnvVars`) and the per-axis readers the axis controller copies into the
// axis record at every initialisation. Per-axis keys are the key name followed by the 0-based
// axis index ("ECINP3" for the fourth axis); verbose messages print the axis index + 1.
#pragma once

#include <cstdint>

#include "ground/records.h"

namespace zmu::runtime {

// The motor-type option byte per axis, `MotorTypeOptions` (ground/records.h), rebuilt by
// UpdateMotorType. Bits: 0, 1, 2 from the "MT" key values 9, 8, 10; bit 6 sign outputs (values
// 19, 24, 25); bit 7 the flag bit 8 of the key.
enum : std::uint8_t {
    kMtOptSignOutputs = 1u << 6,
    kMtOptFlag = 1u << 7,
};

// "MTDEFAULT", read once per load (-1 when missing).
std::int32_t RdMTDefault();
// Forgets the cached "MTDEFAULT" (module start).
void AxisEnvReset();

// Recomputes `motortype`, and from its row of the motor-type table `enctab` (the position
// source), `ecaxis` and, for EtherCAT axes, the drive link; also the option byte and the sign
// masks. With locked = 0 it takes zrmos_rt_mutex itself.
void UpdateMotorType(zmu::wire::GdC* axis, int locked);
// The axis's spooler size (`DefaultMSM` of the axis controllers) from "MSM" + index, else "MSM",
// else 200000. Returns 1.
int RdAxisEnvVars(zmu::wire::GdC* axis);
// The spooler size of axis index `axis` (0..25) from the same keys, for a record that is not
// configured and so has no axis number yet.
void RdAxisSpoolerSize(int axis);

std::uint32_t GetDefaultGraphDispReal(int axis);
std::uint32_t GetDefaultGraphDispDesired(int axis);
double GetDefaultTverz(int axis);
double GetDefaultTverzf(int axis);
std::int32_t GetEcInp(int axis);
std::int32_t GetEcOut(int axis);
std::int32_t GetEcInpType(int axis);
std::int32_t GetEcOutType(int axis);
std::int32_t GetEcIOAdd(int axis);
std::int32_t GetEcDriveMpe(int axis);
std::int32_t GetEcMpeDelay(int axis);

}  // namespace zmu::runtime
