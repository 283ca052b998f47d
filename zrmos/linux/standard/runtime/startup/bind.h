// The one place where the run-time binds the service tables of its subsystems: the axis
// controllers (zmu::motion::CtrlrServices), the profile generator (zmu::motion::ProfileServices),
// the task library (zmu::tasks::TaskServices) and the machine functions (MfServices, mf.h). Each table entry is the built function of the part that
// owns it; a part that is not built answers with the default of its own folder (a refusal with a
// log line, or nothing to do where it holds no state yet).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/mf.h"
#include "startup/records.h"
#include "mailbox/mxi_motion.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"

// Binds all four tables (module start, before the boot configuration, which fills the spooler
// sizes, and before NCInit).
void BindSubsystems();

// The machine functions' and the motion commands' tables as the module starts with them: every
// entry the function of the part that owns it.
MfServices MfDefaultServices();
MxiMotionServices MxiMotionDefaultServices();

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
// The path moves of the host commands (mxi_motion.h).
void PathLine(std::int32_t n, const std::int32_t* entries, const std::byte* record,
              const double* values, MoveModeRecord* mode, std::int32_t command);
void PathHelix(std::int32_t n, const std::int32_t* entries, const std::byte* record,
               const double* values, MoveModeRecord* mode, std::int32_t command);
void PathChained(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                 const double* values, MoveModeRecord* mode, std::int32_t command);
void PathCircle3d(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                  MoveModeRecord* mode);
void PathStop(std::int32_t n, const std::int32_t* axes);
// Spline points (2001, 2002) and their execution (2003) of the host commands.
void SplinePoint(std::int32_t n, const std::int32_t* entries, const std::byte* record,
                 const double* values, MoveModeRecord* mode, std::int32_t command);
void SplineExecute(std::int32_t n, const std::int32_t* axes, const double* head,
                   const double* values);
// The end velocity of a queued sequence (the sample counter is not used) and the end of a
// chained sequence (spooler function 2001) of the host commands.
void EndVelocity(std::int32_t n, const std::int32_t* axes, const double* vend,
                 std::int32_t samplecount);
void EndSequence(std::int32_t n, const std::int32_t* axes, double value, std::int32_t pcapindex);
}  // namespace binding
