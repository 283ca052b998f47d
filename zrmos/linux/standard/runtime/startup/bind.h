// The one place where the run-time binds the service tables of its subsystems: the axis
// controllers (zmu::motion::CtrlrServices), the profile generator (zmu::motion::ProfileServices),
// and the task library (zmu::tasks::TaskServices). Each table entry is the built function of the
// part that owns it; a part that is not built answers with the default of its own folder (a refusal with a
// log line, or nothing to do where it holds no state yet).
#pragma once

#include <cstddef>
#include <cstdint>

#include "startup/records.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"

// Binds the tables (module start, before the boot configuration, which fills the spooler
// sizes, and before NCInit).
void BindSubsystems();

// One-line adapters between a table's signature and the function it stands for, named so that
// the tests can check every table entry.
namespace binding {
void UpdateMotorType(zmu::wire::GdC& axis, int locked);
void ClearPendingList();
void ToggleWatchdogs();
zmu::motion::AxisBootKeys AxisBootKeysOf(int axis);
void ElCamReset(zmu::wire::GdC& axis);
void ElCamStep(zmu::wire::GdC& axis);
bool TakeMasterSync(int axis, zmu::motion::MasterSync& out);
void ResetRotation();
const void* ResolveObjectHandle(std::int32_t handle);
void ec_ds402_read_rp(zmu::wire::GdC& axis);
void ec_ds402_update_mcp(zmu::wire::GdC& axis);
void ec_ds402_open_loop(zmu::wire::GdC& axis, int reason);
void ec_ds402_close_loop(zmu::wire::GdC& axis);
std::uint32_t BootKeyIndexNumber(const char* name, int index);
void PostSpecialCommand(std::int32_t code);
std::int32_t* TaskLineWord(int task);
std::int32_t CamDrivingAxis(int axis, std::int32_t* master);
bool SpecialCommandPending();
// The path moves and the move stop of the task interpreter.
void PathStop(std::int32_t n, const std::int32_t* axes);
void TaskLine(std::int32_t n, const std::int32_t* entries, const zmu::wire::gcncp& cp,
              const double* values, std::int32_t* element, std::int32_t code);
void TaskCircle(std::int32_t n, const std::int32_t* entries, const zmu::wire::gcncp& cp,
                const double* values, std::int32_t* element, std::int32_t code);
void TaskCircle3d(std::int32_t n, const std::int32_t* entries, const zmu::wire::gcncp& cp,
                  std::int32_t* element);
void TaskSpoolerFunction(std::int32_t n, const std::int32_t* axes, std::int32_t mode,
                         const double* values, std::uint32_t samples);
std::int32_t SplinePoolWord(std::int32_t index);
// Empties the spline pool (word 0, points in use) under zrmos_rt_mutex.
void SplinePoolClearCount();
std::int32_t SplineStartListAdd(std::int32_t axis, std::int32_t mode, double value);
void TaskChained(std::int32_t n, const std::int32_t* entries, const zmu::wire::gcncp& cp,
                 const double* values, std::int32_t* element, std::int32_t code);
void TaskEndVelocity(std::int32_t n, const std::int32_t* axes, const double* vend,
                     std::uint32_t samples);
std::int32_t TaskCutVelocity(std::int32_t* list, std::int32_t* element);
}  // namespace binding
