// The host command dispatcher: runs one host command from the mailbox or from the device path.
//
// PerformMxiCommand resets the move mode record, selects the sections of the path, reads the
// command's parameters, calls its handler, writes the replies and the result word, and clears
// the command word. Every axis number, axis-list count, index and length that comes from the
// host is checked before it is used; a command that fails a check does nothing else, answers
// -1, sets the command-error bit 0x200 of ERRORREG and logs why. A number the dispatcher does
// not know (or whose family serves no handler for it, see mxi_motion.h and download.h)
// answers -1 with "unknown command #%i in mxi!".
#pragma once

#include <cstdint>

#include "ground/records.h"

namespace zmu::runtime {

// Runs `command` (non-zero) with the sections of `path` (kMxiPathDevice: the device buffer;
// anything else: the mailbox). The caller holds mxi_mutex and has set PCAPCommand. Returns 0.
int PerformMxiCommand(std::int32_t command, std::int32_t path);

// The device path: `request` holds the command number and receives the dispatcher's return
// value. Waits (yielding) until no special command is posted and no drive-state request is
// pending, then runs the command in the device buffer under mxi_mutex. Returns 0; -ENODEV
// without a device buffer; -EBUSY (request untouched) when the sample cycle did not take over
// the posted work within the hold-off limit.
int zrmos_mxi_command(std::int32_t* request);

// Board time that command 1011 holds the sample cycle while it waits for the board reset it
// announces; a reset that does not come within it is reported and the controller goes on.
inline constexpr std::int64_t kHaltForResetLimitNs = 10'000'000'000;

}  // namespace zmu::runtime
