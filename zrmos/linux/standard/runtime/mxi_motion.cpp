#include "mxi_motion.h"

bool MxiMotionCommand(std::int32_t) {
    return false;
}
