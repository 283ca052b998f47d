/*
 * Rejects each command and completes the mailbox exchange.
 */
#include "mxi_seam.h"

#include <atomic>

#include "records.h"
#include "zmu/board/log.h"

void PerformMxiCommand(std::int32_t command, int) {
    zmu::board::printk(KERN_ERR "unknown command #%i in mxi!\n", command);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    std::atomic_ref<std::int32_t>(MxiDev->result).store(-1, std::memory_order_release);
    // Cleared last, so a reader that acquires the 0 also sees the result.
    std::atomic_ref<std::int32_t>(MxiDev->command).store(0, std::memory_order_release);
}
