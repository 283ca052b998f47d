/*
 * Declines each command by returning false, whatever its number.
 */
#include "mxi_motion_seam.h"

bool MxiMotionCommand(std::int32_t) {
    return false;
}
