// The spooler functions of the axis controllers that the host commands and the task commands
// start, stop and clear spooled motion with.
//
// Filled by the spooler functions and the spooler synchronisation of the axis controllers; until
// they are built a start is refused with a log line, and no axis belongs to a synchronisation
// group.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::motion {

// Starts the spooled motion of the `n` listed axes (entries: axis number in the low 24 bits).
void MFssms(std::int32_t n, const std::int32_t* axes);

// Removes the axis from its spooler synchronisation group (ClearSpooler, with zrmos_rt_mutex
// held when its caller holds it).
void SpoolerSyncRemoveEntry(wire::GdC& axis);

}  // namespace zmu::motion
