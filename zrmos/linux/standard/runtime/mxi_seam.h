// Seam: the host command dispatcher. The mailbox interrupt hands every posted command to
// PerformMxiCommand; the dispatcher issue replaces this file. Until then every command is
// answered as unknown (result -1, the command word cleared).
#pragma once

#include <cstdint>

void PerformMxiCommand(std::int32_t command, int device_path);
