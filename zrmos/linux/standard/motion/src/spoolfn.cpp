// The spooler functions while they are not built: see zmu/motion/spooler.h.
#include "zmu/motion/spooler.h"

#include "zmu/board/log.h"

namespace zmu::motion {

void MFssms(std::int32_t n, const std::int32_t*) {
    board::printk(KERN_ERR "MFssms: start of the spooled motion of %i axes refused: no spooler "
                           "functions\n", n);
}

void SpoolerSyncRemoveEntry(wire::GdC&) {
    // No axis belongs to a synchronisation group: there is nothing to remove.
}

}  // namespace zmu::motion
