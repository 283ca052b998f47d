// The EtherCAT use of the controller while there is no DS402 drive layer: see
// zmu/tasks/ethercat.h for what each answers.
#include "zmu/tasks/ethercat.h"

#include "zmu/board/log.h"

namespace {

// The drive's operations refuse once per operation with a log line: they are called from the
// sample cycle, where a line per call would flood the log.
struct Refusal {
    const char* what;
    bool reported = false;
};

void Refuse(Refusal& r, const zmu::wire::GdC* axis) {
    if (r.reported) return;
    r.reported = true;
    zmu::board::printk(KERN_ERR "%s of axis %i refused: no EtherCAT drive layer\n", r.what,
                       axis != nullptr ? axis->an + 1 : 0);
}

Refusal update_mcp{"ec_ds402_update_mcp"};
Refusal open_loop{"ec_ds402_open_loop"};
Refusal close_loop{"ec_ds402_close_loop"};
Refusal filter_csp{"ec_filter_csp"};
Refusal output_word{"ec_drive_output_word"};

}  // namespace

// ---- Process data -------------------------------------------------------------------------------

std::uint32_t getEL5001Value() {
    return 0;
}

// ---- Drives and terminals of the axes ---------------------------------------------------------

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

void ec_ds402_update_mcp(zmu::wire::GdC* axis) {
    Refuse(update_mcp, axis);
}
void ec_ds402_open_loop(zmu::wire::GdC* axis, int) {
    Refuse(open_loop, axis);
}
void ec_ds402_close_loop(zmu::wire::GdC* axis) {
    Refuse(close_loop, axis);
}
void ec_filter_csp(zmu::wire::GdC* axis, zmu::wire::AXISCOM*) {
    Refuse(filter_csp, axis);
}
std::int32_t ec_drive_output_word(zmu::wire::GdC* axis) {
    Refuse(output_word, axis);
    return 0;
}
std::string ec_ds402_get_drive_name(const zmu::wire::GdC*) {
    return "unknown drivetype";
}

// ---- Drive queries ----------------------------------------------------------------------------

std::int32_t getECErrorCode(std::int32_t) {
    return -1;
}
void ec_ds402_setup_simulation() {}
// No drive is bound to an axis while there is no drive layer: the per-sample steps have nothing
// to run.
void ec_ds402_sm_cyclic() {}
void ec_ds402_io_cyclic() {}
