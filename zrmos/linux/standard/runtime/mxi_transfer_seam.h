// Seam: the host commands that carry files and records (download 56, task control and status
// 57 to 63, 138, 139, 2058, 2059, 2097, the axis record 85, the flash parameter blocks 136,
// 1006, 1007, the object interface 2100 to 2106, option and EtherCAT queries 2200 to 2202, 2500,
// 2510 to 2519, the analog-output tables 3003, 3004, 3017, files and command lines 3019 to
// 3024). The dispatcher has already selected the sections of `path` (kMxiPathMailbox or
// kMxiPathDevice, mxi.h); the handler reads its parameters with the link primitives, writes its
// replies and its result word, and leaves the command word to the dispatcher. Command 85 on the
// device path goes to the character device's own axis snapshot instead of the mailbox reply.
//
// Until the issue of these commands replaces this file no command is served: the dispatcher
// answers every one of them as an unknown number.
#pragma once

#include <cstdint>

// True when the command was served; false hands it back to the dispatcher's unknown path.
bool MxiTransferCommand(std::int32_t command, int path);
