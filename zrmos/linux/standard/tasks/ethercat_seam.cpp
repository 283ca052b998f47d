/*
 * Answers the EtherCAT calls with fixed results and no bus access; the only state kept is the
 * resync request, which passes from its setter to its getter.
 */
#include "ethercat_seam.h"

#include "zmu/board/log.h"

namespace {
std::int32_t dc_resync = 0;
}

int ec_master_start() {
    zmu::board::printk(KERN_INFO "ec_process: no master\n");
    return -1;
}

// Returns 0 even after a failed start, so a shutdown path can call it unconditionally.
int ec_master_stop() {
    return 0;
}
void ec_process_inputs() {}
void ec_process_outputs() {}
// Overwrites instead of queueing: 1 followed by 2 leaves 2.
void ec_request_dc_resync(std::int32_t request) {
    dc_resync = request;
}
// Reading does not clear the request; it stays until the next ec_request_dc_resync, and passing 0
// there clears it.
std::int32_t ec_pending_dc_resync() {
    return dc_resync;
}
std::uint32_t getEL5001Value() {
    return 0;
}

// Fails without writing the value, so the caller's variable keeps what it held.
std::int32_t ECWriteControl(zmu::wire::ATDescriptor*, std::int32_t*) {
    return -1;
}

void ec_ds402_read_rp(zmu::wire::GdC*) {}
void ec_el3064_read_rp(zmu::wire::GdC*) {}
void ec_el5101_read_rp(zmu::wire::GdC*) {}
void ec_ds402_read_lp(zmu::wire::GdC*) {}
void ec_el3064_read_lp(zmu::wire::GdC*) {}
void ec_el5101_read_lp(zmu::wire::GdC*) {}
void ec_ds402_set_rp(zmu::wire::GdC*, double, std::int32_t) {}
void ec_el3064_set_rp(zmu::wire::GdC*, double, std::int32_t) {}
void ec_el5101_set_rp(zmu::wire::GdC*, double) {}
void ec_ds402_reset_encoder_flags(zmu::wire::GdC*) {}
void ec_el5101_reset_encoder_flags(zmu::wire::GdC*) {}
void ec_el3064_reset_encoder_flags(zmu::wire::GdC*) {}
void ec_ds402_update_mcp(zmu::wire::GdC*) {}
