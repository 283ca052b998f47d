// The EtherCAT use of the controller besides the master cycle, the slave configuration and the
// DS402 drive layer: the control object's writes and the terminal axes' position routines.
#include "zmu/tasks/ethercat.h"

// ---- Process data -------------------------------------------------------------------------------

std::uint32_t getEL5001Value() {
    return 0;
}


