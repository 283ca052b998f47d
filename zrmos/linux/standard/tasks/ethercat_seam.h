// Seam: what the run-time uses of the EtherCAT layer (master start and stop, the per-sample
// process-data halves, the drive and terminal position routines, the control object).
//
// The EtherCAT issue replaces this file. Until then there is no master: starting it reports
// "no master" and fails, the cycle halves do nothing, and the drive routines touch no data.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"
#include "zmu/wire/objdesc.h"

// 0 when the master runs; non-zero (after logging why) otherwise.
int ec_master_start();
int ec_master_stop();
void ec_process_inputs();
void ec_process_outputs();
// Stores a distributed-clock resync request (1 after a controller reset, 2 after every tenth
// sample-watchdog time-out).
void ec_request_dc_resync(std::int32_t request);
// The most recent request (0 none).
std::int32_t ec_pending_dc_resync();
std::uint32_t getEL5001Value();
// Writes through the EtherCAT control object; with sub-function 5 it requests an
// application-layer state for all slaves (4 = success).
std::int32_t ECWriteControl(zmu::wire::ATDescriptor* descriptor, std::int32_t* value);

void ec_ds402_read_rp(zmu::wire::GdC* axis);
void ec_el3064_read_rp(zmu::wire::GdC* axis);
void ec_el5101_read_rp(zmu::wire::GdC* axis);
void ec_ds402_read_lp(zmu::wire::GdC* axis);
void ec_el3064_read_lp(zmu::wire::GdC* axis);
void ec_el5101_read_lp(zmu::wire::GdC* axis);
void ec_ds402_set_rp(zmu::wire::GdC* axis, double pos, std::int32_t reset);
void ec_el3064_set_rp(zmu::wire::GdC* axis, double pos, std::int32_t reset);
void ec_el5101_set_rp(zmu::wire::GdC* axis, double pos);
void ec_ds402_reset_encoder_flags(zmu::wire::GdC* axis);
void ec_el5101_reset_encoder_flags(zmu::wire::GdC* axis);
void ec_el3064_reset_encoder_flags(zmu::wire::GdC* axis);
void ec_ds402_update_mcp(zmu::wire::GdC* axis);
