// The EtherCAT use of the controller besides the master cycle, the slave configuration and the
// DS402 drive layer: the control object's writes and the terminal axes' position routines.
#include "zmu/tasks/ethercat.h"

// ---- Process data -------------------------------------------------------------------------------

std::uint32_t getEL5001Value() {
    return 0;
}

std::int32_t ECWriteControl(zmu::wire::ATDescriptor*, std::int32_t*) {
    return -1;
}

// ---- Terminals of the axes ----------------------------------------------------------------------

void ec_el3064_read_rp(zmu::wire::GdC*) {}
void ec_el5101_read_rp(zmu::wire::GdC*) {}
void ec_el3064_read_lp(zmu::wire::GdC*) {}
void ec_el5101_read_lp(zmu::wire::GdC*) {}
void ec_el3064_set_rp(zmu::wire::GdC*, double, std::int32_t) {}
void ec_el5101_set_rp(zmu::wire::GdC*, double) {}
void ec_el5101_reset_encoder_flags(zmu::wire::GdC*) {}
void ec_el3064_reset_encoder_flags(zmu::wire::GdC*) {}
