/*
 * Fills the table through which an axis's position source is read, and supplies the readers that
 * need no hardware: error, virtual and dummy. It also tests whether axes have the channel hardware
 * their motor types need. The error reader reports through one flag shared by all axes, which
 * stays set until ReadRpErrorMessageReset clears it.
 */
#include "drivers/encoder.h"

#include "drivers/axishw.h"
#include "ground/records.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_el3064_read_rp;
using zmu::ecmaster::ec_el5101_read_rp;

namespace {

bool error_source_reported = false;

// Adapts a reader that takes only the axis to the table's two-argument signature; the second
// argument is ignored.
template <void (*F)(AxisRecord*)>
void Entry(AxisRecord* axis, std::int32_t*) {
    F(axis);
}

}  // namespace

// The sources without a reader of their own (5, 15 for the stepper without position source,
// 16) report the error. The EtherCAT drives' source (12) reads nothing here: the sample cycle's
// drive step reads their positions (zmu/motion/drive.h).
void FillReadRpTable() {
    // The order is the source number. Slot 6 is read from the live table, so a handler installed
    // there survives a refill.
    ReadRpFn t[kReadRpSources] = {
        Entry<ReadRpErrorMessage>, Entry<ReadRpIncEncoder>,    Entry<ReadRpStepperEV>,
        Entry<ReadRpSSIEncoder>,   Entry<ReadRpStepperSSI>,    Entry<ReadRpErrorMessage>,
        pReadRpCallback[6],        Entry<ReadRpAnalogEncoder>, Entry<ReadRpAnalogEncoderEV>,
        Entry<ReadRpCiEncoderEV>,  Entry<ReadRpCdEncoderEV>,   Entry<ReadRpVirtual>,
        Entry<ReadRpDummy>,        Entry<ec_el3064_read_rp>,   Entry<ec_el5101_read_rp>,
        Entry<ReadRpErrorMessage>, Entry<ReadRpErrorMessage>,  Entry<ReadRpDummy>,
        Entry<ReadRpDummy>,        Entry<ReadRpBISSCEncoder>,  Entry<ReadRpStepperBISSC>,
    };
    for (int i = 0; i < kReadRpSources; ++i) pReadRpCallback[i] = t[i];
}

void ReadRpErrorMessage(AxisRecord* axis) {
    // After one axis has reported, a second faulty axis neither logs nor sets the error bit, but
    // its values are still zeroed below.
    if (!error_source_reported) {
        error_source_reported = true;
        zmu::board::printk(KERN_ERR "No valid rp-Source defined at axis %i\n", axis->an + 1);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    }
    axis->rv = 0.0;
    axis->rp = 0.0;
}

void ReadRpErrorMessageReset() {
    error_source_reported = false;
}

void ReadRpVirtual(AxisRecord* axis) {
    axis->rp = axis->dp;
}
void ReadRpDummy(AxisRecord*) {}

bool AxisHasChannel(int axis) {
    return axishw::HasChannel(axis);
}

bool AxisTypesFitTheBoard(int count) {
    bool fit = true;
    for (int a = 0; a < count && a < kMaxAxes; ++a) {
        const zmu::motion::MotorType& t = zmu::motion::MotorTypeOf(GdC[a]);
        if (!zmu::motion::NeedsBoardChannel(t) || AxisHasChannel(a)) continue;
        zmu::board::printk(KERN_ERR
                           "ZrMos: motor type %i of axis %i needs channel hardware, "
                           "which the axis does not have!\n",
                           GdC[a].motortype, a + 1);
        // The loop goes on after a misfit, so one call logs every unfit axis below the limit.
        fit = false;
    }
    return fit;
}

}  // namespace zmu::runtime
