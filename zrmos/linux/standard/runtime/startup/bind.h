// The one place where the run-time binds the service tables of its subsystems: the axis
// controllers (zmu::motion::CtrlrServices), the profile generator (zmu::motion::ProfileServices),
// the EtherCAT master (zmu::ecmaster::EcServices: the run-time's controller reset) and the task
// library (zmu::tasks::TaskServices). Each table entry is the built function of the
// part that owns it; a part that is not built answers with the default of its own folder (a refusal
// with a log line, or nothing to do where it holds no state yet).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"

namespace zmu::runtime {

// Binds the tables (module start, before the boot configuration, which fills the spooler
// sizes, and before NCInit).
void BindSubsystems();

// One-line adapters between a table's signature and the function it stands for, named so that
// the tests can check every table entry.
namespace binding {
void UpdateMotorType(zmu::wire::GdC& axis, int locked);
zmu::motion::AxisBootKeys AxisBootKeysOf(int axis);
std::uint32_t BootKeyIndexNumber(const char* name, int index);
}  // namespace binding

}  // namespace zmu::runtime
